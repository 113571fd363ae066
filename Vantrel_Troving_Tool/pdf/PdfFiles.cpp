#include "pdf/PdfFiles.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <vector>

#include "platform/FileLocations.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vtt::PdfFiles {

namespace {

std::atomic<FlushFunction> pdfFilesFlush{nullptr};

int flushToDisk(int fd)
{
    const FlushFunction flush = pdfFilesFlush.load();
    return flush ? flush(fd) : ::fsync(fd);
}

bool fail(QString *error, const QByteArray &path)
{
    if (error && error->isEmpty())
        *error = QFile::decodeName(path) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool removeNative(const QByteArray &path, QString *error)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT ? true : fail(error, path);
    if (!S_ISDIR(st.st_mode)) // files and links alike: the entry itself goes
        return ::unlink(path.constData()) == 0 || errno == ENOENT || fail(error, path);
    bool ok = true;
    if (DIR *dir = ::opendir(path.constData())) {
        while (dirent *entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            ok = removeNative(path + '/' + entry->d_name, error) && ok;
        }
        ::closedir(dir);
    } else {
        ok = fail(error, path);
    }
    if (::rmdir(path.constData()) != 0 && errno != ENOENT)
        ok = fail(error, path);
    return ok;
}

Error moveError(const QByteArray &path, int code, const QString &what)
{
    return Error{QStringLiteral("com.vantrel.pdfFiles"), code,
                 QFile::decodeName(path) + QStringLiteral(": ") + what + QStringLiteral(" (") +
                     QString::fromLocal8Bit(std::strerror(code)) + u')',
                 {}};
}

// Flushes the file's bytes to the disk and gives it its mode.
int syncAndChmod(const QByteArray &path, mode_t mode)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno;
    const int result = ::fchmod(fd, mode) != 0 || flushToDisk(fd) != 0 ? errno : 0;
    ::close(fd);
    return result;
}

// Gives `source` the name `target` in one step; without `replace` an entry
// of that name (a dangling link too) makes it fail with EEXIST.
int renameInto(const QByteArray &source, const QByteArray &target, bool replace)
{
    if (replace)
        return ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without that flag: a hard link cannot replace either.
    if (::link(source.constData(), target.constData()) == 0)
        return ::unlink(source.constData()) == 0 ? 0 : errno;
    if (errno == EEXIST)
        return EEXIST;
    struct stat st {};
    if (::lstat(target.constData(), &st) == 0)
        return EEXIST;
    return ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
}

// Copies `source` into a new file beside `target` whose bytes are on the
// disk; its path goes into `copy`.
int copyBeside(const QByteArray &source, const QByteArray &target, mode_t mode, QByteArray &copy)
{
    const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    QByteArray pattern = target + ".XXXXXX";
    const int out = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (out < 0) {
        const int code = errno;
        ::close(in);
        return code;
    }
    copy = pattern;
    int code = 0;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t read = ::read(in, buffer.data(), buffer.size());
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0) {
            code = read < 0 ? errno : 0;
            break;
        }
        for (ssize_t done = 0; done < read && !code;) {
            const ssize_t written = ::write(out, buffer.data() + done, size_t(read - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                code = written < 0 ? errno : ENOSPC;
            else
                done += written;
        }
        if (code)
            break;
    }
    if (!code && (::fchmod(out, mode) != 0 || flushToDisk(out) != 0))
        code = errno;
    ::close(out);
    ::close(in);
    if (code)
        ::unlink(copy.constData());
    return code;
}

} // namespace

void setFlushFunction(FlushFunction flush)
{
    pdfFilesFlush.store(flush);
}

Result<void> moveFile(const QString &source, const QString &target, bool replace, Access access)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    const mode_t mode = access == Access::Private ? 0600 : 0644;
    if (const int code = syncAndChmod(from, mode))
        return Result<void>::failure(moveError(from, code, QStringLiteral("cannot be read")));
    const int code = renameInto(from, to, replace);
    if (code == 0)
        return Result<void>::success();
    if (code != EXDEV)
        return Result<void>::failure(moveError(to, code, QStringLiteral("cannot be put in place")));
    // Another file system: a copy with its bytes on the disk takes the name,
    // then the source goes.
    QByteArray copy;
    if (const int copied = copyBeside(from, to, mode, copy))
        return Result<void>::failure(moveError(to, copied, QStringLiteral("cannot be written")));
    if (const int placed = renameInto(copy, to, replace)) {
        ::unlink(copy.constData());
        return Result<void>::failure(moveError(to, placed, QStringLiteral("cannot be put in place")));
    }
    ::unlink(from.constData());
    return Result<void>::success();
}

bool removeTree(const QString &path, QString *error)
{
    if (path.isEmpty())
        return true;
    return removeNative(QFile::encodeName(QDir::cleanPath(path)), error);
}

QString safeBaseName(const QString &name)
{
    // "%" is already encoded by safeFileName, so the control codes' "%hh"
    // forms cannot be confused with text.
    QString safe;
    const QString named = FileLocations::safeFileName(name);
    safe.reserve(named.size());
    for (const QChar c : named) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7f || c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            safe += u'%' + QString::number(u, 16).rightJustified(2, u'0').toUpper();
        else
            safe += c;
    }
    // A saved file is never hidden from the user.
    if (safe.startsWith(u'.'))
        safe.prepend(u'_');
    while (safe.toUtf8().size() > 200)
        safe.chop(safe.size() >= 2 && safe.at(safe.size() - 1).isLowSurrogate() ? 2 : 1);
    return safe;
}

} // namespace vtt::PdfFiles
