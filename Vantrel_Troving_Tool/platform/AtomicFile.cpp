/*
 * Replaces a file's whole content in one step, so that a reader finds either the old bytes or the
 * new ones. write() first rules out targets that cannot be written, then goes through QSaveFile
 * or, for a deferred flush, through writeDeferred(). Both fill a temporary file and rename it over
 * the target, and failures come back as an error with the path and the reason.
 */
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include "platform/FileLocations.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vtt::AtomicFile {

namespace {
Error failure(const QString &path, const QString &why)
{
    return Error{QString::fromLatin1(kErrorDomain), 1, QStringLiteral("Could not write %1: %2").arg(path, why),
                 {{QStringLiteral("reason"), why}}};
}
} // namespace

namespace {

// The same without an fsync: a temporary file beside the target, renamed
// over it.
Result<void> writeDeferred(const QString &path, const QByteArray &bytes, Access access)
{
    // Beside the target because rename() works only within one file system. An early return below
    // lets the destructor delete the temporary file.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open()) // 0600
        return Result<void>::failure(failure(path, file.errorString()));
    // Private gives 0600 even over an existing file; otherwise a new file gets 0644 and an
    // existing one keeps its mode, so 0640 stays 0640.
    const QFileDevice::Permissions permissions =
        access == Access::Private || !QFileInfo::exists(path)
            ? (access == Access::Private ? QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                         : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                               QFileDevice::ReadOther)
            : QFileInfo(path).permissions();
    if (!file.setPermissions(permissions))
        return Result<void>::failure(failure(path, QStringLiteral("cannot set its permissions")));
    // This file is buffered, so a full disk may show only in flush(); both are checked before the
    // rename.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        return Result<void>::failure(
            failure(path, QStringLiteral("not all bytes could be written (%1)").arg(file.errorString())));
    }
    file.close();
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return Result<void>::failure(failure(path, QString::fromLocal8Bit(std::strerror(errno))));
    file.setAutoRemove(false); // it is the target now
    return Result<void>::success();
}

} // namespace

Result<void> write(const QString &path, const QByteArray &bytes, Access access, Flush flush)
{
    // Comes before the folder is made, so an injected failure leaves the disk untouched.
    if (const int injected = FileLocations::injectedWriteFailure(path))
        return Result<void>::failure(failure(path, QString::fromLocal8Bit(std::strerror(injected))));
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return Result<void>::failure(failure(path, QStringLiteral("cannot create its folder")));
    if (info.isDir())
        return Result<void>::failure(failure(path, QStringLiteral("a folder is in the way")));
    if (flush == Flush::Deferred)
        return writeDeferred(path, bytes, access);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Result<void>::failure(failure(path, file.errorString()));
    // Restricted before the write, so the private bytes go only into a file that is already closed
    // to others.
    if (access == Access::Private
        && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return Result<void>::failure(failure(path, QStringLiteral("cannot restrict its permissions")));
    }
    // Unbuffered, so a short write (a full disk, a size limit) shows here
    // instead of being lost in a later flush.
    if (file.write(bytes) != bytes.size()) {
        // Taken before cancelWriting(), which puts its own message in place of the error.
        const QString why = QStringLiteral("not all bytes could be written (%1)").arg(file.errorString());
        file.cancelWriting();
        return Result<void>::failure(failure(path, why));
    }
    // Until here the target still has its old content; commit() syncs the new bytes to disk and
    // renames.
    if (!file.commit())
        return Result<void>::failure(failure(path, file.errorString()));
    return Result<void>::success();
}

} // namespace vtt::AtomicFile
