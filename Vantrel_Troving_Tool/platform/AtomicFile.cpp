#include "platform/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace vtt::AtomicFile {

namespace {
Error failure(const QString &path, const QString &why)
{
    return Error{QString::fromLatin1(kErrorDomain), 1,
                 QStringLiteral("Could not write %1: %2").arg(path, why), {}};
}
} // namespace

Result<void> write(const QString &path, const QByteArray &bytes, Access access)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return Result<void>::failure(failure(path, QStringLiteral("cannot create its folder")));
    if (info.isDir())
        return Result<void>::failure(failure(path, QStringLiteral("a folder is in the way")));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Result<void>::failure(failure(path, file.errorString()));
    if (access == Access::Private
        && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return Result<void>::failure(failure(path, QStringLiteral("cannot restrict its permissions")));
    }
    // Unbuffered, so a short write (a full disk, a size limit) shows here
    // instead of being lost in a later flush.
    if (file.write(bytes) != bytes.size()) {
        const QString why = QStringLiteral("not all bytes could be written (%1)").arg(file.errorString());
        file.cancelWriting();
        return Result<void>::failure(failure(path, why));
    }
    if (!file.commit())
        return Result<void>::failure(failure(path, file.errorString()));
    return Result<void>::success();
}

} // namespace vtt::AtomicFile
