// The rows a result tab shows for an item, per presentation mode.
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "rendering/FormatSettingsStorage.h"
#include "rendering/FormatsContentController.h"

using namespace vtt;
using Mode = FormatsContentController::PresentationMode;
using Attr = FormatsContentController::SectionAttributes;

namespace {

// Builds an item from JSON and then sets its data formats directly. A failed read is reported with
// EXPECT because ASSERT cannot be used in a function that returns a value; the empty item lets the
// test run on.
Trov itemOf(const char *json, const QList<TrovOutputFormatV2> &dataFormats = {})
{
    auto trov = Trov::initFromDictionary(QJsonDocument::fromJson(json).object());
    EXPECT_TRUE(trov) << json;
    Trov item = trov.value_or(Trov());
    item.dataFormats.formats = dataFormats;
    return item;
}

TrovOutputFormatV2 data(FormatType type, const QString &text = QStringLiteral("d"))
{
    return TrovOutputFormatV2(type, LatexDelimiters(), text);
}

// The rows as "Title:" or "type=data" lines, for whole-list comparisons.
QStringList describe(const FormatsContentController &controller)
{
    QStringList lines;
    for (const auto &row : controller.contentRows) {
        if (const auto *title = std::get_if<QString>(&row))
            lines << *title + QLatin1Char(':');
        else {
            // std::get throws if the row holds another alternative, so a new kind of row would
            // make this helper fail loudly instead of being skipped.
            const auto &format = std::get<TrovOutputFormatV2>(row);
            lines << QString::number(int(format.type)) + QLatin1Char('=') + format.data;
        }
    }
    return lines;
}

// These two helpers must spell a row exactly as describe() does, or the whole-list comparisons
// fail.
QString line(FormatType type, const QString &text) { return QString::number(int(type)) + QLatin1Char('=') + text; }
QString title(FormatType type) { return TrovOutputFormatV2(type).listTitle() + QLatin1Char(':'); }

// The settings store outlives a single test, so it is reset before each one, against leftovers,
// and after it, for whatever runs next. The controller needs no reset, as the framework creates a
// new fixture object per test.
class FormatsContentTest : public ::testing::Test {
protected:
    void SetUp() override { FormatSettingsStore::resetForTesting(); }
    void TearDown() override { FormatSettingsStore::resetForTesting(); }
    FormatsContentController controller;
};

} // namespace

TEST_F(FormatsContentTest, OcrRowsFollowTheEnabledLatexRowsForTheItemsKind)
{
    const FormatSettingsV3 settings = currentFormatSettings();
    // The item has both a text and a LaTeX field, which makes it the mixed kind used for the
    // expected rows below.
    const Trov item = itemOf(R"({"id":"a","text":"Hello $x$","latex_styled":"x^2"})");
    controller.configure(item, Mode::ocr);
    const QList<TrovOutputFormatV2> expected = settings.enabledLatexFormats(TrovType::mixed);
    ASSERT_FALSE(expected.isEmpty());
    ASSERT_EQ(controller.contentRows.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const auto &row = std::get<TrovOutputFormatV2>(controller.contentRows[i]);
        EXPECT_EQ(row, expected[i]);
        // The text row takes the item's "text"; the other rows all take "latex_styled".
        EXPECT_EQ(row.data, expected[i].type == FormatType::text ? "Hello $x$" : "x^2") << i;
    }
    // A section is given as its first row and its row count. This mode has no titles, so one
    // section covers the whole list and the row just past it is not the first of another.
    EXPECT_EQ(controller.sectionsAttributesArray, (QList<Attr>{Attr{0, expected.size()}}));
    EXPECT_TRUE(controller.isFirstRowInSection(0));
    EXPECT_TRUE(controller.isLastRowInSection(expected.size() - 1));
    EXPECT_FALSE(controller.isFirstRowInSection(expected.size()));

    // Without an item: the rows of the mixed kind with empty texts.
    controller.configure(std::nullopt, Mode::ocr);
    ASSERT_EQ(controller.contentRows.size(), expected.size());
    for (const auto &row : controller.contentRows)
        EXPECT_TRUE(std::get<TrovOutputFormatV2>(row).data.isEmpty());
}

TEST_F(FormatsContentTest, UrlRowsCarryTheOriginalImageAddress)
{
    controller.configure(itemOf(R"({"id":"a","images":{"original":{"fullsize":{"url":"https://i/x.png"}}}})"),
                         Mode::url);
    // Each row carries the bare address, the Markdown and HTML rows included, so no markup is
    // added at this stage.
    EXPECT_EQ(describe(controller), QStringList({line(FormatType::urlRaw, "https://i/x.png"),
                                                 line(FormatType::urlMarkdown, "https://i/x.png"),
                                                 line(FormatType::urlHTML, "https://i/x.png")}));
    EXPECT_EQ(controller.sectionsAttributesArray, (QList<Attr>{Attr{0, 3}}));
    // Without an address (none yet, or no item at all): the same three rows, empty.
    const QStringList empty{line(FormatType::urlRaw, ""), line(FormatType::urlMarkdown, ""),
                            line(FormatType::urlHTML, "")};
    // The controller still holds the rows of the previous configure(), so this also shows that a
    // new call replaces them instead of adding to them.
    for (const std::optional<Trov> &item : {std::optional<Trov>(itemOf(R"({"id":"a"})")), std::optional<Trov>()}) {
        controller.configure(item, Mode::url);
        EXPECT_EQ(describe(controller), empty);
        EXPECT_EQ(controller.sectionsAttributesArray, (QList<Attr>{Attr{0, 3}}));
    }
}

TEST_F(FormatsContentTest, DataRowsAreGroupedUnderTitlesInAFixedOrder)
{
    // No CSV: no spreadsheet export; LaTeX and tables never show here.
    controller.configure(itemOf(R"({"id":"a"})", {data(FormatType::svg, "<svg/>"), data(FormatType::latex),
                                                  data(FormatType::mathML, "<math/>"),
                                                  data(FormatType::tableMarkdown)}),
                         Mode::data);
    // The input order is svg, latex, mathML, table; the output order is fixed. The document export
    // row appears although the item has no such format, and its data is empty.
    EXPECT_EQ(describe(controller),
              QStringList({title(FormatType::docxMSWord), line(FormatType::docxMSWord, ""), title(FormatType::mathML),
                           line(FormatType::mathML, "<math/>"), title(FormatType::svg), line(FormatType::svg, "<svg/>")}));
    // Section starts count format rows and leave titles out, while the row queries below take
    // positions in contentRows, titles included. Here the document row is position 1, its title
    // being 0, though its section starts at 0.
    EXPECT_EQ(controller.sectionsAttributesArray, QList<Attr>({Attr{0, 1}, Attr{1, 1}, Attr{2, 1}}));
    EXPECT_TRUE(controller.isFirstRowInSection(1));
    EXPECT_TRUE(controller.isLastRowInSection(1));
    EXPECT_FALSE(controller.isFirstRowInSection(0)) << "a title is no row of a section";
    EXPECT_FALSE(controller.isLastRowInSection(0));
    // The position counts titles too: three titles and two other format rows come before svg.
    EXPECT_EQ(controller.indexOfFormatType(FormatType::svg), 5);
    EXPECT_EQ(controller.indexOfFormatType(FormatType::csv), std::nullopt);

    // Two CSV tables: the spreadsheet export first, then the document, then the tables.
    controller.configure(itemOf(R"({"id":"a"})", {data(FormatType::csv, "a,b"), data(FormatType::tsv, "a\tb"),
                                                  data(FormatType::csv, "c,d")}),
                         Mode::data);
    EXPECT_EQ(describe(controller),
              QStringList({title(FormatType::xlsx), line(FormatType::xlsx, ""), title(FormatType::docxMSWord),
                           line(FormatType::docxMSWord, ""), title(FormatType::csv), line(FormatType::csv, "a,b"),
                           line(FormatType::csv, "c,d"), title(FormatType::tsv), line(FormatType::tsv, "a\tb")}));
    // The third section starts at 2 and has 2 rows. Adding the three titles up to and including
    // its own gives positions 5 and 6 in contentRows, which is why 5 is not the last row of its
    // section and 6 is.
    EXPECT_EQ(controller.sectionsAttributesArray, QList<Attr>({Attr{0, 1}, Attr{1, 1}, Attr{2, 2}, Attr{4, 1}}));
    EXPECT_FALSE(controller.isLastRowInSection(5));
    EXPECT_TRUE(controller.isLastRowInSection(6));

    // Without any data format even the document export is left out, and nothing of the previous
    // item remains.
    controller.configure(itemOf(R"({"id":"a"})"), Mode::data);
    EXPECT_TRUE(controller.contentRows.isEmpty());
    EXPECT_TRUE(controller.formats.isEmpty());
    EXPECT_TRUE(controller.sectionsAttributesArray.isEmpty());
}

TEST_F(FormatsContentTest, ChemistryRowsAlwaysLeadWithTheText)
{
    // The expected title comes from the format chosen in the settings' text row, not from the
    // title() helper, which builds a format from the type alone.
    const auto textRow = currentFormatSettings().textRowFormat();
    ASSERT_TRUE(textRow);
    controller.configure(itemOf(R"({"id":"a","text":"<smiles>CCO</smiles>"})",
                                {data(FormatType::mol, "M"), data(FormatType::smiles, "CCO"), data(FormatType::svg)}),
                         Mode::ocrChemistry);
    // Smiles comes before mol although the item lists them the other way round. The svg format is
    // dropped, and there is no document export as in data mode.
    EXPECT_EQ(describe(controller),
              QStringList({textRow->listTitle() + ':', line(FormatType::text, "<smiles>CCO</smiles>"),
                           title(FormatType::smiles), line(FormatType::smiles, "CCO"), title(FormatType::mol),
                           line(FormatType::mol, "M")}));
    // With neither text nor data formats the text section disappears as well, title included.
    controller.configure(itemOf(R"({"id":"a"})"), Mode::ocrChemistry);
    EXPECT_TRUE(controller.contentRows.isEmpty());
}

TEST_F(FormatsContentTest, TableRowsFollowTheOcrRows)
{
    // The raw string keeps both backslashes for the JSON parser, which turns them into one, so the
    // item's text holds a plain \begin{tabular}.
    const Trov withTable = itemOf(R"({"id":"a","text":"\\begin{tabular}x\\end{tabular}"})",
                                  {data(FormatType::csv), data(FormatType::tableMarkdown, "|x|")});
    controller.configure(withTable, Mode::ocr);
    // The rows are copied out as text before the next configure() replaces them.
    const QStringList ocrRows = describe(controller);
    const qsizetype ocrCount = ocrRows.size();

    controller.configure(withTable, Mode::tableMarkdown);
    EXPECT_EQ(describe(controller),
              ocrRows + QStringList({title(FormatType::tableMarkdown), line(FormatType::tableMarkdown, "|x|")}));
    ASSERT_FALSE(controller.sectionsAttributesArray.isEmpty());
    // The OCR section has no title, so its last row is ocrCount - 1. The table's title then takes
    // position ocrCount and its row ocrCount + 1, while its section still starts at ocrCount,
    // titles not being counted. The item's CSV data adds no row.
    EXPECT_EQ(controller.sectionsAttributesArray.first(), (Attr{0, ocrCount}));
    EXPECT_EQ(controller.sectionsAttributesArray.last(), (Attr{ocrCount, 1}));
    EXPECT_TRUE(controller.isLastRowInSection(ocrCount - 1));
    EXPECT_EQ(controller.indexOfFormatType(FormatType::tableMarkdown), ocrCount + 1);

    // Data formats without a table: the OCR rows only.
    controller.configure(itemOf(R"({"id":"a","text":"t"})", {data(FormatType::csv)}), Mode::tableMarkdown);
    for (const auto &row : controller.contentRows)
        EXPECT_TRUE(std::holds_alternative<TrovOutputFormatV2>(row));
}

TEST_F(FormatsContentTest, IndexOfFormatMatchesTypeAndDelimiterTypeOnly)
{
    controller.configure(itemOf(R"({"id":"a","text":"t","latex_styled":"x"})"), Mode::ocr);
    ASSERT_FALSE(controller.contentRows.isEmpty());
    // This refers into the controller's own list, so the controller must not be configured again
    // while it is in use.
    const auto &first = std::get<TrovOutputFormatV2>(controller.contentRows[0]);
    // The probe keeps the type and delimiter type of the first row but has other delimiter texts
    // and other data, and must still be found.
    TrovOutputFormatV2 probe(first.type, LatexDelimiters(first.delimiters.type(), "<<", ">>"), "other data");
    EXPECT_EQ(controller.indexOfFormat(probe), 0);
    const TrovOutputFormatV2 absent(FormatType::svg);
    EXPECT_EQ(controller.indexOfFormat(absent), std::nullopt);
}
