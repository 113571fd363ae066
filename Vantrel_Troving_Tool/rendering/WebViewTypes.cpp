/*
 * Maps the web view enums to text: in latex mode "x" becomes "\[x\]", while a value other than
 * latex or search falls to the plain or default result.
 */
#include "rendering/WebViewTypes.h"

namespace vtt {

QString renderableText(WebRenderingMode mode, const QString &content)
{
    return mode == WebRenderingMode::latex ? QStringLiteral("\\[") + content + QStringLiteral("\\]") : content;
}

QString resourceName(WebBundleType bundle)
{
    return bundle == WebBundleType::search ? QStringLiteral("bundle-search") : QStringLiteral("bundle");
}

QString description(WebBundleType bundle)
{
    return bundle == WebBundleType::search ? QStringLiteral("search") : QStringLiteral("default");
}

} // namespace vtt
