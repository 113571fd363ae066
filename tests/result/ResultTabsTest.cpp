// The Data tab and the Empty-result tab driven as the result container
// drives them: what each row, button and key sends, which formats are
// remembered, the original image on demand, the cover and the layout rules.
#include <QTest>
#include <type_traits>
#include <gtest/gtest.h>

#include "ResultTabsTestSupport.h"
#include "foundation/ApplicationController.h"
#include "foundation/ContainerTabsCarrier.h"
#include "foundation/DefaultsKeys.h"
#include "platform/ProgressIndicator.h"
#include "platform/UserDefaults.h"
#include "rendering/FormatSettingsStorage.h"
#include "result/tabs/TrovDataResultViewController.h"
#include "result/tabs/TrovEmptyResultViewController.h"
#include "ui/TitledButton.h"

using namespace vtt;
using namespace vtt::test;

namespace {

// Gives -1 for a type the list does not have, which is no valid row; callers that need the row
// assert on it or rely on the fixture item having it.
int rowOf(const FormatsContentController &content, FormatType type)
{
    return int(content.indexOfFormatType(type).value_or(-1));
}

// One fixture for both tabs, as they share delegate, services and list. The tests call the tab's
// methods directly in place of the container and read the results from the recorded actions, the
// carrier and the pending image requests.
template <typename Tab>
class TabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::resetStandardForTesting();
        // The original strip starts switched off, whatever an earlier test chose.
        UserDefaults::standard().removeObject(QString(DefaultsKey::showOriginalImageDataTabKey));
        FormatSettingsStore::resetForTesting();
        carrier.formatsPriority.clear();
        tab.setDelegate(&container);
        // Only the Data tab has this setting, so the call is compiled for that tab alone. The
        // fixed height keeps the strip's size independent of the real display.
        if constexpr (std::is_same_v<Tab, TrovDataResultViewController>)
            tab.setScreenHeightForLayout(1000);
    }
    void TearDown() override { FormatSettingsStore::resetForTesting(); }

    ResultTabServices services()
    {
        ResultTabServices s;
        s.images = images;
        s.exports = exports;
        s.carrier = &carrier;
        // A fixed answer in place of real measuring: 800 wide and at most 120 high. A limit of 90
        // gives 90, a limit of 300 gives 120.
        s.contentLayout = [](const Trov &, double limit) { return QSizeF(800, std::min(limit, 120.0)); };
        return s;
    }

    ContainerTabsCarrier carrier;
    RecordingContainer container;
    std::shared_ptr<ManualImageLoader> images = std::make_shared<ManualImageLoader>();
    std::shared_ptr<RecordingExportCoordinator> exports = std::make_shared<RecordingExportCoordinator>();
    // Must stay the last member. Its initializer calls services(), which reads the loader, the
    // export recorder and the carrier's address, and members are built in the order of
    // declaration. It is also destroyed first, while everything it points to still exists.
    Tab tab{nullptr, services()};
};

using DataTab = TabTest<TrovDataResultViewController>;
using EmptyTab = TabTest<TrovEmptyResultViewController>;

} // namespace

// --- Data tab -------------------------------------------------------------------------------

TEST_F(DataTab, AClickCopiesAFormatAndReturnOrADoubleClickExportsTheOfficeRows)
{
    const Trov trov = formulaWithData();
    tab.present(trov);
    tab.updateDataFormats(trov);
    const FormatsContentController &content = *tab.contentController();
    // Each type does exactly one of the two: a text format is copied on a click and ignores
    // Return, an Office or CSV file is exported on Return and ignores the click.
    struct Case {
        FormatType type;
        bool copiedOnClick;
        bool exportedOnReturn;
    } cases[] = {
        {FormatType::mathML, true, false},    {FormatType::mathMLWord, true, false}, {FormatType::asciiMath, true, false},
        {FormatType::tsv, true, false},       {FormatType::csv, false, true},        {FormatType::docxMSWord, false, true},
        {FormatType::xlsx, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.type));
        const int row = rowOf(content, c.type);
        ASSERT_GE(row, 0);
        // Cleared before the click and again before Return, so each list of lines belongs to one
        // gesture.
        container.actions.clear();
        tab.formatsViewController().selectCellAt(row, true); // as a click does
        EXPECT_EQ(container.lines(), (c.copiedOnClick ? QStringList{QStringLiteral("copy %1").arg(int(c.type))}
                                                       : QStringList{}));
        if (c.copiedOnClick) {
            EXPECT_EQ(container.actions.first().trov()->id, trov.id);
        }
        container.actions.clear();
        // Return and a double click lead to the same export, so a row that can be exported is
        // expected to report it twice.
        tab.didHitEnterOnCellAt(IndexPath{row, 0});
        tab.didDoubleClickCellAt(IndexPath{row, 0});
        const QString exported = QStringLiteral("export %1").arg(int(c.type));
        EXPECT_EQ(container.lines(), (c.exportedOnReturn ? QStringList{exported, exported} : QStringList{}));
    }
    // Rows that are no format, or outside the list, do nothing.
    container.actions.clear();
    // Row 0 holds no format here, -1 lies before the list, and the size is the first index after
    // its end.
    for (int row : {0, -1, int(content.contentRows.size())}) {
        tab.didSelectCellAt(IndexPath{row, 0}, true);
        tab.didHitEnterOnCellAt(IndexPath{row, 0});
    }
    EXPECT_TRUE(container.actions.isEmpty());
}

TEST_F(DataTab, ReturnOnTheListExportsTheSelectedRow)
{
    const Trov trov = formulaWithData();
    tab.present(trov);
    tab.updateDataFormats(trov);
    const int csv = rowOf(*tab.contentController(), FormatType::csv);
    tab.formatsViewController().selectCellAt(csv, true);
    // Goes through the real key handling of the table, whereas the test above calls the tab's
    // handler directly.
    QTest::keyClick(tab.formatsViewController().tableView(), Qt::Key_Return);
    EXPECT_EQ(container.lines().last(), QStringLiteral("export %1").arg(int(FormatType::csv)));
}

TEST_F(DataTab, TheUsersPickIsRememberedAndTheNextItemPreselectsItWithoutStoringAgain)
{
    const Trov first = formulaWithData(QStringLiteral("a"));
    tab.present(first);
    tab.updateDataFormats(first);
    // Nothing stored: the built-in MathML row, copied, not stored.
    tab.selectPreferredFormat();
    EXPECT_EQ(container.lines(), QStringList{QStringLiteral("copy %1").arg(int(FormatType::mathML))});
    EXPECT_FALSE(carrier.formatsPriority.contains(ContainerTabItemType::data));

    // A pick made in the list counts as the user's choice and is stored under the Data tab's kind,
    // unlike the preselection just before.
    tab.formatsViewController().selectCellAt(rowOf(*tab.contentController(), FormatType::asciiMath), true);
    EXPECT_EQ(carrier.formatsPriority.value(ContainerTabItemType::data).type, FormatType::asciiMath);

    const Trov second = formulaWithData(QStringLiteral("b"));
    tab.present(second);
    tab.updateDataFormats(second);
    carrier.formatsPriority.clear(); // anything stored now would show
    // Written straight into the carrier, so the selection below has to be read from there and
    // cannot come from the tab's own memory of the last row.
    carrier.setPreferredFormat(ContainerTabItemType::data, listFormatOf(FormatType::asciiMath));
    container.actions.clear();
    tab.selectPreferredFormat();
    EXPECT_EQ(container.lines(), QStringList{QStringLiteral("copy %1").arg(int(FormatType::asciiMath))});
    EXPECT_EQ(container.actions.first().trov()->id, QStringLiteral("b"));
    // The asciiMath row is looked up again because the list now belongs to the second item.
    EXPECT_EQ(tab.formatsViewController().selectedIndex(), rowOf(*tab.contentController(), FormatType::asciiMath));
}

TEST_F(DataTab, WithoutThePreferredFormatInTheListRowOneIsSelectedOnce)
{
    Trov trov = formulaWithData();
    // The list is cut down to one format that is not the built-in MathML choice. Row 0 holds no
    // format, so the fallback lands on row 1.
    trov.dataFormats.formats = {listFormatOf(FormatType::asciiMath, QStringLiteral("x"))};
    tab.present(trov);
    tab.updateDataFormats(trov);
    tab.selectPreferredFormat();
    EXPECT_EQ(tab.formatsViewController().selectedIndex(), 1);
    const QStringList once = container.lines();
    tab.selectPreferredFormat(); // already selected: nothing copied again
    EXPECT_EQ(container.lines(), once);
}

TEST_F(DataTab, ACopyRequestOfTheOCRTabSelectsAndCopiesTheRowOfThatType)
{
    const Trov trov = formulaWithData();
    const QString word = QStringLiteral("copy %1").arg(int(FormatType::mathMLWord));
    // The request is dropped, not kept for later: the single pair of copies further down comes
    // from the second call.
    tab.selectFormatOfType(FormatType::mathMLWord); // no item yet
    EXPECT_TRUE(container.actions.isEmpty());
    tab.present(trov);
    tab.updateDataFormats(trov);
    tab.selectFormatOfType(FormatType::mathMLWord); // the selection report and the request
    // Two equal lines: changing the selection reports a copy, and the request itself sends
    // another.
    EXPECT_EQ(container.lines(), QStringList({word, word}));
    EXPECT_EQ(carrier.formatsPriority.value(ContainerTabItemType::data).type, FormatType::mathMLWord);
    container.actions.clear();
    tab.selectFormatOfType(FormatType::mathMLWord); // already selected
    // The selection does not change this time, so only the request's own copy is left.
    EXPECT_EQ(container.lines(), QStringList{word});
    container.actions.clear();
    // A type missing from the list neither selects nor copies anything, and there is no fallback
    // to another row.
    tab.selectFormatOfType(FormatType::svg); // the item has none
    EXPECT_TRUE(container.actions.isEmpty());
}

TEST_F(DataTab, TheCoverStaysUntilTheItemsFormatsArriveAndTheSameItemKeepsItsState)
{
    const Trov trov = formulaWithData();
    tab.present(trov);
    EXPECT_TRUE(tab.isCovered());
    // Formats that belong to another item are ignored, so a late delivery cannot uncover the tab
    // with the wrong rows.
    tab.updateDataFormats(formulaWithData(QStringLiteral("another")));
    EXPECT_TRUE(tab.isCovered());
    tab.updateDataFormats(trov);
    EXPECT_FALSE(tab.isCovered());
    EXPECT_DOUBLE_EQ(tab.confidenceLevel(), 9.3);
    const qsizetype rows = tab.contentController()->contentRows.size();
    EXPECT_GT(rows, 0);

    // Presenting the same item with unchanged text keeps the rows and leaves the tab uncovered, so
    // no new formats are needed.
    tab.present(trov); // the same item with the same text
    EXPECT_FALSE(tab.isCovered());
    EXPECT_EQ(tab.contentController()->contentRows.size(), rows);

    Trov edited = trov;
    // The identity stays and the content changes. The old formats no longer fit, so the cover
    // returns until new ones come.
    edited.applyEditedContent(QStringLiteral("z"), std::nullopt, std::nullopt);
    tab.present(edited);
    EXPECT_TRUE(tab.isCovered());
    tab.reset();
    EXPECT_FALSE(tab.trov().has_value());
}

TEST_F(DataTab, TheOriginalStripFollowsTheSettingAndLoadsOnce)
{
    const Trov trov = formulaWithData();
    tab.present(trov);
    tab.updateDataFormats(trov);
    EXPECT_TRUE(tab.isOriginalHidden());
    EXPECT_TRUE(images->requests.isEmpty());

    tab.onShowHideOriginal(); // switched on: written at once, the image requested
    EXPECT_TRUE(ApplicationController::userDefaults().boolean(QString(DefaultsKey::showOriginalImageDataTabKey)));
    EXPECT_FALSE(tab.isOriginalHidden());
    ASSERT_EQ(images->requests.size(), 1);
    tab.onShowHideOriginal();
    // Off and on again: the request made the first time still stands for this item, so the count
    // stays at 1.
    tab.onShowHideOriginal(); // on again for the same item: no new request
    EXPECT_EQ(images->requests.size(), 1);

    // A null image is how the loader reports a failure. Answering takes the request off the list,
    // which is why the count after the retry is 1 and not 2.
    images->answer(QImage()); // nothing could be had
    EXPECT_FALSE(tab.retryOriginButton()->isHidden());
    tab.onRetryDownloadOriginImage();
    ASSERT_EQ(images->requests.size(), 1);
    images->answer(sampleOriginal());
    EXPECT_FALSE(tab.originImageView()->image().isNull());
    EXPECT_TRUE(tab.retryOriginButton()->isHidden());

    // The next item opens with the same choice; one without an original stays closed.
    const Trov next = formulaWithData(QStringLiteral("next"));
    // The setting was left on, so the strip opens without another press and asks for this item's
    // image at once.
    tab.present(next);
    tab.updateDataFormats(next);
    EXPECT_FALSE(tab.isOriginalHidden());
    ASSERT_EQ(images->requests.size(), 1);
    // The request of the previous item is still open when this one is presented. Its answer must
    // not appear under the new item.
    tab.present(formulaWithData(QStringLiteral("other")));
    images->answer(sampleOriginal()); // late, for an item no longer shown
    EXPECT_TRUE(tab.originImageView()->image().isNull());
    // Built without an original. The setting is still on, yet both the strip and its button are
    // hidden, because there is nothing to show.
    const Trov bare = formulaWithData(QStringLiteral("bare"), false);
    tab.present(bare);
    tab.updateDataFormats(bare);
    EXPECT_TRUE(tab.isOriginalHidden());
    EXPECT_TRUE(tab.showOriginalButton()->isHidden());
}

TEST_F(DataTab, TheOriginalStripIsCappedByTheScreenAndTheRenderedContent)
{
    // The image view is 16 lower than its container in each case: 70 gives 54 and 200 gives 184.
    // At screen heights 700 and 750 the strip is 70 high although the content is 120. At 1000,
    // content of 300 gives 200, while content of 60 gives 70.
    struct Case {
        double screen;
        double renderedHeight; // what the layout gives
        double container, imageView;
    } cases[] = {
        {700, 120, 70, 54}, {750, 120, 70, 54}, {1000, 300, 200, 184}, {1000, 60, 70, 54},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen);
        // Each case needs its own tab, because the layout function is handed over when the tab is
        // made. The height is copied into the lambda.
        ResultTabServices s = services();
        const double h = c.renderedHeight;
        s.contentLayout = [h](const Trov &, double) { return QSizeF(800, h); };
        // The setting outlives the tab. Removing it makes sure that the first toggle below
        // switches the strip on and the second switches it off.
        UserDefaults::standard().removeObject(QString(DefaultsKey::showOriginalImageDataTabKey));
        TrovDataResultViewController strip(nullptr, s);
        strip.setScreenHeightForLayout(c.screen);
        const Trov trov = formulaWithData();
        strip.present(trov);
        strip.updateDataFormats(trov);
        strip.onShowHideOriginal();
        EXPECT_DOUBLE_EQ(strip.originContainerHeight(), c.container);
        EXPECT_DOUBLE_EQ(strip.originImageViewHeight(), c.imageView);
        EXPECT_DOUBLE_EQ(strip.originSeparatorHeight(), 1);
        strip.onShowHideOriginal();
        // Closing the strip gives its whole height back.
        EXPECT_DOUBLE_EQ(strip.originContainerHeight(), 0);
    }
}

TEST_F(DataTab, TheRenderedImageSizesTheRenderingAreaAndAnItemWithoutFormatsGetsTheFixedList)
{
    Trov trov = formulaWithData();
    tab.present(trov);
    // The size the area has before any picture was delivered.
    EXPECT_DOUBLE_EQ(tab.renderedContainerWidth(), 700);
    EXPECT_DOUBLE_EQ(tab.renderedContainerHeight(), 80);
    tab.updateRenderedImage(trov); // no image yet: the spinner runs
    EXPECT_TRUE(tab.renderingSpinner()->isAnimating());
    trov.renderedResultImage = sampleOriginal();
    trov.renderedResultImageSize = QSizeF(320, 90);
    tab.updateRenderedImage(trov);
    EXPECT_FALSE(tab.renderingSpinner()->isAnimating());
    // The fixture's layout ignores the picture's 320 by 90 and answers 800 by at most 120, so the
    // width of 800 and the image height of 120 come from there. The area around the image is 110
    // high.
    EXPECT_DOUBLE_EQ(tab.renderedContainerWidth(), 800);
    EXPECT_DOUBLE_EQ(tab.renderedContainerHeight(), 110);
    EXPECT_DOUBLE_EQ(tab.renderedImageViewHeight(), 120);

    Trov bare = formulaWithData(QStringLiteral("bare"));
    // The item arrives with an empty list, and the formats area then takes its fixed height
    // instead of one counted from rows.
    bare.dataFormats.formats.clear();
    tab.present(bare);
    tab.updateDataFormats(bare);
    EXPECT_DOUBLE_EQ(tab.formatsContainerHeight(), TrovDataResultViewController::kNoFormatsHeight);
}

TEST_F(DataTab, TheSharedViewMovesInAndOutAndTheKeysLeaveThroughTheEdges)
{
    QWidget shared;
    const Trov trov = formulaWithData();
    tab.present(trov);
    EXPECT_EQ(tab.setContentView(&shared), &tab);
    EXPECT_EQ(shared.parentWidget(), tab.renderingContainer());
    // The view keeps its place in the tab. Taking it out of the widget tree is the work of
    // removeContentView.
    tab.setContentView(nullptr); // only the reference goes
    EXPECT_EQ(shared.parentWidget(), tab.renderingContainer());
    // Given again, because the tab has just let go of its reference and removal works on the view
    // it remembers.
    tab.setContentView(&shared);
    tab.removeContentView();
    EXPECT_EQ(shared.parentWidget(), nullptr);

    // The tab has no row to go to past either end, so it passes the move to its delegate, which
    // may go on to another item or tab.
    tab.didSelectNextOverLastRow();
    tab.didSelectPreviousBeforeFirstRow();
    EXPECT_EQ(container.moves, QStringList({"next", "previous"}));
    EXPECT_TRUE(tab.isSelectable());
}

TEST_F(DataTab, WithoutADelegateNothingLeavesTheTab)
{
    const Trov trov = formulaWithData();
    tab.present(trov);
    tab.updateDataFormats(trov);
    tab.setDelegate(nullptr);
    // The row is selected in the list, but with nobody to receive the copy the pick is not
    // remembered either, as the last check shows.
    tab.formatsViewController().selectCellAt(rowOf(*tab.contentController(), FormatType::asciiMath), true);
    tab.didHitEnterOnCellAt(IndexPath{rowOf(*tab.contentController(), FormatType::csv), 0});
    tab.didSelectNextOverLastRow();
    EXPECT_TRUE(container.actions.isEmpty());
    EXPECT_TRUE(container.moves.isEmpty());
    EXPECT_FALSE(carrier.formatsPriority.contains(ContainerTabItemType::data));
}

// --- Empty-result tab ---------------------------------------------------------------------

TEST_F(EmptyTab, TheOriginalLoadsWhenTheTabIsShownAndCopyOpenAndRetryWork)
{
    const Trov trov = emptyItem();
    tab.present(trov);
    EXPECT_TRUE(images->requests.isEmpty()); // not when presented
    // A call with no view is what showing this tab amounts to here: it has no rendered content to
    // host, returns itself, and starts loading the original.
    EXPECT_EQ(tab.setContentView(nullptr), &tab);
    ASSERT_EQ(images->requests.size(), 1);
    // Both buttons need the image itself, so they stay disabled until it has arrived, and also
    // after a failed load.
    EXPECT_FALSE(tab.copyOriginButton()->isEnabled());
    EXPECT_FALSE(tab.openOriginButton()->isEnabled());
    tab.setContentView(nullptr); // the same item: no second request
    EXPECT_EQ(images->requests.size(), 1);

    images->answer(QImage());
    EXPECT_FALSE(tab.originRetryButton()->isHidden());
    EXPECT_FALSE(tab.copyOriginButton()->isEnabled());
    tab.onRetryDownloadImage();
    ASSERT_EQ(images->requests.size(), 1);
    images->answer(sampleOriginal());
    EXPECT_TRUE(tab.copyOriginButton()->isEnabled());
    EXPECT_TRUE(tab.openOriginButton()->isEnabled());

    tab.copyOriginButton()->click();
    tab.openOriginButton()->click();
    tab.tryAgainButton()->click();
    EXPECT_EQ(container.lines(), QStringList({QStringLiteral("copy %1").arg(int(FormatType::originImage)),
                                              "openOrigin", "takeScreenshot"}));
    // The action carries the item with the loaded image filled in, though the item presented had
    // none. The receiver can copy it without loading again.
    EXPECT_FALSE(container.actions.first().trov()->originImage.isNull());
    // This tab stores its choices under the Original kind and has no entry of its own.
    EXPECT_EQ(carrier.formatsPriority.value(ContainerTabItemType::origin).type, FormatType::originImage);
    EXPECT_TRUE(tab.isCopiedBadgeVisible());
    // Once the image is the thing copied, no list row is selected, so the arrow keys have to be
    // caught by the monitor.
    EXPECT_TRUE(tab.isKeyMonitorStarted());
    EXPECT_FALSE(tab.isSelectable());
}

TEST_F(EmptyTab, ACopyBeforeTheImageArrivesWaitsForIt)
{
    const Trov trov = emptyItem();
    tab.present(trov);
    // The tab has not been shown yet, so the copy itself has to start the load. The wanted format
    // is held until the answer and cleared as soon as it is sent.
    tab.copyOriginImage();
    EXPECT_TRUE(container.actions.isEmpty());
    EXPECT_TRUE(tab.scheduledCopingFormat().has_value());
    ASSERT_EQ(images->requests.size(), 1);
    images->answer(sampleOriginal());
    EXPECT_EQ(container.lines(), QStringList{QStringLiteral("copy %1").arg(int(FormatType::originImage))});
    EXPECT_FALSE(tab.scheduledCopingFormat().has_value());

    // Another item before the image: the waiting copy is dropped.
    container.actions.clear();
    tab.present(emptyItem(QStringLiteral("e2")));
    tab.copyOriginImage();
    // Presenting e3 clears the waiting copy at once. The answer that follows must not put an image
    // on the clipboard that nobody asked for under this item.
    tab.present(emptyItem(QStringLiteral("e3")));
    EXPECT_FALSE(tab.scheduledCopingFormat().has_value());
    images->answer(sampleOriginal());
    EXPECT_TRUE(container.actions.isEmpty());
}

TEST_F(EmptyTab, AddressRowsAreCopiedAndThePreferredOneIsPreselected)
{
    const Trov trov = emptyItem();
    tab.present(trov);
    EXPECT_TRUE(tab.isCovered());
    tab.updateDataFormats(trov);
    EXPECT_FALSE(tab.isCovered());
    const FormatsContentController &content = *tab.contentController();
    // No heading here, unlike in the Data tab, so the rows are 0 to 2 and row 0 is already a
    // format.
    ASSERT_EQ(content.contentRows.size(), 3);
    const QString address = QStringLiteral("https://img.example.com/empty-1.png");

    struct Case {
        FormatType type;
    } cases[] = {{FormatType::urlRaw}, {FormatType::urlMarkdown}, {FormatType::urlHTML}};
    for (const Case &c : cases) {
        container.actions.clear();
        tab.formatsViewController().selectCellAt(rowOf(content, c.type), true);
        ASSERT_EQ(container.lines(), QStringList{QStringLiteral("copy %1").arg(int(c.type))});
        // All three rows carry the same plain address as data; the type says how it is to be
        // written.
        EXPECT_EQ(container.actions.first().format()->data, address);
        EXPECT_EQ(carrier.formatsPriority.value(ContainerTabItemType::origin).type, c.type);
    }

    // The remembered markdown row on the next item: selected and copied, not stored again.
    carrier.formatsPriority.clear();
    carrier.setPreferredFormat(ContainerTabItemType::origin, listFormatOf(FormatType::urlMarkdown));
    tab.present(emptyItem(QStringLiteral("e2")));
    // Cleared after presenting, so the single line below comes from the selection of the preferred
    // format.
    container.actions.clear();
    tab.selectPreferredFormat();
    EXPECT_EQ(container.lines(), QStringList{QStringLiteral("copy %1").arg(int(FormatType::urlMarkdown))});
    // The reference taken for the first item is used on; the tab refills its content controller
    // instead of replacing it.
    EXPECT_EQ(tab.formatsViewController().selectedIndex(), rowOf(content, FormatType::urlMarkdown));

    // Nothing stored: the raw address.
    carrier.formatsPriority.clear();
    tab.present(emptyItem(QStringLiteral("e3")));
    container.actions.clear();
    tab.selectPreferredFormat();
    EXPECT_EQ(container.lines(), QStringList{QStringLiteral("copy %1").arg(int(FormatType::urlRaw))});

    // A reported row outside the list copies the raw-address format with empty data.
    container.actions.clear();
    // Row 7 is past the three rows. The Data tab ignores such a row, while this tab still sends
    // one copy action.
    tab.didSelectCellAt(IndexPath{7, 0}, false);
    ASSERT_EQ(container.actions.size(), 1);
    EXPECT_EQ(container.actions.first().format()->type, FormatType::urlRaw);
    EXPECT_TRUE(container.actions.first().format()->data.isEmpty());
}

// An item whose picture has no address (the service gave it none) still
// lists the three address rows, empty.
TEST_F(EmptyTab, WithoutAPictureAddressTheThreeAddressRowsAreEmpty)
{
    tab.present(Trov::initFromDictionary(serviceItem(QStringLiteral("e0"), QString(), QString(), 0, false))
                    .value_or(Trov()));
    const FormatsContentController &content = *tab.contentController();
    ASSERT_EQ(content.contentRows.size(), 3);
    const FormatType order[] = {FormatType::urlRaw, FormatType::urlMarkdown, FormatType::urlHTML};
    for (int row = 0; row < 3; ++row) {
        // std::get throws if a row is not a format, so a heading in the list would fail the test
        // here.
        const auto &format = std::get<TrovOutputFormatV2>(content.contentRows[row]);
        EXPECT_EQ(format.type, order[row]);
        EXPECT_TRUE(format.data.isEmpty());
    }
    EXPECT_EQ(tab.formatsViewController().numberOfRowsInTableView(tab.formatsViewController().tableView()), 3);

    // Nothing to copy there: no row is chosen for the user and none copies,
    // so the clipboard keeps what it holds; the image still can be copied.
    tab.selectPreferredFormat();
    EXPECT_EQ(tab.formatsViewController().selectedIndex(), -1);
    // Even a direct selection is refused, so the index stays at -1 and neither the delegate nor
    // the carrier hears of it.
    tab.formatsViewController().selectCellAt(1, true);
    EXPECT_EQ(tab.formatsViewController().selectedIndex(), -1);
    EXPECT_TRUE(container.actions.isEmpty());
    EXPECT_FALSE(carrier.formatsPriority.contains(ContainerTabItemType::origin));
    tab.setContentView(nullptr);
    images->answer(sampleOriginal());
    // The image does not depend on the address rows, so once it is loaded it can be copied as
    // usual.
    tab.onCopyOrigin();
    EXPECT_EQ(container.lines(), QStringList{QStringLiteral("copy %1").arg(int(FormatType::originImage))});
}

TEST_F(EmptyTab, ThePreferredOriginalImageIsCopiedAsSoonAsItLoads)
{
    // Here the remembered choice is the image and not a row. Selecting it means loading first, and
    // the copy follows with the answer.
    carrier.setPreferredFormat(ContainerTabItemType::origin, TrovEmptyResultViewController::originImageFormat());
    tab.present(emptyItem());
    tab.selectPreferredFormat();
    // The request comes from the preselection, as the tab has not been given a content view in
    // this test.
    ASSERT_EQ(images->requests.size(), 1);
    EXPECT_TRUE(container.actions.isEmpty());
    images->answer(sampleOriginal());
    EXPECT_EQ(container.lines(), QStringList{QStringLiteral("copy %1").arg(int(FormatType::originImage))});
    EXPECT_TRUE(tab.isCopiedBadgeVisible());
}

TEST_F(EmptyTab, TheKeysLeadFromTheCopiedImageBackIntoTheList)
{
    tab.present(emptyItem());
    tab.setContentView(nullptr);
    images->answer(sampleOriginal());
    // The image acts as one more stop after the last row, and reaching it copies it.
    tab.didSelectNextOverLastRow(); // Down on the last row copies the image
    EXPECT_TRUE(tab.isKeyMonitorStarted());
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    // A null result means the key was used up and is not passed on. Up leaves the image for the
    // row above it, the last of the three, which has index 2.
    EXPECT_EQ(tab.upArrowDidPressWithEvent(&up), nullptr);
    EXPECT_FALSE(tab.isKeyMonitorStarted());
    EXPECT_EQ(tab.formatsViewController().selectedIndex(), 2);
    // The badge belongs to the image, so it goes when the selection returns to the list.
    EXPECT_FALSE(tab.isCopiedBadgeVisible());
    // Moving up from the first row leads to the image as well. Down from there comes back in at
    // row 0, so the keys run in a circle.
    tab.didSelectPreviousBeforeFirstRow();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    tab.downArrowDidPressWithEvent(&down);
    EXPECT_EQ(tab.formatsViewController().selectedIndex(), 0);
}

TEST_F(EmptyTab, TheDataTabOnlyMembersDoNothingHere)
{
    const Trov trov = emptyItem();
    tab.present(trov);
    // The type is one this tab lists, and still no copy is sent: requests by type are served by
    // the Data tab.
    tab.selectFormatOfType(FormatType::urlRaw);
    tab.updateRenderedImage(trov);
    tab.removeContentView();
    EXPECT_TRUE(container.actions.isEmpty());
    tab.setDelegate(nullptr);
    // No image was loaded, so the button is disabled, and a click on a disabled button does
    // nothing. Enabling it by hand lets the click reach the handler, which then finds no delegate.
    tab.openOriginButton()->setEnabled(true);
    tab.openOriginButton()->click();
    tab.tryAgainButton()->click();
    EXPECT_TRUE(container.actions.isEmpty());
}
