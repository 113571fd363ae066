#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "platform/RouteCommands.h"

namespace vtt {

class StatusItem;

// A message for the person: a title, a message and a details line (empty or
// none: left out).
struct Notice {
    QString title;
    QString message;
    std::optional<QString> details;
};

// What a sign-out the user did not ask for (the service ended the session)
// leaves for the signed-out flow to show: the failure's title and message,
// and what became of the account's unsynced changes (none: nothing to say).
using SignOutNotice = Notice;

// What the person may do while the keyring holding the stored session stays
// locked: ask for its unlock prompt again, or sign in for this run only.
struct KeyringLockedChoices {
    std::function<void()> tryAgain;
    std::function<void()> logInAnyway;
};

// The flow in charge of the application: the signed-in or the signed-out
// flow. The application delegate holds exactly one; a flow is never reused.
class AppFlow {
public:
    virtual ~AppFlow() = default;
    // After a switch of flows: at once after a sign-in, 1.0 s after a new
    // signed-out flow was made.
    virtual void start() = 0;
    virtual void applicationDidBecomeActive() = 0;
    virtual void applicationWillResignActive() = 0;
    // The process is about to end: the signed-in flow writes what its store
    // still holds unwritten.
    virtual void applicationWillTerminate() {}
    // A URL opened with the application.
    virtual void handleURL(const QUrl &url) = 0;
    // Before an update alert: the signed-in flow hides its result window and
    // answers true; a flow without one answers false.
    virtual bool hideResultWindowForUpdate() { return false; }
    // A line the signed-out popover shows above its form while the stored
    // session cannot be read yet (empty: none). Other flows ignore it.
    virtual void setStoreNotice(const QString &text) { (void)text; }
    // The keyring's unlock prompt was dismissed or failed: the signed-out
    // popover says the keyring is locked in place of its form, with "Try
    // Again" and "Log In Anyway". Other flows ignore it.
    virtual void showKeyringLocked(const QString &text, const KeyringLockedChoices &choices)
    {
        (void)text;
        (void)choices;
    }
    // Why the session ended, for the signed-out popover to show until the
    // next sign-in. Other flows ignore it.
    virtual void showSignOutNotice(const SignOutNotice &notice) { (void)notice; }
    // A failure, or a message about the person's data, that no notification
    // server took, shown in the flow's own window: the signed-in flow's
    // failure view, the signed-out flow's login screen. False where the flow
    // has no window for it now.
    virtual bool showNotice(const Notice &notice)
    {
        (void)notice;
        return false;
    }
    // A route started by a route command or a desktop shortcut: the
    // signed-in flow runs it as its hot key would; the signed-out flow shows
    // the sign-in popover.
    virtual void performRoute(AppRoute route) { (void)route; }
    // The flow takes over from a sign-out and starts a moment later by
    // itself: the signed-out flow's first click on the status item opens
    // the sign-in, also when the start has just shown it (the person
    // clicked as it came up). Other flows ignore it.
    virtual void followSignOut() {}
};

// What a flow reaches back to: the application delegate's status item, which
// outlives every flow, and the switches between the two flows. A switch makes
// a new flow; the calling flow is released once the new one is active.
class AppFlowHost {
public:
    virtual ~AppFlowHost() = default;
    virtual StatusItem &statusItem() = 0;
    virtual void switchToSignedInFlow(bool start) = 0;
    virtual void switchToSignedOutFlow() = 0;
    // The same, and the new flow shows why the session ended.
    virtual void switchToSignedOutFlowWithNotice(const SignOutNotice &notice)
    {
        (void)notice;
        switchToSignedOutFlow();
    }
};

// The updater's side of the delegate: it keeps its own reference to the
// active flow and checks the update feed on request.
class AppUpdater {
public:
    virtual ~AppUpdater() = default;
    virtual std::shared_ptr<AppFlow> activeFlow() const = 0;
    virtual void setActiveFlow(std::shared_ptr<AppFlow> flow) = 0;
    virtual void checkForUpdates() = 0;
};

// One start-up step of the application delegate.
class AppDelegateCommand {
public:
    virtual ~AppDelegateCommand() = default;
    virtual void execute() = 0;
};

} // namespace vtt
