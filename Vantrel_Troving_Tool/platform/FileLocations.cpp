/*
 * Works out the per-user folders from the standard locations and the bundle identifier, and makes
 * each one private before handing out its path. The folder getters go through
 * preparePrivateDirectory(), which creates missing parents one by one, then the folder itself,
 * then sets its mode; the temporary folder adds an ownership check and a per-process fallback. A
 * failure for tests, kept under a mutex, is consulted by the same steps that touch the disk, so it
 * takes the path a real errno would take.
 */
#include "platform/FileLocations.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Bundle.h"

namespace vtt::FileLocations {

namespace {

QString ensured(const QString &path)
{
    // A failure is only logged and the path is returned all the same, so callers must still expect
    // their own reads and writes there to fail.
    if (const auto ready = preparePrivateDirectory(path); !ready)
        qWarning().noquote() << "FileLocations: cannot use the folder" << path << "-" << ready.error().description;
    return path;
}

std::mutex g_failureMutex;
QString g_failingFolder;
int g_failingError = 0;

// The call that failed on `path`, with the system's words for `error`.
Result<void> failedCall(const char *call, const QString &path, int error)
{
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    return Result<void>::failure(Error{QString::fromLatin1(kErrorDomain), error,
                                       QStringLiteral("%1 %2: %3").arg(QLatin1String(call), path, reason),
                                       {{QStringLiteral("call"), QString::fromLatin1(call)},
                                        {QStringLiteral("reason"), reason}}});
}

// mkdir of a folder that may exist already; its mode is what new folders get
// (parents) or 0700.
Result<void> makeFolder(const QString &path, mode_t mode)
{
    // Comes before the injected failure, so an existing folder passes here just as it would on a
    // read-only disk.
    if (QFileInfo(path).isDir())
        return Result<void>::success();
    const int injected = injectedWriteFailure(path);
    if (injected != 0)
        return failedCall("mkdir", path, injected);
    // EEXIST is let through because another process may have made the folder since the check
    // above; the check below then tells a folder from a plain file of that name.
    if (::mkdir(QFile::encodeName(path).constData(), mode) != 0 && errno != EEXIST)
        return failedCall("mkdir", path, errno);
    if (!QFileInfo(path).isDir())
        return failedCall("mkdir", path, ENOTDIR);
    return Result<void>::success();
}

QString underBundleId(QStandardPaths::StandardLocation location)
{
    return QStandardPaths::writableLocation(location) + QLatin1Char('/')
        + Bundle::main().bundleIdentifier();
}

// A folder in a shared place is used only when it is a real folder of ours.
bool ownedPrivateFolder(const QString &path)
{
    // lstat looks at the entry itself, so a symbolic link fails S_ISDIR even when it leads to a
    // folder of this user.
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    return ::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

} // namespace

bool makePrivateDirectory(const QString &path)
{
    return preparePrivateDirectory(path).isSuccess();
}

Result<void> preparePrivateDirectory(const QString &path)
{
    // An empty path would otherwise resolve to the current directory, and that would be given mode
    // 0700.
    if (path.isEmpty())
        return failedCall("mkdir", path, ENOENT);
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    // The parents as `mkdir -p` makes them, from the top down.
    const QStringList parts = QFileInfo(clean).absolutePath().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString parent;
    for (const QString &part : parts) {
        parent += QLatin1Char('/') + part;
        if (auto made = makeFolder(parent, 0777); !made)
            return made;
    }
    if (auto made = makeFolder(clean, 0700); !made)
        return made;
    const QByteArray native = QFile::encodeName(clean);
    // Asked again because makeFolder() skips the injected failure for a folder that exists.
    int error = injectedWriteFailure(clean);
    if (error == 0 && ::chmod(native.constData(), 0700) != 0)
        error = errno;
    if (error == 0)
        return Result<void>::success();
    // Private already: a folder that cannot be changed (read-only) is ready.
    struct stat st {};
    if (::stat(native.constData(), &st) == 0 && (st.st_mode & 0777) == 0700)
        return Result<void>::success();
    return failedCall("chmod 0700", clean, error);
}

void setWriteFailureForTesting(const QString &folder, int error)
{
    std::lock_guard lock(g_failureMutex);
    g_failingFolder = error != 0 ? QDir::cleanPath(folder) : QString();
    g_failingError = error;
}

int injectedWriteFailure(const QString &path)
{
    std::lock_guard lock(g_failureMutex);
    if (g_failingError == 0)
        return 0;
    const QString clean = QDir::cleanPath(path);
    // The added slash keeps the match to whole names: a failure set on /a/b covers /a/b and /a/b/c
    // but not /a/bc.
    if (clean == g_failingFolder || clean.startsWith(g_failingFolder + QLatin1Char('/')))
        return g_failingError;
    return 0;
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
    // Once taken, the fallback stays for the life of the process, so later calls return the same
    // folder.
    if (fallback && fallback->isValid())
        return fallback->path();
    const QString path = QDir::tempPath() + QLatin1Char('/') + Bundle::main().bundleIdentifier();
    const bool present = QFileInfo(path).exists() || QFileInfo(path).isSymLink();
    // The first ownership check keeps a foreign entry from being changed; the second covers one
    // that appeared between the look and the mkdir.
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
        // "%" is encoded too, or "a/b" and "a%2Fb" would meet: they become "a%2Fb" and "a%252Fb".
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
