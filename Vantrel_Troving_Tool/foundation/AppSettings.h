#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>

namespace vtt {

// The service and web addresses and the other configuration values of the
// application: the dictionary "AppSettings" of the bundle's property lists
// "Vantrel-Settings.plist" (production) and "Vantrel-StagingSettings.plist"
// (staging). Both are read once, on the first lookup, and never change.
class AppSettings {
public:
    using Dictionary = QVariantMap;
    struct Dictionaries {
        Dictionary staging;
        Dictionary production;
    };

    AppSettings() = delete;

    // Both dictionaries, loaded together on first use (once, also when
    // several threads ask at the same time).
    static Dictionaries dictionaries();
    // The "AppSettings" dictionary of the bundle's "<name>.plist", or an empty
    // one (logged) when the file or the entry is missing or of another type.
    static Dictionary load(const QString &name);
    // The string under the key, or the default (logged) when the key is
    // missing or holds something else.
    static QString string(const QString &key, const Dictionary &dictionary, const QString &defaultValue);

    // The dictionary that ApplicationController::useStagingApi selects now,
    // and the lookup every caller makes: that dictionary, empty default.
    static Dictionary selected();
    static QString selectedString(const QString &key);

    // The factor for the application's periodic intervals (the sync
    // cadences and the like): the number under "TestIntervalScale" of the
    // selected dictionary when it lies in (0, 1], else 1. Only the test
    // resources carry the key, so the shipped intervals hold.
    static double intervalScale();

    // Where the MISC lines of the lookups go ("AppSettings: could not load
    // ...", "AppSettings: missing or mistyped ..."). Set at wiring time to the
    // console logger; nothing is written while none is set.
    static void setLogSink(std::function<void(const QString &line)> sink);

    // Forgets the loaded dictionaries, so the next lookup reads the bundle
    // again (tests that change the bundle).
    static void resetForTesting();
};

} // namespace vtt
