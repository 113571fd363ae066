#include "platform/Workspace.h"

#include "platform/MainQueue.h"

#include <QDebug>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace vtt {
namespace {

Workspace::Opener &installedOpener()
{
    static Workspace::Opener opener;
    return opener;
}

Workspace::PageFailureReporter &pageFailureReporter()
{
    static Workspace::PageFailureReporter reporter;
    return reporter;
}

} // namespace

namespace {

// How the opener's end reads: xdg-open exits 1 on a command line it does
// not take, 2 when the file does not exist, 3 when no tool or application
// takes the file, 4 when the action failed.
Workspace::FileOpening openingFromStatus(int status)
{
    if (!WIFEXITED(status))
        return Workspace::FileOpening::failed;
    switch (WEXITSTATUS(status)) {
    case 0: return Workspace::FileOpening::opened;
    case 1:
        // Ours is always one encoded address: a refusal is a fault here.
        qWarning().noquote() << "Workspace: xdg-open refused its command line (exit status 1)";
        return Workspace::FileOpening::failed;
    case 2: return Workspace::FileOpening::notAFile;
    case 3: return Workspace::FileOpening::noApplication;
    default: return Workspace::FileOpening::failed;
    }
}

// Hands the outcome to the completion on a later turn of the main queue.
void tell(const Workspace::FileOpeningCompletion &completion, Workspace::FileOpening outcome)
{
    if (completion)
        MainQueue::async([completion, outcome] { completion(outcome); });
}

// The desktop's opener, xdg-open with the encoded address, as the toolkit
// starts it when it is installed; true when it was started. The toolkit forks
// the whole process (twice) on the calling thread, which held the main thread
// for up to a second on a busy machine; a spawn shares the memory until the
// program runs. A thread of its own waits for the opener, so none is left
// behind as a zombie, and carries its exit status back to the main queue.
bool spawnOpener(const QString &program, const QUrl &url, const Workspace::FileOpeningCompletion &completion = {})
{
    const QByteArray path = QFile::encodeName(program);
    QByteArray address = url.toEncoded();
    char *arguments[] = {const_cast<char *>(path.constData()), address.data(), nullptr};
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
        return false;
    // The opener starts with no signal blocked or ignored.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int failure = posix_spawn(&pid, path.constData(), nullptr, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0)
        return false;
    std::thread([pid, completion] {
        int status = 0;
        pid_t ended = -1;
        while ((ended = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        tell(completion, ended == pid ? openingFromStatus(status) : Workspace::FileOpening::failed);
    }).detach();
    return true;
}

// True when the opener was started; the completion hears how it ended.
bool handToDesktop(const QUrl &url, const Workspace::FileOpeningCompletion &completion = {})
{
    if (const Workspace::Opener &opener = installedOpener()) {
        const bool taken = opener(url);
        tell(completion, taken ? Workspace::FileOpening::opened : Workspace::FileOpening::failed);
        return taken;
    }
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!program.isEmpty()) {
        if (spawnOpener(program, url, completion))
            return true;
        tell(completion, Workspace::FileOpening::noOpener);
        return false;
    }
    const bool taken = QDesktopServices::openUrl(url);
    tell(completion, taken ? Workspace::FileOpening::opened : Workspace::FileOpening::noOpener);
    return taken;
}

// Addresses come from the service, pages and settings: only web pages and
// mail links go to the desktop, never a local file, a script or a scheme
// some other program registered.
bool isOpenableAddress(const QUrl &url)
{
    if (!url.isValid())
        return false;
    if (Workspace::isWebAddress(url))
        return true;
    return url.scheme().toLower() == QLatin1String("mailto") && !url.path().isEmpty();
}

} // namespace

bool Workspace::isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

bool Workspace::openUrl(const QUrl &url, FileOpeningCompletion completion)
{
    if (!isOpenableAddress(url))
        return false;
    if (!completion) {
        completion = [url](FileOpening outcome) {
            if (outcome == FileOpening::opened)
                return;
            qWarning().noquote() << "Workspace: the page" << shownAddress(url) << "was not opened:"
                                 << pageOpeningFailureText(outcome);
            if (const PageFailureReporter &report = pageFailureReporter())
                report(url, outcome);
        };
    }
    return handToDesktop(url, completion);
}

QString Workspace::pageOpeningFailureText(FileOpening outcome)
{
    switch (outcome) {
    case FileOpening::opened: return {};
    case FileOpening::noOpener:
        return QStringLiteral("The page could not be opened: the desktop has no program that opens web pages.");
    case FileOpening::noApplication:
        return QStringLiteral("The page could not be opened: no web browser is set up.");
    case FileOpening::notAFile:
    case FileOpening::failed: break;
    }
    return QStringLiteral("The page could not be opened: the web browser set up failed to open it.");
}

QString Workspace::shownAddress(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toDisplayString();
}

void Workspace::setPageFailureReporter(PageFailureReporter reporter)
{
    pageFailureReporter() = std::move(reporter);
}

bool Workspace::openFile(const QString &path, FileOpeningCompletion completion)
{
    const QFileInfo info(path);
    if (!info.isAbsolute() || !info.isFile()) {
        tell(completion, FileOpening::notAFile);
        return false;
    }
    return handToDesktop(QUrl::fromLocalFile(info.absoluteFilePath()), completion);
}

QString Workspace::openingFailureText(FileOpening outcome)
{
    switch (outcome) {
    case FileOpening::opened: return {};
    case FileOpening::notAFile: return QStringLiteral("The file could not be opened: it is not there any more.");
    case FileOpening::noOpener:
        return QStringLiteral("The file could not be opened: the desktop has no program that opens files.");
    case FileOpening::noApplication:
        return QStringLiteral("The file could not be opened: no application is set up to open it.");
    case FileOpening::failed: break;
    }
    return QStringLiteral("The file could not be opened: the application set up to open it failed.");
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
