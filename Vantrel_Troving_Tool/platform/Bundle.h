#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

namespace vtt {

// The application's bundle: its resources folder (next to the executable in
// the build tree and in an installed copy) and its Info values.
class Bundle {
public:
    // The main bundle. Its folder is $VTT_RESOURCES_DIR when set, else
    // <executable dir>/resources.
    static Bundle &main();
    // Points the main bundle at another resources folder (tests).
    static void setMainBundlePath(const QString &resourcesPath);

    explicit Bundle(QString resourcesPath);

    QString resourcePath() const;
    // The path of "<dir>/<name>.<type>" inside the bundle if that file exists.
    std::optional<QString> path(const QString &forResource, const QString &ofType,
                                const QString &inDirectory = {}) const;

    QVariant infoValue(const QString &key) const; // from Info.plist
    // CFBundleIdentifier; never empty ("com.vantrel.troving-tool" as fallback).
    QString bundleIdentifier() const;
    QString shortVersion() const; // CFBundleShortVersionString
    QString buildVersion() const; // CFBundleVersion
    QString name() const;         // CFBundleName

    // The text of `key` in the bundle's default string table
    // ("Localizable.json": one object of keys and texts); the key itself
    // when the table has no text for it.
    QString localizedString(const QString &key) const;
    // The same, with `english` when the table has no text for the key.
    QString localizedString(const char *key, const char *english) const;

private:
    QString m_path;
    QVariantMap m_info;
    QVariantMap m_strings;
};

} // namespace vtt
