/*
 * Shows content in a web page inside a widget, with an error view that can cover it. viewDidLoad()
 * builds the web view and starts the load; render() draws on a loaded page and keeps the request,
 * so that pageDidFinishLoading() can replay it. The page's answer passes through setContent() to
 * contentDidRender(), which turns it into a size for the delegate or an error line. When the
 * content process dies, the view is replaced after a delay until a limit of attempts is passed.
 * Callbacks compare their view with m_internalWebView, since it may have been replaced meanwhile.
 */
#include "rendering/WebViewController.h"

#include <QFileInfo>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "foundation/AppLogger.h"
#include "platform/Bundle.h"
#include "platform/MainQueue.h"
#include "platform/Scheduler.h"
#include "platform/Workspace.h"
#include "rendering/DrawBound.h"
#include "rendering/DrawnContent.h"
#include "rendering/JSMethodInvocation.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"

namespace vtt {

namespace {

void logWebViewController(const QString &message)
{
    AppLogger::log(message, AppLogger::WEBVIEW);
}

// Numbers in scripts: the shortest decimal form that reads back the same.
QString shortestNumber(double value)
{
    // The 'g' form ignores the user's locale, so the decimal sign is a point, and an exponent such
    // as 1e+20 is still a valid number in a script.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// The root view: the web view pinned by the layout type, the error view over
// all of it.
class WebViewRootView final : public QWidget {
public:
    explicit WebViewRootView(std::function<void()> layout) : m_layout(std::move(layout))
    {
        // Without auto-fill the palette's white window colour would not be painted behind the web
        // view.
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::white);
        setPalette(p);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (m_layout)
            m_layout();
    }

private:
    std::function<void()> m_layout;
};

} // namespace

// What a delegate gets when it does not override this: web links open through the workspace, and a
// URL of another scheme is dropped without notice.
void WebViewControllerDelegate::webViewDidRequestWithOpen(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        Workspace::openUrl(url);
}

WebViewController::WebViewController(WebViewFactory factory, QString pagePathOverride, QObject *parent)
    : ViewController(parent), m_factory(std::move(factory)), m_pagePathOverride(std::move(pagePathOverride))
{
    // From here on m_factory can be called, which createWebView() relies on without a check.
    if (!m_factory)
        m_factory = [] { return makeWebEngineView(WebViewPresentation::embedded); };
}

WebViewController::~WebViewController()
{
    AppLogger::log(QStringLiteral("deinit webview controller"), AppLogger::LIFECYCLE);
    if (m_internalWebView) {
        // The view is destroyed after this body has run, so its signals and its navigation
        // handler, which captures this controller, are cut off first.
        m_internalWebView->disconnect(this);
        m_internalWebView->setNavigationHandler({});
        // The view's widget lives in our root view; take it out before both go.
        if (QWidget *widget = m_internalWebView->widget())
            widget->setParent(nullptr);
    }
}

// The override wins, then the bundle's lookup, then a path put together by hand. That last path is
// not checked for existence; if its load fails, pageDidFinishLoading() ignores the result and
// m_isLoaded stays false.
QString WebViewController::htmlFilePath() const
{
    if (!m_pagePathOverride.isEmpty())
        return m_pagePathOverride;
    return Bundle::main()
        .path(resourceName(bundle), QStringLiteral("html"), QStringLiteral("renderer"))
        .value_or(Bundle::main().resourcePath() + QStringLiteral("/renderer/") + resourceName(bundle)
                  + QStringLiteral(".html"));
}

QWidget *WebViewController::renderingErrorMessageView() const
{
    return m_renderingErrorMessageView.data();
}

QWidget *WebViewController::loadView()
{
    auto *root = new WebViewRootView([this] { layoutSubviews(); });
    root->resize(428, 83);
    // The error view belongs to the root and the label to the error view through Qt's parent
    // links; the members only refer to them, and later uses test them first.
    auto *errorView = new LayerView(root);
    auto *layout = new QVBoxLayout(errorView);
    layout->setContentsMargins(12, 8, 12, 8);
    auto *label = new QLabel(errorView);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    m_renderingErrorMessageView = errorView;
    m_errorLabel = label;
    return root;
}

// The order matters: the error view exists since loadView(), so the new web view can be stacked
// under it, and loadWebView() would return without loading if no web view had been created.
void WebViewController::viewDidLoad()
{
    createWebView();
    setUpErrorView();
    loadWebView();
}

void WebViewController::layoutSubviews()
{
    // A layout call can come before the view is loaded; there are no bounds to use then, so it
    // does nothing.
    QWidget *root = isViewLoaded() ? view() : nullptr;
    if (!root)
        return;
    const QRect bounds = root->rect();
    if (m_renderingErrorMessageView)
        m_renderingErrorMessageView->setGeometry(bounds);
    if (m_internalWebView) {
        if (QWidget *widget = m_internalWebView->widget()) {
            // The inset applies to the left, top and bottom, while the right edge stays flush.
            // With an inset of 8, bounds of 428 x 83 would give a web view of 420 x 67 at (8, 8).
            const QRect pinned = webLayoutType == WebLayoutType::withInset
                                     ? bounds.adjusted(kWebLayoutInset, kWebLayoutInset, 0, -kWebLayoutInset)
                                     : bounds;
            widget->setGeometry(pinned);
        } else {
            // A view without a widget has no place in the root, but its page still needs the size
            // to lay out its content.
            m_internalWebView->resize(bounds.size());
        }
    }
}

// --- web view and page -----------------------------------------------------------

void WebViewController::createWebView()
{
    std::unique_ptr<WebView> webView = m_factory();
    // Runs at the end of each document the view loads, so the page starts with an empty text
    // before any content is sent.
    webView->addUserScriptAtDocumentEnd(JSMethodInvocation::setText(QString(), {}, false).script());
    // The handlers keep this address only to compare it with m_internalWebView, so a signal from a
    // replaced view can be told apart and ignored.
    WebView *raw = webView.get();
    connect(raw, &WebView::loadFinished, this, [this, raw](bool ok) { pageDidFinishLoading(raw, ok); });
    connect(raw, &WebView::contentProcessTerminated, this,
            [this, raw](WebContentTermination, int) { contentProcessDidTerminate(raw); });
    raw->setNavigationHandler([this](const WebNavigationRequest &request) { return decideLinkPolicy(request); });
    m_internalWebView = std::move(webView);
    QWidget *root = view();
    if (QWidget *widget = m_internalWebView->widget()) {
        widget->setParent(root);
        // Below the error view, which covers it when shown.
        if (m_renderingErrorMessageView)
            widget->stackUnder(m_renderingErrorMessageView);
        widget->show();
    }
    // A view created after a crash gets no resize event from the root, so it is placed here
    // explicitly.
    layoutSubviews();
}

void WebViewController::dropWebView()
{
    if (!m_internalWebView)
        return;
    // Ownership leaves the member first, so m_internalWebView is already null while the old view
    // is taken apart; deleteLater() below then frees it.
    WebView *old = m_internalWebView.release();
    old->disconnect(this);
    old->setNavigationHandler({});
    if (QWidget *widget = old->widget()) {
        widget->hide();
        widget->setParent(nullptr);
    }
    old->stop();
    // The old view may be the one whose signal is being delivered now.
    old->deleteLater();
}

void WebViewController::loadWebView()
{
    logWebViewController(QStringLiteral("load webview"));
    // Cleared before the load starts, so that a render() during the load is held instead of being
    // sent to a page that is going away.
    m_isLoaded = false;
    if (!m_internalWebView)
        return;
    m_internalWebView->stop();
    m_internalWebView->load(QUrl::fromLocalFile(htmlFilePath()));
}

void WebViewController::setUpErrorView()
{
    if (m_renderingErrorMessageView) {
        m_renderingErrorMessageView->setBackgroundColor(Qt::white);
        m_renderingErrorMessageView->hide();
    }
    if (m_errorLabel) {
        m_errorLabel->setText(renderingErrorText());
        m_errorLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 16));
    }
}

QString WebViewController::renderingErrorText()
{
    return Bundle::main().localizedString(QStringLiteral("success.editor.labels.latexError"));
}

void WebViewController::setErrorViewHidden(bool hidden)
{
    if (!m_renderingErrorMessageView)
        return;
    m_renderingErrorMessageView->setVisible(!hidden);
    if (!hidden)
        m_renderingErrorMessageView->raise();
}

// The label keeps its last text, so each caller passes the line it wants; otherwise an ordinary
// failure could still show the line for content that is too large.
void WebViewController::showErrorView(const QString &line)
{
    if (m_errorLabel)
        m_errorLabel->setText(line);
    setErrorViewHidden(false);
}

QStringList WebViewController::setupScripts() const
{
    // With m_isSelectable false the rule becomes
    // *{-webkit-touch-callout:none;-webkit-user-select:none}, which stops text selection in the
    // whole page.
    const QString selection = m_isSelectable ? QStringLiteral("auto") : QStringLiteral("none");
    const QStringList css{
        QStringLiteral("var css = '*{-webkit-touch-callout:none;-webkit-user-select:") + selection
            + QStringLiteral("}';"),
        QStringLiteral("var head = document.head || document.getElementsByTagName('head')[0];"),
        QStringLiteral("var style = document.createElement('style');"),
        QStringLiteral("style.type = 'text/css';"),
        QStringLiteral("style.appendChild(document.createTextNode(css));"),
        QStringLiteral("head.appendChild(style);"),
    };
    // The style lines are joined into one script because they build on each other's variables; the
    // two attribute scripts stand alone.
    return {
        QStringLiteral("document.body.setAttribute('oncontextmenu', 'event.preventDefault();');"),
        QStringLiteral("document.body.setAttribute('writingsuggestions', 'false');"),
        css.join(QLatin1Char('\n')),
    };
}

void WebViewController::pageDidFinishLoading(WebView *webView, bool ok)
{
    // A failed navigation is not this controller's business; neither is a
    // page that has been replaced meanwhile.
    if (webView != m_internalWebView.get() || !ok)
        return;
    logWebViewController(QStringLiteral("webview finish loading"));
    // Must be set before applyHeldAction(): render() sends content only to a loaded page and would
    // otherwise just hold it again.
    m_isLoaded = true;
    // A finished load ends the run of failures, so the limit counts terminations in a row, not
    // over the controller's lifetime.
    m_webContentTerminationRetryCount = 0;
    setWebViewFontSize(kMinFontSize, m_internalWebView.get());
    applySetupScripts();
    applyHeldAction();
    if (WebViewControllerDelegate *d = delegate())
        d->webViewDidFinishLoading();
}

void WebViewController::applySetupScripts()
{
    if (!m_internalWebView)
        return;
    for (const QString &script : setupScripts())
        m_internalWebView->evaluateJavaScript(script);
}

// The held action comes first because render() overwrites it on each call, so it is the newest
// request. The last rendered action is used only when nothing is held and a termination asked for
// a restore.
void WebViewController::applyHeldAction()
{
    if (m_holdedAction) {
        const holdAction action = *m_holdedAction;
        renderAction(action);
        // render() stores the action as held again, so the reset has to follow it; done earlier,
        // the same action would be replayed at the next load.
        m_holdedAction.reset();
    } else if (m_shouldRestoreContentAfterReload && m_lastRenderedAction) {
        logWebViewController(QStringLiteral("restoring webview content after process termination"));
        holdAction action = *m_lastRenderedAction;
        // If the script fails while restoring, the host keeps its current layout instead of
        // getting the size meant for a failed first rendering.
        action.isFirstRendering = false;
        renderAction(action);
    }
    m_shouldRestoreContentAfterReload = false;
}

void WebViewController::renderAction(const holdAction &action)
{
    render(action.content, action.fontSize, action.renderingMode, action.alignment, action.isFirstRendering);
}

// --- content ---------------------------------------------------------------------

void WebViewController::render(const QString &content, int fontSize, WebRenderingMode renderingMode,
                               WebAlignment alignment, bool isFirstRendering)
{
    // Checked before anything else, so content beyond the bound never reaches the page. The flag
    // also makes contentDidRender() ignore late answers to earlier content, until a render that
    // fits clears it.
    m_showsTooLarge = isTooLargeToDraw(content, renderingMode);
    if (m_showsTooLarge) {
        showTooLargeToDraw(content, renderingMode);
    } else if (m_isLoaded) {
        const QString text = renderableText(renderingMode, content);
        QString script;
        switch (alignment) {
        case WebAlignment::left: script = JSMethodInvocation::setTextLeftAlignment(text, {}, true).script(); break;
        case WebAlignment::center: script = JSMethodInvocation::setTextCenterAlignment(text, {}, true).script(); break;
        case WebAlignment::right: script = JSMethodInvocation::setTextRightAlignment(text, {}, true).script(); break;
        }
        // Sent ahead of the content, so that the size the page answers with belongs to a layout in
        // this font size.
        setWebViewFontSize(fontSize, m_internalWebView.get());
        setContent(script, alignment, isFirstRendering);
    } else if (m_internalWebView && !m_internalWebView->isLoading()) {
        // Reached when a load failed or was never started: the request triggers a new one. While a
        // load is running the content only waits, since starting over would throw its progress
        // away.
        loadWebView();
    }
    // Kept on every path, drawn or not, so that a page loaded later has the newest content to
    // show.
    const holdAction action{content, fontSize, renderingMode, alignment, isFirstRendering};
    m_holdedAction = action;
    m_lastRenderedAction = action;
}

QString WebViewController::setContentLogLine(const QString &script)
{
    // Only the length of the script goes to the log, not the content.
    return QStringLiteral("set content: ") + QString::number(script.size()) + QStringLiteral(" characters");
}

void WebViewController::setContent(const QString &script, WebAlignment alignment, bool isFirstRendering)
{
    if (WebViewControllerDelegate *d = delegate())
        d->webViewWillRender();
    const double start = mediaTime();
    logWebViewController(setContentLogLine(script));
    if (!m_internalWebView) {
        logWebViewController(QStringLiteral("render aborted: internalWebView is nil"));
        showErrorView(renderingErrorText());
        if (WebViewControllerDelegate *d = delegate())
            d->webViewDidRenderWithSuccess(false);
        if (isFirstRendering)
            if (WebViewControllerDelegate *d = delegate())
                d->webViewDidUpdateLayoutWith(kFailedFirstRenderingSize);
        return;
    }
    const QPointer<WebViewController> self(this);
    // The answer may come after the controller or the view is gone. The null test on this pointer
    // is needed as well: once cleared, it would compare equal to an empty m_internalWebView.
    const QPointer<WebView> used(m_internalWebView.get());
    m_internalWebView->evaluateJavaScript(script, [self, used, start, alignment, isFirstRendering](const WebScriptResult &r) {
        // An answer of a page that has been replaced since says nothing
        // about what is shown now (the request is replayed on the new page).
        if (!self || !used || used != self->m_internalWebView.get())
            return;
        if (!setTextAnswerIsPending(r)) {
            self->contentDidRender(r, start, alignment, isFirstRendering);
            return;
        }
        // A molecule waiting for the page's chemistry module: the layout
        // takes the size of the drawing, once it is drawn.
        awaitDrawnContent(used, kDrawnContentWaitSeconds, [self, used, r, start, alignment, isFirstRendering](
                                    const std::optional<WebScriptResult> &drawn) {
            // Without an answer from the finished drawing, the first answer is judged instead, and
            // it counts as a success only if it carries a size.
            if (self && used && used == self->m_internalWebView.get())
                self->contentDidRender(drawn.value_or(r), start, alignment, isFirstRendering);
        });
    });
}

void WebViewController::showTooLargeToDraw(const QString &content, WebRenderingMode renderingMode)
{
    logWebViewController(QStringLiteral("content of ") + QString::number(content.size())
                         + QStringLiteral(" characters is beyond the drawing bound, not sent to the page"));
    // No script runs here, so the delegate hears of the failure at once and gets the size whether
    // or not this is the first rendering.
    showErrorView(tooLargeToDrawLine(renderingMode));
    if (WebViewControllerDelegate *d = delegate())
        d->webViewDidRenderWithSuccess(false);
    // The host makes room for the line.
    if (WebViewControllerDelegate *d = delegate())
        d->webViewDidUpdateLayoutWith(kFailedFirstRenderingSize);
}

void WebViewController::contentDidRender(const WebScriptResult &answer, double startTime, WebAlignment alignment,
                                         bool isFirstRendering)
{
    // The answer to content sent before the one too large to draw that
    // came since: the line stays.
    if (m_showsTooLarge)
        return;
    logWebViewController(QStringLiteral("webView rendering delay: ") + QString::number(mediaTime() - startTime)
               + QStringLiteral(" s"));
    logWebViewController(QStringLiteral("set content result ") + scriptResultDescription(answer));
    // Success takes both: a script that ran without error and an answer from which a size can be
    // read. Anything else ends in the error view.
    const std::optional<QSizeF> size = answer.isSuccess() ? setTextAnswerSize(answer.value()) : std::nullopt;
    if (size) {
        setErrorViewHidden(true);
        if (WebViewControllerDelegate *d = delegate())
            d->webViewDidRenderWithSuccess(true);
        // Tested again because the delegate's callback just before may have changed the
        // controller's state.
        if (m_internalWebView)
            evaluateLabelled(QStringLiteral("document.activeElement.blur();"), QStringLiteral("Blur active element"));
        if (WebViewControllerDelegate *d = delegate())
            d->webViewDidUpdateLayoutWith(*size);
        // Last, because the delegate may resize the view when it learns the new size, and the
        // scroll offset depends on the view's width.
        scrollToAlignment(alignment, *size);
        return;
    }
    showErrorView(renderingErrorText());
    if (WebViewControllerDelegate *d = delegate())
        d->webViewDidRenderWithSuccess(false);
    // A later failure leaves the host's layout as it is; only a first rendering has no earlier
    // size to fall back on.
    if (isFirstRendering)
        if (WebViewControllerDelegate *d = delegate())
            d->webViewDidUpdateLayoutWith(kFailedFirstRenderingSize);
}

void WebViewController::scrollToAlignment(WebAlignment alignment, const QSizeF &size)
{
    if (!m_internalWebView)
        return;
    const double viewWidth = isViewLoaded() ? view()->width() : 0;
    switch (alignment) {
    case WebAlignment::left: return;
    case WebAlignment::center:
        // Content 600 wide in a view of 428 scrolls to (600 - 428) * 0.5 = 86. For narrower
        // content the value is negative, which the browser treats as 0.
        m_internalWebView->evaluateJavaScript(QStringLiteral("window.scrollTo(")
                                              + shortestNumber((size.width() - viewWidth) * 0.5)
                                              + QStringLiteral(",0)"));
        return;
    case WebAlignment::right:
        // The full width lies past the last possible offset, and the browser stops at the right
        // edge: 600 in a view of 428 ends at 172.
        m_internalWebView->evaluateJavaScript(QStringLiteral("window.scrollTo(") + shortestNumber(size.width())
                                              + QStringLiteral(",0)"));
        return;
    }
}

void WebViewController::evaluateLabelled(const QString &script, const QString &label)
{
    if (!m_internalWebView)
        return;
    // The callback captures a copy of the label and not the controller, so an answer may arrive
    // after the controller is gone.
    m_internalWebView->evaluateJavaScript(script, [label](const WebScriptResult &result) {
        logWebViewController(label + QStringLiteral(" result ") + scriptResultDescription(result));
    });
}

void WebViewController::clearContent()
{
    m_lastRenderedAction.reset();
    evaluateLabelled(JSMethodInvocation::setText(QString(), {}, false).script(), QStringLiteral("Clear"));
}

void WebViewController::turnOffMaxHeight()
{
    evaluateLabelled(QStringLiteral("window.turnOffMaxHeight();"), QStringLiteral("turnOffMaxHeight"));
}

void WebViewController::setChemistryMaxHeight(double height)
{
    // NaN would pass through the clamp, and its conversion to an integer is undefined; infinities
    // are dropped here too.
    if (!std::isfinite(height))
        return;
    // Truncated towards zero and kept in the range of a script integer.
    const double limit = 1e15;
    // 120.9 becomes 120 and -3.7 becomes -3. The limit of 1e15 lies below 2^53, so a script number
    // holds the result exactly.
    const qint64 whole = static_cast<qint64>(std::trunc(std::clamp(height, -limit, limit)));
    evaluateLabelled(QStringLiteral("window.setChemistryMaxHeight(") + QString::number(whole) + QStringLiteral(");"),
                     QStringLiteral("setChemistryMaxHeight"));
}

void WebViewController::setWebViewFontSize(int size, WebView *webView)
{
    if (!webView)
        return;
    webView->evaluateJavaScript(JSMethodInvocation::setFontSize(size).script(), [](const WebScriptResult &result) {
        logWebViewController(QStringLiteral("set font size result ") + scriptResultDescription(result));
    });
}

// --- content process -------------------------------------------------------------

void WebViewController::contentProcessDidTerminate(WebView *webView)
{
    if (webView != m_internalWebView.get())
        return;
    const int attempt = ++m_webContentTerminationRetryCount;
    logWebViewController(QStringLiteral("webview content process terminated (attempt %1/%2)")
                   .arg(attempt)
                   .arg(kMaxTerminationAttempts));
    m_isLoaded = false;
    // The comparison is strict: with a limit of 3, attempts 1 to 3 each recreate the page and the
    // fourth shows the error.
    const bool limitReached = attempt > kMaxTerminationAttempts;
    reportContentProcessTermination(attempt, limitReached);
    if (limitReached) {
        showTerminationError();
        return;
    }
    m_shouldRestoreContentAfterReload = m_lastRenderedAction.has_value();
    // The controller may be destroyed during the delay, so the queued call holds it weakly and
    // then does nothing.
    const QPointer<WebViewController> self(this);
    MainQueue::asyncAfter(kTerminationReloadDelay, [self] {
        if (self)
            self->recreateWebView();
    });
}

void WebViewController::reportContentProcessTermination(int attempt, bool limitReached)
{
    // With a limit of 3, the fourth termination reads "(attempt 4/3, limit reached)"; earlier ones
    // leave out the last part.
    const QString line = QStringLiteral("WebContent process terminated (attempt %1/%2%3)")
                             .arg(attempt)
                             .arg(kMaxTerminationAttempts)
                             .arg(limitReached ? QStringLiteral(", limit reached") : QString());
    reportWebContentTermination(QStringLiteral("webview_"), QStringLiteral("com.vantrel.webview"), line,
                                {
                                    {QStringLiteral("attempt"), attempt},
                                    {QStringLiteral("max_attempts"), kMaxTerminationAttempts},
                                    {QStringLiteral("html_file"), QFileInfo(htmlFilePath()).fileName()},
                                    {QStringLiteral("bundle"), description(bundle)},
                                    {QStringLiteral("is_loaded"), m_isLoaded},
                                    {QStringLiteral("retry_limit_reached"), limitReached},
                                },
                                limitReached);
}

void WebViewController::showTerminationError()
{
    logWebViewController(QStringLiteral("webview content process termination retry limit reached, showing error view"));
    // With the view gone, a later render() neither draws nor starts a load; it keeps the request,
    // or shows the line for content that is too large.
    dropWebView();
    m_isLoaded = false;
    m_shouldRestoreContentAfterReload = false;
    showErrorView(renderingErrorText());
    if (WebViewControllerDelegate *d = delegate())
        d->webViewDidRenderWithSuccess(false);
}

// Replaces the whole view instead of reloading it. The content comes back once the new page has
// loaded, through pageDidFinishLoading() and applyHeldAction().
void WebViewController::recreateWebView()
{
    dropWebView();
    m_isLoaded = false;
    createWebView();
    loadWebView();
}

// --- links -------------------------------------------------------------------------

WebNavigationPolicy WebViewController::decideLinkPolicy(const WebNavigationRequest &request)
{
    if (request.url.isEmpty())
        return WebNavigationPolicy::allow;
    const QString text = request.url.toString();
    if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"))) {
        if (WebViewControllerDelegate *d = delegate())
            d->webViewDidRequestWithOpen(request.url);
        // Cancelled even without a delegate, so a web link never replaces the renderer page inside
        // this view.
        return WebNavigationPolicy::cancel;
    }
    // The page's own file and fragments; the view itself still refuses
    // anything outside the page's folder.
    return WebNavigationPolicy::allow;
}

} // namespace vtt
