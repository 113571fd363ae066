#pragma once

#include <QSizeF>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

#include "platform/WebView.h"

namespace vtt {

// How a content text is wrapped before a setText call sends it.
enum class WebRenderingMode { latex, markdown };

// How an embedded web view is pinned inside its host view.
enum class WebLayoutType { withoutInset, withInset };

// Which renderer page an embedded web view loads.
enum class WebBundleType { default_, search };

// Which setText variant is sent, and how the view scrolls afterwards.
enum class WebAlignment { left, center, right };

// "\[" + content + "\]" for latex (nothing for an empty or blank
// content), the content itself for markdown.
QString renderableText(WebRenderingMode mode, const QString &content);

// The page resource's name ("bundle" or "bundle-search"; type "html").
QString resourceName(WebBundleType bundle);
// "default" or "search", as crash reports name the page.
QString description(WebBundleType bundle);

// The content size in a setText answer of the renderer page: an array of at
// least two elements whose second is {"width", "height"}, both numbers.
std::optional<QSizeF> setTextAnswerSize(const QVariant &answer);

// How log lines and crash reports show a script's value and error:
// "Optional(<text>)", or "nil" when there is none.
QString scriptValueDescription(const QVariant &value);
QString scriptErrorDescription(const std::optional<WebScriptError> &error);
// "<value> , error <error>" of a script's result, as completion logs show it.
QString scriptResultDescription(const WebScriptResult &result);

// Reports a terminated web content process to the crash and usage report
// client: the log line, each value under keyPrefix + its key, and a
// non-fatal error of the domain (code 2 when the retry limit is reached, 1
// before) whose user info holds the values and the line; at the limit the
// reports are also written out at once.
void reportWebContentTermination(const QString &keyPrefix, const QString &domain, const QString &line,
                                 const QList<std::pair<QString, QVariant>> &values, bool limitReached);

// Inset of the withInset layout on the top, bottom and leading edges, in points.
constexpr int kWebLayoutInset = 10;

} // namespace vtt

template <> struct std::hash<vtt::WebRenderingMode> {
    std::size_t operator()(vtt::WebRenderingMode v) const noexcept { return static_cast<std::size_t>(v); }
};
template <> struct std::hash<vtt::WebLayoutType> {
    std::size_t operator()(vtt::WebLayoutType v) const noexcept { return static_cast<std::size_t>(v); }
};
template <> struct std::hash<vtt::WebBundleType> {
    std::size_t operator()(vtt::WebBundleType v) const noexcept { return static_cast<std::size_t>(v); }
};
template <> struct std::hash<vtt::WebAlignment> {
    std::size_t operator()(vtt::WebAlignment v) const noexcept { return static_cast<std::size_t>(v); }
};
