// The handwriting canvas as the signed-in presenter shows it offscreen: in
// the popover, popped out into its own window with its strokes and
// background, the window's frame stored at closing and used again, the
// window's notifications and the recognition errors put into it.
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

#include "SignedInFlowTestSupport.h"
#include "app/DetachedCanvasWindow.h"
#include "app/SignedInPresenter.h"
#include "capture/CanvasViewController.h"
#include "capture/StrokeCGView.h"
#include "foundation/ApplicationController.h"
#include "platform/DesktopWindows.h"
#include "platform/NotificationCenter.h"
#include "platform/Scheduler.h"
#include "platform/Storyboard.h"
#include "platform/UserDefaults.h"
#include "platform/WindowController.h"
#include "ui/RoundedColoredButton.h"

using namespace vtt;
using namespace vtt::test;

namespace {

struct FlowSide final : ContainerViewNavigationActionDelegate, TrovResultViewActionDelegate, SignedInPresenterDelegate {
    QMenu menu;
    QList<NavigationAction::Case> actions;
    GlobalEventMonitor monitor{GlobalEventMonitor::mouseDownMask, [](const MaskedEventMonitor::GlobalEvent *) {}};
    QMenu *mainMenu() const override { return const_cast<QMenu *>(&menu); }
    void handleNavigationAction(const NavigationAction &action) override { actions << action.kind(); }
    void handleResultAction(const TrovResultAction &) override {}
    GlobalEventMonitor *eventMonitor() override { return &monitor; }
    void presenterWillShowPopover() override {}
};

std::shared_ptr<Stroke> doneStroke(QPointF from, QPointF to)
{
    auto stroke = Stroke::init(std::make_shared<StrokeSettings>());
    for (const QPointF &p : {from, to}) {
        StrokeSample sample;
        sample.location = p;
        stroke->appendSample(sample);
    }
    stroke->state = StrokeState::done;
    return stroke;
}

class DetachedCanvas : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::resetStandardForTesting();
        CanvasScenes::registerScenes();
        presenter = std::make_unique<SignedInPresenter>(item);
        presenter->setContainerViewDelegate(side);
        presenter->setResultViewDelegate(side);
        presenter->setPresenterDelegate(side);
    }
    void TearDown() override
    {
        presenter.reset();
        Storyboard::remove(QStringLiteral("Canvas"));
    }

    CanvasViewController *popoverCanvas() const
    {
        return qobject_cast<CanvasViewController *>(presenter->popover().contentViewController());
    }

    // The canvas in the shown popover with two strokes on lines.
    CanvasViewController *showCanvasWithStrokes()
    {
        presenter->showCanvas();
        CanvasViewController *canvas = popoverCanvas();
        if (!canvas)
            return nullptr;
        strokes = {doneStroke({100, 100}, {200, 150}), doneStroke({300, 120}, {340, 200})};
        canvas->cgView->restoreStrokes(strokes);
        canvas->onLinesBackground();
        return canvas;
    }

    ScopedManualClock time;
    StatusItem item;
    std::shared_ptr<FlowSide> side = std::make_shared<FlowSide>();
    std::unique_ptr<SignedInPresenter> presenter;
    QVector<std::shared_ptr<Stroke>> strokes;
};

} // namespace

TEST_F(DetachedCanvas, ThePopoverShowsTheCanvasAndForwardsItsRequests)
{
    presenter->showCanvas();
    EXPECT_TRUE(presenter->isPopoverShown());
    EXPECT_EQ(presenter->state().kind, PresenterState::Case::canvas);
    CanvasViewController *canvas = popoverCanvas();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(presenter->popover().contentSize(), QSize(1025, 545));
    canvas->scanButton->click(); // refused: nothing drawn
    canvas->backButton->click();
    EXPECT_EQ(side->actions, QList<NavigationAction::Case>{NavigationAction::Case::backFromCanvas});
    // Asked again while it shows, the same canvas stays.
    presenter->showCanvasInPopover();
    EXPECT_EQ(popoverCanvas(), canvas);
}

TEST_F(DetachedCanvas, PoppingOutMovesTheStrokesAndTheBackgroundIntoTheirOwnWindow)
{
    CanvasViewController *canvas = showCanvasWithStrokes();
    ASSERT_NE(canvas, nullptr);
    canvas->popOutButton->click();
    EXPECT_EQ(side->actions, QList<NavigationAction::Case>{NavigationAction::Case::popOutCanvas});
    presenter->popOutCanvas();

    ASSERT_TRUE(presenter->hasDetachedCanvasWindow());
    DetachedCanvasWindow *window = presenter->detachedCanvasWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vantrel Drawing"));
    EXPECT_EQ(window->minimumSize(), QSize(600, 400));
    // 800 x 600, as far as the screen has room for it with its frame.
    const QSize frameExtra = window->frameGeometry().size() - window->size();
    EXPECT_EQ(window->size(),
              QSize(800, 600).boundedTo(QGuiApplication::primaryScreen()->availableGeometry().size() - frameExtra));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(presenter->isPopoverShown());
    EXPECT_EQ(presenter->state().kind, PresenterState::Case::navigation);
    EXPECT_EQ(presenter->state().navigation.kind(), TrovNavigationState::Case::list);
    EXPECT_FALSE(presenter->pendingDetachCanvasStash().has_value());

    CanvasViewController *detached = presenter->detachedCanvas();
    ASSERT_NE(detached, nullptr);
    EXPECT_NE(detached, canvas);
    EXPECT_EQ(window->contentView(), detached->view());
    EXPECT_EQ(detached->cgView->strokeCollection()->strokes, strokes); // the same stroke objects
    EXPECT_EQ(detached->state, CanvasViewController::CanvasState::drawing);
    EXPECT_TRUE(detached->undoButton->isEnabled());
    EXPECT_EQ(detached->backgroundStyle, DrawBackground::Style::lines);
    EXPECT_TRUE(detached->canvasView->isDetachedMode());
    EXPECT_TRUE(detached->popOutButton->isHidden());
    EXPECT_GE(detached->canvasView->canvasView()->width(), 800);

    // Its requests reach the flow as the popover's did.
    side->actions.clear();
    detached->scanButton->click();
    EXPECT_EQ(side->actions, QList<NavigationAction::Case>{NavigationAction::Case::recognizeCanvas});
    // The failure of that recognition goes into this canvas.
    EXPECT_TRUE(presenter->showCanvasError(QStringLiteral("Network Error")));
    EXPECT_EQ(detached->errorLabel->text(), QStringLiteral("Network Error"));
    EXPECT_EQ(detached->state, CanvasViewController::CanvasState::error);

    // The popover's next canvas starts empty.
    presenter->closeDetachedCanvasWindow();
    presenter->showCanvas();
    ASSERT_NE(popoverCanvas(), nullptr);
    EXPECT_TRUE(popoverCanvas()->cgView->strokeCollection()->strokes.isEmpty());
}

TEST_F(DetachedCanvas, ClosingTheWindowHandsItsDrawingBackToThePopoversNextCanvasOnce)
{
    ASSERT_NE(showCanvasWithStrokes(), nullptr);
    presenter->popOutCanvas();
    DetachedCanvasWindow *window = presenter->detachedCanvasWindow();
    ASSERT_NE(window, nullptr);
    // Another stroke, drawn in the window.
    CanvasViewController *detached = presenter->detachedCanvas();
    ASSERT_NE(detached, nullptr);
    const auto third = doneStroke({500, 300}, {560, 340});
    detached->cgView->strokeCollection()->strokes.append(third);
    detached->onGridBackground();

    window->close(); // as the window manager's close button does
    EXPECT_FALSE(presenter->hasDetachedCanvasWindow());
    presenter->showCanvas();
    CanvasViewController *canvas = popoverCanvas();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->cgView->strokeCollection()->strokes, strokes + QVector<std::shared_ptr<Stroke>>{third});
    EXPECT_EQ(canvas->state, CanvasViewController::CanvasState::drawing);
    EXPECT_TRUE(canvas->undoButton->isEnabled());
    EXPECT_EQ(canvas->backgroundStyle, DrawBackground::Style::grid);
    EXPECT_FALSE(presenter->returnedCanvasStash().has_value());

    // Given back once: the canvas after the next one starts empty.
    presenter->showPopover(TrovNavigationState::list(), true);
    presenter->showCanvas();
    ASSERT_NE(popoverCanvas(), nullptr);
    EXPECT_NE(popoverCanvas(), canvas);
    EXPECT_TRUE(popoverCanvas()->cgView->strokeCollection()->strokes.isEmpty());
}

TEST_F(DetachedCanvas, ADrawingThePresenterEndsIsNotGivenBack)
{
    // Recognised (the flow closes the window), or the signed-in windows
    // closed: the next canvas starts empty.
    for (const bool recognised : {true, false}) {
        SCOPED_TRACE(recognised);
        ASSERT_NE(showCanvasWithStrokes(), nullptr);
        presenter->popOutCanvas();
        ASSERT_TRUE(presenter->hasDetachedCanvasWindow());
        if (recognised)
            presenter->closeDetachedCanvasWindow();
        else
            presenter->closeAuxiliaryWindows();
        EXPECT_FALSE(presenter->returnedCanvasStash().has_value());
        presenter->showCanvas();
        ASSERT_NE(popoverCanvas(), nullptr);
        EXPECT_TRUE(popoverCanvas()->cgView->strokeCollection()->strokes.isEmpty());
        presenter->showPopover(TrovNavigationState::list(), true);
    }
}

TEST_F(DetachedCanvas, PopOutDoesNothingUnlessTheShownPopoverHoldsTheCanvasAndNoWindowExists)
{
    // The popover closed.
    presenter->showCanvas();
    presenter->closePopover();
    presenter->popOutCanvas();
    EXPECT_FALSE(presenter->hasDetachedCanvasWindow());
    // Another state on show.
    presenter->showPopover(TrovNavigationState::list(), true);
    presenter->popOutCanvas();
    EXPECT_FALSE(presenter->hasDetachedCanvasWindow());
    // A window exists already.
    ASSERT_NE(showCanvasWithStrokes(), nullptr);
    presenter->popOutCanvas();
    DetachedCanvasWindow *first = presenter->detachedCanvasWindow();
    ASSERT_NE(first, nullptr);
    presenter->showCanvasInPopover();
    presenter->showPopoverForCurrentState();
    presenter->popOutCanvas();
    EXPECT_EQ(presenter->detachedCanvasWindow(), first);
}

TEST_F(DetachedCanvas, TheFrameIsStoredAtClosingAndUsedByTheNextWindow)
{
    ASSERT_NE(showCanvasWithStrokes(), nullptr);
    presenter->popOutCanvas();
    DetachedCanvasWindow *window = presenter->detachedCanvasWindow();
    ASSERT_NE(window, nullptr);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect moved(available.left() + 40, available.top() + 30, 700, 500);
    window->setGeometry(moved);
    window->close();
    EXPECT_FALSE(presenter->hasDetachedCanvasWindow());
    ASSERT_TRUE(ApplicationController::detachedCanvasFrame().has_value());
    EXPECT_EQ(ApplicationController::detachedCanvasFrame()->toRect(), moved);
    EXPECT_EQ(SignedInPresenter::savedDetachedCanvasFrame(), std::optional<QRect>(moved));

    // Closing and popping out again restores it.
    ASSERT_NE(showCanvasWithStrokes(), nullptr);
    presenter->popOutCanvas();
    ASSERT_TRUE(presenter->hasDetachedCanvasWindow());
    EXPECT_EQ(presenter->detachedCanvasWindow()->geometry(), moved);
}

TEST_F(DetachedCanvas, ClosingTheSeparateWindowsClosesTheCanvasWindowWithItsFrameStored)
{
    ASSERT_NE(showCanvasWithStrokes(), nullptr);
    presenter->popOutCanvas();
    ASSERT_TRUE(presenter->hasDetachedCanvasWindow());
    const QRect frame = presenter->detachedCanvasWindow()->geometry();
    presenter->closeAuxiliaryWindows();
    EXPECT_FALSE(presenter->hasDetachedCanvasWindow());
    ASSERT_TRUE(ApplicationController::detachedCanvasFrame().has_value());
    EXPECT_EQ(ApplicationController::detachedCanvasFrame()->toRect(), frame);
}

TEST_F(DetachedCanvas, AStoredFrameTooSmallOrOffEveryScreenIsNotUsed)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    struct Row {
        const char *name;
        QRect frame;
        bool used;
    } rows[] = {
        {"too narrow", QRect(available.topLeft(), QSize(500, 700)), false},
        {"too low", QRect(available.topLeft(), QSize(700, 399)), false},
        {"off every screen", QRect(available.right() + 100, available.top(), 600, 400), false},
        {"smallest", QRect(available.topLeft() + QPoint(10, 10), QSize(600, 400)), true},
        {"partly on a screen", QRect(available.right() - 100, available.top(), 600, 400), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ApplicationController::userDefaults().setString(QStringLiteral("detachedCanvasFrameKey"),
                                                        stringFromRect(QRectF(row.frame)));
        EXPECT_EQ(SignedInPresenter::savedDetachedCanvasFrame().has_value(), row.used);
    }
}

// A stored frame that still touches a screen (a screen that shrank since,
// or one from a larger one) opens within that screen's available area:
// moved in, and made smaller only down to the window's minimum.
TEST_F(DetachedCanvas, AStoredFrameOpensWithinTheScreenItIsOn)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Where the window's frame (the window manager's, title bar included)
    // ends up: its corners, or the whole area for a window larger than it.
    enum class Expect { unchanged, atBottomRight, atTopLeft, fillsTheArea };
    struct Row {
        const char *name;
        QRect stored;
        Expect expect;
    } rows[] = {
        {"within", QRect(available.topLeft() + QPoint(10, 10), QSize(600, 400)), Expect::unchanged},
        {"beyond the bottom right", QRect(available.bottomRight() - QPoint(100, 50), QSize(600, 400)),
         Expect::atBottomRight},
        {"above and left of it", QRect(available.topLeft() - QPoint(300, 200), QSize(600, 400)), Expect::atTopLeft},
        {"larger than the screen", QRect(available.topLeft() + QPoint(50, 50), available.size() + QSize(400, 300)),
         Expect::fillsTheArea},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ApplicationController::userDefaults().setString(QStringLiteral("detachedCanvasFrameKey"),
                                                        stringFromRect(QRectF(row.stored)));
        ASSERT_NE(showCanvasWithStrokes(), nullptr);
        presenter->popOutCanvas();
        DetachedCanvasWindow *window = presenter->detachedCanvasWindow();
        ASSERT_NE(window, nullptr);
        QApplication::processEvents();
        const QRect frame = window->frameGeometry();
        EXPECT_TRUE(available.contains(frame));
        switch (row.expect) {
        case Expect::unchanged: EXPECT_EQ(window->geometry(), row.stored); break;
        case Expect::atBottomRight:
            EXPECT_EQ(frame.bottomRight(), available.bottomRight());
            EXPECT_EQ(window->size(), row.stored.size());
            break;
        case Expect::atTopLeft:
            EXPECT_EQ(frame.topLeft(), available.topLeft());
            EXPECT_EQ(window->size(), row.stored.size());
            break;
        case Expect::fillsTheArea: EXPECT_EQ(frame, available); break;
        }
        presenter->closeDetachedCanvasWindow();
    }
}

TEST_F(DetachedCanvas, ANewWindowIsPlacedAtThePopoverAndKeptOnTheScreen)
{
    const QRect visible(0, 0, 1440, 875);
    const QSize size(800, 600);
    struct Row {
        QPoint topLeft;
        QPoint expected;
    } rows[] = {
        {{200, 175}, {200, 175}},  // fits: unchanged
        {{1000, 175}, {640, 175}}, // sticks out on the right
        {{-50, 500}, {0, 275}},    // left of the screen, below its bottom
    };
    for (const Row &row : rows)
        EXPECT_EQ(DetachedCanvasWindow::initialFrame(visible, size, row.topLeft), QRect(row.expected, size));
    // Larger than the area: it ends at the right and bottom edges.
    EXPECT_EQ(DetachedCanvasWindow::initialFrame(QRect(0, 0, 700, 500), size, QPoint(10, 10)),
              QRect(QPoint(-100, -100), size));
}

TEST_F(DetachedCanvas, ResizingTheWindowTellsTheCanvasesAndOtherWindowsDoNot)
{
    ASSERT_NE(showCanvasWithStrokes(), nullptr);
    presenter->popOutCanvas();
    DetachedCanvasWindow *window = presenter->detachedCanvasWindow();
    ASSERT_NE(window, nullptr);
    int posted = 0;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        CanvasViewController::windowDidResizeNotification, [&](const Notification &) { ++posted; });
    window->resize(900, 650);
    QApplication::processEvents();
    EXPECT_EQ(posted, 1);
    DetachedCanvasWindow other;
    other.show();
    other.resize(700, 450);
    QApplication::processEvents();
    EXPECT_EQ(posted, 1);
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(DetachedCanvas, ShowingTheCanvasBringsAMinimisedWindowBackAndClosesThePopover)
{
    ASSERT_NE(showCanvasWithStrokes(), nullptr);
    presenter->popOutCanvas();
    DetachedCanvasWindow *window = presenter->detachedCanvasWindow();
    ASSERT_NE(window, nullptr);
    presenter->showPopover(TrovNavigationState::list(), true);
    window->showMinimized();
    presenter->showCanvas();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(presenter->isPopoverShown());
    // The popover's levels stay as they are while the window exists.
    const int level = presenter->popover().level();
    presenter->setNormalWindowLevel();
    EXPECT_EQ(presenter->popover().level(), level);
}

namespace {

void sendMouse(QWidget *target, QEvent::Type type, const QPoint &global, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    const QPointF local = target->mapFromGlobal(QPointF(global));
    QMouseEvent event(type, local, QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Offscreen there is no tray: the popover hangs from the status item's place
// as it does under a tray icon.
void hangFromStatusItem(Popover &popover, const StatusItem &item)
{
    popover.setPresentation(Popover::Presentation::attached);
    popover.show(item.anchorRect());
}

// A press on the tool bar's empty middle (no control takes it), then a drag
// of the popover window by the offset.
void dragBackground(QWidget *pressed, QWidget *popoverWindow, const QPoint &offset)
{
    const QPoint start = pressed->mapToGlobal(QPoint(pressed->width() / 2, pressed->height() / 2));
    sendMouse(pressed, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // Within the drag distance nothing happens yet.
    sendMouse(popoverWindow, QEvent::MouseMove, start + QPoint(2, 1), Qt::NoButton, Qt::LeftButton);
    sendMouse(popoverWindow, QEvent::MouseMove, start + offset, Qt::NoButton, Qt::LeftButton);
}

} // namespace

TEST_F(DetachedCanvas, DraggingTheCanvasPopoverOffMovesItIntoItsOwnWindow)
{
    CanvasViewController *canvas = showCanvasWithStrokes();
    ASSERT_NE(canvas, nullptr);
    hangFromStatusItem(presenter->popover(), item);
    QWidget *popoverWindow = presenter->popover().window();
    const QPoint contentTopLeft = canvas->view()->mapToGlobal(QPoint(0, 0));
    dragBackground(canvas->topView, popoverWindow, QPoint(-40, 30));

    ASSERT_TRUE(presenter->hasDetachedCanvasWindow());
    DetachedCanvasWindow *window = presenter->detachedCanvasWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(presenter->isPopoverShown());
    EXPECT_EQ(presenter->state().kind, PresenterState::Case::navigation);
    EXPECT_FALSE(presenter->pendingDetachCanvasStash().has_value());
    CanvasViewController *detached = presenter->detachedCanvas();
    ASSERT_NE(detached, nullptr);
    EXPECT_EQ(window->contentView(), detached->view());
    EXPECT_EQ(detached->cgView->strokeCollection()->strokes, strokes);
    EXPECT_EQ(detached->backgroundStyle, DrawBackground::Style::lines);
    // Where the content was, moved by the drag and kept on the screen, its
    // frame too.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect initial =
        DetachedCanvasWindow::initialFrame(available, QSize(800, 600), contentTopLeft + QPoint(-40, 30));
    EXPECT_TRUE(available.contains(window->frameGeometry()));
    const QMargins margins(window->geometry().left() - window->frameGeometry().left(),
                           window->geometry().top() - window->frameGeometry().top(),
                           window->frameGeometry().right() - window->geometry().right(),
                           window->frameGeometry().bottom() - window->geometry().bottom());
    EXPECT_TRUE(initial.marginsAdded(margins).contains(window->geometry())) << "moved further than its frame";
}

TEST_F(DetachedCanvas, OtherContentsStayInThePopoverWhenDragged)
{
    presenter->showPopover(TrovNavigationState::list(), true);
    hangFromStatusItem(presenter->popover(), item);
    QWidget *popoverWindow = presenter->popover().window();
    dragBackground(popoverWindow, popoverWindow, QPoint(60, 60));
    EXPECT_TRUE(presenter->isPopoverShown());
    EXPECT_FALSE(presenter->hasDetachedCanvasWindow());
    EXPECT_FALSE(presenter->pendingDetachCanvasStash().has_value());
}

namespace {

// A navigation view that records whether the presenter shows its attach button.
class AttachAwareNavigationView final : public ViewController, public NavigationViewInput {
public:
    NavigationActionCompletion completion;
    std::optional<bool> detached;
    void setMainMenu(QMenu *) override {}
    void setActionCompletion(NavigationActionCompletion c) override { completion = std::move(c); }
    void setNavigationState(const TrovNavigationState &) override {}
    void setPopoverDetached(bool d) override { detached = d; }
};

class DetachedPopover : public DetachedCanvas {
protected:
    void SetUp() override
    {
        Storyboard::registry(QStringLiteral("Main")).registerScene(QStringLiteral("NavigationWindowController"), [this] {
            auto window = std::make_unique<WindowController>();
            auto content = std::make_unique<AttachAwareNavigationView>();
            navigation = content.get();
            window->setContentViewController(std::move(content));
            return std::unique_ptr<QObject>(std::move(window));
        });
        DetachedCanvas::SetUp();
    }
    void TearDown() override
    {
        DetachedCanvas::TearDown();
        Storyboard::remove(QStringLiteral("Main"));
    }

    // Drags the canvas popover off; gives the popover's frame before.
    QRect dragCanvasOff()
    {
        CanvasViewController *canvas = showCanvasWithStrokes();
        if (!canvas)
            return {};
        hangFromStatusItem(presenter->popover(), item);
        const QRect frame = presenter->popover().window()->frameGeometry();
        dragBackground(canvas->topView, presenter->popover().window(), QPoint(-40, 30));
        return frame;
    }

    AttachAwareNavigationView *navigation = nullptr;
};

bool keptAbove(const Popover &popover)
{
    const QWindow *handle = popover.window()->windowHandle();
    return (handle ? handle->flags() : popover.window()->windowFlags()).testFlag(Qt::WindowStaysOnTopHint);
}

} // namespace

// The canvas dragged off leaves the popover detached: it comes back where it
// was, framed, kept above others, with the attach button, and clicks
// elsewhere no longer close it; the attach button puts it back under the
// status item.
TEST_F(DetachedPopover, AfterTheDragOffThePopoverComesBackDetachedUntilAttached)
{
    side->monitor.start();
    const QRect before = dragCanvasOff();
    ASSERT_TRUE(presenter->hasDetachedCanvasWindow());
    EXPECT_TRUE(presenter->isDetachedState());
    EXPECT_EQ(presenter->originTopLeft(), before.topLeft());
    EXPECT_EQ(navigation->detached, std::optional<bool>(true));
    EXPECT_FALSE(side->monitor.isRunning());
    presenter->closeDetachedCanvasWindow();

    Popover &popover = presenter->popover();
    presenter->showPopoverForCurrentState();
    ASSERT_TRUE(popover.isShown());
    EXPECT_EQ(popover.contentViewController(), navigation);
    EXPECT_TRUE(popover.isDetached());
    // Its place, within the screen (hanging from the top edge, it stood a
    // point above the screen).
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(popover.window()->frameGeometry().topLeft(), QPoint(before.left(), std::max(before.top(), available.top())));
    EXPECT_TRUE(keptAbove(popover));
    EXPECT_FALSE(side->monitor.isRunning());
    // Kept on top when it loses the keyboard.
    emit popover.windowDidResignKey();
    EXPECT_TRUE(keptAbove(popover));

    // Moved by the user and closed: it comes back at its new place, also
    // after a failure, which hangs from the status item meanwhile.
    const QPoint moved = before.topLeft() + QPoint(50, 40);
    popover.window()->move(moved);
    presenter->closePopover();
    EXPECT_EQ(presenter->originTopLeft(), moved);
    presenter->showFailure(QStringLiteral("Failed"), QStringLiteral("m"), std::nullopt, false);
    EXPECT_FALSE(popover.isDetached());
    presenter->closeResultWindow();
    presenter->showPopoverForCurrentState();
    EXPECT_TRUE(popover.isDetached());
    EXPECT_EQ(popover.window()->frameGeometry().topLeft(), moved);
    // Closed by its own close button: the place is kept as well.
    const QPoint movedAgain = moved + QPoint(-20, 10);
    popover.window()->move(movedAgain);
    popover.window()->close();
    EXPECT_FALSE(popover.isShown());
    EXPECT_EQ(presenter->originTopLeft(), movedAgain);

    // A place beside the screen (it shrank meanwhile): it comes back within it.
    presenter->showPopoverForCurrentState();
    const QSize size = popover.window()->frameGeometry().size();
    popover.window()->move(available.bottomRight() - QPoint(40, 30));
    presenter->closePopover();
    presenter->showPopoverForCurrentState();
    EXPECT_TRUE(available.contains(popover.window()->frameGeometry()))
        << popover.window()->frameGeometry().x() << "," << popover.window()->frameGeometry().y();
    EXPECT_EQ(popover.window()->frameGeometry().size(), size);
    presenter->closePopover();

    presenter->showPopoverForCurrentState();
    ASSERT_TRUE(navigation->completion);
    navigation->completion(NavigationAction::plain(NavigationAction::Case::attachWindow));
    EXPECT_FALSE(presenter->isDetachedState());
    EXPECT_EQ(navigation->detached, std::optional<bool>(false));
    EXPECT_TRUE(popover.isShown());
    EXPECT_FALSE(popover.isDetached());
    EXPECT_TRUE(side->actions.contains(NavigationAction::Case::attachWindow));
    // Offscreen there is no tray: it shows as the ordinary window again.
    EXPECT_EQ(popover.presentation(), Popover::Presentation::window);
    side->monitor.stop();
}

// Without "kept on top", clicks elsewhere still close the detached popover
// and it drops to the normal level where the state says so.
TEST_F(DetachedPopover, NotKeptOnTopTheDetachedPopoverFollowsTheState)
{
    UserDefaults::standard().setBool(QStringLiteral("alwaysOnTopInDetachedStateKey"), false);
    side->monitor.start();
    dragCanvasOff();
    ASSERT_TRUE(presenter->isDetachedState());
    EXPECT_TRUE(side->monitor.isRunning());
    presenter->closeDetachedCanvasWindow();
    presenter->showPopover(TrovNavigationState::pdfConversion(), true);
    Popover &popover = presenter->popover();
    ASSERT_TRUE(popover.isDetached());
    emit popover.windowDidResignKey();
    EXPECT_EQ(popover.level(), Popover::normalWindowLevel);
    EXPECT_FALSE(keptAbove(popover));
    side->monitor.stop();
}

// A full-screen window counts for the event monitor's rules, except while
// the detached popover is kept on top; the detached popover still shows
// detached, not under the full-screen anchor.
TEST_F(DetachedPopover, AFullScreenWindowDoesNotCountForTheDetachedPopoverKeptOnTop)
{
    DesktopWindows::setActiveWindowFullScreenForTesting(true);
    EXPECT_TRUE(presenter->isFullscreenSpaceActive());
    presenter->popoverDidDetach();
    const struct {
        bool keptOnTop;
        bool counts;
    } cases[] = {{true, false}, {false, true}};
    for (const auto &c : cases) {
        UserDefaults::standard().setBool(QStringLiteral("alwaysOnTopInDetachedStateKey"), c.keptOnTop);
        EXPECT_TRUE(presenter->isFullscreenBackdropOnScreen());
        EXPECT_EQ(presenter->isFullscreenSpaceActive(), c.counts) << c.keptOnTop;
    }
    presenter->showPopoverForCurrentState();
    EXPECT_TRUE(presenter->popover().isDetached());
    DesktopWindows::setActiveWindowFullScreenForTesting(std::nullopt);
}
