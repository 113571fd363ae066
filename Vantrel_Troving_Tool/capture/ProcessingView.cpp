/*
 * Shows that work is going on: a small floating window with a spinner, and a plain widget of the
 * same look. registerScene() stores a factory that pairs a ProcessingViewController with a panel
 * from makeWindow(). The controller creates its spinner in loadView(), styles it in viewDidLoad(),
 * and starts and stops it as the view appears and disappears. ProcessingView does its whole setup
 * in the constructor and leaves starting the spinner to its user.
 */
#include "capture/ProcessingView.h"

#include <QGridLayout>

#include "platform/Appearance.h"
#include "platform/Storyboard.h"
#include "platform/WindowController.h"
#include "ui/TintColor.h"

namespace vtt {

namespace ProcessingWindow {

QColor spinnerColor()
{
    // 147 is 0x93, so the fractions give the colour 0093FF.
    return QColor::fromRgbF(0.0f, 147.0f / 255.0f, 1.0f, 1.0f);
}

QSize windowSize()
{
    return {96, 96};
}

namespace {

// A small borderless panel that floats above other windows without taking
// the keyboard; its light background shows through the clear content view.
QWidget *makeWindow()
{
    auto *window = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                            | Qt::WindowDoesNotAcceptFocus);
    window->setObjectName(QStringLiteral("ProcessingWindow"));
    // The window flag refuses the focus; this attribute also keeps showing the window from
    // activating it.
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    Appearance::applyAqua(window);
    window->setAutoFillBackground(true);
    window->setFixedSize(windowSize());
    return window;
}

} // namespace

void registerScene()
{
    Storyboard::registry(storyboardName).registerScene(windowControllerIdentifier, [] {
        auto controller = std::make_unique<WindowController>();
        controller->setContentViewController(std::make_unique<ProcessingViewController>());
        controller->setWindow(makeWindow());
        // The explicit type makes the lambda return the base pointer; ownership passes to whoever
        // asks for the scene.
        return std::unique_ptr<QObject>(controller.release());
    });
}

} // namespace ProcessingWindow

// --- ProcessingViewController --------------------------------------------------

ProcessingViewController::ProcessingViewController(QObject *parent) : ViewController(parent) {}

QWidget *ProcessingViewController::loadView()
{
    // The scene's layout: the spinner centred in the view.
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("ProcessingContentView"));
    auto *indicator = new ProgressIndicator(view);
    indicator->setObjectName(QStringLiteral("ProcessingSpinner"));
    indicator->setStyle(ProgressIndicator::Style::spinning);
    indicator->setControlSize(ProgressIndicator::ControlSize::regular);
    auto *layout = new QGridLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(indicator, 0, 0, Qt::AlignCenter);
    // The view owns the indicator as its child. The member is a QPointer, so it turns null when
    // the view is destroyed.
    spinner = indicator;
    return view;
}

void ProcessingViewController::viewDidLoad()
{
    // Relies on loadView() having set the spinner.
    Appearance::applyAqua(spinner);
    applyTintColor(ProcessingWindow::spinnerColor(), spinner);
    QWidget *content = view();
    Appearance::applyAqua(content);
    // Clear: whatever lies behind the view shows through.
    content->setAutoFillBackground(false);
}

void ProcessingViewController::viewWillAppear()
{
    spinner->startAnimation();
}

void ProcessingViewController::viewDidDisappear()
{
    spinner->stopAnimation();
}

// --- ProcessingView -------------------------------------------------------------

ProcessingView::ProcessingView(const QRect &frame, QWidget *parent)
    : QWidget(parent), spinner(new ProgressIndicator)
{
    setGeometry(frame);
    spinner->setControlSize(ProgressIndicator::ControlSize::regular);
    spinner->setStyle(ProgressIndicator::Style::spinning);
    applyTintColor(ProcessingWindow::spinnerColor(), spinner);
    Appearance::applyAqua(spinner);
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The spinner was created without a parent; adding it to the layout makes this widget its
    // parent and owner.
    layout->addWidget(spinner, 0, 0, Qt::AlignCenter);
    Appearance::applyAqua(this);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    // Without this, Qt would not paint the white set in the palette.
    setAutoFillBackground(true);
}

} // namespace vtt
