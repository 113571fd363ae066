/*
 * Turns a JSON value into tagged CBOR bytes and back. The archiving side converts the value and
 * wraps it in the self-describe tag. The reading side parses the bytes, then rejects trailing
 * data, a missing tag and contents JSON cannot hold, in that order, and converts only what passed.
 * Failures come back as an Error with a code, and no state is kept between calls.
 */
#include "platform/KeyedArchiver.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QSet>

namespace vtt::KeyedArchiver {

namespace {

// Bounds the recursion of jsonShaped(). The value inside the tag is at depth 0, so an item at
// depth 512 still passes and one at 513 is refused.
constexpr int kMaxDepth = 512;

Error makeError(ErrorCode code, const QString &description)
{
    return Error{QString::fromLatin1(kErrorDomain), code, description, {}};
}

// Only what JSON can hold: a wider CBOR value would not come back the same.
bool jsonShaped(const QCborValue &value, int depth, QString *why)
{
    if (depth > kMaxDepth) {
        *why = QStringLiteral("nesting too deep");
        return false;
    }
    switch (value.type()) {
    case QCborValue::Integer:
    case QCborValue::Double:
    case QCborValue::String:
    case QCborValue::True:
    case QCborValue::False:
    case QCborValue::Null:
        return true;
    case QCborValue::Array: {
        const QCborArray array = value.toArray();
        for (const QCborValue &item : array) {
            if (!jsonShaped(item, depth + 1, why))
                return false;
        }
        return true;
    }
    case QCborValue::Map: {
        const QCborMap map = value.toMap();
        QSet<QString> keys;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!it.key().isString()) {
                *why = QStringLiteral("a map key that is not a text");
                return false;
            }
            const QString key = it.key().toString();
            // CBOR lets a map repeat a key, but a JSON object holds one value per key:
            // {"a":1,"a":2} would lose an entry in the conversion.
            if (keys.contains(key)) {
                *why = QStringLiteral("a repeated map key");
                return false;
            }
            keys.insert(key);
            if (!jsonShaped(it.value(), depth + 1, why))
                return false;
        }
        return true;
    }
    // Also reached by a tag nested inside the value, since unarchive() takes off only the
    // outermost one.
    default:
        *why = QStringLiteral("a CBOR value of type %1").arg(int(value.type()));
        return false;
    }
}

} // namespace

Result<QByteArray> archive(const QJsonValue &value)
{
    // JSON containers turn undefined members into null, so only the value itself can be undefined.
    if (value.isUndefined())
        return Result<QByteArray>::failure(
            makeError(NotArchivable, QStringLiteral("An undefined JSON value cannot be archived")));
    const QCborValue tagged(QCborKnownTags::Signature, QCborValue::fromJsonValue(value));
    return Result<QByteArray>::success(tagged.toCbor());
}

Result<QJsonValue> unarchive(const QByteArray &bytes)
{
    QCborParserError error;
    const QCborValue outer = QCborValue::fromCbor(bytes, &error);
    if (error.error != QCborError::NoError)
        return Result<QJsonValue>::failure(makeError(
            NotAnArchive, QStringLiteral("Not an archive: %1 at byte %2").arg(error.errorString()).arg(error.offset)));
    // The parser stops after one complete value. If that value ends at byte 8 of 10, the offset is
    // 8 and the two bytes left over make the input invalid.
    if (error.offset != bytes.size())
        return Result<QJsonValue>::failure(
            makeError(NotAnArchive, QStringLiteral("Not an archive: bytes after the value")));
    if (!outer.isTag() || outer.tag() != QCborTag(QCborKnownTags::Signature))
        return Result<QJsonValue>::failure(
            makeError(NotAnArchive, QStringLiteral("Not an archive: no self-describe tag")));
    const QCborValue inner = outer.taggedValue();
    QString why;
    // Must come before toJsonValue(), which reports no error for types JSON lacks but turns them
    // into something else, such as a byte string into text.
    if (!jsonShaped(inner, 0, &why))
        return Result<QJsonValue>::failure(
            makeError(ForeignValue, QStringLiteral("The archive holds %1").arg(why)));
    return Result<QJsonValue>::success(inner.toJsonValue());
}

} // namespace vtt::KeyedArchiver
