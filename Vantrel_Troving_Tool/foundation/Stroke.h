#pragma once

#include <QJsonObject>
#include <QPointF>
#include <QSet>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "foundation/StrokeSettings.h"
#include "platform/Result.h"

namespace vtt {

// One pen sample. Locations are points in the drawing view's own space:
// origin at the lower-left corner, y growing upwards.
struct StrokeSample {
    double timestamp = 0;        // seconds since 1970-01-01 UTC
    QPointF location;
    std::optional<double> force; // pen input only
    qint64 estimatedProperties = 0;
    qint64 estimatedPropertiesExpectingUpdates = 0;
    std::optional<double> altitude; // radians
    std::optional<double> azimuth;  // radians
    bool coalesced = false;
    bool predicted = false;

    // "timestamp", "location" [x, y], "coalesced", "predicted" always;
    // "force", "altitude", "azimuth" only when present.
    QJsonObject encode() const;
    static Result<StrokeSample> decode(const QJsonValue &value);

    // Keys of the coded form, including the reserved names that nothing
    // writes and readers ignore.
    struct CodingKeys {
        static constexpr const char *timestamp = "timestamp";
        static constexpr const char *location = "location";
        static constexpr const char *force = "force";
        static constexpr const char *altitude = "altitude";
        static constexpr const char *azimuth = "azimuth";
        static constexpr const char *coalesced = "coalesced";
        static constexpr const char *predicted = "predicted";
        static constexpr const char *existAltitude = "existAltitude";
        static constexpr const char *existAzimuth = "existAzimuth";
        static constexpr const char *existLocation = "existLocation";
        static constexpr const char *existForce = "existForce";
    };
};

enum class StrokeState : int { active = 0, done = 1, cancelled = 2, deleted = 3 };

// In memory only.
enum class StrokeDeletionReason { none, undone, erased };

// One pen stroke. Strokes are shared: the canvas's collection, a drawing
// document and a detached canvas hold the same objects, so a state change
// made by the drawing view is seen everywhere.
class Stroke {
public:
    explicit Stroke(std::shared_ptr<StrokeSettings> settings);
    ~Stroke();
    Stroke(const Stroke &) = delete;
    Stroke &operator=(const Stroke &) = delete;

    static std::shared_ptr<Stroke> init(std::shared_ptr<StrokeSettings> settings)
    {
        return std::make_shared<Stroke>(std::move(settings));
    }

    QVector<StrokeSample> samples;
    QVector<StrokeSample> predictedSamples;
    std::optional<QVector<StrokeSample>> previousPredictedSamples;
    StrokeState state = StrokeState::active;
    StrokeDeletionReason deletionReason = StrokeDeletionReason::none;
    QSet<qint64> sampleIndicesExpectingUpdates;
    bool expectsAltitudeAzimuthBackfill = false;
    std::optional<qint64> hasUpdatesFromStartTo;
    std::optional<qint64> hasUpdatesAtEndFrom;
    std::function<void()> receivedAllNeededUpdatesBlock;
    std::shared_ptr<StrokeSettings> settings;

    // Appends a recorded sample and returns its index.
    qint64 appendSample(const StrokeSample &sample);
    // Closed index ranges of the samples changed since the stroke was drawn.
    QVector<std::pair<qint64, qint64>> changedSampleRanges() const;

    // "samples", "predictedSamples", "state", "settings"; all required.
    QJsonObject encode() const;
    static Result<std::shared_ptr<Stroke>> decode(const QJsonValue &value);
};

// The strokes on one canvas: committed strokes in drawing order and the one
// being drawn.
class StrokeCollection {
public:
    StrokeCollection() = default;
    explicit StrokeCollection(QVector<std::shared_ptr<Stroke>> strokes) : strokes(std::move(strokes)) {}

    QVector<std::shared_ptr<Stroke>> strokes;
    std::shared_ptr<Stroke> activeStroke;

    // Marks the active stroke done and moves it to the committed strokes.
    void commitActiveStroke();
};

// A window of four consecutive samples of a stroke; the segment runs from
// fromSample to toSample.
class StrokeSegment {
public:
    // A fresh segment: only sampleAfter holds the sample, index -2.
    explicit StrokeSegment(const StrokeSample &sample);

    std::optional<StrokeSample> sampleBefore;
    std::optional<StrokeSample> fromSample;
    std::optional<StrokeSample> toSample;
    std::optional<StrokeSample> sampleAfter;
    qint64 fromSampleIndex = -2;

    // Shifts the window by one; false (and no change) when sampleAfter is empty.
    bool advance(const std::optional<StrokeSample> &incoming);

    // Unit normals at the two ends; both need fromSample and toSample.
    QPointF fromSampleNormal() const;
    QPointF toSampleNormal() const;
};

// Walks a stroke's combined samples (recorded, then predicted) as segments.
// One segment object is advanced in place and handed out at every step, so a
// consumer reads it before asking for the next one.
class StrokeSegmentIterator {
public:
    explicit StrokeSegmentIterator(std::shared_ptr<const Stroke> stroke);

    const std::shared_ptr<const Stroke> stroke;
    qint64 nextIndex = 1;
    const qint64 sampleCount;
    const qint64 predictedSampleCount;

    std::optional<StrokeSample> sampleAtIndex(qint64 index) const;
    // The next segment, or null when the walk is over.
    const StrokeSegment *next();

private:
    std::optional<StrokeSegment> m_segment;
};

// (dx, dy) -> (-dy, dx); nothing for the zero vector.
std::optional<QPointF> perpendicularVector(const QPointF &vector);
// The normalised sum of both perpendiculars, falling back to the first
// direction, then the second, then (1, 0).
QPointF blendedUnitNormal(const QPointF &first, const QPointF &second);

} // namespace vtt
