/*
 * Pins the exact JavaScript text that JSMethodInvocation builds for the page, along with the small
 * helpers that supply its colours and wrap its content. Two tables drive most of it: one pairs a
 * ready-made invocation with its full script, the other runs one text through the escaping used by
 * setText and by setLatex. Single tests after them cover unescaped arguments, format flags,
 * equality, colour text and the web view names. The scripts are compared as whole strings, so even
 * a changed space fails, and no page is loaded.
 */
#include <gtest/gtest.h>

#include "foundation/Color.h"
#include "foundation/WebViewTypes.h"
#include "rendering/JSMethodInvocation.h"

using namespace vtt;

namespace {

using J = JSMethodInvocation;

// The options object for an empty format list. The include_svg, include_table_html, include_smiles
// and include_cxsmiles flags are true even then; the other five wait for a requested format. The
// leading comma lets the text follow the content or the alignment as one more argument.
const QString kEmptyOptions = QStringLiteral(
    ", { include_mathml: false, include_mathml_word: false, include_asciimath: false, include_latex: false, "
    "include_tsv: false, include_svg: true, include_table_html: true, include_smiles: true, include_cxsmiles: true}");

// One row of the script table. The name becomes part of the test's name through the generator at
// the end of the instantiation, so it must be unique and hold only letters, digits or underscores,
// as GoogleTest requires.
struct Golden {
    const char *name;
    J invocation;
    QString script;
};

class GoldenScripts : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenScripts, ScriptTextIsExact)
{
    const Golden &g = GetParam();
    EXPECT_EQ(g.invocation.script(), g.script) << g.name;
    // The description has to be the script itself, also for the rows whose script is empty.
    EXPECT_EQ(g.invocation.description(), g.script) << g.name;
}

// The colour is written three times: on the body and on every td and tr, so table cells and rows
// get it along with the page.
const QString kBackground = QStringLiteral(
    "document.body.style.backgroundColor = '#f2f2f5ff'; var tds = document.querySelectorAll('td'); for (let cell "
    "of tds) { cell.style.backgroundColor = '#f2f2f5ff'}; var trs = document.querySelectorAll('tr'); for (let row "
    "of trs) { row.style.backgroundColor = '#f2f2f5ff'};");
// Unlike the background, the cells and rows get the colour as their border, set with 'important'
// so that it wins over ordinary style rules; the text colour is set on the body alone.
const QString kFont = QStringLiteral(
    "document.body.style.color = '#000000ff'; var tds = document.querySelectorAll('td'); for (let cell of tds) { "
    "cell.style.setProperty('border-color', '#000000ff', 'important') }; var trs = document.querySelectorAll('tr'); "
    "for (let row of trs) { row.style.setProperty('border-color', '#000000ff', 'important') };");

// The number of spaces before the copyButtonEnabled object differs by alignment: two for setText
// and the right alignment, one for center and left. Sharing one format between them would break
// rows here. The width 80 becomes the quoted string '80vw', while font sizes go in as bare
// numbers, negative ones included.
INSTANTIATE_TEST_SUITE_P(
    EveryCase, GoldenScripts,
    ::testing::Values(
        Golden{"addResultJson", J::addResultJson(QStringLiteral("{\"a\":1}")), QStringLiteral("addResultJson({\"a\":1});")},
        Golden{"setLatex", J::setLatex(QStringLiteral("x^2")), QStringLiteral("window.setLatex('x^2');")},
        Golden{"setText", J::setText(QStringLiteral("a"), {}, false),
               QStringLiteral("window.setText('a' ") + kEmptyOptions + QStringLiteral("  , {copyButtonEnabled: false});")},
        Golden{"setTextCenterAlignment", J::setTextCenterAlignment(QStringLiteral("a"), {}, true),
               QStringLiteral("window.setText('a', 'center' ") + kEmptyOptions
                   + QStringLiteral(" , {copyButtonEnabled: true});")},
        Golden{"setTextLeftAlignment", J::setTextLeftAlignment(QStringLiteral("a"), {}, false),
               QStringLiteral("window.setText('a', 'left' ") + kEmptyOptions
                   + QStringLiteral(" , {copyButtonEnabled: false});")},
        Golden{"setTextRightAlignment", J::setTextRightAlignment(QStringLiteral("a"), {}, true),
               QStringLiteral("window.setText('a', 'right' ") + kEmptyOptions
                   + QStringLiteral("  , {copyButtonEnabled: true});")},
        Golden{"setLatexList", J::setLatexList(QStringLiteral("['a']")), QStringLiteral("window.setLatexList(['a']);")},
        Golden{"setReplaceLatex", J::setReplaceLatex(true), QStringLiteral("setReplaceLatex(true);")},
        Golden{"setWriteMode", J::setWriteMode(false), QStringLiteral("setWriteMode(false);")},
        Golden{"fromSerializedJson", J::fromSerializedJson(QStringLiteral("{}")), QStringLiteral("fromSerializedJson({});")},
        Golden{"setShowDelete", J::setShowDelete(true), QStringLiteral("window.setShowDelete(true);")},
        Golden{"setFontSize", J::setFontSize(16), QStringLiteral("window.setFontSize(16);")},
        Golden{"setFontSizeNegative", J::setFontSize(-3), QStringLiteral("window.setFontSize(-3);")},
        Golden{"setBackgroundColor", J::setBackgroundColor(QStringLiteral("#f2f2f5ff")), kBackground},
        Golden{"setFontColor", J::setFontColor(QStringLiteral("#000000ff")), kFont},
        Golden{"setMaxWidth", J::setMaxWidth(80, true), QStringLiteral("window.setMaxWidth('80vw', true);")},
        Golden{"getFormats", J::getFormats(), QStringLiteral("window.getFormats();")},
        Golden{"newImageProcessing", J::newImageProcessing(), QStringLiteral("newImageProcessing(0);")},
        Golden{"getLatexListJson", J::getLatexListJson(), QStringLiteral("getLatexListJson();")},
        Golden{"requestLatexShareLink", J::requestLatexShareLink(), QStringLiteral("onShare();")},
        Golden{"serializeToJson", J::serializeToJson(), QStringLiteral("serializeToJson();")},
        Golden{"clearWebview", J::clearWebview(), QStringLiteral("clear();")},
        Golden{"getWidth", J::getWidth(), QStringLiteral("window.equationWidth();")},
        Golden{"getHeight", J::getHeight(), QStringLiteral("window.equationHeight();")},
        Golden{"isRendered", J::isRendered(), QStringLiteral("window.isRendered();")},
        Golden{"disableScrolling", J::disableScrolling(), QStringLiteral("window.clearMaxWidth();")},
        // An absent text gives the empty script.
        Golden{"absentAddResultJson", J::addResultJson(std::nullopt), QString()},
        Golden{"absentSetLatex", J::setLatex(std::nullopt), QString()},
        Golden{"absentSetText", J::setText(std::nullopt, {}, true), QString()},
        Golden{"absentSetTextLeft", J::setTextLeftAlignment(std::nullopt, {}, true), QString()},
        Golden{"absentLatexList", J::setLatexList(std::nullopt), QString()},
        Golden{"absentSerialized", J::fromSerializedJson(std::nullopt), QString()},
        Golden{"absentBackground", J::setBackgroundColor(std::nullopt), QString()},
        Golden{"absentFont", J::setFontColor(std::nullopt), QString()}),
    [](const ::testing::TestParamInfo<Golden> &info) { return std::string(info.param.name); });

TEST(JSMethodInvocation, UserScriptOfBothHostsIsTheEmptySetText)
{
    // A null QString is still a text that is present, so it gives a full call with '' as content.
    // Only std::nullopt gives the empty script, as the absent rows above show.
    EXPECT_EQ(J::setText(QString(), {}, false).script(),
              QStringLiteral("window.setText('' ") + kEmptyOptions + QStringLiteral("  , {copyButtonEnabled: false});"));
}

// One text with its two expected escapings. They part only at line breaks: setText keeps them as
// \n and \r escapes, setLatex drops them, so a, line feed, b becomes ab there.
struct Escape {
    const char *name;
    QString text;
    QString forSetText;
    QString forSetLatex;
};

class EscapingTable : public ::testing::TestWithParam<Escape> {};

TEST_P(EscapingTable, EscapesForTheSingleQuotedLiteral)
{
    const Escape &e = GetParam();
    EXPECT_EQ(J::escapedForSetText(e.text), e.forSetText);
    EXPECT_EQ(J::escapedForSetLatex(e.text), e.forSetLatex);
    // Cuts the script at the first "', 'left' " and keeps what stands before it, which checks the
    // escaped text inside the real call without repeating the options.
    EXPECT_EQ(J::setTextLeftAlignment(e.text, {}, false).script().section(QStringLiteral("', 'left' "), 0, 0),
              QStringLiteral("window.setText('") + e.forSetText);
    EXPECT_EQ(J::setLatex(e.text).script(), QStringLiteral("window.setLatex('") + e.forSetLatex + QStringLiteral("');"));
}

// The order of the replacements matters. A backslash and an apostrophe become two backslashes,
// then \' for the apostrophe: three backslashes in all. With the apostrophe escaped first, the
// later doubling would give four backslashes and a bare apostrophe, which ends the literal early.
// U+2028 and U+2029 are escaped in both forms, not dropped like line feeds.
INSTANTIATE_TEST_SUITE_P(
    Texts, EscapingTable,
    ::testing::Values(
        Escape{"plain", QStringLiteral("x+1"), QStringLiteral("x+1"), QStringLiteral("x+1")},
        Escape{"backslash", QStringLiteral("\\frac"), QStringLiteral("\\\\frac"), QStringLiteral("\\\\frac")},
        Escape{"apostrophe", QStringLiteral("f'(x)"), QStringLiteral("f\\'(x)"), QStringLiteral("f\\'(x)")},
        Escape{"lineFeed", QStringLiteral("a\nb"), QStringLiteral("a\\nb"), QStringLiteral("ab")},
        Escape{"carriageReturn", QStringLiteral("a\r\nb"), QStringLiteral("a\\r\\nb"), QStringLiteral("ab")},
        Escape{"backslashApostropheLineFeed", QStringLiteral("\\'\n"), QStringLiteral("\\\\\\'\\n"),
               QStringLiteral("\\\\\\'")},
        // Escaped twice on purpose: backslashes are doubled first.
        Escape{"alreadyEscaped", QStringLiteral("\\'"), QStringLiteral("\\\\\\'"), QStringLiteral("\\\\\\'")},
        Escape{"doubleQuote", QStringLiteral("say \"hi\""), QStringLiteral("say \"hi\""), QStringLiteral("say \"hi\"")},
        Escape{"lineSeparators", QStringLiteral("a\u2028b\u2029c"), QStringLiteral("a\\u2028b\\u2029c"),
               QStringLiteral("a\\u2028b\\u2029c")},
        // Not an HTML context: the page receives the text as it is.
        Escape{"scriptEndTag", QStringLiteral("</script><b>"), QStringLiteral("</script><b>"),
               QStringLiteral("</script><b>")},
        Escape{"nonAscii", QStringLiteral("∫ αβ ✓ 𝔸"), QStringLiteral("∫ αβ ✓ 𝔸"), QStringLiteral("∫ αβ ✓ 𝔸")}),
    [](const ::testing::TestParamInfo<Escape> &info) { return std::string(info.param.name); });

TEST(JSMethodInvocation, OtherCasesInsertTheirArgumentUnchanged)
{
    // The argument is an apostrophe, a backslash and a real line feed, and all three arrive
    // untouched. It stands in the call without quotes, so the caller must pass text that is
    // already valid JavaScript.
    EXPECT_EQ(J::addResultJson(QStringLiteral("'\\\n")).script(), QStringLiteral("addResultJson('\\\n);"));
}

TEST(JSMethodInvocation, FormatOptionsFlagTheFourKinds)
{
    const TrovOutputFormatV2 mathML(FormatType::mathML);
    const TrovOutputFormatV2 tsv(FormatType::tsv);
    EXPECT_EQ(J::formatOptions({}), kEmptyOptions);
    // Listing mathML twice sets its flag once; a repeated format adds no second key.
    EXPECT_EQ(J::formatOptions({mathML, mathML, tsv}),
              QStringLiteral(", { include_mathml: true, include_mathml_word: false, include_asciimath: false, "
                             "include_latex: false, include_tsv: true, include_svg: true, include_table_html: true, "
                             "include_smiles: true, include_cxsmiles: true}"));
    // csv has no flag of its own and svg is already true, so only the mathMLWord and asciiMath
    // entries change the text.
    EXPECT_EQ(J::formatOptions({TrovOutputFormatV2(FormatType::mathMLWord), TrovOutputFormatV2(FormatType::asciiMath),
                                TrovOutputFormatV2(FormatType::csv), TrovOutputFormatV2(FormatType::svg)}),
              QStringLiteral(", { include_mathml: false, include_mathml_word: true, include_asciimath: true, "
                             "include_latex: false, include_tsv: false, include_svg: true, include_table_html: true, "
                             "include_smiles: true, include_cxsmiles: true}"));
    EXPECT_TRUE(J::setTextLeftAlignment(QStringLiteral("x"), {mathML}, false).script().contains(J::formatOptions({mathML})));
}

TEST(JSMethodInvocation, EqualityComparesCaseAndValues)
{
    EXPECT_EQ(J::setFontSize(3), J::setFontSize(3));
    EXPECT_FALSE(J::setFontSize(3) == J::setFontSize(4));
    // Neither call carries an argument, so the case alone must tell them apart.
    EXPECT_FALSE(J::getWidth() == J::getHeight());
    EXPECT_EQ(J::setLatex(QStringLiteral("a")).kind(), J::Case::setLatex);
}

TEST(ColorText, PaletteColoursAsThePageTakesThem)
{
    // A QColor made from three components is opaque, so the text ends in ff. Alpha comes last, as
    // CSS reads it, whereas QColor's own HexArgb name puts it first.
    EXPECT_EQ(J::setBackgroundColor(ColorPalette::hexStringWithAlpha(QColor(0xf2, 0xf2, 0xf5))).script(), kBackground);
    // Qt::transparent is black with zero alpha, hence zeros throughout.
    EXPECT_EQ(ColorPalette::hexStringWithAlpha(QColor(Qt::transparent)), QStringLiteral("#00000000"));
}

TEST(WebViewTypes, WrappingNamesAndDescriptions)
{
    // Latex is wrapped in \[ and \], the display math delimiters; markdown passes through as it
    // is.
    EXPECT_EQ(renderableText(WebRenderingMode::latex, QStringLiteral("x")), QStringLiteral("\\[x\\]"));
    EXPECT_EQ(renderableText(WebRenderingMode::markdown, QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_EQ(resourceName(WebBundleType::default_), QStringLiteral("bundle"));
    EXPECT_EQ(resourceName(WebBundleType::search), QStringLiteral("bundle-search"));
    // The description is separate from the resource name: the default bundle is "default" here but
    // "bundle" as a resource.
    EXPECT_EQ(description(WebBundleType::default_), QStringLiteral("default"));
    EXPECT_EQ(description(WebBundleType::search), QStringLiteral("search"));
    EXPECT_NE(std::hash<WebAlignment>()(WebAlignment::left), std::hash<WebAlignment>()(WebAlignment::right));
}

} // namespace
