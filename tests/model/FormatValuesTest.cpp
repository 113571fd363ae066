/*
 * Checks how LaTeX delimiter choices and output formats turn into titles, templates, copied text
 * and stored JSON. A format holds a delimiter value, and for the LaTeX-like kinds its title and
 * templates are taken from there, so the delimiter expectations carry over into the format tables.
 * JSON goes both ways, and input with a wrong number, type or missing key must come back as a
 * failure, not as a default. Equality is looser than the stored form on both types, so texts and
 * data are compared field by field where they matter.
 */
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include "foundation/LatexDelimiters.h"
#include "foundation/TrovOutputFormatV2.h"

using namespace vtt;
using DT = LatexDelimiters::DelimiterType;

namespace {
// Text that does not parse, or is not a JSON object, gives an empty object here and no error.
// Check a new literal by hand: a typo in one that is meant to be refused would still be refused,
// but for the wrong reason.
QJsonObject parse(const char *text) { return QJsonDocument::fromJson(text).object(); }
}

TEST(LatexDelimiters, TextsOfEveryStyle)
{
    struct Row { DT type; const char *description, *shortName, *inlineExample, *blockExample; };
    // Dollars and Brackets give a bare TeX in both examples although their description shows the
    // delimiters; the other styles wrap it, with spaces inline and with line breaks as a block.
    const Row rows[] = {
        {DT::Default, "TeX", "", "TeX", "TeX"},
        {DT::TwiceDollars, "$$ .. $$", "$$", "$$ TeX $$", "$$\nTeX\n$$"},
        {DT::SquareBrackets, "\\[ .. \\]", "\\[", "\\[ TeX \\]", "\\[\nTeX\n\\]"},
        {DT::Align, "\\begin{align}..", "align", "\\begin{align} TeX \\end{align}", "\\begin{align}\nTeX\n\\end{align}"},
        {DT::Equation, "\\begin{equation}..", "equation", "\\begin{equation} TeX \\end{equation}",
         "\\begin{equation}\nTeX\n\\end{equation}"},
        {DT::AsterixAlign, "\\begin{align*}..", "align*", "\\begin{align*} TeX \\end{align*}",
         "\\begin{align*}\nTeX\n\\end{align*}"},
        {DT::AsterixEquation, "\\begin{equation*}..", "equation*", "\\begin{equation*} TeX \\end{equation*}",
         "\\begin{equation*}\nTeX\n\\end{equation*}"},
        {DT::Dollars, "$ .. $", "$", "TeX", "TeX"},
        {DT::Brackets, "\\( .. \\)", "\\(", "TeX", "TeX"},
    };
    for (const Row &row : rows) {
        const LatexDelimiters d(row.type);
        SCOPED_TRACE(row.description);
        EXPECT_EQ(d.description(), QString::fromUtf8(row.description));
        EXPECT_EQ(d.shortName(), QString::fromUtf8(row.shortName));
        EXPECT_EQ(d.inlineExample(), QString::fromUtf8(row.inlineExample));
        EXPECT_EQ(d.blockExample(), QString::fromUtf8(row.blockExample));
    }
    // A custom pair is used as given: the description joins the two texts with " .. ", the short
    // name with a single space.
    const LatexDelimiters custom(DT::Custom, QStringLiteral("\\left("), QStringLiteral("\\right)"));
    EXPECT_EQ(custom.description(), QStringLiteral("\\left( .. \\right)"));
    EXPECT_EQ(custom.shortName(), QStringLiteral("\\left( \\right)"));
    EXPECT_EQ(custom.inlineExample(), QStringLiteral("\\left( TeX \\right)"));
    EXPECT_EQ(custom.blockExample(), QStringLiteral("\\left(\nTeX\n\\right)"));
    // With both texts empty the fixed parts remain, so the description is the four characters " ..
    // " and the block example still has its two line breaks.
    const LatexDelimiters empty(DT::Custom, QString(), QString());
    EXPECT_EQ(empty.description(), QStringLiteral(" .. "));
    EXPECT_EQ(empty.blockExample(), QStringLiteral("\nTeX\n"));
}

TEST(LatexDelimiters, EqualityByTypeAndPlaceholderTexts)
{
    // Equality looks at the type alone: two custom pairs with different texts are equal, while the
    // same texts under another type are not.
    EXPECT_EQ(LatexDelimiters(DT::Custom, "<<", ">>"), LatexDelimiters(DT::Custom, "[[", "]]"));
    EXPECT_FALSE(LatexDelimiters(DT::Custom, "a", "b") == LatexDelimiters(DT::Default, "a", "b"));
    // Built from a type only, the value holds a placeholder pair that has nothing to do with the
    // type. The escaped literal stands for two backslashes and a bracket, hence the size of 3; the
    // examples for Align come from its type, not from these fields.
    const LatexDelimiters built(DT::Align);
    EXPECT_EQ(built.openDelimiter.size(), 3);
    EXPECT_EQ(built.openDelimiter, QStringLiteral("\\\\["));
    EXPECT_EQ(built.closeDelimiter, QStringLiteral("\\\\]"));
}

TEST(LatexDelimiters, CodingRoundTripAndRefusals)
{
    // 0 to 9 are the accepted type numbers, and 10 is refused below. The opening text differs on
    // each pass (o0, o1 and so on), and the fields are compared one by one because == would ignore
    // them.
    for (int raw = 0; raw <= 9; ++raw) {
        const LatexDelimiters d(static_cast<DT>(raw), QStringLiteral("o%1").arg(raw), QStringLiteral("c"));
        const auto back = LatexDelimiters::fromJson(d.toJson());
        ASSERT_TRUE(back.isSuccess());
        EXPECT_EQ(back.value().type(), d.type());
        EXPECT_EQ(back.value().openDelimiter, d.openDelimiter);
        EXPECT_EQ(back.value().closeDelimiter, d.closeDelimiter);
    }
    // The unknown key "x" is ignored, not refused.
    const auto custom = LatexDelimiters::fromJson(parse(R"({"type":7,"openDelimiter":"<","closeDelimiter":">","x":1})"));
    ASSERT_TRUE(custom.isSuccess());
    EXPECT_EQ(custom.value().type(), DT::Custom);
    EXPECT_EQ(custom.value().openDelimiter, QStringLiteral("<"));
    for (const char *bad : {R"({"type":10,"openDelimiter":"","closeDelimiter":""})",
                            R"({"type":1,"openDelimiter":""})",
                            R"({"type":"1","openDelimiter":"","closeDelimiter":""})",
                            R"({"type":1.5,"openDelimiter":"","closeDelimiter":""})",
                            R"({"type":1,"openDelimiter":2,"closeDelimiter":""})",
                            // Texts the settings file cannot hold: saving them would always fail.
                            R"x({"type":7,"openDelimiter":"<","closeDelimiter":"\f)"})x",
                            R"({"type":7,"openDelimiter":"\u0000","closeDelimiter":">"})",
                            R"({"type":7,"openDelimiter":"\ud800","closeDelimiter":">"})",
                            R"({"type":7,"openDelimiter":"\uffff","closeDelimiter":">"})"}) {
        EXPECT_TRUE(LatexDelimiters::fromJson(parse(bad)).isFailure()) << bad;
    }
    // Tabs and line breaks are kept.
    EXPECT_TRUE(LatexDelimiters::fromJson(parse(R"({"type":7,"openDelimiter":"\n\t<","closeDelimiter":"\r>"})")));
}

TEST(LatexDelimiters, VersionOneConversionAndServiceOptions)
{
    // Version 1 has no custom pair: its dollars (7) and brackets (8) are the
    // current 8 and 9, the others keep their number.
    const std::pair<int, DT> conversions[] = {
        {0, DT::Default}, {1, DT::TwiceDollars}, {2, DT::SquareBrackets}, {3, DT::Align},
        {4, DT::Equation}, {5, DT::AsterixAlign}, {6, DT::AsterixEquation}, {7, DT::Dollars},
        {8, DT::Brackets}};
    // Version 1 stores a bare number and no texts, so the converted value ends up with the
    // placeholder pair. For example, 7 reads as the old dollars and becomes Dollars, whose current
    // number is 8.
    for (const auto &[raw, expected] : conversions) {
        const auto legacy = latexDelimiterFromJson(raw);
        ASSERT_TRUE(legacy.isSuccess()) << raw;
        const LatexDelimiters converted = convertLatexDelimiter(legacy.value());
        EXPECT_EQ(converted.type(), expected) << raw;
        EXPECT_EQ(converted.openDelimiter, QStringLiteral("\\\\[")) << raw;
        EXPECT_EQ(converted.closeDelimiter, QStringLiteral("\\\\]")) << raw;
    }
    // 9 is one past the last version 1 number, though it is valid in the current numbering; a
    // number written as text is refused as well.
    EXPECT_TRUE(latexDelimiterFromJson(9).isFailure());
    EXPECT_TRUE(latexDelimiterFromJson(QStringLiteral("1")).isFailure());

    // The option is an array of opening and closing text. The display pair has a line break on
    // both sides of each text, the inline pair has none.
    EXPECT_EQ(*LatexDelimiters::inlineDelimitersOption(DT::Brackets), (QJsonArray{"\\(", "\\)"}));
    EXPECT_EQ(*LatexDelimiters::displayDelimitersOption(DT::AsterixEquation),
              (QJsonArray{"\n\\begin{equation*}\n", "\n\\end{equation*}\n"}));
    // These types yield no option at all, so a caller has to test the result before dereferencing
    // it. Align, Default and Custom have neither an inline nor a display option.
    for (DT t : {DT::Default, DT::TwiceDollars, DT::Custom, DT::Align})
        EXPECT_FALSE(LatexDelimiters::inlineDelimitersOption(t).has_value());
    for (DT t : {DT::Default, DT::Align, DT::Equation, DT::Custom, DT::Dollars, DT::Brackets})
        EXPECT_FALSE(LatexDelimiters::displayDelimitersOption(t).has_value());
}

TEST(TrovOutputFormatV2, EveryKindRow)
{
    // Rows stand in the order of allTypes(), which is not the order of the stored numbers:
    // docxMSWord, stored as 17, follows urlHTML, stored as 8. A new kind needs its row at the
    // matching position and a stored number of its own.
    struct Row { FormatType type; int stored; const char *title, *listTitle, *key, *value, *display; };
    // Titles of the LaTeX-like kinds come from their delimiters (dollars here).
    const Row rows[] = {
        {FormatType::latex, 0, "$ .. $", "LaTeX", "latex", "TeX", "TeX"},
        {FormatType::text, 1, "$ .. $", "VMD", "text", "TeX", "TeX"},
        {FormatType::latexBlock, 2, "$ .. $", "$ .. $", "latex_block", "TeX", "TeX"},
        {FormatType::latexBlockNumbered, 3, "$ .. $", "$ .. $", "latex_block_numbered", "TeX", "TeX"},
        {FormatType::originImage, 4, "ORIGINAL PNG", "ORIGINAL PNG", "png", "", ""},
        {FormatType::renderedImage, 5, "RENDERED PNG", "RENDERED PNG", "png", "", ""},
        {FormatType::urlRaw, 6, "Raw URL", "Raw URL", "raw_url", "TeX", "TeX"},
        {FormatType::urlMarkdown, 7, "Markdown URL", "Markdown URL", "markdown_url", "![](TeX)", "![](TeX)"},
        {FormatType::urlHTML, 8, "HTML URL", "HTML URL", "html_url", "<img src=\"TeX\" />", "<img src=\"TeX\" />"},
        {FormatType::docxMSWord, 17, "DOCX (MS WORD)", "DOCX (MS WORD)", "docx_ms_word", "TeX", "Open DOCX"},
        {FormatType::xlsx, 26, "XLSX", "XLSX", "xlsx", "TeX", "Open XLSX"},
        {FormatType::mathMLWord, 15, "MathML (MS Word)", "MathML (MS Word)", "mathml_word", "TeX", "TeX"},
        {FormatType::mathML, 9, "MathML", "MathML", "mathml", "TeX", "TeX"},
        {FormatType::asciiMath, 10, "AsciiMath", "AsciiMath", "asciimath", "TeX", "TeX"},
        {FormatType::svg, 11, "SVG", "SVG", "svg", "TeX", "TeX"},
        {FormatType::html, 12, "HTML (tables only)", "HTML", "html", "TeX", "TeX"},
        {FormatType::tsv, 13, "TSV (tables only)", "TSV", "tsv", "TeX", "TeX"},
        {FormatType::csv, 20, "CSV (tables only)", "CSV", "csv", "TeX", "Export to .csv file"},
        {FormatType::smiles, 18, "Smiles", "SMILES", "smiles", "TeX", "TeX"},
        {FormatType::cxsmiles, 25, "CXSmiles", "CXSMILES", "cxsmiles", "TeX", "TeX"},
        {FormatType::tableMarkdown, 19, "Markdown", "Markdown tables", "table_markdown", "TeX", "TeX"},
        {FormatType::mol, 21, "MOL", "MOL", "mol", "TeX", "TeX"},
        {FormatType::inchi, 22, "Inchi", "INCHI", "inchi", "TeX", "TeX"},
        {FormatType::inchi_key, 23, "Inchi key", "INCHI KEY", "inchi_key", "TeX", "TeX"},
        {FormatType::resolve, 14, "Resolve", "RESOLVE", "solution", "TeX", "TeX"},
        {FormatType::research, 16, "Research", "RESEARCH", "search", "TeX", "TeX"},
        {FormatType::trovChat, 24, "TrovChat", "TROVCHAT", "trov_chat", "TeX", "TeX"},
    };
    // Stops the test before the loop, which reads both lists by index up to 26.
    ASSERT_EQ(TrovOutputFormatV2::allTypes().size(), 27);
    // Collects the stored numbers; a number used twice would leave fewer than 27 entries in the
    // set.
    QSet<int> stored;
    for (int i = 0; i < 27; ++i) {
        const Row &row = rows[i];
        SCOPED_TRACE(row.key);
        EXPECT_EQ(TrovOutputFormatV2::allTypes().at(i), row.type);
        const TrovOutputFormatV2 f(row.type, LatexDelimiters(DT::Dollars));
        EXPECT_EQ(TrovOutputFormatV2::storedValue(row.type), row.stored);
        EXPECT_EQ(TrovOutputFormatV2::typeFromStoredValue(row.stored), row.type);
        EXPECT_EQ(f.title(), QString::fromUtf8(row.title));
        // The list title does not always follow the delimiters: latex and text show fixed names
        // there, while the two block kinds repeat the delimiter description.
        EXPECT_EQ(f.listTitle(), QString::fromUtf8(row.listTitle));
        EXPECT_EQ(f.key(), QString::fromUtf8(row.key));
        EXPECT_EQ(f.valueTemplate(), QString::fromUtf8(row.value));
        EXPECT_EQ(f.displayTemplate(), QString::fromUtf8(row.display));
        stored.insert(row.stored);
    }
    EXPECT_EQ(stored.size(), 27);
    // Stored numbers fill 0 to 26 without a gap, so 27 and -1 are the nearest values outside.
    EXPECT_FALSE(TrovOutputFormatV2::typeFromStoredValue(27).has_value());
    EXPECT_FALSE(TrovOutputFormatV2::typeFromStoredValue(-1).has_value());
    EXPECT_EQ(TrovOutputFormatV2(FormatType::latex, LatexDelimiters(DT::Custom, "<<", ">>")).title(),
              QStringLiteral("<< .. >>"));
    // The value template of latex is the block form of its delimiters, line breaks included.
    EXPECT_EQ(TrovOutputFormatV2(FormatType::latex, LatexDelimiters(DT::TwiceDollars)).valueTemplate(),
              QStringLiteral("$$\nTeX\n$$"));
}

TEST(TrovOutputFormatV2, ApplyTemplate)
{
    const TrovOutputFormatV2 markdownUrl(FormatType::urlMarkdown);
    EXPECT_EQ(markdownUrl.applyTemplate(QStringLiteral("https://x/y.png"), false), QStringLiteral("![](https://x/y.png)"));
    // A missing value gives an empty string, not the template with an empty place: no "![]()" is
    // produced.
    EXPECT_EQ(markdownUrl.applyTemplate(std::nullopt, false), QString());

    const TrovOutputFormatV2 csv(FormatType::csv);
    // With true the display template is used. For csv it contains no TeX, so the value does not
    // appear in the result; with false the value comes through unchanged.
    EXPECT_EQ(csv.applyTemplate(QStringLiteral("a,b"), true), QStringLiteral("Export to .csv file"));
    EXPECT_EQ(csv.applyTemplate(QStringLiteral("a,b"), false), QStringLiteral("a,b"));

    // A "TeX" inside the value is not replaced again.
    const TrovOutputFormatV2 block(FormatType::latex, LatexDelimiters(DT::SquareBrackets));
    EXPECT_EQ(block.applyTemplate(QStringLiteral("TeX"), false), QStringLiteral("\\[\nTeX\n\\]"));

    // Four kinds of line break are covered: line feed, line separator, paragraph separator and
    // next line. For display they are removed, not replaced by spaces, so the letters close up.
    const QString broken = QStringLiteral("a\nb") + QChar(0x2028) + "c" + QChar(0x2029) + "d" + QChar(0x0085) + "e";
    EXPECT_EQ(TrovOutputFormatV2(FormatType::mathML).applyTemplate(broken, true), QStringLiteral("abcde"));
    // For display the delimiters take their inline form: the breaks around TeX show as spaces,
    // while the break inside the value vanishes, turning x and y into xy.
    EXPECT_EQ(block.applyTemplate(QStringLiteral("x\ny"), true), QStringLiteral("\\[ xy \\]"));
    // Image kinds have an empty template, so the value is dropped.
    EXPECT_EQ(TrovOutputFormatV2(FormatType::originImage).applyTemplate(QStringLiteral("v"), false), QString());
}

TEST(TrovOutputFormatV2, EqualityAndCoding)
{
    // The two differ in custom texts and in data yet compare equal; a different delimiter type is
    // enough to make them unequal, as the next check shows.
    TrovOutputFormatV2 a(FormatType::latex, LatexDelimiters(DT::Custom, "<", ">"), QStringLiteral("x"));
    TrovOutputFormatV2 b(FormatType::latex, LatexDelimiters(DT::Custom, "[", "]"), QStringLiteral("y"));
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a == TrovOutputFormatV2(FormatType::latex, LatexDelimiters(DT::Default)));

    const QJsonObject coded = a.toJson();
    // The data is left out of the stored form, so a decoded format starts with empty data.
    // QJsonObject returns its keys sorted, which fixes the order of this list.
    EXPECT_EQ(coded.keys(), (QStringList{"delimiter", "type"}));
    const auto decoded = TrovOutputFormatV2::fromJson(coded);
    ASSERT_TRUE(decoded.isSuccess());
    EXPECT_TRUE(decoded.value().data.isEmpty());
    EXPECT_EQ(decoded.value().delimiters.openDelimiter, QStringLiteral("<"));

    const auto xlsx = TrovOutputFormatV2::fromJson(parse(
        R"({"type":26,"delimiter":{"type":0,"openDelimiter":"","closeDelimiter":""}})"));
    ASSERT_TRUE(xlsx.isSuccess());
    EXPECT_EQ(xlsx.value().type, FormatType::xlsx);
    // The three cases are a type one past the highest stored number, a missing type and a missing
    // delimiter.
    for (const char *bad : {R"({"type":27,"delimiter":{"type":0,"openDelimiter":"","closeDelimiter":""}})",
                            R"({"delimiter":{"type":0,"openDelimiter":"","closeDelimiter":""}})",
                            R"({"type":3})"})
        EXPECT_TRUE(TrovOutputFormatV2::fromJson(parse(bad)).isFailure()) << bad;
}
