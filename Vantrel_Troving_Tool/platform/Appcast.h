#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "platform/Result.h"

namespace vtt {

// One release of an update feed, kept as the raw properties its feed element
// gave: every child element of <item> under its qualified name with its text,
// and "enclosure" as a dictionary of the enclosure element's attributes.
class AppcastItem {
public:
    // Attributes of the enclosure that name the release.
    static inline const QString kVersionAttribute = QStringLiteral("sparkle:version");
    static inline const QString kShortVersionAttribute = QStringLiteral("sparkle:shortVersionString");

    // An item from raw properties; none when the properties have no
    // enclosure of text attributes or the enclosure names no version.
    static std::optional<AppcastItem> fromProperties(const QVariantMap &properties);

    const QVariantMap &propertiesDictionary() const { return m_properties; }
    // The enclosure's attributes (every value a text); empty when it has
    // another shape.
    static std::optional<QMap<QString, QString>> enclosure(const QVariantMap &properties);

    // What the running build is compared with.
    QString versionString() const;
    // What people are shown: the short version, the version when the
    // enclosure has none.
    QString displayVersionString() const;
    QString title() const;
    // The release notes (HTML).
    QString itemDescription() const;
    // The address of the update archive, and of the release's page ("link").
    QString fileURL() const;
    QString infoURL() const;

private:
    explicit AppcastItem(QVariantMap properties, QMap<QString, QString> enclosure);
    QVariantMap m_properties;
    QMap<QString, QString> m_enclosure;
};

// A loaded update feed: its releases in feed order.
struct Appcast {
    QList<AppcastItem> items;

    static inline const QString kErrorDomain = QStringLiteral("AppcastErrorDomain");
    // Reads an RSS 2.0 update feed (<rss><channel><item>...). A feed that is
    // not well-formed XML or has no channel is an error; an <item> the feed
    // cannot make a release of is left out.
    static Result<Appcast> read(const QByteArray &data);
};

} // namespace vtt
