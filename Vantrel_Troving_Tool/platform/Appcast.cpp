/*
 * Turns the bytes of an RSS update feed into a list of releases. read() walks the XML forward once
 * and hands each item of the channel to readItemProperties(), which flattens it into a map;
 * fromProperties() then keeps the item only if its enclosure names a version. The accessors look
 * values up in that map or in the enclosure's attributes, which are checked and copied once,
 * before the item is constructed.
 */
#include "platform/Appcast.h"

#include <QXmlStreamReader>

namespace vtt {

namespace {

const QString kEnclosure = QStringLiteral("enclosure");

// The properties of one <item>; the reader stands on its start element and
// is left on its end element.
QVariantMap readItemProperties(QXmlStreamReader &reader)
{
    QVariantMap properties;
    while (reader.readNextStartElement()) {
        // The qualified name keeps its prefix, so "title" and "x:title" stay two separate keys.
        const QString name = reader.qualifiedName().toString();
        if (name == kEnclosure) {
            QVariantMap attributes;
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                attributes.insert(attribute.qualifiedName().toString(), attribute.value().toString());
            // insert() replaces, so of two enclosures in one item the last one counts.
            properties.insert(name, attributes);
            // Moves on to the enclosure's end element. Without it the next readNextStartElement()
            // would meet that end, return false and stop the loop with the rest of the item
            // unread.
            reader.skipCurrentElement();
        } else {
            // Nested markup (tags, deltas) counts by its text only.
            properties.insert(name, reader.readElementText(QXmlStreamReader::IncludeChildElements));
        }
    }
    return properties;
}

Error feedError(const QString &description)
{
    return Error{Appcast::kErrorDomain, 1, description, {}};
}

} // namespace

AppcastItem::AppcastItem(QVariantMap properties, QMap<QString, QString> enclosure)
    : m_properties(std::move(properties)), m_enclosure(std::move(enclosure))
{
}

std::optional<QMap<QString, QString>> AppcastItem::enclosure(const QVariantMap &properties)
{
    const auto found = properties.constFind(kEnclosure);
    if (found == properties.constEnd() || found->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    QMap<QString, QString> attributes;
    const QVariantMap map = found->toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        // One value that is not text rejects the whole enclosure, not just that attribute.
        if (it->typeId() != QMetaType::QString)
            return std::nullopt;
        attributes.insert(it.key(), it->toString());
    }
    return attributes;
}

std::optional<AppcastItem> AppcastItem::fromProperties(const QVariantMap &properties)
{
    auto attributes = enclosure(properties);
    if (!attributes || attributes->value(kVersionAttribute).isEmpty())
        return std::nullopt;
    return AppcastItem(properties, std::move(*attributes));
}

QString AppcastItem::versionString() const
{
    return m_enclosure.value(kVersionAttribute);
}

QString AppcastItem::displayVersionString() const
{
    // A version of 210 with the short version 2.1 shows as "2.1"; with a missing or empty short
    // version it shows as "210".
    const QString shortVersion = m_enclosure.value(kShortVersionAttribute);
    return shortVersion.isEmpty() ? versionString() : shortVersion;
}

QString AppcastItem::title() const
{
    return m_properties.value(QStringLiteral("title")).toString();
}

QString AppcastItem::itemDescription() const
{
    return m_properties.value(QStringLiteral("description")).toString();
}

QString AppcastItem::fileURL() const
{
    return m_enclosure.value(QStringLiteral("url"));
}

QString AppcastItem::infoURL() const
{
    return m_properties.value(QStringLiteral("link")).toString().trimmed();
}

Result<Appcast> Appcast::read(const QByteArray &data)
{
    QXmlStreamReader reader(data);
    if (!reader.readNextStartElement())
        return Result<Appcast>::failure(feedError(reader.hasError() ? reader.errorString()
                                                                    : QStringLiteral("The feed is empty.")));
    if (reader.name() != QLatin1String("rss"))
        return Result<Appcast>::failure(feedError(QStringLiteral("The feed is not an RSS document.")));

    Appcast appcast;
    bool sawChannel = false;
    while (reader.readNextStartElement()) {
        // Only the first channel is read; later ones and other children of the root are skipped
        // whole.
        if (reader.name() != QLatin1String("channel") || sawChannel) {
            reader.skipCurrentElement();
            continue;
        }
        sawChannel = true;
        while (reader.readNextStartElement()) {
            if (reader.name() != QLatin1String("item")) {
                reader.skipCurrentElement();
                continue;
            }
            const QVariantMap properties = readItemProperties(reader);
            if (auto item = AppcastItem::fromProperties(properties))
                appcast.items.append(std::move(*item));
        }
    }
    // Whatever follows the document element must still be well-formed.
    while (!reader.atEnd() && !reader.hasError())
        reader.readNext();
    // A parse error merely ends the loops above, so it is reported here and the items gathered so
    // far are dropped. Checked before the channel, so that a broken feed gives the parser's
    // message.
    if (reader.hasError())
        return Result<Appcast>::failure(feedError(reader.errorString()));
    if (!sawChannel)
        return Result<Appcast>::failure(feedError(QStringLiteral("The feed has no channel.")));
    return Result<Appcast>::success(std::move(appcast));
}

} // namespace vtt
