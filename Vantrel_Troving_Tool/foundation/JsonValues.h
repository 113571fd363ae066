#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <cmath>
#include <optional>

namespace vtt::json {

// Reading rules for service JSON that hold throughout the application: a
// number whose value is integral counts as an integer (5.0 yes, 5.5 no);
// booleans are never numbers.

inline std::optional<qint64> integer(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const QVariant v = value.toVariant();
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::ULongLong)
        return v.toLongLong();
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(d);
}

inline std::optional<double> number(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

inline std::optional<QString> string(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

inline std::optional<QString> nonEmptyString(const QJsonValue &value)
{
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

// An object whose every value is a string.
inline bool isStringObject(const QJsonValue &value)
{
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!it.value().isString())
            return false;
    return true;
}

// An array whose every element is an object with only string values.
inline bool isArrayOfStringObjects(const QJsonValue &value)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &element : array)
        if (!isStringObject(element))
            return false;
    return true;
}

// Compact JSON text of an object whose keys must come out in a fixed order
// (QJsonDocument sorts keys).
class OrderedObjectWriter {
public:
    void add(const QString &key, const QJsonValue &value);
    // Adds a value that is already JSON text (a nested ordered object).
    void addRaw(const QString &key, const QByteArray &jsonText);
    QByteArray toJson() const { return m_text + '}'; }

private:
    QByteArray m_text = "{";
    bool m_first = true;
};

QByteArray compactJson(const QJsonValue &value);

// Service bodies are read as a browser reads text: every invalid UTF-8
// sequence (a stray byte, an over-long form, a surrogate's bytes, a
// sequence cut short) becomes U+FFFD, one for each maximal part of a
// sequence, so one bad string never makes the whole answer unreadable.
// Valid input comes back as it is.
QByteArray withValidUtf8(const QByteArray &bytes);
// QJsonDocument::fromJson over withValidUtf8(body): what every reader of
// service bodies parses with.
QJsonDocument parseServiceJson(const QByteArray &body, QJsonParseError *error = nullptr);

} // namespace vtt::json
