#pragma once

#include <QPointer>
#include <functional>
#include <optional>

#include "platform/WebView.h"

namespace vtt {

// The renderer page answers setText with "pending" while a drawing in the
// text waits for the page's chemistry module (read after the page loads);
// the size it answered then is the placeholder's, not the drawing's.
bool setTextAnswerIsPending(const WebScriptResult &answer);

// How often the page is asked whether its drawing is done. The module loads
// in well under a second; a shown window waits for it at most
// kDrawnContentWaitSeconds, the offscreen renderer, which holds a render lane
// meanwhile, at most kRenderedDrawingWaitSeconds.
inline constexpr double kDrawnContentPollSeconds = 0.01;
inline constexpr double kDrawnContentWaitSeconds = 30.0;
inline constexpr double kRenderedDrawingWaitSeconds = 4.0;

// Asks `view` every kDrawnContentPollSeconds (through the main queue's
// scheduler) whether its drawing is done; `done` gets, exactly once, the drawn
// content's size as a setText answer ([true, {width, height}]) or the page's
// error, and nullopt once the view is gone or `waitSeconds` have passed
// (counted on the scheduler's clock, whether or not the page answers).
void awaitDrawnContent(const QPointer<WebView> &view, double waitSeconds,
                       std::function<void(std::optional<WebScriptResult>)> done);

} // namespace vtt
