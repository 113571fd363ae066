#include "pdf/PdfFiles.h"

#include <QDir>
#include <QFile>

#include "platform/FileLocations.h"
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vtt::PdfFiles {

namespace {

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

} // namespace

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
