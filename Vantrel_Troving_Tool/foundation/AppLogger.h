#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

namespace vtt {

// The diagnostic console logger. Each call names a category; only calls whose
// every category bit is in the enabled set (fixed at build time through
// VTT_LOG_CATEGORIES, empty by default) print a line.
class AppLogger {
public:
    // An option set of one-bit categories.
    struct Category {
        std::uint64_t rawValue = 0;

        constexpr Category operator|(Category other) const { return {rawValue | other.rawValue}; }
        constexpr Category operator&(Category other) const { return {rawValue & other.rawValue}; }
        constexpr bool operator==(const Category &) const = default;
        // True when every bit of `other` is also in this set.
        constexpr bool contains(Category other) const { return (other.rawValue & ~rawValue) == 0; }
        // The printed name of a single category; empty for anything else.
        QString name() const;
    };

    static constexpr Category WEBVIEW{1};
    static constexpr Category FORMATS{2};
    static constexpr Category EDITOR{4};
    static constexpr Category TROV_STORAGE{8};
    static constexpr Category SYNCHRONIZATION{16};
    static constexpr Category RECOGNITION{32};
    static constexpr Category MISC{128};
    static constexpr Category EVENTS{256};
    static constexpr Category LIFECYCLE{512};
    static constexpr Category UPDATE{1024};
    static constexpr Category SHARING{2048};
    static constexpr Category MENU{4096};
    static constexpr Category ACCOUNT{8192};
    static constexpr Category NAVIGATION{16384};
    static constexpr Category RESULT{32768};
    static constexpr Category PERFORMANCE{65536};
    static constexpr Category IMAGE_STORAGE{131072};
    static constexpr Category SEARCH{262144};
    static constexpr Category PDF{524288};
    static constexpr Category DEBUGGING{1048576};

    // The categories this build prints.
    static constexpr Category enabled{
#ifdef VTT_LOG_CATEGORIES
        VTT_LOG_CATEGORIES
#else
        0
#endif
    };

    AppLogger() = delete;

    // True when a call under `category` would print; lets callers skip
    // building an expensive message.
    static constexpr bool isEnabled(Category category) { return enabled.contains(category); }

    // Prints the first item when it is a text; further items are ignored.
    static void log(std::initializer_list<QVariant> items, Category category)
    {
        if (!isEnabled(category))
            return;
        logTo(stdout, enabled, QVariantList(items), category);
    }
    static void log(const QString &message, Category category)
    {
        if (!isEnabled(category))
            return;
        logTo(stdout, enabled, QVariantList{QVariant(message)}, category);
    }

    // The line a call prints ("TROVLOGGER---NAME:   message\n"), or an empty
    // array when the call prints nothing under the given enabled set.
    static QByteArray line(Category enabledSet, const QVariantList &items, Category category);
    // Writes that line to `stream` in one locked write, so lines from several
    // threads never mix.
    static void logTo(std::FILE *stream, Category enabledSet, const QVariantList &items,
                      Category category);
};

} // namespace vtt
