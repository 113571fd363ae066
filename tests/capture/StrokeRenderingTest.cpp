/*
 * Checks how StrokeCGView draws strokes, in two ways: by the pixels of a painted image, and by the
 * exact paths handed to a recording paint engine. Both routes give the strokes to a view and call
 * drawContent; only the image route flips the y axis, so the recorded corners stay in model
 * coordinates. Later tests call drawStroke and dirtyRects directly. Drawing clears a stroke's
 * update markers, so the order of drawing, appending and asking for dirty rects matters.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <QPainterPath>

#include "HandwritingTestSupport.h"
#include "capture/StrokeCGView.h"

using namespace vtt;
using vtt::test::darkness;
using vtt::test::sample;
using vtt::test::strokeThrough;

namespace {

// Paints the strokes into a white image of the given size, y-up as the view does.
QImage paint(const QVector<std::shared_ptr<Stroke>> &strokes, QSize size = QSize(100, 100))
{
    StrokeCGView view(QRectF(QPointF(0, 0), size));
    view.setStrokes(strokes);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Qt applies the last transform to the points first, so the flip has to follow the
    // translation: y becomes height - y, and y 30 in a 100 high image lands at 70.
    painter.translate(0, size.height());
    painter.scale(1, -1);
    view.drawContent(painter);
    // The painter outlives the making of the return value, so painting is ended here while the
    // image is still in place.
    painter.end();
    return image;
}

// The comparison is exact, so even one faint antialiased pixel makes it false.
bool allWhite(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                return false;
    return true;
}

// Records the paths the renderer submits, in model coordinates.
class PathRecorder : public QPaintEngine {
public:
    // Claiming every feature keeps QPainter from emulating what it thinks is missing, which would
    // change the shapes before they arrive here.
    PathRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &state) override
    {
        if (state.state() & QPaintEngine::DirtyBrush)
            brushes.append(state.brush().color());
    }
    void drawPath(const QPainterPath &path) override { paths.append(path); }
    // Pure virtual in QPaintEngine, so it has to exist; pixmaps are not recorded.
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    // Polygons become paths, so the tests read the same list whichever call the renderer's shape
    // arrives through.
    void drawPolygon(const QPointF *points, int count, PolygonDrawMode) override
    {
        QPainterPath path;
        path.addPolygon(QPolygonF(QVector<QPointF>(points, points + count)));
        paths.append(path);
    }
    Type type() const override { return QPaintEngine::User; }
    QVector<QPainterPath> paths;
    QVector<QColor> brushes;
};

// Owns the engine, so the recorded paths last beyond the painter's end but not beyond the device.
class RecordingDevice : public QPaintDevice {
public:
    QPaintEngine *paintEngine() const override { return &engine; }
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: case PdmHeight: return 200;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 72;
        case PdmDevicePixelRatio: return 1;
        // Qt expects this ratio multiplied by its fixed scale, so the scale itself stands for 1.0.
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return QPaintDevice::metric(metric);
        }
    }
    // Mutable because paintEngine() is const but must return a pointer through which painting
    // changes the engine.
    mutable PathRecorder engine;
};

QVector<QPointF> corners(const QPainterPath &path)
{
    QVector<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i)
        points.append(QPointF(path.elementAt(i).x, path.elementAt(i).y));
    return points;
}

// Order counts, but extra points at the end are allowed, such as the one that closing a path adds.
// A failed size check leaves only this helper; the calling test goes on.
void expectCorners(const QVector<QPointF> &actual, const QVector<QPointF> &expected)
{
    ASSERT_GE(actual.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i].x(), expected[i].x(), 1e-9) << "corner " << i;
        EXPECT_NEAR(actual[i].y(), expected[i].y(), 1e-9) << "corner " << i;
    }
}

QVector<QPainterPath> submittedPaths(const QVector<std::shared_ptr<Stroke>> &strokes)
{
    StrokeCGView view;
    view.setStrokes(strokes);
    RecordingDevice device;
    QPainter painter(&device);
    view.drawContent(painter);
    painter.end();
    return device.engine.paths;
}

} // namespace

TEST(StrokeRendering, QuadrilateralOfAHorizontalSegment)
{
    const auto paths = submittedPaths({strokeThrough({{0, 0}, {10, 0}})});
    ASSERT_EQ(paths.size(), 1);
    // The band reaches 2.1 to each side of the segment, and the outline runs along one side and
    // back along the other.
    expectCorners(corners(paths[0]), {{0, 2.1}, {10, 2.1}, {10, -2.1}, {0, -2.1}});
}

TEST(StrokeRendering, OneSampleIsAOneBy4Point2Bar)
{
    const auto paths = submittedPaths({strokeThrough({{50, 50}})});
    ASSERT_EQ(paths.size(), 1);
    expectCorners(corners(paths[0]), {{49.5, 52.1}, {50.5, 52.1}, {50.5, 47.9}, {49.5, 47.9}});
}

TEST(StrokeRendering, TinyMovesAreBridgedByOneQuadrilateral)
{
    // Three samples within the limit of the first, then one far away.
    const auto paths = submittedPaths({strokeThrough({{0, 0}, {0.01, 0}, {0.02, 0}, {10, 0}})});
    ASSERT_EQ(paths.size(), 1);
    const auto points = corners(paths[0]);
    // The quadrilateral starts at the first sample, not at 0.02, so the skipped samples do not
    // move its start.
    EXPECT_NEAR(points[0].x(), 0, 1e-9);
    EXPECT_NEAR(points[1].x(), 10, 1e-9);
}

TEST(StrokeRendering, BandHasTheInkWidth)
{
    // y-up 50 is row 50 from the bottom: rows 47.9 .. 52.1 (y-up) are rows
    // 47.9 .. 52.1 from the top too, since the image is 100 high.
    const QImage image = paint({strokeThrough({{10, 50}, {90, 50}})});
    for (int row = 40; row < 60; ++row) {
        const int d = darkness(image, 50, row);
        // Row r covers r to r + 1, so the band fills 48 to 51 completely. Rows 47 and 52 match
        // neither branch and are checked after the loop.
        if (row >= 48 && row <= 51) {
            EXPECT_GT(d, 240) << "row " << row;
        } else if (row <= 46 || row >= 53) {
            EXPECT_EQ(d, 0) << "row " << row;
        }
    }
    // Partly covered edge rows: 47 (0.1 + outline) and 52 (0.1 + outline).
    EXPECT_GT(darkness(image, 50, 47), 0);
    EXPECT_LT(darkness(image, 50, 47), 128);
    EXPECT_EQ(darkness(image, 5, 50), 0);  // nothing before the first sample
    EXPECT_EQ(darkness(image, 95, 50), 0); // nor after the last
}

TEST(StrokeRendering, ClickPaintsTheDot)
{
    // Centre (50.5, 50): the bar spans x 50..51 and y 47.9..52.1, so the
    // pixels of column 50, rows 48..51 are covered and only edges spill.
    const QImage image = paint({strokeThrough({{50.5, 50}})});
    int dark = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            if (darkness(image, x, y) > 128) {
                ++dark;
            } else if (darkness(image, x, y) > 0) {
                EXPECT_TRUE(x >= 49 && x <= 51 && y >= 46 && y <= 53) << x << "," << y;
            }
    EXPECT_EQ(dark, 4); // column 50, rows 48..51
    for (int y = 48; y <= 51; ++y)
        EXPECT_GT(darkness(image, 50, y), 200) << y;
}

TEST(StrokeRendering, TrailingSamplesWithinTheLimitLeaveNoTrace)
{
    EXPECT_TRUE(allWhite(paint({strokeThrough({{30, 30}, {30.02, 30.01}, {30.04, 30}, {30, 30.05}})})));
    // An exact repeat is enough to lose the dot: with two samples it is no longer a one-sample
    // stroke, and the move is too short for a segment.
    EXPECT_TRUE(allWhite(paint({strokeThrough({{30, 30}, {30, 30}})})));
}

TEST(StrokeRendering, StatesAndColours)
{
    auto red = strokeThrough({{10, 20}, {90, 20}});
    red->settings = StrokeSettings::initWithColor(Color{1, 0, 0, 1}, 10);
    auto blue = strokeThrough({{10, 80}, {90, 80}});
    blue->settings = StrokeSettings::initWithColor(Color{0, 0, 1, 1}, 10);
    const QImage image = paint({red, blue});
    // Exact colours can be expected because row 80 spans y 19 to 20, well inside the band from
    // 17.9 to 22.1.
    EXPECT_EQ(image.pixel(50, 80), qRgb(255, 0, 0)); // y-up 20 is row 80
    EXPECT_EQ(image.pixel(50, 20), qRgb(0, 0, 255));

    for (StrokeState state : {StrokeState::active, StrokeState::done, StrokeState::cancelled})
        EXPECT_FALSE(allWhite(paint({strokeThrough({{10, 10}, {50, 50}}, state)}))) << int(state);
    auto deleted = strokeThrough({{10, 10}, {50, 50}}, StrokeState::deleted);
    EXPECT_TRUE(allWhite(paint({deleted})));
    EXPECT_TRUE(deleted->hasUpdatesAtEndFrom); // a skipped stroke keeps its markers
}

TEST(StrokeRendering, DrawingConsumesTheMarkers)
{
    auto stroke = strokeThrough({{80, 100}, {90, 100}});
    stroke->previousPredictedSamples = QVector<StrokeSample>{sample(1, 1)};
    StrokeCGView view;
    view.drawStroke(stroke, nullptr); // no context: still counts as drawn
    EXPECT_FALSE(stroke->hasUpdatesAtEndFrom);
    EXPECT_FALSE(stroke->previousPredictedSamples);
    EXPECT_TRUE(view.dirtyRects(*stroke).isEmpty());

    stroke->appendSample(sample(100, 100));
    const auto rects = view.dirtyRects(*stroke);
    ASSERT_EQ(rects.size(), 1);
    // The rect joins the last drawn sample to the new one, with 20 added on each side: x from 90 -
    // 20 to 100 + 20, y from 100 - 20 to 100 + 20.
    EXPECT_EQ(rects[0], QRectF(QPointF(70, 80), QPointF(120, 120)));
}

TEST(StrokeRendering, DirtyRectsCoverPredictedSamples)
{
    auto stroke = Stroke::init(std::make_shared<StrokeSettings>());
    // The first prediction must be set before the append and the second after it, or there would
    // not be one of each kind.
    stroke->predictedSamples = {sample(10, 10), sample(30, 40)};
    stroke->appendSample(sample(0, 0)); // the prediction moves to "previous"
    stroke->predictedSamples = {sample(50, 50)};
    StrokeCGView view;
    const auto rects = view.dirtyRects(*stroke);
    ASSERT_EQ(rects.size(), 3);
    EXPECT_EQ(rects[0], QRectF(-20, -20, 40, 40));
    EXPECT_EQ(rects[1], QRectF(30, 30, 40, 40));
    // The earlier prediction spans (10, 10) to (30, 40); with the margin of 20 that is (-10, -10)
    // to (50, 60), hence 60 by 70. The real sample and the current prediction come before it as
    // rects of their own.
    EXPECT_EQ(rects[2], QRectF(-10, -10, 60, 70));
}

TEST(StrokeRendering, InkWidthFactor)
{
    StrokeSample s = sample(0, 0);
    EXPECT_EQ(StrokeCGView::inkWidthFactor(s), 1.0);
    s.force = 0.5;
    EXPECT_EQ(StrokeCGView::inkWidthFactor(s), 0.5);
    s.altitude = M_PI / 6; // sine 0.5
    // The force is divided by the sine of the altitude, 0.5 / 0.5 = 1, so a tilted pen gets a
    // larger factor for the same force. The tolerance allows for rounding in the sine.
    EXPECT_NEAR(StrokeCGView::inkWidthFactor(s), 1.0, 1e-12);
}
