// The signed-in presenter offscreen: the stand-ins for windows that are not
// built yet, a scene that is registered, the failure view with its close
// timer, and when the global event monitor runs.
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <gtest/gtest.h>

#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include "SignedInFlowTestSupport.h"
#include "app/SignedInNotices.h"
#include "capture/ProcessingView.h"
#include "capture/RegionSelection.h"
#include "feedback/FeedbackViewController.h"
#include <QApplication>
#include "app/SignedInPresenter.h"
#include "result/tabs/FailureResultViewController.h"
#include "foundation/ApplicationController.h"
#include "platform/Alerts.h"
#include "platform/DesktopSession.h"
#include "platform/Scheduler.h"
#include "platform/Storyboard.h"
#include "platform/WindowController.h"

using namespace vtt;
using namespace vtt::test;

namespace {

// The flow's side: the status menu, the actions and the event monitor.
struct FakeFlowSide final : ContainerViewNavigationActionDelegate,
                            TrovResultViewActionDelegate,
                            SignedInPresenterDelegate {
    // Held by value, so its address stays fixed for the life of the fake. The scene test compares
    // the menu it was given against this address.
    QMenu menu;
    QList<NavigationAction::Case> actions;
    QList<TrovResultAction::Case> resultActions;
    int willShow = 0;
    // A real monitor with an empty handler. The tests read only whether it is running, so what it
    // would do with a mouse press does not matter here.
    GlobalEventMonitor monitor{GlobalEventMonitor::mouseDownMask, [](const MaskedEventMonitor::GlobalEvent *) {}};

    // The interface makes this a const method but asks for a mutable menu. The cast is sound
    // because the fixture creates the fake as a non-const object.
    QMenu *mainMenu() const override { return const_cast<QMenu *>(&menu); }
    // Keeps the kind alone and drops whatever else the action carries, so expectations are written
    // as plain lists of kinds in the order they arrived.
    void handleNavigationAction(const NavigationAction &action) override { actions << action.kind(); }
    void handleResultAction(const TrovResultAction &action) override { resultActions << action.kind(); }
    GlobalEventMonitor *eventMonitor() override { return &monitor; }
    void presenterWillShowPopover() override { ++willShow; }
    int lostFocus = 0;
    // Counts the report and leaves the popover open. The focus test can therefore tell the
    // presenter's report apart from a closing, which is left to the flow.
    void presenterPopoverLostFocus() override { ++lostFocus; }
};

// A navigation view of a registered scene.
class FakeNavigationView final : public ViewController, public NavigationViewInput {
public:
    // Null until the presenter hands over the status menu. Together with the two fields below it
    // shows which of the setup calls have reached the view.
    QMenu *menu = nullptr;
    NavigationActionCompletion completion;
    // Empty until a state has been set, so a view that was made but never told what to show
    // differs from one showing the list.
    std::optional<TrovNavigationState> state;
    void setMainMenu(QMenu *m) override { menu = m; }
    void setActionCompletion(NavigationActionCompletion c) override { completion = std::move(c); }
    void setNavigationState(const TrovNavigationState &s) override { state = s; }
    void setPopoverDetached(bool) override {}
};

// Holds what a presenter needs around it. The presenter is declared last, so even without the
// explicit reset it would be destroyed before the status item, the delegate object and the manual
// clock.
class SignedInPresenterTest : public ::testing::Test {
protected:
    // Called by the test instead of from SetUp, because scenes and the tray setting have to be in
    // place first. A scene registered after this call would come too late for the navigation view,
    // which exists as soon as this returns.
    void make()
    {
        presenter = std::make_unique<SignedInPresenter>(item);
        // One object plays the three delegate roles, so an action lands in the same lists
        // whichever view it came from.
        presenter->setContainerViewDelegate(side);
        presenter->setResultViewDelegate(side);
        presenter->setPresenterDelegate(side);
    }
    void TearDown() override
    {
        // The presenter goes first, while its delegates and the scene its views came from still
        // exist. For a test that has already reset it, or never made it, this does nothing.
        presenter.reset();
        // Scenes are registered through static calls and would outlast the fixture, so the next
        // test would get this test's view where it expects the notice.
        Storyboard::remove(QStringLiteral("Main"));
    }

    // Takes the place of real time for the timers: they run when a test advances the clock, so
    // seconds of waiting cost nothing and the moment of closing can be checked exactly.
    ScopedManualClock time;
    StatusItem item;
    std::shared_ptr<FakeFlowSide> side = std::make_shared<FakeFlowSide>();
    std::unique_ptr<SignedInPresenter> presenter;
};

} // namespace

// With no scene registered the presenter has to build its own notice view for the history and for
// a result. Both are followed here through one opening and closing of the popover.
TEST_F(SignedInPresenterTest, APartNotBuiltYetSaysSoAndStillOffersCaptureAndTheStatusMenu)
{
    make();
    presenter->showPopoverForCurrentState();
    EXPECT_TRUE(presenter->isPopoverShown());
    EXPECT_EQ(side->willShow, 1);
    EXPECT_EQ(presenter->state().kind, PresenterState::Case::navigation);
    // The cast is the real check: it yields null if the presenter made some other kind of view,
    // and the assertion then ends the test before the pointer is used.
    auto *notice = dynamic_cast<UnavailableViewController *>(presenter->navigationView());
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(presenter->popover().contentViewController(), notice);
    EXPECT_EQ(notice->text(), QStringLiteral("The history is not available yet."));
    EXPECT_TRUE(side->monitor.isRunning());

    // The click goes through the view's own button, so it also proves that the notice's button is
    // wired to the delegate set in make().
    notice->captureButton()->click();
    EXPECT_EQ(side->actions, QList<NavigationAction::Case>{NavigationAction::Case::takeScreenshot});

    // A recognised item: the stand-in of the result window shows its text.
    const Trov trov = Trov::initFromDictionary(QJsonObject{{"id", "i1"}, {"text", "x^2 + 1"}}).value();
    presenter->showResult(trov, HistoryPosition{}, TrovTimeline(), false);
    auto *result = dynamic_cast<UnavailableViewController *>(presenter->resultView());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(presenter->popover().contentViewController(), result);
    EXPECT_TRUE(result->view()->findChildren<QLabel *>().size() >= 2);
    // The labels are searched by text because their order inside the view is not fixed by a name.
    // The count above asks for at least two, so the text stands beside another label.
    bool found = false;
    for (QLabel *label : result->view()->findChildren<QLabel *>())
        found = found || label->text() == QStringLiteral("x^2 + 1");
    EXPECT_TRUE(found);

    // Closing must stop the monitor as well, or it would go on reacting to clicks for a popover
    // that is no longer there.
    presenter->closePopover();
    EXPECT_FALSE(presenter->isPopoverShown());
    EXPECT_FALSE(side->monitor.isRunning());
}

TEST_F(SignedInPresenterTest, ARegisteredSceneIsUsedAndItsActionsReachTheFlowFirst)
{
    // Only an observer: the factory moves ownership into the window controller, so this pointer is
    // good for as long as the presenter keeps that window.
    FakeNavigationView *view = nullptr;
    Storyboard::registry(QStringLiteral("Main")).registerScene(QStringLiteral("NavigationWindowController"), [&view] {
        auto window = std::make_unique<WindowController>();
        auto content = std::make_unique<FakeNavigationView>();
        view = content.get();
        window->setContentViewController(std::move(content));
        return std::unique_ptr<QObject>(std::move(window));
    });
    make();
    // Set by the factory, so a non-null value here shows that the scene was instantiated while the
    // presenter was being set up, before the popover was asked for.
    ASSERT_NE(view, nullptr);
    presenter->showPopover(TrovNavigationState::pdfList(), true);
    EXPECT_EQ(presenter->navigationView(), view);
    EXPECT_EQ(view->menu, &side->menu);
    ASSERT_TRUE(view->state);
    EXPECT_EQ(view->state->kind(), TrovNavigationState::Case::pdfList);
    ASSERT_TRUE(view->completion);
    // Called by hand as the view would do on a user's choice. The kind then has to appear in the
    // flow's list, which proves that the completion leads to the delegate.
    view->completion(NavigationAction::plain(NavigationAction::Case::openList));
    EXPECT_EQ(side->actions, QList<NavigationAction::Case>{NavigationAction::Case::openList});
}

// The second failure restarts the count. The first one at 0 s would close at 5 s; the second comes
// at 4 s, so the popover is still open at 8 s and closes at 9 s.
TEST_F(SignedInPresenterTest, AFailureClosesFiveSecondsAfterTheLastOne)
{
    // Set before make(), since closing after the delay is what happens with a status area. Without
    // one the previous view comes back instead, as the next test shows.
    ScopedTrayAvailability tray(true);
    make();
    presenter->showFailure(QStringLiteral("Network Error"), QStringLiteral("Check the connection."),
                           QStringLiteral("details"), true);
    EXPECT_TRUE(presenter->isPopoverShown());
    // Kept across the second failure and read again there, so the test also relies on the
    // presenter reusing one failure view and replacing its texts.
    auto *failure = dynamic_cast<FailureResultViewController *>(presenter->failureView());
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(presenter->popover().contentViewController(), failure);
    // The informative text stands in for the message.
    EXPECT_EQ(failure->titleTextField()->text(), QStringLiteral("Network Error"));
    EXPECT_EQ(failure->messageTextField()->text(), QStringLiteral("details"));
    EXPECT_EQ(failure->actionTextField()->text(), QStringLiteral("The image was copied to the clipboard."));
    // The state stays what it was.
    EXPECT_EQ(presenter->state().kind, PresenterState::Case::navigation);

    time.clock.advance(4.0);
    // With no informative text the message itself is shown, and the false flag has to clear the
    // clipboard line that the first failure left behind.
    presenter->showFailure(QStringLiteral("Second"), QStringLiteral("m"), std::nullopt, false);
    EXPECT_EQ(failure->titleTextField()->text(), QStringLiteral("Second"));
    EXPECT_EQ(failure->messageTextField()->text(), QStringLiteral("m"));
    EXPECT_TRUE(failure->actionTextField()->text().isEmpty());
    time.clock.advance(4.0);
    EXPECT_TRUE(presenter->isPopoverShown());
    time.clock.advance(1.0);
    EXPECT_FALSE(presenter->isPopoverShown());

    // Showing the popover again brings the previous view back.
    presenter->showPopoverForCurrentState();
    EXPECT_EQ(presenter->popover().contentViewController(), presenter->navigationView());
}

// Without a status area the popover is the application's window: the
// failure gives way to what it showed before instead of closing it.
TEST_F(SignedInPresenterTest, WithoutAStatusAreaAFailureGivesWayToTheWindowsView)
{
    ScopedTrayAvailability tray(false);
    make();
    presenter->showPopoverForCurrentState();
    // Remembered before the failure so that the end of the test can ask for this very view, and
    // not just for one of the same type.
    ViewController *before = presenter->popover().contentViewController();
    presenter->showFailure(QStringLiteral("Network Error"), QStringLiteral("m"), std::nullopt, false);
    EXPECT_NE(presenter->popover().contentViewController(), before);
    // The full five seconds in one step. The delay is the same as with a status area; what differs
    // is that the popover stays open when it ends.
    time.clock.advance(5.0);
    EXPECT_TRUE(presenter->isPopoverShown());
    EXPECT_EQ(presenter->popover().contentViewController(), before);
}

// The processing window has to exist with its view loaded from the start, yet stay hidden through
// showing and closing a result. The same controller must also survive closeResultWindow().
TEST_F(SignedInPresenterTest, TheProcessingWindowIsMadeLoadedAndKeptButNeverShown)
{
    // The capture scenes as the application registers them.
    capture::registerScenes();
    make();
    WindowController *processing = presenter->processingWindowController();
    ASSERT_NE(processing, nullptr);
    auto *content = qobject_cast<ProcessingViewController *>(processing->contentViewController());
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->isViewLoaded());
    // A control of the loaded view, so a non-null value shows that loading built the content and
    // did not merely set a flag.
    EXPECT_NE(content->spinner, nullptr);
    ASSERT_NE(processing->window(), nullptr);

    const Trov trov = Trov::initFromDictionary(QJsonObject{{"id", "i1"}, {"text", "x"}}).value();
    presenter->showPopoverForCurrentState();
    presenter->showResult(trov, HistoryPosition{}, TrovTimeline(), false);
    EXPECT_FALSE(processing->window()->isVisible());

    // Closes the popover the result was shown in too, which the next line checks. The processing
    // controller is compared by address, so a newly made one would fail.
    presenter->closeResultWindow();
    EXPECT_FALSE(presenter->isPopoverShown());
    EXPECT_EQ(presenter->processingWindowController(), processing);
    EXPECT_FALSE(processing->window()->isVisible());
    // Done here and not left to TearDown, so that the presenter's windows are gone before the two
    // boards below are removed. TearDown itself removes only \"Main\".
    presenter.reset();
    for (const char *board : {"Supplementary", "Canvas"})
        Storyboard::remove(QString::fromLatin1(board));
}

TEST_F(SignedInPresenterTest, WindowsNotBuiltYetShowANoticeInsteadOfNothing)
{
    make();
    // Declared before the responder that writes to it by reference, and so destroyed after it.
    QStringList notices;
    ScopedAlertResponder responder([&](const Alert &alert) {
        notices << alert.messageText;
        return 0;
    });
    presenter->showPopoverForCurrentState();
    // The popover has to close even though no preferences window follows, since the notice takes
    // the window's place.
    presenter->showPreferences(0);
    EXPECT_FALSE(presenter->isPopoverShown());
    presenter->showAbout();
    presenter->showFeedback();
    // Comparing the whole list checks three things together: one notice per request, the right
    // title for each, and the order of the requests.
    EXPECT_EQ(notices, (QStringList{QStringLiteral("Preferences…"), QStringLiteral("About Vantrel Troving Tool"),
                                    QStringLiteral("Contact Support…")}));
    presenter->closeAuxiliaryWindows();
}

TEST_F(SignedInPresenterTest, TheFeedbackFormForwardsItsNavigationToTheFlow)
{
    // The factory hands out a null service. That is enough here because the test presses the guide
    // button and does not send the form.
    FeedbackScenes::registerScenes([] { return std::shared_ptr<UserFeedbackServicing>(); });
    make();
    presenter->showPopoverForCurrentState();
    presenter->showFeedback();
    EXPECT_FALSE(presenter->isPopoverShown());
    QWidget *window = nullptr;
    // Looks for the window among the application's top-level widgets by object name. Visibility is
    // part of the test, so a window that was made but not shown does not count.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->objectName() == QStringLiteral("FeedbackWindow") && top->isVisible())
            window = top;
    ASSERT_TRUE(window);
    auto *guide = window->findChild<QPushButton *>(QStringLiteral("userGuideButton"));
    ASSERT_TRUE(guide);
    guide->click();
    EXPECT_EQ(side->actions, QList<NavigationAction::Case>{NavigationAction::Case::openUserGuide});
    // The window is closed before its scene is removed, and the board is removed by hand because
    // TearDown does not cover it.
    presenter->closeAuxiliaryWindows();
    Storyboard::remove(QStringLiteral("Supplementary"));
}

TEST_F(SignedInPresenterTest, TheEventMonitorRunsByState)
{
    make();
    // Each row names a state and whether the monitor should run in it. The navigation field
    // matters in the navigation rows alone; the others fill it with the list.
    const struct {
        PresenterState::Case kind;
        TrovNavigationState navigation;
        bool runs;
    } cases[] = {
        {PresenterState::Case::navigation, TrovNavigationState::list(), true},
        {PresenterState::Case::navigation, TrovNavigationState::pdfConversion(), false}, // no full-screen window
        {PresenterState::Case::result, TrovNavigationState::list(), true},
        {PresenterState::Case::canvas, TrovNavigationState::list(), false},
    };
    for (const auto &c : cases) {
        // Stopped at the top of each round, so a monitor left running by the row before cannot
        // pass for one started by this row.
        side->monitor.stop();
        if (c.kind == PresenterState::Case::navigation)
            presenter->showNavigation(c.navigation);
        else if (c.kind == PresenterState::Case::result)
            presenter->showResult(std::nullopt, std::nullopt, TrovTimeline(), false);
        else
            presenter->showCanvasInPopover();
        // Asked for directly, so the answer depends on the state just set and not on whether the
        // show call happened to restart the monitor itself.
        presenter->restartEventMonitorForState(*side);
        EXPECT_EQ(side->monitor.isRunning(), c.runs) << presenter->state().description().toStdString();
    }
    side->monitor.stop();
}

TEST_F(SignedInPresenterTest, OnWaylandTheFocusLeavingTheApplicationStandsForAClickElsewhere)
{
    ScopedTrayAvailability tray(true);
    make();
    // The popover counts the focus as lost once it has stayed away a while.
    const auto settle = [this] {
        // The first turn delivers the activation events and then moves the clock by the settle
        // delay. The other two add no time and give follow-up events a chance to arrive.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::processEvents();
            time.clock.advance(turn == 0 ? Popover::focusSettleDelay : 0);
        }
    };
    // The same steps run on both kinds of session. X11 is the control: there the loss of focus
    // must not be reported.
    for (const auto kind : {DesktopSession::Kind::x11, DesktopSession::Kind::waylandXWayland}) {
        DesktopSession::setKindForTesting(kind);
        side->lostFocus = 0;
        presenter->showPopover(TrovNavigationState::list(), true);
        ASSERT_TRUE(presenter->popover().isShown());
        QWindow *window = presenter->popover().window()->windowHandle();
        ASSERT_TRUE(window);
        // Synchronous delivery has Qt handle the activation before the call returns, so the order
        // of focus changes is exactly the order of these lines.
        QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(window);
        // The focus moves to another window of the application: the popover stays.
        QWidget other;
        other.show();
        QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(other.windowHandle());
        settle();
        EXPECT_EQ(side->lostFocus, 0);
        // Another program takes it.
        QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(window);
        // A null window tells Qt that no window of this application has the focus, which is how it
        // looks when another program takes over.
        QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(nullptr);
        settle();
        EXPECT_EQ(side->lostFocus, kind == DesktopSession::Kind::x11 ? 0 : 1) << int(kind);
    }
    // The override is static and would carry over to later tests, so it is cleared once both
    // rounds are done.
    DesktopSession::setKindForTesting(std::nullopt);
}

TEST_F(SignedInPresenterTest, TheStatusItemPlaceFallsBackToTheTopRightOfTheScreen)
{
    // Needs just the status item, so no presenter is made; TearDown copes with the empty pointer.
    const QRect place = statusItemButtonScreenFrame(item);
    // Offscreen there is no tray: a place at the top right of the screen.
    EXPECT_EQ(place, item.anchorRect());
    EXPECT_FALSE(place.isNull());
}
