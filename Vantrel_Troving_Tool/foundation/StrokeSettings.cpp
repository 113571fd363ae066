/*
 * Creates, copies and codes the pen settings of a stroke; copy and decode both build their result
 * through initWithColor.
 */
#include "foundation/StrokeSettings.h"

#include "foundation/DrawingCoding.h"

namespace vtt {

std::shared_ptr<StrokeSettings> StrokeSettings::initWithColor(std::optional<Color> color, double width)
{
    auto settings = std::make_shared<StrokeSettings>();
    settings->color = color;
    settings->width = width;
    return settings;
}

std::shared_ptr<StrokeSettings> StrokeSettings::copy() const
{
    // Gives a separate object, so changing the copy's colour or width does not affect strokes that
    // share the original.
    return initWithColor(color, width);
}

QJsonObject StrokeSettings::encode() const
{
    QJsonObject object;
    // A missing colour therefore reads back as black and not as missing, which keeps the output
    // valid for decode.
    object.insert(QStringLiteral("color"), (color ? *color : defaultColor()).encode());
    object.insert(QStringLiteral("width"), width);
    return object;
}

Result<std::shared_ptr<StrokeSettings>> StrokeSettings::decode(const QJsonValue &value)
{
    using R = Result<std::shared_ptr<StrokeSettings>>;
    if (!value.isObject())
        return R::failure(coding::error(QStringLiteral("StrokeSettings: expected an object")));
    const QJsonObject object = value.toObject();
    // Tested apart from the colour's own decoding, so the error names the missing key.
    if (!object.contains(QStringLiteral("color")))
        return R::failure(coding::missingKey("StrokeSettings", "color"));
    auto color = Color::decode(object.value(QStringLiteral("color")));
    if (!color)
        return R::failure(color.error());
    double width = 0;
    if (auto failure = coding::requireNumber(object, "StrokeSettings", "width", width))
        return R::failure(*failure);
    return R::success(initWithColor(color.value(), width));
}

} // namespace vtt
