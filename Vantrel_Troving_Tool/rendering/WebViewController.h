#pragma once

#include <QLabel>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/WebViewTypes.h"
#include "platform/ViewController.h"
#include "platform/WeakDelegate.h"
#include "platform/WebView.h"

namespace vtt {

class LayerView;

// What the host of an embedded web view hears. Every method is optional.
class WebViewControllerDelegate {
public:
    virtual ~WebViewControllerDelegate() = default;
    virtual void webViewWillStartLoading() {}
    virtual void webViewDidFinishLoading() {}
    virtual void webViewWillRender() {}
    virtual void webViewDidRenderWithSuccess(bool success) { (void)success; }
    virtual void webViewWillUpdateLayout() {}
    virtual void webViewDidUpdateLayoutWith(const QSizeF &size) { (void)size; }
    virtual void webViewDidTakeScreenshot(const QVariant &object) { (void)object; }
    // A web link was clicked in the page (http or https only). A host that
    // does not answer this lets the desktop open it in the browser.
    virtual void webViewDidRequestWithOpen(const QUrl &url);
};

// How hosts hold their embedded web view.
class WebControllerProtocol {
public:
    virtual ~WebControllerProtocol() = default;
    virtual void render(const QString &content, int fontSize, WebRenderingMode renderingMode, WebAlignment alignment,
                        bool isFirstRendering) = 0;
    virtual void setContent(const QString &script, WebAlignment alignment, bool isFirstRendering) = 0;
    virtual void clearContent() = 0;
    virtual void turnOffMaxHeight() = 0;
    virtual void setChemistryMaxHeight(double height) = 0;
    virtual void loadWebView() = 0;
    virtual void setDelegate(WebViewControllerDelegate *delegate) = 0;
    virtual WebViewControllerDelegate *delegate() const = 0;
};

// The web view inside the application's windows: it loads a renderer page,
// sends content to it, reports the laid-out size to its host, replays the
// last request when the page (re)loads, hands web links to its host, and
// recreates the page after its content process died (3 times in a row at
// most, 0.5 s apart) before it shows its error view. Content beyond the
// drawing bound (rendering/DrawBound.h) is not sent: the error view shows
// "This formula is too large to draw." or "This text is too large to draw."
// until content within it comes. Main thread only.
class WebViewController : public ViewController, public WebControllerProtocol {
    Q_OBJECT
public:
    using WebViewFactory = std::function<std::unique_ptr<WebView>()>;

    // One content request, kept to be sent (again) when the page loads.
    struct holdAction {
        QString content;
        int fontSize = 16;
        WebRenderingMode renderingMode = WebRenderingMode::latex;
        WebAlignment alignment = WebAlignment::left;
        bool isFirstRendering = false;
        bool operator==(const holdAction &) const = default;
    };

    static constexpr int kMaxTerminationAttempts = 3;
    static constexpr double kTerminationReloadDelay = 0.5;
    static constexpr int kMinFontSize = 16;
    static inline const QSizeF kFailedFirstRenderingSize{428, 83};

    // Without a factory the page is an embedded QtWebEngine view. The page
    // path, when given, replaces the bundle's renderer page (tests).
    explicit WebViewController(WebViewFactory factory = {}, QString pagePathOverride = {}, QObject *parent = nullptr);
    ~WebViewController() override;

    // --- configuration (before the view loads)
    WebBundleType bundle = WebBundleType::default_;
    WebLayoutType webLayoutType = WebLayoutType::withoutInset;

    bool isSelectable() const { return m_isSelectable; }
    void setIsSelectable(bool selectable) { m_isSelectable = selectable; }

    // --- WebControllerProtocol
    void render(const QString &content, int fontSize, WebRenderingMode renderingMode, WebAlignment alignment,
                bool isFirstRendering) override;
    void setContent(const QString &script, WebAlignment alignment, bool isFirstRendering) override;
    void clearContent() override;
    void turnOffMaxHeight() override;
    // Nothing for a height that is not finite.
    void setChemistryMaxHeight(double height) override;
    void loadWebView() override;
    void setDelegate(WebViewControllerDelegate *delegate) override { m_delegate.set(delegate); }
    WebViewControllerDelegate *delegate() const override { return m_delegate.get(); }

    // The log line of a content change: the script's size only, never the
    // user's content it carries.
    static QString setContentLogLine(const QString &script);
    // "window.setFontSize(<size>);" in the given view; nothing without one.
    static void setWebViewFontSize(int size, WebView *webView);

    // The renderer page: "bundle-search.html" for the search bundle, else "bundle.html".
    QString htmlFilePath() const;

    // --- state (read by hosts and tests)
    WebView *internalWebView() const { return m_internalWebView.get(); }
    QWidget *renderingErrorMessageView() const;
    QLabel *errorLabel() const { return m_errorLabel; }
    bool isLoaded() const { return m_isLoaded; }
    // The last content asked for was beyond the drawing bound.
    bool showsTooLarge() const { return m_showsTooLarge; }
    const std::optional<holdAction> &holdedAction() const { return m_holdedAction; }
    const std::optional<holdAction> &lastRenderedAction() const { return m_lastRenderedAction; }
    bool shouldRestoreContentAfterReload() const { return m_shouldRestoreContentAfterReload; }
    int webContentTerminationRetryCount() const { return m_webContentTerminationRetryCount; }
    int minFontSize() const { return kMinFontSize; }

    // The scripts run after every page load, in order.
    QStringList setupScripts() const;

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;

private:
    void createWebView();
    void dropWebView();
    void setUpErrorView();
    void setErrorViewHidden(bool hidden);
    // The error view shown with that line.
    void showErrorView(const QString &line);
    static QString renderingErrorText();
    void showTooLargeToDraw(const QString &content, WebRenderingMode renderingMode);
    void layoutSubviews();
    void recreateWebView();
    void showTerminationError();
    void reportContentProcessTermination(int attempt, bool limitReached);
    void pageDidFinishLoading(WebView *view, bool ok);
    void contentProcessDidTerminate(WebView *view);
    void contentDidRender(const WebScriptResult &answer, double startTime, WebAlignment alignment,
                          bool isFirstRendering);
    void scrollToAlignment(WebAlignment alignment, const QSizeF &size);
    void applyHeldAction();
    void applySetupScripts();
    void renderAction(const holdAction &action);
    WebNavigationPolicy decideLinkPolicy(const WebNavigationRequest &request);
    void evaluateLabelled(const QString &script, const QString &label);

    WebViewFactory m_factory;
    QString m_pagePathOverride;
    QPointer<LayerView> m_renderingErrorMessageView;
    QPointer<QLabel> m_errorLabel;
    std::unique_ptr<WebView> m_internalWebView;
    WeakDelegate<WebViewControllerDelegate> m_delegate;
    bool m_isLoaded = false;
    std::optional<holdAction> m_holdedAction;
    std::optional<holdAction> m_lastRenderedAction;
    bool m_shouldRestoreContentAfterReload = false;
    bool m_isSelectable = true;
    bool m_showsTooLarge = false;
    int m_webContentTerminationRetryCount = 0;
};

} // namespace vtt
