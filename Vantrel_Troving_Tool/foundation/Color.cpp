/*
 * Converts colours between QColor, a four-component JSON form and hexadecimal text, and supplies
 * the application's fixed colours. Text is parsed by one shared scanner, whose number is then
 * split into bytes by shifting; printing goes the other way, from 16-bit channels cut down to 8
 * bits. The text parsers differ in strictness: one reads whatever number follows "#", while the
 * others check the pattern or the length first. Parsers return an empty optional, and the JSON
 * decoder a failure, when the input does not fit.
 */
#include "foundation/Color.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstdint>

namespace vtt {

namespace {

// Channels n/255 are held exactly (QColor keeps n * 257 of 65535).
QColor rgb255(int red, int green, int blue, double alpha = 1.0)
{
    // Alpha is set separately as a fraction, since the constructor takes only whole steps of 255
    // and 0.1 would fall between 25 and 26.
    QColor color(red, green, blue);
    color.setAlphaF(float(alpha));
    return color;
}

int hexDigit(QChar c)
{
    // Comparing code units limits this to ASCII, so digits of other scripts give -1 and end a
    // scan.
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Reads a hexadecimal number the way the text scanner of the service's other
// clients does: leading white space skipped, an optional 0x prefix, digits up
// to the first non-digit. Saturates at `limit`. Reports whether a digit was read.
bool scanHex(QStringView text, std::uint64_t limit, std::uint64_t &out)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    auto isHex = [&](qsizetype k) { return k < text.size() && hexDigit(text[k]) >= 0; };
    // The prefix is skipped only when a digit follows it. "0x1F" reads as 31, while "0xg" reads as
    // 0 and still counts as a number, because the scan stops at the x.
    if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X') && isHex(i + 2))
        i += 2;
    if (!isHex(i)) {
        out = 0;
        return false;
    }
    std::uint64_t value = 0;
    bool saturated = false;
    for (; isHex(i); ++i) {
        const int digit = hexDigit(text[i]);
        if (!saturated) {
            // Tests value * 16 + digit > limit without computing the product, which could
            // overflow. With limit 0xFFFFFFFF, 0x0FFFFFFF followed by F still fits exactly; one
            // more digit saturates. The loop then runs on through the remaining digits without
            // changing the value.
            if (value > (limit - std::uint64_t(digit)) / 16) {
                saturated = true;
                value = limit;
            } else {
                value = value * 16 + std::uint64_t(digit);
            }
        }
    }
    out = value;
    return true;
}

bool isRgbSpec(const QColor &color)
{
    return color.spec() == QColor::Rgb || color.spec() == QColor::ExtendedRgb;
}

} // namespace

// --- Color ------------------------------------------------------------------

Color Color::initFromNSColor(const QColor &color)
{
    if (!color.isValid())
        return Color{0.0, 0.0, 0.0, 1.0};
    // Colours in another model, such as HSV, have to be converted before their red, green and blue
    // are read.
    const QColor rgb = isRgbSpec(color) ? color : color.toRgb();
    // From the 16-bit channels in double precision: n/255 comes out exactly.
    const QRgba64 c = rgb.rgba64();
    return Color{c.red() / 65535.0, c.green() / 65535.0, c.blue() / 65535.0, c.alpha() / 65535.0};
}

QColor Color::toQColor() const
{
    auto channel = [](double component) {
        // Clamping comes first because a component such as 1.5 would not fit in 16 bits; it
        // becomes 65535. 0.5 becomes 32768.
        return quint16(qRound(std::clamp(component, 0.0, 1.0) * 65535.0));
    };
    return QColor::fromRgba64(channel(red), channel(green), channel(blue), channel(alpha));
}

QJsonObject Color::encode() const
{
    QJsonObject object;
    // These key names are the stored format and must stay the same as those decode() looks up.
    object.insert(QStringLiteral("red"), red);
    object.insert(QStringLiteral("green"), green);
    object.insert(QStringLiteral("blue"), blue);
    object.insert(QStringLiteral("alpha"), alpha);
    return object;
}

Result<Color> Color::decode(const QJsonValue &value)
{
    auto failure = [](const QString &what) {
        return Result<Color>::failure(Error{QStringLiteral("vtt.decoding"), 1, what, {}});
    };
    if (!value.isObject())
        return failure(QStringLiteral("Color: expected an object"));
    const QJsonObject object = value.toObject();
    Color color;
    // The two arrays run in parallel, so their order must match. The first missing or non-numeric
    // key ends the decoding and is named in the error. Ranges are not checked here: 1.5 is kept as
    // read and is limited only in toQColor().
    double *fields[] = {&color.red, &color.green, &color.blue, &color.alpha};
    const char *keys[] = {"red", "green", "blue", "alpha"};
    for (int i = 0; i < 4; ++i) {
        const QJsonValue component = object.value(QLatin1String(keys[i]));
        if (!component.isDouble())
            return failure(QStringLiteral("Color: \"%1\" missing or not a number").arg(QLatin1String(keys[i])));
        *fields[i] = component.toDouble();
    }
    return Result<Color>::success(color);
}

// --- palette ----------------------------------------------------------------

QColor ColorPalette::vantRelBlue() { return QColor::fromRgbF(0.039f, 0.314f, 0.655f, 1.0f); }
QColor ColorPalette::vantrelMain() { return rgb255(0, 147, 255); }
QColor ColorPalette::vantrelDark1() { return rgb255(30, 32, 41); }
QColor ColorPalette::vantrelDark2() { return rgb255(125, 130, 156); }
// The Alpha variants share the RGB of vantrelDark2 and differ only in opacity, so a change to that
// base has to be repeated in each of them.
QColor ColorPalette::vantrelDark2Alpha10() { return rgb255(125, 130, 156, 0.1); }
QColor ColorPalette::vantrelDark2Alpha20() { return rgb255(125, 130, 156, 0.2); }
QColor ColorPalette::vantrelDark2Alpha30() { return rgb255(125, 130, 156, 0.3); }
QColor ColorPalette::vantrelDark2Alpha30Opaque() { return rgb255(229, 230, 235); }
QColor ColorPalette::vantrelDark2Alpha50() { return rgb255(125, 130, 156, 0.5); }
QColor ColorPalette::vantrelSuccess() { return rgb255(39, 178, 103); }
QColor ColorPalette::vantrelWarning() { return rgb255(242, 197, 15); }
QColor ColorPalette::vantrelError() { return rgb255(255, 54, 46); }
QColor ColorPalette::vantrelListScreenshotBackground() { return rgb255(242, 242, 245); }
QColor ColorPalette::vantrelListScreenshotBorder() { return rgb255(232, 232, 238); }
QColor ColorPalette::vantrelMenuButtonBackground() { return rgb255(248, 249, 250); }

int ColorPalette::truncatedChannel(quint16 channel16)
{
    // channel16 / 65535 * 255 == channel16 / 257, exactly, in integers.
    return int(channel16 / 257);
}

std::optional<QColor> ColorPalette::colorFromHexString(const QString &text)
{
    // The text is not trimmed, so a blank before "#" already gives nothing.
    if (text.isEmpty() || text.front() != u'#')
        return std::nullopt;
    std::uint64_t number = 0;
    scanHex(QStringView(text).mid(1), 0xFFFFFFFFull, number); // no digits reads as 0
    // "#0093FF" reads as 0x0093FF and splits into 0, 147 and 255. With eight digits the first two
    // fall above bit 23 and are dropped. A longer number saturates at 0xFFFFFFFF, which comes out
    // as white.
    const int red = int((number >> 16) & 0xFF);
    const int green = int((number >> 8) & 0xFF);
    const int blue = int(number & 0xFF);
    return rgb255(red, green, blue);
}

QString ColorPalette::hexString(const QColor &color)
{
    if (!color.isValid())
        return QString();
    const QRgba64 rgba = color.toRgb().rgba64();
    const unsigned value = unsigned(truncatedChannel(rgba.red())) << 16 | unsigned(truncatedChannel(rgba.green())) << 8
                           | unsigned(truncatedChannel(rgba.blue()));
    // Padding to six digits keeps a leading zero channel: 0, 147, 255 gives "0093ff", then
    // "0093FF" after upper-casing. Without it the text would lose digits and its fields would
    // shift.
    return QStringLiteral("%1").arg(value, 6, 16, QLatin1Char('0')).toUpper();
}

std::optional<QColor> ColorPalette::initFromHexString(const QString &text, double alpha)
{
    // Trimming happens before "#" is removed, so blanks around the whole text are accepted but one
    // directly after "#" fails the pattern.
    QString digits = text.trimmed();
    if (digits.startsWith(u'#'))
        digits.remove(0, 1);
    // Static, so the expression is built once. Both alternatives are anchored at each end, which
    // rules out signs, a 0x prefix and trailing text before the scanner sees them.
    static const QRegularExpression pattern(QStringLiteral("(^[0-9A-Fa-f]{6}$)|(^[0-9A-Fa-f]{3}$)"));
    if (!pattern.match(digits).hasMatch())
        return std::nullopt;
    std::uint64_t number = 0;
    if (!scanHex(digits, ~std::uint64_t(0), number))
        return std::nullopt;
    return rgb255(int((number >> 16) & 0xFF), int((number >> 8) & 0xFF), int(number & 0xFF), alpha);
}

QString ColorPalette::hexStringWithAlpha(const QColor &color)
{
    const QRgba64 rgba = color.toRgb().rgba64();
    // Each channel is padded to two digits so that the fields keep their places. Colour 0, 147,
    // 255 with alpha 0.1 gives "#0093ff19", the alpha being truncated to 25.
    auto two = [](quint16 channel) { return QStringLiteral("%1").arg(truncatedChannel(channel), 2, 16, QLatin1Char('0')); };
    return QLatin1Char('#') + two(rgba.red()) + two(rgba.green()) + two(rgba.blue()) + two(rgba.alpha());
}

std::optional<QColor> ColorPalette::initFromHexStringWithAlpha(const QString &text)
{
    if (!text.startsWith(u'#'))
        return std::nullopt;
    const QStringView digits = QStringView(text).mid(1);
    if (digits.size() != 8)
        return std::nullopt;
    std::uint64_t number = 0;
    if (!scanHex(digits, ~std::uint64_t(0), number))
        return std::nullopt;
    QColor color;
    // Alpha sits in the lowest byte here, so each colour byte is 8 bits higher than in the
    // six-digit forms. "#0093ff19" gives 0, 147, 255 and alpha 25 of 255.
    color.setRgb(int((number >> 24) & 0xFF), int((number >> 16) & 0xFF), int((number >> 8) & 0xFF), int(number & 0xFF));
    return color;
}

const QColor &sharedLightBackgroundColor()
{
    // Built on the first call and kept until the process ends, so callers may hold on to the
    // reference.
    static const QColor color = rgb255(246, 246, 248);
    return color;
}

const QColor &sharedLightBorderColor()
{
    static const QColor color = rgb255(232, 232, 238);
    return color;
}

} // namespace vtt
