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

// How often the page is asked whether its drawing is done, and for how long.
// The page ends the module's load either way (drawn, or shown as text when
// the module fails), in well under a second on an idle machine; compiling
// the module is processor work, though, which on a busy machine took more
// than 4 s. So the offscreen renderer, which holds a render lane meanwhile,
// waits as long as a shown window does: the bound is for a page that never
// answers, not for a slow compile.
inline constexpr double kDrawnContentPollSeconds = 0.01;
inline constexpr double kDrawnContentWaitSeconds = 30.0;
inline constexpr double kRenderedDrawingWaitSeconds = kDrawnContentWaitSeconds;

// Asks `view` every kDrawnContentPollSeconds (through the main queue's
// scheduler) whether its drawing is done; `done` gets, exactly once, the drawn
// content's size as a setText answer ([true, {width, height}]) or the page's
// error, and nullopt once the view is gone or `waitSeconds` have passed
// (counted on the scheduler's clock, whether or not the page answers).
void awaitDrawnContent(const QPointer<WebView> &view, double waitSeconds,
                       std::function<void(std::optional<WebScriptResult>)> done);

} // namespace vtt
