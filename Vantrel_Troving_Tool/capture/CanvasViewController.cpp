#include "capture/CanvasViewController.h"

#include <algorithm>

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

#include "capture/StrokeCGView.h"
#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/DrawnStackV3.h"
#include "foundation/VantrelLocalization.h"
#include "platform/Images.h"
#include "platform/ProgressIndicator.h"
#include "platform/Storyboard.h"
#include "platform/UserDefaults.h"
#include "ui/Fonts.h"
#include "ui/RoundedColoredButton.h"
#include "ui/TintColor.h"

namespace vtt {

namespace {

constexpr int kToolbarHeight = 48;
constexpr int kBottomHeight = 68;
constexpr int kToolButtonSide = 32;
constexpr int kErrorHeight = 44;
const QColor kErrorColor(198, 58, 66);
const QColor kScanColor(0, 147, 255);
const QColor kPressedTitleColor(0xB4, 0xB4, 0xB4);

QString text(const QString &key, const QString &english)
{
    return ApplicationController::localization().localized(key, english);
}

QString placeholder(const char *english)
{
    return text(VantrelLocalization::placeholderKey, QString::fromUtf8(english));
}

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
        view->show();
    }
}

void CanvasImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (!m_image.isNull())
        painter.drawImage(QRectF(rect()), m_image); // stretched on each axis
}

void CanvasImageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_documentView)
        m_documentView->setGeometry(rect());
    emit sizeChanged();
}

CanvasContainerView::CanvasContainerView(QWidget *parent) : QWidget(parent)
{
    setup();
}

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
    m_scrollView->setWidget(m_canvasView);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scrollView);
    QScrollBar *vertical = m_scrollView->verticalScrollBar();
    connect(vertical, &QScrollBar::rangeChanged, this, [this, vertical](int, int maximum) {
        if (m_isDetachedMode && m_keepsBottomInView)
            vertical->setValue(maximum);
    });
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
    const QSize size = m_canvasView->size();
    m_keepsBottomInView = detached;
    m_scrollView->setWidgetResizable(!detached);
    if (detached) {
        m_canvasView->resize(size);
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

CanvasViewController::~CanvasViewController()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    for (const NotificationCenter::Token &token : m_observations)
        center.removeObserver(token);
    if (cgView)
        cgView->setDelegate(nullptr);
    AppLogger::log(QStringLiteral("deinit canvas"), AppLogger::LIFECYCLE);
}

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
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(scanButton);
    bottomLayout->addWidget(networkProgressIndicator);
    bottomLayout->addStretch(1);

    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(topView);
    column->addWidget(canvasView, 1);
    column->addWidget(bottom);

    // The hint of the empty canvas; the pen starts strokes through it.
    infoLabelBackgroundView = new QWidget(root);
    infoLabelBackgroundView->setObjectName(QStringLiteral("infoLabelBackgroundView"));
    infoLabelBackgroundView->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *infoLayout = new QHBoxLayout(infoLabelBackgroundView);
    infoLayout->setContentsMargins(16, 8, 16, 8);
    infoLabel = new QLabel(infoLabelBackgroundView);
    infoLabel->setObjectName(QStringLiteral("infoLabel"));
    QPalette infoPalette = infoLabel->palette();
    infoPalette.setColor(QPalette::WindowText, QColor(0x8E, 0x8E, 0x93));
    infoLabel->setPalette(infoPalette);
    infoLayout->addWidget(infoLabel);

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
    layoutPanels();
}

void CanvasViewController::viewDidLayout()
{
    layoutPanels();
}

void CanvasViewController::setupAppearance()
{
    paintWhite(view());
    paintWhite(topView);
    paintWhite(infoLabelBackgroundView);
    paintWhite(errorView, kErrorColor);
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
    scanButton->applyAppearance();
}

void CanvasViewController::setupBackground()
{
    backgroundProvider = std::make_unique<DrawBackgroundUtility>();
    backgroundProvider->setSize(QSizeF(canvasView->canvasView()->size()));
    backgroundStyle = ApplicationController::drawBackgroundStyle();
    applyBackgroundStyle();
    // The images follow the drawing area whenever its layout changes it.
    connect(canvasView->canvasView(), &CanvasImageView::sizeChanged, this, &CanvasViewController::refreshBackground);
}

void CanvasViewController::setupDrawingView()
{
    cgView = new StrokeCGView;
    cgView->setObjectName(QStringLiteral("cgView"));
    cgView->setFocusPolicy(Qt::StrongFocus);
    cgView->setDelegate(this);
    cgView->drawingMode = StrokeCGView::DrawingMode::drawing;
    didSwitchToDrawing();
    canvasView->setDocumentView(cgView);
    cgView->clearDrawing();
}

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
    QPointer<CanvasViewController> self(this);
    const auto observe = [&](const QString &name, void (CanvasViewController::*handler)()) {
        m_observations.append(center.addObserver(name, [self, handler](const Notification &) {
            if (self)
                (self.data()->*handler)();
        }, {}, NotificationCenter::Delivery::MainQueue));
    };
    observe(VantrelLocalization::didChangeLanguageNotificationName, &CanvasViewController::localize);
    observe(windowDidResizeNotification, &CanvasViewController::refreshBackground);
    observe(windowDidChangeScreenNotification, &CanvasViewController::fitCanvasToScreen);
}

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
    scanButton->foreColor = scanButton->isDown() ? kPressedTitleColor : QColor(Qt::white);
    scanButton->applyAppearance();
    layoutPanels();
}

// --- actions ------------------------------------------------------------------------

void CanvasViewController::send(const NavigationAction &action)
{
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
    state = CanvasState::drawing;
    applyDrawingState();
}

void CanvasViewController::onPopOut()
{
    send(NavigationAction::plain(NavigationAction::Case::popOutCanvas));
}

void CanvasViewController::showError(const QString &message)
{
    view();
    errorLabel->setText(message);
    state = CanvasState::error;
    showErrorState();
}

// --- scan ---------------------------------------------------------------------------

void CanvasViewController::scan()
{
    QVector<std::shared_ptr<Stroke>> strokes;
    if (cgView && cgView->strokeCollection())
        for (const auto &stroke : cgView->strokeCollection()->strokes)
            if (stroke->state == StrokeState::done)
                strokes.append(stroke);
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
    stack.size = QSizeF(cgView->size());
    stack.backgroundStyle = backgroundStyle;
    state = CanvasState::scaning;
    applyScanningState();
    send(NavigationAction::recognizeCanvas(stack));
}

// --- states -------------------------------------------------------------------------

void CanvasViewController::applyControls(bool back, bool backgrounds, bool tools, bool active, bool animating,
                                         bool scanShown)
{
    view();
    backButton->setEnabled(back);
    for (QPushButton *button : {dotsBackgroundButton.data(), gridBackgroundButton.data(), linesBackgroundButton.data()})
        button->setEnabled(backgrounds);
    undoButton->setEnabled(false);
    redoButton->setEnabled(false);
    drawButton->setEnabled(tools);
    eraseButton->setEnabled(tools);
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
    applyControls(false, false, false, false, true, false);
    takeOutInfoView();
    takeOutErrorView();
}

void CanvasViewController::showErrorState()
{
    applyControls(true, false, false, false, false, false);
    putInErrorView();
}

bool CanvasViewController::isErrorViewShown() const
{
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
    if (!isViewLoaded() || !infoLabelBackgroundView)
        return;
    QWidget *root = view();
    // The hint: centred on the screen, 5 points above the middle.
    const QSize infoSize = infoLabelBackgroundView->sizeHint();
    infoLabelBackgroundView->setGeometry(QRect(QPoint((root->width() - infoSize.width()) / 2,
                                                      root->height() / 2 - 5 - infoSize.height() / 2),
                                               infoSize));
    // The error panel: 60 points above the middle of the Scan button, as
    // wide as the visible part of the drawing view.
    const QRect scanRect(scanButton->mapTo(root, QPoint(0, 0)), scanButton->size());
    const QRect container(canvasView->mapTo(root, QPoint(0, 0)), canvasView->size());
    QRect drawing = container;
    if (cgView && cgView->isVisible())
        drawing = QRect(cgView->mapTo(root, QPoint(0, 0)), cgView->size()).intersected(container);
    const int centreY = scanRect.center().y() - 60;
    errorView->setGeometry(drawing.left(), centreY - kErrorHeight / 2, drawing.width(), kErrorHeight);
}

// --- background ---------------------------------------------------------------------

void CanvasViewController::applyBackgroundStyle()
{
    if (canvasView)
        canvasView->setBackgroundImage(backgroundProvider ? backgroundProvider->image(backgroundStyle) : QImage());
    updateBackgroundButtons();
    UserDefaults &defaults = ApplicationController::userDefaults();
    defaults.setInteger(QString(DefaultsKey::drawBackgroundStyleKey), static_cast<int>(backgroundStyle));
    defaults.synchronize();
}

void CanvasViewController::updateBackgroundButtons()
{
    if (!dotsBackgroundButton)
        return;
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
    if (backgroundProvider)
        backgroundProvider->setSize(QSizeF(canvasView->canvasView()->size()));
    canvasView->setBackgroundImage(backgroundProvider ? backgroundProvider->image(backgroundStyle) : QImage());
}

// --- detached canvas ----------------------------------------------------------------

std::optional<QSizeF> CanvasViewController::availableCanvasSize() const
{
    if (!isViewLoaded() || !canvasView)
        return std::nullopt;
    QWidget *root = const_cast<CanvasViewController *>(this)->view();
    QWidget *window = root->window();
    if (!window || !window->windowHandle() || !window->windowHandle()->screen())
        return std::nullopt;
    const QSize screenSize = window->windowHandle()->screen()->availableGeometry().size();
    // The window's content for a frame of the whole available area.
    const QSize frameExtra = window->frameGeometry().size() - window->geometry().size();
    const QSizeF content(screenSize.width() - frameExtra.width(), screenSize.height() - frameExtra.height());
    const QSizeF around(root->width() - canvasView->width(), root->height() - canvasView->height());
    return QSizeF(content.width() - around.width(), content.height() - around.height());
}

QSizeF CanvasViewController::drawingExtent() const
{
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
    root->setMinimumSize(0, 0);
    root->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    popOutButton->hide();
    backButton->hide();
    m_backSeparator->hide();
    QSizeF size = availableCanvasSize().value_or(QSizeF(detachedMinimumWidth, detachedMinimumHeight));
    canvasView->setDetachedMode(true);
    size = QSizeF(std::max<double>(size.width(), detachedMinimumWidth),
                  std::max<double>(size.height(), detachedMinimumHeight));
    const QSize frame = size.toSize();
    if (canvasView->canvasView()->size() != frame)
        canvasView->canvasView()->setGeometry(QRect(QPoint(0, 0), frame));
    refreshBackground();
    layoutPanels();
}

void CanvasViewController::fitCanvasToScreen()
{
    const std::optional<QSizeF> available = availableCanvasSize();
    if (!available)
        return;
    const QSizeF extent = drawingExtent();
    const QSize target = QSizeF(std::max(available->width(), extent.width()),
                                std::max(available->height(), extent.height()))
                             .toSize();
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
    if (state != CanvasState::empty)
        return;
    state = CanvasState::drawing;
    applyDrawingState();
}

void CanvasViewController::didClearDrawing()
{
    if (state != CanvasState::drawing)
        return;
    state = CanvasState::empty;
    applyEmptyState();
}

void CanvasViewController::didSwitchToDrawing()
{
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

namespace CanvasScenes {

void registerScenes()
{
    Storyboard::registry(QStringLiteral("Canvas")).registerScene(QStringLiteral("CanvasViewController"), [] {
        return std::unique_ptr<QObject>(new CanvasViewController);
    });
}

} // namespace CanvasScenes
} // namespace vtt
