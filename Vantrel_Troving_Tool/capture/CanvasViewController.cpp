/*
 * Builds the handwriting canvas screen, from its widgets to its scroll behaviour, and registers it
 * as a scene. The controller's loadView() makes and connects the widgets; viewDidLoad() then
 * styles them, loads the background, puts in the drawing view and applies the current state. The
 * drawing view sits inside an image view that paints the background, which in turn sits in a
 * scroll area. A resize travels outward from the image view as a signal, and the controller
 * answers with a background of the new size. Popover and detached window share these widgets and
 * differ in whether the scroll area or the controller sets the canvas size.
 */
#include "capture/CanvasViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "capture/CanvasShared.h"
#include "capture/StrokeCGView.h"
#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/VantrelLocalization.h"
#include "platform/Images.h"
#include "platform/ProgressIndicator.h"
#include "platform/Storyboard.h"
#include "platform/UserDefaults.h"
#include "ui/Fonts.h"
#include "ui/RoundedColoredButton.h"
#include "ui/TintColor.h"

namespace vtt {

using namespace canvasview;

namespace {

// The two bars have fixed heights, 116 together, and the canvas takes whatever height is left.
constexpr int kToolbarHeight = 48;
constexpr int kBottomHeight = 68;
constexpr int kToolButtonSide = 32;
const QColor kErrorColor(198, 58, 66);
const QColor kScanColor(0, 147, 255);
const QColor kPressedTitleColor(0xB4, 0xB4, 0xB4);

// Fills with the given colour, white by default. Auto fill is needed because a plain child widget
// otherwise lets its parent show through.
void paintWhite(QWidget *view, const QColor &color = Qt::white)
{
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, color);
    view->setPalette(palette);
}

QPushButton *toolButton(QWidget *parent, const char *name, const char *image)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFlat(true);
    // Clicking a tool must not take the keyboard focus from the drawing view, which
    // viewDidAppear() gives it.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(kToolButtonSide, kToolButtonSide);
    button->setIconSize(QSize(20, 20));
    button->setIcon(Images::named(QString::fromLatin1(image)));
    return button;
}

QWidget *separator(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedSize(1, 22);
    paintWhite(line, QColor(0xE1, 0xE1, 0xE6));
    return line;
}

} // namespace

// --- image view and container -------------------------------------------------------

CanvasImageView::CanvasImageView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("canvasImageView"));
    paintWhite(this);
}

void CanvasImageView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

// Swaps the widget that covers the image. The old one is hidden and left without a parent but not
// deleted, so whoever removes it must look after it; the new one becomes a child and is destroyed
// with this view.
void CanvasImageView::setDocumentView(QWidget *view)
{
    if (m_documentView == view)
        return;
    if (m_documentView) {
        m_documentView->hide();
        m_documentView->setParent(nullptr);
    }
    m_documentView = view;
    if (view) {
        view->setParent(this);
        view->setGeometry(rect());
        // setParent() hides a widget, so it has to be shown again explicitly.
        view->show();
    }
}

void CanvasImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The white shows when there is no image and through transparent parts of one.
    painter.fillRect(rect(), Qt::white);
    if (!m_image.isNull())
        painter.drawImage(QRectF(rect()), m_image); // stretched on each axis
}

void CanvasImageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The document view is resized before the signal goes out, so a listener finds both at the
    // same size.
    if (m_documentView)
        m_documentView->setGeometry(rect());
    emit sizeChanged();
}

CanvasContainerView::CanvasContainerView(QWidget *parent) : QWidget(parent)
{
    setup();
}

// Builds the scroll area around the canvas in popover form: no scroll bars, and a canvas that
// follows the viewport. The two scroll bar handlers are connected from the start but act in
// detached mode alone.
void CanvasContainerView::setup()
{
    setObjectName(QStringLiteral("canvasContainerView"));
    paintWhite(this, QColor(0xD3, 0xD3, 0xD3));
    m_scrollView = new QScrollArea(this);
    m_scrollView->setObjectName(QStringLiteral("canvasScrollView"));
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setWidgetResizable(true);
    QPalette palette = m_scrollView->palette();
    palette.setColor(QPalette::Window, Qt::white);
    m_scrollView->setPalette(palette);
    m_canvasView = new CanvasImageView;
    // The scroll area takes ownership of the canvas here.
    m_scrollView->setWidget(m_canvasView);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scrollView);
    QScrollBar *vertical = m_scrollView->verticalScrollBar();
    // Keeps the bottom in view when the range changes. With the value at a maximum of 300, a range
    // growing to 400 moves the value to 400; had the user scrolled up to 250, it would stay at
    // 250.
    connect(vertical, &QScrollBar::rangeChanged, this, [this, vertical](int, int maximum) {
        if (m_isDetachedMode && m_keepsBottomInView)
            vertical->setValue(maximum);
    });
    // Remembers whether the last scroll ended at the bottom. A range that merely grows does not
    // change the value, so the flag still holds the old answer when rangeChanged arrives.
    connect(vertical, &QScrollBar::valueChanged, this, [this, vertical](int value) {
        if (m_isDetachedMode)
            m_keepsBottomInView = value == vertical->maximum();
    });
}

void CanvasContainerView::setDetachedMode(bool detached)
{
    m_isDetachedMode = detached;
    const Qt::ScrollBarPolicy policy = detached ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    m_scrollView->setVerticalScrollBarPolicy(policy);
    m_scrollView->setHorizontalScrollBarPolicy(policy);
    // Read before the resize mode changes, so the canvas enters detached mode with the size it had
    // in the popover.
    const QSize size = m_canvasView->size();
    // Set before the steps below, as they can change the scroll range and the handler from setup()
    // reads this flag.
    m_keepsBottomInView = detached;
    m_scrollView->setWidgetResizable(!detached);
    if (detached) {
        m_canvasView->resize(size);
        // The handler runs on a range change, so the first jump to the bottom is made by hand.
        m_scrollView->verticalScrollBar()->setValue(m_scrollView->verticalScrollBar()->maximum());
    }
}

QImage CanvasContainerView::backgroundImage() const
{
    return m_canvasView->image();
}

void CanvasContainerView::setBackgroundImage(const QImage &image)
{
    m_canvasView->setImage(image);
}

QWidget *CanvasContainerView::documentView() const
{
    return m_canvasView->documentView();
}

void CanvasContainerView::setDocumentView(QWidget *view)
{
    m_canvasView->setDocumentView(view);
}

// --- the screen -----------------------------------------------------------------------

CanvasViewController::CanvasViewController(QObject *parent) : ViewController(parent) {}

// Cuts the ties through which others could still call this object: the notification observers, and
// the drawing view's delegate pointer, which would otherwise dangle if the view outlives the
// controller.
CanvasViewController::~CanvasViewController()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    for (const NotificationCenter::Token &token : m_observations)
        center.removeObserver(token);
    if (cgView)
        cgView->setDelegate(nullptr);
    AppLogger::log(QStringLiteral("deinit canvas"), AppLogger::LIFECYCLE);
}

// Makes the widget tree and connects the buttons; fonts, colours and texts follow in
// viewDidLoad(). The root is returned without a parent, and the widgets made here belong to it
// through their own parents.
QWidget *CanvasViewController::loadView()
{
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("CanvasView"));
    // The popover's size; the detached window lets the screen grow.
    root->setFixedSize(popoverWidth, popoverHeight);

    topView = new QWidget(root);
    topView->setObjectName(QStringLiteral("topView"));
    topView->setFixedHeight(kToolbarHeight);
    auto *bar = new QHBoxLayout(topView);
    bar->setContentsMargins(12, 0, 12, 0);
    bar->setSpacing(4);
    backButton = toolButton(topView, "backButton", "left_arrow");
    dotsBackgroundButton = toolButton(topView, "dotsBackgroundButton", "dots_background_icon");
    gridBackgroundButton = toolButton(topView, "gridBackgroundButton", "grid_background_icon");
    linesBackgroundButton = toolButton(topView, "linesBackgroundButton", "lines_background_icon");
    undoButton = toolButton(topView, "undoButton", "undo_icon");
    redoButton = toolButton(topView, "redoButton", "redo_icon");
    drawButton = toolButton(topView, "drawButton", "brush_icon");
    eraseButton = toolButton(topView, "eraseButton", "eraser_icon");
    popOutButton = toolButton(topView, "popOutButton", "pop_out_icon");
    bar->addWidget(backButton);
    // The line and its gaps share one widget, 8 + 1 + 8 = 17 wide, so enterDetachedMode() removes
    // them together by hiding it.
    m_backSeparator = new QWidget(topView);
    auto *backGap = new QHBoxLayout(m_backSeparator);
    backGap->setContentsMargins(8, 0, 8, 0);
    backGap->addWidget(separator(m_backSeparator));
    bar->addWidget(m_backSeparator);
    for (QPushButton *button : {dotsBackgroundButton.data(), gridBackgroundButton.data(), linesBackgroundButton.data()})
        bar->addWidget(button);
    bar->addSpacing(8);
    bar->addWidget(separator(topView));
    bar->addSpacing(8);
    bar->addWidget(undoButton);
    bar->addWidget(redoButton);
    bar->addSpacing(8);
    bar->addWidget(separator(topView));
    bar->addSpacing(8);
    bar->addWidget(drawButton);
    bar->addWidget(eraseButton);
    bar->addStretch(1);
    bar->addWidget(popOutButton);

    canvasView = new CanvasContainerView(root);

    auto *bottom = new QWidget(root);
    bottom->setObjectName(QStringLiteral("scanBar"));
    bottom->setFixedHeight(kBottomHeight);
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    scanButton = new RoundedColoredButton(bottom);
    scanButton->setObjectName(QStringLiteral("scanButton"));
    scanButton->setFixedSize(180, 38);
    networkProgressIndicator = new ProgressIndicator(bottom);
    networkProgressIndicator->setObjectName(QStringLiteral("networkProgressIndicator"));
    // The stretches at both ends centre whatever is visible between them. applyControls() shows
    // the spinner while scanning with the button hidden, so the one takes the other's place.
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(scanButton);
    bottomLayout->addWidget(networkProgressIndicator);
    bottomLayout->addStretch(1);

    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(topView);
    // The stretch factor gives the canvas the height that the two fixed bars leave.
    column->addWidget(canvasView, 1);
    column->addWidget(bottom);

    // The hint of the empty canvas; the pen starts strokes through it.
    infoLabelBackgroundView = new QWidget(root);
    infoLabelBackgroundView->setObjectName(QStringLiteral("infoLabelBackgroundView"));
    // Not added to the column, so layoutPanels() has to place it over the canvas.
    infoLabelBackgroundView->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *infoLayout = new QHBoxLayout(infoLabelBackgroundView);
    infoLayout->setContentsMargins(16, 8, 16, 8);
    infoLabel = new QLabel(infoLabelBackgroundView);
    infoLabel->setObjectName(QStringLiteral("infoLabel"));
    QPalette infoPalette = infoLabel->palette();
    infoPalette.setColor(QPalette::WindowText, QColor(0x8E, 0x8E, 0x93));
    infoLabel->setPalette(infoPalette);
    infoLayout->addWidget(infoLabel);

    // Also outside the column and placed by layoutPanels(); its fixed height is the one used there
    // to centre it.
    errorView = new QWidget(root);
    errorView->setObjectName(QStringLiteral("errorView"));
    errorView->setFixedHeight(kErrorHeight);
    auto *errorLayout = new QHBoxLayout(errorView);
    errorLayout->setContentsMargins(16, 0, 8, 0);
    errorLabel = new QLabel(errorView);
    errorLabel->setObjectName(QStringLiteral("errorLabel"));
    errorLabel->setAlignment(Qt::AlignCenter);
    errorLabel->setWordWrap(true);
    QPalette errorPalette = errorLabel->palette();
    errorPalette.setColor(QPalette::WindowText, Qt::white);
    errorLabel->setPalette(errorPalette);
    closeErrorViewButton = toolButton(errorView, "closeErrorViewButton", "close_error_icon");
    errorLayout->addWidget(errorLabel, 1);
    errorLayout->addWidget(closeErrorViewButton);

    connect(backButton, &QPushButton::clicked, this, &CanvasViewController::onBack);
    connect(scanButton, &QPushButton::clicked, this, &CanvasViewController::onScan);
    connect(dotsBackgroundButton, &QPushButton::clicked, this, &CanvasViewController::onDotsBackground);
    connect(gridBackgroundButton, &QPushButton::clicked, this, &CanvasViewController::onGridBackground);
    connect(linesBackgroundButton, &QPushButton::clicked, this, &CanvasViewController::onLinesBackground);
    connect(undoButton, &QPushButton::clicked, this, &CanvasViewController::onUndo);
    connect(redoButton, &QPushButton::clicked, this, &CanvasViewController::onRedo);
    connect(drawButton, &QPushButton::clicked, this, &CanvasViewController::onDraw);
    connect(eraseButton, &QPushButton::clicked, this, &CanvasViewController::onErase);
    connect(closeErrorViewButton, &QPushButton::clicked, this, &CanvasViewController::onCloseErrorView);
    connect(popOutButton, &QPushButton::clicked, this, &CanvasViewController::onPopOut);
    return root;
}

// The order matters. The panels are styled and the error panel hidden before a state may show one,
// the drawing view exists before applyCurrentState() sets its active flag, and the observers come
// last so no notification meets a half-built screen.
void CanvasViewController::viewDidLoad()
{
    setupAppearance();
    setupScanButton();
    setupBackground();
    setupDrawingView();
    applyCurrentState();
    localize();
    observeNotifications();
}

void CanvasViewController::viewDidAppear()
{
    if (cgView)
        cgView->setFocus();
    // Repeated now because the error panel follows the drawing view's rectangle only once that
    // view is visible.
    layoutPanels();
}

void CanvasViewController::viewDidLayout()
{
    // The hint and the error panel are in no layout, so they must be moved whenever the screen is
    // laid out anew.
    layoutPanels();
}

void CanvasViewController::setupAppearance()
{
    paintWhite(view());
    paintWhite(topView);
    paintWhite(infoLabelBackgroundView);
    paintWhite(errorView, kErrorColor);
    // A new child counts as shown unless it is hidden explicitly. Without this, putInErrorView()
    // would take the panel as already in and return before raising and placing it.
    errorView->hide();
    errorLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 15));
    infoLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 16));
    scanButton->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 14));
    networkProgressIndicator->setStyle(ProgressIndicator::Style::spinning);
    networkProgressIndicator->setControlSize(ProgressIndicator::ControlSize::regular);
    networkProgressIndicator->hide();
    applyTintColor(Qt::gray, networkProgressIndicator);
}

void CanvasViewController::setupScanButton()
{
    scanButton->bgColor = kScanColor;
    scanButton->foreColor = Qt::white;
    // The title turns gray while the button is held down.
    QPointer<RoundedColoredButton> button = scanButton;
    connect(scanButton, &QPushButton::pressed, this, [button] {
        button->foreColor = kPressedTitleColor;
        button->update();
    });
    connect(scanButton, &QPushButton::released, this, [button] {
        button->foreColor = Qt::white;
        button->update();
    });
    // Called after both colours are set, so the button starts with them.
    scanButton->applyAppearance();
}

void CanvasViewController::setupBackground()
{
    backgroundProvider = std::make_unique<DrawBackgroundUtility>();
    // The size has to be known before applyBackgroundStyle() asks for the first image.
    backgroundProvider->setSize(QSizeF(canvasView->canvasView()->size()));
    // The style saved earlier is loaded here; applying it writes the same value back to the
    // defaults.
    backgroundStyle = ApplicationController::drawBackgroundStyle();
    applyBackgroundStyle();
    // The images follow the drawing area whenever its layout changes it.
    connect(canvasView->canvasView(), &CanvasImageView::sizeChanged, this, &CanvasViewController::refreshBackground);
}

// Creates the drawing view and hands it to the canvas, whose widget tree then owns it. The
// delegate is set early so that reports from the later steps reach this controller.
void CanvasViewController::setupDrawingView()
{
    cgView = new StrokeCGView;
    cgView->setObjectName(QStringLiteral("cgView"));
    cgView->setFocusPolicy(Qt::StrongFocus);
    cgView->setDelegate(this);
    cgView->drawingMode = StrokeCGView::DrawingMode::drawing;
    // Called directly because the mode was set without going through onDraw(), and the icons must
    // match it.
    didSwitchToDrawing();
    canvasView->setDocumentView(cgView);
    cgView->clearDrawing();
}

// Brings the widgets in line with a state that may have been set before they existed. There is no
// default case, so a new state needs its own line here or its controls stay as they were.
void CanvasViewController::applyCurrentState()
{
    switch (state) {
    case CanvasState::empty: applyEmptyState(); break;
    case CanvasState::drawing: applyDrawingState(); break;
    case CanvasState::scaning: applyScanningState(); break;
    case CanvasState::error: showErrorState(); break;
    }
}

void CanvasViewController::observeNotifications()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Delivery goes through the main queue, since the handlers touch widgets. A notification may
    // still be waiting there when the controller is destroyed, so the guarded pointer is tested
    // before the call.
    QPointer<CanvasViewController> self(this);
    const auto observe = [&](const QString &name, void (CanvasViewController::*handler)()) {
        // The token is kept so the destructor can remove the observer.
        m_observations.append(center.addObserver(name, [self, handler](const Notification &) {
            if (self)
                (self.data()->*handler)();
        }, {}, NotificationCenter::Delivery::MainQueue));
    };
    observe(VantrelLocalization::didChangeLanguageNotificationName, &CanvasViewController::localize);
    observe(windowDidResizeNotification, &CanvasViewController::refreshBackground);
    // Does nothing in the popover, where fitCanvasToScreen() finds the canvas not detached.
    observe(windowDidChangeScreenNotification, &CanvasViewController::fitCanvasToScreen);
}

// Runs once on loading and again on a language change. Strings with a key of their own go through
// text(); the others share the placeholder key and differ by the English text passed along.
void CanvasViewController::localize()
{
    if (!isViewLoaded())
        return;
    scanButton->setText(placeholder("Scan"));
    backButton->setToolTip(text(QStringLiteral("back"), QStringLiteral("Back")));
    dotsBackgroundButton->setToolTip(placeholder("Dots background"));
    gridBackgroundButton->setToolTip(placeholder("Grid background"));
    linesBackgroundButton->setToolTip(placeholder("Lines background"));
    undoButton->setToolTip(text(QStringLiteral("undo"), QStringLiteral("Undo")));
    redoButton->setToolTip(placeholder("Redo"));
    drawButton->setToolTip(placeholder("Pen"));
    eraseButton->setToolTip(placeholder("Eraser"));
    popOutButton->setToolTip(placeholder("Open in resizable window"));
    infoLabel->setText(placeholder("Handwrite your  formula here."));
    // The language can change while the button is held down, so the title colour is taken from the
    // button's present state.
    scanButton->foreColor = scanButton->isDown() ? kPressedTitleColor : QColor(Qt::white);
    scanButton->applyAppearance();
    // A new text changes the hint's preferred size, so the panels are placed again.
    layoutPanels();
}

namespace CanvasScenes {

// Registers a factory, not a screen: a request for the scene makes a new controller without a
// parent, owned by the returned pointer. It has to run before the scene is first asked for.
void registerScenes()
{
    Storyboard::registry(QStringLiteral("Canvas")).registerScene(QStringLiteral("CanvasViewController"), [] {
        return std::unique_ptr<QObject>(new CanvasViewController);
    });
}

} // namespace CanvasScenes
} // namespace vtt
