#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace vtt {

// The desktop's handler of addresses: opens a URL in the user's default
// browser (or the application registered for its scheme). Tests install
// their own opener so nothing leaves the process.
class Workspace {
public:
    using Opener = std::function<bool(const QUrl &url)>;

    Workspace() = delete;

    // How the desktop took a file or a page to open: its opener (xdg-open)
    // ended well, the path names no regular file (or the opener's status 2,
    // the file is gone), the opener could not be started (none is
    // installed), it found no application for the file's type or the
    // address (its exit status 3), or it failed otherwise (4: the
    // application failed; 1, a command line it refused, is also logged).
    enum class FileOpening { opened, notAFile, noOpener, noApplication, failed };
    using FileOpeningCompletion = std::function<void(FileOpening outcome)>;

    // Hands a web address (absolute http or https) or a mailto link to the
    // desktop; true when its opener was started. Anything else is refused.
    // The completion, when given, hears how the opening went once the
    // opener has ended, on a later turn of the main queue; without one, an
    // opening that fails goes to the page-failure reporter.
    static bool openUrl(const QUrl &url, FileOpeningCompletion completion = {});
    // What a person reads when the desktop did not open a page (empty for
    // `opened`): "The page could not be opened: " and why.
    static QString pageOpeningFailureText(FileOpening outcome);
    // The address as a person may be shown it outside the page's own
    // screen: without its query and fragment, which may carry an e-mail
    // address or a login process.
    static QString shownAddress(const QUrl &url);

    // Hears the pages that were not opened for a caller that gave no
    // completion, on the main queue. Set at wiring by whoever shows the
    // person's messages; empty: such failures are only logged.
    using PageFailureReporter = std::function<void(const QUrl &url, FileOpening outcome)>;
    static void setPageFailureReporter(PageFailureReporter reporter);
    // Whether the address is a web page's: absolute http or https, with a host.
    static bool isWebAddress(const QUrl &url);

    // Opens an existing regular file (one the application wrote) in the
    // desktop's default application for its type; false for anything else
    // and when the opener could not be started. The completion, when given,
    // hears how it went once the opener has ended, on a later turn of the
    // main queue (also for a refusal).
    static bool openFile(const QString &path, FileOpeningCompletion completion = {});
    // What a person reads when the desktop did not open a file (empty for
    // `opened`): "The file could not be opened: " and why.
    static QString openingFailureText(FileOpening outcome);

    // Shows an existing folder in the desktop's file manager; false for
    // anything that is not an absolute path of an existing directory.
    static bool openFolder(const QString &path);

    // Replaces how URLs are opened; an empty opener restores the desktop's.
    static void setOpener(Opener opener);
};

// Installs an opener for the lifetime of the object.
class ScopedWorkspaceOpener {
public:
    explicit ScopedWorkspaceOpener(Workspace::Opener opener) { Workspace::setOpener(std::move(opener)); }
    ~ScopedWorkspaceOpener() { Workspace::setOpener({}); }
    ScopedWorkspaceOpener(const ScopedWorkspaceOpener &) = delete;
    ScopedWorkspaceOpener &operator=(const ScopedWorkspaceOpener &) = delete;
};

} // namespace vtt
