/*
 * Takes a user's verdict on an item's OCR from the first click to its submission, either at once
 * or after a delay. setTrov starts the flow and asks the session for the user's settings; the
 * reply then leads to submission, to a dialog, or to a timer. The presenter owns the dialog
 * windows, and the dialogs answer back through weak delegate pointers. The verdict in progress
 * lives in m_trov and m_previousFeedback, while delayed ones wait in m_scheduled, keyed by item
 * id. The outcome is reported to the coordinator's delegate, if one is still alive.
 */
#include "feedback/OCRFeedbackCoordinator.h"

#include "foundation/UserSession.h"
#include "platform/Scheduler.h"
#include "platform/Storyboard.h"
#include "platform/WindowController.h"

namespace vtt {

namespace {

std::unique_ptr<WindowController> makeScene(const char *identifier)
{
    Storyboard *storyboard = Storyboard::named(QString::fromLatin1(OCRFeedbackScenes::storyboardName));
    std::unique_ptr<WindowController> controller =
        storyboard ? storyboard->instantiateAs<WindowController>(QString::fromLatin1(identifier)) : nullptr;
    // A missing storyboard and a missing scene both end here as a null controller. qFatal ends the
    // program, so a caller that gets a controller back can use it without a null check.
    if (!controller)
        qFatal("The OCRFeedback storyboard has no scene %s", identifier);
    return controller;
}

// Closes the window of the controller when it is visible; the controller
// is gone afterwards in every case.
bool closeAndForget(std::unique_ptr<WindowController> &controller)
{
    // True means a visible window was really closed. closeFeedbackWindows relies on this to tell
    // the delegate about just the dialogs the user had on screen.
    bool closed = false;
    if (controller && controller->window() && controller->window()->isVisible()) {
        controller->close();
        closed = true;
    }
    controller.reset();
    return closed;
}

// Gives the new controller the verdict, shows it and brings it forward.
template <typename Dialog, typename Delegate>
void present(std::unique_ptr<WindowController> &controller, const OCRFeedback &feedback, const Trov &trov,
             std::weak_ptr<Delegate> delegate)
{
    // The dialog gets its data before the window is shown, so it never appears without its
    // verdict. If the content is of another type the cast gives null and the window opens
    // unfilled.
    if (auto *dialog = qobject_cast<Dialog *>(controller->contentViewController())) {
        dialog->delegate = std::move(delegate);
        dialog->trov = trov;
        dialog->feedback = feedback;
    }
    controller->showWindow();
    if (QWidget *window = controller->window()) {
        window->raise();
        window->activateWindow();
    }
}

} // namespace

// --- presenter ----------------------------------------------------------------------

OCRFeedbackPresenter::OCRFeedbackPresenter() = default;
OCRFeedbackPresenter::~OCRFeedbackPresenter() = default;

bool OCRFeedbackPresenter::closeReportWindow()
{
    return closeAndForget(reportWindowController);
}

bool OCRFeedbackPresenter::closeHelpImproveWindow()
{
    return closeAndForget(helpImproveVantrelWindowController);
}

std::unique_ptr<WindowController> OCRFeedbackPresenter::makeReportWindowController()
{
    return makeScene(OCRFeedbackScenes::reportWindowControllerIdentifier);
}

std::unique_ptr<WindowController> OCRFeedbackPresenter::makeHelpImproveWindowController()
{
    return makeScene(OCRFeedbackScenes::helpImproveWindowControllerIdentifier);
}

void OCRFeedbackPresenter::showReportWindow(const OCRFeedback &feedback, const Trov &trov,
                                            std::weak_ptr<OCRFeedbackReportViewControllerDelegate> delegate)
{
    // An earlier report window is destroyed first, so at most one exists at a time. The new
    // controller is stored in the member before it is presented, which keeps the window alive
    // after this call returns.
    closeAndForget(reportWindowController);
    reportWindowController = makeReportWindowController();
    present<OCRFeedbackReportViewController>(reportWindowController, feedback, trov, std::move(delegate));
}

void OCRFeedbackPresenter::showHelpImproveWindow(const OCRFeedback &feedback, const Trov &trov,
                                                 std::weak_ptr<HelpImproveVantrelViewControllerDelegate> delegate)
{
    closeAndForget(helpImproveVantrelWindowController);
    helpImproveVantrelWindowController = makeHelpImproveWindowController();
    present<HelpImproveVantrelViewController>(helpImproveVantrelWindowController, feedback, trov,
                                              std::move(delegate));
}

// --- coordinator --------------------------------------------------------------------

std::shared_ptr<OCRFeedbackCoordinator> OCRFeedbackCoordinator::create(std::shared_ptr<OCRFeedbackPresenter> presenter,
                                                                       SessionProvider session)
{
    // The coordinator hands weak_from_this() to timers, fetches and dialogs. That pointer can be
    // locked only when a shared_ptr owns the object, which make_shared ensures here.
    return std::make_shared<OCRFeedbackCoordinator>(PrivateTag{}, std::move(presenter), std::move(session));
}

OCRFeedbackCoordinator::OCRFeedbackCoordinator(PrivateTag, std::shared_ptr<OCRFeedbackPresenter> presenter,
                                               SessionProvider session)
    : m_presenter(presenter ? std::move(presenter) : std::make_shared<OCRFeedbackPresenter>()),
      m_session(session ? std::move(session) : SessionProvider([] { return UserSession::current(); }))
{
}

OCRFeedbackCoordinator::~OCRFeedbackCoordinator()
{
    // Pending verdicts are dropped with the coordinator.
    for (const ScheduledFeedback &entry : std::as_const(m_scheduled))
        entry.timer->invalidate();
}

void OCRFeedbackCoordinator::clearProgress()
{
    m_trov.reset();
    m_previousFeedback.reset();
}

void OCRFeedbackCoordinator::abandonWithoutSession(const Trov &trov)
{
    // Signed out meanwhile: nothing can be asked or stored, so the verdict
    // ends here and the item gets back the one it had.
    const std::optional<OCRFeedback> previous = m_previousFeedback;
    // The previous verdict is copied above because this resets it. Clearing before the delegate is
    // told also lets the delegate start a new verdict from within the callback, since setTrov
    // turns calls away while m_trov is set.
    clearProgress();
    if (OCRFeedbackCoordinatorDelegate *d = liveDelegate())
        d->ocrFeedbackDidChange(trov, previous);
}

std::optional<OCRFeedback> OCRFeedbackCoordinator::scheduledFeedback(const Trov &trov) const
{
    const auto it = m_scheduled.constFind(trov.id);
    if (it == m_scheduled.constEnd())
        return std::nullopt;
    return it->feedback;
}

void OCRFeedbackCoordinator::cancelScheduledFeedback(const OCRFeedback &feedback)
{
    // Only the item id of the feedback matters here, not its verdict. Without a pending entry the
    // call does nothing.
    const auto it = m_scheduled.find(feedback.trovID);
    if (it == m_scheduled.end())
        return;
    it->timer->invalidate();
    m_scheduled.erase(it);
}

void OCRFeedbackCoordinator::setTrov(const OCRFeedback &feedback, const std::optional<OCRFeedback> &previousFeedback,
                                     const Trov &trov)
{
    // One verdict is handled at a time: while item A awaits its settings or a dialog answer, a
    // verdict on item B is ignored and not queued.
    if (m_trov)
        return;
    if (OCRFeedbackCoordinatorDelegate *d = liveDelegate())
        d->updateOCRFeedbackControls();
    // The new verdict replaces one still waiting for the same item, whose timer would otherwise
    // submit the outdated answer later. Pending verdicts on other items keep their timers.
    cancelScheduledFeedback(feedback);
    // Progress is recorded before the settings are requested, because handleSettingsResult drops a
    // reply that finds no matching m_trov.
    m_trov = trov;
    m_previousFeedback = previousFeedback;
    const std::shared_ptr<UserSession> session = m_session();
    if (!session) {
        abandonWithoutSession(trov);
        return;
    }
    const std::weak_ptr<OCRFeedbackCoordinator> weak = weak_from_this();
    session->fetchUserSettings([weak, feedback, trov](std::optional<bool> isImproveVantrel,
                                                      const std::optional<SessionError> &error) {
        // The fetch holds the coordinator weakly, so a reply that comes after its destruction is
        // ignored.
        if (const auto self = weak.lock())
            self->handleSettingsResult(isImproveVantrel, error, feedback, trov);
    });
}

void OCRFeedbackCoordinator::handleSettingsResult(std::optional<bool> isImproveVantrel,
                                                  const std::optional<SessionError> &error,
                                                  const OCRFeedback &feedback, const Trov &trov)
{
    // Abandoned meanwhile (closed, or committed by a timer).
    if (!m_trov || !(*m_trov == trov))
        return;
    // A reply without a value counts as a failure even when no error came with it; the delegate
    // then gets the unknown network error in its place.
    if (error || !isImproveVantrel) {
        clearProgress();
        if (OCRFeedbackCoordinatorDelegate *d = liveDelegate())
            d->ocrFeedbackDidFail(trov, error.value_or(SessionError(NetworkError::unknown())));
        return;
    }
    if (*isImproveVantrel)
        commitOrContinue(feedback, trov);
    else
        showHelpImproveOrContinue(feedback, trov);
}

void OCRFeedbackCoordinator::commitOrContinue(const OCRFeedback &feedback, const Trov &trov)
{
    // An accurate verdict needs no details and is submitted at once. Any other value goes on to
    // the report dialog or, if the user has that turned off, to the timer.
    if (feedback.ocrFeedback == OCRFeedback::Accuracy::accurate)
        submitFeedback(feedback, trov);
    else
        showReportOrSchedule(feedback, trov);
}

void OCRFeedbackCoordinator::showReportOrSchedule(const OCRFeedback &feedback, const Trov &trov)
{
    if (!m_trov)
        return;
    // The session is looked up again because the help dialog may have been open for a while since
    // setTrov checked it.
    const std::shared_ptr<UserSession> session = m_session();
    if (!session) {
        abandonWithoutSession(trov);
        return;
    }
    if (session->localSettings().isShowOCRFeedbackReport) {
        if (OCRFeedbackCoordinatorDelegate *d = liveDelegate())
            d->ocrFeedbackReportWillOpen();
        m_presenter->showReportWindow(feedback, trov, weak_from_this());
        return;
    }
    scheduleFeedback(feedback, trov);
}

void OCRFeedbackCoordinator::showHelpImproveOrContinue(const OCRFeedback &feedback, const Trov &trov)
{
    if (!m_trov)
        return;
    const std::shared_ptr<UserSession> session = m_session();
    if (!session) {
        abandonWithoutSession(trov);
        return;
    }
    if (session->localSettings().isShowHelpImproveDialog) {
        if (OCRFeedbackCoordinatorDelegate *d = liveDelegate())
            d->helpImprovePromptWillOpen();
        m_presenter->showHelpImproveWindow(feedback, trov, weak_from_this());
        return;
    }
    // With the dialog turned off, the verdict takes the same path as after an answer to it.
    commitOrContinue(feedback, trov);
}

void OCRFeedbackCoordinator::scheduleFeedback(const OCRFeedback &feedback, const Trov &trov)
{
    const std::weak_ptr<OCRFeedbackCoordinator> weak = weak_from_this();
    // The coordinator owns the timer through m_scheduled, so the callback holds it weakly to avoid
    // keeping its own owner alive. The verdict goes out with isFilled false, since no report was
    // completed for it.
    std::shared_ptr<Timer> timer = Timer::scheduled(scheduleDelay, false, [weak, feedback, trov](Timer &) {
        const auto self = weak.lock();
        if (!self)
            return;
        OCRFeedback unfilled = feedback;
        unfilled.isFilled = false;
        self->submitFeedback(unfilled, trov);
    });
    const auto it = m_scheduled.find(feedback.trovID);
    // insert overwrites the entry under the same id, so the old timer is stopped first. Each item
    // thus has at most one pending verdict.
    if (it != m_scheduled.end())
        it->timer->invalidate();
    m_scheduled.insert(feedback.trovID, ScheduledFeedback{std::move(timer), feedback});
    if (OCRFeedbackCoordinatorDelegate *d = liveDelegate())
        d->ocrFeedbackDidSchedule(trov);
    // From here the verdict lives only in m_scheduled. Emptying m_trov lets the user judge another
    // item while this timer runs.
    clearProgress();
}

void OCRFeedbackCoordinator::submitFeedback(const OCRFeedback &feedback, const Trov &trov)
{
    // Both direct submissions and the timer's own callback pass through here. Removing the entry
    // means a verdict that was submitted no longer shows up in scheduledFeedback.
    const auto it = m_scheduled.find(trov.id);
    if (it != m_scheduled.end()) {
        it->timer->invalidate();
        m_scheduled.erase(it);
    }
    if (OCRFeedbackCoordinatorDelegate *d = liveDelegate())
        d->ocrFeedbackDidSubmit(feedback, trov);
    clearProgress();
}

void OCRFeedbackCoordinator::closeFeedbackWindows()
{
    if (!m_trov)
        return;
    // Both values are copied because clearProgress empties the members, and the delegate needs
    // them at the end to restore the item's earlier verdict. Verdicts already scheduled are left
    // alone: with no m_trov the method has returned by now.
    const Trov trov = *m_trov;
    const std::optional<OCRFeedback> previous = m_previousFeedback;
    clearProgress();
    OCRFeedbackCoordinatorDelegate *d = liveDelegate();
    // The close call stands first in the condition so that the window is closed even when there is
    // no delegate to tell.
    if (m_presenter->closeReportWindow() && d)
        d->ocrFeedbackReportDidClose();
    if (m_presenter->closeHelpImproveWindow() && d)
        d->helpImprovePromptDidClose();
    if (d)
        d->ocrFeedbackDidChange(trov, previous);
}

// --- dialog answers -------------------------------------------------------------------

// The dialogs hand over references into themselves, and closing a dialog
// destroys it: each answer is copied before its window is closed.

void OCRFeedbackCoordinator::ocrFeedbackReportDidSend(const OCRFeedback &feedback, const Trov &trov)
{
    const OCRFeedback sent = feedback;
    const Trov item = trov;
    m_presenter->closeReportWindow();
    if (OCRFeedbackCoordinatorDelegate *d = liveDelegate())
        d->ocrFeedbackReportDidClose();
    // A sent report skips the delay, and isFilled stays as the dialog handed it over.
    submitFeedback(sent, item);
}

void OCRFeedbackCoordinator::ocrFeedbackReportDidCancel(const OCRFeedback &feedback, const Trov &trov)
{
    OCRFeedback unfilled = feedback;
    unfilled.isFilled = false;
    const Trov item = trov;
    m_presenter->closeReportWindow();
    if (OCRFeedbackCoordinatorDelegate *d = liveDelegate())
        d->ocrFeedbackReportDidClose();
    // Cancelling drops the report but not the verdict, which is still submitted once the delay
    // ends unless a new verdict on the item replaces it.
    scheduleFeedback(unfilled, item);
}

void OCRFeedbackCoordinator::helpImprovePromptDidAgree(const OCRFeedback &feedback, const Trov &trov)
{
    const OCRFeedback answer = feedback;
    const Trov item = trov;
    m_presenter->closeHelpImproveWindow();
    if (OCRFeedbackCoordinatorDelegate *d = liveDelegate())
        d->helpImprovePromptDidClose();
    // m_trov is still set from setTrov at this point, and showReportOrSchedule depends on it: if
    // the progress was cleared while the dialog was open, an inaccurate verdict stops there.
    commitOrContinue(answer, item);
}

void OCRFeedbackCoordinator::helpImprovePromptDidDisagree(const OCRFeedback &feedback, const Trov &trov)
{
    helpImprovePromptDidAgree(feedback, trov);
}

} // namespace vtt
