// The history window over a scripted item list: counts, the reload rule,
// paging, cell reuse, the list type switch and the actions it raises.
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "HistoryTestSupport.h"
#include "foundation/ApplicationController.h"
#include "foundation/ApplicationControllerStorage.h"
#include "library/LibraryScenes.h"
#include "platform/NotificationCenter.h"
#include "platform/Scheduler.h"
#include "platform/Storyboard.h"
#include "platform/UserDefaults.h"
#include "session/SessionFakes.h"
#include "store/TrovsObserver.h"
#include "support/QtPrinters.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace vtt::test;

namespace {

class ListWindowTest : public ::testing::Test {
protected:
    // Settings are cleared before each test, so a stored list type or shortcut does not leak into
    // the next one. The window is created later, in open, which leaves room to store settings
    // first.
    void SetUp() override { UserDefaults::resetStandardForTesting(); }
    // The current session is global and would otherwise stay signed in for the following tests.
    void TearDown() override { UserSession::setCurrent(nullptr); }

    // Fills the source before the window is built and sets the delegate before the view is shown,
    // because the first layout may already ask for the next page and that request has to be
    // recorded.
    TrovListViewController &open(QList<Trov> trovs, QSize size = QSize(720, 560))
    {
        source->trovs = std::move(trovs);
        window = std::make_unique<TrovListViewController>(source, images);
        window->setDelegate(&delegate);
        window->view()->resize(size);
        window->view()->show();
        return *window;
    }
    CollectionView &grid() { return *window->collectionView(); }
    // Posts the change the window listens for, with three cases: true, false, or no key at all
    // when the flag is nullopt. Tests check the result on the next line, so the window has to
    // react within the post.
    void postChange(std::optional<bool> required)
    {
        QVariantMap info;
        if (required)
            info.insert(QStringLiteral("isRequiredGalleryUpdate"), *required);
        NotificationCenter::defaultCenter().post(didChangeTrovsNotificationName, {}, info);
    }
    // Writes the raw number, not the enum, so that a test can also store a value no list type has.
    // Call it before open when the window should start with it.
    void storeListType(qint64 raw)
    {
        ApplicationController::userDefaults().setInteger(QStringLiteral("galleryListTypeKey"), raw);
    }

    TempHome home;
    // Time stands still until a test advances it, which lets delayed scrolling be checked to a
    // hundredth of a second.
    ScopedManualClock clock;
    std::shared_ptr<ScriptedTrovSource> source = std::make_shared<ScriptedTrovSource>();
    std::shared_ptr<ManualListImages> images = std::make_shared<ManualListImages>();
    RecordingListDelegate delegate;
    // Declared last, so it is destroyed first, while the delegate, images and source it was given
    // still exist.
    std::unique_ptr<TrovListViewController> window;
};

TEST_F(ListWindowTest, TheCountShowsAsSoonAsTheWindowIsLoaded)
{
    // The store's count, before any change or reload (after a restart, or a
    // sign-in whose first pass came before the window).
    source->storedCount = 7;
    open(historyTrovs(3));
    EXPECT_EQ(window->totalCountLabel()->text(), "7 Trovs");
}

TEST_F(ListWindowTest, CountsAndTheEmptyState)
{
    open({});
    EXPECT_EQ(window->totalCountLabel()->text(), "0 Trovs");
    EXPECT_FALSE(window->helpView()->isHidden());
    window->reload();
    EXPECT_EQ(window->totalCountLabel()->text(), "0 Trovs");

    // With storedCount unset the count follows the list, so one item gives the singular "1 Trov".
    // The help view goes away with the first item.
    source->trovs = historyTrovs(1);
    postChange(true);
    EXPECT_EQ(window->totalCountLabel()->text(), "1 Trov");
    EXPECT_TRUE(window->helpView()->isHidden());
    source->storedCount = 12; // the store counts what it holds, not the loaded pages
    // This change does not ask for a grid reload, yet the count must be refreshed: the label does
    // not depend on the flag.
    postChange(false);
    EXPECT_EQ(window->totalCountLabel()->text(), "12 Trovs");
}

TEST_F(ListWindowTest, TheEmptyStateHintNamesTheCaptureShortcutTheUserSet)
{
    open({});
    EXPECT_EQ(window->bottomDescriptionLabel()->text(), "Or enter Ctrl+Super+M on your keyboard.");
    ApplicationController::setGetLatexHotKey(StoredHotKey{40, 2048}); // Alt+K
    // The shortcut changes while the window is open. Hiding and showing the view gives it the
    // occasion to write the hint again.
    window->view()->hide();
    window->view()->show();
    EXPECT_EQ(window->bottomDescriptionLabel()->text(), "Or enter Alt+K on your keyboard.");
}

TEST_F(ListWindowTest, TheGridReloadsOnlyWhenTheChangeAsksForIt)
{
    open(historyTrovs(6));
    ASSERT_EQ(grid().numberOfItems(), 6);
    const QString firstShown = qobject_cast<TrovListCollectionViewItem *>(grid().itemAt(0))->trov()->id;

    // The source has seven items from here on, but the grid keeps showing six until a change asks
    // for a reload. The row with true therefore has to come last: once reloaded, the grid could no
    // longer show that the other two left it alone.
    source->trovs.prepend(historyTrov("new", historyNow()));
    const struct {
        std::optional<bool> flag;
        int items;
    } cases[] = {{std::nullopt, 6}, {false, 6}, {true, 7}};
    for (const auto &c : cases) {
        postChange(c.flag);
        // The failure message prints 1, 0, or -1 for a change without the flag.
        EXPECT_EQ(grid().numberOfItems(), c.items) << (c.flag ? int(*c.flag) : -1);
    }
    EXPECT_EQ(firstShown, "T00000");
    EXPECT_EQ(qobject_cast<TrovListCollectionViewItem *>(grid().itemAt(0))->trov()->id, "new");
}

// A synchronisation's reload while a card has the keyboard: the card of the
// same item takes it (where the item went), else the one in its place, and
// Tab goes on from there, not from the top.
TEST_F(ListWindowTest, AReloadLeavesTheKeyboardWithTheSameItem)
{
    open(historyTrovs(6));
    window->view()->activateWindow();
    // Qt reports a focus widget only for the active window, and activation may take some event
    // loop turns.
    ASSERT_TRUE(waitUntil([&] { return window->view()->isActiveWindow(); }));
    // Gives a readable text when the focus is on something other than a card, so a failure says so
    // instead of crashing on a null pointer.
    const auto focusedId = [] {
        const auto *cell = qobject_cast<TrovListCollectionViewItem *>(QApplication::focusWidget());
        return cell && cell->trov() ? cell->trov()->id : QStringLiteral("<no card>");
    };
    const auto removeItem = [this](const QString &id) {
        source->trovs.removeIf([&](const Trov &trov) { return trov.id == id; });
    };
    // The rows build on one another, as the list is not reset. After the first it is new, T00000
    // to T00005. The second removes T00003, and T00004 moves into its place and takes the
    // keyboard, with T00005 next. The third removes T00005 at the end; no card follows, so the
    // keyboard falls back to T00004, now the last.
    const struct {
        const char *name;
        QString focused;
        std::function<void()> change;
        QString after;
        std::optional<QString> next; // Tab from there; none past the last card
    } cases[] = {
        {"a new item above it", "T00002", [&] { source->trovs.prepend(historyTrov("new", historyNow())); }, "T00002",
         "T00003"},
        {"its item removed", "T00003", [&] { removeItem("T00003"); }, "T00004", "T00005"},
        {"the last item removed", "T00005", [&] { removeItem("T00005"); }, "T00004", std::nullopt},
        {"its item changed", "T00001", [&] { source->trovs[1] = historyTrov("T00001", historyNow().addSecs(-10)); },
         "T00001", "T00002"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CollectionViewItem *card = nullptr;
        // The card is looked up again for each row, since a reload may have given the cells to
        // other items.
        for (CollectionViewItem *cell : grid().visibleItems())
            if (qobject_cast<TrovListCollectionViewItem *>(cell)->trov()->id == c.focused)
                card = cell;
        ASSERT_NE(card, nullptr);
        card->setFocus(Qt::TabFocusReason);
        c.change();
        postChange(true);
        EXPECT_EQ(focusedId(), c.after);
        // The key goes to whatever has the focus after the reload, so this also shows that the Tab
        // order continues from that card.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (c.next) {
            EXPECT_EQ(focusedId(), *c.next);
        }
    }
}

TEST_F(ListWindowTest, AnAppendedPageAddsItsCellsAndKeepsThoseOnScreen)
{
    open(historyTrovs(100));
    // A copy of the cell pointers by item index. Comparing it later proves that the very same
    // cells stayed, not just equal ones.
    const QMap<int, CollectionViewItem *> onScreen = grid().visibleItems();
    ASSERT_FALSE(onScreen.isEmpty());
    ColumnsLayout *layout = window->columnsLayout();
    const int computed = layout->recalculationCount();
    // A page change carries the reload flag together with the appended items. With the items the
    // window can extend the grid; the flag alone would mean a full reload.
    const auto postPage = [](const QList<Trov> &page) {
        NotificationCenter::defaultCenter().post(
            didChangeTrovsNotificationName, {},
            QVariantMap{{QStringLiteral("isRequiredGalleryUpdate"), true}, {appendedTrovsKey, QVariant::fromValue(page)}});
    };

    const QList<Trov> all = historyTrovs(260);
    source->trovs = all.mid(0, 150);
    // The page covers items 100 to 149 and starts exactly where the 100 shown items end, so it can
    // be appended.
    postPage(all.mid(100, 50));
    EXPECT_EQ(grid().numberOfItems(), 150);
    EXPECT_EQ(layout->cache().size(), 150);
    EXPECT_EQ(layout->recalculationCount(), computed); // the first 100 frames were kept
    EXPECT_EQ(grid().visibleItems(), onScreen);        // and so were the cells on screen
    grid().scrollToY(grid().verticalScrollBar()->maximum());
    ASSERT_NE(grid().itemAt(149), nullptr);
    EXPECT_EQ(qobject_cast<TrovListCollectionViewItem *>(grid().itemAt(149))->trov()->id, "T00149");

    // A page that does not continue what the grid shows reloads it.
    source->trovs = all;
    // The grid shows 150 items, but this page starts at 200, which leaves 150 to 199 uncovered.
    // The window reloads from the source, gets all 260 and computes the frames once more.
    postPage(all.mid(200, 50));
    EXPECT_EQ(grid().numberOfItems(), 260);
    EXPECT_EQ(layout->recalculationCount(), computed + 1);
}

TEST_F(ListWindowTest, AShortHistoryAsksForTheNextPageAtEachBoundsChangeAfterTheLastAnswer)
{
    open(historyTrovs(2));
    window->boundsChanged();
    auto pages = delegate.ofKind(NavigationAction::Case::requestNextPage);
    // Opening the window may already have asked, so the test takes the number of requests as it
    // finds it and compares against that.
    ASSERT_GE(pages.size(), 1u);
    const size_t asked = pages.size();
    EXPECT_TRUE(window->isRequstedNextPage());
    window->boundsChanged(); // one request at a time
    EXPECT_EQ(delegate.ofKind(NavigationAction::Case::requestNextPage).size(), asked);

    // The first call fetches the completion stored in the action, the second runs it. That ends
    // the request and clears the flag, but the next page is asked for only at the next bounds
    // change.
    pages.back().pageCompletion()();
    EXPECT_FALSE(window->isRequstedNextPage());
    window->boundsChanged();
    EXPECT_EQ(delegate.ofKind(NavigationAction::Case::requestNextPage).size(), asked + 1);
}

TEST_F(ListWindowTest, ALongHistoryAsksForTheNextPageOnlyAtTheEnd)
{
    open(historyTrovs(100));
    // With 100 items the content is far longer than the view, so a bounds change at the top is no
    // reason to ask.
    window->boundsChanged();
    EXPECT_TRUE(delegate.ofKind(NavigationAction::Case::requestNextPage).empty());
    // Ten pixels short of the end is still not the end; only the maximum raises the request, and
    // exactly one.
    grid().scrollToY(grid().verticalScrollBar()->maximum() - 10);
    EXPECT_TRUE(delegate.ofKind(NavigationAction::Case::requestNextPage).empty());
    grid().scrollToY(grid().verticalScrollBar()->maximum());
    EXPECT_EQ(delegate.ofKind(NavigationAction::Case::requestNextPage).size(), 1u);
}

TEST_F(ListWindowTest, WithoutAHandlerNothingIsMarkedAsRequested)
{
    // Set before open, since opening can already lead to a request. The flag must stay false
    // without a handler: nobody would run the completion that clears it, and paging would stop for
    // good.
    delegate.hasHandler = false;
    open(historyTrovs(2));
    window->boundsChanged();
    EXPECT_FALSE(window->isRequstedNextPage());
    window->onUpgradeToPro(); // dropped, no crash
    EXPECT_TRUE(delegate.actions.empty());
}

TEST_F(ListWindowTest, ScrollingReusesAFewCellsAtTheCachedFrames)
{
    open(historyTrovs(250));
    const int firstScreen = grid().visibleItems().size();
    ASSERT_GT(firstScreen, 0);
    ColumnsLayout *layout = window->columnsLayout();
    const int computed = layout->recalculationCount();
    // Steps through the whole list 400 pixels at a time, so cells keep leaving at the top and
    // coming back in at the bottom.
    for (double y = 0; y < grid().verticalScrollBar()->maximum(); y += 400) {
        grid().scrollToY(y);
        for (auto it = grid().visibleItems().begin(); it != grid().visibleItems().end(); ++it) {
            const QRectF frame = layout->cache().at(it.key()).frame;
            // Cached frames are in content coordinates and a cell's position is in view
            // coordinates, hence the scroll offset is taken off: a frame at y 1000 seen from
            // offset 400 sits at 600. The id check after it shows that a reused cell has taken on
            // its new item.
            EXPECT_EQ(it.value()->pos(), QPoint(qRound(frame.x()), qRound(frame.y()) - int(y)));
            EXPECT_EQ(qobject_cast<TrovListCollectionViewItem *>(it.value())->trov()->id, source->trovs[it.key()].id);
        }
    }
    EXPECT_EQ(layout->recalculationCount(), computed); // scrolling never recomputes frames
    // Eight cells above the first screenful is the allowance for rows partly in view; 250 items
    // must not mean 250 cells.
    EXPECT_LE(grid().createdItemCount(), firstScreen + 8);
    EXPECT_GT(grid().pooledItemCount(), 0);
}

TEST_F(ListWindowTest, TheListTypeSwitchKeepsThePlaceInTheRow)
{
    // A card is 167 high with one image and 298 with both, 131 more. At 500 two rows lie above, so
    // the position moves by 2 * 131 = 262 to 762, and back again the other way. Original and
    // rendered cards are equally high, so 500 stays.
    const struct {
        double from;
        GalleryListType oldType;
        GalleryListType newType;
        double to;
    } cases[] = {
        {500, GalleryListType::rendered, GalleryListType::both, 762},
        {762, GalleryListType::both, GalleryListType::rendered, 500},
        {500, GalleryListType::original, GalleryListType::rendered, 500},
        {0, GalleryListType::both, GalleryListType::original, 0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(TrovListViewController::restoredScrollPosition(c.from, c.oldType, c.newType), c.to);

    storeListType(1);
    open(historyTrovs(60));
    EXPECT_EQ(window->listType(), GalleryListType::rendered);
    // The segments run Original, Rendered, Both, which is not the order of the stored numbers:
    // Both is segment 2 but is stored as 0.
    EXPECT_EQ(window->listTypeSwitcher()->selectedSegment(), 1);
    grid().scrollToY(500);

    window->listTypeSwitcher()->click(2); // Both
    EXPECT_EQ(window->listType(), GalleryListType::both);
    EXPECT_EQ(source->typesSet.back(), GalleryListType::both);
    EXPECT_EQ(ApplicationController::userDefaults().integer(QStringLiteral("galleryListTypeKey")), 0);
    EXPECT_EQ(window->columnsLayout()->cache().at(0).frame.height(), 298);
    // The new frames are there at once, but the scroll position follows about 0.2 s later: not yet
    // after 0.19 s, done after 0.21 s.
    clock.clock.advance(0.19);
    EXPECT_NE(grid().contentOffsetY(), 762);
    clock.clock.advance(0.02);
    EXPECT_EQ(grid().contentOffsetY(), 762);

    window->listTypeSwitcher()->click(0); // Original
    clock.clock.advance(0.21);
    EXPECT_EQ(grid().contentOffsetY(), 500);
    // No time is advanced here. The card height does not change between these two types, so the
    // position is right straight away.
    window->listTypeSwitcher()->click(1); // Rendered: at once
    EXPECT_EQ(grid().contentOffsetY(), 500);
    EXPECT_EQ(window->columnsLayout()->cache().at(0).frame.height(), 167);
}

TEST_F(ListWindowTest, AStoredListTypeOutOfRangeReadsAsBoth)
{
    // No list type has this number. The window must fall back to Both, and the switcher must agree
    // with it.
    storeListType(5);
    open(historyTrovs(3));
    EXPECT_EQ(window->listType(), GalleryListType::both);
    EXPECT_EQ(window->listTypeSwitcher()->selectedSegment(), 2);
}

TEST_F(ListWindowTest, ClicksAndCellButtonsBecomeNavigationActions)
{
    open(historyTrovs(4));
    CollectionViewItem *second = grid().itemAt(1);
    ASSERT_NE(second, nullptr);
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(100, 60));
    auto opened = delegate.ofKind(NavigationAction::Case::openTrov);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].trov()->id, "T00001");
    // Opening an item leaves nothing selected in the grid.
    EXPECT_TRUE(grid().selectionIndexPaths().isEmpty());

    window->userDidChooseOpenTrovWebWith(QUrl("https://app.vantrel.example/ada/trovs/T00001"));
    ASSERT_EQ(delegate.ofKind(NavigationAction::Case::openTrovWebURL).size(), 1u);

    // The remove button only asks for a confirmation. The cell passes an id, and the window finds
    // the item for it in its list.
    qobject_cast<TrovListCollectionViewItem *>(grid().itemAt(2))->removeButton()->click();
    ASSERT_EQ(delegate.confirmations.size(), 1u);
    EXPECT_EQ(delegate.confirmations[0].id, "T00002");
    // An id that is not in the list is dropped, so the number of confirmations stays at one.
    window->userDidChooseRemoveWithTrovID("unknown");
    EXPECT_EQ(delegate.confirmations.size(), 1u);
    EXPECT_TRUE(delegate.ofKind(NavigationAction::Case::deleteTrov).empty()); // the confirmation sends it

    window->upgradeProButton()->click();
    EXPECT_EQ(delegate.ofKind(NavigationAction::Case::upgradeAccount).size(), 1u);
}

TEST_F(ListWindowTest, OnlyTheNewestItemOfTheLastMinuteIsMarkedRecent)
{
    // Both items are less than a minute old, so age alone would mark the two of them; being first
    // in the list decides.
    QList<Trov> trovs{historyTrov("now", historyNow().addSecs(-10)), historyTrov("also", historyNow().addSecs(-20))};
    open(trovs);
    auto *first = qobject_cast<TrovListCollectionViewItem *>(grid().itemAt(0));
    auto *second = qobject_cast<TrovListCollectionViewItem *>(grid().itemAt(1));
    EXPECT_TRUE(first->isRecent);
    EXPECT_FALSE(second->isRecent);
    EXPECT_EQ(first->dateLabel()->palette().color(QPalette::WindowText), QColor(15, 15, 15));
    EXPECT_EQ(second->dateLabel()->palette().color(QPalette::WindowText), QColor(70, 70, 71));
}

TEST_F(ListWindowTest, TheRemainingFreeItemsRowFollowsTheAccount)
{
    open(historyTrovs(1));
    // Without an account the row takes no height. It opens to 30 once the account's remaining
    // number is known.
    EXPECT_EQ(window->upgradeProConstraint(), 0);
    EXPECT_TRUE(window->bottomSeparatorView()->isHidden());

    SessionRecords::Info info;
    info.username = QStringLiteral("ada");
    info.remainingTrovs = 7;
    auto session = UserSession::create({QStringLiteral("ada@example.com"), QStringLiteral("tok")}, {}, {true, true},
                                       info, std::nullopt, std::nullopt,
                                       std::make_shared<ApplicationControllerStorage>(),
                                       std::make_shared<FakeUserApi>());
    UserSession::setCurrent(session);
    // Posted after the session is in place, because the window reads the current account when it
    // hears this.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(UserSession::didChangeUserInfoNotificationName));
    EXPECT_EQ(window->remainingTrovsLabel()->text(), "Free Trovs remaining: 7");
    EXPECT_EQ(window->upgradeProConstraint(), 30);
    EXPECT_FALSE(window->bottomSeparatorView()->isHidden());

    // With an account, the cell's web button names the item's page.
    auto *cell = qobject_cast<TrovListCollectionViewItem *>(grid().itemAt(0));
    // The same button does nothing without a signed-in user; the address is built from the
    // account's username and the item's id.
    cell->openTrovWebButton()->click();
    auto web = delegate.ofKind(NavigationAction::Case::openTrovWebURL);
    ASSERT_EQ(web.size(), 1u);
    EXPECT_EQ(web[0].url().toString(), "https://app.vantrel.example/ada/trovs/T00000");
}

TEST_F(ListWindowTest, TheSceneIsRegisteredUnderItsStoryboardName)
{
    // The storyboard can be looked up by name only once the scenes are registered.
    library::registerScenes();
    Storyboard *board = Storyboard::named(QStringLiteral("List"));
    ASSERT_NE(board, nullptr);
    auto made = board->instantiateAs<TrovListViewController>(QStringLiteral("TrovListViewController"));
    EXPECT_NE(made, nullptr);
}

} // namespace
