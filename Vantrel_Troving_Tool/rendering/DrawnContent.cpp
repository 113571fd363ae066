#include "rendering/DrawnContent.h"

#include <QVariantMap>
#include <memory>

#include "platform/MainQueue.h"
#include "platform/Scheduler.h"

namespace vtt {

namespace {

const QString kDrawnSizeScript = QStringLiteral(
    "window.isRendered() ? [true, {width: window.equationWidth(), height: window.equationHeight()}] : null;");

// One wait: `done` runs once, by the first of an answer, a gone view and
// the deadline.
struct DrawnContentWait {
    std::function<void(std::optional<WebScriptResult>)> done;
    Scheduler::Token deadline = 0;
    bool finished = false;

    void finish(std::optional<WebScriptResult> outcome)
    {
        if (finished)
            return;
        finished = true;
        Scheduler::current().cancel(deadline);
        const auto callback = std::move(done);
        done = nullptr;
        callback(std::move(outcome));
    }
};

void askUntilDrawn(const QPointer<WebView> &view, const std::shared_ptr<DrawnContentWait> &wait)
{
    if (wait->finished)
        return;
    if (!view) {
        wait->finish(std::nullopt);
        return;
    }
    view->evaluateJavaScript(kDrawnSizeScript, [view, wait](const WebScriptResult &drawn) {
        if (wait->finished)
            return;
        if (drawn.isFailure() || drawn.value().typeId() == QMetaType::QVariantList) {
            wait->finish(drawn);
            return;
        }
        MainQueue::asyncAfter(kDrawnContentPollSeconds, [view, wait] { askUntilDrawn(view, wait); });
    });
}

} // namespace

bool setTextAnswerIsPending(const WebScriptResult &answer)
{
    return answer.isSuccess()
           && answer.value().toList().value(1).toMap().value(QStringLiteral("pending")).toBool();
}

void awaitDrawnContent(const QPointer<WebView> &view, double waitSeconds,
                       std::function<void(std::optional<WebScriptResult>)> done)
{
    auto wait = std::make_shared<DrawnContentWait>();
    wait->done = std::move(done);
    // The deadline ends the wait even when the page never answers (or drops
    // its answer with the view); a finished wait cancels it.
    wait->deadline = Scheduler::current().schedule(waitSeconds, [wait] { wait->finish(std::nullopt); });
    askUntilDrawn(view, wait);
}

} // namespace vtt
