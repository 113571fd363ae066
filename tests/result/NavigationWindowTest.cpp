// The main window as the application builds it: the presenter instantiates
// the registered navigation bar, hands it the menu, the request handler and
// the state, and the bar's commands reach the flow.
#include <QMenu>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/GlobalEventMonitor.h"
#include "app/SignedInPresenter.h"
#include "platform/Scheduler.h"
#include "platform/StatusItem.h"
#include "platform/Storyboard.h"
#include "result/ResultScenes.h"
#include "result/TrovNavigationViewController.h"
#include "capture/RegionSelection.h"
#include "library/LibraryScenes.h"
#include "pdf/PDFScenes.h"
#include "support/AccessibleTree.h"

using namespace vtt;

namespace {

// Plays both delegates of the presenter in one object and notes the kind of each request, so a
// test can see what arrived at the flow's end.
struct FlowSide final : ContainerViewNavigationActionDelegate, SignedInPresenterDelegate {
    QMenu menu;
    QList<NavigationAction::Case> actions;
    // The presenter is given a real monitor, but its callback does nothing, so mouse events have
    // no effect on the test.
    GlobalEventMonitor monitor{GlobalEventMonitor::mouseDownMask, [](const MaskedEventMonitor::GlobalEvent *) {}};
    // The method is const while callers expect a menu they can change, hence the cast. It is sound
    // because the menu is not itself a const object.
    QMenu *mainMenu() const override { return const_cast<QMenu *>(&menu); }
    void handleNavigationAction(const NavigationAction &action) override { actions << action.kind(); }
    GlobalEventMonitor *eventMonitor() override { return &monitor; }
    void presenterWillShowPopover() override {}
};

} // namespace

TEST(NavigationWindowTest, ThePresenterShowsTheRegisteredBarAndItsCommandsReachTheFlow)
{
    ScopedManualClock time;
    // The presenter instantiates the bar from the registered scenes, so this has to come before it
    // shows anything.
    result::registerScenes();
    StatusItem item;
    auto side = std::make_shared<FlowSide>();
    {
        // The inner block ends the presenter's life, and with it the bar's, before the scenes are
        // removed and while `item` and `side` still exist.
        SignedInPresenter presenter(item);
        presenter.setContainerViewDelegate(side);
        presenter.setPresenterDelegate(side);
        presenter.showPopover(TrovNavigationState::pdfList(), true);
        auto *bar = dynamic_cast<TrovNavigationViewController *>(presenter.navigationView());
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(presenter.popover().contentViewController(), bar);
        // Compares addresses: the bar must hold the flow's own menu and not a copy.
        EXPECT_EQ(bar->mainMenu(), &side->menu);
        EXPECT_EQ(bar->state().kind(), TrovNavigationState::Case::pdfList);
        EXPECT_GE(bar->view()->sizeHint().width(), TrovNavigationViewController::kContainerWidth);
        ASSERT_NE(bar->searchListViewController(), nullptr);
        // Asking the meta-object for the class name shows that the real search screen was put in,
        // without this test including that class's header.
        EXPECT_EQ(bar->searchListViewController()->metaObject()->className(),
                  QByteArray("vtt::TrovSearchListViewController"));
        // Showing the popover may already have raised requests; after this, just the click's own
        // is left to compare.
        side->actions.clear();
        bar->takeScreenshotButton()->click();
        EXPECT_EQ(side->actions, QList<NavigationAction::Case>{NavigationAction::Case::takeScreenshot});
        presenter.closePopover();
    }
    // Scenes are registered by name for the whole process, so they are taken out again lest they
    // carry over into the next test.
    Storyboard::remove(QStringLiteral("Main"));
    Storyboard::remove(QStringLiteral("List"));
    Storyboard::remove(QStringLiteral("Result"));
}

// A screen reader finds every control of the popover by its name: the bar's
// buttons, the search field, the editors' switch and text, the canvas's
// tools, the PDF screens.
TEST(NavigationWindowTest, EveryControlOfThePopoverHasANameOnTheAccessibilityTree)
{
    ScopedManualClock time;
    result::registerScenes();
    library::registerScenes();
    capture::registerScenes();
    pdf::registerScenes();
    StatusItem item;
    auto side = std::make_shared<FlowSide>();
    {
        SignedInPresenter presenter(item);
        presenter.setContainerViewDelegate(side);
        presenter.setPresenterDelegate(side);
        const QList<TrovNavigationState> states{TrovNavigationState::list(), TrovNavigationState::editorLatex(std::nullopt),
                                                TrovNavigationState::editorMarkdown(std::nullopt),
                                                TrovNavigationState::canvas(std::nullopt),
                                                TrovNavigationState::searchList(QStringLiteral("x")),
                                                TrovNavigationState::pdfList(), TrovNavigationState::pdfConversion()};
        // One presenter goes through the states in turn, so a control also has to keep its name
        // after a change from another screen.
        for (const TrovNavigationState &state : states) {
            presenter.showPopover(state, true);
            QWidget *window = presenter.popover().window();
            ASSERT_NE(window, nullptr);
            // Guards the next check: a window with no controls would have no unnamed ones either
            // and would pass without proving anything.
            EXPECT_GT(vtt::test::actionableControls(window, false).size(), 3) << int(state.kind());
            // Compares the list itself and not its length, so a failure prints the controls
            // concerned.
            EXPECT_EQ(vtt::test::unnamedControls(window), QStringList()) << int(state.kind());
        }
        presenter.closePopover();
    }
    // More modules were registered here than in the test above, so more names have to be cleared.
    for (const char *name : {"Main", "List", "Result", "ResultSupport", "Supplementary", "Canvas", "PDFConversion", "PDFList",
                             "Preferences"})
        Storyboard::remove(QString::fromLatin1(name));
}
