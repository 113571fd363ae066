// The fetched-results data source: its count comes from the history cache,
// a change set records its steps and ends in one reload.
#include <gtest/gtest.h>

#include "library/FRCollectionViewDataSource.h"
#include "platform/persistence/FetchRequest.h"
#include "store/StoreTestSupport.h"

using namespace vtt;
using persistence::ResultsChangeType;

namespace {

// Counts how often the data source turns to its delegate. Each question about the number of items
// adds an entry to counts, which lets the tests see a reload without looking inside the grid.
class Cells final : public FRCCollectionViewDelegate {
public:
    std::vector<int> counts;
    int made = 0;
    CollectionViewItem *makeItem(CollectionView &view, const ItemIndexPath &path) override
    {
        ++made;
        return view.makeItem(QStringLiteral("cell"), path);
    }
    void numberOfItemsDidChange(CollectionView &, int count) override { counts.push_back(count); }
};

// Counts the grid's reloads through its data source questions.
class FRCDataSourceTest : public test::StoreTest {
protected:
    // The base class has to run first, since it provides the stack whose context the controller
    // needs. The controller never fetches, so any count other than zero must come from the closure
    // given to the source.
    void SetUp() override
    {
        StoreTest::SetUp();
        controller = std::make_shared<persistence::FetchedResultsController>(
            *stack->primaryContext(), persistence::FetchRequest(QStringLiteral("ManagedTrov")));
        view = std::make_unique<CollectionView>();
        view->registerItem(QStringLiteral("cell"), [] { return new CollectionViewItem; });
        view->resize(720, 400);
        // The closure reads the member at each call, so a test can change cached and see the new
        // number at the next question.
        source = std::make_unique<FRCCollectionViewDataSource>(controller, view.get(), &cells, [this] { return cached; });
        view->setDataSource(source.get());
    }
    persistence::FetchedResultsController &frc() { return *controller; }

    std::shared_ptr<persistence::FetchedResultsController> controller;
    int cached = 3;
    Cells cells;
    std::unique_ptr<CollectionView> view;
    std::unique_ptr<FRCCollectionViewDataSource> source;
};

TEST_F(FRCDataSourceTest, TheCountIsTheCachesAndEveryQuestionTellsTheDelegate)
{
    // The controller's own list (empty, never fetched) does not count.
    EXPECT_TRUE(source->frc().fetchedObjects().empty());
    EXPECT_EQ(source->numberOfItemsInSection(*view, 0), 3);
    cached = 7;
    // The section asked for plays no part: 5 gets the cache's number just as 0 does.
    EXPECT_EQ(source->numberOfItemsInSection(*view, 5), 7);
    EXPECT_EQ(cells.counts, (std::vector<int>{3, 7}));

    source->setDelegate(nullptr);
    EXPECT_EQ(source->numberOfItemsInSection(*view, 0), 7);
    EXPECT_EQ(cells.counts.size(), 2u);
    // Without a delegate the source supplies an item itself, which is why made stays at 0. The
    // pointer is wrapped because nothing else frees the item here.
    std::unique_ptr<CollectionViewItem> plain(source->itemForRepresentedObjectAt(*view, ItemIndexPath{0, 0}));
    EXPECT_NE(plain, nullptr);
    EXPECT_EQ(cells.made, 0);
}

TEST_F(FRCDataSourceTest, AChangeSetRecordsOneStepPerUsableChangeAndReloadsAtTheEnd)
{
    auto &controller = frc();
    source->controllerWillChangeContent(controller);
    source->controllerDidChangeObject(controller, nullptr, std::nullopt, ResultsChangeType::Insert, ItemIndexPath{0, 0});
    source->controllerDidChangeObject(controller, nullptr, std::nullopt, ResultsChangeType::Insert, std::nullopt);
    source->controllerDidChangeObject(controller, nullptr, ItemIndexPath{0, 1}, ResultsChangeType::Delete, std::nullopt);
    source->controllerDidChangeObject(controller, nullptr, ItemIndexPath{0, 1}, ResultsChangeType::Move, std::nullopt);
    // A move needs both the old and the new place, so this one is recorded and the one before it
    // is not.
    source->controllerDidChangeObject(controller, nullptr, ItemIndexPath{0, 1}, ResultsChangeType::Move, ItemIndexPath{0, 2});
    source->controllerDidChangeObject(controller, nullptr, std::nullopt, ResultsChangeType::Update, ItemIndexPath{0, 2});
    // An update is recorded by the item's old place; the call before gave only a new one.
    source->controllerDidChangeObject(controller, nullptr, ItemIndexPath{0, 2}, ResultsChangeType::Update, std::nullopt);
    source->controllerDidChangeSection(controller, 0, 3); // a move: nothing until the end
    source->controllerDidChangeSection(controller, 0, 1);
    source->controllerDidChangeSection(controller, 0, 9); // not a kind: reported, ignored
    // The five are the insert with a new place, the delete, the complete move, the update with an
    // old place, and the section change of kind 1. Changes that lack the place they need are left
    // out.
    EXPECT_EQ(source->blockOperation().executionBlocks.size(), 5u);

    // The grid may have asked for the count before now, so the test compares with the number so
    // far instead of a fixed one.
    const size_t before = cells.counts.size();
    source->controllerDidChangeContent(controller);
    EXPECT_EQ(cells.counts.size(), before + 1); // one reload asked the count once
    // The grid shows the cache's 3, not a number worked out from the recorded inserts and deletes.
    EXPECT_EQ(view->numberOfItems(), 3);

    source->controllerWillChangeContent(controller); // a fresh batch
    EXPECT_TRUE(source->blockOperation().executionBlocks.empty());
}

TEST_F(FRCDataSourceTest, WithTheGridGoneChangesAndReloadsDoNothing)
{
    auto &controller = frc();
    source->controllerWillChangeContent(controller);
    source->controllerDidChangeObject(controller, nullptr, ItemIndexPath{0, 0}, ResultsChangeType::Update, std::nullopt);
    // The source outlives the grid here, so the steps recorded earlier must look the grid up when
    // they run instead of relying on it still being there.
    view.reset();
    for (const auto &step : source->blockOperation().executionBlocks)
        step(); // the recorded steps find no grid
    source->controllerDidChangeContent(controller);
    // The source notices that the grid was destroyed and answers null rather than keeping the old
    // address.
    EXPECT_EQ(source->collectionView(), nullptr);
    EXPECT_EQ(FRCCollectionViewDataSource::unsupportedCaseMessage(7), "Unsupported case NSFetchedResultsChangeType: 7");
}

} // namespace
