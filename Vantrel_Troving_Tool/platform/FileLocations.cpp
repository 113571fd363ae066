#include "platform/FileLocations.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Bundle.h"

namespace vtt::FileLocations {

namespace {

QString ensured(const QString &path)
{
    if (!makePrivateDirectory(path))
        qWarning().noquote() << "FileLocations: cannot create" << path;
    return path;
}

QString underBundleId(QStandardPaths::StandardLocation location)
{
    return QStandardPaths::writableLocation(location) + QLatin1Char('/')
        + Bundle::main().bundleIdentifier();
}

// A folder in a shared place is used only when it is a real folder of ours.
bool ownedPrivateFolder(const QString &path)
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    return ::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

} // namespace

bool makePrivateDirectory(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QString parent = QFileInfo(clean).absolutePath();
    if (!QDir().mkpath(parent))
        return false;
    const QByteArray native = QFile::encodeName(clean);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    if (!QFileInfo(clean).isDir())
        return false;
    return ::chmod(native.constData(), 0700) == 0;
}

bool makePrivateFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    return ::chmod(native.constData(), 0600) == 0;
}

QString applicationSupportDirectory()
{
    return ensured(underBundleId(QStandardPaths::GenericDataLocation));
}

QString cachesDirectory()
{
    return ensured(underBundleId(QStandardPaths::GenericCacheLocation));
}

QString configDirectory()
{
    return ensured(underBundleId(QStandardPaths::GenericConfigLocation));
}

QString temporaryDirectory()
{
    // The system temporary folder is shared with other users, so a folder of
    // that name that is not ours (or is a link) is never used; this process
    // then takes a fresh private folder instead.
    static std::mutex mutex;
    static std::unique_ptr<QTemporaryDir> fallback;
    std::lock_guard lock(mutex);
    if (fallback && fallback->isValid())
        return fallback->path();
    const QString path = QDir::tempPath() + QLatin1Char('/') + Bundle::main().bundleIdentifier();
    const bool present = QFileInfo(path).exists() || QFileInfo(path).isSymLink();
    if ((!present || ownedPrivateFolder(path)) && makePrivateDirectory(path) && ownedPrivateFolder(path))
        return path;
    fallback = std::make_unique<QTemporaryDir>(path + QStringLiteral("-XXXXXX"));
    if (!fallback->isValid()) {
        qWarning().noquote() << "FileLocations: no private temporary folder";
        return QDir::tempPath();
    }
    return fallback->path(); // QTemporaryDir creates it with mode 0700
}

QString downloadsDirectory()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return path.isEmpty() ? QDir::homePath() : path;
}

QString safeFileName(const QString &name)
{
    QString safe;
    safe.reserve(name.size());
    for (const QChar c : name) {
        if (c == u'%' || c == u'/' || c == u'\\' || c == QChar(0))
            safe += u'%' + QString::number(c.unicode(), 16).rightJustified(2, u'0').toUpper();
        else
            safe += c;
    }
    if (safe.isEmpty() || safe == QStringLiteral(".") || safe == QStringLiteral(".."))
        safe.prepend(u'_');
    return safe;
}

} // namespace vtt::FileLocations
