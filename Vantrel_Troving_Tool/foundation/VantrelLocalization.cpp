/*
 * Looks up translated texts in one JSON file per language and falls back to the caller's default.
 * Constructing an object loads its language into a cache shared by all objects, replacing the
 * language held before. localized() reads from that cache when it can, and otherwise reads the
 * file for that one call without caching it.
 */
#include "foundation/VantrelLocalization.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <map>
#include <mutex>

#include "platform/Bundle.h"

namespace vtt {
namespace {

using Table = std::optional<QJsonObject>; // none: the file held no readable object

// Callers work on the main thread; the lock only keeps a stray caller from
// tearing the map.
std::mutex s_mutex;
// Holds at most one language, because the only insertion follows a clear(). An entry with an empty
// Table records that the file was read but held no object.
std::map<VantrelLocalization::Locale, Table> s_cache;

enum class Read { missing, unreadable, parsed };

// Finds and reads the language's file; `table` is set when it was parsed
// (to none when it is not a JSON object).
Read readTable(VantrelLocalization::Locale locale, Table &table)
{
    const auto path = Bundle::main().path(QStringLiteral("translation"), QStringLiteral("json"),
                                          QStringLiteral("locales/") + VantrelLocalization::rawValue(locale));
    if (!path)
        return Read::missing;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return Read::unreadable;
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before a failure; without this test, half a file would be
    // taken for bad JSON and cached as such.
    if (file.error() != QFileDevice::NoError)
        return Read::unreadable;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Bad JSON still counts as parsed, so the constructor caches the empty result and does not
    // read the file again.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        table = std::nullopt;
    else
        table = document.object();
    return Read::parsed;
}

} // namespace

// The code also names the language's folder, as in "locales/de", so it must match the folders
// shipped.
QString VantrelLocalization::rawValue(Locale locale)
{
    switch (locale) {
    case Locale::en: return QStringLiteral("en");
    case Locale::bn: return QStringLiteral("bn");
    case Locale::de: return QStringLiteral("de");
    case Locale::es: return QStringLiteral("es");
    case Locale::fr: return QStringLiteral("fr");
    case Locale::hi: return QStringLiteral("hi");
    case Locale::it: return QStringLiteral("it");
    case Locale::ja: return QStringLiteral("ja");
    case Locale::ko: return QStringLiteral("ko");
    case Locale::pt: return QStringLiteral("pt");
    case Locale::ru: return QStringLiteral("ru");
    case Locale::ur: return QStringLiteral("ur");
    case Locale::vi: return QStringLiteral("vi");
    case Locale::zh: return QStringLiteral("zh");
    }
    // Reached only by a value outside the enum.
    return {};
}

// Accepts the exact code only: "de" is found, "DE" and "de-DE" are not.
std::optional<VantrelLocalization::Locale> VantrelLocalization::localeFromRawValue(const QString &code)
{
    for (Locale locale : allLocales)
        if (rawValue(locale) == code)
            return locale;
    return std::nullopt;
}

// The lock is not held while the file is read, so two threads may both load; the later one's table
// stays.
VantrelLocalization::VantrelLocalization(Locale locale) : locale(locale)
{
    {
        std::lock_guard lock(s_mutex);
        if (s_cache.count(locale))
            return;
    }
    Table table;
    if (readTable(locale, table) != Read::parsed)
        return; // a missing or unreadable file leaves the cache alone
    std::lock_guard lock(s_mutex);
    // With en cached, constructing de leaves only de; an older en object then reads its file on
    // each call.
    s_cache.clear();
    s_cache.emplace(locale, std::move(table));
}

QString VantrelLocalization::localized(const QString &key, const QString &defaultValue,
                                       const std::optional<QString> &section, std::optional<Locale> locale) const
{
    const Locale language = locale.value_or(this->locale);
    Table table;
    bool cached = false;
    {
        std::lock_guard lock(s_mutex);
        auto it = s_cache.find(language);
        if (it != s_cache.end()) {
            // Copying the implicitly shared object is cheap and lets the lookup below run without
            // the lock.
            table = it->second;
            cached = true;
        }
    }
    if (!cached && readTable(language, table) != Read::parsed)
        return defaultValue;
    if (!table)
        return defaultValue;

    if (section) {
        const QJsonValue entry = table->value(*section);
        // Once the section is an object, a key missing there gives the default and the top level
        // is not searched. A missing section falls through to the top level.
        if (entry.isObject()) {
            const QJsonValue text = entry.toObject().value(key);
            return text.isString() ? text.toString() : defaultValue;
        }
    }
    const QJsonValue text = table->value(key);
    return text.isString() ? text.toString() : defaultValue;
}

VantrelLocalization::CacheEntry VantrelLocalization::cacheEntry(Locale locale)
{
    std::lock_guard lock(s_mutex);
    auto it = s_cache.find(locale);
    if (it == s_cache.end())
        return CacheEntry::absent;
    return it->second ? CacheEntry::table : CacheEntry::noTable;
}

// Existing objects do not refill the cache; only constructing one does.
void VantrelLocalization::clearCache()
{
    std::lock_guard lock(s_mutex);
    s_cache.clear();
}

} // namespace vtt
