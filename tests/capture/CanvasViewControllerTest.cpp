// The handwriting canvas screen offscreen: its states and their controls,
// strokes drawn with mouse events, the scan and what it sends, the error
// panel, the stored background and the detached drawing area.
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "HandwritingTestSupport.h"
#include "capture/CanvasViewController.h"
#include "capture/StrokeCGView.h"
#include "foundation/ApplicationController.h"
#include "foundation/DrawnStackV3.h"
#include "platform/NotificationCenter.h"
#include "platform/ProgressIndicator.h"
#include "platform/Scheduler.h"
#include "platform/Storyboard.h"
#include "platform/UserDefaults.h"
#include "ui/RoundedColoredButton.h"

using namespace vtt;
using namespace vtt::test;
using State = CanvasViewController::CanvasState;

namespace {

// Runs the canvas controller without its owner: requests land in `actions`, and strokes go in as
// real mouse events, so the drawing view's own handling is tested too.
class CanvasScreen : public ::testing::Test {
protected:
    // The chosen background is written to the standard settings, so without this reset a test
    // could start with the style an earlier one stored.
    void SetUp() override { UserDefaults::resetStandardForTesting(); }

    // A loaded canvas whose requests are recorded.
    std::unique_ptr<CanvasViewController> make()
    {
        auto canvas = std::make_unique<CanvasViewController>();
        // Set before the view loads, so a request made during loading would be recorded too. The
        // callback refers to the fixture, which outlives the canvases the tests hold as locals.
        canvas->setActionCompletion([this](const NavigationAction &action) { actions << action; });
        canvas->view();
        return canvas;
    }

    // Mouse events on the drawing view at points of its y-up space.
    static void send(StrokeCGView &view, QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        // Qt counts y downwards from the top, so the point is flipped by the view's height: in a
        // view 600 high, y = 100 becomes 500. The height is read for each event, so the view needs
        // its final size before drawing starts.
        const QPointF local(p.x(), view.height() - p.y());
        QMouseEvent event(type, local, view.mapToGlobal(local), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }
    // One whole stroke: a press at the first point, a move to each further one and a release at
    // the last. The list must not be empty, as its first point is read unchecked.
    static void drawStroke(CanvasViewController &canvas, std::initializer_list<QPointF> points)
    {
        StrokeCGView &view = *canvas.cgView;
        auto it = points.begin();
        send(view, QEvent::MouseButtonPress, *it, Qt::LeftButton, Qt::LeftButton);
        // A move names no button of its own but reports the left one as held, as Qt does while
        // dragging.
        for (++it; it != points.end(); ++it)
            send(view, QEvent::MouseMove, *it, Qt::NoButton, Qt::LeftButton);
        // The release repeats the last position and reports no button as held any more, which ends
        // the stroke.
        send(view, QEvent::MouseButtonRelease, *(points.end() - 1), Qt::LeftButton, Qt::NoButton);
    }

    // What each state leaves enabled and shown.
    static void expectControls(CanvasViewController &canvas, bool back, bool backgrounds, bool tools, bool active,
                               bool animating, bool scanShown)
    {
        // `back` is checked apart from the rest because an error leaves the way back open while
        // the other controls are off.
        EXPECT_EQ(canvas.backButton->isEnabled(), back);
        EXPECT_EQ(canvas.dotsBackgroundButton->isEnabled(), backgrounds);
        EXPECT_EQ(canvas.gridBackgroundButton->isEnabled(), backgrounds);
        EXPECT_EQ(canvas.linesBackgroundButton->isEnabled(), backgrounds);
        EXPECT_EQ(canvas.drawButton->isEnabled(), tools);
        EXPECT_EQ(canvas.eraseButton->isEnabled(), tools);
        EXPECT_EQ(canvas.cgView->isActive, active);
        EXPECT_EQ(canvas.networkProgressIndicator->isAnimating(), animating);
        // `isHidden()` tells whether the button itself was hidden, so the check also holds for a
        // canvas whose window was never shown, where `isVisible()` would be false in either case.
        EXPECT_EQ(!canvas.scanButton->isHidden(), scanShown);
    }

    // No test here advances this clock, so what they check has to hold without any time passing on
    // it.
    ScopedManualClock time;
    // Collects the requests of every canvas made within one test, in the order they were sent.
    QList<NavigationAction> actions;
};

} // namespace

TEST_F(CanvasScreen, AFreshCanvasIsEmptyWithItsHintAndTheDrawingViewOnTheBackground)
{
    const auto canvas = make();
    EXPECT_EQ(canvas->state, State::empty);
    // With nothing drawn all tools are ready, but there is no Scan button yet.
    expectControls(*canvas, true, true, true, true, false, false);
    EXPECT_FALSE(canvas->undoButton->isEnabled());
    EXPECT_FALSE(canvas->redoButton->isEnabled());
    EXPECT_TRUE(canvas->isInfoViewShown());
    EXPECT_FALSE(canvas->isErrorViewShown());
    // The text is compared exactly, including the two spaces after "your".
    EXPECT_EQ(canvas->infoLabel->text(), QStringLiteral("Handwrite your  formula here."));
    EXPECT_EQ(canvas->scanButton->text(), QStringLiteral("Scan"));
    EXPECT_EQ(canvas->popOutButton->toolTip(), QStringLiteral("Open in resizable window"));
    EXPECT_EQ(canvas->canvasView->documentView(), canvas->cgView.data());
    EXPECT_EQ(canvas->cgView->drawingMode, StrokeCGView::DrawingMode::drawing);
    EXPECT_TRUE(canvas->cgView->strokeCollection()->strokes.isEmpty());
    EXPECT_EQ(canvas->view()->size(),
              QSize(CanvasViewController::popoverWidth, CanvasViewController::popoverHeight));
}

TEST_F(CanvasScreen, AStrokeStartsTheDrawingStateAndUndoRedoFollowTheDrawingView)
{
    const auto canvas = make();
    canvas->view()->show();
    drawStroke(*canvas, {{100, 100}, {140, 120}, {180, 160}});
    EXPECT_EQ(canvas->state, State::drawing);
    expectControls(*canvas, true, true, true, true, false, true);
    EXPECT_FALSE(canvas->isInfoViewShown());
    EXPECT_TRUE(canvas->undoButton->isEnabled());
    EXPECT_FALSE(canvas->redoButton->isEnabled());

    // Undo marks the stroke as deleted and leaves it in the collection, which is why `first()` is
    // still valid afterwards and redo can set the same stroke back to done.
    canvas->undoButton->click();
    EXPECT_EQ(canvas->cgView->strokeCollection()->strokes.first()->state, StrokeState::deleted);
    EXPECT_FALSE(canvas->undoButton->isEnabled());
    EXPECT_TRUE(canvas->redoButton->isEnabled());
    canvas->redoButton->click();
    EXPECT_EQ(canvas->cgView->strokeCollection()->strokes.first()->state, StrokeState::done);

    // Entering a state disables both until the drawing view reports again.
    canvas->onCloseErrorView();
    EXPECT_FALSE(canvas->undoButton->isEnabled());
    EXPECT_FALSE(canvas->redoButton->isEnabled());
}

TEST_F(CanvasScreen, ScanSendsOnlyTheDoneStrokesWithTheDrawingAreaAndTheBackground)
{
    const auto canvas = make();
    canvas->view()->show();
    // Chosen before scanning so that the style found in the request is one this test set.
    canvas->onGridBackground();
    drawStroke(*canvas, {{100, 100}, {140, 120}});
    drawStroke(*canvas, {{300, 200}, {320, 240}});
    // A stroke still being drawn stays out.
    send(*canvas->cgView, QEvent::MouseButtonPress, {500, 300}, Qt::LeftButton, Qt::LeftButton);
    send(*canvas->cgView, QEvent::MouseMove, {520, 310}, Qt::NoButton, Qt::LeftButton);
    // Proves that the third stroke was really begun. Otherwise the count of two below would also
    // hold if the press had been ignored.
    ASSERT_NE(canvas->cgView->strokeCollection()->activeStroke, nullptr);

    canvas->scanButton->click();
    ASSERT_EQ(actions.size(), 1);
    // Checked before `stack()` is dereferenced, since the strokes are expected with this kind of
    // request.
    ASSERT_EQ(actions.first().kind(), NavigationAction::Case::recognizeCanvas);
    const DrawnStackV3 stack = *actions.first().stack();
    ASSERT_EQ(stack.strokes.size(), 2);
    EXPECT_EQ(stack.strokes[0], canvas->cgView->strokeCollection()->strokes[0]);
    // The sample is back at the point given to `drawStroke`: the flip in `send` and the one in the
    // drawing view cancel out, so strokes are kept in y-up coordinates.
    EXPECT_EQ(stack.strokes[1]->samples.first().location, QPointF(300, 200));
    EXPECT_EQ(stack.orientation, 0);
    // The size is that of the whole drawing view and not of the strokes' bounds: nothing here is
    // drawn beyond x = 520, yet the width is over 900.
    EXPECT_EQ(stack.size, QSizeF(canvas->cgView->size()));
    EXPECT_GT(stack.size.width(), 900);
    EXPECT_EQ(stack.backgroundStyle, DrawBackground::Style::grid);

    EXPECT_EQ(canvas->state, State::scaning);
    // While a scan runs everything is locked, the way back included, and only the progress
    // indicator is active.
    expectControls(*canvas, false, false, false, false, true, false);
    EXPECT_FALSE(canvas->undoButton->isEnabled());
    EXPECT_FALSE(canvas->isErrorViewShown());
}

TEST_F(CanvasScreen, AScanOfAnErasedCanvasIsRefusedAndClosingThePanelGoesBackToDrawing)
{
    const auto canvas = make();
    canvas->view()->show();
    drawStroke(*canvas, {{100, 100}, {160, 100}});
    canvas->eraseButton->click();
    EXPECT_EQ(canvas->cgView->drawingMode, StrokeCGView::DrawingMode::erasing);
    // The eraser follows the stroke's own line, y = 100, from before its start at 100 to past its
    // end at 160.
    drawStroke(*canvas, {{90, 100}, {130, 100}, {170, 100}});
    // The erased stroke stays in the collection as deleted, so the refusal below cannot rest on
    // the collection being empty; it has to look for strokes that are done.
    ASSERT_EQ(canvas->cgView->strokeCollection()->strokes.first()->state, StrokeState::deleted);

    canvas->scanButton->click();
    // The refusal happens in the canvas itself, and the owner hears nothing of it.
    EXPECT_TRUE(actions.isEmpty());
    EXPECT_EQ(canvas->state, State::error);
    EXPECT_TRUE(canvas->isErrorViewShown());
    EXPECT_EQ(canvas->errorLabel->text(), QStringLiteral("At least one stroke is required"));
    // In the error state only the way back is left; the other controls return when the panel is
    // closed.
    expectControls(*canvas, true, false, false, false, false, false);

    canvas->closeErrorViewButton->click();
    EXPECT_EQ(canvas->state, State::drawing);
    EXPECT_FALSE(canvas->isErrorViewShown());
    // The Scan button is back although nothing is left on the canvas.
    expectControls(*canvas, true, true, true, true, false, true);
}

TEST_F(CanvasScreen, AFailedRecognitionShowsTheOwnersMessageAndKeepsTheStrokes)
{
    const auto canvas = make();
    canvas->view()->show();
    drawStroke(*canvas, {{100, 100}, {160, 100}});
    canvas->scan();
    // The test plays the owner here: it answers the running scan with a failure, which takes the
    // canvas from scanning to the error state.
    canvas->showError(QStringLiteral("Something went wrong"));
    EXPECT_EQ(canvas->state, State::error);
    EXPECT_TRUE(canvas->isErrorViewShown());
    EXPECT_EQ(canvas->errorLabel->text(), QStringLiteral("Something went wrong"));
    // The panel lies over the drawing area, above the Scan button.
    const QRect panel = canvas->errorView->geometry();
    // Position and geometry are both relative to a widget's parent, so this comparison needs the
    // panel and the canvas view to have the same one.
    const QRect area(canvas->canvasView->pos(), canvas->canvasView->size());
    EXPECT_EQ(panel.left(), area.left());
    EXPECT_EQ(panel.width(), area.width());
    // Only the centre has to lie within the area, so the panel's height is left open.
    EXPECT_TRUE(area.contains(panel.center()));

    canvas->onCloseErrorView();
    EXPECT_EQ(canvas->state, State::drawing);
    // A failed scan must not cost the drawing: the stroke is still done, so it can be sent again.
    ASSERT_EQ(canvas->cgView->strokeCollection()->strokes.size(), 1);
    EXPECT_EQ(canvas->cgView->strokeCollection()->strokes.first()->state, StrokeState::done);
}

TEST_F(CanvasScreen, TheChosenBackgroundIsStoredAtOnceAndTheNextCanvasStartsWithIt)
{
    struct Row {
        void (CanvasViewController::*choose)();
        DrawBackground::Style style;
        // The number written to the settings. Dots comes last so that its 0 has to replace the 2
        // left by lines; as the first row it could not be told from settings that hold nothing
        // yet.
        int stored;
    } rows[] = {
        {&CanvasViewController::onGridBackground, DrawBackground::Style::grid, 1},
        {&CanvasViewController::onLinesBackground, DrawBackground::Style::lines, 2},
        {&CanvasViewController::onDotsBackground, DrawBackground::Style::dots, 0},
    };
    for (const Row &row : rows) {
        // Names the row in a failure message, as the checks are the same for each.
        SCOPED_TRACE(row.stored);
        {
            // This canvas is destroyed at the end of the block, so the next one cannot take the
            // style from it and has to find it in the settings.
            const auto canvas = make();
            canvas->view()->show();
            (canvas.get()->*row.choose)();
            // Read directly after the choice, with no closing or saving step in between.
            EXPECT_EQ(UserDefaults::standard().integer(QStringLiteral("drawBackgroundStyleKey")), row.stored);
            EXPECT_EQ(canvas->canvasView->backgroundImage(), canvas->backgroundProvider->image(row.style));
            EXPECT_FALSE(canvas->canvasView->backgroundImage().isNull());
        }
        const auto next = make();
        EXPECT_EQ(next->backgroundStyle, row.style);
    }
}

TEST_F(CanvasScreen, BackAndPopOutAreSentToTheOwnerAndNothingWithoutOne)
{
    const auto canvas = make();
    canvas->backButton->click();
    canvas->popOutButton->click();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0].kind(), NavigationAction::Case::backFromCanvas);
    EXPECT_EQ(actions[1].kind(), NavigationAction::Case::popOutCanvas);

    // Without an owner the clicks must do nothing and must not call the empty callback; the count
    // stays at the two requests from before.
    canvas->setActionCompletion(nullptr);
    canvas->backButton->click();
    canvas->popOutButton->click();
    EXPECT_EQ(actions.size(), 2);
}

TEST_F(CanvasScreen, DetachedTheDrawingAreaIsAtLeast800By600AndGrowsWithTheDrawing)
{
    // Without a window the area is 800 x 600.
    {
        const auto canvas = make();
        canvas->enterDetachedMode();
        EXPECT_TRUE(canvas->canvasView->isDetachedMode());
        EXPECT_TRUE(canvas->popOutButton->isHidden());
        EXPECT_TRUE(canvas->backButton->isHidden());
        EXPECT_EQ(canvas->canvasView->canvasView()->size(), QSize(800, 600));
        // The background is drawn for the same size as the area, or its pattern would not fit the
        // canvas.
        EXPECT_EQ(canvas->backgroundProvider->size(), QSizeF(800, 600));
    }

    // In a window: the screen's area, at least 800 x 600; after a change of
    // screen the drawing's extent is kept.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // Made after `window` and therefore destroyed before it. Adding the view to the layout makes
    // it a child of the window, which would otherwise delete it while the canvas still existed.
    const auto canvas = make();
    layout->addWidget(canvas->view());
    window.resize(800, 600);
    window.show();
    // Called once the window is shown, because the size is now taken from the window's screen.
    canvas->enterDetachedMode();
    const std::optional<QSizeF> available = canvas->availableCanvasSize();
    ASSERT_TRUE(available.has_value());
    const QSize area = canvas->canvasView->canvasView()->size();
    // Each side has its own minimum: an available size of 1000 x 500 would give an area of 1000 x
    // 600.
    EXPECT_EQ(area.width(), std::max(800, int(available->width())));
    EXPECT_EQ(area.height(), std::max(600, int(available->height())));
    // The drawing's origin (lower left) is in view.
    QApplication::processEvents();
    const QScrollBar *vertical = canvas->canvasView->scrollView()->verticalScrollBar();
    // There must be something to scroll, or the next check would pass with both values at 0.
    EXPECT_GT(vertical->maximum(), 0);
    // With y pointing up the origin lies at the bottom, so the view has to be scrolled all the way
    // down.
    EXPECT_EQ(vertical->value(), vertical->maximum());

    // The stroke reaches x = 1500, well past the 800 minimum, so the area must be at least that
    // wide whatever the screen offers.
    canvas->cgView->restoreStrokes({strokeThrough({{100, 100}, {1500, 300}})});
    // Posted by hand, so the change of screen is tested with a single screen.
    NotificationCenter::defaultCenter().post(CanvasViewController::windowDidChangeScreenNotification);
    EXPECT_GE(canvas->canvasView->canvasView()->width(), 1500);
    EXPECT_EQ(canvas->backgroundProvider->size().width(), canvas->canvasView->canvasView()->width());
}

TEST_F(CanvasScreen, TheSceneIsRegisteredUnderCanvas)
{
    CanvasScenes::registerScenes();
    Storyboard *board = Storyboard::named(QStringLiteral("Canvas"));
    ASSERT_NE(board, nullptr);
    // The scene comes back as a plain QObject owned by this pointer, so its real type is checked
    // by the casts below.
    const std::unique_ptr<QObject> scene = board->instantiate(QStringLiteral("CanvasViewController"));
    EXPECT_NE(qobject_cast<CanvasViewController *>(scene.get()), nullptr);
    // The owner's side of the canvas has to be reachable from the created object as well, not just
    // the controller class.
    EXPECT_NE(dynamic_cast<CanvasViewInput *>(scene.get()), nullptr);
    // The registration outlives the test unless it is removed, and later tests in the same process
    // would find it.
    Storyboard::remove(QStringLiteral("Canvas"));
}
