// The search list window against the repository and a loopback search
// service that has `total` hits for every query: paging, the page bar and
// counters, the state views, the list type, and the requests it raises.
#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <gtest/gtest.h>
#include <mutex>

#include "HistoryTestSupport.h"
#include "SyncHarness.h"
#include "foundation/DefaultsKeys.h"
#include "library/TrovSearchListViewController.h"
#include "platform/ProgressIndicator.h"
#include "ui/ButtonImages.h"
#include "ui/SettingsControls.h"

using namespace vtt;
using namespace vtt::test;
using Response = LoopbackService::Response;

namespace {

// Runs the search list window end to end: a page load goes through the shared repository to a
// loopback route, which answers with up to 50 made-up hits, and the window then fills its labels,
// page bar and grid. Tests steer the route through `total`, `failures` and `delay`, set before the
// request they are meant for, and read the requested offsets from `froms`. Answers arrive later
// than the call, so a test waits for the spinner to stop before it looks at the page. Image
// requests are held until a test answers them, and raised actions and removals collect in the
// delegate.
struct RecordingDelegate final : TrovSearchListViewControllerDelegate {
    NavigationActionCompletion actionCompletion() const override
    {
        return [this](const NavigationAction &action) { actions.append(action); };
    }
    void showRemoveTrovConfirmation(const Trov &trov) override { removals << trov.id; }
    // Mutable because actionCompletion is const: its lambda holds a pointer to a const delegate
    // and still has to append.
    mutable QList<NavigationAction> actions;
    QStringList removals;
};

class SearchListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the window is made and cleared in TearDown only after the window is gone, so
        // the window never outlives the sharing.
        TrovRepository::setShared(h.repository);
        h.loopback.route("POST", "/v1/search/trovs", [this](const LoopbackService::Request &request) {
            const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
            const qint64 from = body.value("from").toInteger();
            std::lock_guard lock(mutex);
            // Recorded before the failure check, so a request answered with an error shows up in
            // requestedFroms as well.
            froms.push_back(from);
            // Counts down, so failures = 1 breaks one request and the next one succeeds.
            if (failures > 0) {
                --failures;
                return Response::json(R"({"errors":"broken","message":"broken"})", 500);
            }
            QJsonArray hits;
            // The last page is cut at the total: with 137 hits, from = 100 gives 37 items, hit100
            // to hit136. An offset at or past the total gives none, while results still reports
            // the full total.
            for (qint64 i = from; i < std::min(total, from + 50); ++i)
                hits.append(QJsonObject{{"_score", 1.0},
                                        {"_source", QJsonObject{{"id", QString("hit%1").arg(i)},
                                                                {"text", "hit"},
                                                                {"created_at", "2026-02-01T10:00:00Z"},
                                                                {"modified_at", "2026-02-01T10:00:00Z"}}}});
            Response answer = Response::json(
                QJsonDocument(QJsonObject{{"hits", hits}, {"max_score", 1.0}, {"results", total}})
                    .toJson(QJsonDocument::Compact)
                    .toStdString());
            answer.delay = delay;
            return answer;
        });
        window = std::make_unique<TrovSearchListViewController>(images);
        window->setDelegate(&delegate);
        window->view()->resize(720, 500);
        window->view()->show();
    }
    void TearDown() override
    {
        window.reset();
        TrovRepository::setShared(nullptr);
    }

    // Loads the page and waits until its answer is shown.
    void load(const QString &query, int page)
    {
        window->loadPage(query, page);
        // The spinner rests after a failure too, so this also serves for a page that ends in an
        // error. The wait means something only if loadPage starts the spinner before it returns. A
        // failed assertion here leaves this helper, not the calling test.
        ASSERT_TRUE(waitUntil([&] { return !window->spinner()->isAnimating(); }));
    }
    QStringList segmentLabels() const
    {
        QStringList labels;
        for (int i = 0; i < window->pagesSegementedControl()->segmentCount(); ++i)
            labels << window->pagesSegementedControl()->label(i);
        return labels;
    }
    std::vector<qint64> requestedFroms()
    {
        std::lock_guard lock(mutex);
        return froms;
    }

    SyncHarness h;
    std::mutex mutex;
    qint64 total = 0;
    int failures = 0;
    std::chrono::milliseconds delay{0};
    std::vector<qint64> froms;
    RecordingDelegate delegate;
    std::shared_ptr<ManualListImages> images = std::make_shared<ManualListImages>();
    std::unique_ptr<TrovSearchListViewController> window;

    int gridItems() const { return window->collectionView()->numberOfItems(); }
    QString shownId(int index) const
    {
        // Empty when no cell is shown for the index or the cell has no item, so a missing cell
        // fails the comparison with an id instead of crashing.
        TrovListCollectionViewItem *cell = window->cellAt(index);
        return cell && cell->trov() ? cell->trov()->id : QString();
    }
};

} // namespace

TEST_F(SearchListTest, CountersAndThePageBarFollowTheTotalAndThePage)
{
    // One expected state. page counts from 0 and the labels from 1; selected is the segment's
    // position in the bar, not a page number.
    struct Row {
        qint64 total;
        int page;
        const char *count;
        const char *range;
        int bar;
        int firstLabel, lastLabel, selected;
        bool previous, next;
    };
    // 50 and 51 hits stand on either side of the one-page limit, where the range text and the bar
    // appear. 1000 hits make 20 pages, of which seven labels are shown: up to page 3 the bar stays
    // at 1 to 7, then it slides to keep the page in the middle. Page 10 has label 11, so the bar
    // runs from 8 to 14 with segment 3 selected. At the end it stops at 14 to 20, and page 19 sits
    // at segment 6.
    const Row rows[] = {
        {1, 0, "1 Trov", "", 0, 1, 1, 0, false, false},
        {50, 0, "50 Trovs", "", 0, 1, 1, 0, false, false},
        {51, 0, "51 Trovs", "1 - 50", 32, 1, 2, 0, false, true},
        {51, 1, "51 Trovs", "51 - 51", 32, 1, 2, 1, true, false},
        {137, 2, "137 Trovs", "101 - 137", 32, 1, 3, 2, true, false},
        {1000, 0, "1000 Trovs", "1 - 50", 32, 1, 7, 0, false, true},
        {1000, 3, "1000 Trovs", "151 - 200", 32, 1, 7, 3, true, true},
        {1000, 4, "1000 Trovs", "201 - 250", 32, 2, 8, 3, true, true},
        {1000, 10, "1000 Trovs", "501 - 550", 32, 8, 14, 3, true, true},
        {1000, 19, "1000 Trovs", "951 - 1000", 32, 14, 20, 6, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(QString("%1 hits, page %2").arg(row.total).arg(row.page).toStdString());
        total = row.total;
        load(QString("q%1").arg(row.total), row.page);
        EXPECT_EQ(window->totalFoundCountLabel()->text(), row.count);
        EXPECT_EQ(window->currentPageLabel()->text(), row.range);
        EXPECT_EQ(window->paginationConstant(), row.bar);
        QStringList expected;
        for (int n = row.firstLabel; n <= row.lastLabel; ++n)
            expected << QString::number(n);
        EXPECT_EQ(segmentLabels(), expected);
        EXPECT_EQ(window->pagesSegementedControl()->selectedSegment(), row.selected);
        EXPECT_EQ(window->previousPageButton()->isEnabled(), row.previous);
        EXPECT_EQ(window->nextPageButton()->isEnabled(), row.next);
        // For 137 hits on page 2 this is min(50, 137 - 100) = 37; for 1000 hits on page 19 it is
        // exactly 50.
        EXPECT_EQ(gridItems(), std::min<qint64>(50, row.total - row.page * 50));
        EXPECT_EQ(shownId(0), QString("hit%1").arg(row.page * 50));
        EXPECT_EQ(requestedFroms().back(), row.page * 50);
        EXPECT_TRUE(window->noResultsView()->isHidden());
    }
}

TEST_F(SearchListTest, NoHitsShowTheNoResultsViewOverAnEmptyGrid)
{
    total = 0;
    load("nothing", 0);
    EXPECT_EQ(window->totalFoundCountLabel()->text(), "0 Trovs");
    EXPECT_TRUE(window->currentPageLabel()->text().isEmpty());
    EXPECT_EQ(window->paginationConstant(), 0);
    EXPECT_FALSE(window->noResultsView()->isHidden());
    // Having no hits is not an error: the grid stays visible though empty and the count reads 0,
    // whereas a failed page hides the grid and clears the count.
    EXPECT_FALSE(window->scrollView()->isHidden());
    EXPECT_EQ(gridItems(), 0);
    EXPECT_FALSE(window->previousPageButton()->isEnabled());
    EXPECT_FALSE(window->nextPageButton()->isEnabled());
}

TEST_F(SearchListTest, TheSameQueryIsSearchedOnceAndThePageActionsMoveByOne)
{
    total = 137;
    window->search("kernel");
    ASSERT_TRUE(waitUntil([&] { return !window->spinner()->isAnimating(); }));
    // The query is the one already shown, so no second request goes out.
    window->search("kernel");
    EXPECT_EQ(requestedFroms().size(), 1u);

    window->collectionView()->scrollToY(window->collectionView()->verticalScrollBar()->maximum());
    // Makes sure there was a scroll offset to lose, else the check for 0 after the page change
    // would prove nothing.
    ASSERT_GT(window->collectionView()->contentOffsetY(), 0);
    window->nextPageButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !window->spinner()->isAnimating(); }));
    EXPECT_EQ(window->currentPageLabel()->text(), "51 - 100");
    EXPECT_EQ(window->collectionView()->contentOffsetY(), 0); // the new page shows from its top
    EXPECT_EQ(shownId(0), "hit50");
    window->pagesSegementedControl()->click(2);
    ASSERT_TRUE(waitUntil([&] { return !window->spinner()->isAnimating(); }));
    EXPECT_EQ(window->currentPageLabel()->text(), "101 - 137");
    window->previousPageButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !window->spinner()->isAnimating(); }));
    EXPECT_EQ(window->currentPageLabel()->text(), "51 - 100");
    // Pages 0, 1, 2 and 1 again; going back to a page asks the service anew.
    EXPECT_EQ(requestedFroms(), (std::vector<qint64>{0, 50, 100, 50}));
}

TEST_F(SearchListTest, AFailedPageShowsTheErrorAndTryAgainStartsAtTheFirstPage)
{
    total = 1000;
    failures = 1;
    // Page 5 starts at offset 250, so a retry from offset 0 can be told apart from a repeat of the
    // failed page.
    load("q", 5);
    EXPECT_FALSE(window->errorView()->isHidden());
    EXPECT_TRUE(window->searchingView()->isHidden());
    EXPECT_TRUE(window->scrollView()->isHidden());
    EXPECT_TRUE(window->totalFoundCountLabel()->text().isEmpty());
    EXPECT_FALSE(window->nextPageButton()->isEnabled());
    EXPECT_FALSE(window->pagesSegementedControl()->isEnabled());

    window->tryAgainButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !window->spinner()->isAnimating(); }));
    EXPECT_EQ(requestedFroms(), (std::vector<qint64>{250, 0}));
    EXPECT_TRUE(window->errorView()->isHidden());
    EXPECT_EQ(window->currentPageLabel()->text(), "1 - 50");
}

TEST_F(SearchListTest, AResetEmptiesTheGridAndALateAnswerNeverAppears)
{
    total = 3;
    load("first", 0);
    EXPECT_EQ(gridItems(), 3);
    // Holds the answer back long enough for the reset to come first.
    delay = std::chrono::milliseconds(150);
    window->search("second");
    window->resetSearch();
    EXPECT_FALSE(window->query());
    EXPECT_FALSE(window->noResultsView()->isHidden());
    EXPECT_EQ(gridItems(), 0);
    EXPECT_TRUE(window->collectionView()->visibleItems().isEmpty());
    // The condition is never true, so this only lets 400 ms pass, well over the 150 ms delay, to
    // give the late answer time to arrive.
    waitUntil([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_EQ(gridItems(), 0);
    EXPECT_EQ(window->paginationConstant(), 0);
}

TEST_F(SearchListTest, TheListTypeSetsTheCellHeightsAndIsRemembered)
{
    total = 2;
    load("q", 0);
    struct Row {
        int segment;
        GalleryListType type;
        double height;
    };
    for (const Row &row : {Row{0, GalleryListType::original, 167}, Row{1, GalleryListType::rendered, 167},
                           Row{2, GalleryListType::both, 298}}) {
        window->listTypeSwitcher()->click(row.segment);
        EXPECT_EQ(window->listType(), row.type);
        EXPECT_EQ(window->heightForItem(0), row.height);
        // One click has to reach the stored setting, the repository, the cells on screen and the
        // layout.
        EXPECT_EQ(UserDefaults::standard().integer(QString(DefaultsKey::galleryListTypeKey)), int(row.type));
        EXPECT_EQ(h.repository->gallerylistType, row.type);
        ASSERT_EQ(gridItems(), 2);
        ASSERT_NE(window->cellAt(0), nullptr);
        EXPECT_EQ(window->cellAt(0)->listType, row.type);
        EXPECT_EQ(window->cellAt(0)->height(), int(row.height));
        // Item 1 is at the top of the right column; only its height changes with the list type.
        EXPECT_EQ(window->columnsLayout()->cache().at(1).frame, QRectF(362.5, 5, 334, row.height));
    }
}

TEST_F(SearchListTest, CellsOpenTheirItemAndAskForDeletionThroughTheDelegate)
{
    total = 3;
    load("q", 0);
    ASSERT_NE(window->cellAt(1), nullptr);
    window->collectionView()->selectItem(window->cellAt(1)); // a click on the cell
    ASSERT_EQ(delegate.actions.size(), 1);
    EXPECT_EQ(delegate.actions.first().kind(), NavigationAction::Case::openSearchedTrov);
    EXPECT_EQ(delegate.actions.first().trov()->id, "hit1");
    EXPECT_TRUE(window->collectionView()->selectionIndexPaths().isEmpty()); // deselected again
    window->didSelectItem(7); // no such item
    EXPECT_EQ(delegate.actions.size(), 1);

    TrovListCollectionViewItem *cell = window->cellAt(2);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->delegate(), static_cast<TrovListCollectionViewItemDelegate *>(window.get()));
    cell->delegate()->userDidChooseOpenTrovWebWith(QUrl("https://web.example/u/trovs/hit2"));
    EXPECT_EQ(delegate.actions.last().kind(), NavigationAction::Case::openTrovWebURL);
    cell->removeButton()->click();
    // An id that is not among the hits is dropped, so only hit2, from the button click, reaches
    // the delegate.
    window->userDidChooseRemoveWithTrovID("unknown");
    EXPECT_EQ(delegate.removals, QStringList{"hit2"});
}

TEST_F(SearchListTest, TheHitsAreHistoryCellsAtTheColumnFramesWithTheirImages)
{
    total = 5;
    load("q", 0);
    const ColumnsLayout *layout = window->columnsLayout();
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->cache().size(), 5);
    EXPECT_EQ(layout->cache().at(0).frame, QRectF(13.5, 5, 334, 298));
    EXPECT_EQ(layout->cache().at(1).frame, QRectF(362.5, 5, 334, 298));
    // Item 2 opens the second row of the left column: 5 + 298 + a gap of 10 = 313.
    EXPECT_EQ(layout->cache().at(2).frame, QRectF(13.5, 313, 334, 298));
    for (auto it = window->collectionView()->visibleItems().begin(); it != window->collectionView()->visibleItems().end();
         ++it) {
        auto *cell = qobject_cast<TrovListCollectionViewItem *>(it.value());
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->reuseIdentifier(), "TrovSearchListCollectionViewItem");
        EXPECT_EQ(cell->trov()->id, QString("hit%1").arg(it.key()));
        EXPECT_EQ(cell->geometry().size(), QSize(334, 298));
    }
    // The cells ask the image loader for their images; an answer shows.
    ASSERT_NE(window->cellAt(0), nullptr);
    // The size stands for "not found" and is caught by the assertion below. The loop does not stop
    // at a match, so it ends on the latest request for this image; render requests have no type
    // and never match.
    size_t request = images->requests.size();
    for (size_t i = 0; i < images->requests.size(); ++i)
        if (images->requests[i].trov.id == "hit0" &&
            images->requests[i].type == ImageDataSource::DownloadImageType::listThumbnail)
            request = i;
    ASSERT_LT(request, images->requests.size());
    images->answer(request, solidImage(Qt::red));
    EXPECT_FALSE(window->cellAt(0)->renderingSpin()->isAnimating());
    EXPECT_TRUE(window->cellAt(0)->renderedImageView()->hasImage());

    // A new page takes the cells back into the pool and hands them out again.
    const int made = window->collectionView()->createdItemCount();
    load("q", 0);
    window->reload();
    EXPECT_EQ(window->collectionView()->createdItemCount(), made);
}

TEST_F(SearchListTest, OnlyAnEnabledArrowTakesTheHoverColour)
{
    // 120 hits make three pages, so on the first page the back arrow is disabled and the forward
    // arrow enabled.
    total = 120;
    load("q", 0);
    const QVariantMap back = buttonTrackingUserInfo("historyBackButtonName");
    const QVariantMap forward = buttonTrackingUserInfo("historyForwardButtonName");
    window->mouseEntered(back); // disabled on the first page
    EXPECT_EQ(TrovSearchListViewController::backgroundOf(window->previousPageButton()),
              TrovSearchListViewController::defaultButtonBackgroundColor());
    window->mouseEntered(forward);
    EXPECT_EQ(TrovSearchListViewController::backgroundOf(window->nextPageButton()),
              TrovSearchListViewController::hoverButtonBackgroundColor());
    window->mouseExited(forward);
    EXPECT_EQ(TrovSearchListViewController::backgroundOf(window->nextPageButton()),
              TrovSearchListViewController::defaultButtonBackgroundColor());
}
