#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/WeakDelegate.h"
#include "platform/persistence/FetchedResultsController.h"
#include "ui/CollectionView.h"

namespace vtt {

// Supplies the cells of a grid served by FRCCollectionViewDataSource and
// hears its item count.
class FRCCollectionViewDelegate {
public:
    virtual ~FRCCollectionViewDelegate() = default;
    virtual CollectionViewItem *makeItem(CollectionView &collectionView, const ItemIndexPath &indexPath) = 0;
    // Told each time the data source is asked its number of items.
    virtual void numberOfItemsDidChange(CollectionView &collectionView, int count) = 0;
};

// The steps recorded for one change set of a fetched-results controller.
// They are kept, never run: the end of the set reloads the whole grid.
struct ChangeSteps {
    std::vector<std::function<void()>> executionBlocks;
    void addExecutionBlock(std::function<void()> block) { executionBlocks.push_back(std::move(block)); }
};

// Serves a collection view from a fetched-results controller: it answers the
// grid's data-source questions (the count is that of the history observer's
// cached items, not the controller's) and hears the controller's changes,
// which end in a reload of all the grid's data. No window of the application
// uses it; a grid bound to a fetched-results controller can.
//
// The controller reports on its context's queue; every call on the grid is
// made on the main queue, and skipped once the grid is gone.
class FRCCollectionViewDataSource final : public CollectionViewDataSource,
                                          public persistence::FetchedResultsControllerDelegate {
public:
    using CountSource = std::function<int()>;

    // `count` null: the shared repository's cached items. The caller makes
    // the data source the controller's delegate and the grid's data source.
    FRCCollectionViewDataSource(std::shared_ptr<persistence::FetchedResultsController> frc,
                                CollectionView *collectionView, FRCCollectionViewDelegate *delegate,
                                CountSource count = nullptr);

    persistence::FetchedResultsController &frc() const { return *m_frc; }
    CollectionView *collectionView() const { return m_collectionView; }
    void setCollectionView(CollectionView *view) { m_collectionView = view; }
    FRCCollectionViewDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(FRCCollectionViewDelegate *delegate) { m_delegate.set(delegate); }
    const ChangeSteps &blockOperation() const { return *m_blockOperation; }

    // --- CollectionViewDataSource
    int numberOfItemsInSection(CollectionView &collectionView, int section) override;
    CollectionViewItem *itemForRepresentedObjectAt(CollectionView &collectionView, const ItemIndexPath &indexPath) override;

    // --- the controller's changes (any thread)
    void controllerWillChangeContent(persistence::FetchedResultsController &) override;
    // `type` as the controller's raw change kind (1 insert ... 4 update).
    void controllerDidChangeSection(persistence::FetchedResultsController &, int sectionIndex, int type);
    void controllerDidChangeObject(persistence::FetchedResultsController &, const persistence::ManagedObjectPtr &object,
                                   std::optional<ItemIndexPath> indexPath, persistence::ResultsChangeType type,
                                   std::optional<ItemIndexPath> newIndexPath) override;
    void controllerDidChangeContent(persistence::FetchedResultsController &) override;

    // The text logged for a change kind the platform does not define.
    static QString unsupportedCaseMessage(int type);

private:
    void record(std::function<void(CollectionView &)> step);

    std::shared_ptr<persistence::FetchedResultsController> m_frc;
    QPointer<CollectionView> m_collectionView;
    WeakDelegate<FRCCollectionViewDelegate> m_delegate;
    std::shared_ptr<ChangeSteps> m_blockOperation;
    CountSource m_count;
};

} // namespace vtt
