#include "platform/InstanceFolder.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QUuid>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileLocations.h"

namespace vtt {
namespace {

const QString kLockSuffix = QStringLiteral(".lock");

QByteArray native(const QString &path) { return QFile::encodeName(path); }

// Takes the lock of an abandoned instance: the descriptor, -1 when a
// running process holds it, -2 when there is no usable lock file (missing,
// or not a plain file).
int takeAbandonedLock(const QString &lockPath)
{
    const int fd = ::open(native(lockPath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -2;
    // A lock of another open file, even of this process, refuses ours.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::unique_ptr<InstanceFolder> InstanceFolder::claim(const QString &root)
{
    // Only a root of this process's own: a real folder (a link is neither
    // followed nor made private through) of this user that no one else may
    // enter.
    struct stat found {};
    if (::lstat(native(root).constData(), &found) == 0 && (!S_ISDIR(found.st_mode) || found.st_uid != ::geteuid()))
        return nullptr;
    if (!FileLocations::makePrivateDirectory(root))
        return nullptr;
    struct stat made {};
    if (::lstat(native(root).constData(), &made) != 0 || !S_ISDIR(made.st_mode) || made.st_uid != ::geteuid() ||
        (made.st_mode & 07777) != 0700)
        return nullptr;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QString lockPath = QDir(root).filePath(name + kLockSuffix);
        const int fd = ::open(native(lockPath).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        // A sweep of another instance may have taken the new lock file for
        // an abandoned one between its creation and our lock: then it is
        // gone, and a new name is tried.
        struct stat opened {}, named {};
        if (::fstat(fd, &opened) != 0 || ::lstat(native(lockPath).constData(), &named) != 0 ||
            opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
            ::close(fd);
            continue;
        }
        const QString folder = QDir(root).filePath(name);
        if (!FileLocations::makePrivateDirectory(folder)) {
            ::unlink(native(lockPath).constData());
            ::close(fd);
            return nullptr;
        }
        return std::unique_ptr<InstanceFolder>(new InstanceFolder(folder, fd));
    }
    return nullptr;
}

QString InstanceFolder::ofThisProcess(const QString &root, const QString &fallbackPrefix)
{
    static std::mutex mutex;
    static QHash<QString, std::shared_ptr<InstanceFolder>> folders; // held until the process ends
    std::lock_guard lock(mutex);
    if (const auto found = folders.constFind(root); found != folders.cend() && QDir(found.value()->path()).exists())
        return found.value()->path();
    // Twice: another instance's start removes the root when it finds it
    // empty, which may fall between its creation here and our lock file.
    std::shared_ptr<InstanceFolder> claimed = claim(root);
    if (!claimed)
        claimed = claim(root);
    if (!claimed && !fallbackPrefix.isEmpty()) {
        QByteArray fallbackRoot = native(fallbackPrefix + QStringLiteral(".XXXXXX"));
        if (::mkdtemp(fallbackRoot.data())) {
            claimed = claim(QFile::decodeName(fallbackRoot));
            if (!claimed)
                ::rmdir(fallbackRoot.constData());
        }
    }
    if (!claimed)
        return {};
    folders.insert(root, claimed);
    return claimed->path();
}

void InstanceFolder::removeUnowned(const QString &root, const std::function<bool(const QString &path)> &remove)
{
    const QDir dir(root);
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QSet<QString> done;
    for (const QString &name : names) {
        const QString instance = name.endsWith(kLockSuffix) ? name.chopped(kLockSuffix.size()) : name;
        if (done.contains(instance))
            continue;
        done.insert(instance);
        const QString lockPath = dir.filePath(instance + kLockSuffix);
        const int lock = takeAbandonedLock(lockPath);
        if (lock == -1)
            continue; // a running instance's
        remove(dir.filePath(instance));
        remove(lockPath);
        if (lock >= 0)
            ::close(lock);
    }
}

InstanceFolder::~InstanceFolder()
{
    if (m_lock >= 0)
        ::close(m_lock);
}

} // namespace vtt
