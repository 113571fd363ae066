/*
 * Checks the conversions between QColor, hex text and the Color record. Palette colours are
 * compared with their expected hex forms, the parsers are run over tables of accepted and refused
 * texts, and values are sent out and read back to show that nothing is lost. Channels is the
 * common measure for parsed colours: it reduces a QColor to four 8-bit numbers with the same
 * truncation the hex forms use.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "foundation/Color.h"

using namespace vtt;

namespace {

// The 8-bit channels of a colour, truncated the way the hex forms read them.
struct Channels {
    int red, green, blue, alpha;
    bool operator==(const Channels &) const = default;
};

// Starts from the 16-bit channels and lets truncatedChannel reduce them, so the comparison follows
// the palette's own rule instead of QColor's 8-bit getters.
Channels channels(const QColor &color)
{
    const QRgba64 c = color.rgba64();
    return {ColorPalette::truncatedChannel(c.red()), ColorPalette::truncatedChannel(c.green()),
            ColorPalette::truncatedChannel(c.blue()), ColorPalette::truncatedChannel(c.alpha())};
}

// Lets GoogleTest print the four numbers when a comparison fails.
std::ostream &operator<<(std::ostream &out, const Channels &c)
{
    return out << c.red << "," << c.green << "," << c.blue << "," << c.alpha;
}

} // namespace

TEST(ColorPalette, PaletteHexForms)
{
    // The plain form is upper case without '#' and leaves alpha out; the other is lower case with
    // '#' and ends in alpha.
    struct Case {
        const char *name;
        QColor color;
        const char *hex;
        const char *hexWithAlpha;
    };
    // The alpha digits show the truncation: 10 % of 255 is 25.5 and gives 19 (25), 30 % is 76.5
    // and gives 4c (76), 50 % is 127.5 and gives 7f (127).
    const Case cases[] = {
        {"vantRelBlue", ColorPalette::vantRelBlue(), "0950A7", "#0950a7ff"},
        {"vantrelMain", ColorPalette::vantrelMain(), "0093FF", "#0093ffff"},
        {"vantrelDark1", ColorPalette::vantrelDark1(), "1E2029", "#1e2029ff"},
        {"vantrelDark2", ColorPalette::vantrelDark2(), "7D829C", "#7d829cff"},
        {"vantrelDark2Alpha10", ColorPalette::vantrelDark2Alpha10(), "7D829C", "#7d829c19"},
        {"vantrelDark2Alpha20", ColorPalette::vantrelDark2Alpha20(), "7D829C", "#7d829c33"},
        {"vantrelDark2Alpha30", ColorPalette::vantrelDark2Alpha30(), "7D829C", "#7d829c4c"},
        {"vantrelDark2Alpha30Opaque", ColorPalette::vantrelDark2Alpha30Opaque(), "E5E6EB", "#e5e6ebff"},
        {"vantrelDark2Alpha50", ColorPalette::vantrelDark2Alpha50(), "7D829C", "#7d829c7f"},
        {"vantrelSuccess", ColorPalette::vantrelSuccess(), "27B267", "#27b267ff"},
        {"vantrelWarning", ColorPalette::vantrelWarning(), "F2C50F", "#f2c50fff"},
        {"vantrelError", ColorPalette::vantrelError(), "FF362E", "#ff362eff"},
        {"vantrelListScreenshotBackground", ColorPalette::vantrelListScreenshotBackground(), "F2F2F5", "#f2f2f5ff"},
        {"vantrelListScreenshotBorder", ColorPalette::vantrelListScreenshotBorder(), "E8E8EE", "#e8e8eeff"},
        {"vantrelMenuButtonBackground", ColorPalette::vantrelMenuButtonBackground(), "F8F9FA", "#f8f9faff"},
        {"sharedLightBackgroundColor", sharedLightBackgroundColor(), "F6F6F8", "#f6f6f8ff"},
        {"sharedLightBorderColor", sharedLightBorderColor(), "E8E8EE", "#e8e8eeff"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ColorPalette::hexString(c.color), QLatin1String(c.hex)) << c.name;
        EXPECT_EQ(ColorPalette::hexStringWithAlpha(c.color), QLatin1String(c.hexWithAlpha)) << c.name;
    }
    // n/255 components are exact.
    EXPECT_EQ(ColorPalette::vantrelMain().rgba64().green(), 147 * 257);
    // Green is hex 93, or 147. Widened to 16 bits it is 147 * 257 = 37779, and 37779 / 65535 is
    // exactly 147 / 255.
    EXPECT_EQ(Color::initFromNSColor(ColorPalette::vantrelMain()).green, 147.0 / 255.0);
    // Two calls must return the same object, not equal copies.
    EXPECT_EQ(&sharedLightBorderColor(), &sharedLightBorderColor());
}

TEST(ColorPalette, ComponentsAreTruncatedNotRounded)
{
    // Half of 255 is 127.5, which truncates to 7F; rounding would give 80.
    const QColor half = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(ColorPalette::hexString(half), QStringLiteral("7F7F7F"));
    EXPECT_EQ(ColorPalette::hexStringWithAlpha(half), QStringLiteral("#7f7f7f7f"));
    // A colour made in another model is read through its RGB form.
    EXPECT_EQ(ColorPalette::hexString(QColor::fromHsv(0, 255, 255)), QStringLiteral("FF0000"));
    // An invalid colour has no hex form and gives an empty text.
    EXPECT_EQ(ColorPalette::hexString(QColor()), QString());
}

TEST(ColorPalette, ColorFromHexString)
{
    struct Case {
        QString text;
        std::optional<Channels> expected;
    };
    // The '#' is required, but what follows is read leniently as one number whose low 24 bits are
    // the colour. "#FFF" is therefore 0x000FFF: red 0, green 15, blue 255. Leading spaces and a 0x
    // prefix are accepted, and a text with no digits reads as 0, which is opaque black.
    const Case cases[] = {
        {QString(), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("0093FF"), std::nullopt},
        {QStringLiteral("#"), Channels{0, 0, 0, 255}},
        {QStringLiteral("#0093FF"), Channels{0, 147, 255, 255}},
        {QStringLiteral("#FFF"), Channels{0, 15, 255, 255}},   // a number, not a field
        {QStringLiteral("#FFFFFFFF"), Channels{255, 255, 255, 255}}, // top byte ignored
        {QStringLiteral("#  0x00ff00"), Channels{0, 255, 0, 255}},
        {QStringLiteral("#zz"), Channels{0, 0, 0, 255}},
        {QStringLiteral("#FFFFFFFFFFFF"), Channels{255, 255, 255, 255}}, // saturates
    };
    for (const Case &c : cases) {
        const auto color = ColorPalette::colorFromHexString(c.text);
        // Once both sides agree on having a value, checking color alone is enough before
        // dereferencing expected.
        ASSERT_EQ(color.has_value(), c.expected.has_value()) << c.text.toStdString();
        if (color) {
            EXPECT_EQ(channels(*color), *c.expected) << c.text.toStdString();
        }
    }
}

TEST(ColorPalette, InitFromHexString)
{
    struct Case {
        QString text;
        std::optional<Channels> expected;
    };
    // This parser is stricter: surrounding white space and a single '#' may be there, but five or
    // eight digits, a letter outside hex or a second '#' give nothing. Three digits pass and are
    // again read as a number, so "FFF" is not white.
    const Case cases[] = {
        {QStringLiteral("0093FF"), Channels{0, 147, 255, 255}},
        {QStringLiteral("#0093FF"), Channels{0, 147, 255, 255}},
        {QStringLiteral("  0093ff\n"), Channels{0, 147, 255, 255}},
        {QStringLiteral("FFF"), Channels{0, 15, 255, 255}},
        {QStringLiteral("0093F"), std::nullopt},
        {QStringLiteral("0093FFFF"), std::nullopt},
        {QStringLiteral("GG0000"), std::nullopt},
        {QStringLiteral("##0093FF"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        const auto color = ColorPalette::initFromHexString(c.text, 1.0);
        ASSERT_EQ(color.has_value(), c.expected.has_value()) << c.text.toStdString();
        if (color) {
            EXPECT_EQ(channels(*color), *c.expected) << c.text.toStdString();
        }
    }
    const auto translucent = ColorPalette::initFromHexString(QStringLiteral("0093FF"), 0.5);
    ASSERT_TRUE(translucent);
    // The opacity argument becomes the alpha. QColor keeps it in 16 bits, so 0.5 returns only
    // approximately.
    EXPECT_NEAR(translucent->alphaF(), 0.5, 1e-4);
}

TEST(ColorPalette, HexStringWithAlphaRoundTrip)
{
    const auto main = ColorPalette::initFromHexStringWithAlpha(QStringLiteral("#0093ffff"));
    ASSERT_TRUE(main);
    EXPECT_EQ(*main, ColorPalette::vantrelMain());
    // The three refusals: no '#', six digits instead of eight, and letters that are not hex.
    EXPECT_FALSE(ColorPalette::initFromHexStringWithAlpha(QStringLiteral("0093ffff")));
    EXPECT_FALSE(ColorPalette::initFromHexStringWithAlpha(QStringLiteral("#0093ff")));
    EXPECT_FALSE(ColorPalette::initFromHexStringWithAlpha(QStringLiteral("#zz93ffff")));

    // Every 8-bit component reads back to itself.
    for (int v = 0; v < 256; ++v) {
        // The factors 7 and 13 are odd, so modulo 256 each channel runs through all 256 values, in
        // a different order from its neighbours.
        QColor color(v, 255 - v, (v * 7) % 256, (v * 13) % 256);
        const QString text = ColorPalette::hexStringWithAlpha(color);
        const auto back = ColorPalette::initFromHexStringWithAlpha(text);
        ASSERT_TRUE(back) << text.toStdString();
        EXPECT_EQ(channels(*back), channels(color)) << text.toStdString();
        // The form without alpha must also survive a round trip; the opacity of 1.0 passed here
        // does not show in it.
        EXPECT_EQ(ColorPalette::hexString(*ColorPalette::initFromHexString(ColorPalette::hexString(color), 1.0)),
                  ColorPalette::hexString(color));
    }
}

TEST(ColorRecord, CodingRoundTripAndRequiredKeys)
{
    // A third has no exact binary or short decimal form, so it shows whether the JSON text keeps
    // full precision.
    const Color color{0.1, 0.25, 1.0 / 3.0, 0.039};
    const QByteArray json = QJsonDocument(color.encode()).toJson(QJsonDocument::Compact);
    const auto back = Color::decode(QJsonDocument::fromJson(json).object());
    ASSERT_TRUE(back);
    EXPECT_EQ(back.value(), color); // exactly the same numbers

    // Each text breaks one rule: alpha missing, blue missing, red given as text, and an array in
    // place of an object.
    const char *missingOrWrong[] = {
        R"({"red":1,"green":0,"blue":0})",
        R"({"red":1,"green":0,"alpha":1})",
        R"({"red":"1","green":0,"blue":0,"alpha":1})",
        R"([1,0,0,1])",
    };
    for (const char *text : missingOrWrong) {
        const QJsonDocument doc = QJsonDocument::fromJson(text);
        const QJsonValue value = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
        EXPECT_FALSE(Color::decode(value)) << text;
    }
}

TEST(ColorRecord, InitFromPlatformColour)
{
    const Color fromRgb = Color::initFromNSColor(QColor(255, 0, 0));
    EXPECT_EQ(fromRgb, (Color{1.0, 0.0, 0.0, 1.0}));
    // Hue 240 at full saturation and value is pure blue, so the record holds RGB components
    // whatever model the colour was made in.
    const Color fromHsv = Color::initFromNSColor(QColor::fromHsv(240, 255, 255));
    EXPECT_EQ(fromHsv, (Color{0.0, 0.0, 1.0, 1.0}));
    const Color grey = Color::initFromNSColor(QColor::fromCmykF(0, 0, 0, 0.5f));
    // Half black in CMYK is mid grey. The conversion may be slightly off, hence the tolerance, but
    // red and green must agree exactly.
    EXPECT_NEAR(grey.red, 0.5, 1e-3);
    EXPECT_EQ(grey.red, grey.green);
    // An invalid colour becomes opaque black rather than a transparent one.
    EXPECT_EQ(Color::initFromNSColor(QColor()), (Color{0.0, 0.0, 0.0, 1.0}));
}
