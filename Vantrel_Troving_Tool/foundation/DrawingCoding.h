/*
 * Reads typed members out of a JSON object for decoders and builds the errors they report. Each
 * reader looks up one key, checks its type and hands the value back through a reference parameter,
 * returning nothing on success and an Error on failure. A caller therefore tests the returned
 * optional and stops when it holds something. The reference parameter is written after the checks
 * have passed, so a failed read leaves the caller's value as it was.
 */
#pragma once

// Small helpers shared by the decoders of the handwriting model: every
// failure is an Error of the "vtt.decoding" domain naming the type and key.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointF>
#include <QSizeF>
#include <cmath>
#include <limits>
#include <optional>

#include "platform/Result.h"

namespace vtt::coding {

inline const QString &domain()
{
    static const QString name = QStringLiteral("vtt.decoding");
    return name;
}

enum Code { MissingKey = 1, WrongType = 2, InvalidValue = 3 };

inline Error error(const QString &description, int code = WrongType)
{
    return Error{domain(), code, description, {}};
}

inline Error missingKey(const char *type, const char *key)
{
    return error(QStringLiteral("%1: missing key \"%2\"").arg(QLatin1String(type), QLatin1String(key)), MissingKey);
}

inline Error wrongType(const char *type, const char *key)
{
    return error(QStringLiteral("%1: \"%2\" has the wrong type").arg(QLatin1String(type), QLatin1String(key)));
}

inline std::optional<Error> requireNumber(const QJsonObject &object, const char *type, const char *key, double &out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // An explicit null is not undefined: it passes this test and fails the next one as WrongType,
    // not as MissingKey.
    if (value.isUndefined())
        return missingKey(type, key);
    if (!value.isDouble())
        return wrongType(type, key);
    out = value.toDouble();
    return std::nullopt;
}

// A JSON number that is a whole number fitting 64 bits.
inline std::optional<Error> requireInteger(const QJsonObject &object, const char *type, const char *key, qint64 &out)
{
    double number = 0;
    if (auto failure = requireNumber(object, type, key, number))
        return failure;
    // These checks must precede the cast, since converting a NaN, an infinity or a double beyond
    // the range of qint64 is undefined. The limit is 2^53, up to which a double holds each whole
    // number exactly. 2.5 is refused because it truncates to 2.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9007199254740992.0)
        return wrongType(type, key);
    out = qint64(number);
    return std::nullopt;
}

inline std::optional<Error> requireBool(const QJsonObject &object, const char *type, const char *key, bool &out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return missingKey(type, key);
    if (!value.isBool())
        return wrongType(type, key);
    out = value.toBool();
    return std::nullopt;
}

// An optional number: absent (or null) gives nothing; any other non-number fails.
inline std::optional<Error> optionalNumber(const QJsonObject &object, const char *type, const char *key,
                                           std::optional<double> &out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return std::nullopt;
    }
    if (!value.isDouble())
        return wrongType(type, key);
    out = value.toDouble();
    return std::nullopt;
}

// Points and sizes are coded as two-element arrays of numbers.
inline std::optional<Error> requirePair(const QJsonObject &object, const char *type, const char *key, double &first,
                                        double &second)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return missingKey(type, key);
    // Anything but an array becomes an empty array here, which the test below refuses.
    const QJsonArray array = value.toArray();
    if (!value.isArray() || array.size() != 2 || !array.at(0).isDouble() || !array.at(1).isDouble())
        return wrongType(type, key);
    first = array.at(0).toDouble();
    second = array.at(1).toDouble();
    return std::nullopt;
}

// The counterpart of requirePair: the first number goes to index 0, the second to index 1.
inline QJsonArray pair(double first, double second)
{
    return QJsonArray{first, second};
}

} // namespace vtt::coding
