#include "platform/Workspace.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace vtt {
namespace {

Workspace::Opener &installedOpener()
{
    static Workspace::Opener opener;
    return opener;
}

} // namespace

bool Workspace::openUrl(const QUrl &url)
{
    if (const Opener &opener = installedOpener())
        return opener(url);
    return QDesktopServices::openUrl(url);
}

bool Workspace::openFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isAbsolute() || !info.isFile())
        return false;
    return openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

bool Workspace::openFolder(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isAbsolute() || !info.isDir())
        return false;
    return openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

void Workspace::setOpener(Opener opener)
{
    installedOpener() = std::move(opener);
}

} // namespace vtt
