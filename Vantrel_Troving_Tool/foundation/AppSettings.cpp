/*
 * Looks up configuration values in two dictionaries that are read from the bundle's property lists
 * and kept in a function-local static behind a mutex. A lookup through selectedString goes to
 * selected, which takes the pair from dictionaries and picks one by the staging switch as it
 * stands at that moment, then to string, which falls back to a default and logs. Loading and
 * logging use separate mutexes, because a failed load logs while the load mutex is still held.
 */
#include "foundation/AppSettings.h"

#include "foundation/AppLogger.h"

#include <memory>
#include <mutex>

#include "foundation/ApplicationController.h"
#include "platform/Bundle.h"
#include "platform/PropertyList.h"

namespace vtt {

namespace {

std::mutex &loadMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<const AppSettings::Dictionaries> &loaded()
{
    static std::shared_ptr<const AppSettings::Dictionaries> dictionaries;
    return dictionaries;
}

std::mutex &sinkMutex()
{
    static std::mutex m;
    return m;
}
std::function<void(const QString &)> &sink()
{
    static std::function<void(const QString &)> s;
    return s;
}

void logMisc(const QString &line)
{
    // The sink is copied under the lock and called outside it, so a sink that itself calls
    // setLogSink does not block on a mutex its own caller holds.
    std::function<void(const QString &)> out;
    {
        std::lock_guard lock(sinkMutex());
        out = sink();
    }
    if (out)
        out(line);
    else
        AppLogger::log(line, AppLogger::MISC);
}

} // namespace

AppSettings::Dictionaries AppSettings::dictionaries()
{
    std::lock_guard lock(loadMutex());
    auto &current = loaded();
    // A failed load counts as loaded too: its dictionary stays empty until resetForTesting. The
    // log sink must not look up settings, since load can log while this non-recursive mutex is
    // held.
    if (!current) {
        auto pair = std::make_shared<Dictionaries>();
        pair->staging = load(QStringLiteral("Vantrel-StagingSettings"));
        pair->production = load(QStringLiteral("Vantrel-Settings"));
        current = std::move(pair);
    }
    return *current;
}

AppSettings::Dictionary AppSettings::load(const QString &name)
{
    const auto fail = [&name] {
        logMisc(QStringLiteral("AppSettings: could not load ") + name + QStringLiteral(".plist[AppSettings]"));
        return Dictionary();
    };
    const auto path = Bundle::main().path(name, QStringLiteral("plist"));
    if (!path)
        return fail();
    const auto root = PropertyList::readFile(*path);
    if (!root || root.value().typeId() != QMetaType::QVariantMap)
        return fail();
    const QVariant settings = root.value().toMap().value(QStringLiteral("AppSettings"));
    if (settings.typeId() != QMetaType::QVariantMap)
        return fail();
    return settings.toMap();
}

QString AppSettings::string(const QString &key, const Dictionary &dictionary, const QString &defaultValue)
{
    const auto it = dictionary.constFind(key);
    if (it != dictionary.cend() && it->typeId() == QMetaType::QString)
        return it->toString();
    logMisc(QStringLiteral("AppSettings: missing or mistyped '") + key
            + QStringLiteral("' (expected String) \u2014 using default"));
    return defaultValue;
}

AppSettings::Dictionary AppSettings::selected()
{
    const Dictionaries pair = dictionaries();
    return ApplicationController::useStagingApi() ? pair.staging : pair.production;
}

QString AppSettings::selectedString(const QString &key)
{
    return string(key, selected(), QString());
}

double AppSettings::intervalScale()
{
    const QVariant value = selected().value(QStringLiteral("TestIntervalScale"));
    bool ok = false;
    // A string is refused because QVariant would convert the text "0.5"; ok then stays false and
    // the result is 1. The number 0.25 is used as it is, while 0, -1 and 3 give 1.
    const double scale = value.typeId() == QMetaType::QString ? 0.0 : value.toDouble(&ok);
    return ok && scale > 0.0 && scale <= 1.0 ? scale : 1.0;
}

void AppSettings::setLogSink(std::function<void(const QString &)> newSink)
{
    std::lock_guard lock(sinkMutex());
    sink() = std::move(newSink);
}

void AppSettings::resetForTesting()
{
    std::lock_guard lock(loadMutex());
    loaded().reset();
}

} // namespace vtt
