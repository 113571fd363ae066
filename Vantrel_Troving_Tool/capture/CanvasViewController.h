#pragma once

#include <QImage>
#include <QPointer>
#include <QSizeF>
#include <QWidget>
#include <memory>
#include <optional>

#include "capture/DrawViewDelegate.h"
#include "contracts/SignedInWindows.h"
#include "foundation/DrawBackground.h"
#include "platform/NotificationCenter.h"
#include "platform/ViewController.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace vtt {

class ProgressIndicator;
class RoundedColoredButton;
class StrokeCGView;

// The image view of the canvas: paints the background image stretched to
// its bounds (each axis on its own) on white, and keeps its one document
// view (the drawing view) at its bounds.
class CanvasImageView : public QWidget {
    Q_OBJECT
public:
    explicit CanvasImageView(QWidget *parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    QWidget *documentView() const { return m_documentView; }
    void setDocumentView(QWidget *view);

signals:
    void sizeChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QImage m_image;
    QPointer<QWidget> m_documentView;
};

// The drawing area of the canvas: a scroll view whose document is the image
// view with the background, the drawing view on top of it. In the popover
// the image view follows the scroll view's size; detached it keeps a size of
// its own and the scroll view scrolls over it.
class CanvasContainerView : public QWidget {
    Q_OBJECT
public:
    explicit CanvasContainerView(QWidget *parent = nullptr);

    CanvasImageView *canvasView() const { return m_canvasView; }
    QScrollArea *scrollView() const { return m_scrollView; }

    bool isDetachedMode() const { return m_isDetachedMode; }
    // Detached: scroll bars as needed and an image view of its own size.
    // The drawing's origin is its lower-left corner, so a detached area
    // larger than the window opens there (where strokes from the popover
    // lie) and keeps its bottom edge in view while the window resizes,
    // until the user scrolls away from it.
    void setDetachedMode(bool detached);

    QImage backgroundImage() const;
    void setBackgroundImage(const QImage &image);

    // The drawing view: a previous one is taken out; the new one lies on
    // the image view at its bounds and resizes with it.
    QWidget *documentView() const;
    void setDocumentView(QWidget *view);

private:
    void setup();

    QScrollArea *m_scrollView = nullptr;
    CanvasImageView *m_canvasView = nullptr;
    bool m_isDetachedMode = false;
    bool m_keepsBottomInView = false;
};

// The handwriting canvas screen: a tool bar (back, the three backgrounds,
// undo, redo, pen, eraser, pop-out), the drawing area, the Scan button with
// its progress indicator, the hint of the empty canvas and the error panel.
// What the user asks for leaves as navigation requests through the
// completion its owner sets; the owner puts a failed recognition back into
// the error panel (showError). Main thread only.
class CanvasViewController final : public ViewController, public DrawViewDelegate, public CanvasViewInput {
    Q_OBJECT
public:
    enum class CanvasState { empty, drawing, scaning, error };

    // The popover's canvas size in points.
    static constexpr int popoverWidth = 1025;
    static constexpr int popoverHeight = 545;
    // The smallest drawing area of the detached canvas.
    static constexpr int detachedMinimumWidth = 800;
    static constexpr int detachedMinimumHeight = 600;

    // Posted by the owner of the detached canvas window, without an object.
    static inline const QString windowDidResizeNotification = QStringLiteral("CanvasWindowDidResizeName.notification");
    static inline const QString windowDidChangeScreenNotification =
        QStringLiteral("CanvasWindowDidChangeScreenName.notification");

    explicit CanvasViewController(QObject *parent = nullptr);
    ~CanvasViewController() override;

    // --- outlets (set when the view is loaded)
    QPointer<QPushButton> backButton, dotsBackgroundButton, linesBackgroundButton, gridBackgroundButton, undoButton,
        redoButton, drawButton, eraseButton, popOutButton;
    QPointer<RoundedColoredButton> scanButton;
    QPointer<ProgressIndicator> networkProgressIndicator;
    QPointer<QWidget> errorView;
    QPointer<QLabel> errorLabel;
    QPointer<QPushButton> closeErrorViewButton;
    QPointer<QWidget> infoLabelBackgroundView;
    QPointer<QLabel> infoLabel;
    QPointer<QWidget> topView;
    QPointer<CanvasContainerView> canvasView;

    QPointer<StrokeCGView> cgView;
    std::unique_ptr<DrawBackgroundUtility> backgroundProvider;
    DrawBackground::Style backgroundStyle = DrawBackground::Style::dots;
    CanvasState state = CanvasState::empty;
    NavigationActionCompletion actionCompletion;

    // --- actions of the tool bar and the panels
    void onBack();
    void onScan();
    void onDotsBackground();
    void onGridBackground();
    void onLinesBackground();
    void onUndo();
    void onRedo();
    void onDraw();
    void onErase();
    void onCloseErrorView();
    void onPopOut();

    // --- for the owner
    void applyBackgroundStyle();
    void refreshBackground();
    void enterDetachedMode();
    void fitCanvasToScreen();
    void applyEmptyState();
    void applyDrawingState();
    void applyScanningState();
    void showErrorState();
    void scan();
    void localize();
    // The container's size when the window fills its screen's available
    // area; none without a window or a screen.
    std::optional<QSizeF> availableCanvasSize() const;
    // The largest x and y of the recorded samples of the done strokes.
    QSizeF drawingExtent() const;
    bool isErrorViewShown() const;
    bool isInfoViewShown() const;

    // CanvasViewInput
    void setActionCompletion(NavigationActionCompletion completion) override { actionCompletion = std::move(completion); }
    void showError(const QString &message) override;

    // DrawViewDelegate
    void undoEnabled() override;
    void undoDisabled() override;
    void redoEnabled() override;
    void redoDisabled() override;
    void didBeginDrawing() override;
    void didClearDrawing() override;
    void didSwitchToDrawing() override;
    void didSwitchToErasing() override;

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewDidAppear() override;
    void viewDidLayout() override;

private:
    void setupAppearance();
    void setupScanButton();
    void setupBackground();
    void setupDrawingView();
    void applyCurrentState();
    void observeNotifications();
    void updateBackgroundButtons();
    // Enables or disables the controls a state decides on.
    void applyControls(bool back, bool backgrounds, bool tools, bool active, bool animating, bool scanShown);
    void putInInfoView();
    void takeOutInfoView();
    void putInErrorView();
    void takeOutErrorView();
    void layoutPanels();
    void send(const NavigationAction &action);

    QList<NotificationCenter::Token> m_observations;
    QPointer<QWidget> m_backSeparator; // goes with the back button
};

namespace CanvasScenes {

// Registers "CanvasViewController" in the "Canvas" storyboard.
void registerScenes();

} // namespace CanvasScenes
} // namespace vtt
