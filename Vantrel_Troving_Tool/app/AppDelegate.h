#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "app/NoticeSender.h"
#include "contracts/AppFlow.h"
#include "platform/NotificationCenter.h"

namespace vtt {

class StatusItem;

// The application's delegate: owns the status item, the updater and the one
// active flow; runs the start-up commands, chooses the first flow, switches
// flows on sign-in and sign-out, forwards the application's events to the
// active flow, and answers the check-for-updates command of both status
// menus. It is the application's place for the notices no notification
// server took: the active flow's window, else a modeless alert. Main thread
// only.
class AppDelegate final : public QObject, public AppFlowHost, public AppUpdater, public InAppNotices {
public:
    using FlowMaker = std::function<std::shared_ptr<AppFlow>(AppDelegate &)>;
    // How the two flows are made: the real ones by default, fakes in tests.
    struct FlowMakers {
        FlowMaker signedIn;
        FlowMaker signedOut;
    };
    static FlowMakers defaultFlowMakers();

    static constexpr double signedOutFlowStartDelay = 1.0;
    // How long the start waits for the keyring before the user may sign in.
    static constexpr double keyringWait = 3.0;
    static inline const QString keyringWaitingNotice = QStringLiteral("Waiting for the keyring to answer…");
    static inline const QString keyringSilentNotice =
        QStringLiteral("The keyring did not answer. You can sign in; you stay signed in until you quit the "
                       "application.");
    // The keyring holding the stored session is locked and its unlock
    // prompt was dismissed (or failed); then the person chose to sign in.
    static inline const QString keyringLockedNotice =
        QStringLiteral("The keyring is locked, so your sign-in cannot be read. Try again to unlock it, or log in "
                       "for this run only.");
    static inline const QString keyringLockedSignInNotice =
        QStringLiteral("The keyring stays locked. You can sign in; you stay signed in until you quit the "
                       "application.");
    static inline const QString keyringUnlockingToolTip = QStringLiteral("Waiting for the keyring to be unlocked…");
    // The notice of settings that could not be written (the settings store
    // says so once per folder and reason).
    static QString settingsNotSavedText(const QString &folder, const QString &reason);
    // How long start-up waits for a status area that is not there yet.
    static constexpr double trayWaitSeconds = 5.0;
    static constexpr double trayPollSeconds = 0.25;
    // How long the notice of a missing status area waits for the desktop to
    // say whether it holds the global shortcuts.
    static constexpr double shortcutsWaitSeconds = 5.0;

    // Makes the status item and the updater (a TrovAppUpdater when none is
    // given). The newest delegate is the application's (shared()).
    explicit AppDelegate(FlowMakers makers = defaultFlowMakers(), std::unique_ptr<AppUpdater> updater = nullptr);
    ~AppDelegate() override;
    AppDelegate(const AppDelegate &) = delete;
    AppDelegate &operator=(const AppDelegate &) = delete;

    // The delegate of the running application; null when none exists.
    static AppDelegate *shared();

    StatusItem &statusItem() override;
    AppUpdater &appUpdater() { return *m_appUpdater; }

    // Start-up (main calls them in this order, before the event loop).
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // Follows the application's activation and its end from now on.
    void observeApplicationEvents();

    // Application events.
    void openURLs(const QList<QUrl> &urls);
    void applicationWillTerminate();
    void applicationWillHide();
    void applicationDidHide();
    void applicationWillBecomeActive();
    void applicationDidBecomeActive();
    void applicationWillResignActive();

    // Route commands and desktop shortcuts: serves the routes on the session
    // bus from now on (the name is retried for a few seconds while an ended
    // instance still holds it), then runs the route this process was
    // started with, if any.
    void serveRouteCommands(std::optional<AppRoute> startRoute = std::nullopt);
    // A route for the active flow; one that comes before start-up has chosen
    // a flow runs right after that.
    void performRoute(AppRoute route);

    // Flows.
    void startInitialFlow();
    void switchToSignedInFlow(bool start) override;
    void switchToSignedOutFlow() override;
    void switchToSignedOutFlowWithNotice(const SignOutNotice &notice) override;
    void startActiveFlow();

    // The updater's side: the active flow is the delegate's and the updater's.
    std::shared_ptr<AppFlow> activeFlow() const override { return m_activeFlow; }
    void setActiveFlow(std::shared_ptr<AppFlow> flow) override;
    // The status menus' check for updates: refused for a prototype build.
    void checkForUpdates() override;

    // InAppNotices: the active flow shows it where it has a window for it,
    // otherwise a modeless alert does.
    void showInApp(const Notice &notice) override;

    // A modal warning with one "OK" button; true when that button closed it.
    static bool showModalAlert(const QString &title, const QString &informativeText);

    // Where the desktop has no status area, the user is told once per
    // installation why the application shows no icon there and how its
    // shortcuts work (StatusAreaNotice): a desktop notification, or a window.
    void tellAboutMissingStatusArea();

private:
    // The stored session's read at start-up: its answer, and the end of the
    // wait for it.
    void storedTokenDidLoad(const std::optional<QString> &token);
    void keyringDidNotAnswer();
    // A signed-out flow opened before the keyring answered.
    void openSignedOutFlowWhileWaiting();
    // The keyring holding the token is locked: its unlock prompt is asked
    // for, with the status item dimmed and no popover opened meanwhile; an
    // unlock reads the token again, a dismissal shows the locked notice.
    void unlockKeyring();
    void keyringUnlockDidEnd(bool unlocked);
    void logInWithLockedKeyring();

    // `locked`: its unlock prompt is open; `lockedRefused`: it was dismissed.
    enum class KeyringState { notAsked, waiting, silent, locked, lockedRefused, answered };
    KeyringState m_keyring = KeyringState::notAsked;
    // The user signed in before the keyring answered: the token it holds is
    // an earlier run's, and this run's sign-in (or sign-out since) holds.
    bool m_signedInBeforeKeyring = false;
    void tryServingRouteCommands();
    void waitForTray(int pollsLeft);
    void showMissingStatusAreaNotice(int pollsLeft);
    void finishLaunching();

    FlowMakers m_makers;
    std::unique_ptr<StatusItem> m_statusItem;
    std::shared_ptr<AppFlow> m_activeFlow;
    std::unique_ptr<AppUpdater> m_appUpdater;
    std::vector<NotificationCenter::Token> m_observers;
    bool m_observing = false;
    int m_serveAttempts = 0;
    std::optional<AppRoute> m_pendingRoute;
};

} // namespace vtt
