#include "foundation/JsonValues.h"

#include <QJsonDocument>

namespace vtt::json {

QByteArray compactJson(const QJsonValue &value)
{
    // QJsonDocument only serialises containers: wrap and strip for scalars.
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

void OrderedObjectWriter::add(const QString &key, const QJsonValue &value)
{
    addRaw(key, compactJson(value));
}

void OrderedObjectWriter::addRaw(const QString &key, const QByteArray &jsonText)
{
    if (!m_first)
        m_text += ',';
    m_first = false;
    m_text += compactJson(QJsonValue(key));
    m_text += ':';
    m_text += jsonText;
}

namespace {

// The first byte of a sequence: how many continuation bytes follow, and the
// range the first of them must lie in (over-long forms, surrogates and code
// points above U+10FFFF are refused there). 0 continuations: one byte of its
// own; -1: a byte no sequence starts with.
struct Utf8Lead {
    int continuations;
    uchar lower = 0x80;
    uchar upper = 0xBF;
};

Utf8Lead utf8Lead(uchar byte)
{
    if (byte <= 0x7F)
        return {0};
    if (byte >= 0xC2 && byte <= 0xDF)
        return {1};
    if (byte >= 0xE0 && byte <= 0xEF)
        return {2, uchar(byte == 0xE0 ? 0xA0 : 0x80), uchar(byte == 0xED ? 0x9F : 0xBF)};
    if (byte >= 0xF0 && byte <= 0xF4)
        return {3, uchar(byte == 0xF0 ? 0x90 : 0x80), uchar(byte == 0xF4 ? 0x8F : 0xBF)};
    return {-1};
}

// The length of the valid sequence at `at`, or of its maximal invalid part
// as a negative number.
qsizetype utf8SequenceAt(const QByteArray &bytes, qsizetype at)
{
    const Utf8Lead lead = utf8Lead(uchar(bytes[at]));
    if (lead.continuations < 0)
        return -1;
    qsizetype next = at + 1;
    for (int n = 0; n < lead.continuations; ++n, ++next) {
        const uchar lower = n == 0 ? lead.lower : 0x80;
        const uchar upper = n == 0 ? lead.upper : 0xBF;
        if (next >= bytes.size() || uchar(bytes[next]) < lower || uchar(bytes[next]) > upper)
            return -(next - at);
    }
    return next - at;
}

} // namespace

QByteArray withValidUtf8(const QByteArray &bytes)
{
    static const QByteArray replacement("\xEF\xBF\xBD");
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype length = utf8SequenceAt(bytes, at);
        if (length < 0)
            break;
        at += length;
    }
    if (at == bytes.size())
        return bytes;
    QByteArray repaired = bytes.left(at);
    repaired.reserve(bytes.size() + 16);
    while (at < bytes.size()) {
        const qsizetype length = utf8SequenceAt(bytes, at);
        if (length < 0) {
            repaired += replacement;
            at -= length;
        } else {
            repaired += QByteArrayView(bytes).sliced(at, length);
            at += length;
        }
    }
    return repaired;
}

QJsonDocument parseServiceJson(const QByteArray &body, QJsonParseError *error)
{
    return QJsonDocument::fromJson(withValidUtf8(body), error);
}

} // namespace vtt::json
