// The result container presenting its item again (as after a change of the
// screen): the tabs reset and the item shown anew with what had arrived for
// it; nothing in editor mode. And the name each tab selection leaves with
// the crash client.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ResultWindowTestSupport.h"
#include "contracts/NavigationScreens.h"
#include "platform/Scheduler.h"
#include "result/tabs/TrovOCRResultViewController.h"
#include "support/CrashReports.h"
#include "support/QtPrinters.h"
#include "ui/TCXTabsControl.h"
#include "ui/TitledButton.h"

using namespace vtt;
using namespace vtt::test;
using ReloadCase = TrovResultAction::Case;
using ReloadKind = ContainerTabItemType;

namespace {

// An editor screen whose overrides are all empty. It fills the container's editor part, so a test
// can enter editor mode without a real editor. It answers that there is no unsaved typing, so the
// container is given no text to keep.
class ReloadEditor final : public ViewController, public TrovEditorScreen {
public:
    void setDelegate(TrovEditorViewControllerDelegate *) override {}
    void loadTrov(const Trov &, bool, double) override {}
    void clearEditor() override {}
    void save() override {}
    bool hasUnsavedTyping() const override { return false; }
    void keepTypingForChangedTrov(const Trov &) override {}
    void keepTypingForDeletedTrov() override {}
};

// Puts a container on recording tabs for Data, Original and the empty result, so a test can read
// which calls each tab received and in what order. The content part is left unset, and SetUp
// asserts that the container then supplies the real OCR tab. The actions the container sends out
// are collected in a list of their own.
class ContainerReload : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Done before and after each test, so that what one test leaves in the carrier cannot
        // steer the next.
        resetCarrier();
        ResultContainerParts parts;
        parts.webController = scriptedWebController;
        // Each factory hands its tab to the container and keeps a plain pointer to it. That
        // pointer is filled when the container runs the factory and is good only while the
        // container lives.
        parts.data = [this] {
            auto tab = std::make_unique<RecordingTab>();
            data = tab.get();
            return tab;
        };
        parts.origin = [this] {
            auto tab = std::make_unique<RecordingTab>();
            origin = tab.get();
            return tab;
        };
        parts.empty = [this] {
            auto tab = std::make_unique<RecordingTab>(false);
            empty = tab.get();
            return tab;
        };
        parts.editor = [] { return std::make_unique<ReloadEditor>(); };
        container = std::make_unique<TrovContainerResultViewController>(std::move(parts));
        container->setActionCompletion([this](const TrovResultAction &action) { actions.append(action); });
        container->view()->resize(800, 700);
        ocr = dynamic_cast<TrovOCRResultViewController *>(container->controllerForTab(ReloadKind::result));
        // Needs the cast to succeed and all three factories to have run by now; the tests use
        // these pointers without checking them again.
        ASSERT_TRUE(ocr && data && origin && empty);
    }
    void TearDown() override { resetCarrier(); }

    // Plays the arrival of an item in its order: the item itself, then its picture, then its
    // formats. A reload after this has all three to hand out again.
    void showFully(const Trov &trov, ItemKind kind)
    {
        container->presentTrov(trov, HistoryPosition{{Direction::forward, 0}, {Direction::backward, 2}}, {});
        container->updateTrov(withRenderedImage(trov));
        container->updateDataFormats(withFormats(trov, kind));
        // The container waits this long before it selects the preferred format. The clock stands
        // still unless moved, so without this step that selection would still be pending when the
        // test goes on.
        time.clock.advance(TrovContainerResultViewController::kPreferredFormatDelay);
    }
    // Keeps the container's own order, so a comparison notices a missing, an extra or a moved tab.
    QStringList titles() const
    {
        QStringList out;
        for (const ContainerTabItemPtr &item : container->tabItems())
            out << item->title;
        return out;
    }
    // Drops the records of the preparing steps, so that whatever a test finds afterwards came from
    // the reload. The item, the tabs and the selection stay as they are.
    void forget()
    {
        actions.clear();
        for (RecordingTab *tab : {data, origin, empty})
            tab->calls.clear();
    }

    // Declared before the container, so it is built first and destroyed last; the container's
    // delayed work has its clock for as long as the container exists.
    ScopedManualClock time;
    std::unique_ptr<TrovContainerResultViewController> container;
    TrovOCRResultViewController *ocr = nullptr;
    RecordingTab *data = nullptr;
    RecordingTab *origin = nullptr;
    RecordingTab *empty = nullptr;
    QList<TrovResultAction> actions;
};

} // namespace

TEST_F(ContainerReload, TheShownItemIsPresentedAgainWithWhatHadArrivedForIt)
{
    // Nothing shown: nothing to present.
    container->reloadCurrentTrov();
    EXPECT_TRUE(actions.isEmpty());
    EXPECT_TRUE(data->calls.isEmpty());

    const Trov trov = makeItem(ItemKind::formula, QStringLiteral("f1"));
    showFully(trov, ItemKind::formula);
    ASSERT_EQ(titles(), (QStringList{"OCR", "Data", "Original"}));
    // Index 1 is Data in the titles checked above (OCR 0, Data 1, Original 2). It is not the tab
    // first shown, so a reload that fell back to the default would be noticed.
    container->tabsControl()->selectItemAtIndex(1, true); // the user looks at the Data tab
    ASSERT_EQ(container->embeddedTab(), static_cast<TrovPresentable *>(data));
    forget();

    container->reloadCurrentTrov();
    // The tab shown is reset first; the tabs are given the item, its picture
    // and its formats again, and the one the user chose shows again.
    ASSERT_FALSE(data->calls.isEmpty());
    EXPECT_EQ(data->calls.first(), "reset");
    EXPECT_TRUE(data->calls.contains("present f1"));
    EXPECT_TRUE(data->calls.contains("formats f1"));
    // The Original tab is not the one on show, so it gets the item without a reset.
    EXPECT_FALSE(origin->calls.contains("reset"));
    EXPECT_TRUE(origin->calls.contains("present f1"));
    EXPECT_EQ(container->selectedTabKind(), std::optional<ReloadKind>(ReloadKind::data));
    // The renderer is asked again, the picture and the formats stay.
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.first().kind(), ReloadCase::refreshData);
    EXPECT_EQ(actions.first().trov()->id, "f1");
    EXPECT_EQ(titles(), (QStringList{"OCR", "Data", "Original"}));
    // The button depends on the rendered picture, so this shows that the picture reached the OCR
    // tab again and not just the recorders.
    EXPECT_TRUE(ocr->copyRenderedButton()->isEnabled());
    EXPECT_EQ(container->trov()->dataFormats, formatsFor(ItemKind::formula));
    EXPECT_FALSE(container->trov()->renderedResultImage.isNull());

    // An item without content or formats: its tab is reset and given the
    // item only.
    const Trov nothing = makeItem(ItemKind::empty, QStringLiteral("e1"));
    // This kind of item has a single tab. It carries the title Original but is backed by the
    // recorder made for the empty result.
    container->presentTrov(nothing, std::nullopt, {});
    forget();
    container->reloadCurrentTrov();
    EXPECT_EQ(titles(), QStringList{"Original"});
    EXPECT_EQ(empty->calls.first(), "reset");
    EXPECT_TRUE(empty->calls.contains("present e1"));
    EXPECT_FALSE(empty->calls.contains("formats e1"));
    EXPECT_FALSE(empty->calls.contains("rendered e1"));
}

TEST_F(ContainerReload, InEditorModeNothingIsPresentedAgain)
{
    const Trov trov = makeItem(ItemKind::formula, QStringLiteral("f2"));
    showFully(trov, ItemKind::formula);
    container->openEditorMode(formatOf(TrovOutputFormatV2::FormatType::latex, QStringLiteral("x^{2}+1")), trov, false);
    ASSERT_EQ(container->mode(), ResultContainerMode::editor);
    forget();
    container->reloadCurrentTrov();
    // The mode is unchanged, no action went out and neither recorder was called, so nothing was
    // presented behind the editor.
    EXPECT_EQ(container->mode(), ResultContainerMode::editor);
    EXPECT_TRUE(actions.isEmpty());
    EXPECT_TRUE(data->calls.isEmpty());
    EXPECT_TRUE(origin->calls.isEmpty());
}

TEST_F(ContainerReload, EachShownTabLeavesItsNameWithTheCrashClient)
{
    QTemporaryDir dir;
    const QString reports = dir.filePath("reports.jsonl");
    CrashReporter::configure(reports);
    showFully(makeItem(ItemKind::formula, QStringLiteral("f3")), ItemKind::formula);
    // Showing the item already writes entries. Their number marks where the user's picks begin,
    // and the loop below starts reading there.
    const qsizetype before = CrashReports::read(reports).keys.size();
    ASSERT_GT(before, 0); // the preferred tab, shown with the item
    EXPECT_EQ(CrashReports::read(reports).valueOf("user_action"), "select_result_tab");

    // The user picks Data, Original, then OCR.
    for (qsizetype index : {1, 2, 0})
        container->tabsControl()->selectItemAtIndex(index, true);
    const CrashReports written = CrashReports::read(reports);
    // Entries under other keys may lie between the picks, so the loop keeps those written as
    // user_action, in the order of writing.
    QStringList picked;
    for (qsizetype i = before; i < written.keys.size(); ++i)
        if (written.keys[i].first == "user_action")
            picked << written.keys[i].second;
    EXPECT_EQ(picked, (QStringList{"select_data_tab", "select_origin_tab", "select_result_tab"}));
    // Configured without the path while the folder still exists; the folder is removed when dir
    // goes out of scope.
    CrashReporter::configure();
}
