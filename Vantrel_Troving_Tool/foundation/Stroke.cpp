/*
 * Records, stores and walks pen strokes. appendSample grows a stroke and marks what changed,
 * changedSampleRanges reports the marks, and commitActiveStroke moves the finished stroke into its
 * collection. The encode and decode pairs turn samples and strokes into JSON and back, and the
 * first faulty part fails the whole stroke. For geometry, StrokeSegmentIterator slides a
 * StrokeSegment over the samples, and the segment takes its end normals from blendedUnitNormal.
 */
#include "foundation/Stroke.h"

#include <QJsonArray>
#include <cmath>

#include "foundation/AppLogger.h"
#include "foundation/DrawingCoding.h"

namespace vtt {

// --- StrokeSample -------------------------------------------------------------

QJsonObject StrokeSample::encode() const
{
    // estimatedProperties and estimatedPropertiesExpectingUpdates are not written, so a decoded
    // sample has both at 0.
    QJsonObject object;
    object.insert(QLatin1String(CodingKeys::timestamp), timestamp);
    object.insert(QLatin1String(CodingKeys::location), coding::pair(location.x(), location.y()));
    if (force)
        object.insert(QLatin1String(CodingKeys::force), *force);
    if (altitude)
        object.insert(QLatin1String(CodingKeys::altitude), *altitude);
    if (azimuth)
        object.insert(QLatin1String(CodingKeys::azimuth), *azimuth);
    object.insert(QLatin1String(CodingKeys::coalesced), coalesced);
    object.insert(QLatin1String(CodingKeys::predicted), predicted);
    return object;
}

Result<StrokeSample> StrokeSample::decode(const QJsonValue &value)
{
    using R = Result<StrokeSample>;
    constexpr const char *type = "StrokeSample";
    if (!value.isObject())
        return R::failure(coding::error(QStringLiteral("StrokeSample: expected an object")));
    const QJsonObject object = value.toObject();
    StrokeSample sample;
    double x = 0, y = 0;
    if (auto e = coding::requireNumber(object, type, CodingKeys::timestamp, sample.timestamp))
        return R::failure(*e);
    if (auto e = coding::requirePair(object, type, CodingKeys::location, x, y))
        return R::failure(*e);
    sample.location = QPointF(x, y);
    if (auto e = coding::optionalNumber(object, type, CodingKeys::force, sample.force))
        return R::failure(*e);
    if (auto e = coding::optionalNumber(object, type, CodingKeys::altitude, sample.altitude))
        return R::failure(*e);
    if (auto e = coding::optionalNumber(object, type, CodingKeys::azimuth, sample.azimuth))
        return R::failure(*e);
    if (auto e = coding::requireBool(object, type, CodingKeys::coalesced, sample.coalesced))
        return R::failure(*e);
    if (auto e = coding::requireBool(object, type, CodingKeys::predicted, sample.predicted))
        return R::failure(*e);
    return R::success(sample);
}

// --- Stroke -------------------------------------------------------------------

Stroke::Stroke(std::shared_ptr<StrokeSettings> strokeSettings) : settings(std::move(strokeSettings))
{
    // A null argument is replaced, so a new stroke starts with usable settings: the default black
    // pen of width 10.
    if (!settings)
        settings = std::make_shared<StrokeSettings>();
}

Stroke::~Stroke()
{
    AppLogger::log(QStringLiteral("deinit stroke"), AppLogger::LIFECYCLE);
}

qint64 Stroke::appendSample(const StrokeSample &sample)
{
    const qint64 index = samples.size();
    // Set only when empty, so it keeps the earliest new index: with 5 samples, two appends leave
    // it at 5, and changedSampleRanges then gives {5, 6}.
    if (!hasUpdatesAtEndFrom)
        hasUpdatesAtEndFrom = index;
    samples.append(sample);
    // Saved before the clear below and only when nothing is saved yet, so further appends do not
    // overwrite the earlier prediction.
    if (!previousPredictedSamples)
        previousPredictedSamples = predictedSamples;
    predictedSamples.clear();
    return index;
}

QVector<std::pair<qint64, qint64>> Stroke::changedSampleRanges() const
{
    // Stays empty when neither marker is set. The two ranges are not merged, so a sample can fall
    // in both.
    QVector<std::pair<qint64, qint64>> ranges;
    const qint64 last = qint64(samples.size()) - 1;
    if (hasUpdatesFromStartTo)
        ranges.append({0, *hasUpdatesFromStartTo});
    if (hasUpdatesAtEndFrom)
        ranges.append({*hasUpdatesAtEndFrom, last});
    return ranges;
}

namespace {

QJsonArray encodeSamples(const QVector<StrokeSample> &samples)
{
    QJsonArray array;
    for (const StrokeSample &sample : samples)
        array.append(sample.encode());
    return array;
}

std::optional<Error> decodeSamples(const QJsonObject &object, const char *key, QVector<StrokeSample> &out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // An absent key and a wrong type give different errors; an explicit null counts as a wrong
    // type, and an empty array is valid.
    if (value.isUndefined())
        return coding::missingKey("Stroke", key);
    if (!value.isArray())
        return coding::wrongType("Stroke", key);
    const QJsonArray array = value.toArray();
    out.clear();
    out.reserve(array.size());
    for (const QJsonValue &entry : array) {
        auto sample = StrokeSample::decode(entry);
        if (!sample)
            return sample.error();
        out.append(sample.value());
    }
    return std::nullopt;
}

} // namespace

QJsonObject Stroke::encode() const
{
    QJsonObject object;
    object.insert(QStringLiteral("samples"), encodeSamples(samples));
    object.insert(QStringLiteral("predictedSamples"), encodeSamples(predictedSamples));
    object.insert(QStringLiteral("state"), int(state));
    // `settings` is public and may have become null since construction; decode requires the key,
    // so defaults are written then.
    object.insert(QStringLiteral("settings"), settings ? settings->encode() : StrokeSettings().encode());
    return object;
}

Result<std::shared_ptr<Stroke>> Stroke::decode(const QJsonValue &value)
{
    using R = Result<std::shared_ptr<Stroke>>;
    if (!value.isObject())
        return R::failure(coding::error(QStringLiteral("Stroke: expected an object")));
    const QJsonObject object = value.toObject();
    QVector<StrokeSample> samples, predicted;
    if (auto e = decodeSamples(object, "samples", samples))
        return R::failure(*e);
    if (auto e = decodeSamples(object, "predictedSamples", predicted))
        return R::failure(*e);
    qint64 rawState = 0;
    if (auto e = coding::requireInteger(object, "Stroke", "state", rawState))
        return R::failure(*e);
    // Checked before the cast to StrokeState below. A new state needs a higher limit here, or
    // strokes saved in it will not read back.
    if (rawState < 0 || rawState > 3)
        return R::failure(coding::error(QStringLiteral("Stroke: \"state\" %1 is not a stroke state").arg(rawState),
                                        coding::InvalidValue));
    if (!object.contains(QStringLiteral("settings")))
        return R::failure(coding::missingKey("Stroke", "settings"));
    auto settings = StrokeSettings::decode(object.value(QStringLiteral("settings")));
    if (!settings)
        return R::failure(settings.error());
    // Made only after every part has been read, so failing input leaves no half-filled stroke.
    auto stroke = Stroke::init(settings.value());
    stroke->samples = samples;
    stroke->predictedSamples = predicted;
    stroke->state = StrokeState(rawState);
    return R::success(stroke);
}

// --- StrokeCollection ---------------------------------------------------------

void StrokeCollection::commitActiveStroke()
{
    // Makes a repeated call harmless: no null or duplicate entry is added.
    if (!activeStroke)
        return;
    activeStroke->state = StrokeState::done;
    strokes.append(activeStroke);
    activeStroke.reset();
}

// --- segments -----------------------------------------------------------------

StrokeSegment::StrokeSegment(const StrokeSample &sample) : sampleAfter(sample) {}

bool StrokeSegment::advance(const std::optional<StrokeSample> &incoming)
{
    if (!sampleAfter)
        return false;
    // The shift runs from the oldest sample to the newest; in reverse order one sample would be
    // copied through the window.
    sampleBefore = fromSample;
    fromSample = toSample;
    toSample = sampleAfter;
    sampleAfter = incoming;
    // Reaches 0 on the second shift, just when fromSample first holds sample 0.
    fromSampleIndex += 1;
    return true;
}

QPointF StrokeSegment::fromSampleNormal() const
{
    const QPointF forward = toSample->location - fromSample->location;
    // A first segment has no sampleBefore, so its own direction is used twice: (0, 0) to (10, 0)
    // gives the normal (0, 1).
    const QPointF backward = sampleBefore ? fromSample->location - sampleBefore->location : forward;
    return blendedUnitNormal(backward, forward);
}

QPointF StrokeSegment::toSampleNormal() const
{
    // These are the two directions that the next segment's fromSampleNormal uses, so neighbouring
    // segments agree on the normal at their common sample.
    const QPointF backward = toSample->location - fromSample->location;
    const QPointF forward = sampleAfter ? sampleAfter->location - toSample->location : backward;
    return blendedUnitNormal(backward, forward);
}

// The counts read the member `stroke`, since `walked` has been moved from, so `stroke` must stay
// declared before them. They are fixed here; the sample lists must not shrink during the walk.
StrokeSegmentIterator::StrokeSegmentIterator(std::shared_ptr<const Stroke> walked)
    : stroke(std::move(walked)),
      sampleCount(stroke ? stroke->samples.size() : 0),
      predictedSampleCount(stroke ? stroke->predictedSamples.size() : 0)
{
    // A segment needs two samples; with fewer, m_segment stays empty and next() returns null.
    if (sampleCount + predictedSampleCount < 2)
        return;
    m_segment.emplace(*sampleAtIndex(0));
    m_segment->advance(sampleAtIndex(1));
}

std::optional<StrokeSample> StrokeSegmentIterator::sampleAtIndex(qint64 index) const
{
    if (index < 0)
        return std::nullopt;
    if (index < sampleCount)
        return stroke->samples.at(index);
    // With 3 recorded and 2 predicted samples, index 4 is the second predicted one and index 5
    // gives none.
    if (index - sampleCount < predictedSampleCount)
        return stroke->predictedSamples.at(index - sampleCount);
    return std::nullopt;
}

const StrokeSegment *StrokeSegmentIterator::next()
{
    const qint64 k = nextIndex;
    nextIndex += 1;
    if (!m_segment)
        return nullptr;
    // Feeds in the sample after the new toSample. For samples 0, 1, 2 the calls give 0 to 1, then
    // 1 to 2 with sampleAfter empty, and then null.
    if (!m_segment->advance(sampleAtIndex(k + 1)))
        return nullptr;
    return &*m_segment;
}

// --- geometry -----------------------------------------------------------------

namespace {
double length(const QPointF &v)
{
    return std::hypot(v.x(), v.y());
}
} // namespace

std::optional<QPointF> perpendicularVector(const QPointF &vector)
{
    if (vector.x() == 0 && vector.y() == 0)
        return std::nullopt;
    return QPointF(-vector.y(), vector.x());
}

QPointF blendedUnitNormal(const QPointF &first, const QPointF &second)
{
    const auto a = perpendicularVector(first);
    const auto b = perpendicularVector(second);
    if (a && b) {
        // The perpendiculars are summed at full length, so the longer direction weighs more: (10,
        // 0) and (0, 10) give about (-0.71, 0.71), but (30, 0) and (0, 10) give about (-0.32,
        // 0.95).
        const QPointF sum = *a + *b;
        const double l = length(sum);
        if (l > 0)
            return sum / l;
    }
    // Reached when an input is zero or the sum cancels out, as for (10, 0) and (-10, 0), which
    // give (1, 0). The length tests prevent a division by zero.
    if (const double l = length(first); l > 0)
        return first / l;
    if (const double l = length(second); l > 0)
        return second / l;
    return QPointF(1, 0);
}

} // namespace vtt
