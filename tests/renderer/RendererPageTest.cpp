// The renderer pages in a real QtWebEngine view: the calls the application
// makes, what they return, what the page draws, and what it never fetches.
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTcpServer>
#include <gtest/gtest.h>

#include "foundation/Color.h"
#include "foundation/TrovDataFormatsKeeper.h"
#include "platform/Bundle.h"
#include "platform/WebView.h"
#include "rendering/JSMethodInvocation.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace std::chrono_literals;
using J = JSMethodInvocation;

namespace {

// Looks the page up among the html resources in the bundle's renderer directory. A page that is
// not found gives an empty string and no test failure here, so a caller has to look at the outcome
// of its load.
QString pagePath(const QString &name)
{
    return Bundle::main().path(name, QStringLiteral("html"), QStringLiteral("renderer")).value_or(QString());
}

// A view with the outcome of its load. It stays on the heap because the loadFinished handler keeps
// a raw pointer to it, so it must not be moved or copied to another address. After a timeout both
// flags are still false, so checking ok alone covers a failed load and one that never ended.
struct LoadedView {
    std::unique_ptr<WebView> view;
    bool finished = false;
    bool ok = false;
};

std::unique_ptr<LoadedView> openPage(const QString &name = QStringLiteral("bundle"))
{
    auto loaded = std::make_unique<LoadedView>();
    loaded->view = makeWebEngineView(WebViewPresentation::offscreen);
    loaded->view->resize(QSize(1200, 2600));
    LoadedView *raw = loaded.get();
    // Connected before load is called, so that the signal cannot come before anyone listens.
    QObject::connect(loaded->view.get(), &WebView::loadFinished, [raw](bool ok) {
        // Only the first signal counts; a later one cannot overwrite the recorded outcome. A test
        // that loads the same view again must first set finished back to false.
        if (raw->finished)
            return;
        raw->finished = true;
        raw->ok = ok;
    });
    // Added before the load so that it is in place for the page being loaded. The marker follows
    // the setText call in the same script, so it is set only when that call existed and did not
    // throw.
    loaded->view->addUserScriptAtDocumentEnd(J::setText(QString(), {}, false).script()
                                             + QStringLiteral(" window.__userScriptRan = true;"));
    loaded->view->load(QUrl::fromLocalFile(pagePath(name)));
    // The result of the wait is ignored here: a load that runs out of time comes back with ok
    // false, and the caller asserts on that.
    test::waitUntil([raw] { return raw->finished; }, 60s);
    return loaded;
}

// Makes the asynchronous call blocking by waiting until the callback has stored its answer. The
// optional keeps "no answer yet" apart from an answer that is itself a failure.
WebScriptResult evaluate(WebView &view, const QString &script)
{
    std::optional<WebScriptResult> result;
    view.evaluateJavaScript(script, [&result](const WebScriptResult &r) { result = r; });
    test::waitUntil([&result] { return result.has_value(); }, 30s);
    // A timeout becomes an ordinary failure with a message of its own, so callers handle one kind
    // of result and never an empty optional.
    if (!result)
        return WebScriptResult::failure({QStringLiteral("no answer")});
    return *result;
}

// Evaluates a script that is expected to succeed. A failure is recorded against the running test
// without stopping it, and the invalid QVariant returned then reads as 0, false or an empty string
// in the caller's conversions.
QVariant value(WebView &view, const QString &script)
{
    const WebScriptResult r = evaluate(view, script);
    EXPECT_TRUE(r.isSuccess()) << script.left(200).toStdString() << " -> "
                               << (r.isFailure() ? r.error().message.toStdString() : std::string());
    return r.isSuccess() ? r.value() : QVariant();
}

// Reads the size from the second element of a draw call's answer: [something, {width: 120, height:
// 40}] gives 120 by 40. A shorter list, or no list, gives a default QSizeF, whose sides are -1, so
// checks for a positive size fail on it; a missing key reads as 0.
QSizeF sizeOf(const QVariant &answer)
{
    const QVariantList list = answer.toList();
    if (list.size() < 2)
        return {};
    const QVariantMap size = list.at(1).toMap();
    return {size.value(QStringLiteral("width")).toDouble(), size.value(QStringLiteral("height")).toDouble()};
}

// One page for the suite: loading it is what takes time.
class RendererPage : public ::testing::Test {
protected:
    // Runs once for each suite, so the parameterised fixtures derived from this one get a page of
    // their own. Within a suite the tests share the page, and text, colours and font size left by
    // one test are still there in the next.
    static void SetUpTestSuite() { s_page = openPage().release(); }
    static void TearDownTestSuite()
    {
        delete s_page;
        // Cleared because the next suite built on this fixture uses the same static pointer.
        s_page = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so tests can use view()
        // without checking the pointer or the load themselves.
        ASSERT_TRUE(s_page && s_page->ok) << "the page did not load from " << pagePath("bundle").toStdString();
    }
    WebView &view() { return *s_page->view; }
    // Draws through setTextLeftAlignment, not through the page's plain setText, and returns the
    // size from the answer. That size may be provisional while fonts or the chemistry module are
    // still loading; settle first where the exact value matters.
    QSizeF setText(const QString &text, const QList<TrovOutputFormatV2> &formats = {})
    {
        return sizeOf(value(view(), J::setTextLeftAlignment(text, formats, false).script()));
    }
    // Molecules are drawn once the chemistry module is ready.
    bool waitRendered()
    {
        // Each poll is a full script evaluation. One that fails counts as not rendered and also
        // marks the test as failed, through value.
        return test::waitUntil([this] { return value(view(), J::isRendered().script()).toBool(); }, 30s);
    }
    // A size depends on the chemistry module, the web fonts the text uses and
    // the typesetting. Draws once with `script` and waits until all of them
    // are done, so that the next draw of the same text is measured in full.
    void settle(const QString &script)
    {
        // The size answered by this first draw is dropped on purpose. The draw is needed because
        // it is what makes the page ask for the fonts and the module that are waited for next.
        value(view(), script);
        // A failed assertion here leaves settle only; the calling test goes on with the failure
        // recorded.
        ASSERT_TRUE(waitRendered());
        // Asked after the draw, as the status also reads "loaded" while no font has been requested
        // yet.
        ASSERT_TRUE(test::waitUntil(
            [this] { return value(view(), QStringLiteral("document.fonts.status")).toString() == QStringLiteral("loaded"); },
            30s));
    }
    int count(const QString &selector)
    {
        // Encodes the selector as a JSON array of one string and cuts off the brackets, which
        // leaves a quoted JavaScript literal: ["#content td"] becomes "#content td" with its
        // quotes. Quotes inside a selector, as in display="true", are escaped on the way and
        // cannot end the literal early.
        return value(view(), QStringLiteral("document.querySelectorAll(%1).length")
                                 .arg(QString::fromUtf8(QJsonDocument(QJsonArray{selector}).toJson(QJsonDocument::Compact))
                                          .mid(1)
                                          .chopped(1)))
            .toInt();
    }
    static LoadedView *s_page;
};

LoadedView *RendererPage::s_page = nullptr;

TEST_F(RendererPage, LoadsOfflineFromTheBuildResourcesWithItsUserScript)
{
    EXPECT_TRUE(view().url().isLocalFile());
    EXPECT_TRUE(view().url().toLocalFile().endsWith(QStringLiteral("/renderer/bundle.html")));
    // Compared with === so that only the exact value set at the end of the user script passes; a
    // script that never ran leaves the variable undefined.
    EXPECT_EQ(value(view(), QStringLiteral("window.__userScriptRan === true")).toBool(), true);
    // If the page has no such meta element the script throws, and value records the failure.
    const QString csp = value(view(), QStringLiteral("document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]').content")).toString();
    // With 'none' as the default, a kind of resource is blocked unless a directive of its own
    // allows it. The next check then makes sure that no directive names an http or https origin.
    EXPECT_TRUE(csp.contains(QStringLiteral("default-src 'none'")));
    EXPECT_FALSE(csp.contains(QStringLiteral("http")));
}

TEST_F(RendererPage, SearchVariantLoadsToo)
{
    // Uses a view of its own, so the shared page is not navigated away from the bundle page that
    // later tests expect.
    auto search = openPage(QStringLiteral("bundle-search"));
    ASSERT_TRUE(search->ok);
    EXPECT_TRUE(sizeOf(value(*search->view, J::setTextCenterAlignment(QStringLiteral("\\[x\\]"), {}, true).script())).width() > 0);
}

// The name becomes part of the test's name, so it must be unique within the list and hold only
// letters, digits and underscores.
struct SizedText {
    const char *name;
    QString text;
};

class RendererPageSizes : public RendererPage, public ::testing::WithParamInterface<SizedText> {};

TEST_P(RendererPageSizes, SetTextAnswersAPositiveSizeInBothArities)
{
    // Settling first means the measured draw that follows has its fonts and module at hand.
    // Without it the size could still change between the draw and the later reads.
    settle(J::setTextLeftAlignment(GetParam().text, {}, false).script());
    const QSizeF left = setText(GetParam().text);
    EXPECT_GT(left.width(), 0);
    EXPECT_GT(left.height(), 0);
    // Settled again because this is a different call in the page, and its first draw is not the
    // one to measure.
    settle(J::setText(GetParam().text, {}, false).script());
    const QSizeF plain = sizeOf(value(view(), J::setText(GetParam().text, {}, false).script()));
    EXPECT_GT(plain.width(), 0);
    EXPECT_GT(plain.height(), 0);
    // Compared exactly: the getters must report the very size the last draw answered. This holds
    // only while nothing is drawn between that draw and these reads.
    EXPECT_EQ(value(view(), J::getWidth().script()).toDouble(), plain.width());
    EXPECT_EQ(value(view(), J::getHeight().script()).toDouble(), plain.height());
    EXPECT_TRUE(waitRendered());
}

// The empty text is a case in its own right: it too must answer a width and a height above zero,
// so a caller cannot take a zero size as the sign of an empty page.
INSTANTIATE_TEST_SUITE_P(
    Texts, RendererPageSizes,
    ::testing::Values(SizedText{"plain", QStringLiteral("Hello, world")},
                      SizedText{"fraction", QStringLiteral("\\[\\frac{a}{b}\\]")},
                      SizedText{"tabular", QStringLiteral("\\[\\begin{tabular}{|c|c|}\\hline a & b \\\\ \\hline 1 & 2 "
                                                          "\\\\ \\hline\\end{tabular}\\]")},
                      SizedText{"smilesFence", QStringLiteral("```smiles\nc1ccccc1O\n```")},
                      SizedText{"empty", QString()}),
    [](const ::testing::TestParamInfo<SizedText> &info) { return std::string(info.param.name); });

// One text with the number of elements expected for each selector. An expected 0 is meaningful
// too: it says that the element must be absent.
struct Shape {
    const char *name;
    QString text;
    QList<std::pair<QString, int>> counts; // selector -> elements
};

class RendererPageShapes : public RendererPage, public ::testing::WithParamInterface<Shape> {};

TEST_P(RendererPageShapes, DrawsTheExpectedElements)
{
    setText(GetParam().text);
    // The draw call can answer before molecules are in the page, so counting earlier could miss
    // the svg of the smiles cases.
    ASSERT_TRUE(waitRendered());
    for (const auto &[selector, expected] : GetParam().counts)
        EXPECT_EQ(count(selector), expected) << selector.toStdString();
}

// The counts follow from the texts. In "tabular" the first row has three cells and the second two,
// one spanning two columns, hence 5 td and 1 with colspan. In "inlineFormulas" there are three
// formulas, but only the $$ one is in display mode. In "nestedEnumerate" the child selector finds
// a and c in the ol, while b belongs to the inner ul. "displayFormula" expects no p, so a lone
// display formula must not be wrapped in a paragraph.
INSTANTIATE_TEST_SUITE_P(
    Texts, RendererPageShapes,
    ::testing::Values(
        Shape{"displayFormula", QStringLiteral("\\[\\frac{a^2}{\\sqrt{b}}\\]"),
              {{QStringLiteral("#content mjx-container[display=\"true\"] svg"), 1}, {QStringLiteral("#content p"), 0}}},
        Shape{"inlineFormulas",
              QStringLiteral("Let $x$ and \\(y\\) be reals; $$x+y$$"),
              {{QStringLiteral("#content mjx-container"), 3}, {QStringLiteral("#content mjx-container[display=\"true\"]"), 1}}},
        Shape{"markdownTable", QStringLiteral("| a | b |\n|---|---|\n| 1 | $x^2$ |\n| 3 | 4 |"),
              {{QStringLiteral("#content table thead tr th"), 2},
               {QStringLiteral("#content table tbody tr"), 2},
               {QStringLiteral("#content table tbody td"), 4},
               {QStringLiteral("#content table td mjx-container"), 1}}},
        Shape{"tabular",
              QStringLiteral("\\[\\begin{tabular}{|l|c|r|}\\hline Name & $x$ & 3 \\\\ \\hline \\multicolumn{2}{|c|}{both} "
                             "& 4 \\\\ \\hline\\end{tabular}\\]"),
              {{QStringLiteral("#content table.tabular tr"), 2},
               {QStringLiteral("#content table.tabular td"), 5},
               {QStringLiteral("#content table.tabular td[colspan=\"2\"]"), 1},
               {QStringLiteral("#content table.tabular td mjx-container"), 1}}},
        Shape{"tabularBetweenMath",
              QStringLiteral("\\[x = 1 \\begin{tabular}{cc} a & b \\end{tabular}\\]"),
              {{QStringLiteral("#content table.tabular td"), 2}, {QStringLiteral("#content > section mjx-container"), 1}}},
        Shape{"itemize", QStringLiteral("\\begin{itemize}\\item one \\item two $x$\\end{itemize}"),
              {{QStringLiteral("#content ul > li"), 2}, {QStringLiteral("#content li mjx-container"), 1}}},
        Shape{"nestedEnumerate",
              QStringLiteral("\\begin{enumerate}\\item a \\begin{itemize}\\item b\\end{itemize} \\item c\\end{enumerate}"),
              {{QStringLiteral("#content ol > li"), 2}, {QStringLiteral("#content ol li ul > li"), 1}}},
        Shape{"markdownList", QStringLiteral("- one\n- two\n\n1. x"),
              {{QStringLiteral("#content ul > li"), 2}, {QStringLiteral("#content ol > li"), 1}}},
        Shape{"smilesTag", QStringLiteral("Phenol: <smiles>c1ccccc1O</smiles>"),
              {{QStringLiteral("#content .molecule svg"), 1}}},
        Shape{"smilesFence", QStringLiteral("```smiles\nCCO\n```"), {{QStringLiteral("#content div.molecule svg"), 1}}}),
    [](const ::testing::TestParamInfo<Shape> &info) { return std::string(info.param.name); });

TEST_F(RendererPage, RawHtmlStaysText)
{
    // Tries three ways for text to become running script: a script element, an event handler on an
    // image that cannot load, and a javascript link. Each would write a different number to the
    // same variable.
    const QString hostile = QStringLiteral(
        "<b>bold</b> <script>window.__pwned = 1</script> <img src=x onerror=\"window.__pwned = 2\"> "
        "[x](javascript:window.__pwned=3)");
    setText(hostile);
    EXPECT_EQ(count(QStringLiteral("#content b")), 0);
    EXPECT_EQ(count(QStringLiteral("#content script")), 0);
    EXPECT_EQ(count(QStringLiteral("#content img")), 0);
    EXPECT_EQ(count(QStringLiteral("#content a[href^=\"javascript\"]")), 0);
    // Absent elements alone would also fit a page that dropped the text. This shows that the
    // markup is still there, as characters to read.
    EXPECT_TRUE(value(view(), QStringLiteral("document.getElementById('content').textContent")).toString().contains(QStringLiteral("<b>bold</b>")));
    // An unset variable is mapped to 0, so the conversion to int has a defined value for "nothing
    // ran"; 1, 2 or 3 would make the check fail.
    EXPECT_FALSE(value(view(), QStringLiteral("window.__pwned === undefined ? 0 : window.__pwned")).toInt());
}

class RendererPageEscaping : public RendererPage, public ::testing::WithParamInterface<QString> {};

// Sends a text on a full round trip: into a script literal, through the page, out as serialized
// JSON and back to a QString. Any step that escapes too little or too much changes the text.
TEST_P(RendererPageEscaping, TextArrivesUnchanged)
{
    const QString text = GetParam();
    setText(text);
    // The page answers with a string that contains JSON, not with an object, so it has to be
    // parsed here before its text can be compared.
    const QJsonObject state =
        QJsonDocument::fromJson(value(view(), J::serializeToJson().script()).toString().toUtf8()).object();
    EXPECT_EQ(state.value(QStringLiteral("text")).toString(), text);
    // setLatex drops line breaks but keeps everything else.
    value(view(), J::setLatex(text).script());
    const QJsonObject latex =
        QJsonDocument::fromJson(value(view(), J::serializeToJson().script()).toString().toUtf8()).object();
    // Builds what setLatex should have stored: "carriage\r\nreturn\r" becomes "carriagereturn"
    // between \[ and \]. Tabs and the separators U+2028 and U+2029 are not removed, so they must
    // survive.
    QString expected = text;
    expected.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    EXPECT_EQ(latex.value(QStringLiteral("text")).toString(), QStringLiteral("\\[") + expected + QStringLiteral("\\]"));
}

// Each text holds characters that are delicate in a script literal: both kinds of quote,
// backslashes, line breaks, the two Unicode separators that JavaScript counts as line terminators,
// a closing script tag, and a letter outside the basic plane that takes two UTF-16 units.
INSTANTIATE_TEST_SUITE_P(Texts, RendererPageEscaping,
                         ::testing::Values(QStringLiteral("it's 'quoted' and \"double\""),
                                           QStringLiteral("\\frac{a}{b} \\\\ \\'"), QStringLiteral("line\nfeed"),
                                           QStringLiteral("carriage\r\nreturn\r"), QStringLiteral("sep\u2028par\u2029end"),
                                           QStringLiteral("</script><script>window.__pwned=4</script>"),
                                           QStringLiteral("∑ αβγ — ✓ 𝔸 日本語"), QStringLiteral("tab\there")));

TEST_F(RendererPage, RemoteAddressesAreNeverFetched)
{
    // A server on the loopback address plays the remote host, so the test needs no network and can
    // see a connection attempt for itself. Listening without a port lets the system pick a free
    // one.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    setText(QStringLiteral("![remote](%1/image.png)\n\n[link](%1/page)").arg(base));
    // The image element must exist; otherwise the checks below would pass without any load having
    // been tried.
    ASSERT_EQ(count(QStringLiteral("#content img")), 1);
    // Both outcomes of the promise are recorded, so a refusal is told apart from a request still
    // under way. The closing true gives the script a plain value to answer with instead of the
    // promise.
    value(view(), QStringLiteral("window.__fetchDone = false; fetch('%1/data').then(function () { window.__fetchDone = 'fetched'; }, "
                                 "function () { window.__fetchDone = 'refused'; }); true;")
                      .arg(base));
    // An image's complete flag also turns true when its load fails, so this waits for both
    // attempts to be over, whatever their outcome.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return value(view(), QStringLiteral("window.__fetchDone !== false && document.querySelector('#content img').complete"))
                .toBool();
        },
        20s));
    EXPECT_EQ(value(view(), QStringLiteral("window.__fetchDone")).toString(), QStringLiteral("refused"));
    // A natural width of 0 shows that no picture data was decoded, which complete alone does not
    // tell.
    EXPECT_EQ(value(view(), QStringLiteral("document.querySelector('#content img').naturalWidth")).toInt(), 0);
    // A link click is handed to the navigation handler and the page stays.
    std::optional<WebNavigationRequest> asked;
    // The handler refers to a local variable while the view outlives this test, so it has to be
    // taken off again before the test ends.
    view().setNavigationHandler([&asked](const WebNavigationRequest &request) {
        asked = request;
        return WebNavigationPolicy::cancel;
    });
    value(view(), QStringLiteral("document.querySelector('#content a').click(); true;"));
    ASSERT_TRUE(test::waitUntil([&] { return asked.has_value(); }, 10s));
    view().setNavigationHandler({});
    EXPECT_EQ(asked->url.toString(), base + QStringLiteral("/page"));
    EXPECT_EQ(asked->kind, WebNavigationRequest::Kind::linkClicked);
    // Lets the event loop deliver a connection that may have reached the server, so that the check
    // after it does not simply look too early.
    QCoreApplication::processEvents();
    EXPECT_FALSE(server.hasPendingConnections());
    EXPECT_TRUE(view().url().toLocalFile().endsWith(QStringLiteral("bundle.html")));
}

// A script with its own check, since the cases differ in whether they expect a value, which type
// it has, or an error.
struct ScriptValue {
    const char *name;
    QString script;
    std::function<void(const WebScriptResult &)> check;
};

class RendererPageScripts : public RendererPage, public ::testing::WithParamInterface<ScriptValue> {};

TEST_P(RendererPageScripts, EvaluationGivesTypedValuesOrErrors)
{
    GetParam().check(evaluate(view(), GetParam().script));
}

// Fixes how results cross from the page to C++. Several statements answer with the value of the
// last one, so q * z gives 5 * 2 = 10. Undefined is a success with an invalid QVariant, so an
// invalid value alone does not mean failure. Object literals stand in parentheses because a
// leading brace would open a block.
INSTANTIATE_TEST_SUITE_P(
    Scripts, RendererPageScripts,
    ::testing::Values(
        ScriptValue{"number", QStringLiteral("1 + 1"), [](const WebScriptResult &r) {
                        ASSERT_TRUE(r.isSuccess());
                        EXPECT_EQ(r.value().toDouble(), 2.0);
                    }},
        ScriptValue{"string", QStringLiteral("'a' + 'b'"), [](const WebScriptResult &r) {
                        ASSERT_TRUE(r.isSuccess());
                        // The type is checked as well, because toString would also turn a number
                        // into text and hide a wrong conversion.
                        EXPECT_EQ(r.value().typeId(), QMetaType::QString);
                        EXPECT_EQ(r.value().toString(), QStringLiteral("ab"));
                    }},
        ScriptValue{"boolean", QStringLiteral("3 > 2"), [](const WebScriptResult &r) {
                        ASSERT_TRUE(r.isSuccess());
                        EXPECT_EQ(r.value().typeId(), QMetaType::Bool);
                        EXPECT_TRUE(r.value().toBool());
                    }},
        ScriptValue{"array", QStringLiteral("[1, 'x', {w: 2}]"), [](const WebScriptResult &r) {
                        ASSERT_TRUE(r.isSuccess());
                        const QVariantList list = r.value().toList();
                        // Fatal, because reading index 2 of a shorter list would be out of bounds.
                        ASSERT_EQ(list.size(), 3);
                        EXPECT_EQ(list.at(2).toMap().value(QStringLiteral("w")).toDouble(), 2.0);
                    }},
        ScriptValue{"object", QStringLiteral("({a: 1, b: 'c'})"), [](const WebScriptResult &r) {
                        ASSERT_TRUE(r.isSuccess());
                        EXPECT_EQ(r.value().toMap().value(QStringLiteral("b")).toString(), QStringLiteral("c"));
                    }},
        ScriptValue{"emptyObject", QStringLiteral("({})"), [](const WebScriptResult &r) {
                        ASSERT_TRUE(r.isSuccess());
                        // An empty object must still arrive as a map. The check for emptiness
                        // alone would also pass for an invalid value, since that converts to an
                        // empty map.
                        EXPECT_EQ(r.value().typeId(), QMetaType::QVariantMap);
                        EXPECT_TRUE(r.value().toMap().isEmpty());
                    }},
        ScriptValue{"undefined", QStringLiteral("undefined"), [](const WebScriptResult &r) {
                        ASSERT_TRUE(r.isSuccess());
                        EXPECT_FALSE(r.value().isValid());
                    }},
        ScriptValue{"statements", QStringLiteral("var q = 5; let z = 2; q * z;"), [](const WebScriptResult &r) {
                        ASSERT_TRUE(r.isSuccess());
                        EXPECT_EQ(r.value().toDouble(), 10.0);
                    }},
        ScriptValue{"statementCall", QStringLiteral("window.getFormats();"), [](const WebScriptResult &r) {
                        ASSERT_TRUE(r.isSuccess());
                        EXPECT_EQ(r.value().typeId(), QMetaType::QString);
                    }},
        ScriptValue{"thrown", QStringLiteral("throw new TypeError('boom')"), [](const WebScriptResult &r) {
                        ASSERT_TRUE(r.isFailure());
                        EXPECT_EQ(r.error().message, QStringLiteral("TypeError: boom"));
                    }},
        ScriptValue{"syntaxError", QStringLiteral("window.setText('unterminated"), [](const WebScriptResult &r) {
                        ASSERT_TRUE(r.isFailure());
                        // Only the kind of error is compared, as the rest of the wording comes
                        // from the script engine.
                        EXPECT_TRUE(r.error().message.startsWith(QStringLiteral("SyntaxError")));
                    }},
        ScriptValue{"missingFunction", QStringLiteral("window.noSuchCall();"), [](const WebScriptResult &r) {
                        ASSERT_TRUE(r.isFailure());
                        EXPECT_TRUE(r.error().message.startsWith(QStringLiteral("TypeError")));
                    }}),
    [](const ::testing::TestParamInfo<ScriptValue> &info) { return std::string(info.param.name); });

TEST_F(RendererPage, EveryCallTheApplicationCanSendRuns)
{
    // The calls run in this order on the shared page, and only their success is checked, not their
    // effect. The font size is set to 20 near the start and to 16 as the last step, so later tests
    // do not inherit the larger one.
    const QList<J> calls = {
        J::setTextLeftAlignment(QStringLiteral("\\[x\\]"), {}, true), J::setFontSize(20), J::setMaxWidth(80, true),
        J::disableScrolling(), J::setBackgroundColor(QStringLiteral("#f2f2f5ff")), J::setFontColor(QStringLiteral("#000000ff")),
        J::getFormats(), J::isRendered(), J::getWidth(), J::getHeight(), J::setLatex(QStringLiteral("y")),
        J::addResultJson(QStringLiteral("{\"text\": \"z\"}")), J::setLatexList(QStringLiteral("['a', 'b']")),
        J::getLatexListJson(), J::setReplaceLatex(true), J::setWriteMode(false), J::setShowDelete(true),
        J::serializeToJson(), J::fromSerializedJson(QStringLiteral("{\"text\": \"w\", \"align\": \"right\"}")),
        J::newImageProcessing(), J::requestLatexShareLink(), J::clearWebview(), J::setFontSize(16)};
    for (const J &call : calls) {
        const WebScriptResult r = evaluate(view(), call.script());
        EXPECT_TRUE(r.isSuccess()) << call.script().toStdString() << ": "
                                   << (r.isFailure() ? r.error().message.toStdString() : "");
    }
    // These are sent as plain script text and not built by JSMethodInvocation, so they are listed
    // apart from the calls above.
    for (const QString &script : {QStringLiteral("window.turnOffMaxHeight();"), QStringLiteral("window.setChemistryMaxHeight(120);"),
                                  QStringLiteral("window.scrollTo(12.5,0)"), QStringLiteral("document.activeElement.blur();"),
                                  QStringLiteral("document.body.setAttribute('oncontextmenu', 'event.preventDefault();');")}) {
        EXPECT_TRUE(evaluate(view(), script).isSuccess()) << script.toStdString();
    }
}

// The renderer's warm-up draws out of sight: what is drawn, its size and the
// formats read afterwards are those of the text last set.
TEST_F(RendererPage, WarmingUpLeavesTheDrawnTextAndItsFormatsAsTheyWere)
{
    const QString text = QStringLiteral("Mean: \\( \\frac{a+b}{2} \\geq \\sqrt{ab} \\)");
    const QString content = QStringLiteral("document.getElementById('content').innerHTML");
    // Size, markup and formats are all taken before the warm-up, to have something to compare with
    // afterwards.
    const QSizeF size = setText(text);
    const QString drawn = value(view(), content).toString();
    const QVariant formats = value(view(), J::getFormats().script());
    EXPECT_TRUE(value(view(), QStringLiteral("window.warmUp();")).toBool());
    EXPECT_EQ(value(view(), content).toString(), drawn);
    EXPECT_EQ(value(view(), J::getFormats().script()), formats);
    // Draws the same text once more: the warm-up must not shift the size or the markup of later
    // draws either, for instance through state it leaves behind.
    EXPECT_EQ(setText(text), size);
    EXPECT_EQ(value(view(), content).toString(), drawn);
}

TEST_F(RendererPage, FormatsOfAFormulaReadThroughTheKeeper)
{
    // The same list goes to the draw and to the keeper that reads the answer, so both sides agree
    // on which formats are expected.
    const QList<TrovOutputFormatV2> requested = {TrovOutputFormatV2(FormatType::mathML), TrovOutputFormatV2(FormatType::mathMLWord),
                                                 TrovOutputFormatV2(FormatType::asciiMath), TrovOutputFormatV2(FormatType::svg)};
    setText(QStringLiteral("\\[\\frac{a^2}{\\sqrt{b}} + \\int_0^1 x\\,dx\\]"), requested);
    const auto keeper = TrovDataFormatsKeeper::initFromGetFormatsJSON(requested, value(view(), J::getFormats().script()));
    ASSERT_TRUE(keeper.isSuccess());
    QMap<FormatType, QString> data;
    for (const TrovOutputFormatV2 &f : keeper.value().formats)
        data.insert(f.type, f.data);
    // The map is keyed by type, so a size of 4 means that all four distinct types came back; a
    // repeated type would not raise the count.
    ASSERT_EQ(data.size(), 4);
    EXPECT_TRUE(data.value(FormatType::mathML).startsWith(QStringLiteral("<math xmlns=\"http://www.w3.org/1998/Math/MathML\" display=\"block\">")));
    EXPECT_TRUE(data.value(FormatType::mathML).contains(QStringLiteral("<mfrac>")));
    EXPECT_TRUE(data.value(FormatType::mathMLWord).startsWith(QStringLiteral("<mml:math xmlns:mml=")));
    // The Word variant writes its elements with a prefix, as in <mml:mfrac, so the bare <mfrac
    // must not occur. This tells it apart from the plain MathML.
    EXPECT_FALSE(data.value(FormatType::mathMLWord).contains(QStringLiteral("<mfrac")));
    EXPECT_EQ(data.value(FormatType::asciiMath), QStringLiteral("(a^2)/(sqrt(b))+int_0^1 x dx"));
    EXPECT_TRUE(data.value(FormatType::svg).startsWith(QStringLiteral("<svg")));
    EXPECT_TRUE(data.value(FormatType::svg).contains(QStringLiteral("xmlns=\"http://www.w3.org/2000/svg\"")));
}

TEST_F(RendererPage, FormatsOfATableReadThroughTheKeeper)
{
    const QList<TrovOutputFormatV2> requested = {TrovOutputFormatV2(FormatType::tsv), TrovOutputFormatV2(FormatType::csv),
                                                 TrovOutputFormatV2(FormatType::tableMarkdown), TrovOutputFormatV2(FormatType::html),
                                                 TrovOutputFormatV2(FormatType::mathML)};
    setText(QStringLiteral("\\[\\begin{tabular}{|c|c|}\\hline Name & Note \\\\ \\hline x, \"y\" & $a|b$ \\\\ \\hline\\end{tabular}\\]"),
            requested);
    const auto keeper = TrovDataFormatsKeeper::initFromGetFormatsJSON(requested, value(view(), J::getFormats().script()));
    ASSERT_TRUE(keeper.isSuccess());
    QMap<FormatType, QString> data;
    for (const TrovOutputFormatV2 &f : keeper.value().formats)
        data.insert(f.type, f.data);
    // The second row has a comma, quotes and a pipe, so that each format has something to escape.
    // In TSV none of them is special, and the cells stay as they were.
    EXPECT_EQ(data.value(FormatType::tsv), QStringLiteral("Name\tNote\nx, \"y\"\t$a|b$"));
    // In CSV the comma and the quotes force the cell into quotes, with the inner ones doubled: x,
    // "y" becomes "x, ""y""". The cell $a|b$ needs none, and the rows are parted by CR LF.
    EXPECT_EQ(data.value(FormatType::csv), QStringLiteral("Name,Note\r\n\"x, \"\"y\"\"\",$a|b$"));
    // Here the pipe is the character that matters: unescaped, it would split $a|b$ into two
    // columns.
    EXPECT_EQ(data.value(FormatType::tableMarkdown), QStringLiteral("| Name | Note |\n| --- | --- |\n| x, \"y\" | $a\\|b$ |"));
    EXPECT_EQ(data.value(FormatType::html),
              QStringLiteral("<table><tr><td style=\"text-align: center\">Name</td><td style=\"text-align: center\">Note</td></tr>"
                             "<tr><td style=\"text-align: center\">x, &quot;y&quot;</td><td style=\"text-align: center\">$a|b$</td></tr></table>"));
    EXPECT_TRUE(data.value(FormatType::mathML).contains(QStringLiteral("<math")));
}

TEST_F(RendererPage, FormatsOfAMolecule)
{
    const QList<TrovOutputFormatV2> requested = {TrovOutputFormatV2(FormatType::smiles), TrovOutputFormatV2(FormatType::cxsmiles),
                                                 TrovOutputFormatV2(FormatType::mol), TrovOutputFormatV2(FormatType::inchi),
                                                 TrovOutputFormatV2(FormatType::inchi_key), TrovOutputFormatV2(FormatType::svg)};
    setText(QStringLiteral("```smiles\nOc1ccccc1\n```"), requested);
    // The formats are read only once the molecule has been drawn, since the draw call can answer
    // before the chemistry module is ready.
    ASSERT_TRUE(waitRendered());
    const auto keeper = TrovDataFormatsKeeper::initFromGetFormatsJSON(requested, value(view(), J::getFormats().script()));
    ASSERT_TRUE(keeper.isSuccess());
    QMap<FormatType, QString> data;
    for (const TrovOutputFormatV2 &f : keeper.value().formats)
        data.insert(f.type, f.data);
    // The SMILES comes back exactly as it was written in the fence, starting from the oxygen.
    EXPECT_EQ(data.value(FormatType::smiles), QStringLiteral("Oc1ccccc1"));
    EXPECT_EQ(data.value(FormatType::inchi), QStringLiteral("InChI=1S/C6H6O/c7-6-4-2-1-3-5-6/h1-5,7H"));
    EXPECT_EQ(data.value(FormatType::inchi_key), QStringLiteral("ISWSIDIOOBJBQZ-UHFFFAOYSA-N"));
    EXPECT_TRUE(data.value(FormatType::mol).contains(QStringLiteral("M  END")));
    EXPECT_TRUE(data.value(FormatType::svg).contains(QStringLiteral("<svg")));
    // Holds although svg is among the requested formats, so svg beside chemistry formats does not
    // make the set a mixed one.
    EXPECT_TRUE(keeper.value().containsOnlyChemistryFormats());
}

TEST_F(RendererPage, ColourScriptsRecolourBodyCellsAndRows)
{
    // A table is needed because the checks read the styles of cells and rows, and querySelector
    // would return null without them.
    setText(QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |"));
    value(view(), J::setBackgroundColor(ColorPalette::hexStringWithAlpha(QColor(255, 0, 0, 128))).script());
    value(view(), J::setFontColor(ColorPalette::hexStringWithAlpha(QColor(0, 255, 0))).script());
    // Reads the style as the browser computed it, so it shows what applies and not just what was
    // set. The selector is placed between single quotes and must not contain one.
    const auto style = [this](const QString &selector, const QString &property) {
        return value(view(), QStringLiteral("getComputedStyle(document.querySelector('%1')).%2").arg(selector, property)).toString();
    };
    // An alpha of 128 out of 255 is about 0.502, which the computed style writes as 0.5.
    EXPECT_EQ(style(QStringLiteral("#content td"), QStringLiteral("backgroundColor")), QStringLiteral("rgba(255, 0, 0, 0.5)"));
    EXPECT_EQ(style(QStringLiteral("#content tr"), QStringLiteral("backgroundColor")), QStringLiteral("rgba(255, 0, 0, 0.5)"));
    EXPECT_EQ(style(QStringLiteral("body"), QStringLiteral("color")), QStringLiteral("rgb(0, 255, 0)"));
    // The cell borders have to follow the font colour, or the grid would stand out from recoloured
    // text.
    EXPECT_EQ(style(QStringLiteral("#content td"), QStringLiteral("borderTopColor")), QStringLiteral("rgb(0, 255, 0)"));
    // Alpha 00 is transparent.
    value(view(), J::setBackgroundColor(ColorPalette::hexStringWithAlpha(QColor(Qt::transparent))).script());
    EXPECT_EQ(style(QStringLiteral("#content td"), QStringLiteral("backgroundColor")), QStringLiteral("rgba(0, 0, 0, 0)"));
    // Puts the text back to black, since the page is shared with the tests that follow.
    value(view(), J::setFontColor(QStringLiteral("#000000ff")).script());
}

TEST_F(RendererPage, SnapshotOfAFormulaHasDarkPixelsWhereTheFormulaIs)
{
    // Sets the size and both colours itself, because earlier tests on the shared page may have
    // left others.
    value(view(), J::setFontSize(16).script());
    value(view(), J::setFontColor(QStringLiteral("#000000ff")).script());
    value(view(), J::setBackgroundColor(QStringLiteral("#00000000")).script());
    const QSizeF size = setText(QStringLiteral("\\[\\frac{a^2}{\\sqrt{b}} + \\int_0^1 x\\,dx\\]"));
    ASSERT_GT(size.width(), 20);
    ASSERT_GT(size.height(), 20);
    // The view is 1200 wide and the formula is expected in the middle, so a width of 200 gives a
    // left edge of (1200 - 200) * 0.5 = 500.
    const QRectF rect((1200 - size.width()) * 0.5, 0, size.width(), size.height());
    std::optional<WebSnapshotResult> shot;
    view().takeSnapshot(rect, [&shot](const WebSnapshotResult &r) { shot = r; });
    ASSERT_TRUE(test::waitUntil([&] { return shot.has_value(); }, 20s));
    ASSERT_TRUE(shot->isSuccess()) << shot->error().message.toStdString();
    const QImage image = shot->value().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(image.isNull());
    // The image covers whole pixels around the rect, times the device pixel ratio. With a width of
    // 100.4 the rect runs from 549.8 to 650.2, which widens to 549 up to 651, or 102; at a ratio
    // of 2 the image is 204 wide.
    EXPECT_EQ(image.size(), rect.toAlignedRect().size() * image.devicePixelRatio());
    // Keeps the picture for a person to look at, in the directory named by the variable or else in
    // the temporary one. The test does not depend on the save succeeding.
    const QString dir = qEnvironmentVariable("VTT_SNAPSHOT_DIR", QDir::tempPath());
    image.save(QDir(dir).filePath(QStringLiteral("renderer-formula-snapshot.png")));
    int dark = 0;
    int clear = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Dark means more than half opaque and dark grey or blacker. The half-transparent edge
            // pixels of smooth glyphs may fall into neither group, so the two counts need not add
            // up to the total.
            if (qAlpha(p) > 128 && qGray(p) < 96)
                ++dark;
            else if (qAlpha(p) < 16)
                ++clear;
        }
    }
    const int all = image.width() * image.height();
    // At least a fiftieth must be ink and more than half see-through: for an image of 200 by 80,
    // over 320 dark and over 8000 clear pixels. A blank image fails the first check and a filled
    // background the second.
    EXPECT_GT(dark, all / 50) << "dark " << dark << " of " << all;
    EXPECT_GT(clear, all / 2) << "the background is transparent";
}

// Dark pixels of a snapshot of `rect`; -1 when it failed.
int darkPixelsOfSnapshot(WebView &view, const QRectF &rect)
{
    std::optional<WebSnapshotResult> shot;
    view.takeSnapshot(rect, [&shot](const WebSnapshotResult &r) { shot = r; });
    // The value -1 fails both kinds of check the callers make, "more than n" and "exactly 0", so a
    // failed snapshot is never taken for an empty page.
    if (!test::waitUntil([&] { return shot.has_value(); }, 20s) || !shot->isSuccess())
        return -1;
    const QImage image = shot->value().convertToFormat(QImage::Format_ARGB32);
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128 && qGray(image.pixel(x, y)) < 96)
                ++dark;
    return dark;
}

TEST_F(RendererPage, EachSnapshotShowsTheTextSetJustBeforeIt)
{
    value(view(), J::setFontColor(QStringLiteral("#000000ff")).script());
    value(view(), J::setBackgroundColor(QStringLiteral("#00000000")).script());
    // Spans the full width of the view, so the result does not depend on where across the page the
    // formula is placed.
    const QRectF rect(0, 0, 1200, 100);
    // Back and forth, so that an image left over from the draw before
    // shows as the wrong one.
    for (int round = 0; round < 3; ++round) {
        setText(QStringLiteral("\\[\\sum_{k=1}^{n} k^2 = \\frac{n(n+1)(2n+1)}{6}\\]"));
        EXPECT_GT(darkPixelsOfSnapshot(view(), rect), 200) << "round " << round;
        setText(QString());
        // Exactly 0 is possible because the background was made transparent above and the empty
        // text draws no ink; a single dark pixel would come from the formula before.
        EXPECT_EQ(darkPixelsOfSnapshot(view(), rect), 0) << "round " << round;
    }
}

TEST(RendererPageProcess, KillingTheRenderProcessIsReportedAndAReloadWorks)
{
    // Uses a page of its own, as ending the process of the shared one would break the tests that
    // run after this.
    auto page = openPage();
    ASSERT_TRUE(page->ok);
    std::optional<WebContentTermination> terminated;
    QObject::connect(page->view.get(), &WebView::contentProcessTerminated,
                     [&terminated](WebContentTermination status, int) { terminated = status; });
    page->view->terminateContentProcess();
    ASSERT_TRUE(test::waitUntil([&] { return terminated.has_value(); }, 20s));
    // Accepts each abnormal status, since what matters is that the end is not reported as a
    // regular exit.
    EXPECT_NE(*terminated, WebContentTermination::normal);
    // Arms the handler from openPage again. It has to happen before the load; otherwise the wait
    // would end at once on the outcome of the first load.
    page->finished = false;
    page->view->load(QUrl::fromLocalFile(pagePath(QStringLiteral("bundle"))));
    ASSERT_TRUE(test::waitUntil([&] { return page->finished; }, 60s));
    EXPECT_TRUE(page->ok);
    EXPECT_GT(sizeOf(value(*page->view, J::setTextLeftAlignment(QStringLiteral("\\[x\\]"), {}, false).script())).width(), 0);
    // The new content process draws through a widget of its own.
    value(*page->view, J::setFontColor(QStringLiteral("#000000ff")).script());
    // The limit is lower than for the sum formula elsewhere because the only thing drawn here is a
    // single x.
    EXPECT_GT(darkPixelsOfSnapshot(*page->view, QRectF(0, 0, 1200, 100)), 20);
}

TEST(RendererPageProcess, AScriptPendingAsTheViewIsDeletedIsAnsweredAfterTheDeletion)
{
    auto page = openPage();
    ASSERT_TRUE(page->ok);
    // The owner deleting its view must not be called back from inside that
    // deletion, when it may be half gone itself.
    bool deleting = false;
    bool answeredWhileDeleting = false;
    std::optional<WebScriptResult> answer;
    // Nothing waits between this call and the reset below, so the script is still unanswered when
    // the view goes.
    page->view->evaluateJavaScript(QStringLiteral("1 + 1"), [&](const WebScriptResult &result) {
        // Copies the flag at the moment of the call; reading it after the wait would always give
        // false.
        answeredWhileDeleting = deleting;
        answer = result;
    });
    deleting = true;
    // Only the view is destroyed, while the LoadedView stays. The flag is raised just around this
    // line, so it marks exactly the time spent in the deletion.
    page->view.reset();
    deleting = false;
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }, 10s));
    EXPECT_FALSE(answeredWhileDeleting);
    // The script itself is valid and would give 2, so the failure can only tell that the view went
    // away first. The callback is still called once, and no caller is left waiting.
    EXPECT_FALSE(answer->isSuccess());
}

} // namespace
