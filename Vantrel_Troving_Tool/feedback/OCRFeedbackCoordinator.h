#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "feedback/OCRFeedbackDialogs.h"
#include "foundation/NetworkError.h"
#include "foundation/OCRFeedback.h"
#include "foundation/Trov.h"
#include "platform/WeakDelegate.h"

namespace vtt {

class Timer;
class UserSession;
class WindowController;

// The result window's side of a thumbs verdict (the result container).
class OCRFeedbackCoordinatorDelegate {
public:
    virtual ~OCRFeedbackCoordinatorDelegate() = default;
    // A verdict starts being processed: redraw the thumbs of the shown item.
    virtual void updateOCRFeedbackControls() = 0;
    // A dialog is about to open / was closed: controls off / on again.
    virtual void ocrFeedbackReportWillOpen() = 0;
    virtual void helpImprovePromptWillOpen() = 0;
    virtual void ocrFeedbackReportDidClose() = 0;
    virtual void helpImprovePromptDidClose() = 0;
    // The verdict waits 30 s before it is committed.
    virtual void ocrFeedbackDidSchedule(const Trov &trov) = 0;
    // The verdict is committed: attach it to the item and store it.
    virtual void ocrFeedbackDidSubmit(const OCRFeedback &feedback, const Trov &trov) = 0;
    // The verdict in progress was abandoned: the item gets back `feedback`
    // (the one it had before, possibly none).
    virtual void ocrFeedbackDidChange(const Trov &trov, const std::optional<OCRFeedback> &feedback) = 0;
    // The user settings could not be fetched; the rating is abandoned.
    virtual void ocrFeedbackDidFail(const Trov &trov, const SessionError &error) = 0;
};

// Owns the two dialog windows of a verdict: the report form and the
// help-improve prompt, each made from the "OCRFeedback" storyboard. A
// dialog scene that cannot be made ends the process (a missing resource).
class OCRFeedbackPresenter {
public:
    OCRFeedbackPresenter();
    virtual ~OCRFeedbackPresenter();
    OCRFeedbackPresenter(const OCRFeedbackPresenter &) = delete;
    OCRFeedbackPresenter &operator=(const OCRFeedbackPresenter &) = delete;

    std::unique_ptr<WindowController> reportWindowController;
    std::unique_ptr<WindowController> helpImproveVantrelWindowController;

    // Closes the window when it is visible (true) and forgets its
    // controller in every case.
    virtual bool closeReportWindow();
    virtual bool closeHelpImproveWindow();
    // Replaces any open dialog of the kind by a new one holding the
    // verdict, the item and the delegate, shown and activated.
    virtual void showReportWindow(const OCRFeedback &feedback, const Trov &trov,
                                  std::weak_ptr<OCRFeedbackReportViewControllerDelegate> delegate);
    virtual void showHelpImproveWindow(const OCRFeedback &feedback, const Trov &trov,
                                       std::weak_ptr<HelpImproveVantrelViewControllerDelegate> delegate);

protected:
    virtual std::unique_ptr<WindowController> makeReportWindowController();
    virtual std::unique_ptr<WindowController> makeHelpImproveWindowController();
};

// Decides what follows a thumbs-up or thumbs-down: the help-improve prompt
// (when the account has not agreed to help and the prompt is not switched
// off), the report form for an inaccurate result (unless switched off), and
// whether the verdict is committed at once or after `scheduleDelay` seconds,
// during which rating the item again replaces it. The delay runs on the
// platform scheduler's timers. One verdict is in progress at a time; a
// second press meanwhile changes nothing. Main thread only.
class OCRFeedbackCoordinator : public OCRFeedbackReportViewControllerDelegate,
                               public HelpImproveVantrelViewControllerDelegate,
                               public std::enable_shared_from_this<OCRFeedbackCoordinator> {
    struct PrivateTag {
        explicit PrivateTag() = default;
    };

public:
    static constexpr double scheduleDelay = 30.0;
    using SessionProvider = std::function<std::shared_ptr<UserSession>()>;

    struct ScheduledFeedback {
        std::shared_ptr<Timer> timer;
        OCRFeedback feedback;
    };

    // Without a presenter a new OCRFeedbackPresenter shows the dialogs;
    // without a session provider UserSession::current() is asked.
    static std::shared_ptr<OCRFeedbackCoordinator> create(std::shared_ptr<OCRFeedbackPresenter> presenter = {},
                                                          SessionProvider session = {});
    OCRFeedbackCoordinator(PrivateTag, std::shared_ptr<OCRFeedbackPresenter> presenter, SessionProvider session);
    ~OCRFeedbackCoordinator() override;

    OCRFeedbackPresenter &presenter() const { return *m_presenter; }
    // The result container; held weakly when it is a QObject, otherwise it
    // must outlive the coordinator or be reset.
    OCRFeedbackCoordinatorDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(OCRFeedbackCoordinatorDelegate *delegate) { m_delegate.set(delegate); }

    // The item whose verdict is in progress, and the verdict it had before.
    const std::optional<Trov> &trov() const { return m_trov; }
    const std::optional<OCRFeedback> &previousFeedback() const { return m_previousFeedback; }
    const QHash<QString, ScheduledFeedback> &scheduled() const { return m_scheduled; }

    // A thumbs verdict: `trov` already carries `feedback`; `previousFeedback`
    // is the verdict it had before.
    virtual void setTrov(const OCRFeedback &feedback, const std::optional<OCRFeedback> &previousFeedback,
                         const Trov &trov);
    // The verdict waiting under the item's id, or none.
    virtual std::optional<OCRFeedback> scheduledFeedback(const Trov &trov) const;
    // Abandons the verdict in progress and closes its dialog; verdicts
    // already scheduled keep running.
    virtual void closeFeedbackWindows();
    virtual void showReportOrSchedule(const OCRFeedback &feedback, const Trov &trov);
    virtual void showHelpImproveOrContinue(const OCRFeedback &feedback, const Trov &trov);
    virtual void scheduleFeedback(const OCRFeedback &feedback, const Trov &trov);
    virtual void submitFeedback(const OCRFeedback &feedback, const Trov &trov);
    virtual void cancelScheduledFeedback(const OCRFeedback &feedback);

    // --- the dialogs' answers
    void ocrFeedbackReportDidSend(const OCRFeedback &feedback, const Trov &trov) override;
    void ocrFeedbackReportDidCancel(const OCRFeedback &feedback, const Trov &trov) override;
    void helpImprovePromptDidAgree(const OCRFeedback &feedback, const Trov &trov) override;
    void helpImprovePromptDidDisagree(const OCRFeedback &feedback, const Trov &trov) override;

private:
    void handleSettingsResult(std::optional<bool> isImproveVantrel, const std::optional<SessionError> &error,
                              const OCRFeedback &feedback, const Trov &trov);
    void commitOrContinue(const OCRFeedback &feedback, const Trov &trov);
    void clearProgress();
    void abandonWithoutSession(const Trov &trov);
    OCRFeedbackCoordinatorDelegate *liveDelegate() const { return m_delegate.get(); }

    std::shared_ptr<OCRFeedbackPresenter> m_presenter;
    WeakDelegate<OCRFeedbackCoordinatorDelegate> m_delegate;
    SessionProvider m_session;
    std::optional<Trov> m_trov;
    std::optional<OCRFeedback> m_previousFeedback;
    QHash<QString, ScheduledFeedback> m_scheduled;
};

} // namespace vtt
