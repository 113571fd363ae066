// CanvasViewController: the buttons' actions, the scan, the screen's states,
// the background, the detached canvas and the drawing view's reports.
#include "capture/CanvasViewController.h"

#include <QPushButton>
#include <algorithm>

#include "capture/CanvasShared.h"
#include "capture/StrokeCGView.h"
#include "foundation/ApplicationController.h"
#include "foundation/DrawnStackV3.h"
#include "platform/Images.h"
#include "platform/ProgressIndicator.h"
#include "platform/UserDefaults.h"
#include "ui/RoundedColoredButton.h"

namespace vtt {

using namespace canvasview;

// --- actions ------------------------------------------------------------------------

void CanvasViewController::send(const NavigationAction &action)
{
    // Without a completion set, the action is dropped and the caller is not told.
    if (actionCompletion)
        actionCompletion(action);
}

void CanvasViewController::onBack()
{
    send(NavigationAction::plain(NavigationAction::Case::backFromCanvas));
}

void CanvasViewController::onScan()
{
    scan();
}

// Stores the style, then applyBackgroundStyle() redraws the canvas, swaps the button icons and
// saves the choice. The grid and lines actions take the same path.
void CanvasViewController::onDotsBackground()
{
    backgroundStyle = DrawBackground::Style::dots;
    applyBackgroundStyle();
}

void CanvasViewController::onGridBackground()
{
    backgroundStyle = DrawBackground::Style::grid;
    applyBackgroundStyle();
}

void CanvasViewController::onLinesBackground()
{
    backgroundStyle = DrawBackground::Style::lines;
    applyBackgroundStyle();
}

void CanvasViewController::onUndo()
{
    // The undo manager is asked again here, so a click that arrives with an empty stack does
    // nothing.
    if (cgView && cgView->touchDrawUndoManager()->canUndo())
        cgView->touchDrawUndoManager()->undo();
}

void CanvasViewController::onRedo()
{
    if (cgView && cgView->touchDrawUndoManager()->canRedo())
        cgView->touchDrawUndoManager()->redo();
}

void CanvasViewController::onDraw()
{
    if (!cgView)
        return;
    // The mode is set before the delegate is told. That delegate is this controller once
    // setupDrawingView() has run, so the call comes back to didSwitchToDrawing(), which swaps the
    // two tool icons.
    cgView->drawingMode = StrokeCGView::DrawingMode::drawing;
    if (DrawViewDelegate *delegate = cgView->delegate())
        delegate->didSwitchToDrawing();
}

void CanvasViewController::onErase()
{
    if (!cgView)
        return;
    cgView->drawingMode = StrokeCGView::DrawingMode::erasing;
    if (DrawViewDelegate *delegate = cgView->delegate())
        delegate->didSwitchToErasing();
}

void CanvasViewController::onCloseErrorView()
{
    // The state before the error is not remembered: closing the panel leads to the drawing state,
    // which gives back the tools and the Scan button.
    state = CanvasState::drawing;
    applyDrawingState();
}

void CanvasViewController::onPopOut()
{
    send(NavigationAction::plain(NavigationAction::Case::popOutCanvas));
}

void CanvasViewController::showError(const QString &message)
{
    // errorLabel is made in loadView(), so the view is asked for before the text is set.
    view();
    errorLabel->setText(message);
    state = CanvasState::error;
    showErrorState();
}

// --- scan ---------------------------------------------------------------------------

void CanvasViewController::scan()
{
    // Collects the finished strokes; a stroke still under the pen is left out. The vector holds
    // shared pointers, so the strokes themselves are not copied and stay shared with the drawing
    // view.
    QVector<std::shared_ptr<Stroke>> strokes;
    if (cgView && cgView->strokeCollection())
        for (const auto &stroke : cgView->strokeCollection()->strokes)
            if (stroke->state == StrokeState::done)
                strokes.append(stroke);
    // A missing drawing view or collection also ends here, as it leaves the list empty. Past this
    // check cgView is therefore not null, and its size can be read without another test.
    if (strokes.isEmpty()) {
        view();
        errorLabel->setText(placeholder("At least one stroke is required"));
        state = CanvasState::error;
        showErrorState();
        return;
    }
    DrawnStackV3 stack;
    stack.strokes = strokes;
    stack.orientation = 0;
    // The size goes along with the strokes, since their sample positions are measured from the
    // drawing view's top left corner.
    stack.size = QSizeF(cgView->size());
    stack.backgroundStyle = backgroundStyle;
    // The screen is locked before the action goes out, so a completion that changes the state at
    // once is not overwritten by the scanning look.
    state = CanvasState::scaning;
    applyScanningState();
    send(NavigationAction::recognizeCanvas(stack));
}

// --- states -------------------------------------------------------------------------

void CanvasViewController::applyControls(bool back, bool backgrounds, bool tools, bool active, bool animating,
                                         bool scanShown)
{
    // The common path of the state looks: a state names what is usable and this sets the controls
    // to match. The two panels are not touched here; the callers put them in or take them out.
    view();
    backButton->setEnabled(back);
    for (QPushButton *button : {dotsBackgroundButton.data(), gridBackgroundButton.data(), linesBackgroundButton.data()})
        button->setEnabled(backgrounds);
    // Both start disabled on a state change. It is the drawing view's undoEnabled() and
    // redoEnabled() reports that turn them on again.
    undoButton->setEnabled(false);
    redoButton->setEnabled(false);
    drawButton->setEnabled(tools);
    eraseButton->setEnabled(tools);
    // The drawing view is made in setupDrawingView(), so a state applied earlier finds none and
    // has no flag to set.
    if (cgView)
        cgView->isActive = active;
    if (animating) {
        networkProgressIndicator->show();
        networkProgressIndicator->startAnimation();
    } else {
        networkProgressIndicator->stopAnimation();
        networkProgressIndicator->hide();
    }
    scanButton->setVisible(scanShown);
}

void CanvasViewController::applyEmptyState()
{
    // The tools are live with no stroke yet, so the first stroke can start here; Scan stays hidden
    // until didBeginDrawing() moves on to the drawing state.
    applyControls(true, true, true, true, false, false);
    putInInfoView();
    takeOutErrorView();
}

void CanvasViewController::applyDrawingState()
{
    applyControls(true, true, true, true, false, true);
    takeOutInfoView();
    takeOutErrorView();
}

void CanvasViewController::applyScanningState()
{
    // Everything that could change the drawing or leave the screen is off, the back button
    // included, until another state is applied.
    applyControls(false, false, false, false, true, false);
    takeOutInfoView();
    takeOutErrorView();
}

void CanvasViewController::showErrorState()
{
    // Back stays usable, and the panel's own close button is not among these controls, so the user
    // has two ways out of the error.
    applyControls(true, false, false, false, false, false);
    putInErrorView();
}

bool CanvasViewController::isErrorViewShown() const
{
    // isHidden() is asked rather than isVisible(), because a panel that is put in while the screen
    // itself is not yet on display is not visible but already counts as shown.
    return errorView && !errorView->isHidden();
}

bool CanvasViewController::isInfoViewShown() const
{
    return infoLabelBackgroundView && !infoLabelBackgroundView->isHidden();
}

void CanvasViewController::putInInfoView()
{
    if (isInfoViewShown())
        return;
    // Raised so the panel lies above the canvas, and placed at once because no layout manages it.
    infoLabelBackgroundView->show();
    infoLabelBackgroundView->raise();
    layoutPanels();
}

void CanvasViewController::takeOutInfoView()
{
    infoLabelBackgroundView->hide();
}

void CanvasViewController::putInErrorView()
{
    if (isErrorViewShown())
        return;
    errorView->show();
    errorView->raise();
    layoutPanels();
}

void CanvasViewController::takeOutErrorView()
{
    errorView->hide();
}

void CanvasViewController::layoutPanels()
{
    // Also reached from window and language events, so it must stand a call before the view and
    // its panels exist.
    if (!isViewLoaded() || !infoLabelBackgroundView)
        return;
    QWidget *root = view();
    // The hint: centred on the screen, 5 points above the middle.
    const QSize infoSize = infoLabelBackgroundView->sizeHint();
    // With a root 400 high and a hint 36 high the top is 200 - 5 - 18 = 177, which puts the hint's
    // middle at 195.
    infoLabelBackgroundView->setGeometry(QRect(QPoint((root->width() - infoSize.width()) / 2,
                                                      root->height() / 2 - 5 - infoSize.height() / 2),
                                               infoSize));
    // The error panel: 60 points above the middle of the Scan button, as
    // wide as the visible part of the drawing view.
    const QRect scanRect(scanButton->mapTo(root, QPoint(0, 0)), scanButton->size());
    const QRect container(canvasView->mapTo(root, QPoint(0, 0)), canvasView->size());
    // The whole container serves until the drawing view is on display. After that the two
    // rectangles are intersected, since a detached drawing can be larger than its viewport: 1800
    // wide in a container of 900 gives a panel of at most 900.
    QRect drawing = container;
    if (cgView && cgView->isVisible())
        drawing = QRect(cgView->mapTo(root, QPoint(0, 0)), cgView->size()).intersected(container);
    // With the button's middle at y 466 the panel's middle is 406, and its 44 points run down from
    // 384.
    const int centreY = scanRect.center().y() - 60;
    errorView->setGeometry(drawing.left(), centreY - kErrorHeight / 2, drawing.width(), kErrorHeight);
}

// --- background ---------------------------------------------------------------------

void CanvasViewController::applyBackgroundStyle()
{
    // A missing provider gives a null image, which the canvas paints as plain white.
    if (canvasView)
        canvasView->setBackgroundImage(backgroundProvider ? backgroundProvider->image(backgroundStyle) : QImage());
    updateBackgroundButtons();
    UserDefaults &defaults = ApplicationController::userDefaults();
    // The enum's number is what gets stored, so renumbering the styles would change the meaning of
    // values already saved.
    defaults.setInteger(QString(DefaultsKey::drawBackgroundStyleKey), static_cast<int>(backgroundStyle));
    defaults.synchronize();
}

void CanvasViewController::updateBackgroundButtons()
{
    // The three buttons are made together in loadView(), so testing one covers the others.
    if (!dotsBackgroundButton)
        return;
    // The chosen style takes the name with a suffix: with grid chosen, "grid_background_icon"
    // becomes "grid_background_icon_active" and the other two keep their plain names.
    const auto look = [this](DrawBackground::Style style, const char *name) {
        QString image = QString::fromLatin1(name);
        if (style == backgroundStyle)
            image += QStringLiteral("_active");
        return Images::named(image);
    };
    dotsBackgroundButton->setIcon(look(DrawBackground::Style::dots, "dots_background_icon"));
    linesBackgroundButton->setIcon(look(DrawBackground::Style::lines, "lines_background_icon"));
    gridBackgroundButton->setIcon(look(DrawBackground::Style::grid, "grid_background_icon"));
}

void CanvasViewController::refreshBackground()
{
    if (!canvasView)
        return;
    // The provider must know the new size before it is asked for the image. Unlike
    // applyBackgroundStyle(), this writes nothing to the defaults, so a window being resized does
    // not save the style again and again.
    if (backgroundProvider)
        backgroundProvider->setSize(QSizeF(canvasView->canvasView()->size()));
    canvasView->setBackgroundImage(backgroundProvider ? backgroundProvider->image(backgroundStyle) : QImage());
}

// --- detached canvas ----------------------------------------------------------------

std::optional<QSizeF> CanvasViewController::availableCanvasSize() const
{
    // The room the canvas would have if its window filled the screen's available area. It is empty
    // while there is no native window or screen to measure, and callers must handle that.
    if (!isViewLoaded() || !canvasView)
        return std::nullopt;
    QWidget *root = const_cast<CanvasViewController *>(this)->view();
    QWidget *window = root->window();
    if (!window || !window->windowHandle() || !window->windowHandle()->screen())
        return std::nullopt;
    const QSize screenSize = window->windowHandle()->screen()->availableGeometry().size();
    // The window's content for a frame of the whole available area.
    const QSize frameExtra = window->frameGeometry().size() - window->geometry().size();
    // An available area of 1920 x 1040 and a title bar of 30 leave 1920 x 1010. The toolbar and
    // bottom bar take 48 + 68 = 116, so a canvas as wide as the root gets 1920 x 894.
    const QSizeF content(screenSize.width() - frameExtra.width(), screenSize.height() - frameExtra.height());
    const QSizeF around(root->width() - canvasView->width(), root->height() - canvasView->height());
    return QSizeF(content.width() - around.width(), content.height() - around.height());
}

QSizeF CanvasViewController::drawingExtent() const
{
    // Finds the furthest right and lowest sample of the finished strokes, measured from the canvas
    // origin. Without any it is 0 x 0, which loses each std::max() in fitCanvasToScreen().
    double x = 0;
    double y = 0;
    if (cgView && cgView->strokeCollection())
        for (const auto &stroke : cgView->strokeCollection()->strokes) {
            if (stroke->state != StrokeState::done)
                continue;
            for (const StrokeSample &sample : stroke->samples) {
                x = std::max(x, sample.location.x());
                y = std::max(y, sample.location.y());
            }
        }
    return QSizeF(x, y);
}

void CanvasViewController::enterDetachedMode()
{
    QWidget *root = view();
    // Undoes the fixed popover size from loadView(); otherwise the window could not resize the
    // screen.
    root->setMinimumSize(0, 0);
    root->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    popOutButton->hide();
    backButton->hide();
    m_backSeparator->hide();
    QSizeF size = availableCanvasSize().value_or(QSizeF(detachedMinimumWidth, detachedMinimumHeight));
    // Must come before the canvas is given its size: while the scroll area still resizes its
    // widget, it would put the viewport's size back.
    canvasView->setDetachedMode(true);
    size = QSizeF(std::max<double>(size.width(), detachedMinimumWidth),
                  std::max<double>(size.height(), detachedMinimumHeight));
    const QSize frame = size.toSize();
    if (canvasView->canvasView()->size() != frame)
        canvasView->canvasView()->setGeometry(QRect(QPoint(0, 0), frame));
    // Called directly as well, because Qt holds back the resize event of a hidden widget until it
    // is shown, and sizeChanged comes from that event.
    refreshBackground();
    layoutPanels();
}

void CanvasViewController::fitCanvasToScreen()
{
    const std::optional<QSizeF> available = availableCanvasSize();
    if (!available)
        return;
    const QSizeF extent = drawingExtent();
    // Taken per axis so no finished stroke falls outside: 1400 x 800 available and strokes
    // reaching 1500 x 600 give 1500 x 800.
    const QSize target = QSizeF(std::max(available->width(), extent.width()),
                                std::max(available->height(), extent.height()))
                             .toSize();
    // In the popover the scroll area sizes the canvas, so the window's screen does not matter
    // there.
    if (!canvasView->isDetachedMode() || canvasView->canvasView()->size() == target)
        return;
    canvasView->canvasView()->setGeometry(QRect(QPoint(0, 0), target));
    refreshBackground();
}

// --- drawing view reports ---------------------------------------------------------------

void CanvasViewController::undoEnabled()
{
    if (undoButton)
        undoButton->setEnabled(true);
}

void CanvasViewController::undoDisabled()
{
    if (undoButton)
        undoButton->setEnabled(false);
}

void CanvasViewController::redoEnabled()
{
    if (redoButton)
        redoButton->setEnabled(true);
}

void CanvasViewController::redoDisabled()
{
    if (redoButton)
        redoButton->setEnabled(false);
}

void CanvasViewController::didBeginDrawing()
{
    // A stroke begun in another state must not replace that state's look.
    if (state != CanvasState::empty)
        return;
    state = CanvasState::drawing;
    applyDrawingState();
}

void CanvasViewController::didClearDrawing()
{
    // Clearing leads back to the hint from the drawing state alone, so a scan or an error on
    // display stays.
    if (state != CanvasState::drawing)
        return;
    state = CanvasState::empty;
    applyEmptyState();
}

void CanvasViewController::didSwitchToDrawing()
{
    // Guards both icons, since the two tool buttons are created together.
    if (!drawButton)
        return;
    drawButton->setIcon(Images::named(QStringLiteral("brush_icon_active")));
    eraseButton->setIcon(Images::named(QStringLiteral("eraser_icon")));
}

void CanvasViewController::didSwitchToErasing()
{
    if (!drawButton)
        return;
    drawButton->setIcon(Images::named(QStringLiteral("brush_icon")));
    eraseButton->setIcon(Images::named(QStringLiteral("eraser_icon_active")));
}

} // namespace vtt
