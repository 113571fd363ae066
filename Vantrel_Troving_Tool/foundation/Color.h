#pragma once

#include <QColor>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

#include "platform/Result.h"

namespace vtt {

// A colour in its storable form: four 64-bit components in 0...1. Settings,
// image-export presets and the drawing canvas keep colours inside their JSON
// as {"red", "green", "blue", "alpha"}; the components are kept exactly as
// read, so a stored colour encodes back to the same numbers.
struct Color {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;

    // The RGB components of a platform colour; colours in another model are
    // converted to RGB first, an invalid colour gives black.
    static Color initFromNSColor(const QColor &color);
    QColor toQColor() const;

    QJsonObject encode() const;
    // All four keys are required and must be numbers.
    static Result<Color> decode(const QJsonValue &value);

    bool operator==(const Color &other) const = default;
};

// The application's palette and the hexadecimal text forms of colours.
// Every accessor makes a new colour. The hex conversions work on the 16-bit
// channels of QColor with integer arithmetic, so a channel n/255 always
// prints as n, and a component is truncated (0.5 gives 7F), never rounded.
class ColorPalette {
public:
    static QColor vantRelBlue();
    static QColor vantrelMain();
    static QColor vantrelDark1();
    static QColor vantrelDark2();
    static QColor vantrelDark2Alpha10();
    static QColor vantrelDark2Alpha20();
    static QColor vantrelDark2Alpha30();
    static QColor vantrelDark2Alpha30Opaque();
    static QColor vantrelDark2Alpha50();
    static QColor vantrelSuccess();
    static QColor vantrelWarning();
    static QColor vantrelError();
    static QColor vantrelListScreenshotBackground();
    static QColor vantrelListScreenshotBorder();
    static QColor vantrelMenuButtonBackground();

    // "#" followed by a hexadecimal number (read like a number, not a
    // fixed-width field: "#FFF" is 0x000FFF); bits above 23 are ignored and
    // alpha is 1. A null or empty text, or one without "#", gives nothing.
    static std::optional<QColor> colorFromHexString(const QString &text);

    // Six upper-case digits RRGGBB, no "#", no alpha; empty for an invalid colour.
    static QString hexString(const QColor &color);
    // Three or six hexadecimal digits, optionally after "#", blanks trimmed;
    // the alpha comes from the argument.
    static std::optional<QColor> initFromHexString(const QString &text, double alpha);
    // "#" and eight lower-case digits RRGGBBAA.
    static QString hexStringWithAlpha(const QColor &color);
    // The inverse of hexStringWithAlpha: "#" and exactly eight characters.
    static std::optional<QColor> initFromHexStringWithAlpha(const QString &text);

    // The 8-bit value of a channel, truncated: floor(component * 255).
    static int truncatedChannel(quint16 channel16);
};

// Process-wide light greys of the PDF conversion panels, made once.
const QColor &sharedLightBackgroundColor();
const QColor &sharedLightBorderColor();

} // namespace vtt
