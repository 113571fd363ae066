/*
 * Turns a drawing into two forms: integer coordinate lists with y pointing down, and a JSON object
 * that can be read back. Decoding fills a local drawing member by member in a fixed order
 * (strokes, orientation, size, background) and returns the first failure, so a caller gets a
 * complete drawing or an error, not a part of one. The coordinate lists cannot be decoded again,
 * as truncation drops the fractions.
 */
#include "foundation/DrawnStackV3.h"

#include <QJsonArray>
#include <cmath>
#include <limits>

#include "foundation/DrawingCoding.h"

namespace vtt {

namespace {

// Truncation toward zero; values that are not finite give 0 and values
// beyond 64 bits the nearest limit (pointer input makes neither).
qint64 truncatedCoordinate(double value)
{
    // NaN compares false with both limits below and would reach the cast, which is undefined for
    // it.
    if (!std::isfinite(value))
        return 0;
    const double t = std::trunc(value);
    // As a double this literal rounds up to 2^63, one more than qint64 can hold, so equality must
    // be caught too.
    if (t >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (t <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(t);
}

} // namespace

QJsonObject DrawnStackV3::strokeCoordinates() const
{
    QJsonArray xs, ys;
    for (const auto &stroke : strokes) {
        QJsonArray strokeX, strokeY;
        for (const StrokeSample &sample : stroke->samples) {
            strokeX.append(truncatedCoordinate(sample.location.x()));
            // The flip comes before the truncation. With a height of 100, a sample at y 30.4 gives
            // 69.6 and so 69; truncating first would give 70.
            strokeY.append(truncatedCoordinate(size.height() - sample.location.y()));
        }
        if (stroke->samples.size() == 1) {
            strokeX.append(strokeX.first());
            strokeY.append(strokeY.first());
        }
        // Added even when the stroke has no samples, so index i in both lists stays the stroke at
        // index i.
        xs.append(strokeX);
        ys.append(strokeY);
    }
    return QJsonObject{{QStringLiteral("x"), xs}, {QStringLiteral("y"), ys}};
}

QJsonObject DrawnStackV3::encode() const
{
    QJsonArray coded;
    for (const auto &stroke : strokes)
        coded.append(stroke->encode());
    QJsonObject object;
    object.insert(QStringLiteral("strokes"), coded);
    object.insert(QStringLiteral("orientation"), orientation);
    object.insert(QStringLiteral("size"), coding::pair(size.width(), size.height()));
    object.insert(QStringLiteral("background"), int(backgroundStyle));
    return object;
}

Result<DrawnStackV3> DrawnStackV3::decode(const QJsonValue &value)
{
    using R = Result<DrawnStackV3>;
    constexpr const char *type = "DrawnStackV3";
    if (!value.isObject())
        return R::failure(coding::error(QStringLiteral("DrawnStackV3: expected an object")));
    const QJsonObject object = value.toObject();
    DrawnStackV3 drawing;

    const QJsonValue strokes = object.value(QStringLiteral("strokes"));
    if (strokes.isUndefined())
        return R::failure(coding::missingKey(type, "strokes"));
    if (!strokes.isArray())
        return R::failure(coding::wrongType(type, "strokes"));
    for (const QJsonValue &entry : strokes.toArray()) {
        auto stroke = Stroke::decode(entry);
        if (!stroke)
            return R::failure(stroke.error());
        drawing.strokes.append(stroke.value());
    }
    if (auto e = coding::requireInteger(object, type, "orientation", drawing.orientation))
        return R::failure(*e);
    double width = 0, height = 0;
    if (auto e = coding::requirePair(object, type, "size", width, height))
        return R::failure(*e);
    // Both bounds are inclusive: 0 x 8192 passes, 8193 x 100 does not. Written as a negated range
    // test so that a NaN would be refused as well.
    if (!(width >= 0 && width <= maxSide && height >= 0 && height <= maxSide))
        return R::failure(coding::error(QStringLiteral("DrawnStackV3: \"size\" %1 x %2 is not a drawing area")
                                            .arg(width)
                                            .arg(height),
                                        coding::InvalidValue));
    drawing.size = QSizeF(width, height);
    // Kept at 64 bits until the style lookup, so a large number is not narrowed into a valid
    // style.
    qint64 background = 0;
    if (auto e = coding::requireInteger(object, type, "background", background))
        return R::failure(*e);
    const auto style = DrawBackground::styleFromRawValue(background);
    if (!style)
        return R::failure(coding::error(QStringLiteral("DrawnStackV3: \"background\" %1 is not a style").arg(background),
                                        coding::InvalidValue));
    drawing.backgroundStyle = *style;
    return R::success(drawing);
}

} // namespace vtt
