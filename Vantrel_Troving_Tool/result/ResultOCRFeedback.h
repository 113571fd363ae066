#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "analytics/OCRFeedbackCoordinator.h"
#include "result/TrovContainerResultViewController.h"
#include "result/TrovResultAction.h"

namespace vtt {

// The result container's side of a thumbs verdict: it owns the feedback
// coordinator, answers it as its delegate, and turns what the coordinator
// decides into result actions (controls off and on while a dialog is open,
// the committed verdict stored through `addOCRFeedback`). `rate` is what
// the thumbs buttons call. Main thread only.
class ResultOCRFeedback final : public ResultFeedbackFlow, public OCRFeedbackCoordinatorDelegate {
public:
    using Send = std::function<void(const TrovResultAction &)>;
    using ShownTrov = std::function<std::optional<Trov>()>;

    ResultOCRFeedback(Send send, ShownTrov shown, std::shared_ptr<OCRFeedbackCoordinator> coordinator = {});
    ~ResultOCRFeedback() override;

    // A thumbs-up (accurate) or thumbs-down on the shown item; nothing
    // without one.
    void rate(OCRFeedback::Accuracy accuracy);
    OCRFeedbackCoordinator &coordinator() const { return *m_coordinator; }
    // Called when the shown item's verdict changed, to redraw the thumbs.
    std::function<void()> controlsChanged;

    void closeFeedbackWindows() override;

    void updateOCRFeedbackControls() override;
    void ocrFeedbackReportWillOpen() override { send(TrovResultAction::plain(TrovResultAction::Case::disableControls)); }
    void helpImprovePromptWillOpen() override { send(TrovResultAction::plain(TrovResultAction::Case::disableControls)); }
    void ocrFeedbackReportDidClose() override { send(TrovResultAction::plain(TrovResultAction::Case::enableControls)); }
    void helpImprovePromptDidClose() override { send(TrovResultAction::plain(TrovResultAction::Case::enableControls)); }
    void ocrFeedbackDidSchedule(const Trov &) override { updateOCRFeedbackControls(); }
    void ocrFeedbackDidSubmit(const OCRFeedback &feedback, const Trov &trov) override;
    void ocrFeedbackDidChange(const Trov &trov, const std::optional<OCRFeedback> &feedback) override;
    void ocrFeedbackDidFail(const Trov &, const SessionError &) override { updateOCRFeedbackControls(); }

private:
    void send(const TrovResultAction &action) const
    {
        if (m_send)
            m_send(action);
    }

    Send m_send;
    ShownTrov m_shown;
    std::shared_ptr<OCRFeedbackCoordinator> m_coordinator;
};

} // namespace vtt
