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

} // namespace vtt::json
