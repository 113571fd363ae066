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

    // Hands a web address (absolute http or https) or a mailto link to the
    // desktop; true when it accepted it. Anything else is refused.
    static bool openUrl(const QUrl &url);
    // Whether the address is a web page's: absolute http or https, with a host.
    static bool isWebAddress(const QUrl &url);

    // How the desktop took a file to open: its opener (xdg-open) ended well,
    // the path names no regular file, the opener could not be started (none
    // is installed), it found no application for the file's type (its exit
    // status 3), or it failed otherwise (4: the application failed, or any
    // other status).
    enum class FileOpening { opened, notAFile, noOpener, noApplication, failed };
    using FileOpeningCompletion = std::function<void(FileOpening outcome)>;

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
