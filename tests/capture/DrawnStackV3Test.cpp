/*
 * Takes drawings through their JSON form, decoded, encoded and refused, and through the two
 * results built from strokes: lists of integer coordinates and a cropped image. The shared fixture
 * is the good case, and the failure test spoils one key of it at a time. Strokes hold y-up points,
 * so coordinates and image both turn y over. The image takes only done strokes, while the JSON and
 * the coordinate lists keep the others too.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "HandwritingTestSupport.h"
#include "capture/DrawnStackV3Image.h"
#include "foundation/DrawnStackV3.h"

using namespace vtt;
using vtt::test::darkness;
using vtt::test::parseObject;
using vtt::test::strokeThrough;

namespace {

// One drawing as stored with an item: two strokes, the second erased.
const char *const kFixture = R"({
  "strokes": [
    {
      "samples": [
        {"timestamp": 1765800000.25, "location": [10.5, 180.75], "coalesced": false, "predicted": false},
        {"timestamp": 1765800000.5, "location": [-3.7, 20.2], "coalesced": false, "predicted": false,
         "force": 0.5, "altitude": 1.25, "azimuth": 0.1}
      ],
      "predictedSamples": [],
      "state": 1,
      "settings": {"color": {"red": 0.039, "green": 0.5, "blue": 0.1, "alpha": 1}, "width": 10}
    },
    {
      "samples": [
        {"timestamp": 1765800001, "location": [299.9, 0.4], "coalesced": true, "predicted": false}
      ],
      "predictedSamples": [
        {"timestamp": 1765800001.5, "location": [290, 10], "coalesced": false, "predicted": true}
      ],
      "state": 3,
      "settings": {"color": {"red": 0, "green": 0, "blue": 0, "alpha": 1}, "width": 3.5}
    }
  ],
  "orientation": 0,
  "size": [300, 200],
  "background": 2
})";

} // namespace

TEST(DrawnStackV3, DecodesTheFixtureAndEncodesItBackExactly)
{
    const QJsonObject fixture = parseObject(kFixture);
    ASSERT_FALSE(fixture.isEmpty());
    const auto decoded = DrawnStackV3::decode(fixture);
    ASSERT_TRUE(decoded) << decoded.error().description.toStdString();
    const DrawnStackV3 &drawing = decoded.value();
    EXPECT_EQ(drawing.size, QSizeF(300, 200));
    EXPECT_EQ(drawing.backgroundStyle, DrawBackground::Style::lines);
    ASSERT_EQ(drawing.strokes.size(), 2);
    // State 3 is deleted; state 1, in the first stroke, is done.
    EXPECT_EQ(drawing.strokes[1]->state, StrokeState::deleted);
    EXPECT_EQ(drawing.strokes[0]->samples[1].force, 0.5);
    EXPECT_EQ(drawing.strokes[0]->settings->color->red, 0.039);

    // Equality needs the same keys on both sides, so the first sample, which has no force,
    // altitude or azimuth, must be written without them rather than with zeros.
    EXPECT_EQ(drawing.encode(), fixture);
    // And through the bytes the item store keeps.
    const QByteArray bytes = QJsonDocument(drawing.encode()).toJson(QJsonDocument::Compact);
    // QJsonObject keeps its keys sorted, so equal drawings give equal compact text and the bytes
    // can be compared directly.
    const auto again = DrawnStackV3::decode(QJsonDocument::fromJson(bytes).object());
    ASSERT_TRUE(again);
    EXPECT_EQ(QJsonDocument(again.value().encode()).toJson(QJsonDocument::Compact), bytes);
}

TEST(DrawnStackV3, EncodesWhatTheCanvasMakes)
{
    DrawnStackV3 drawing;
    // strokeThrough leaves the settings at their defaults and the state at done, which is where
    // black, width 10 and state 1 below come from.
    drawing.strokes = {strokeThrough({{1, 2}, {3, 4}})};
    drawing.size = QSizeF(640.5, 480);
    drawing.backgroundStyle = DrawBackground::Style::grid;
    const QJsonObject coded = drawing.encode();
    EXPECT_EQ(coded.value("orientation"), QJsonValue(0));
    EXPECT_EQ(coded.value("size").toArray(), (QJsonArray{640.5, 480}));
    EXPECT_EQ(coded.value("background"), QJsonValue(1));
    const QJsonObject stroke = coded.value("strokes").toArray().at(0).toObject();
    EXPECT_EQ(stroke.value("state"), QJsonValue(1));
    EXPECT_EQ(stroke.value("predictedSamples").toArray(), QJsonArray());
    const QJsonObject first = stroke.value("samples").toArray().at(0).toObject();
    EXPECT_EQ(first.value("location").toArray(), (QJsonArray{1, 2}));
    // A missing key reads as undefined, which is not equal to false, so both flags must be written
    // even when they are false.
    EXPECT_EQ(first.value("coalesced"), QJsonValue(false));
    EXPECT_EQ(first.value("predicted"), QJsonValue(false));
    EXPECT_EQ(stroke.value("settings").toObject(),
              parseObject(R"({"color":{"red":0,"green":0,"blue":0,"alpha":1},"width":10})"));
}

TEST(DrawnStackV3, DecodingFailures)
{
    const QJsonObject fixture = parseObject(kFixture);
    for (const char *key : {"strokes", "orientation", "size", "background"}) {
        QJsonObject broken = fixture;
        broken.remove(QLatin1String(key));
        EXPECT_FALSE(DrawnStackV3::decode(broken)) << key;
    }
    struct Case {
        const char *key;
        QJsonValue value;
    };
    // Wrong types are refused rather than converted, orientation takes no fraction, and styles run
    // from 0 to 2, so 3 and -1 fail.
    const Case cases[] = {
        {"background", 3},  {"background", -1},        {"background", "lines"}, {"orientation", 0.5},
        {"size", 300},      {"size", QJsonArray{300}},  {"strokes", QJsonObject()},
        // Areas no canvas makes: negative, or beyond maxSide (the image of a
        // 30000-point square would take 3.6 GB).
        {"size", QJsonArray{-1, 200}}, {"size", QJsonArray{300, 8193}}, {"size", QJsonArray{30000, 30000}},
        {"size", QJsonArray{1e12, 1e12}},
    };
    for (const Case &c : cases) {
        QJsonObject broken = fixture;
        broken.insert(QLatin1String(c.key), c.value);
        EXPECT_FALSE(DrawnStackV3::decode(broken)) << c.key;
    }
}

TEST(DrawnStackV3, StrokeCoordinatesMeasureDownFromTheTop)
{
    const auto drawing = DrawnStackV3::decode(parseObject(kFixture)).value();
    // Every stroke whatever its state; predicted samples are not sent.
    EXPECT_EQ(drawing.strokeCoordinates(), parseObject(R"({"x": [[10, -3], [299, 299]], "y": [[19, 179], [199, 199]]})"));

    DrawnStackV3 small;
    small.size = QSizeF(300, 200);
    small.strokes = {strokeThrough({{10.7, 20.2}})};
    EXPECT_EQ(small.strokeCoordinates(), parseObject(R"({"x": [[10, 10]], "y": [[179, 179]]})"));

    small.strokes = {strokeThrough({{1, 1}, {2, 2}, {3, 3}}), Stroke::init(std::make_shared<StrokeSettings>())};
    // A stroke without samples keeps its place as an empty list, so list positions still match
    // stroke positions.
    EXPECT_EQ(small.strokeCoordinates(), parseObject(R"({"x": [[1, 2, 3], []], "y": [[199, 198, 197], []]})"));

    small.strokes = {};
    EXPECT_EQ(small.strokeCoordinates(), parseObject(R"({"x": [], "y": []})"));

    // Values that pointer input never makes still give integers.
    small.strokes = {strokeThrough({{qInf(), 1e30}})};
    const QJsonObject odd = small.strokeCoordinates();
    // Infinity becomes 0, while a finite value out of range, here 200 - 1e30, is held at the
    // smallest 64-bit integer.
    EXPECT_EQ(odd.value("x").toArray().at(0).toArray().at(0).toInteger(), 0);
    EXPECT_EQ(odd.value("y").toArray().at(0).toArray().at(0).toInteger(), std::numeric_limits<qint64>::min());
}

TEST(DrawnStackV3, RenderImageCropsToTheDoneStrokes)
{
    DrawnStackV3 drawing;
    drawing.size = QSizeF(100, 100);
    drawing.strokes = {strokeThrough({{5, 5}})};
    const QImage corner = renderDrawnStackImage(drawing);
    ASSERT_FALSE(corner.isNull());
    // The margin is 20 points round the samples: 5 - 20 = -15 and 5 + 20 = 25, of which 0..25 lies
    // in the area.
    EXPECT_EQ(corner.size(), QSize(25, 25)); // (-15..25) clipped at the lower-left corner
    // The dot sits 5 points from the left and bottom edges, on white.
    EXPECT_GT(darkness(corner, 5, 25 - 5 - 1), 100);
    EXPECT_EQ(corner.pixel(20, 5), qRgb(255, 255, 255));

    // A deleted stroke adds nothing to the bounds and is not painted.
    drawing.size = QSizeF(300, 200);
    drawing.strokes = {strokeThrough({{100, 100}, {140, 100}}),
                       strokeThrough({{200, 150}, {250, 150}}, StrokeState::deleted)};
    const QImage band = renderDrawnStackImage(drawing);
    // Width 40 + 2 * 20 = 80 and height 0 + 2 * 20 = 40. The crop starts at x = 80, so the stroke
    // runs from column 20 to 60 along row edge 20.
    ASSERT_EQ(band.size(), QSize(80, 40));
    for (int x = 0; x < band.width(); ++x)
        for (int y = 0; y < band.height(); ++y) {
            // Rows 17 and 22 and columns 19, 20, 59 and 60 fall in neither group, as the stroke's
            // edge may colour them partly.
            const bool inBand = x >= 21 && x <= 58 && y >= 18 && y <= 21;
            const bool outside = x < 19 || x > 60 || y < 17 || y > 22;
            if (inBand) {
                EXPECT_GT(darkness(band, x, y), 200) << x << "," << y;
            } else if (outside) {
                EXPECT_EQ(band.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
            }
        }
}

TEST(DrawnStackV3, RenderImageGivesNothing)
{
    DrawnStackV3 drawing;
    drawing.size = QSizeF(0, 200);
    drawing.strokes = {strokeThrough({{5, 5}})};
    EXPECT_TRUE(renderDrawnStackImage(drawing).isNull());

    drawing.size = QSizeF(100, 100);
    drawing.strokes = {strokeThrough({{5, 5}}, StrokeState::deleted), strokeThrough({{6, 6}}, StrokeState::active)};
    EXPECT_TRUE(renderDrawnStackImage(drawing).isNull());

    drawing.strokes = {Stroke::init(std::make_shared<StrokeSettings>())};
    // Marked done by hand, so that the lack of samples is the only reason for the null image.
    drawing.strokes[0]->state = StrokeState::done;
    EXPECT_TRUE(renderDrawnStackImage(drawing).isNull());

    // Even with the 20-point margin the bounds reach only to x = -30 and y = -40, short of the
    // area.
    drawing.strokes = {strokeThrough({{-100, -100}, {-50, -60}})};
    EXPECT_TRUE(renderDrawnStackImage(drawing).isNull());

    // An area beyond maxSide is never allocated.
    drawing.size = QSizeF(1e12, 100);
    // The stroke spans the whole width, so cropping would not bring the image down to size. The
    // drawing never went through decode, so rendering has to keep the limit itself.
    drawing.strokes = {strokeThrough({{0, 5}, {1e12, 6}})};
    EXPECT_TRUE(renderDrawnStackImage(drawing).isNull());
}

TEST(DrawnStackV3, TheLargestAreaStillDecodes)
{
    QJsonObject object = parseObject(kFixture);
    // The limit is inclusive, and both sides may reach it at once.
    object.insert(QStringLiteral("size"), QJsonArray{DrawnStackV3::maxSide, DrawnStackV3::maxSide});
    const auto decoded = DrawnStackV3::decode(object);
    ASSERT_TRUE(decoded) << decoded.error().description.toStdString();
    EXPECT_EQ(decoded.value().size, QSizeF(DrawnStackV3::maxSide, DrawnStackV3::maxSide));
}
