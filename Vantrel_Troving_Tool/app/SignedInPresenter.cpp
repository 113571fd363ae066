#include "app/SignedInPresenter.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include "account/UsageLimitNotices.h"
#include "app/DetachedCanvasWindow.h"
#include "app/SignedInNotices.h"
#include "app/SignedInPresenterShared.h"
#include "capture/CanvasViewController.h"
#include "foundation/ApplicationController.h"
#include "platform/DesktopSession.h"
#include "platform/MainQueue.h"
#include "platform/Scheduler.h"
#include "platform/StatusItem.h"
#include "platform/Storyboard.h"
#include "platform/WindowController.h"
#include "result/tabs/FailureResultViewController.h"

namespace vtt {

using namespace signedinpresenter;

namespace {

// The first lines of an item's text, for the notice that stands in for the
// result window.
QString itemSummary(const Trov &trov)
{
    // LaTeX is used only when the item has no text at all; a text that is present but empty still
    // wins. Trimming comes before the limit, so blanks at the ends do not count: 1000 characters
    // become 400 plus the ellipsis.
    QString text = trov.text().value_or(trov.latex().value_or(QString())).trimmed();
    constexpr int kLimit = 400;
    if (text.size() > kLimit)
        text = text.left(kLimit) + QStringLiteral("\u2026");
    return text;
}

} // namespace

QRect statusItemButtonScreenFrame(const StatusItem &statusItem)
{
    return statusItem.anchorRect();
}

bool SignedInPresenter::showsPopoverAsWindow() const
{
    return StatusItem::showsPopoverAsWindow();
}

QString PresenterState::description() const
{
    switch (kind) {
    // The kind is written as its number, so a kind with the value 2 reads "navigation(2)".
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
    // After this call the navigation, result and failure contents each have a view, which the
    // later methods rely on.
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
        // Runs for whatever window took the popover's place; the canvas is moved only when that
        // window is a DetachedCanvasWindow.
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
        // The preference counts only while detached. A popover hanging from the status item drops
        // its level on losing focus even with the preference on.
        const bool keptOnTop = m_isDetachedState && ApplicationController::alwaysOnTopInDetachedState();
        if (!keptOnTop)
            setStateDependentWindowLevel();
    });
    // Escape closes the popover that hangs from the status item.
    connect(&m_popover, &Popover::cancelRequested, this, [this] {
        if (const auto delegate = m_presenterDelegate.lock())
            delegate->presenterPopoverCancelled();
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
    // The timer is held by a shared pointer, so letting go of it need not stop it. Invalidating it
    // does.
    if (m_closeTimer)
        m_closeTimer->invalidate();
    // The detached canvas keeps its place for the next launch.
    closeDetachedCanvasWindow();
    m_popover.close();
    // Members are destroyed in reverse order of declaration, so the contents and the notice go
    // before m_popover. Emptying the popover first keeps it from holding a view that is already
    // gone.
    m_popover.setContentViewController(nullptr);
    logLifecycle(QStringLiteral("deinit trov presenter"));
}

SignedInPresenter::Content SignedInPresenter::instantiate(const QString &storyboard, const QString &identifier,
                                                          const QString &unavailableName)
{
    Content content;
    if (Storyboard *board = Storyboard::named(storyboard)) {
        std::unique_ptr<QObject> object = board->instantiate(identifier);
        // A scene may yield a window controller, whose content is taken, or a view controller
        // directly. The view is a plain pointer in both cases; the owner keeps the object behind
        // it alive and must be stored along with it.
        if (auto *window = qobject_cast<WindowController *>(object.get()))
            content.view = window->contentViewController();
        else
            content.view = qobject_cast<ViewController *>(object.get());
        if (content.view) {
            content.owner = std::move(object);
            return content;
        }
    }
    // Reached when the storyboard is missing, when the object is of neither kind, or when the
    // window has no content. The returned view is therefore never null.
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
        // The scene counts only if its content can take failure input. The cast of a null content
        // gives null, so an empty window is dropped too and the built-in controller below is used.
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
                               presenterText("notice.parts.history"));
    m_result = instantiate(QStringLiteral("Main"), QStringLiteral("TrovContainerResultWindowController"),
                           presenterText("notice.parts.result"));
    // Called for its effect alone: asking for the view loads it now.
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
    // The pointer can outlive the timer's run, so its presence alone proves nothing.
    return m_closeTimer && m_closeTimer->isValid();
}

// --- contents -------------------------------------------------------------------------

void SignedInPresenter::setContent(ViewController *view)
{
    // Showing the same view again keeps its current size. A caller that wants it installed afresh
    // must empty the popover first, as showResult does for a reload.
    if (m_popover.contentViewController() == view)
        return;
    m_popover.setContentViewController(view);
    // The result window grows and shrinks with its tabs (within the
    // screen); the other views keep the size they first asked for.
    if (view)
        m_popover.setContentSize(view == m_result.view ? QSize() : contentSize(*view->view()));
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
    // A show call made while another is still setting the content is dropped, and m_state stays as
    // the outer call left it. Each way out after the flag is set must clear it, or no later call
    // would have any effect.
    if (m_isSettingPopoverContent)
        return;
    m_isSettingPopoverContent = true;
    m_state = PresenterState::navigationState(navigationState);
    if (auto *navigation = dynamic_cast<NavigationViewInput *>(m_navigation.view)) {
        const auto delegate = m_containerViewDelegate.lock();
        navigation->setMainMenu(delegate ? delegate->mainMenu() : nullptr);
        // The view keeps this closure, so it holds a QPointer, which reads null once the presenter
        // is destroyed.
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
        // Made once and kept, because the notices are given plain pointers to it. It is declared
        // before m_notice and so outlives it on destruction.
        if (!m_noticeActions) {
            m_noticeActions = std::make_unique<UsageLimitNoticeActions>();
            QPointer<SignedInPresenter> self(this);
            m_noticeActions->actionCompletion = [self](const NavigationAction &action) {
                if (self)
                    self->handleNavigationViewAction(action);
            };
        }
        // The assignment below destroys the old notice, so the popover has to let go of it first.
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
        // Both the item and its position are needed. With either missing, the container keeps the
        // item it had.
        if (trov && historyPosition)
            result->presentTrov(*trov, historyPosition, timeline);
        if (reload) {
            // With the popover emptied, setContent below does not return early but installs and
            // sizes the view again. The reload comes after presentTrov, so it acts on the item
            // just handed over.
            m_popover.setContentViewController(nullptr);
            result->reloadCurrentTrov();
        }
    } else if (auto *notice = dynamic_cast<UnavailableViewController *>(m_result.view)) {
        // Until the result window exists, the stand-in shows the item's text
        // and offers the status menu.
        const auto delegate = m_resultViewDelegate.lock();
        // The menu comes from the result delegate, but the buttons raise a NavigationAction, so
        // their actions go to the container delegate.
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
    // A canvas already in the popover is left alone, so a second call does not lose its drawing.
    // In any other case a new one is made, and the one it replaces is not on show.
    if (!m_canvas.view || m_popover.contentViewController() != m_canvas.view) {
        m_canvas = instantiate(QStringLiteral("Canvas"), QStringLiteral("CanvasViewController"),
                               presenterText("notice.parts.canvas"));
        const NavigationActionCompletion forward = forwardingCompletion();
        if (auto *canvas = dynamic_cast<CanvasViewInput *>(m_canvas.view))
            canvas->setActionCompletion(forward);
        else if (auto *notice = dynamic_cast<UnavailableViewController *>(m_canvas.view))
            notice->setActionCompletion(forward);
        // A drawing kept from a closed canvas window is put in before the canvas reaches the
        // popover.
        if (auto *canvas = qobject_cast<CanvasViewController *>(m_canvas.view))
            restoreReturnedCanvas(*canvas);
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
    // The window is tested first, so no canvas is reported once it is gone.
    return m_detachedCanvasWindow ? qobject_cast<CanvasViewController *>(m_detachedCanvas.view) : nullptr;
}

// --- actions raised by the views ---------------------------------------------------------

void SignedInPresenter::handleNavigationViewAction(const NavigationAction &action)
{
    // The delegate hears of the action first, so the popover shown again below reflects any state
    // it has changed.
    if (const auto delegate = m_containerViewDelegate.lock())
        delegate->handleNavigationAction(action);
    using Case = NavigationAction::Case;
    switch (action.kind()) {
    case Case::willOpenFileWindow:
        // The level is lowered before the flag is set and, in the next case, raised after the flag
        // is cleared. Both changes thus happen with the flag clear, and the order must stay so.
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
        // Cleared before closing: the willClose handler saves the frame only in the detached
        // state, and the popover should come back at the status item.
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
    // Here the popover is attached again first and the delegate told afterwards, the reverse of
    // the navigation handler. Every action is passed on, this one included.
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

} // namespace vtt
