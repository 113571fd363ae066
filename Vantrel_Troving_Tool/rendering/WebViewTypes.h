#pragma once

#include <QString>
#include <functional>

namespace vtt {

// How a content text is wrapped before a setText call sends it.
enum class WebRenderingMode { latex, markdown };

// How an embedded web view is pinned inside its host view.
enum class WebLayoutType { withoutInset, withInset };

// Which renderer page an embedded web view loads.
enum class WebBundleType { default_, search };

// Which setText variant is sent, and how the view scrolls afterwards.
enum class WebAlignment { left, center, right };

// "\[" + content + "\]" for latex, the content itself for markdown.
QString renderableText(WebRenderingMode mode, const QString &content);

// The page resource's name ("bundle" or "bundle-search"; type "html").
QString resourceName(WebBundleType bundle);
// "default" or "search", as crash reports name the page.
QString description(WebBundleType bundle);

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
