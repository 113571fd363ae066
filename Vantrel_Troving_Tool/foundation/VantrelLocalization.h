#pragma once

#include <QJsonObject>
#include <QString>
#include <array>
#include <optional>

namespace vtt {

// Texts of the interface by key, from the translation table of a language in
// the bundle ("locales/<code>/translation.json"). A missing file, a missing
// key or a malformed table always gives the caller's default (English) text.
// The table loaded last is kept in a process-wide cache of one entry.
struct VantrelLocalization {
    enum class Locale { en, bn, de, es, fr, hi, it, ja, ko, pt, ru, ur, vi, zh };
    static constexpr std::array<Locale, 14> allLocales{Locale::en, Locale::bn, Locale::de, Locale::es, Locale::fr,
                                                       Locale::hi, Locale::it, Locale::ja, Locale::ko, Locale::pt,
                                                       Locale::ru, Locale::ur, Locale::vi, Locale::zh};
    // The two-letter code, and the locale of a code (exactly the fourteen).
    static QString rawValue(Locale locale);
    static std::optional<Locale> localeFromRawValue(const QString &code);

    // The key of texts that have none of their own: their default shows.
    static inline const QString placeholderKey = QStringLiteral("placeholder_value");
    // Posted (by whoever changes the language) so views re-read their texts.
    static inline const QString didChangeLanguageNotificationName =
        QStringLiteral("didChangeLanguageNotificationName");

    // Makes sure the language's table is in the cache.
    explicit VantrelLocalization(Locale locale);

    // The text under `key` (inside `section` when that entry is an object),
    // in `locale` or this value's own language, else `defaultValue`.
    QString localized(const QString &key, const QString &defaultValue, const std::optional<QString> &section = {},
                      std::optional<Locale> locale = {}) const;

    Locale locale;

    // What the cache holds: no entry, an entry without a table (malformed
    // file), or a table. For tests and diagnostics.
    enum class CacheEntry { absent, noTable, table };
    static CacheEntry cacheEntry(Locale locale);
    static void clearCache();
};

} // namespace vtt
