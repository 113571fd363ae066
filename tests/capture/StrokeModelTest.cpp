/*
 * Tests the stroke model without a widget: JSON coding, tracking of changed samples, committing
 * strokes, and the geometry taken from them. The coding tests encode and decode values and compare
 * the results, and they expect malformed input to fail instead of being filled with defaults. For
 * geometry, a stroke's samples go through StrokeSegmentIterator, which yields segments of
 * neighbouring samples, and the segments supply the normals at their two ends.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "HandwritingTestSupport.h"
#include "foundation/Stroke.h"

using namespace vtt;
using vtt::test::parseObject;
using vtt::test::sample;
using vtt::test::strokeThrough;

namespace {
// Sorting makes the comparison one of key sets, so it does not depend on the order in which the
// object lists its keys.
QStringList sortedKeys(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}
} // namespace

TEST(StrokeSample, CodesOptionalKeysOnlyWhenPresent)
{
    struct Case {
        const char *name;
        std::optional<double> force, altitude, azimuth;
        QStringList extraKeys;
    };
    // The last case has an azimuth of 0.0, which is a present value and must be written. Testing
    // the number instead of the optional would lose it.
    const Case cases[] = {
        {"mouse", {}, {}, {}, {}},
        {"force", 0.5, {}, {}, {"force"}},
        {"angles", {}, 1.0, 0.25, {"altitude", "azimuth"}},
        {"all", 0.75, 1.5, 0.0, {"altitude", "azimuth", "force"}},
    };
    for (const Case &c : cases) {
        // The timestamp has digits down to the microsecond on top of ten whole digits, so text
        // with too few digits would not give the same double back.
        StrokeSample s = sample(12.5, -3.25, 1765800000.123456);
        s.force = c.force;
        s.altitude = c.altitude;
        s.azimuth = c.azimuth;
        s.estimatedProperties = 7; // not coded
        const QJsonObject coded = s.encode();
        QStringList expected = QStringList{"coalesced", "location", "predicted", "timestamp"} + c.extraKeys;
        expected.sort();
        EXPECT_EQ(sortedKeys(coded), expected) << c.name;
        if (c.force) {
            EXPECT_EQ(coded.value("force").toDouble(), *c.force) << c.name;
        }

        // Through text and back: every coded field survives exactly.
        const QByteArray text = QJsonDocument(coded).toJson(QJsonDocument::Compact);
        // Decoding starts from the compact text and not from the coded object, because digits
        // could only be lost when numbers are written as text.
        const auto back = StrokeSample::decode(QJsonDocument::fromJson(text).object());
        ASSERT_TRUE(back) << c.name;
        EXPECT_EQ(back.value().timestamp, s.timestamp);
        EXPECT_EQ(back.value().location, s.location);
        EXPECT_EQ(back.value().force, s.force);
        EXPECT_EQ(back.value().altitude, s.altitude);
        EXPECT_EQ(back.value().azimuth, s.azimuth);
        // Set to 7 above but absent from the JSON, so the decoded sample has the default.
        EXPECT_EQ(back.value().estimatedProperties, 0);
        EXPECT_EQ(back.value().estimatedPropertiesExpectingUpdates, 0);
        EXPECT_EQ(QJsonDocument(back.value().encode()).toJson(QJsonDocument::Compact), text) << c.name;
    }
}

TEST(StrokeSample, DecodingRules)
{
    // The two exist flags claim values that are not there. They are ignored along with other
    // unknown keys: only the force and altitude keys themselves count.
    const auto withFlag = StrokeSample::decode(parseObject(
        R"({"timestamp":1,"location":[1,2],"coalesced":false,"predicted":true,"existForce":true,"existAltitude":true})"));
    ASSERT_TRUE(withFlag);
    EXPECT_FALSE(withFlag.value().force);
    EXPECT_FALSE(withFlag.value().altitude);
    EXPECT_TRUE(withFlag.value().predicted);

    // The first four each lack one required key. The others have all of them but give one value
    // the wrong shape or type, such as a location with a single number or 0 in place of false. The
    // last shows that an optional key may be missing, but if present it must be a number.
    const char *invalid[] = {
        R"({"location":[1,2],"coalesced":false,"predicted":false})",
        R"({"timestamp":1,"coalesced":false,"predicted":false})",
        R"({"timestamp":1,"location":[1,2],"predicted":false})",
        R"({"timestamp":1,"location":[1,2],"coalesced":false})",
        R"({"timestamp":1,"location":[1],"coalesced":false,"predicted":false})",
        R"({"timestamp":1,"location":{"x":1,"y":2},"coalesced":false,"predicted":false})",
        R"({"timestamp":"1","location":[1,2],"coalesced":false,"predicted":false})",
        R"({"timestamp":1,"location":[1,2],"coalesced":0,"predicted":false})",
        R"({"timestamp":1,"location":[1,2],"coalesced":false,"predicted":false,"force":"hard"})",
    };
    for (const char *text : invalid)
        EXPECT_FALSE(StrokeSample::decode(parseObject(text))) << text;
}

TEST(Stroke, CodingRoundTripAndStates)
{
    auto stroke = strokeThrough({{1, 2}, {3.5, 4.25}});
    stroke->settings = StrokeSettings::initWithColor(Color{1, 0, 0, 1}, 3);
    stroke->predictedSamples.append(sample(5, 6));
    const QJsonObject coded = stroke->encode();
    // The deletion reason and the update markers are not among the keys, so a decoded stroke
    // starts with no reason and no pending updates.
    EXPECT_EQ(sortedKeys(coded), (QStringList{"predictedSamples", "samples", "settings", "state"}));
    EXPECT_EQ(coded.value("state").toInt(), 1);

    const auto back = Stroke::decode(coded);
    ASSERT_TRUE(back);
    EXPECT_EQ(back.value()->encode(), coded);
    EXPECT_EQ(back.value()->samples.size(), 2);
    EXPECT_EQ(back.value()->predictedSamples.size(), 1);
    EXPECT_EQ(back.value()->deletionReason, StrokeDeletionReason::none);
    EXPECT_FALSE(back.value()->hasUpdatesAtEndFrom);
    EXPECT_FALSE(back.value()->previousPredictedSamples);
    EXPECT_EQ(back.value()->settings->color, (Color{1, 0, 0, 1}));
    EXPECT_EQ(back.value()->settings->width, 3);

    const char *settings = R"("settings":{"color":{"red":0,"green":0,"blue":0,"alpha":1},"width":10})";
    struct Case {
        QString json;
        std::optional<StrokeState> state;
    };
    // States are coded as integers and must be in range: 3 is deleted and 2 cancelled, while 4, -1
    // and the fraction 1.5 are refused. The next four cases each lack one required key, with
    // settings missing where no argument is filled in. In the final case a single bad sample makes
    // the whole stroke fail.
    const Case cases[] = {
        {QStringLiteral(R"({"samples":[],"predictedSamples":[],"state":3,%1})").arg(settings), StrokeState::deleted},
        {QStringLiteral(R"({"samples":[],"predictedSamples":[],"state":2,%1})").arg(settings), StrokeState::cancelled},
        {QStringLiteral(R"({"samples":[],"predictedSamples":[],"state":4,%1})").arg(settings), std::nullopt},
        {QStringLiteral(R"({"samples":[],"predictedSamples":[],"state":-1,%1})").arg(settings), std::nullopt},
        {QStringLiteral(R"({"samples":[],"predictedSamples":[],"state":1.5,%1})").arg(settings), std::nullopt},
        {QStringLiteral(R"({"samples":[],"state":1,%1})").arg(settings), std::nullopt},
        {QStringLiteral(R"({"predictedSamples":[],"state":1,%1})").arg(settings), std::nullopt},
        {QStringLiteral(R"({"samples":[],"predictedSamples":[],%1})").arg(settings), std::nullopt},
        {QStringLiteral(R"({"samples":[],"predictedSamples":[],"state":1})"), std::nullopt},
        {QStringLiteral(R"({"samples":[{"timestamp":1}],"predictedSamples":[],"state":1,%1})").arg(settings),
         std::nullopt},
    };
    for (const Case &c : cases) {
        const auto decoded = Stroke::decode(QJsonDocument::fromJson(c.json.toUtf8()).object());
        // A mismatch must stop the test here, as the checks below dereference both the result and
        // the expected state.
        ASSERT_EQ(decoded.isSuccess(), c.state.has_value()) << c.json.toStdString();
        if (decoded) {
            EXPECT_EQ(decoded.value()->state, *c.state);
            // Even a stroke decoded as deleted has no reason, so whether it was erased or undone
            // does not survive the JSON.
            EXPECT_EQ(decoded.value()->deletionReason, StrokeDeletionReason::none);
        }
    }
}

TEST(StrokeSettings, Coding)
{
    const auto red = StrokeSettings::decode(parseObject(R"({"color":{"red":1,"green":0,"blue":0,"alpha":1},"width":3})"));
    ASSERT_TRUE(red);
    EXPECT_EQ(red.value()->color, (Color{1, 0, 0, 1}));
    EXPECT_EQ(red.value()->width, 3);
    EXPECT_EQ(red.value()->paintColor(), QColor(Qt::red));

    StrokeSettings noColour;
    noColour.color.reset();
    // Settings without a colour are written as opaque black. The colour key is required when
    // decoding, so leaving it out would produce JSON that cannot be read back.
    EXPECT_EQ(noColour.encode(), parseObject(R"({"color":{"red":0,"green":0,"blue":0,"alpha":1},"width":10})"));

    // Width, colour and alpha are left out in turn, and each omission fails. The default width of
    // 10 applies to newly built settings, not to decoded ones.
    EXPECT_FALSE(StrokeSettings::decode(parseObject(R"({"color":{"red":1,"green":0,"blue":0,"alpha":1}})")));
    EXPECT_FALSE(StrokeSettings::decode(parseObject(R"({"width":3})")));
    EXPECT_FALSE(StrokeSettings::decode(parseObject(R"({"color":{"red":1,"green":0,"blue":0},"width":3})")));

    // The copy must be a separate object with equal content, so that changing the settings of one
    // stroke does not alter another that was given the copy.
    const auto copy = red.value()->copy();
    EXPECT_NE(copy.get(), red.value().get());
    EXPECT_EQ(copy->encode(), red.value()->encode());
    StrokeSettings defaults;
    EXPECT_EQ(defaults.color, StrokeSettings::defaultColor());
    EXPECT_EQ(defaults.width, 10.0);
}

TEST(Stroke, AppendAndChangedRanges)
{
    auto stroke = Stroke::init(std::make_shared<StrokeSettings>());
    EXPECT_EQ(stroke->state, StrokeState::active);
    EXPECT_TRUE(stroke->changedSampleRanges().isEmpty());

    stroke->predictedSamples.append(sample(9, 9));
    // appendSample returns the index of the new sample. It also moves the current predictions to
    // previousPredictedSamples, since a real sample makes them out of date.
    EXPECT_EQ(stroke->appendSample(sample(0, 0)), 0);
    EXPECT_TRUE(stroke->predictedSamples.isEmpty());
    ASSERT_TRUE(stroke->previousPredictedSamples);
    EXPECT_EQ(stroke->previousPredictedSamples->size(), 1);
    // There are no predictions to move this time, and the earlier set must not be replaced by an
    // empty one.
    EXPECT_EQ(stroke->appendSample(sample(1, 0)), 1);
    EXPECT_EQ(stroke->previousPredictedSamples->size(), 1); // kept until drawn

    using Ranges = QVector<std::pair<qint64, qint64>>;
    // Ranges include both ends: neither of the two samples has been drawn yet, so the range is 0
    // to 1.
    EXPECT_EQ(stroke->changedSampleRanges(), (Ranges{{0, 1}}));

    // As the renderer leaves it after drawing:
    stroke->hasUpdatesAtEndFrom.reset();
    stroke->previousPredictedSamples.reset();
    // With the markers reset, the next append marks its own index as the start of the changes.
    // Only sample 2 is reported, not the two already drawn.
    stroke->appendSample(sample(2, 0));
    EXPECT_EQ(stroke->changedSampleRanges(), (Ranges{{2, 2}}));

    // This marker is the last changed index counted from the start, so 0 means one changed sample,
    // not none. The two markers give separate ranges, and sample 1 between them is left out.
    stroke->hasUpdatesFromStartTo = 0;
    EXPECT_EQ(stroke->changedSampleRanges(), (Ranges{{0, 0}, {2, 2}}));
    stroke->hasUpdatesAtEndFrom.reset();
    EXPECT_EQ(stroke->changedSampleRanges(), (Ranges{{0, 0}}));
}

TEST(StrokeCollection, CommitActiveStroke)
{
    StrokeCollection collection;
    // Without an active stroke a commit does nothing; in particular it must not append a null
    // pointer.
    collection.commitActiveStroke();
    EXPECT_TRUE(collection.strokes.isEmpty());
    EXPECT_FALSE(collection.activeStroke);

    auto stroke = strokeThrough({{1, 1}}, StrokeState::active);
    collection.activeStroke = stroke;
    collection.commitActiveStroke();
    ASSERT_EQ(collection.strokes.size(), 1);
    // The pointers are compared: the commit moves the same object into the list and marks it done,
    // so others holding the stroke see the change.
    EXPECT_EQ(collection.strokes.first(), stroke);
    EXPECT_EQ(stroke->state, StrokeState::done);
    EXPECT_FALSE(collection.activeStroke);
}

TEST(StrokeSegmentIterator, WalksOverSamples)
{
    struct Case {
        int samples;
        int predicted;
    };
    // Real and predicted samples are walked as one sequence, so n samples in total give n - 1
    // segments: 3 + 2 gives four, 1 + 1 gives one, and zero or one sample gives none.
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 0}, Case{5, 0}, Case{3, 2}, Case{1, 1}}) {
        auto stroke = Stroke::init(std::make_shared<StrokeSettings>());
        // Each sample's timestamp equals its position in the whole walk, which lets the loop below
        // recognise samples by number.
        for (int i = 0; i < c.samples; ++i)
            stroke->samples.append(sample(i, 0, i));
        for (int i = 0; i < c.predicted; ++i)
            stroke->predictedSamples.append(sample(c.samples + i, 0, c.samples + i));
        const int total = c.samples + c.predicted;

        StrokeSegmentIterator iterator(stroke);
        const StrokeSegment *first = nullptr;
        int count = 0;
        while (const StrokeSegment *segment = iterator.next()) {
            if (!first)
                first = segment;
            // The iterator updates a single segment in place, so a pointer from an earlier call
            // shows the new segment. Callers must copy what they need before calling next() again.
            EXPECT_EQ(segment, first) << "one segment object is handed out";
            EXPECT_EQ(segment->fromSampleIndex, count);
            ASSERT_TRUE(segment->fromSample && segment->toSample);
            EXPECT_EQ(segment->fromSample->timestamp, count);
            EXPECT_EQ(segment->toSample->timestamp, count + 1);
            EXPECT_EQ(segment->sampleBefore.has_value(), count > 0);
            // Only the last segment lacks a sample after it. With five samples that is the one
            // from 3 to 4, where 3 + 2 is no longer below 5.
            EXPECT_EQ(segment->sampleAfter.has_value(), count + 2 < total);
            ++count;
        }
        // Without the max, an empty stroke would expect -1 segments.
        EXPECT_EQ(count, std::max(total - 1, 0)) << c.samples << "+" << c.predicted;
        EXPECT_EQ(iterator.next(), nullptr);
    }
}

TEST(StrokeSegmentIterator, SampleAtIndexSpansBothArrays)
{
    auto stroke = Stroke::init(std::make_shared<StrokeSettings>());
    stroke->samples = {sample(0, 0, 10), sample(1, 0, 11)};
    stroke->predictedSamples = {sample(2, 0, 12)};
    StrokeSegmentIterator iterator(stroke);
    // The iterator keeps the samples it had when built. Index 2 is therefore still the prediction
    // with timestamp 12, although the stroke's own list now has the sample with timestamp 13
    // there, and index 3 is outside the walk.
    stroke->samples.append(sample(3, 0, 13)); // later samples are not walked
    EXPECT_EQ(iterator.sampleAtIndex(1)->timestamp, 11);
    EXPECT_EQ(iterator.sampleAtIndex(2)->timestamp, 12);
    EXPECT_FALSE(iterator.sampleAtIndex(3));
    EXPECT_FALSE(iterator.sampleAtIndex(-1));
}

TEST(StrokeSegment, FreshSegmentAndAdvance)
{
    // A new segment holds its sample in the sampleAfter slot, two steps short of the start, hence
    // the index of -2. Each advance moves the samples along by one slot and raises the index.
    StrokeSegment segment(sample(1, 1));
    EXPECT_EQ(segment.fromSampleIndex, -2);
    EXPECT_FALSE(segment.fromSample);
    EXPECT_TRUE(segment.sampleAfter);
    EXPECT_TRUE(segment.advance(sample(2, 2)));
    // Passing no sample still succeeds, because (2, 2) is waiting to become the end of the
    // segment. The result is index 0, running from (1, 1) to (2, 2) with nothing after it.
    EXPECT_TRUE(segment.advance(std::nullopt));
    EXPECT_EQ(segment.fromSampleIndex, 0);
    EXPECT_EQ(segment.toSample->location, QPointF(2, 2));
    // Nothing is left to move into the end slot, so the advance is refused and the index stays at
    // 0.
    EXPECT_FALSE(segment.advance(sample(3, 3)));
    EXPECT_EQ(segment.fromSampleIndex, 0);
}

TEST(StrokeGeometry, Normals)
{
    // (x, y) becomes (-y, x), a quarter turn that keeps the length of 5 and does not normalise. A
    // zero vector has no direction, so it gives no result.
    EXPECT_EQ(perpendicularVector(QPointF(3, 4)), QPointF(-4, 3));
    EXPECT_FALSE(perpendicularVector(QPointF(0, 0)));

    struct Case {
        QPointF first, second, expected;
    };
    // The blend combines the normals of both directions and scales to length one. For the
    // right-angle case the normals (0, 1) and (-1, 0) add up to (-1, 1), which is then divided by
    // the root of two. In a full reversal the normals cancel out, and with two zero vectors there
    // are none, so both need a fallback of their own.
    const Case cases[] = {
        {{10, 0}, {5, 0}, {0, 1}},
        {{10, 0}, {-10, 0}, {1, 0}},  // reversal: the incoming direction
        {{0, 0}, {0, 3}, {0, 1}},     // only the second direction
        {{0, 0}, {0, 0}, {1, 0}},
        {{1, 0}, {0, 1}, {-M_SQRT1_2, M_SQRT1_2}},
    };
    for (const Case &c : cases) {
        const QPointF n = blendedUnitNormal(c.first, c.second);
        EXPECT_NEAR(n.x(), c.expected.x(), 1e-12);
        EXPECT_NEAR(n.y(), c.expected.y(), 1e-12);
    }

    auto straight = strokeThrough({{0, 0}, {5, 0}, {10, 0}});
    StrokeSegmentIterator iterator(straight);
    while (const StrokeSegment *segment = iterator.next()) {
        // This must hold at the outer ends as well, where the missing neighbour leaves only one
        // direction to work with.
        EXPECT_EQ(segment->fromSampleNormal(), QPointF(0, 1));
        EXPECT_EQ(segment->toSampleNormal(), QPointF(0, 1));
    }
    // A corner: the end normal of one segment is the start normal of the next.
    auto corner = strokeThrough({{0, 0}, {10, 0}, {10, 10}});
    StrokeSegmentIterator walk(corner);
    // The normal is taken by value before next() is called again, since that call overwrites the
    // segment. Separate statements also fix the order of the two calls, which function arguments
    // would not.
    const QPointF end = walk.next()->toSampleNormal();
    const QPointF start = walk.next()->fromSampleNormal();
    // Both sides must blend the same two directions at the corner (10, 0), or the outlines of
    // adjoining segments would not meet there.
    EXPECT_EQ(end, start);
}
