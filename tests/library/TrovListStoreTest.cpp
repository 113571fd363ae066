// The history window over the real item store: the grid shows the
// observer's pages, asks for more at the end, and loses a removed item.
#include <QLabel>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "HistoryTestSupport.h"
#include "platform/HttpSession.h"
#include "store/ManagedTrov.h"
#include "store/StoreTestSupport.h"
#include "store/TrovRepository.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace vtt::test;

namespace {

// The navigation bar's part of paging and deleting, as the flow does it.
class StoreNavigationBar final : public TrovListViewControllerDelegate {
public:
    // Shared with the fixture, which must set it before the window raises its first action.
    std::shared_ptr<TrovRepository> repository;
    std::function<void(const NavigationAction &)> actionCompletion() const override
    {
        // The handler holds its own copy of the pointer and not this, so the repository stays
        // alive as long as someone keeps the handler.
        auto repo = repository;
        return [repo](const NavigationAction &action) {
            // The action's completion travels with the request to the repository; calling it is
            // what lets the window ask for another page.
            if (action.kind() == NavigationAction::Case::requestNextPage)
                repo->loadNextPage(action.pageCompletion());
            else if (action.kind() == NavigationAction::Case::deleteTrov && action.trov())
                repo->removeTrov(*action.trov());
        };
    }
    void showRemoveTrovConfirmation(const Trov &trov) override
    {
        actionCompletion()(NavigationAction::deleteTrov(trov)); // confirmed at once
    }
};

class ListOverStoreTest : public StoreTest {
protected:
    void SetUp() override
    {
        // The base class goes first because the components below take its stack.
        StoreTest::SetUp();
        TrovRepository::Components components;
        components.stack = stack;
        components.imageSession = &http;
        components.hasSession = [] { return false; };
        repository = TrovRepository::create(components);
        // The window in this test is built without a source of its own, so the repository has to
        // be shared before the window is created.
        TrovRepository::setShared(repository);
        bar.repository = repository;
    }
    void TearDown() override
    {
        // The window goes first, while the shared repository it was showing is still in place.
        window.reset();
        TrovRepository::setShared(nullptr);
    }
    void insert(int count)
    {
        // The context is touched only on its own queue. All items are inserted first and saved
        // once at the end.
        onQueue(*stack->primaryContext(), [&] {
            for (const Trov &trov : historyTrovs(count))
                ManagedTrov::insertFromTrov(trov, nullptr, *stack->primaryContext());
            stack->saveContext(*stack->primaryContext(), CoreDataStack::SaveableContext::primary);
        });
    }
    TrovListCollectionViewItem *cell(int item)
    {
        // Null when the item has no cell on screen, since qobject_cast passes a null pointer
        // through.
        return qobject_cast<TrovListCollectionViewItem *>(window->collectionView()->itemAt(item));
    }

    HttpSession http;
    std::shared_ptr<TrovRepository> repository;
    StoreNavigationBar bar;
    std::shared_ptr<ManualListImages> images = std::make_shared<ManualListImages>();
    std::unique_ptr<TrovListViewController> window;
};

TEST_F(ListOverStoreTest, PagesComeAtTheEndAndARemovedItemLeavesTheGrid)
{
    // One and a half pages of 100, so the second page is the last and brings 50.
    insert(150);
    window = std::make_unique<TrovListViewController>(nullptr, images);
    window->setDelegate(&bar);
    window->view()->resize(720, 560);
    window->view()->show();
    CollectionView &grid = *window->collectionView();
    // The first page; while the grid was still empty (shorter than the view)
    // it may already have asked for the second.
    ASSERT_TRUE(waitUntil([&] { return grid.numberOfItems() >= 100; }));
    EXPECT_TRUE(grid.numberOfItems() == 100 || grid.numberOfItems() == 150) << grid.numberOfItems();
    // The label counts what the store holds, so it reads 150 even while the grid has only the
    // first page.
    ASSERT_TRUE(waitUntil([&] { return window->totalCountLabel()->text() == "150 Trovs"; }));

    grid.scrollToY(grid.verticalScrollBar()->maximum());
    // Waits for the flag as well as the count: the items may be there already, with a request
    // still waiting for its answer.
    ASSERT_TRUE(waitUntil([&] { return grid.numberOfItems() == 150 && !window->isRequstedNextPage(); }));

    // Back to the top, because item 0 needs a cell on screen before its button can be clicked.
    grid.scrollToY(0);
    ASSERT_NE(cell(0), nullptr);
    ASSERT_EQ(cell(0)->trov()->id, "T00000");
    // The click runs the whole way: cell, window, the bar's immediate confirmation, the
    // repository, and back as a change that shrinks the grid. That takes event loop turns, hence
    // the waits.
    cell(0)->removeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return grid.numberOfItems() == 149; }));
    ASSERT_TRUE(waitUntil([&] { return window->totalCountLabel()->text() == "149 Trovs"; }));
    EXPECT_EQ(cell(0)->trov()->id, "T00001");
}

} // namespace
