#include "rendering/DrawnContent.h"

#include <QVariantMap>
#include <QtMath>

#include "platform/MainQueue.h"

namespace vtt {

namespace {

const QString kDrawnSizeScript = QStringLiteral(
    "window.isRendered() ? [true, {width: window.equationWidth(), height: window.equationHeight()}] : null;");

void askUntilDrawn(const QPointer<WebView> &view, int polls, std::function<void(std::optional<WebScriptResult>)> done)
{
    if (!view || polls <= 0) {
        done(std::nullopt);
        return;
    }
    view->evaluateJavaScript(kDrawnSizeScript, [view, polls, done](const WebScriptResult &drawn) {
        if (drawn.isFailure() || drawn.value().typeId() == QMetaType::QVariantList) {
            done(drawn);
            return;
        }
        MainQueue::asyncAfter(kDrawnContentPollSeconds, [view, polls, done] { askUntilDrawn(view, polls - 1, done); });
    });
}

} // namespace

bool setTextAnswerIsPending(const WebScriptResult &answer)
{
    return answer.isSuccess()
           && answer.value().toList().value(1).toMap().value(QStringLiteral("pending")).toBool();
}

void awaitDrawnContent(const QPointer<WebView> &view, std::function<void(std::optional<WebScriptResult>)> done)
{
    askUntilDrawn(view, qCeil(kDrawnContentWaitSeconds / kDrawnContentPollSeconds), std::move(done));
}

} // namespace vtt
