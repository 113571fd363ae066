#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantMap>

#include "foundation/AppSettings.h"
#include "platform/Bundle.h"
#include "platform/PropertyList.h"

namespace vtt::test {

// A resources folder whose settings lists hold the given entries (both the
// production and the staging list), with the build's Info values. The main
// bundle points at it for the object's lifetime.
class ScopedSettingsResources {
public:
    ScopedSettingsResources(const QVariantMap &production, const QVariantMap &staging = {},
                            const std::optional<QVariantMap> &info = std::nullopt)
        : m_previous(Bundle::main().resourcePath())
    {
        const QString dir = m_dir.path();
        if (info)
            (void)PropertyList::writeFile(dir + QStringLiteral("/Info.plist"), *info);
        else
            QFile::copy(m_previous + QStringLiteral("/Info.plist"), dir + QStringLiteral("/Info.plist"));
        (void)PropertyList::writeFile(dir + QStringLiteral("/Vantrel-Settings.plist"),
                                      QVariantMap{{QStringLiteral("AppSettings"), production}});
        (void)PropertyList::writeFile(dir + QStringLiteral("/Vantrel-StagingSettings.plist"),
                                      QVariantMap{{QStringLiteral("AppSettings"), staging.isEmpty() ? production : staging}});
        Bundle::setMainBundlePath(dir);
        AppSettings::resetForTesting();
    }
    ~ScopedSettingsResources()
    {
        Bundle::setMainBundlePath(m_previous);
        AppSettings::resetForTesting();
    }
    ScopedSettingsResources(const ScopedSettingsResources &) = delete;
    ScopedSettingsResources &operator=(const ScopedSettingsResources &) = delete;

private:
    QString m_previous;
    QTemporaryDir m_dir;
};

} // namespace vtt::test
