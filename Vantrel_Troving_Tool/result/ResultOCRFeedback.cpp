/*
 * Carries a verdict from the thumbs buttons to the feedback coordinator and turns the
 * coordinator's answers into result actions. `rate` hands over the new and the previous verdict;
 * the delegate callbacks then send an action and ask for a redraw.
 */
#include "result/ResultOCRFeedback.h"

namespace vtt {

ResultOCRFeedback::ResultOCRFeedback(Send send, ShownTrov shown, std::shared_ptr<OCRFeedbackCoordinator> coordinator)
    : m_send(std::move(send)), m_shown(std::move(shown)),
      m_coordinator(coordinator ? std::move(coordinator) : OCRFeedbackCoordinator::create())
{
    m_coordinator->setDelegate(this);
}

ResultOCRFeedback::~ResultOCRFeedback()
{
    // The coordinator is shared and may outlive this object, so it must not keep a pointer to it.
    m_coordinator->setDelegate(nullptr);
}

void ResultOCRFeedback::rate(OCRFeedback::Accuracy accuracy)
{
    std::optional<Trov> trov = m_shown ? m_shown() : std::nullopt;
    if (!trov || trov->id.isEmpty())
        return;
    // The old verdict is saved before the copy of the item is overwritten, because the coordinator
    // receives both.
    const std::optional<OCRFeedback> previous = trov->ocrFeedback;
    OCRFeedback feedback;
    feedback.trovID = trov->id;
    feedback.ocrFeedback = accuracy;
    trov->ocrFeedback = feedback;
    m_coordinator->setTrov(feedback, previous, *trov);
}

void ResultOCRFeedback::closeFeedbackWindows()
{
    m_coordinator->closeFeedbackWindows();
}

void ResultOCRFeedback::updateOCRFeedbackControls()
{
    if (controlsChanged)
        controlsChanged();
}

void ResultOCRFeedback::ocrFeedbackDidSubmit(const OCRFeedback &feedback, const Trov &trov)
{
    Trov rated = trov;
    rated.ocrFeedback = feedback;
    send(TrovResultAction::addOCRFeedback(rated));
    // The redraw is asked for after the action is sent, so it comes after whatever the receiver
    // did with the new verdict.
    updateOCRFeedbackControls();
}

void ResultOCRFeedback::ocrFeedbackDidChange(const Trov &trov, const std::optional<OCRFeedback> &feedback)
{
    Trov changed = trov;
    changed.ocrFeedback = feedback;
    send(TrovResultAction::update(changed));
    updateOCRFeedbackControls();
}

} // namespace vtt
