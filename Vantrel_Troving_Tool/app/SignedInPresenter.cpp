#include "app/SignedInPresenter.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include "account/UsageLimitNotices.h"
#include "app/DetachedCanvasWindow.h"
#include "app/GlobalEventMonitor.h"
#include "app/NotAvailableNotice.h"
#include "app/SignedInNotices.h"
#include "capture/CanvasViewController.h"
#include "capture/StrokeCGView.h"
#include "contracts/PreferencesWindowing.h"
#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "platform/Bundle.h"
#include "platform/DesktopWindows.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/Scheduler.h"
#include "platform/StatusItem.h"
#include "platform/Storyboard.h"
#include "platform/WindowController.h"
#include "result/tabs/FailureResultViewController.h"

namespace vtt {

namespace {

QString localized(const char *key)
{
    return Bundle::main().localizedString(QString::fromLatin1(key));
}

void logLifecycle(const QString &line)
{
    AppLogger::log(line, AppLogger::LIFECYCLE);
}

// The first lines of an item's text, for the notice that stands in for the
// result window.
QString itemSummary(const Trov &trov)
{
    QString text = trov.text().value_or(trov.latex().value_or(QString())).trimmed();
    constexpr int kLimit = 400;
    if (text.size() > kLimit)
        text = text.left(kLimit) + QStringLiteral("\u2026");
    return text;
}

// The size a view asks for, within its own limits.
QSize contentSize(const QWidget &view)
{
    return view.sizeHint().expandedTo(view.minimumSize()).boundedTo(view.maximumSize());
}

// Runs `closed` on the main queue once the user has closed the controller's
// window (its close button); the window is not deleted from inside its own
// close event.
class UserCloseWatcher final : public QObject {
public:
    UserCloseWatcher(QWidget &window, std::function<void()> closed) : QObject(&window), m_closed(std::move(closed))
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close && watched == parent())
            MainQueue::async(m_closed);
        return false;
    }

private:
    std::function<void()> m_closed;
};

void onUserClose(WindowController &controller, std::function<void()> closed)
{
    if (QWidget *window = controller.window())
        new UserCloseWatcher(*window, std::move(closed));
}
} // namespace

QRect statusItemButtonScreenFrame(const StatusItem &statusItem)
{
    return statusItem.anchorRect();
}

QString PresenterState::description() const
{
    switch (kind) {
    case Case::navigation: return QStringLiteral("navigation(%1)").arg(int(navigation.kind()));
    case Case::result: return QStringLiteral("result");
    case Case::canvas: return QStringLiteral("canvas");
    }
    return QString();
}

// --- construction ---------------------------------------------------------------

SignedInPresenter::SignedInPresenter(StatusItem &statusItem, QObject *parent)
    : QObject(parent), m_statusItem(statusItem)
{
    makeSignedInWindows();
    connect(&m_popover, &Popover::willShow, this, [this] {
        logLifecycle(QStringLiteral("popover will show"));
        if (const auto delegate = m_presenterDelegate.lock())
            delegate->presenterWillShowPopover();
    });
    connect(&m_popover, &Popover::windowDidBecomeKey, this, [this] {
        logLifecycle(QStringLiteral("windowDidBecomeKey"));
        setTopMostWindowLevel();
    });
    // Only the canvas can be dragged off the status item, into its own window.
    m_popover.shouldDetach = [this] { return popoverShouldDetach(); };
    m_popover.detachableWindow = [this]() -> QWidget * { return detachableWindowForPopover(); };
    connect(&m_popover, &Popover::didDetach, this, [this](QWidget *window) {
        popoverDidDetach();
        if (auto *canvasWindow = qobject_cast<DetachedCanvasWindow *>(window))
            finishCanvasDetach(*canvasWindow);
    });
    // A detached popover closed by its own close button is found again
    // where it was.
    connect(&m_popover, &Popover::willClose, this, [this] {
        if (m_isDetachedState && m_popover.isDetached())
            rememberPopoverFrame();
    });
    connect(&m_popover, &Popover::windowDidResignKey, this, [this] {
        logLifecycle(QStringLiteral("windowDidResignKey"));
        const bool keptOnTop = m_isDetachedState && ApplicationController::alwaysOnTopInDetachedState();
        if (!keptOnTop)
            setStateDependentWindowLevel();
    });
    // On Wayland the outside-click monitor sees no other program's window:
    // the focus going to one closes the popover instead, unless it is
    // detached and kept on top.
    connect(&m_popover, &Popover::didLoseFocusToAnotherProgram, this, [this] {
        const bool keptOnTop = m_isDetachedState && ApplicationController::alwaysOnTopInDetachedState();
        if (!keptOnTop)
            if (const auto delegate = m_presenterDelegate.lock())
                delegate->presenterPopoverLostFocus();
    });
}

SignedInPresenter::~SignedInPresenter()
{
    if (m_closeTimer)
        m_closeTimer->invalidate();
    // The detached canvas keeps its place for the next launch.
    closeDetachedCanvasWindow();
    m_popover.close();
    m_popover.setContentViewController(nullptr);
    logLifecycle(QStringLiteral("deinit trov presenter"));
}

SignedInPresenter::Content SignedInPresenter::instantiate(const QString &storyboard, const QString &identifier,
                                                          const QString &unavailableName)
{
    Content content;
    if (Storyboard *board = Storyboard::named(storyboard)) {
        std::unique_ptr<QObject> object = board->instantiate(identifier);
        if (auto *window = qobject_cast<WindowController *>(object.get()))
            content.view = window->contentViewController();
        else
            content.view = qobject_cast<ViewController *>(object.get());
        if (content.view) {
            content.owner = std::move(object);
            return content;
        }
    }
    auto notice = std::make_unique<UnavailableViewController>(unavailableName);
    content.view = notice.get();
    content.owner = std::move(notice);
    return content;
}

std::unique_ptr<WindowController> SignedInPresenter::instantiateWindow(const QString &storyboard,
                                                                       const QString &identifier)
{
    Storyboard *board = Storyboard::named(storyboard);
    return board ? board->instantiateAs<WindowController>(identifier) : nullptr;
}

void SignedInPresenter::makeSignedInWindows()
{
    m_processingWindowController =
        instantiateWindow(QStringLiteral("Supplementary"), QStringLiteral("ProcessingWindowController"));
    if (Storyboard *board = Storyboard::named(QStringLiteral("Supplementary"))) {
        std::unique_ptr<QObject> object = board->instantiate(QStringLiteral("FailureResultWindowController"));
        auto *window = qobject_cast<WindowController *>(object.get());
        if (window && dynamic_cast<FailureViewInput *>(window->contentViewController())) {
            m_failure.view = window->contentViewController();
            m_failure.owner = std::move(object);
        }
    }
    if (!m_failure.view) {
        auto failure = std::make_unique<FailureResultViewController>();
        m_failure.view = failure.get();
        m_failure.owner = std::move(failure);
    }
    m_navigation = instantiate(QStringLiteral("Main"), QStringLiteral("NavigationWindowController"),
                               localized("notice.parts.history"));
    m_result = instantiate(QStringLiteral("Main"), QStringLiteral("TrovContainerResultWindowController"),
                           localized("notice.parts.result"));
    if (m_processingWindowController && m_processingWindowController->contentViewController())
        m_processingWindowController->contentViewController()->view();
}

ViewController *SignedInPresenter::navigationView() const
{
    return m_navigation.view;
}

ViewController *SignedInPresenter::resultView() const
{
    return m_result.view;
}

ResultContainerInput *SignedInPresenter::resultContainer() const
{
    return dynamic_cast<ResultContainerInput *>(m_result.view);
}

ViewController *SignedInPresenter::failureView() const
{
    return m_failure.view;
}

bool SignedInPresenter::isCloseTimerRunning() const
{
    return m_closeTimer && m_closeTimer->isValid();
}

// --- contents -------------------------------------------------------------------------

void SignedInPresenter::setContent(ViewController *view)
{
    if (m_popover.contentViewController() == view)
        return;
    m_popover.setContentViewController(view);
    if (view)
        m_popover.setContentSize(contentSize(*view->view()));
}

void SignedInPresenter::updateAttachWindowButtons()
{
    if (auto *navigation = dynamic_cast<NavigationViewInput *>(m_navigation.view))
        navigation->setPopoverDetached(m_isDetachedState);
    if (auto *result = dynamic_cast<ResultContainerInput *>(m_result.view))
        result->setPopoverDetached(m_isDetachedState);
}

void SignedInPresenter::showNavigation(const TrovNavigationState &navigationState)
{
    if (m_isSettingPopoverContent)
        return;
    m_isSettingPopoverContent = true;
    m_state = PresenterState::navigationState(navigationState);
    if (auto *navigation = dynamic_cast<NavigationViewInput *>(m_navigation.view)) {
        const auto delegate = m_containerViewDelegate.lock();
        navigation->setMainMenu(delegate ? delegate->mainMenu() : nullptr);
        QPointer<SignedInPresenter> self(this);
        navigation->setActionCompletion([self](const NavigationAction &action) {
            if (self)
                self->handleNavigationViewAction(action);
        });
        navigation->setNavigationState(navigationState);
    }
    // Until the navigation bar exists, its stand-in gives way to the
    // usage-limit notices, whose buttons reach the flow the same way.
    if (dynamic_cast<UnavailableViewController *>(m_navigation.view)) {
        if (!m_noticeActions) {
            m_noticeActions = std::make_unique<UsageLimitNoticeActions>();
            QPointer<SignedInPresenter> self(this);
            m_noticeActions->actionCompletion = [self](const NavigationAction &action) {
                if (self)
                    self->handleNavigationViewAction(action);
            };
        }
        if (m_notice && m_popover.contentViewController() == m_notice.get())
            m_popover.setContentViewController(nullptr);
        m_notice = UsageLimitNotices::makeNotice(navigationState, m_noticeActions.get(), m_noticeActions.get());
        if (m_notice) {
            setContent(m_notice.get());
            m_isSettingPopoverContent = false;
            return;
        }
    }
    setContent(m_navigation.view);
    m_isSettingPopoverContent = false;
}

void SignedInPresenter::showResult(const std::optional<Trov> &trov, const std::optional<HistoryPosition> &historyPosition,
                                   const TrovTimeline &timeline, bool reload)
{
    if (m_isSettingPopoverContent)
        return;
    m_isSettingPopoverContent = true;
    m_state = PresenterState::result();
    QPointer<SignedInPresenter> self(this);
    if (auto *result = dynamic_cast<ResultContainerInput *>(m_result.view)) {
        const auto delegate = m_resultViewDelegate.lock();
        result->setMainMenu(delegate ? delegate->mainMenu() : nullptr);
        result->setActionCompletion([self](const TrovResultAction &action) {
            if (self)
                self->handleResultViewAction(action);
        });
        if (trov && historyPosition)
            result->presentTrov(*trov, historyPosition, timeline);
        if (reload) {
            m_popover.setContentViewController(nullptr);
            result->reloadCurrentTrov();
        }
    } else if (auto *notice = dynamic_cast<UnavailableViewController *>(m_result.view)) {
        // Until the result window exists, the stand-in shows the item's text
        // and offers the status menu.
        const auto delegate = m_resultViewDelegate.lock();
        notice->setMainMenu(delegate ? delegate->mainMenu() : nullptr);
        notice->setActionCompletion([self](const NavigationAction &action) {
            if (self)
                self->forwardNavigationAction(action);
        });
        if (trov && historyPosition)
            notice->setDetail(itemSummary(*trov));
    }
    setContent(m_result.view);
    m_isSettingPopoverContent = false;
}

void SignedInPresenter::showCanvasInPopover()
{
    if (m_isSettingPopoverContent)
        return;
    m_isSettingPopoverContent = true;
    m_state = PresenterState::canvas();
    if (!m_canvas.view || m_popover.contentViewController() != m_canvas.view) {
        m_canvas = instantiate(QStringLiteral("Canvas"), QStringLiteral("CanvasViewController"),
                               localized("notice.parts.canvas"));
        const NavigationActionCompletion forward = forwardingCompletion();
        if (auto *canvas = dynamic_cast<CanvasViewInput *>(m_canvas.view))
            canvas->setActionCompletion(forward);
        else if (auto *notice = dynamic_cast<UnavailableViewController *>(m_canvas.view))
            notice->setActionCompletion(forward);
        setContent(m_canvas.view);
        if (dynamic_cast<CanvasViewController *>(m_canvas.view))
            m_popover.setContentSize(QSize(CanvasViewController::popoverWidth, CanvasViewController::popoverHeight));
    }
    m_isSettingPopoverContent = false;
}

NavigationActionCompletion SignedInPresenter::forwardingCompletion()
{
    QPointer<SignedInPresenter> self(this);
    return [self](const NavigationAction &action) {
        if (self)
            self->forwardNavigationAction(action);
    };
}

CanvasViewController *SignedInPresenter::popoverCanvas() const
{
    if (!m_canvas.view || m_popover.contentViewController() != m_canvas.view)
        return nullptr;
    return qobject_cast<CanvasViewController *>(m_canvas.view);
}

CanvasViewController *SignedInPresenter::detachedCanvas() const
{
    return m_detachedCanvasWindow ? qobject_cast<CanvasViewController *>(m_detachedCanvas.view) : nullptr;
}

// --- the detached canvas window ---------------------------------------------------------

void SignedInPresenter::releasePopoverCanvas()
{
    // The strokes have moved out: the popover's canvas goes (once the event
    // that moved them has returned) and the next one starts empty.
    m_popover.setContentViewController(nullptr);
    m_canvas.view = nullptr;
    if (m_canvas.owner)
        m_canvas.owner.release()->deleteLater();
}

void SignedInPresenter::stashCanvas(CanvasViewController &canvas)
{
    canvas.view();
    CanvasStash stash;
    if (canvas.cgView) {
        if (const auto collection = canvas.cgView->strokeCollection())
            stash.allStrokes = collection->strokes;
        stash.size = QSizeF(canvas.cgView->size());
    }
    stash.bgStyle = canvas.backgroundStyle;
    m_pendingDetachCanvasStash = std::move(stash);
}

DetachedCanvasWindow *SignedInPresenter::makeDetachedCanvasWindow()
{
    auto *window = new DetachedCanvasWindow;
    connect(window, &DetachedCanvasWindow::willClose, this, [this, window] {
        if (window == m_detachedCanvasWindow) {
            detachedCanvasWindowWillClose();
        } else if (window == m_pendingDetachWindow) {
            m_pendingDetachWindow = nullptr;
            window->deleteLater();
        }
    });
    connect(window, &DetachedCanvasWindow::didResize, this, [this, window] {
        if (window == m_detachedCanvasWindow)
            NotificationCenter::defaultCenter().post(CanvasViewController::windowDidResizeNotification);
    });
    connect(window, &DetachedCanvasWindow::didChangeScreen, this, [this, window] {
        if (window == m_detachedCanvasWindow)
            NotificationCenter::defaultCenter().post(CanvasViewController::windowDidChangeScreenNotification);
    });
    // The native window exists from here on, so the canvas can ask for its
    // screen while it is set up.
    window->winId();
    return window;
}

void SignedInPresenter::installDetachedCanvas(DetachedCanvasWindow &window)
{
    if (!m_pendingDetachCanvasStash)
        return;
    const CanvasStash stash = std::move(*m_pendingDetachCanvasStash);
    m_pendingDetachCanvasStash.reset();
    Storyboard *board = Storyboard::named(QStringLiteral("Canvas"));
    std::unique_ptr<QObject> object = board ? board->instantiate(QStringLiteral("CanvasViewController")) : nullptr;
    auto *canvas = qobject_cast<CanvasViewController *>(object.get());
    if (!canvas)
        return;
    canvas->setActionCompletion(forwardingCompletion());
    if (m_detachedCanvas.owner)
        m_detachedCanvas.owner.release()->deleteLater();
    m_detachedCanvas.view = canvas;
    m_detachedCanvas.owner = std::move(object);
    window.setContentView(canvas->view());
    canvas->backgroundStyle = stash.bgStyle;
    canvas->applyBackgroundStyle();
    if (canvas->cgView)
        canvas->cgView->restoreStrokes(stash.allStrokes);
    canvas->enterDetachedMode();
}

std::optional<QRect> SignedInPresenter::savedDetachedCanvasFrame()
{
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    return DetachedCanvasWindow::usableFrame(ApplicationController::detachedCanvasFrame(), areas);
}

void SignedInPresenter::popOutCanvas()
{
    CanvasViewController *canvas = popoverCanvas();
    if (m_state.kind != PresenterState::Case::canvas || !m_popover.isShown() || m_detachedCanvasWindow || !canvas)
        return;
    const QWidget *holder = canvas->view()->window();
    const QPoint topLeft = holder ? holder->frameGeometry().topLeft() : QPoint(0, 0);
    stashCanvas(*canvas);
    closePopover();
    releasePopoverCanvas();

    DetachedCanvasWindow *window = makeDetachedCanvasWindow();
    m_detachedCanvasWindow = window;
    installDetachedCanvas(*window);
    QRect frame;
    if (const std::optional<QRect> saved = savedDetachedCanvasFrame()) {
        frame = *saved;
    } else {
        const QScreen *screen = window->windowHandle() && window->windowHandle()->screen()
                                    ? window->windowHandle()->screen()
                                    : QGuiApplication::primaryScreen();
        frame = DetachedCanvasWindow::initialFrame(
            screen ? screen->availableGeometry() : QRect(),
            QSize(DetachedCanvasWindow::contentWidth, DetachedCanvasWindow::contentHeight), topLeft);
    }
    window->setGeometry(frame);
    m_state = PresenterState::navigationState(TrovNavigationState::list());
    window->show();
    window->raise();
    window->activateWindow();
    DesktopWindows::requestActivation(window);
}

bool SignedInPresenter::popoverShouldDetach()
{
    if (m_pendingDetachWindow && !m_pendingDetachWindow->isVisible()) {
        m_pendingDetachWindow->deleteLater();
        m_pendingDetachWindow = nullptr;
        m_pendingDetachCanvasStash.reset();
    }
    const bool detaches = m_state.kind == PresenterState::Case::canvas;
    logLifecycle(QStringLiteral("popoverShouldDetach: ") + (detaches ? QStringLiteral("true") : QStringLiteral("false")));
    return detaches;
}

DetachedCanvasWindow *SignedInPresenter::detachableWindowForPopover()
{
    CanvasViewController *canvas = popoverCanvas();
    if (m_state.kind != PresenterState::Case::canvas || !canvas)
        return nullptr;
    if (m_pendingDetachWindow)
        return m_pendingDetachWindow;
    stashCanvas(*canvas);
    DetachedCanvasWindow *window = makeDetachedCanvasWindow();
    // White until the canvas moves in.
    auto *placeholder = new QWidget;
    placeholder->setAutoFillBackground(true);
    QPalette palette = placeholder->palette();
    palette.setColor(QPalette::Window, Qt::white);
    placeholder->setPalette(palette);
    window->setContentView(placeholder);
    m_pendingDetachWindow = window;
    return window;
}

void SignedInPresenter::popoverDidDetach()
{
    logLifecycle(QStringLiteral("popoverDidDetach"));
    rememberPopoverFrame();
    m_isDetachedState = true;
    updateAttachWindowButtons();
    if (const auto delegate = m_presenterDelegate.lock()) {
        if (ApplicationController::alwaysOnTopInDetachedState()) {
            if (GlobalEventMonitor *monitor = delegate->eventMonitor())
                monitor->stop();
        }
    }
}

void SignedInPresenter::finishCanvasDetach(DetachedCanvasWindow &window)
{
    if (m_pendingDetachWindow != &window || m_detachedCanvasWindow)
        return;
    QWidget *placeholder = window.contentView();
    m_detachedCanvasWindow = &window;
    m_pendingDetachWindow = nullptr;
    installDetachedCanvas(window);
    if (placeholder && placeholder != window.contentView())
        placeholder->deleteLater();
    // Kept inside the screen it was dropped on.
    const QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    window.setGeometry(DetachedCanvasWindow::initialFrame(screen ? screen->availableGeometry() : QRect(),
                                                          window.size(), window.geometry().topLeft()));
    m_state = PresenterState::navigationState(TrovNavigationState::list());
    closePopover();
    releasePopoverCanvas();
    window.raise();
    window.activateWindow();
    DesktopWindows::requestActivation(&window);
}

void SignedInPresenter::detachedCanvasWindowWillClose()
{
    DetachedCanvasWindow *window = m_detachedCanvasWindow;
    UserDefaults &defaults = ApplicationController::userDefaults();
    defaults.setString(QString(DefaultsKey::detachedCanvasFrameKey), stringFromRect(QRectF(window->geometry())));
    defaults.synchronize();
    m_detachedCanvasWindow = nullptr;
    m_detachedCanvas.view = nullptr;
    if (m_detachedCanvas.owner)
        m_detachedCanvas.owner.release()->deleteLater();
    window->deleteLater();
}

void SignedInPresenter::closeDetachedCanvasWindow()
{
    if (m_detachedCanvasWindow)
        m_detachedCanvasWindow->close();
}

// --- actions raised by the views ---------------------------------------------------------

void SignedInPresenter::handleNavigationViewAction(const NavigationAction &action)
{
    if (const auto delegate = m_containerViewDelegate.lock())
        delegate->handleNavigationAction(action);
    using Case = NavigationAction::Case;
    switch (action.kind()) {
    case Case::willOpenFileWindow:
        setNormalWindowLevel();
        m_shouldSkipChangeWindowLevel = true;
        break;
    case Case::didCLoseFileWindow:
        m_shouldSkipChangeWindowLevel = false;
        setTopMostWindowLevel();
        showPopoverForCurrentState();
        break;
    case Case::willOpenMenu:
    case Case::didCLoseMenu:
        setTopMostWindowLevel();
        m_popover.activate();
        break;
    case Case::attachWindow:
        m_isDetachedState = false;
        updateAttachWindowButtons();
        closePopover();
        showPopoverForCurrentState();
        break;
    default:
        break;
    }
}

void SignedInPresenter::handleResultViewAction(const TrovResultAction &action)
{
    if (action.kind() == TrovResultAction::Case::attachWindow) {
        m_isDetachedState = false;
        updateAttachWindowButtons();
        closePopover();
        showPopoverForCurrentState();
    }
    if (const auto delegate = m_resultViewDelegate.lock())
        delegate->handleResultAction(action);
}

void SignedInPresenter::forwardNavigationAction(const NavigationAction &action)
{
    if (const auto delegate = m_containerViewDelegate.lock())
        delegate->handleNavigationAction(action);
}

// --- showing and closing ------------------------------------------------------------------

void SignedInPresenter::closePopover()
{
    if (!m_popover.isShown())
        return;
    if (m_isDetachedState)
        rememberPopoverFrame();
    m_popover.close();
    if (const auto delegate = m_presenterDelegate.lock()) {
        if (GlobalEventMonitor *monitor = delegate->eventMonitor())
            monitor->stop();
    }
}

void SignedInPresenter::detachPopover(const QRect &rect)
{
    if (m_popover.isShown()) {
        if (m_popover.isDetached())
            return;
        // Hanging from the status item (a failure was shown there): it
        // leaves for its remembered place.
        m_popover.close();
    }
    m_invisibleWindow = std::make_unique<AnchorWindow>(rect);
    m_invisibleWindow->orderFront();
    // Detached before it shows, so its window appears once, with its frame.
    m_popover.detach();
    m_popover.show(m_invisibleWindow->frame(), Popover::Edge::below);
    m_popover.activate();
    moveToOriginTopLeft();
}

void SignedInPresenter::placePopover(bool consultDetached)
{
    if (consultDetached && m_isDetachedState) {
        detachPopover(m_originPopoverFrame);
        return;
    }
    // In a full-screen window's way the popover hangs from an invisible
    // anchor under the status item, which the window manager keeps above.
    if (StatusItem::isTrayAvailable() && isFullscreenBackdropOnScreen()) {
        if (!m_popover.isShown()) {
            m_invisibleWindow = std::make_unique<AnchorWindow>(statusItemButtonScreenFrame(m_statusItem));
            m_invisibleWindow->orderFront();
            m_popover.setPresentation(Popover::Presentation::attached);
            m_popover.show(m_invisibleWindow->frame(), Popover::Edge::below);
        }
        m_popover.activate();
        return;
    }
    m_statusItem.showPopover(m_popover);
}

void SignedInPresenter::makeKeyAndRaise()
{
    m_popover.activate();
}

void SignedInPresenter::presentPopover()
{
    placePopover();
    if (m_isDetachedState)
        moveToOriginTopLeft();
    makeKeyAndRaise();
}

void SignedInPresenter::showPopoverForCurrentState()
{
    if (m_closeTimer)
        m_closeTimer->invalidate();
    if (m_popover.isShown())
        return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect screenFrame = screen ? screen->geometry() : QRect();
    const bool screenChanged = screenFrame != m_currentScreenFrame;
    m_currentScreenFrame = screenFrame;
    setTopMostWindowLevel();
    switch (m_state.kind) {
    case PresenterState::Case::navigation: showNavigation(m_state.navigation); break;
    case PresenterState::Case::result: showResult(std::nullopt, std::nullopt, TrovTimeline(), screenChanged); break;
    case PresenterState::Case::canvas: showCanvasInPopover(); break;
    }
    placePopover();
    makeKeyAndRaise();
    if (const auto delegate = m_presenterDelegate.lock())
        restartEventMonitorForState(*delegate);
}

void SignedInPresenter::hidePopoverAndAnchor()
{
    closePopover();
    if (m_invisibleWindow) {
        m_invisibleWindow->close();
        m_invisibleWindow.reset();
    }
}

void SignedInPresenter::showPopover(const TrovNavigationState &navigationState, bool force)
{
    rememberPopoverFrame();
    showNavigation(navigationState);
    if (!m_popover.isShown() && (force || QGuiApplication::applicationState() == Qt::ApplicationActive)) {
        placePopover();
        makeKeyAndRaise();
    }
    if (m_isDetachedState)
        moveToOriginTopLeft();
}

void SignedInPresenter::closeResultWindow()
{
    if (m_closeTimer)
        m_closeTimer->invalidate();
    // The processing window stays with the presenter; closing only hides it.
    if (QWidget *processing = m_processingWindowController ? m_processingWindowController->window() : nullptr)
        processing->hide();
    closePopover();
}

void SignedInPresenter::showPreferences(int tabIndex)
{
    closePopover();
    if (m_prefController) {
        m_prefController->showWindow();
        return;
    }
    m_prefController = instantiateWindow(QStringLiteral("Preferences"), QStringLiteral("PrefsWindowController"));
    if (!m_prefController) {
        showNotAvailableYet(localized("menu.statusbar.preferences.title"));
        return;
    }
    if (auto *window = dynamic_cast<PreferencesWindowing *>(m_prefController.get())) {
        window->selectTab(tabIndex);
        // A closed window is dropped: the next request opens a fresh one on its tab.
        QPointer<SignedInPresenter> self(this);
        window->setWindowDidCloseHandler([self, closed = m_prefController.get()] {
            if (self && self->m_prefController.get() == closed)
                self->m_prefController.reset();
        });
    }
    m_prefController->showWindow();
}

void SignedInPresenter::showAbout()
{
    closePopover();
    if (!m_aboutController) {
        m_aboutController = instantiateWindow(QStringLiteral("Supplementary"), QStringLiteral("AboutWindowController"));
        if (!m_aboutController) {
            showNotAvailableYet(localized("menu.statusbar.about.title"));
            return;
        }
        // A closed about window is dropped, so the next request loads a new one.
        QPointer<SignedInPresenter> self(this);
        WindowController *about = m_aboutController.get();
        onUserClose(*about, [self, about] {
            if (self && self->m_aboutController.get() == about)
                self->m_aboutController.reset();
        });
    }
    m_aboutController->showWindow();
}

void SignedInPresenter::showFeedback()
{
    closePopover();
    if (m_feedbackWindowController)
        m_feedbackWindowController->close();
    m_feedbackWindowController =
        instantiateWindow(QStringLiteral("Supplementary"), QStringLiteral("FeedbackWindowController"));
    if (!m_feedbackWindowController) {
        showNotAvailableYet(localized("menu.statusbar.support.title"));
        return;
    }
    if (auto *feedback = dynamic_cast<FeedbackViewInput *>(m_feedbackWindowController->contentViewController())) {
        QPointer<SignedInPresenter> self(this);
        feedback->setActionCompletion([self](const NavigationAction &action) {
            if (self)
                self->forwardNavigationAction(action);
        });
    }
    m_feedbackWindowController->showWindow();
}

void SignedInPresenter::showFailure(const QString &title, const QString &message,
                                    const std::optional<QString> &informativeText, bool copiedImage)
{
    if (auto *failure = dynamic_cast<FailureViewInput *>(m_failure.view))
        failure->setFailure(title, message, informativeText,
                            copiedImage ? localized("failure.labels.copiedImage") : QString());
    m_popover.setContentViewController(m_failure.view);
    m_popover.setContentSize(contentSize(*m_failure.view->view()));
    placePopover(false);
    if (m_closeTimer)
        m_closeTimer->invalidate();
    QPointer<SignedInPresenter> self(this);
    m_closeTimer = Timer::scheduled(kFailureCloseDelay, false, [self](Timer &) {
        if (self)
            self->closeResultWindow();
    });
}

void SignedInPresenter::closeAuxiliaryWindows()
{
    // Its frame is stored before the flow clears the account's defaults.
    closeDetachedCanvasWindow();
    for (auto *window : {&m_tutorialWindowController, &m_prefController, &m_aboutController,
                         &m_feedbackWindowController}) {
        if (*window)
            (*window)->close();
        window->reset();
    }
    if (m_subscribeUpdatesWindowController)
        m_subscribeUpdatesWindowController->close();
    m_subscribeUpdatesWindowController.reset();
}

void SignedInPresenter::restartEventMonitorForState(SignedInPresenterDelegate &delegate)
{
    GlobalEventMonitor *monitor = delegate.eventMonitor();
    if (!monitor)
        return;
    switch (m_state.kind) {
    case PresenterState::Case::navigation:
        if (m_state.isPdfConversion()) {
            if (isFullscreenSpaceActive())
                monitor->start();
            return;
        }
        [[fallthrough]];
    case PresenterState::Case::result:
        if (!(m_isDetachedState && ApplicationController::alwaysOnTopInDetachedState()))
            monitor->start();
        return;
    case PresenterState::Case::canvas:
        return;
    }
}

void SignedInPresenter::showCanvas()
{
    if (m_detachedCanvasWindow) {
        closePopover();
        if (m_detachedCanvasWindow->isMinimized())
            m_detachedCanvasWindow->showNormal();
        m_detachedCanvasWindow->show();
        m_detachedCanvasWindow->raise();
        m_detachedCanvasWindow->activateWindow();
        DesktopWindows::requestActivation(m_detachedCanvasWindow);
        return;
    }
    rememberPopoverFrame();
    showCanvasInPopover();
    placePopover();
    if (m_isDetachedState)
        moveToOriginTopLeft();
}

bool SignedInPresenter::showCanvasError(const QString &message)
{
    CanvasViewInput *canvas = detachedCanvas();
    if (!canvas && m_popover.isShown() && m_popover.contentViewController() == m_canvas.view)
        canvas = dynamic_cast<CanvasViewInput *>(m_canvas.view);
    if (!canvas)
        return false;
    canvas->showError(message);
    return true;
}

// --- placement and window levels ------------------------------------------------------

void SignedInPresenter::rememberPopoverFrame()
{
    // While detached, only the detached window's place counts: a failure
    // shown under the status item meanwhile does not move it.
    if (m_isDetachedState && !m_popover.isDetached())
        return;
    const QWidget *window = m_popover.window();
    const QRect frame = window ? window->frameGeometry() : QRect();
    // The screen's y axis points down here: the popover's top edge is its
    // frame's top, and the anchor lies 2 points above it.
    m_originTopLeft = frame.topLeft();
    m_originPopoverFrame = QRect(frame.center().x() - 10, frame.top() - 2 - 1, 20, 1);
}

void SignedInPresenter::moveToOriginTopLeft()
{
    m_popover.moveTopLeft(m_originTopLeft);
}

bool SignedInPresenter::isFullscreenBackdropOnScreen() const
{
    return DesktopWindows::isActiveWindowFullScreen();
}

bool SignedInPresenter::isFullscreenSpaceActive() const
{
    const bool fullScreen = isFullscreenBackdropOnScreen();
    if (!fullScreen)
        return false;
    if (m_isDetachedState)
        return !ApplicationController::alwaysOnTopInDetachedState();
    return true;
}

void SignedInPresenter::setLevel(int level, const char *label)
{
    logLifecycle(QString::fromLatin1(label) + QString::number(level) + QStringLiteral(" --- state: ")
                 + m_state.description());
    m_popover.setLevel(level);
}

void SignedInPresenter::setNormalWindowLevel()
{
    if (m_detachedCanvasWindow)
        return;
    setLevel(Popover::normalWindowLevel, "set Normal WindowLevel : ");
}

void SignedInPresenter::setTopMostWindowLevel()
{
    if (m_detachedCanvasWindow || m_shouldSkipChangeWindowLevel)
        return;
    setLevel(Popover::statusWindowLevel, "set TopMost WindowLevel : ");
}

void SignedInPresenter::setStateDependentWindowLevel()
{
    if (m_detachedCanvasWindow || m_shouldSkipChangeWindowLevel)
        return;
    setLevel(m_state.isPdfConversion() ? Popover::normalWindowLevel : Popover::statusWindowLevel,
             "set StateDependent WindowLevel : ");
}

} // namespace vtt
