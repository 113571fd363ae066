#include "pdf/PdfFiles.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QUuid>
#include <atomic>
#include <vector>

#include "platform/AtomicFile.h"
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

// Copies every byte of `in` into `out`: 0 or the error code.
int copyBytes(int in, int out)
{
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t read = ::read(in, buffer.data(), buffer.size());
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return read < 0 ? errno : 0;
        for (ssize_t done = 0; done < read;) {
            const ssize_t written = ::write(out, buffer.data() + done, size_t(read - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return written < 0 ? errno : ENOSPC;
            done += written;
        }
    }
}

// Fills the new file `out` with the bytes of `source`, gives it `mode` and
// flushes it to the disk: 0 or the error code.
int fillFrom(const QByteArray &source, int out, mode_t mode)
{
    const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    int code = copyBytes(in, out);
    ::close(in);
    if (!code && (::fchmod(out, mode) != 0 || flushToDisk(out) != 0))
        code = errno;
    return code;
}

QByteArray randomHex() { return QUuid::createUuid().toString(QUuid::Id128).left(12).toLatin1(); }

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

// A note names the file by its bytes (base64: a path may hold any byte but
// "/" and NUL), then, once the file exists, its device and inode.
bool writeNote(const QString &note, const QByteArray &path, const struct stat *file)
{
    QByteArray text = path.toBase64() + '\n';
    if (file)
        text += QByteArray::number(quint64(file->st_dev)) + ' ' + QByteArray::number(quint64(file->st_ino)) + '\n';
    return bool(AtomicFile::write(note, text, AtomicFile::Access::Private));
}

void dropNote(const QString &note) { ::unlink(QFile::encodeName(note).constData()); }

// A new file with a name beside a target, and the note that names it.
struct NotedFile {
    int fd = -1;
    QByteArray path;
    QString note;
};

// Makes a new hidden file ".<name>.<hex>.part" beside `target`, noted in
// `records` before it is made and noted again with its identity once it
// exists: 0 or the error code (then neither the file nor its note is left).
int makeNotedFile(const QByteArray &target, const QString &records, NotedFile &made)
{
    if (records.isEmpty() || !FileLocations::makePrivateDirectory(records))
        return EACCES;
    const QString note = QDir(records).filePath(QString::fromLatin1(randomHex()) + QStringLiteral(".note"));
    const QByteArray name = target.mid(target.lastIndexOf('/') + 1);
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QByteArray path = folderOf(target) + "/." + name + '.' + randomHex() + ".part";
        if (!writeNote(note, path, nullptr)) {
            dropNote(note);
            return EIO;
        }
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        int code = fd < 0 ? errno : 0;
        struct stat st {};
        if (!code && (::fstat(fd, &st) != 0 || !writeNote(note, path, &st))) {
            code = errno ? errno : EIO;
            ::close(fd);
            ::unlink(path.constData());
        }
        if (code) {
            dropNote(note);
            return code;
        }
        made = NotedFile{fd, path, note};
        return 0;
    }
    dropNote(note);
    return EEXIST;
}

// A new file without a name in `folder` (O_TMPFILE), which a link names
// later: nothing is left there if the process ends first. -1 with errno
// when it cannot be made; EOPNOTSUPP, EISDIR or EINVAL when the file
// system or the kernel has no such files, or /proc is missing to link it by.
int openUnnamed(const QByteArray &folder, mode_t mode)
{
    if (::access("/proc/self/fd", X_OK) != 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

bool noUnnamedFiles(int code) { return code == EOPNOTSUPP || code == EISDIR || code == EINVAL; }

// Gives the unnamed file `fd` the name `target`; EEXIST when it is taken.
int linkUnnamed(int fd, const QByteArray &target)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// The highest "(n)" a free name is looked for up to.
constexpr int kMostNames = 100000;

// Removes the file a note names if it is still the file noted.
void removeNoted(const QByteArray &note)
{
    const int fd = ::open(note.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    char text[8192];
    const ssize_t length = ::read(fd, text, sizeof text);
    ::close(fd);
    if (length <= 0)
        return;
    const QList<QByteArray> lines = QByteArray(text, length).split('\n');
    const auto decoded = QByteArray::fromBase64Encoding(lines.value(0), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray path = decoded.decoded;
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    if (!decoded || !path.startsWith('/') || !name.startsWith('.') || !name.endsWith(".part"))
        return;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return;
    const QList<QByteArray> identity = lines.value(1).split(' ');
    if (identity.size() == 2 &&
        (identity[0].toULongLong() != quint64(st.st_dev) || identity[1].toULongLong() != quint64(st.st_ino)))
        return;
    ::unlink(path.constData());
}

} // namespace

void setFlushFunction(FlushFunction flush)
{
    pdfFilesFlush.store(flush);
}

Result<void> moveReplacing(const QString &source, const QString &target, Access access, const QString &records)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    const mode_t mode = access == Access::Private ? 0600 : 0644;
    if (const int code = syncAndChmod(from, mode))
        return Result<void>::failure(moveError(from, code, QStringLiteral("cannot be read")));
    const int code = renameInto(from, to, true);
    if (code == 0)
        return Result<void>::success();
    if (code != EXDEV)
        return Result<void>::failure(moveError(to, code, QStringLiteral("cannot be put in place")));
    // Another file system: a copy with its bytes on the disk, noted before it
    // is made, is renamed over the target, then the source goes.
    NotedFile copy;
    if (const int made = makeNotedFile(to, records, copy))
        return Result<void>::failure(moveError(to, made, QStringLiteral("cannot be written")));
    const int failed = fillFrom(from, copy.fd, mode);
    ::close(copy.fd);
    const int placed = failed || ::rename(copy.path.constData(), to.constData()) == 0 ? 0 : errno;
    if (failed || placed)
        ::unlink(copy.path.constData());
    dropNote(copy.note);
    if (failed)
        return Result<void>::failure(moveError(to, failed, QStringLiteral("cannot be written")));
    if (placed)
        return Result<void>::failure(moveError(to, placed, QStringLiteral("cannot be put in place")));
    ::unlink(from.constData());
    return Result<void>::success();
}

Result<QString> moveToFreeName(const QString &source, const std::function<QString(int n)> &nameAt, Access access,
                               const QString &records)
{
    using R = Result<QString>;
    const QByteArray from = QFile::encodeName(source);
    const mode_t mode = access == Access::Private ? 0600 : 0644;
    if (const int code = syncAndChmod(from, mode))
        return R::failure(moveError(from, code, QStringLiteral("cannot be read")));
    int n = 0;
    for (;; ++n) {
        const QByteArray to = QFile::encodeName(nameAt(n));
        const int code = n < kMostNames ? renameInto(from, to, false) : EEXIST;
        if (code == 0)
            return R::success(nameAt(n));
        if (code == EXDEV)
            break;
        if (code != EEXIST || n >= kMostNames)
            return R::failure(moveError(to, code, QStringLiteral("cannot be put in place")));
    }
    // Another file system: the bytes are copied once, into a file that has
    // no name yet where the file system allows, then the copy takes the
    // first free name and the source goes.
    const QByteArray first = QFile::encodeName(nameAt(n));
    NotedFile named;
    int fd = openUnnamed(folderOf(first), mode);
    const bool unnamed = fd >= 0;
    if (!unnamed) {
        if (const int code = errno; !noUnnamedFiles(code))
            return R::failure(moveError(first, code, QStringLiteral("cannot be written")));
        if (const int made = makeNotedFile(first, records, named))
            return R::failure(moveError(first, made, QStringLiteral("cannot be written")));
        fd = named.fd;
    }
    const int failed = fillFrom(from, fd, mode);
    int placing = failed;
    QString placed;
    for (; !failed && placed.isEmpty() && n < kMostNames; ++n) {
        const QByteArray to = QFile::encodeName(nameAt(n));
        placing = unnamed ? linkUnnamed(fd, to) : renameInto(named.path, to, false);
        if (placing == 0)
            placed = nameAt(n);
        else if (placing != EEXIST)
            break;
    }
    ::close(fd);
    if (!unnamed) {
        if (placed.isEmpty())
            ::unlink(named.path.constData());
        dropNote(named.note);
    }
    if (placed.isEmpty())
        return R::failure(moveError(first, placing, failed ? QStringLiteral("cannot be written")
                                                           : QStringLiteral("cannot be put in place")));
    ::unlink(from.constData());
    return R::success(placed);
}

void removeRecorded(const QString &records)
{
    const QByteArray folder = QFile::encodeName(QDir::cleanPath(records));
    struct stat st {};
    if (records.isEmpty() || ::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    if (DIR *dir = ::opendir(folder.constData())) {
        while (dirent *entry = ::readdir(dir))
            if (QByteArray(entry->d_name).endsWith(".note"))
                removeNoted(folder + '/' + entry->d_name);
        ::closedir(dir);
    }
    removeNative(folder, nullptr); // the notes, and what a note's own write left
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
