/*
 * Converts an ObjectID to and from its URI text, returning nothing for text that does not parse.
 */
#include "platform/persistence/ObjectID.h"

namespace vtt::persistence {

namespace {
const QString kPrefix = QStringLiteral("x-vtt-object:///");
}

QString ObjectID::uriString() const
{
    return kPrefix + entity + QStringLiteral("/p") + QString::number(primaryKey);
}

std::optional<ObjectID> ObjectID::fromUriString(const QString &uri)
{
    if (!uri.startsWith(kPrefix))
        return std::nullopt;
    const QString rest = uri.mid(kPrefix.size());
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    // After the prefix, "Book/p12" has its slash at 4, with the entity before it and "p" and the
    // key after it.
    if (slash <= 0 || slash + 2 > rest.size() || rest.at(slash + 1) != QLatin1Char('p'))
        return std::nullopt;
    bool ok = false;
    const qint64 key = rest.mid(slash + 2).toLongLong(&ok);
    if (!ok || key <= 0)
        return std::nullopt;
    return ObjectID{rest.left(slash), key};
}

} // namespace vtt::persistence
