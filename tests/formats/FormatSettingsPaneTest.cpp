// The formatting pane of the preferences over the real settings store:
// what its tables show, each accepted change saved at once (to the
// preferences file and into the next recognition request), refused changes
// put back, the custom delimiter pair and the fit to the screen.
#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <cstdio>
#include <gtest/gtest.h>

#include "capture/TrovRecognitionApiService.h"
#include "foundation/ApplicationController.h"
#include "platform/PropertyList.h"
#include "platform/Storyboard.h"
#include "platform/ToggleSwitch.h"
#include "platform/UserDefaults.h"
#include "rendering/FormatSettingsStorage.h"
#include "rendering/FormatSettingsViewController.h"
#include "rendering/RenderingScenes.h"
#include "support/LoopbackService.h"
#include "support/Pixels.h"
#include "support/TempHome.h"
#include "support/TestResources.h"
#include "support/WaitUntil.h"
#include "ui/Fonts.h"
#include "ui/SettingsControls.h"

using namespace vtt;
using DT = LatexDelimiters::DelimiterType;
using FT = TrovOutputFormatV2::FormatType;
using test::LoopbackService;

namespace {

// Each test gets its own pane in a shown window over a freshly loaded store. Widgets are driven
// with real clicks and keys, and the result is then read back from the cells, from the store, from
// the file or from a request body.
class FormatSettingsPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: fonts and default values are registered and the store is reset and
        // loaded before the pane is built, so the pane starts from the loaded settings and not
        // from what an earlier test left behind.
        registerApplicationFonts();
        UserDefaults::resetStandardForTesting();
        ApplicationController::registerDefaults();
        FormatSettingsStore::resetForTesting();
        FormatSettingsStore::loadFromPreferencesFile();
        pane = std::make_unique<FormatSettingsViewController>();
        window.setWindowTitle(QStringLiteral("Formatting"));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // Adding the view to the layout makes it a child of the window, so the window owns the
        // widget and not the pane. That is how the view can outlive the pane.
        layout->addWidget(pane->view());
        // The window has to be shown, because isVisible() on a switch is true only when its
        // ancestors are visible too.
        window.show();
    }
    void TearDown() override
    {
        // The pane goes before the two stores are reset, so no pane is left working on settings
        // that have been dropped.
        window.hide();
        pane.reset();
        FormatSettingsStore::resetForTesting();
        UserDefaults::resetStandardForTesting();
    }

    template <typename Cell>
    Cell *cellAt(TableView *table, int row)
    {
        // The cast gives null when the row has no cell or one of another class. Tests therefore
        // assert the pointer before they rely on it.
        return qobject_cast<Cell *>(table->viewAtRow(row));
    }
    FormatRowTableCellView *latexCell(int row) { return cellAt<FormatRowTableCellView>(pane->latexFormatRowsTableView, row); }
    FormatRowTableCellView *dataCell(int row) { return cellAt<FormatRowTableCellView>(pane->dataFormatRowsTableView, row); }
    // Row n of the delimiter table edits LaTeX row n + 1: a choice in row 1 changes latexRows[2],
    // one in row 0 changes latexRows[1].
    DelimiterTableCellView *delimiterCell(int row) { return cellAt<DelimiterTableCellView>(pane->delimitersTableView, row); }
    CustomDelimiterFormatRowTableCellView *customCell()
    {
        // Row 4 is the custom row. Tests call this again after flipping its switch instead of
        // keeping the old pointer, so they look at the cell the table holds now.
        return cellAt<CustomDelimiterFormatRowTableCellView>(pane->latexFormatRowsTableView, 4);
    }

    // The settings as a new process would read them from the file.
    static FormatSettingsV3 savedSettings()
    {
        // Dropping the held settings first makes the answer come from disk. It also changes the
        // store for the rest of the test: a value that was held but not written is gone
        // afterwards. Without a file the defaults come back, so only a value that differs from its
        // default proves a save.
        FormatSettingsStore::resetForTesting();
        FormatSettingsStore::loadFromPreferencesFile();
        return currentFormatSettings();
    }
    static QVariantMap savedFile()
    {
        // Reads the raw keys without touching the store. A failed read gives an empty map, whose
        // missing keys equal neither of the booleans the tests expect, so the failure shows up in
        // the comparison.
        auto read = PropertyList::readFile(FormatSettingsStore::fileURL());
        return read.isSuccess() ? read.value().toMap() : QVariantMap();
    }

    // Declared first, so it is built before the window and the pane and destroyed after them.
    test::TempHome home;
    QWidget window;
    std::unique_ptr<FormatSettingsViewController> pane;
};

// The recognition configuration of the next image sent to the service.
QJsonObject nextRequestConfig()
{
    LoopbackService service;
    // Points the service at the loopback address for as long as this object lives. The loopback
    // service is declared before it, because its address is needed here.
    test::ScopedSettingsResources resources{QVariantMap{{QStringLiteral("ServerBaseURL"), service.baseUrl()}}};
    service.route("POST", "/v1/trovs-multipart", LoopbackService::Response::json(R"({"id":"a1","text":"x"})"));
    HttpSession session;
    TrovRecognitionApiService api(&session);
    bool done = false;
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The callback holds a reference to a local, and the request completes later, so the function
    // must wait before it reads what was sent.
    api.recognize(image, TrovTimeline(), [&](auto, auto, auto) { done = true; });
    EXPECT_TRUE(test::waitUntil([&] { return done; }));
    const auto request = service.lastRequest();
    // With no request, or fewer than two parts, an empty object is returned. The callers'
    // comparisons then fail, instead of an index running past the end of the parts.
    if (!request || request->parts.size() < 2)
        return {};
    // The second part holds JSON with the settings under "config". Text that does not parse ends
    // up as an empty object too, since each step of this chain gives an empty value for a missing
    // one.
    return QJsonDocument::fromJson(QByteArray::fromStdString(request->parts[1].content))
        .object()
        .value(QStringLiteral("config"))
        .toObject();
}

} // namespace

TEST_F(FormatSettingsPaneTest, TablesShowTheRowsOfTheSettings)
{
    const FormatSettingsV3 defaults = FormatSettingsV3::makeDefault();
    ASSERT_EQ(pane->latexFormatRowsTableView->numberOfRows(), defaults.latexRows.size());
    ASSERT_EQ(pane->dataFormatRowsTableView->numberOfRows(), defaults.dataRows.size());
    ASSERT_EQ(pane->delimitersTableView->numberOfRows(), 3);
    // The 5 is the number of LaTeX rows; the table is expected to be exactly as tall as its rows
    // plus a fixed extra, so that it needs no scrolling of its own.
    EXPECT_EQ(pane->latexFormatRowsTableView->height(),
              FormatSettingsViewController::formatRowHeight * 5 + FormatSettingsViewController::tableHeightExtra);

    // Rows 0 and 1 cannot be switched off; the custom row has its own cell.
    for (int row = 0; row < 5; ++row) {
        ASSERT_TRUE(latexCell(row));
        EXPECT_EQ(latexCell(row)->rowSwitch->isVisible(), row > 1) << row;
        EXPECT_EQ(latexCell(row)->rowSwitch->isChecked(), defaults.latexRows[row].enabled) << row;
        EXPECT_EQ(qobject_cast<CustomDelimiterFormatRowTableCellView *>(latexCell(row)) != nullptr, row == 4) << row;
    }
    // The example depends on the row. The inline row is given the formula already wrapped in its
    // current pair, $x^{2}$, while row 0 is given the bare x^{2}; the row's own template is
    // applied after that.
    EXPECT_EQ(latexCell(1)->label->text(), defaults.latexRows[1].rowFormat.applyTemplate(QStringLiteral("$x^{2}$"), true));
    EXPECT_EQ(latexCell(0)->label->text(), defaults.latexRows[0].rowFormat.applyTemplate(QStringLiteral("x^{2}"), true));
    // The label colour follows the switch: the custom row is off by default and reads in the
    // secondary colour, row 2 is on and reads in the normal one.
    EXPECT_EQ(latexCell(4)->label->palette().color(QPalette::WindowText), FormatRowTableCellView::secondaryLabelColor());
    EXPECT_EQ(latexCell(2)->label->palette().color(QPalette::WindowText), FormatRowTableCellView::labelColor());

    for (int row = 0; row < defaults.dataRows.size(); ++row) {
        ASSERT_TRUE(dataCell(row));
        // Unlike the LaTeX table, every data row can be switched off, so each one shows its
        // switch.
        EXPECT_TRUE(dataCell(row)->rowSwitch->isVisible());
        EXPECT_EQ(dataCell(row)->label->text(), defaults.dataRows[row].rowFormat.title());
    }

    // The display row offers four styles, its current one selected.
    DelimiterTableCellView *display = delimiterCell(1);
    ASSERT_TRUE(display);
    EXPECT_EQ(display->titleLabel->text(), QStringLiteral("Block math delimiters"));
    EXPECT_EQ(display->descriptionLabel->text(), QStringLiteral("Not numbered"));
    EXPECT_EQ(display->delimiterSegmentedControl->segmentCount(), 4);
    EXPECT_EQ(display->delimiterSegmentedControl->label(0), QStringLiteral("$$ .. $$"));
    EXPECT_EQ(display->delimiterSegmentedControl->label(1), QStringLiteral("\\[ .. \\]"));
    EXPECT_EQ(display->delimiterSegmentedControl->selectedSegment(), 0);
    EXPECT_EQ(delimiterCell(0)->titleLabel->text(), QStringLiteral("Inline math delimiters"));
    EXPECT_EQ(delimiterCell(2)->descriptionLabel->text(), QStringLiteral("Numbered"));

    EXPECT_EQ(pane->latexRowsBlockHeadLabel->text(), QStringLiteral("LaTeX Formats"));
    EXPECT_EQ(pane->otherRowsBlockHeadLabel->text(), QStringLiteral("Other Formats"));
    EXPECT_EQ(pane->formattingBlockHeadLabel->text(), QStringLiteral("LaTeX Settings"));
    EXPECT_FALSE(pane->mathFontsInLatexSwitch->isChecked());
    EXPECT_TRUE(pane->idiomaticEquationArraysSwitch->isChecked());
}

TEST_F(FormatSettingsPaneTest, ExamplesFollowTheDelimiterStyle)
{
    struct Case {
        DT type;
        const char *example;
    } cases[] = {
        {DT::Brackets, "\\(x^{2}\\)"}, {DT::Dollars, "$x^{2}$"},   {DT::Default, "x^{2}"},
        {DT::TwiceDollars, "x^{2}"},   {DT::Custom, "x^{2}"},      {DT::Equation, "x^{2}"},
    };
    for (const Case &c : cases) {
        // The row is the same in each case but for its delimiter type, so the type alone decides
        // the example. The two inline pairs, Brackets and Dollars, wrap the formula; the other
        // types leave it bare, because a block row's template adds its delimiters itself.
        LatexFormatRowV2 row(2, true, TrovOutputFormatV2(FT::latexBlock, LatexDelimiters(c.type)), {}, {});
        EXPECT_EQ(pane->exampleText(row), QString::fromUtf8(c.example)) << int(c.type);
    }
}

TEST_F(FormatSettingsPaneTest, SegmentLabelsAndTheSelectedStyle)
{
    struct Case {
        QList<DT> offered;
        DT current;
        QStringList labels;
        int selected;
    } cases[] = {
        {{DT::TwiceDollars, DT::SquareBrackets}, DT::SquareBrackets, {"$$ .. $$", "\\[ .. \\]"}, 1},
        {{DT::TwiceDollars, DT::SquareBrackets}, DT::Align, {"$$ .. $$", "\\[ .. \\]"}, 0},
        {{DT::Dollars, DT::Brackets, DT::Default}, DT::Brackets, {"$ .. $", "\\( .. \\)", "TeX"}, 1},
        {{DT::Align, DT::Equation, DT::AsterixAlign, DT::AsterixEquation},
         DT::AsterixEquation,
         {"\\begin{align}..", "\\begin{equation}..", "\\begin{align*}..", "\\begin{equation*}.."},
         3},
    };
    for (const Case &c : cases) {
        QList<LatexDelimiters> offered;
        for (DT type : c.offered)
            offered.append(LatexDelimiters(type));
        DelimiterTableCellView cell;
        // The selected segment is the position of the current type in the offered list.
        // SquareBrackets in {TwiceDollars, SquareBrackets} gives 1; Align is not in that list, so
        // the selection falls back to 0. Environment styles are labelled by their opening only,
        // and Default reads "TeX".
        cell.setRow(LatexFormatRowV2(2, true, TrovOutputFormatV2(FT::latexBlock, LatexDelimiters(c.current)), offered,
                                     {TrovType::latex}));
        QStringList labels;
        for (int i = 0; i < cell.delimiterSegmentedControl->segmentCount(); ++i)
            labels.append(cell.delimiterSegmentedControl->label(i));
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(cell.delimiterSegmentedControl->selectedSegment(), c.selected);
    }
    // A custom pair has no fixed label; it is made from the two texts with " .. " between them.
    EXPECT_EQ(DelimiterTableCellView::segmentLabel(LatexDelimiters(DT::Custom, QStringLiteral("<<"), QStringLiteral(">>"))),
              QStringLiteral("<< .. >>"));
}

TEST_F(FormatSettingsPaneTest, AChosenStyleIsSavedShownAndSentWithTheNextRequest)
{
    // The display row: "\[ .. \]" instead of "$$ .. $$".
    delimiterCell(1)->delimiterSegmentedControl->click(1);

    // The held settings are checked before savedSettings() reloads the store from the file. In the
    // other order this line would only repeat the check of the file.
    EXPECT_EQ(currentFormatSettings().latexRows[2].rowFormat.delimiters.type(), DT::SquareBrackets);
    EXPECT_EQ(savedSettings().latexRows[2].rowFormat.delimiters.type(), DT::SquareBrackets);
    // The LaTeX table shows the row's new template; the delimiter table was rebuilt.
    EXPECT_EQ(latexCell(2)->label->text(), pane->settings.latexRows[2].rowFormat.applyTemplate(QStringLiteral("x^{2}"), true));
    EXPECT_TRUE(latexCell(2)->label->text().startsWith(QStringLiteral("\\[")));
    // Lets pending events run, then the cell is fetched again, because the one that was clicked
    // may have been replaced when the table was rebuilt.
    QTest::qWait(0);
    EXPECT_EQ(delimiterCell(1)->delimiterSegmentedControl->selectedSegment(), 1);

    // The inline row: "\( .. \)".
    delimiterCell(0)->delimiterSegmentedControl->click(1);
    // For the inline row the example changes along with the style: the formula handed to the
    // template is now \(x^{2}\) instead of $x^{2}$.
    EXPECT_EQ(latexCell(1)->label->text(), pane->settings.latexRows[1].rowFormat.applyTemplate(QStringLiteral("\\(x^{2}\\)"), true));

    const QJsonObject config = nextRequestConfig();
    // Display delimiters are sent with a line break on both sides, so "\[" becomes "\n\[\n".
    // Inline ones are sent bare, as they must not break the line.
    EXPECT_EQ(config.value(QStringLiteral("math_display_delimiters")).toArray(),
              (QJsonArray{QStringLiteral("\n\\[\n"), QStringLiteral("\n\\]\n")}));
    EXPECT_EQ(config.value(QStringLiteral("math_inline_delimiters")).toArray(),
              (QJsonArray{QStringLiteral("\\("), QStringLiteral("\\)")}));
}

TEST_F(FormatSettingsPaneTest, TheTwoSwitchesAreSavedAndSentWithTheNextRequest)
{
    // The value before the click is checked as well, so the later true is known to come from the
    // switch and not from a constant in the request.
    EXPECT_EQ(nextRequestConfig().value(QStringLiteral("rm_fonts")), QJsonValue(false));

    QTest::mouseClick(pane->mathFontsInLatexSwitch, Qt::LeftButton);
    ASSERT_TRUE(pane->mathFontsInLatexSwitch->isChecked());
    // Read straight after the click: there is no separate save step, and each switch writes the
    // file by itself.
    EXPECT_EQ(savedFile().value(QStringLiteral("removeMathFonts")), QVariant(true));
    QTest::mouseClick(pane->idiomaticEquationArraysSwitch, Qt::LeftButton);
    EXPECT_EQ(savedFile().value(QStringLiteral("idiomaticEquationArrays")), QVariant(false));

    // The request is made before savedSettings() reloads the store, so it shows that the clicks
    // alone reached the settings used for recognition.
    const QJsonObject config = nextRequestConfig();
    EXPECT_EQ(config.value(QStringLiteral("rm_fonts")), QJsonValue(true));
    EXPECT_EQ(config.value(QStringLiteral("idiomatic_eqn_arrays")), QJsonValue(false));
    const FormatSettingsV3 saved = savedSettings();
    EXPECT_TRUE(saved.removeMathFonts);
    EXPECT_FALSE(saved.idiomaticEquationArrays);
}

TEST_F(FormatSettingsPaneTest, ADataRowSwitchedOffIsSavedAndNoLongerOffered)
{
    FormatRowTableCellView *svg = dataCell(3);
    // Guards the fixed index: if the order of the data rows changes, the test stops here instead
    // of switching off another format.
    ASSERT_EQ(pane->settings.dataRows[3].rowFormat.type, FT::svg);
    QTest::mouseClick(svg->rowSwitch, Qt::LeftButton);

    // The pointer from before the click is used again, so the test relies on the table keeping a
    // data row's cell when its own switch is flipped.
    EXPECT_FALSE(svg->rowSwitch->isChecked());
    EXPECT_EQ(svg->label->palette().color(QPalette::WindowText), FormatRowTableCellView::secondaryLabelColor());
    const FormatSettingsV3 saved = savedSettings();
    EXPECT_FALSE(saved.dataRows[3].enabled);
    // The row stays in the table, only disabled; it is the list of enabled formats that must no
    // longer contain it.
    for (const TrovOutputFormatV2 &format : saved.enabledDataFormats())
        EXPECT_NE(format.type, FT::svg);
}

TEST_F(FormatSettingsPaneTest, ARefusedRowPutsTheStoredStateBackAndSavesNothing)
{
    const FormatSettingsV3 before = currentFormatSettings();
    struct Case {
        const char *what;
        LatexFormatRowV2 row;
    } cases[] = {
        // A style the row does not offer.
        {"wrong format", [] {
             // Each case takes a default row and breaks one thing, so the refusal can have only
             // that cause.
             LatexFormatRowV2 row = FormatSettingsV3::makeDefault().latexRows[2];
             row.rowFormat.delimiters = LatexDelimiters(DT::Custom);
             return row;
         }()},
        // The last enabled row of its kind group switched off.
        {"out of bounds", [] {
             LatexFormatRowV2 row = FormatSettingsV3::makeDefault().latexRows[1];
             row.enabled = false;
             return row;
         }()},
    };
    for (const Case &c : cases) {
        DelimiterTableCellView cell;
        // The cell starts out showing the refused row. The stored row can only appear in it
        // afterwards if the pane put it back.
        cell.setRow(c.row);
        // The change is reported directly, as a cell would do it, because the pane's own controls
        // cannot produce these rows: Custom is not among the offered segments, and LaTeX row 1 has
        // no visible switch.
        pane->rowDidChange(c.row, &cell);
        ASSERT_TRUE(cell.row()) << c.what;
        EXPECT_EQ(std::get<LatexFormatRowV2>(*cell.row()), before.latexRows[c.row.rowIndex]) << c.what;
        EXPECT_EQ(pane->settings, before) << c.what;
        // Nothing in this test saves, so the mere existence of the file would show that a refused
        // row had been written.
        EXPECT_FALSE(QFile::exists(FormatSettingsStore::fileURL())) << c.what;
    }
    // The user is told why the switch went back on, until the next change.
    EXPECT_FALSE(pane->refusalLabel->isHidden());
    EXPECT_EQ(pane->refusalLabel->text(),
              "At least one format of this group stays on, so this one cannot be switched off.");
    // The last case of the loop left the message showing. A refused style has no such message and
    // takes the old one away, so the text never describes an earlier attempt.
    DelimiterTableCellView wrong;
    wrong.setRow(cases[0].row);
    pane->rowDidChange(cases[0].row, &wrong);
    EXPECT_TRUE(pane->refusalLabel->isHidden());
    // A row beyond the table changes nothing, the cell included.
    LatexFormatRowV2 beyond = before.latexRows[2];
    // The settings have five LaTeX rows, so index 9 has no stored row that could be put back. The
    // cell therefore keeps what it was given.
    beyond.rowIndex = 9;
    DelimiterTableCellView cell;
    cell.setRow(beyond);
    pane->rowDidChange(beyond, &cell);
    EXPECT_EQ(std::get<LatexFormatRowV2>(*cell.row()).rowIndex, 9);
    EXPECT_FALSE(QFile::exists(FormatSettingsStore::fileURL()));
}

TEST_F(FormatSettingsPaneTest, TheCustomPairIsSavedOnlyWhenBothTextsAreGivenAndOneChanged)
{
    // Switch the custom row on first: its texts can be edited then.
    CustomDelimiterFormatRowTableCellView *cell = customCell();
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->openDelimiter->isEnabled());
    QTest::mouseClick(cell->rowSwitch, Qt::LeftButton);
    // Fetched again after the click, since the table may have made a new cell for the row.
    cell = customCell();
    ASSERT_TRUE(cell->openDelimiter->isEnabled());
    EXPECT_TRUE(savedSettings().latexRows[4].enabled);
    const LatexDelimiters stored = pane->settings.latexRows[4].rowFormat.delimiters;
    EXPECT_EQ(cell->openDelimiter->text(), stored.openDelimiter);
    EXPECT_EQ(cell->closeDelimiter->text(), stored.closeDelimiter);
    EXPECT_FALSE(cell->saveButtom->isEnabled());

    struct Case {
        const char *open;
        const char *close;
        bool savable;
    } cases[] = {
        {"", "", false},         // both emptied
        {"<m>", "", false},      // one empty
        {"  ", "  ", true},      // blanks count as text
        {"<m>", "</m>", true},   // a new pair
    };
    for (const Case &c : cases) {
        cell->openDelimiter->clear();
        cell->closeDelimiter->clear();
        // Typing an empty string sends no key at all. In the first case the button would thus keep
        // its old state, which is why it is updated by hand below.
        QTest::keyClicks(cell->openDelimiter, QString::fromUtf8(c.open));
        QTest::keyClicks(cell->closeDelimiter, QString::fromUtf8(c.close));
        cell->updateSaveButton(); // clearing is not an edit of the user's
        EXPECT_EQ(cell->saveButtom->isEnabled(), c.savable) << c.open << "|" << c.close;
    }
    // Typing a character and deleting it again leaves nothing to save.
    cell->fillDelimiterFields();
    QTest::keyClick(cell->openDelimiter, Qt::Key_X);
    EXPECT_TRUE(cell->saveButtom->isEnabled());
    QTest::keyClick(cell->openDelimiter, Qt::Key_Backspace);
    EXPECT_FALSE(cell->saveButtom->isEnabled());

    cell->fillDelimiterFields();
    cell->openDelimiter->clear();
    cell->closeDelimiter->clear();
    QTest::keyClicks(cell->openDelimiter, QStringLiteral("<m>"));
    QTest::keyClicks(cell->closeDelimiter, QStringLiteral("</m>"));
    ASSERT_TRUE(cell->saveButtom->isEnabled());
    QTest::mouseClick(cell->saveButtom, Qt::LeftButton);

    const LatexDelimiters saved = savedSettings().latexRows[4].rowFormat.delimiters;
    EXPECT_EQ(saved.type(), DT::Custom);
    EXPECT_EQ(saved.openDelimiter, QStringLiteral("<m>"));
    EXPECT_EQ(saved.closeDelimiter, QStringLiteral("</m>"));
    // After the save the typed pair is the stored one, so the fields stay as they are and there is
    // nothing left to save.
    EXPECT_EQ(cell->openDelimiter->text(), QStringLiteral("<m>"));
    EXPECT_FALSE(cell->saveButtom->isEnabled());
    // The row's LaTeX format uses the new pair.
    EXPECT_EQ(currentFormatSettings().latexRows[4].rowFormat.applyTemplate(QStringLiteral("x"), true),
              QStringLiteral("<m> x </m>"));
    EXPECT_EQ(cell->label->text(), QStringLiteral("<m> x^{2} </m>"));

    // Unsaved text goes when the switch is flipped.
    QTest::keyClicks(cell->openDelimiter, QStringLiteral("zz"));
    QTest::mouseClick(cell->rowSwitch, Qt::LeftButton);
    cell = customCell();
    EXPECT_EQ(cell->openDelimiter->text(), QStringLiteral("<m>"));
    EXPECT_FALSE(cell->openDelimiter->isEnabled());
    EXPECT_FALSE(savedSettings().latexRows[4].enabled);
}

TEST_F(FormatSettingsPaneTest, ACellWithoutDelegateChangesOnlyItsOwnRow)
{
    FormatRowTableCellView cell;
    // The cell stands alone and nobody listens to it. The click has to work without a delegate: it
    // turns the cell's own copy of the row off and reaches no store.
    cell.setRow(FormatSettingsV3::makeDefault().dataRows[0]);
    QTest::mouseClick(cell.rowSwitch, Qt::LeftButton);
    EXPECT_FALSE(formatRowOf(*cell.row()).isEnabled());
    EXPECT_FALSE(QFile::exists(FormatSettingsStore::fileURL()));
}

TEST_F(FormatSettingsPaneTest, AViewThatOutlivesThePaneNoLongerReportsToIt)
{
    // The window holds the view; the pane goes first.
    QPointer<FormatRowTableCellView> cell = dataCell(0);
    QPointer<DelimiterTableCellView> choice = delimiterCell(1);
    pane.reset();
    ASSERT_TRUE(cell && choice);
    // Both kinds of cell reported to the pane while it lived. A click now may change only the
    // cell's own row; a call to the destroyed pane would be undefined behaviour, and a save would
    // leave a file.
    QTest::mouseClick(cell->rowSwitch, Qt::LeftButton);
    choice->delimiterSegmentedControl->click(1);
    EXPECT_FALSE(formatRowOf(*cell->row()).isEnabled());
    EXPECT_FALSE(QFile::exists(FormatSettingsStore::fileURL()));
}

TEST_F(FormatSettingsPaneTest, ContentTallerThanTheScreenGoesIntoAScrollView)
{
    pane->fitToScreen();
    // The limit is the screen height less 80, and the width is fixed at 740. On a screen 800 high
    // the pane may be 720 high.
    const int limit = int(pane->screenHeight()) - 80;
    const int content = pane->containerView->sizeHint().height();
    if (content <= limit)
        GTEST_SKIP() << "the screen is tall enough for the whole pane";
    ASSERT_TRUE(pane->scrollView);
    EXPECT_EQ(pane->scrollView->size(), QSize(740, limit));
    EXPECT_EQ(pane->sizeConstraints, QSize(740, limit));
    // Kept to compare identities: a second fit that built another scroll view would give a
    // different pointer, even with the right size.
    const QScrollArea *first = pane->scrollView;
    // A later layout keeps the scroll view and only resizes it.
    pane->fitToScreen();
    EXPECT_EQ(pane->scrollView.data(), first);

    // A window that asks for the size before showing the pane gets the fitted one.
    FormatSettingsViewController unshown;
    EXPECT_EQ(unshown.view()->sizeHint(), QSize(740, limit));
}

TEST_F(FormatSettingsPaneTest, RegisteredAsAPreferencesScene)
{
    // The scenes have to be registered before the lookup, which finds them by storyboard name and
    // identifier.
    rendering::registerScenes();
    auto scene = Storyboard::named(QStringLiteral("Preferences"))
                     ->instantiateAs<FormatSettingsViewController>(QStringLiteral("FormatSettingsViewController"));
    EXPECT_TRUE(scene);
}

// The pane as a person sees it, with the pictures kept for a look: on this
// 800-point-high screen the window is 740 by 800 - 80 = 720 and scrolls;
// the first two LaTeX rows have no switch; a row switched off reads in the
// secondary label colour (60, 60, 67 at 60 % on white), one switched on in
// the label colour (black at 85 %); the custom row's save button is grey
// (243, 242, 247) until a changed pair can be saved, then blue (0, 147,
// 255) with a white title.
TEST_F(FormatSettingsPaneTest, Screenshot)
{
    const QString dir = qEnvironmentVariable("VTT_SNAPSHOT_DIR", QDir::tempPath());
    const auto content = [&] {
        // Pending layout work is run first, then the container takes its full preferred size. The
        // container is grabbed and not the window, because the window shows only the part that is
        // scrolled into view.
        QTest::qWait(0);
        pane->containerView->adjustSize();
        return pane->containerView->grab().toImage();
    };
    const auto area = [&](const QWidget *child) { return test::areaIn(pane->containerView, child); };
    // The darkest pixel drawn in a label: the colour of its text.
    const auto textColour = [&](const QImage &picture, const QWidget *label) {
        // Letter edges are blended with the background, so only the darkest pixel comes close to
        // the real text colour. A label with nothing drawn in it gives white. The area is cut to
        // the picture, so no pixel outside it is read.
        QColor darkest = Qt::white;
        const QRect inside = area(label).intersected(picture.rect());
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                if (qGray(picture.pixel(x, y)) < qGray(darkest.rgb()))
                    darkest = picture.pixelColor(x, y);
        return darkest;
    };
    // Black at 85 % on white leaves 0.15 x 255, about 38. For the secondary colour, 60 x 0.6 + 255
    // x 0.4 is 138 and 67 x 0.6 + 102 is about 142.
    const QColor labelText(38, 38, 38);
    const QColor secondaryText(138, 138, 142);

    // The sizes below are fixed numbers that hold only for this screen height, so another screen
    // stops the test here.
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().height(), 800);
    EXPECT_EQ(window.grab().size(), QSize(740, 720));

    const QImage before = content();
    // The switch column of row 2, laid over every LaTeX row.
    const QRect switchOfRow2 = area(latexCell(2)->rowSwitch);
    // Rows 0 and 1 hide their switch, so the place to look at is taken from row 2 and moved by the
    // same distance from the top of each row. Over 50 inked pixels there means that a switch is
    // drawn.
    const int switchOffset = switchOfRow2.top() - area(latexCell(2)).top();
    for (int row = 0; row < 5; ++row) {
        const QRect spot(switchOfRow2.left(), area(latexCell(row)).top() + switchOffset, switchOfRow2.width(),
                         switchOfRow2.height());
        EXPECT_EQ(test::inkPixels(before, spot, Qt::white) > 50, row > 1) << row;
    }
    EXPECT_TRUE(test::near(textColour(before, latexCell(2)->label), labelText, 12)) << textColour(before, latexCell(2)->label).name().toStdString();
    EXPECT_TRUE(test::near(textColour(before, customCell()->label), secondaryText, 12))
        << textColour(before, customCell()->label).name().toStdString();

    // The block and switch titles, in their faces and sizes.
    struct Title {
        QLabel *label;
        const char *text;
        int pixels;
        QFont::Weight weight;
    } titles[] = {
        {pane->latexRowsBlockHeadLabel, "LaTeX Formats", 14, QFont::Medium},
        {pane->otherRowsBlockHeadLabel, "Other Formats", 14, QFont::Medium},
        {pane->formattingBlockHeadLabel, "LaTeX Settings", 14, QFont::Medium},
        {pane->removeMathFontsTitle, "Remove math fonts", 13, QFont::Normal},
        {pane->enableIdiomaticEqTitle, "Enable idiomatic equation arrays", 13, QFont::Normal},
    };
    for (const Title &title : titles) {
        EXPECT_EQ(title.label->text(), QString::fromUtf8(title.text));
        // QFontInfo tells which font is really used and not which was asked for, so a substitute
        // for a face that failed to load is noticed.
        const QFontInfo face(title.label->font());
        EXPECT_EQ(face.family(), QStringLiteral("IBM Plex Sans")) << title.text;
        EXPECT_EQ(face.pixelSize(), title.pixels) << title.text;
        EXPECT_EQ(face.weight(), title.weight) << title.text;
        // Ink is counted against the colour in the title's own top left corner, so the check does
        // not depend on the background being white.
        EXPECT_GT(test::inkPixels(before, area(title.label), before.pixelColor(area(title.label).topLeft())), 30)
            << title.text;
    }
    EXPECT_EQ(QFontInfo(pane->removeMathFontsSubtitle->font()).pixelSize(), 9);

    // The custom row switched on: its text darkens and its save button is
    // grey while the pair is the stored one.
    QTest::mouseClick(customCell()->rowSwitch, Qt::LeftButton);
    const QImage switchedOn = content();
    EXPECT_TRUE(test::near(textColour(switchedOn, customCell()->label), labelText, 12))
        << textColour(switchedOn, customCell()->label).name().toStdString();
    const QRect save = area(customCell()->saveButtom);
    // Four pixels in from the left edge at half height lies on the button's fill, clear of its
    // rounded corners and its title.
    EXPECT_EQ(switchedOn.pixelColor(save.left() + 4, save.center().y()), QColor(243, 242, 247));
    EXPECT_TRUE(pane->containerView->grab().save(QDir(dir).filePath(QStringLiteral("format-settings-pane.png"))));
    EXPECT_TRUE(window.grab().save(QDir(dir).filePath(QStringLiteral("format-settings-window.png"))));

    // A changed pair: blue, with its title in white.
    QTest::keyClicks(customCell()->openDelimiter, QStringLiteral("x"));
    const QImage editable = content();
    // The button's area is the one measured before typing, so this also relies on the button not
    // moving when it becomes enabled.
    EXPECT_EQ(editable.pixelColor(save.left() + 4, save.center().y()), QColor(0, 147, 255));
    EXPECT_GT(test::pixelsNear(editable, save, Qt::white, 40), 15);
    EXPECT_TRUE(pane->containerView->grab().save(QDir(dir).filePath(QStringLiteral("format-settings-pane-editing.png"))));
    std::printf("screenshots in %s\n", qPrintable(dir));
}
