/*
 * Checks the rules around a web view without running a real page: which addresses a page may
 * request, how a script is wrapped and its result unwrapped, and how ScriptedWebView stands in for
 * the browser. That view takes its script answers from a handler the test sets, and delivers
 * completions later through the event loop or when the test releases them. Loading and process
 * termination are likewise driven by hand, so the tests decide the order of events.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/ScriptedWebView.h"
#include "support/WaitUntil.h"

using namespace vtt;

namespace {

TEST(WebViewRequests, OnlyFilesOfTheAllowedFoldersDataAndBlob)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pages = dir.filePath(QStringLiteral("renderer"));
    ASSERT_TRUE(QDir().mkpath(pages));
    QFile page(pages + QStringLiteral("/bundle.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    QFile secret(dir.filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.close();
    // The link lies inside the allowed folder but leads to a file outside it, so judging the
    // address by its path alone would let it through.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("secret.txt")), pages + QStringLiteral("/link.txt")));
    const QStringList allowed{pages};

    struct Case {
        QString url;
        bool allowed;
    };
    // A missing file is still allowed, since the rule is about place and not existence. Refused
    // are ways out of the folder: "..", a link to the outside, and "renderer-other", which begins
    // with the same text but is another folder. A file address naming a host is refused even
    // though its path matches.
    const QList<Case> cases = {
        {QUrl::fromLocalFile(pages + QStringLiteral("/bundle.html")).toString(), true},
        {QUrl::fromLocalFile(pages + QStringLiteral("/fonts/missing.woff2")).toString(), true},
        {QUrl::fromLocalFile(pages).toString(), true},
        {QStringLiteral("data:image/png;base64,AAAA"), true},
        {QStringLiteral("blob:file:///2f1c-44"), true},
        {QStringLiteral("about:blank"), true},
        {QUrl::fromLocalFile(dir.filePath(QStringLiteral("secret.txt"))).toString(), false},
        {QStringLiteral("file://") + pages + QStringLiteral("/../secret.txt"), false},
        {QUrl::fromLocalFile(pages + QStringLiteral("/link.txt")).toString(), false},
        {QUrl::fromLocalFile(pages + QStringLiteral("-other/x.html")).toString(), false},
        {QStringLiteral("file://remote-host") + pages + QStringLiteral("/bundle.html"), false},
        {QStringLiteral("https://example.com/script.js"), false},
        {QStringLiteral("http://127.0.0.1/x"), false},
        {QStringLiteral("ftp://example.com/x"), false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("qrc:/x"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isAllowedPageRequest(QUrl(c.url), allowed), c.allowed) << c.url.toStdString();
    // With no allowed folder, even the page that passed above is refused.
    EXPECT_FALSE(isAllowedPageRequest(QUrl::fromLocalFile(pages + QStringLiteral("/bundle.html")), {}));
}

TEST(WebViewScripts, WrappedScriptsCarryTheTextAsOneLiteral)
{
    // Holds what could end or change a script literal: both quotes, a backslash, line breaks, the
    // separators U+2028 and U+2029, a closing script tag and a control character.
    const QString tricky = QStringLiteral("a\"b'c\\d\ne\rf\u2028g\u2029h</script>\x01");
    const QString wrapped = wrapScriptForEvaluation(tricky);
    // A raw line break inside a quoted JavaScript string is a syntax error, so it must arrive as
    // an escape.
    EXPECT_FALSE(wrapped.contains(QLatin1Char('\n')));
    EXPECT_FALSE(wrapped.contains(QLatin1Char('\r')));
    // Older JavaScript engines count this separator as a line break, which would end the literal
    // as well.
    EXPECT_FALSE(wrapped.contains(QChar(0x2028)));
    // An HTML parser ends a script element at this text even inside a string, so the "<" is
    // written as \x3c.
    EXPECT_FALSE(wrapped.contains(QStringLiteral("</script")));
    EXPECT_TRUE(wrapped.contains(QStringLiteral("\"a\\\"b'c\\\\d\\ne\\rf\\u2028g\\u2029h\\x3c/script>\\x01\"")));
}

TEST(WebViewScripts, UnwrappingTellsValuesFromErrors)
{
    // An invalid result means that no answer object came back, which is a failure. The empty map
    // further down is an answer whose value is undefined, and that is a success.
    EXPECT_TRUE(unwrapScriptResult(QVariant()).isFailure());
    const auto error = unwrapScriptResult(QVariantMap{{QStringLiteral("__vttScriptError"), QStringLiteral("Error: x")}});
    ASSERT_TRUE(error.isFailure());
    EXPECT_EQ(error.error().message, QStringLiteral("Error: x"));
    const auto number = unwrapScriptResult(QVariantMap{{QStringLiteral("__vttScriptValue"), 3.5}});
    ASSERT_TRUE(number.isSuccess());
    EXPECT_EQ(number.value().toDouble(), 3.5);
    // {value: undefined} arrives without its member.
    const auto undefinedValue = unwrapScriptResult(QVariantMap{});
    ASSERT_TRUE(undefinedValue.isSuccess());
    EXPECT_FALSE(undefinedValue.value().isValid());
}

TEST(ScriptedWebView, AnswersRecordsAndDeliversLater)
{
    ScriptedWebView view;
    view.setScriptHandler([](const QString &script) {
        if (script == QStringLiteral("fail();"))
            return WebScriptResult::failure({QStringLiteral("ReferenceError: fail is not defined")});
        // Answers with the script's length, so "abc" must come back as 3.
        return WebScriptResult::success(QVariant(script.size()));
    });
    std::optional<WebScriptResult> first;
    std::optional<WebScriptResult> second;
    view.evaluateJavaScript(QStringLiteral("abc"), [&](const WebScriptResult &r) { first = r; });
    view.evaluateJavaScript(QStringLiteral("fail();"), [&](const WebScriptResult &r) { second = r; });
    EXPECT_FALSE(first.has_value()); // never inside the call
    ASSERT_TRUE(test::waitUntil([&] { return first && second; }));
    EXPECT_EQ(first->value().toInt(), 3);
    EXPECT_TRUE(second->isFailure());
    // Scripts are recorded in call order, whether they succeed or fail.
    EXPECT_EQ(view.evaluatedScripts(), (QStringList{QStringLiteral("abc"), QStringLiteral("fail();")}));
}

TEST(ScriptedWebView, HeldCompletionsWaitForTheTest)
{
    ScriptedWebView view;
    view.setHoldsCompletions(true);
    int answers = 0;
    view.evaluateJavaScript(QStringLiteral("1"), [&](const WebScriptResult &) { ++answers; });
    view.takeSnapshot(QRectF(0, 0, 10, 10), [&](const WebSnapshotResult &) { ++answers; });
    // Would deliver the completions if they were not held; the count of 0 shows that the event
    // loop alone does not release them.
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, 0);
    // The script and the snapshot wait together, so both count here.
    EXPECT_EQ(view.pendingCount(), 2);
    // Returns how many it delivered, and has run them by the time it returns: the answers are
    // checked without another wait.
    EXPECT_EQ(view.deliverPending(), 2);
    EXPECT_EQ(answers, 2);
    EXPECT_EQ(view.snapshotRects(), (QList<QRectF>{QRectF(0, 0, 10, 10)}));
}

TEST(ScriptedWebView, LoadsTerminationsAndNavigation)
{
    QTemporaryDir dir;
    ScriptedWebView view;
    QStringList ranAtLoad;
    // Scripts added for the document's end go through this handler too, which is how the test sees
    // them run.
    view.setScriptHandler([&](const QString &script) {
        ranAtLoad << script;
        return WebScriptResult::success(QVariant());
    });
    int finished = 0;
    int terminated = 0;
    // Counts successful loads only.
    QObject::connect(&view, &WebView::loadFinished, [&](bool ok) { finished += ok ? 1 : 0; });
    QObject::connect(&view, &WebView::contentProcessTerminated, [&](WebContentTermination, int) { ++terminated; });
    view.addUserScriptAtDocumentEnd(QStringLiteral("init();"));
    const QUrl page = QUrl::fromLocalFile(dir.filePath(QStringLiteral("bundle.html")));
    // The page file is never created: the load stays open until finishLoading() ends it.
    view.load(page);
    EXPECT_TRUE(view.isLoading());
    view.finishLoading();
    EXPECT_FALSE(view.isLoading());
    EXPECT_EQ(finished, 1);
    // The script added before the load has run exactly once.
    EXPECT_EQ(ranAtLoad, QStringList{QStringLiteral("init();")});
    view.terminateContentProcess();
    EXPECT_EQ(terminated, 1);

    // Without a handler: inside the page's folder yes, elsewhere no.
    EXPECT_EQ(view.simulateNavigation(QUrl::fromLocalFile(dir.filePath(QStringLiteral("bundle.html#x")))),
              WebNavigationPolicy::allow);
    EXPECT_EQ(view.simulateNavigation(QUrl(QStringLiteral("https://example.com/"))), WebNavigationPolicy::cancel);
    // A handler decides, but never lets the page leave its folder.
    QList<QUrl> asked;
    view.setNavigationHandler([&asked](const WebNavigationRequest &request) {
        asked << request.url;
        return WebNavigationPolicy::allow;
    });
    EXPECT_EQ(view.simulateNavigation(QUrl(QStringLiteral("https://example.com/"))), WebNavigationPolicy::cancel);
    // The handler was asked and answered allow, yet the navigation was cancelled, so its answer
    // can only narrow what the folder rule permits.
    EXPECT_EQ(asked, QList<QUrl>{QUrl(QStringLiteral("https://example.com/"))});
}

} // namespace
