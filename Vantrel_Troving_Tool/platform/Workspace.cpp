#include "platform/Workspace.h"

#include <QDesktopServices>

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

void Workspace::setOpener(Opener opener)
{
    installedOpener() = std::move(opener);
}

} // namespace vtt
