// The embedded web view on the real renderer page (QtWebEngine): content
// held before the load is shown once the page has loaded, shown again after
// the page's content process was killed, and web links leave through the
// desktop's opener only for http and https.
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/Workspace.h"
#include "rendering/WebViewController.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace std::chrono_literals;

namespace {

class Host : public QObject, public WebViewControllerDelegate {
public:
    int loads = 0;
    int successes = 0;
    int failures = 0;
    QSizeF lastSize;
    void webViewDidFinishLoading() override { ++loads; }
    void webViewDidRenderWithSuccess(bool success) override { ++(success ? successes : failures); }
    void webViewDidUpdateLayoutWith(const QSizeF &size) override { lastSize = size; }
};

QVariant evaluatePage(WebView &view, const QString &script)
{
    std::optional<WebScriptResult> result;
    view.evaluateJavaScript(script, [&result](const WebScriptResult &r) { result = r; });
    test::waitUntil([&result] { return result.has_value(); }, 30s);
    return result && result->isSuccess() ? result->value() : QVariant();
}

QString contentHtml(WebViewController &controller)
{
    WebView *view = controller.internalWebView();
    return view ? evaluatePage(*view, QStringLiteral("document.getElementById('content').innerHTML")).toString() : QString();
}

} // namespace

TEST(WebViewControllerPage, HeldContentShowsAfterTheLoadAndAgainAfterACrash)
{
    Host host;
    WebViewController controller;
    controller.setDelegate(&host);
    // Declared after the controller, so the window (and the web view's
    // widget inside it) goes first, as when a host window closes.
    QWidget window;
    window.resize(600, 200);
    controller.view()->setParent(&window);
    controller.view()->setGeometry(window.rect());
    window.show();

    // Before the page has loaded: held.
    controller.render(QStringLiteral("\\frac{a}{b} + \\sqrt{x}"), 20, WebRenderingMode::latex, WebAlignment::left, true);
    ASSERT_TRUE(controller.holdedAction().has_value());
    ASSERT_TRUE(test::waitUntil([&] { return host.successes >= 1; }, 120s)) << "failures " << host.failures;
    EXPECT_EQ(host.loads, 1);
    EXPECT_GT(host.lastSize.width(), 10);
    EXPECT_GT(host.lastSize.height(), 10);
    const QString first = contentHtml(controller);
    EXPECT_TRUE(first.contains(QStringLiteral("<svg")) || first.contains(QStringLiteral("mjx"))) << first.left(200).toStdString();
    EXPECT_TRUE(controller.renderingErrorMessageView()->isHidden());

    // The content process dies: the page is recreated and the content comes back.
    WebView *before = controller.internalWebView();
    ASSERT_NE(before, nullptr);
    before->terminateContentProcess();
    ASSERT_TRUE(test::waitUntil([&] { return controller.webContentTerminationRetryCount() == 1; }, 30s));
    ASSERT_TRUE(test::waitUntil([&] { return host.loads == 2 && host.successes >= 2; }, 120s));
    EXPECT_NE(controller.internalWebView(), before);
    EXPECT_EQ(controller.webContentTerminationRetryCount(), 0);
    const QString again = contentHtml(controller);
    EXPECT_TRUE(again.contains(QStringLiteral("<svg")) || again.contains(QStringLiteral("mjx"))) << again.left(200).toStdString();
}

TEST(WebViewControllerPage, LinksLeaveThroughTheDesktopOnlyForWebAddresses)
{
    QList<QUrl> opened;
    ScopedWorkspaceOpener opener([&opened](const QUrl &url) {
        opened.append(url);
        return true;
    });
    Host host;
    WebViewController controller;
    controller.setDelegate(&host);
    controller.view()->resize(600, 200);
    controller.render(QStringLiteral("[web](https://vantrel.example/docs) [mail](mailto:a@example.com) [page](#top)"), 16,
                      WebRenderingMode::markdown, WebAlignment::left, false);
    ASSERT_TRUE(test::waitUntil([&] { return host.successes >= 1; }, 120s));
    WebView &view = *controller.internalWebView();
    const QUrl page = view.url();
    for (const char *index : {"0", "1", "2"})
        evaluatePage(view, QStringLiteral("var l = document.querySelectorAll('#content a'); if (l[%1]) l[%1].click(); true;")
                           .arg(QString::fromLatin1(index)));
    ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty(); }, 10s));
    test::waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://vantrel.example/docs"))});
    EXPECT_EQ(view.url().adjusted(QUrl::RemoveFragment), page.adjusted(QUrl::RemoveFragment)) << "the page stays";
    EXPECT_EQ(host.loads, 1);
}
