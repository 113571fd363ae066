// SignedInFlowController: the recognised items, the processing state and the
// renderer's warm-up.
#include "app/SignedInFlowController.h"

#include "app/SignedInFlowShared.h"
#include "app/SignedInPresenter.h"
#include "capture/TrovDataProvider.h"
#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/UserSession.h"
#include "platform/CrashReporter.h"
#include "platform/MainQueue.h"
#include "platform/StatusItem.h"
#include "rendering/FormatSettingsStorage.h"

namespace vtt {

using namespace signedinflow;

namespace {

// Ten numbered display formulas of the kinds the renderer sees most: every
// part of the page (fractions, big operators, arrays, matrices) is loaded
// and laid out once before the first real item arrives.
QString warmUpText()
{
    static const char *const formulas[] = {
        R"(\frac{a+b}{c-d}=\sqrt{\frac{x^{2}+y^{2}}{2}})",
        R"(\sum_{n=1}^{\infty}\frac{1}{n^{2}}=\frac{\pi^{2}}{6})",
        R"(\int_{0}^{\infty}e^{-x^{2}}\,dx=\frac{\sqrt{\pi}}{2})",
        R"(\prod_{k=1}^{n}\left(1+\frac{1}{k}\right)=n+1)",
        R"(\left[\begin{array}{ccc}1&2&3\\4&5&6\\7&8&9\end{array}\right])",
        R"(\begin{pmatrix}\cos\theta&-\sin\theta\\\sin\theta&\cos\theta\end{pmatrix})",
        R"(f(x)=\left\{\begin{array}{ll}x^{2}&x\geq0\\-x&x<0\end{array}\right.)",
        R"(\oint_{C}\vec{F}\cdot d\vec{r}=\iint_{S}(\nabla\times\vec{F})\cdot d\vec{S})",
        R"(\begin{vmatrix}a&b\\c&d\end{vmatrix}=ad-bc)",
        R"(\lim_{x\to0}\frac{\sin x}{x}=1,\quad\binom{n}{k}=\frac{n!}{k!(n-k)!})",
    };
    QString text;
    int index = 0;
    for (const char *formula : formulas) {
        // The number is filled in before the formula is appended, so arg() sees only the short
        // template and never the formula text. The first block comes out as "$0 .$", then the
        // fraction between two "$$" lines; the last one carries the number 9.
        text += QStringLiteral("$%1 .$\n$$\n").arg(index++) + QString::fromLatin1(formula) + QStringLiteral("\n$$\n");
    }
    return text;
}

} // namespace

// --- recognised items and processing state ----------------------------------------------

void SignedInFlowController::wireDataProvider()
{
    // The three casts of shared_from_this() need the flow to be owned by a shared_ptr already, so
    // this cannot run from its constructor.
    m_trovDataProvider->setErrorHandler(std::static_pointer_cast<ErrorHandling>(m_errorHandler));
    m_trovDataProvider->setOutput(std::static_pointer_cast<SignedInFlowOutput>(shared_from_this()));
    m_trovDataProvider->setDelegate(std::static_pointer_cast<TrovDataProviderDelegate>(shared_from_this()));
    // The observer holds the flow weakly: a capture that ends after the flow is gone does nothing.
    m_trovDataProvider->setCaptureEndObserver(
        whileAlive(weak_from_this(), [](SignedInFlowController &flow) { flow.captureDidEndWithoutImage(); }));
}

// The flag is read and cleared in one go, and before the popover is looked at. It is therefore
// used up even when the window is already back, and a second end of the same capture does not show
// the popover again.
void SignedInFlowController::captureDidEndWithoutImage()
{
    // Cancelled, failed or refused: the window the capture hid is back,
    // unless a failure shown in it has brought it back already.
    if (!std::exchange(m_windowBackAfterCapture, false) || m_output->isPopoverShown())
        return;
    restartEventMonitorForState();
    m_output->showPopoverForCurrentState();
}

void SignedInFlowController::setStatusButtonEnabled(bool enabled)
{
    m_host.statusItem().setEnabled(enabled);
}

void SignedInFlowController::processingDidStart()
{
    // Hot keys and the status button go off together and stay off until processingDidStop or
    // restoreInteraction turns them on again. The event monitor is left as it is.
    AppLogger::log(QStringLiteral("processingDidStart"), AppLogger::LIFECYCLE);
    // The result, or its failure, shows the window.
    m_windowBackAfterCapture = false;
    m_areHotKeysEnabled = false;
    setStatusButtonEnabled(false);
}

void SignedInFlowController::processingDidStop()
{
    AppLogger::log(QStringLiteral("processingDidStop"), AppLogger::LIFECYCLE);
    // A sign-out under way keeps the flow quiet.
    if (m_signOutState != SignOutState::none)
        return;
    // Reached only with no sign-out in progress. Otherwise a recognition that ends late would undo
    // what quiet() switched off.
    m_areHotKeysEnabled = true;
    setStatusButtonEnabled(true);
}

// Unlike processingDidStop, this does not look at the sign-out state. handleLogoutResult therefore
// sets the state back to none before it calls here.
void SignedInFlowController::restoreInteraction()
{
    m_areHotKeysEnabled = true;
    setStatusButtonEnabled(true);
    restartEventMonitorForState();
}

void SignedInFlowController::restartEventMonitorForState()
{
    m_output->restartEventMonitorForState(*this);
}

void SignedInFlowController::showPdfScreen(const TrovNavigationState &state)
{
    // The monitor is stopped before the popover changes and restarted after it, so the restart
    // goes by the new screen's state and not the old one's.
    if (m_eventMonitor)
        m_eventMonitor->stop();
    m_output->showPopover(state, true);
    restartEventMonitorForState();
}

void SignedInFlowController::updateAccountCounters(const Trov &trov)
{
    const auto session = UserSession::current();
    if (!session)
        return;
    // The whole record is written back with one field changed, so it starts from the stored one.
    // If the session has no information yet, a blank free-plan record stands in and only its
    // remaining count is filled.
    UserSession::Info info = session->userInfo().value_or(UserSession::Info{
        QString(), QString(), QString(), UserSession::Info::SubscriptionPlan::free, false, 0, 0, 0, 0, std::nullopt});
    info.remainingTrovs = trov.remainingTrovs;
    session->updateUserInfo(info);
}

// Shows a new item in up to three asynchronous steps: store it, ask for its place in the history,
// then show it there. The callbacks hold the flow weakly and copy the item and timeline, because
// the references passed in may be gone by the time they run.
void SignedInFlowController::didRecognizeTrov(const Trov &trov, const std::optional<DrawnStackV3> &drawing,
                                              const TrovTimeline &timeline, RecognitionOperationTag tag)
{
    AppLogger::log(QStringLiteral("trov: ") + trov.id, AppLogger::RECOGNITION);
    CrashReporter::setCustomValue(QStringLiteral("event"), QStringLiteral("did_recognize_trov: ") + trov.id);
    // Done before the store is asked, so the remaining count is right even when the item cannot be
    // written.
    updateAccountCounters(trov);
    const bool fromCanvas = tag == RecognitionOperationTag::canvas;
    const std::weak_ptr<SignedInFlowController> weak = weak_from_this();
    m_store->createTrov(trov, drawing, [weak, trov, timeline, fromCanvas](bool stored) {
        const auto flow = weak.lock();
        if (!flow)
            return;
        flow->m_store->historyPosition(trov, [weak, trov, timeline, fromCanvas, stored](
                                                 const std::optional<HistoryPosition> &position) {
            const auto flow = weak.lock();
            if (!flow)
                return;
            // A known position is enough, whatever the write reported. Only without one does the
            // stored flag decide between dropping the item and working out a place for it.
            if (position) {
                flow->showRecognizedTrov(trov, position, timeline, fromCanvas);
                return;
            }
            // A stored item removed meanwhile is not shown. One the store
            // could not write (the person is told why) still is, where it
            // would stand: the service has it, and the next listing stores it.
            if (stored)
                return;
            flow->m_store->placeAmongStored(trov, [weak, trov, timeline, fromCanvas](const HistoryPosition &place) {
                if (const auto flow = weak.lock())
                    flow->showRecognizedTrov(trov, place, timeline, fromCanvas);
            });
        });
    });
}

void SignedInFlowController::showRecognizedTrov(const Trov &trov, const std::optional<HistoryPosition> &position,
                                                const TrovTimeline &timeline, bool fromCanvas)
{
    // A sign-out may have begun while the store was working. The result is then not shown, though
    // the store has already been asked to keep it.
    if (m_signOutState != SignOutState::none)
        return;
    ApplicationController::setNewUnpresentedTrovsCount(0);
    const bool popUp = ApplicationController::popUpWindowOnNewResult();
    // The exporter is told of the new item before the window shows it, so an export started from
    // that window finds the right one.
    if (m_trovExportCoordinator)
        m_trovExportCoordinator->setCurrentTrov(trov);
    // The frame is noted while the earlier content is still in place, so it has to come before
    // showResult.
    m_output->rememberPopoverFrame();
    m_output->showResult(trov, position, timeline, false);
    if (fromCanvas)
        m_output->closeDetachedCanvasWindow();
    if (popUp)
        m_output->presentPopover();
    if (m_output->isDetachedState())
        m_output->moveToOriginTopLeft();
    // Comes last, so the monitor is set up for the state that showing, closing and moving have
    // left behind.
    restartEventMonitorForState();
}

void SignedInFlowController::didRecognizeTrovBatch(const Trov &trov)
{
    AppLogger::log(QStringLiteral("trov: ") + trov.id, AppLogger::RECOGNITION);
    CrashReporter::setCustomValue(QStringLiteral("event"), QStringLiteral("did_recognize_batch_of_trovs: ") + trov.id);
    updateAccountCounters(trov);
    // Batch items are only counted and stored. There is no drawing, nothing is shown, and the
    // outcome of the write is ignored here.
    m_store->createTrov(trov, std::nullopt, [](bool) {});
}

// Renders the item again and passes the results to the result window in two parts: the image
// through renderCompletion and the data formats through formatsCompletion.
void SignedInFlowController::refreshShownTrov(const Trov &trov)
{
    // The result container of the window while it shows a result.
    const auto shownContainer = [](const std::weak_ptr<SignedInFlowController> &weak) -> ResultContainerInput * {
        // Asked anew by each completion, since the user may have left the result while the
        // renderer worked. The plain pointer is used at once and never kept.
        const auto flow = weak.lock();
        if (!flow || flow->m_output->state().kind != PresenterState::Case::result)
            return nullptr;
        return flow->m_output->resultContainer();
    };
    const std::weak_ptr<SignedInFlowController> weak = weak_from_this();
    // With no LaTeX, text or thumbnail there is nothing to render, so the formats the item already
    // has go straight to the window.
    if (!trov.latex() && !trov.text() && !trov.renderedThumbnailImage()) {
        if (ResultContainerInput *container = shownContainer(weak))
            container->updateDataFormats(trov);
        return;
    }
    RendererTask task;
    task.trov = trov;
    task.dataFormats = currentFormatSettings().enabledDataFormats();
    task.type = TrovRenderer::RenderType::result;
    task.renderCompletion = TrovDataProvider::applyRenderedResultImage([weak, shownContainer](const Trov &rendered) {
        if (ResultContainerInput *container = shownContainer(weak))
            container->updateTrov(rendered);
    });
    task.formatsCompletion = TrovDataProvider::forwardRenderCompletion(
        [weak, shownContainer](const std::optional<QImage> &, const Trov &withFormats,
                               const std::optional<WebViewRenderingError> &) {
            if (ResultContainerInput *container = shownContainer(weak))
                container->updateDataFormats(withFormats);
        });
    // The task has to be in the queue before takeTask is called, and it is moved there, so it must
    // not be used afterwards.
    m_trovDataProvider->renderQueue().highPriorityTasks.append(std::move(task));
    m_trovDataProvider->renderQueue().takeTask();
}

// handleOutsideClick stops the monitor, so when a click has been dealt with there, the loss of
// focus that follows finds it stopped and does nothing.
void SignedInFlowController::presenterPopoverLostFocus()
{
    // The same as a click elsewhere while the monitor watches for one.
    if (m_eventMonitor && m_eventMonitor->isRunning())
        handleOutsideClick();
}

void SignedInFlowController::handleOutsideClick()
{
    // An ordinary window stays when a click goes elsewhere.
    if (m_output->showsPopoverAsWindow())
        return;
    if (m_eventMonitor)
        m_eventMonitor->stop();
    m_output->closeResultWindow();
    reportPendingCopy();
}

void SignedInFlowController::scheduleWarmUpRender()
{
    MainQueue::asyncAfter(kWarmUpDelay,
                          whileAlive(weak_from_this(), [](SignedInFlowController &flow) { flow.warmUpRenderer(); }));
}

void SignedInFlowController::warmUpRenderer()
{
    // A sign-out may have begun during the delay, and completeLogout cancels the provider's work,
    // so no new task is queued then.
    if (m_signOutState != SignOutState::none)
        return;
    const auto trov = Trov::initFromContent(TrovContent{std::nullopt, warmUpText()});
    if (!trov.isSuccess())
        return;
    const QList<TrovOutputFormatV2> formats = currentFormatSettings().enabledDataFormats();
    AsyncRenderQueue &queue = m_trovDataProvider->renderQueue();
    // Queues the same item twice, once for lane 0 and once for lane 1, and calls takeTask after
    // each.
    for (int lane = 0; lane < 2; ++lane) {
        RendererTask task;
        task.trov = trov.value();
        task.dataFormats = formats;
        task.type = TrovRenderer::RenderType::result;
        // The output is thrown away, since only the loading and layout matter. An empty block is
        // set so that there is something to call when the render ends.
        task.renderCompletion = [](const std::optional<QImage> &, const Trov &,
                                   const std::optional<WebViewRenderingError> &) {};
        task.formatsCompletion = task.renderCompletion;
        queue.highPriorityTasks.append(std::move(task));
        queue.takeTask();
    }
}

} // namespace vtt
