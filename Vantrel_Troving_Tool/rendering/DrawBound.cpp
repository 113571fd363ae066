/*
 * Checks content length against the renderer page's bounds and gives the message for content
 * beyond them; the item overload picks the mode and matching content, then defers to the string
 * overload.
 */
#include "rendering/DrawBound.h"

#include "foundation/ApplicationController.h"

namespace vtt {

bool isTooLargeToDraw(const QString &content, WebRenderingMode mode)
{
    // Content exactly at the bound still passes: 10,000 LaTeX characters are drawn, 10,001 are
    // not. size() counts UTF-16 units.
    return content.size() > (mode == WebRenderingMode::latex ? kMaxDrawnLatexCharacters : kMaxDrawnMarkdownCharacters);
}

WebRenderingMode drawingMode(const Trov &trov)
{
    return trov.rendersLatex() ? WebRenderingMode::latex : WebRenderingMode::markdown;
}

bool isTooLargeToDraw(const Trov &trov)
{
    const WebRenderingMode mode = drawingMode(trov);
    const std::optional<QString> content = mode == WebRenderingMode::latex ? trov.latex() : trov.text();
    // Missing content counts as empty, so it is never too large.
    return isTooLargeToDraw(content.value_or(QString()), mode);
}

QString tooLargeToDrawLine(WebRenderingMode mode)
{
    if (mode == WebRenderingMode::latex)
        return ApplicationController::localization().localized(QStringLiteral("formula_too_large_to_draw"),
                                                               QStringLiteral("This formula is too large to draw."));
    return ApplicationController::localization().localized(QStringLiteral("text_too_large_to_draw"),
                                                           QStringLiteral("This text is too large to draw."));
}

} // namespace vtt
