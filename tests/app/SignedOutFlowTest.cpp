// The signed-out flow with its real presenter (offscreen) over a scripted
// authentication service: screens, sign-in roads, the switch to the signed-in
// flow, and browser sign-in with its polling.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>
#include <deque>

#include "account/LoginScenes.h"
#include "account/LoginViewController.h"
#include "account/MFABackupCodesViewController.h"
#include "account/MFAViewController.h"
#include "account/PasswordResetViewControllers.h"
#include "account/SSOAuthViewController.h"
#include "account/SignupViewController.h"
#include "app/GlobalEventMonitor.h"
#include "app/SignedOutFlowController.h"
#include "app/SignedOutPresenter.h"
#include "feedback/FeedbackViewController.h"
#include "platform/DesktopSession.h"
#include "platform/Popover.h"
#include "platform/Storyboard.h"
#include "platform/WindowController.h"
#include "ui/TextFields.h"
#include "platform/ApplicationAccessibility.h"
#include "support/AccessibleTree.h"
#include <QLabel>
#include <QPlainTextEdit>
#include "foundation/APIClient.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/UserApiServicing.h"
#include "foundation/UserSession.h"
#include "foundation/VantrelApiError.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/Popover.h"
#include "platform/Scheduler.h"
#include "platform/SecureStore.h"
#include "support/WaitUntil.h"
#include "platform/StatusItem.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "support/RecordingAnalytics.h"
#include "support/TempHome.h"
#include "support/TestResources.h"

using namespace vtt;

namespace {

using Kind = SignedOutFlowController::AuthState::Kind;
using ErrorType = VantrelApiError::ErrorType;

// Builds an error that carries only its type, the one part these tests vary; the two optional
// arguments stay empty.
VantrelApiError apiError(ErrorType type)
{
    return VantrelApiError(std::nullopt, std::nullopt, type);
}

// Keeps every call with its completion, so a test answers it when it likes.
struct ScriptedAuth final : AuthServicing {
    // Pending calls wait in the order they were made. Some tests take them off the front; others
    // leave answered ones in place and reach the newest with back().
    std::deque<std::pair<QString, LoginCompletion>> logins;
    std::deque<ErrorCompletion> codes;
    std::deque<BackupCodeCompletion> backupCodes;
    std::deque<LoginProcessCompletion> processes;
    std::deque<std::pair<QString, SSOCompletion>> ssoChecks;
    // The string kept beside the completion is the client id. The process id goes into the call
    // log instead, so the two can be checked separately.
    std::deque<std::pair<QString, LoginProcessStatusCompletion>> statusRequests;
    QStringList calls;

    void login(const QString &email, const QString &password, LoginCompletion completion) override
    {
        calls << QStringLiteral("login ") + email + QLatin1Char(' ') + password;
        logins.emplace_back(email, std::move(completion));
    }
    // Answered with success before it returns, unlike the calls that are queued. A test can look
    // at the resulting screen right after asking for the mail.
    void sendVerificationEmail(const QString &email, ErrorCompletion completion) override
    {
        calls << QStringLiteral("verification ") + email;
        completion(std::nullopt);
    }
    void verifyMFACode(const QString &code, ErrorCompletion completion) override
    {
        calls << QStringLiteral("code ") + code;
        codes.push_back(std::move(completion));
    }
    void resendMFACode(ErrorCompletion completion) override { completion(std::nullopt); }
    void verifyBackupCode(const QString &code, BackupCodeCompletion completion) override
    {
        calls << QStringLiteral("backup ") + code;
        backupCodes.push_back(std::move(completion));
    }
    void forgotPassword(const QString &, ErrorCompletion completion) override { completion(std::nullopt); }
    void checkSSO(const QString &email, const std::optional<QString> &processId, SSOCompletion completion) override
    {
        // A missing process id is logged as a dash, so a check sent without one shows up in the
        // text and cannot be mistaken for an id.
        calls << QStringLiteral("sso ") + email + QLatin1Char(' ') + processId.value_or(QStringLiteral("-"));
        ssoChecks.emplace_back(email, std::move(completion));
    }
    void createLoginProcess(const QString &clientId, LoginProcessCompletion completion) override
    {
        calls << QStringLiteral("process ") + clientId;
        processes.push_back(std::move(completion));
    }
    void fetchLoginProcessStatus(const QString &processId, const QString &clientId,
                                 LoginProcessStatusCompletion completion) override
    {
        calls << QStringLiteral("status ") + processId;
        statusRequests.emplace_back(clientId, std::move(completion));
    }
};

// Records the account requests ("settings <token>", "info <token>") and
// answers none of them unless a test does.
struct QuietUserApi final : UserApiServicing {
    QStringList calls;
    // Only the user info completions are kept for a later answer. The one for settings is dropped,
    // so that request stays unanswered for the whole test.
    std::deque<JsonCompletion> infoAnswers;
    HttpSession &session() override { return APIClient::shared().authenticatedSession(); }
    void fetchSettings(const QString &token, JsonCompletion) override { calls << QStringLiteral("settings ") + token; }
    void updateSettings(const QJsonObject &, const QString &, JsonCompletion) override {}
    void fetchUserInfo(const QString &token, JsonCompletion completion) override
    {
        calls << QStringLiteral("info ") + token;
        infoAnswers.push_back(std::move(completion));
    }
    void logout(const QString &, Completion) override {}
};

// Plays the application's side of the flow and owns it. It is also the updater, so the menu's
// update entry can be followed to a counter.
struct Host final : AppFlowHost, AppUpdater {
    StatusItem item;
    int signedInSwitches = 0;
    // Counts the switches that also ask the new flow to start, apart from the total, so a switch
    // made without a start can be told from a normal one.
    int signedInStarts = 0;
    int updateChecks = 0;
    std::shared_ptr<AppFlow> flow;
    StatusItem &statusItem() override { return item; }
    void switchToSignedInFlow(bool start) override
    {
        ++signedInSwitches;
        signedInStarts += start ? 1 : 0;
        flow.reset(); // the delegate releases the signed-out flow here
    }
    void switchToSignedOutFlow() override {}
    std::shared_ptr<AppFlow> activeFlow() const override { return flow; }
    void setActiveFlow(std::shared_ptr<AppFlow> f) override { flow = std::move(f); }
    void checkForUpdates() override { ++updateChecks; }
};

// Puts the flow and its real presenter between a scripted service and recorders for opened pages
// and alerts. The tests play the service's part by running the stored completions.
class SignedOutFlow : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::resetStandardForTesting();
        ApplicationController::userDefaults().set(QString(DefaultsKey::firstLaunchKey), false);
        LoginScenes::registerScenes();
        // The flow is made but not started, so a test can look at the initial state or prepare
        // something, such as a sign-out notice, before calling start().
        auto made = SignedOutFlowController::make(host, auth, userApi);
        flow = made;
        host.flow = made;
    }
    void TearDown() override
    {
        // The flow is released before the global session and defaults are cleared, so it is no
        // longer there to react to the change.
        host.flow.reset();
        UserSession::setCurrent(nullptr);
        UserDefaults::resetStandardForTesting();
    }

    // Gives no value both when the read fails and when nothing is stored. Waiting for the worker
    // first keeps a pending write from looking like a missing token.
    std::optional<QString> storedToken()
    {
        // Written on the secure store's worker.
        EXPECT_TRUE(test::waitUntil([] { return SecureStoreWorker::shared().isIdle(); }));
        const auto read = secure.store.read(Bundle::main().bundleIdentifier(), QStringLiteral("accessToken"));
        if (read.isFailure() || !read.value())
            return std::nullopt;
        return QString::fromUtf8(*read.value());
    }
    // Valid only while the host owns the flow, because the locked pointer lasts just for this
    // expression. After a sign-in the host has released it and this must not be called.
    SignedOutFlowController &theFlow() { return *flow.lock(); }
    // The cast relies on the flow having been made with its real presenter, which is what make()
    // gives in SetUp and in the tests that build a second flow.
    SignedOutPresenter &presenter() { return static_cast<SignedOutPresenter &>(theFlow().output()); }
    ViewController *screen() { return presenter().currentScreen(); }
    bool shown() { return presenter().isPopoverShown(); }

    // Polls as the timer does, `ticks` times 5.0 s.
    void tick(int ticks = 1) { clockScope.clock.advance(SignedOutFlowController::pollingInterval * ticks); }

    // Answers the oldest pending login process request. With no id it passes a server error
    // instead, so a completion gets either an id or an error.
    void answerProcess(const std::optional<QString> &id)
    {
        ASSERT_FALSE(auth->processes.empty());
        // Taken out of the queue before it runs, because the completion goes back into the flow,
        // which may make new requests on the same queues.
        auto completion = std::move(auth->processes.front());
        auth->processes.pop_front();
        completion(id, id ? std::nullopt : std::optional<ApiError>(apiError(ErrorType::unexpectedServerError)));
    }
    // Answers the oldest status request and removes it. A queue that is empty afterwards therefore
    // means that nothing new has been asked.
    void answerStatus(const AuthServicing::LoginProcessStatus &status, const std::optional<ApiError> &error = {})
    {
        ASSERT_FALSE(auth->statusRequests.empty());
        auto completion = std::move(auth->statusRequests.front().second);
        auth->statusRequests.pop_front();
        completion(status, error);
    }

    test::TempHome home;
    test::ScopedSettingsResources resources{{{QStringLiteral("AccountURL"), QStringLiteral("https://accounts.example")},
                                             {QStringLiteral("ServerBaseURL"), QStringLiteral("http://127.0.0.1:9")},
                                             {QStringLiteral("SignUpURL"), QStringLiteral("https://accounts.example/signup/")}}};
    ScopedMemorySecureStore secure;
    ScopedManualClock clockScope;
    test::ScopedRecordingAnalytics analytics;
    std::vector<QUrl> opened;
    // Records the address and reports success, so no browser is started and the flow goes on as if
    // the page had opened.
    ScopedWorkspaceOpener opener{[this](const QUrl &url) {
        opened.push_back(url);
        return true;
    }};
    std::vector<Alert> alerts;
    // Answers each alert at once with 0, so a notice cannot block the test, and keeps it for the
    // checks.
    ScopedAlertResponder responder{[this](const Alert &alert) {
        alerts.push_back(alert);
        return 0;
    }};
    Host host;
    // Shared with the flow, so it is still there after the flow is released. A test may replace
    // it, which affects flows made from then on.
    std::shared_ptr<ScriptedAuth> auth = std::make_shared<ScriptedAuth>();
    std::shared_ptr<QuietUserApi> userApi = std::make_shared<QuietUserApi>();
    std::weak_ptr<SignedOutFlowController> flow;
};

} // namespace

// Goes from the initial state to the login screen and through one closing and reopening by the
// status item. The event monitor has to follow the popover each time.
TEST_F(SignedOutFlow, StartShowsTheLoginScreenAndTheStatusButtonTogglesThePopover)
{
    EXPECT_EQ(theFlow().state().kind, Kind::initial);
    EXPECT_EQ(host.item.imageName(), QStringLiteral("StatusBarButtonImage2"));
    theFlow().start();
    EXPECT_EQ(theFlow().state().kind, Kind::login);
    EXPECT_TRUE(shown());
    EXPECT_EQ(screen(), presenter().loginScreen());
    EXPECT_EQ(presenter().loginScreen()->mainMenu, theFlow().mainMenu());
    EXPECT_TRUE(theFlow().eventMonitor().isRunning());

    host.item.performClick();
    EXPECT_FALSE(shown());
    EXPECT_FALSE(theFlow().eventMonitor().isRunning());
    host.item.performClick();
    EXPECT_TRUE(shown());
    EXPECT_EQ(screen(), presenter().loginScreen());
}

// After a sign-out the start shows the sign-in by itself: the person's first
// click, made as it came up, keeps it (it closed it, and the click seemed
// lost); later clicks toggle it. A first click that finds it hidden opens it.
TEST_F(SignedOutFlow, AfterASignOutTheFirstClickOpensTheSignInAlsoWhenTheStartShowedIt)
{
    // Has to come before start(), since it changes what the first click means. In the first half
    // start() has already shown the sign-in, so that click keeps it and the second one closes it.
    theFlow().followSignOut();
    theFlow().start();
    ASSERT_TRUE(shown());
    host.item.performClick();
    EXPECT_TRUE(shown()) << "the first click closed the sign-in the start had just shown";
    EXPECT_EQ(screen(), presenter().loginScreen());
    EXPECT_TRUE(theFlow().eventMonitor().isRunning());
    host.item.performClick();
    EXPECT_FALSE(shown());
    host.item.performClick();
    EXPECT_TRUE(shown());

    // Clicked before the start: the click opens it, the start keeps it.
    host.flow.reset();
    // A second flow, because the first has already used up its special first click. Both pointers
    // are moved to it so that the helpers look at the new one.
    auto second = SignedOutFlowController::make(host, auth, userApi);
    host.flow = second;
    flow = second;
    second->followSignOut();
    host.item.performClick();
    EXPECT_TRUE(shown());
    second->start();
    EXPECT_TRUE(shown());
    // The click before the start was the first one, so this is an ordinary click and closes the
    // popover.
    host.item.performClick();
    EXPECT_FALSE(shown());
}

// Why the last session ended stays on the login screen the flow opens with.
TEST_F(SignedOutFlow, TheLoginScreenSaysWhyTheServiceEndedTheSession)
{
    // The three strings become three lines: the first in bold, then the explanation, then the
    // remark on unsynced changes. The angle brackets check escaping, as \"<in>\" would otherwise
    // be taken for markup in a rich text label.
    theFlow().showSignOutNotice({QStringLiteral("invalid_access_token"), QStringLiteral("Sign <in> again."),
                                 QStringLiteral("Your unsynced changes are kept.")});
    theFlow().start();
    ASSERT_EQ(screen(), presenter().loginScreen());
    const QLabel *notice = presenter().loginScreen()->signOutNoticeLabel;
    ASSERT_TRUE(notice);
    // Asks whether the label would show with its window, so the check is about the label and the
    // widgets above it being unhidden.
    EXPECT_TRUE(notice->isVisibleTo(notice->window()));
    EXPECT_EQ(notice->text(), QStringLiteral("<b>invalid_access_token</b><br>Sign &lt;in&gt; again.<br>"
                                             "Your unsynced changes are kept."));
}

TEST_F(SignedOutFlow, OnWaylandTheFocusLeavingTheApplicationClosesThePopoverAsAClickElsewhere)
{
    ScopedTrayAvailability tray(true);
    // The popover counts the focus as lost once it has stayed away a while.
    const auto settle = [this] {
        // Turn 0 delivers the events and lets the settle delay pass. The following turns leave the
        // clock where it is and handle what that set off.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::processEvents();
            clockScope.clock.advance(turn == 0 ? Popover::focusSettleDelay : 0);
        }
    };
    const auto activate = [](QWindow *window) {
        QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(window);
    };
    for (const auto kind : {DesktopSession::Kind::x11, DesktopSession::Kind::waylandXWayland}) {
        DesktopSession::setKindForTesting(kind);
        // The same flow is started again in the second round, so each round must leave the popover
        // closed behind it.
        theFlow().start();
        ASSERT_TRUE(shown());
        QWindow *popover = presenter().popover().window()->windowHandle();
        ASSERT_TRUE(popover);
        activate(popover);
        // Another window of the application takes the focus: it stays.
        QWidget other;
        other.show();
        activate(other.windowHandle());
        settle();
        EXPECT_TRUE(shown()) << int(kind);
        // Another program takes it.
        activate(popover);
        // Null means that no window of the application is active any more. The popover was
        // activated just before, so the focus leaves from there.
        activate(nullptr);
        settle();
        // On X11 the popover and the monitor both stay, as clicks elsewhere are seen by the
        // monitor. On Wayland the loss of focus closes the popover, and the monitor stops with it.
        EXPECT_EQ(shown(), kind == DesktopSession::Kind::x11) << int(kind);
        EXPECT_EQ(theFlow().eventMonitor().isRunning(), kind == DesktopSession::Kind::x11) << int(kind);
        // After the X11 round the popover is still open. The click closes it, so that the start in
        // the Wayland round begins from the same point.
        if (shown())
            host.item.performClick();
    }
    DesktopSession::setKindForTesting(std::nullopt);
}

TEST_F(SignedOutFlow, StatusMenuHasItsFiveEntriesAndChecksForUpdatesThroughTheDelegate)
{
    // The order is part of what is checked, and other tests rely on it: they reach support at 0,
    // updates at 1, about at 3 and quit at 4.
    const QList<QAction *> actions = theFlow().mainMenu()->actions();
    ASSERT_EQ(actions.size(), 5);
    const QStringList keys{QStringLiteral("support"), QStringLiteral("checkupdates"), QStringLiteral("resetAppData"),
                           QStringLiteral("about"), QStringLiteral("exit")};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(actions.at(i)->text(),
                  Bundle::main().localizedString(QStringLiteral("menu.statusbar.%1.title").arg(keys.at(i))));
    // Triggers the entry itself, so the count proves the whole way from the menu through the flow
    // to the host's updater.
    actions.at(1)->trigger();
    EXPECT_EQ(host.updateChecks, 1);
    EXPECT_EQ(actions.at(4)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    actions.at(3)->trigger(); // about: a notice, as its scene is not registered here
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.front().messageText, QStringLiteral("About Vantrel Troving Tool"));
}

// While open, the status menu is a child of the application on the
// accessibility tree (the root the AT-SPI bus exports), its entries named.
TEST_F(SignedOutFlow, TheOpenStatusMenuIsOnTheAccessibilityTreeWithItsEntriesNamed)
{
    // The accessible root must be installed first; without it the menu would not be found as a
    // child of the application.
    installApplicationAccessibility();
    QStringList expected;
    for (QAction *action : theFlow().mainMenu()->actions())
        expected << action->text();
    EXPECT_EQ(vtt::test::entriesOfOpenMenuOnTheTree(theFlow().mainMenu()), expected);
    QAccessibleInterface *application = QAccessible::queryAccessibleInterface(qApp);
    // The helper has opened and closed the menu by now, so the loop makes sure no child of the
    // root still refers to it.
    for (int index = 0; index < application->childCount(); ++index)
        EXPECT_NE(application->child(index)->object(), theFlow().mainMenu()) << "a closed menu leaves the tree";
}

// The menu's Ctrl+Q quits from the sign-in popover, as its Quit entry does.
TEST_F(SignedOutFlow, CtrlQInTheSignInPopoverQuitsAsTheMenusQuitDoes)
{
    int terminated = 0;
    // The first callback takes the place of ending the process. Without it the shortcut would end
    // the test run instead of raising the count.
    ScopedApplicationProcess process({[&] { ++terminated; }, {}});
    theFlow().start();
    ASSERT_TRUE(shown());
    QWidget *window = screen()->view()->window();
    window->activateWindow();
    // A window becomes active through the event loop, not inside the call above. A key sent too
    // early could miss the shortcut, which depends on the active window.
    ASSERT_TRUE(test::waitUntil([&] { return window->isActiveWindow(); }));
    // Sent to the native window and not to a widget, so the key takes the path on which Qt looks
    // for shortcuts.
    QTest::keyClick(window->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(terminated, 1);
    // The count goes from 1 to 2, which shows that the shortcut and the menu entry each quit once
    // and end in the same callback.
    theFlow().mainMenu()->actions().at(4)->trigger();
    EXPECT_EQ(terminated, 2);
}

TEST_F(SignedOutFlow, TheSupportEntryOpensTheFeedbackFormWithoutANavigationHandler)
{
    // The null service is enough, as the test opens forms and types into one but does not send it.
    FeedbackScenes::registerScenes([] { return std::shared_ptr<UserFeedbackServicing>(); });
    theFlow().start();
    theFlow().mainMenu()->actions().at(0)->trigger();
    EXPECT_FALSE(shown()); // the popover makes room for the window
    EXPECT_TRUE(alerts.empty());
    WindowController *window = presenter().feedbackWindowController();
    ASSERT_TRUE(window);
    auto *form = qobject_cast<FeedbackViewController *>(window->contentViewController());
    ASSERT_TRUE(form);
    EXPECT_TRUE(window->window()->isVisible());
    // In the signed-out flow nobody handles the form's navigation, so the completion stays empty,
    // while the form in the signed-in flow has one.
    EXPECT_FALSE(form->actionCompletion);
    EXPECT_FALSE(form->additionalInfoContainer->isHidden()); // the contact fields
    // A second request replaces the window with a new, empty form.
    form->textView->setPlainText(QStringLiteral("typed"));
    // The window is already open with text in it. Finding an empty text view afterwards shows that
    // the old form was not simply brought to the front.
    theFlow().mainMenu()->actions().at(0)->trigger();
    auto *second = qobject_cast<FeedbackViewController *>(presenter().feedbackWindowController()->contentViewController());
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->textView->toPlainText().isEmpty());
    // TearDown does not remove scenes, and a later test expects the about entry to find none and
    // show a notice.
    Storyboard::remove(QStringLiteral("Supplementary"));
}

TEST_F(SignedOutFlow, FirstLaunchShowsTheSignupScreenOnEveryClickButStartShowsLogin)
{
    // Undoes the setting from SetUp, so the flow takes this for the first launch.
    ApplicationController::userDefaults().removeObject(QString(DefaultsKey::firstLaunchKey));
    theFlow().start();
    EXPECT_EQ(screen(), presenter().loginScreen());
    // The popover is open after the start, so the first click closes it and the second opens it
    // again, now on the signup screen.
    host.item.performClick();
    host.item.performClick();
    EXPECT_EQ(screen(), presenter().signupScreen());
}

TEST_F(SignedOutFlow, PasswordWithoutSecondFactorStoresTheSessionAndSwitchesToSignedIn)
{
    theFlow().start();
    // The request stays open until the stored completion is run, which gives the test time to look
    // at the state in between.
    theFlow().login(QStringLiteral("ada@example.com"), QStringLiteral("pw"));
    // While the request is out the status item and outside clicks do nothing.
    EXPECT_FALSE(host.item.isEnabled());
    EXPECT_FALSE(theFlow().eventMonitor().isRunning());
    // The item is disabled while the request is out, so this click must not close the popover. A
    // toggle here would hide the screen that is to show the answer.
    host.item.performClick();
    EXPECT_TRUE(shown());

    auto completion = std::move(auth->logins.front().second);
    // The arguments are the token, the second factor's name and the error. With no second factor
    // the flow stores the session and switches before this call returns.
    completion(QStringLiteral("tok"), std::nullopt, std::nullopt);
    EXPECT_EQ(host.signedInSwitches, 1);
    EXPECT_EQ(host.signedInStarts, 1);
    EXPECT_TRUE(flow.expired()); // released by the switch
    ASSERT_TRUE(UserSession::current());
    // The answer holds no address, so the session has to take it from the one typed in.
    EXPECT_EQ(UserSession::current()->credentials().email, QStringLiteral("ada@example.com"));
    EXPECT_EQ(UserSession::currentToken(), QStringLiteral("tok"));
    EXPECT_EQ(storedToken(), QStringLiteral("tok"));
}

TEST_F(SignedOutFlow, SecondFactorInCapitalsAsksForTheCodeAndAWrongCodeKeepsTheState)
{
    theFlow().start();
    theFlow().login(QStringLiteral("ada@example.com"), QStringLiteral("pw"));
    // The method's name comes in capitals and still has to be recognised as the authenticator app,
    // which the session's method shows below.
    auth->logins.front().second(QStringLiteral("tok"), QStringLiteral("TOTP"), std::nullopt);
    EXPECT_EQ(theFlow().state().kind, Kind::verifyMFA);
    EXPECT_EQ(screen(), presenter().mfaScreen());
    const auto session = presenter().mfaScreen()->session;
    ASSERT_TRUE(session);
    EXPECT_EQ(session->mfaMethod(), MFAMethod::authenticatorApp);
    // The token is already known but must not be stored before the code is accepted, or the next
    // start could find a sign-in that was never finished.
    EXPECT_FALSE(storedToken());

    theFlow().verifyMFACode(QStringLiteral("111111"), MFAMethod::authenticatorApp, session);
    // A refused code leaves the flow waiting for another one: the state stays, the error appears
    // on the screen and the status item is usable again.
    auth->codes.front()(std::optional<ApiError>(apiError(ErrorType::invalid2faCode)));
    EXPECT_EQ(theFlow().state().kind, Kind::verifyMFA);
    EXPECT_TRUE(presenter().mfaScreen()->error().has_value());
    EXPECT_TRUE(host.item.isEnabled());
    // Closed and opened again: the same screen with the same session.
    host.item.performClick();
    // The click before this one closed the popover. The screen that comes back must carry the same
    // session object, as the second code below is sent with it.
    host.item.performClick();
    EXPECT_EQ(screen(), presenter().mfaScreen());
    EXPECT_EQ(presenter().mfaScreen()->session, session);

    theFlow().verifyMFACode(QStringLiteral("222222"), MFAMethod::authenticatorApp, session);
    // The first answer was not removed from the queue, so front() is still the refused code and
    // back() is the one just sent.
    auth->codes.back()(std::nullopt);
    EXPECT_EQ(host.signedInSwitches, 1);
    EXPECT_EQ(storedToken(), QStringLiteral("tok"));
}

// \"sms\" matches none of the methods the flow knows, so there is no code screen it could show and
// the token is accepted as it is. It also works without a start() before it.
TEST_F(SignedOutFlow, UnknownSecondFactorNameSignsInAtOnce)
{
    theFlow().login(QStringLiteral("ada@example.com"), QStringLiteral("pw"));
    auth->logins.front().second(QStringLiteral("tok"), QStringLiteral("sms"), std::nullopt);
    EXPECT_EQ(host.signedInSwitches, 1);
}

TEST_F(SignedOutFlow, BackupCodeWithAnEmptyListShowsTheCodesScreenThenSignsIn)
{
    theFlow().login(QStringLiteral("ada@example.com"), QStringLiteral("pw"));
    auth->logins.front().second(QStringLiteral("tok"), QStringLiteral("backup_codes"), std::nullopt);
    const auto session = presenter().mfaScreen()->session;
    theFlow().verifyMFACode(QStringLiteral("abcd-efgh"), MFAMethod::backupCodes, session);
    EXPECT_EQ(auth->calls.last(), QStringLiteral("backup abcd-efgh"));
    // An empty list still counts as an answer with codes: the codes screen is shown and the switch
    // waits, so the count stays at 0 until the user is done with it.
    auth->backupCodes.front()(QStringList{}, std::nullopt);
    EXPECT_EQ(theFlow().state().kind, Kind::backupCodes);
    EXPECT_EQ(screen(), presenter().backupCodesScreen());
    EXPECT_EQ(host.signedInSwitches, 0);
    // Stands for leaving the codes screen, the step that finally makes the switch on this road.
    theFlow().finishSignInAfterBackupCodes();
    EXPECT_EQ(host.signedInSwitches, 1);
}

// The service refuses the account requests of a token whose second factor is
// still to come: they wait for the code, and go out once it is accepted, so
// the signed-in windows have the account's figures (also on the road through
// the new backup codes).
TEST_F(SignedOutFlow, TheAccountDataIsAskedForOnceTheSecondFactorIsPassed)
{
    // One way through the second factor: the name the service sends, and the method under which
    // the user then enters the code.
    struct Road {
        const char *name;
        const char *method;
        MFAMethod entered;
    };
    for (const Road road : {Road{"authenticator code", "totp", MFAMethod::authenticatorApp},
                            Road{"backup code with new codes", "backup_codes", MFAMethod::backupCodes}}) {
        SCOPED_TRACE(road.name);
        userApi->calls.clear();
        userApi->infoAnswers.clear();
        host.signedInSwitches = 0;
        // Each road gets a new flow, because the previous one was released by its switch. The
        // scripted service is kept, so its queues still hold the first road's calls and the newest
        // is at the back.
        auto made = SignedOutFlowController::make(host, auth, userApi);
        flow = made;
        host.flow = made;
        theFlow().start();
        theFlow().login(QStringLiteral("ada@example.com"), QStringLiteral("pw"));
        auth->logins.back().second(QStringLiteral("tok"), QString::fromLatin1(road.method), std::nullopt);
        const auto session = presenter().mfaScreen()->session;
        ASSERT_TRUE(session);
        // Lets work that is due now run, without moving time on, and then delivers queued events.
        // Only then does an empty call log mean that nothing was asked.
        clockScope.clock.advance(0);
        QCoreApplication::processEvents();
        EXPECT_EQ(userApi->calls.join(u',').toStdString(), "") << "asked before the code";
        // What was asked too early is refused, as the service does.
        for (auto &refused : userApi->infoAnswers)
            refused(std::nullopt, ApiError(apiError(ErrorType::mfaRequired)));
        userApi->calls.clear();
        userApi->infoAnswers.clear();

        theFlow().verifyMFACode(QStringLiteral("123456"), road.entered, session);
        if (road.entered == MFAMethod::backupCodes) {
            // A code in the answer leads to the codes screen first, so on this road the account
            // requests have to go out after the screen is finished.
            auth->backupCodes.back()(QStringList{QStringLiteral("aaaa-bbbb")}, std::nullopt);
            EXPECT_EQ(theFlow().state().kind, Kind::backupCodes);
            theFlow().finishSignInAfterBackupCodes();
        } else {
            auth->codes.back()(std::nullopt);
        }
        EXPECT_EQ(host.signedInSwitches, 1);
        clockScope.clock.advance(0);
        QCoreApplication::processEvents();
        // Compared as one text: settings first, then info, each exactly once and with the token of
        // this sign-in.
        EXPECT_EQ(userApi->calls.join(u',').toStdString(), "settings tok,info tok");
        ASSERT_EQ(userApi->infoAnswers.size(), 1u);
        userApi->infoAnswers.front()(
            QJsonObject{{"email", "ada@example.com"}, {"username", "ada"}, {"trov_count", 3}, {"remaining_trovs", 37}},
            std::nullopt);
        ASSERT_TRUE(UserSession::current());
        // It must be the very session the code screen held. A new one made at the switch would not
        // carry what was gathered on the way.
        EXPECT_EQ(UserSession::current(), session);
        ASSERT_TRUE(session->userInfo());
        // The answer has 37 in remaining_trovs, and reading it back from the session shows that
        // the late answer was taken in after the flow had been released.
        EXPECT_EQ(session->userInfo()->remainingTrovs, 37);
    }
}

TEST_F(SignedOutFlow, FailedPasswordSignInShowsTheErrorAgainInAReopenedPopover)
{
    theFlow().start();
    theFlow().login(QStringLiteral("ada@example.com"), QStringLiteral("pw"));
    // The user closes the popover while the request is still out. The failure has to open it
    // again, as the error would otherwise go unseen.
    presenter().closeAll();
    auth->logins.front().second(std::nullopt, std::nullopt,
                                std::optional<ApiError>(NetworkError::notConnectedToInternet()));
    EXPECT_TRUE(shown());
    EXPECT_TRUE(presenter().loginScreen()->error().has_value());
    EXPECT_EQ(theFlow().state().kind, Kind::login);
    EXPECT_FALSE(UserSession::current());
}

TEST_F(SignedOutFlow, EmailStepWithoutSingleSignOnMovesToThePassword)
{
    theFlow().start();
    // Takes two requests in turn: a login process is created first, and its id then goes with the
    // question about single sign-on.
    theFlow().checkSSO(QStringLiteral("ada@example.com"));
    EXPECT_FALSE(host.item.isEnabled());
    answerProcess(QStringLiteral("proc"));
    ASSERT_EQ(auth->ssoChecks.size(), 1u);
    EXPECT_EQ(auth->calls.last(), QStringLiteral("sso ada@example.com proc"));
    // False means that the address has no single sign-on. The form moves on to the password, and
    // the login process made for the check is not polled.
    auth->ssoChecks.front().second(false, std::nullopt, std::nullopt);
    EXPECT_TRUE(host.item.isEnabled());
    EXPECT_EQ(presenter().loginScreen()->loginStep, LoginViewController::LoginStep::password);
    EXPECT_FALSE(theFlow().isPolling());
}

TEST_F(SignedOutFlow, SingleSignOnOpensTheAuthorizationPageAndCompletesByPolling)
{
    theFlow().start();
    theFlow().checkSSO(QStringLiteral("ada@example.com"));
    answerProcess(QStringLiteral("proc"));
    // The address to open comes with the answer itself, unlike the browser sign-in, which builds
    // its page from the configured account address.
    auth->ssoChecks.front().second(true, QStringLiteral("https://idp.example/authorize?x=1"), std::nullopt);
    EXPECT_EQ(theFlow().state().kind, Kind::ssoAuth);
    EXPECT_EQ(screen(), presenter().ssoAuthScreen());
    EXPECT_TRUE(shown()); // unlike the browser sign-in, the popover stays
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), QUrl(QStringLiteral("https://idp.example/authorize?x=1")));

    EXPECT_TRUE(auth->statusRequests.empty()); // the first tick comes after 5 s
    tick();
    ASSERT_EQ(auth->statusRequests.size(), 1u);
    // The status request has to carry the client id the flow made for this attempt, which is what
    // the queue keeps beside the completion.
    EXPECT_EQ(auth->statusRequests.front().first, *theFlow().loginClientId());
    answerStatus({QStringLiteral("completed"), QStringLiteral("tok-sso"), QStringLiteral("sso@example.com"), {}});
    EXPECT_EQ(host.signedInSwitches, 1);
    EXPECT_EQ(UserSession::current()->credentials().email, QStringLiteral("sso@example.com"));
    EXPECT_EQ(storedToken(),
              QStringLiteral("tok-sso"));
}

TEST_F(SignedOutFlow, AnAuthorizationAddressThatIsNoWebPageIsAnError)
{
    theFlow().start();
    theFlow().checkSSO(QStringLiteral("ada@example.com"));
    answerProcess(QStringLiteral("proc"));
    // A file address from the service must not reach the opener. The flow shows an error on the
    // login form instead and does not start polling.
    auth->ssoChecks.front().second(true, QStringLiteral("file:///etc/passwd"), std::nullopt);
    EXPECT_TRUE(opened.empty());
    ASSERT_TRUE(presenter().loginScreen()->error().has_value());
    EXPECT_FALSE(theFlow().isPolling());
}

TEST_F(SignedOutFlow, BrowserSignInOpensTheLoginPageClosesThePopoverAndReopensOnTheWaitingScreen)
{
    theFlow().start();
    theFlow().loginWithBrowser();
    // Copied, so the value is at hand for the two checks that follow: 36 characters and no
    // lower-case letter.
    const QString clientId = *theFlow().loginClientId();
    EXPECT_EQ(clientId.size(), 36);
    EXPECT_EQ(clientId, clientId.toUpper());
    // The space checks the encoding: \"p 1\" has to appear as p%201 in the query of the opened
    // page.
    answerProcess(QStringLiteral("p 1"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front().toString(QUrl::FullyEncoded),
              QStringLiteral("https://accounts.example/login?login_id=p%201"));
    EXPECT_FALSE(shown());
    EXPECT_EQ(theFlow().state().kind, Kind::ssoAuth);
    // The popover closed when the browser opened. The click brings it back on the waiting screen,
    // which keeps the opened address.
    host.item.performClick();
    EXPECT_EQ(screen(), presenter().ssoAuthScreen());
    EXPECT_EQ(presenter().ssoAuthScreen()->authUrl, opened.front());
}

// How each status answer steers the polling.
TEST_F(SignedOutFlow, StatusAnswersKeepOrStopThePolling)
{
    // One status answer and its effect. The last flag means a completed sign-in; such a row is not
    // checked for polling, since its flow is gone.
    struct Case {
        const char *name;
        AuthServicing::LoginProcessStatus status;
        std::optional<ApiError> error;
        bool keepsPolling;
        bool signsIn;
    };
    // Polling goes on for an unknown status, an empty one or a lost connection, as a later answer
    // may differ. It ends on a completed status or on an error that asking again would not change.
    // \"complete\" is not \"completed\", so it counts as unknown.
    const std::vector<Case> cases{
        // Completed without what it needs to sign in: it never will, and says so.
        {"completed without e-mail", {QStringLiteral("completed"), QStringLiteral("t"), {}, {}}, {}, false, false},
        {"completed without token", {QStringLiteral("completed"), {}, QStringLiteral("e@x.y"), {}}, {}, false, false},
        {"almost completed", {QStringLiteral("complete"), QStringLiteral("t"), QStringLiteral("e@x.y"), {}}, {}, true, false},
        {"no status", {}, {}, true, false},
        {"network failure", {}, ApiError(NetworkError::notConnectedToInternet()), true, false},
        {"unknown login", {}, ApiError(apiError(ErrorType::unknownLoginUuid)), false, false},
        {"unreadable answer", {}, ApiError(apiError(ErrorType::invalidJson)), false, false},
        {"completed", {QStringLiteral("completed"), QStringLiteral("t"), QStringLiteral("e@x.y"), {}}, {}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new service for each row empties its queues, so the request counts at the end of the
        // round belong to that row alone.
        auth = std::make_shared<ScriptedAuth>();
        host.signedInSwitches = 0;
        auto made = SignedOutFlowController::make(host, auth, std::make_shared<QuietUserApi>());
        flow = made;
        host.flow = made;
        theFlow().loginWithBrowser();
        answerProcess(QStringLiteral("proc"));
        tick();
        answerStatus(c.status, c.error);
        EXPECT_EQ(host.signedInSwitches, c.signsIn ? 1 : 0);
        // A sign-in releases the flow, and the checks below go through theFlow(), so they must not
        // be reached in that case.
        if (c.signsIn)
            continue;
        EXPECT_EQ(theFlow().isPolling(), c.keepsPolling);
        EXPECT_EQ(theFlow().state().kind, Kind::ssoAuth);
        // The first request was taken off the queue when it was answered. One more interval
        // therefore leaves exactly 1 request if polling goes on and 0 if it has stopped.
        tick();
        EXPECT_EQ(auth->statusRequests.size(), c.keepsPolling ? 1u : 0u);
        if (!c.keepsPolling) {
            EXPECT_TRUE(presenter().ssoAuthScreen()->error().has_value());
        }
    }
}

TEST_F(SignedOutFlow, OneStatusRequestAtATimeAndAnswersOfAnEndedAttemptAreDropped)
{
    theFlow().loginWithBrowser();
    answerProcess(QStringLiteral("proc"));
    // Three intervals pass in one step with the first request unanswered, so the second and third
    // ticks find it still out and send nothing.
    tick(3); // a slow service: the later ticks send nothing while one is out
    EXPECT_EQ(auth->statusRequests.size(), 1u);

    // Going back ends the attempt and clears its process id, but the status request is still on
    // its way and its answer has to be recognised as old.
    theFlow().goBack();
    EXPECT_FALSE(theFlow().isPolling());
    EXPECT_EQ(theFlow().state().kind, Kind::login);
    EXPECT_FALSE(theFlow().loginProcessId());
    // The old attempt's answer, even a completed one, signs nobody in.
    answerStatus({QStringLiteral("completed"), QStringLiteral("t"), QStringLiteral("e@x.y"), {}});
    // The late answer had all that a sign-in needs, so only the check that its attempt is over can
    // have kept the count at 0.
    EXPECT_EQ(host.signedInSwitches, 0);
    EXPECT_FALSE(UserSession::current());
    tick(2);
    EXPECT_TRUE(auth->statusRequests.empty());
}

TEST_F(SignedOutFlow, ANewAttemptReplacesTheOldOneAndItsLateAnswers)
{
    theFlow().loginWithBrowser();
    // Started before the first attempt was answered, so two process requests are waiting and are
    // answered below in the order they were made.
    theFlow().loginWithBrowser();
    ASSERT_EQ(auth->processes.size(), 2u);
    answerProcess(std::nullopt); // the first attempt's (cancelled) answer: ignored
    EXPECT_TRUE(opened.empty());
    // The old attempt's error must not appear either: the user is waiting for the second one, and
    // a message would seem to belong to that.
    EXPECT_FALSE(presenter().loginScreen()->error().has_value());
    answerProcess(QStringLiteral("second"));
    ASSERT_EQ(opened.size(), 1u);
    // The page carries the id given to the second attempt, which shows that the ignored answer
    // left the new attempt intact.
    EXPECT_TRUE(opened.front().toString().endsWith(QStringLiteral("login_id=second")));
}

TEST_F(SignedOutFlow, AddressRequestsShowTheirScreensAndChangeNoState)
{
    theFlow().start();
    // The scripted service answers at once, so the screen can be checked on the next line. The
    // same goes for the password reset below.
    theFlow().resendVerificationEmail(QStringLiteral("ada@example.com"));
    EXPECT_EQ(screen(), presenter().verificationScreen());
    EXPECT_EQ(presenter().verificationScreen()->email, QStringLiteral("ada@example.com"));
    theFlow().sendPasswordReset(QStringLiteral("bob@example.com"));
    EXPECT_EQ(screen(), presenter().resetPasswordScreen());
    EXPECT_EQ(presenter().resetPasswordScreen()->email, QStringLiteral("bob@example.com"));
    EXPECT_TRUE(host.item.isEnabled());
    // These screens lie on top of the login state without replacing it, which is why reopening the
    // popover leads back to the form.
    EXPECT_EQ(theFlow().state().kind, Kind::login);
    // Closed and reopened: the screen of the state, the login form.
    host.item.performClick();
    host.item.performClick();
    EXPECT_EQ(screen(), presenter().loginScreen());
}

TEST_F(SignedOutFlow, OpenedUrlsAreOnlyLogged)
{
    // A token in the address must have no effect: the flow stays in its initial state and no
    // session appears.
    theFlow().handleURL(QUrl(QStringLiteral("vantrel-trov://done?token=secret")));
    EXPECT_EQ(theFlow().state().kind, Kind::initial);
    EXPECT_FALSE(UserSession::current());
}
