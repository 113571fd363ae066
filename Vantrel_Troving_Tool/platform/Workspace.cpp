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

namespace {

bool handToDesktop(const QUrl &url)
{
    if (const Workspace::Opener &opener = installedOpener())
        return opener(url);
    return QDesktopServices::openUrl(url);
}

// Addresses come from the service, pages and settings: only web pages and
// mail links go to the desktop, never a local file, a script or a scheme
// some other program registered.
bool isOpenableAddress(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return scheme == QLatin1String("mailto") && !url.path().isEmpty();
}

} // namespace

bool Workspace::openUrl(const QUrl &url)
{
    if (!isOpenableAddress(url))
        return false;
    return handToDesktop(url);
}

bool Workspace::openFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isAbsolute() || !info.isFile())
        return false;
    return handToDesktop(QUrl::fromLocalFile(info.absoluteFilePath()));
}

bool Workspace::openFolder(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isAbsolute() || !info.isDir())
        return false;
    return handToDesktop(QUrl::fromLocalFile(info.absoluteFilePath()));
}

void Workspace::setOpener(Opener opener)
{
    installedOpener() = std::move(opener);
}

} // namespace vtt
