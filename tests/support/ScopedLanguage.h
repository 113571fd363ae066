#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/VantrelLocalization.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace vtt::test {

// A language whose translation table the test writes: the main bundle
// becomes a private folder that links every entry of the current one but
// "locales", where the table lies as locales/<code>/translation.json, and
// the language is chosen in the user defaults. `announce` posts the
// language-change notification, as the windows hear it. The bundle path,
// the chosen language and the tables' cache go back at the end.
class ScopedLanguage {
public:
    ScopedLanguage(const QString &code, const QJsonObject &texts) : m_previous(Bundle::main().resourcePath())
    {
        const QDir previous(m_previous);
        for (const QFileInfo &entry : previous.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
            if (entry.fileName() != QStringLiteral("locales"))
                QFile::link(entry.absoluteFilePath(), m_dir.filePath(entry.fileName()));
        QDir(m_dir.path()).mkpath(QStringLiteral("locales/") + code);
        QFile table(m_dir.filePath(QStringLiteral("locales/") + code + QStringLiteral("/translation.json")));
        if (table.open(QIODevice::WriteOnly))
            table.write(QJsonDocument(texts).toJson());
        table.close();
        Bundle::setMainBundlePath(m_dir.path());
        VantrelLocalization::clearCache();
        ApplicationController::userDefaults().setString(QString(DefaultsKey::vantrelLocalizationKey), code);
    }
    ~ScopedLanguage()
    {
        ApplicationController::userDefaults().removeObject(QString(DefaultsKey::vantrelLocalizationKey));
        Bundle::setMainBundlePath(m_previous);
        VantrelLocalization::clearCache();
    }
    ScopedLanguage(const ScopedLanguage &) = delete;
    ScopedLanguage &operator=(const ScopedLanguage &) = delete;

    static void announce()
    {
        NotificationCenter::defaultCenter().post(VantrelLocalization::didChangeLanguageNotificationName);
    }

private:
    QString m_previous;
    QTemporaryDir m_dir;
};

} // namespace vtt::test
