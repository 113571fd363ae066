/*
 * Connects a fetched-results controller's change reports to a collection view. A change set opens
 * with a fresh step list, its section and object changes are recorded there, and its end reloads
 * the grid. The item count comes from a separate source function, so the grid's numbers do not
 * depend on the controller held here. Cells come from the delegate, which also hears the count.
 */
#include "library/FRCollectionViewDataSource.h"

#include <QCoreApplication>
#include <QThread>

#include "platform/MainQueue.h"
#include "store/TrovRepository.h"

namespace vtt {

FRCCollectionViewDataSource::FRCCollectionViewDataSource(std::shared_ptr<persistence::FetchedResultsController> frc,
                                                         CollectionView *collectionView,
                                                         FRCCollectionViewDelegate *delegate, CountSource count)
    : m_frc(std::move(frc)), m_collectionView(collectionView), m_blockOperation(std::make_shared<ChangeSteps>()),
      m_count(std::move(count))
{
    m_delegate.set(delegate);
    // The default looks up the shared repository on every call, not at construction, so it follows
    // the cached list as it changes.
    if (!m_count)
        m_count = [] { return static_cast<int>(TrovRepository::shared()->trovsObserver().cachedTrovs().size()); };
}

int FRCCollectionViewDataSource::numberOfItemsInSection(CollectionView &collectionView, int)
{
    // The count is read once, so the delegate and the grid get the same number even if the source
    // changes in between.
    const int count = m_count();
    if (FRCCollectionViewDelegate *target = m_delegate.get())
        target->numberOfItemsDidChange(collectionView, count);
    return count;
}

CollectionViewItem *FRCCollectionViewDataSource::itemForRepresentedObjectAt(CollectionView &collectionView,
                                                                            const ItemIndexPath &indexPath)
{
    if (FRCCollectionViewDelegate *target = m_delegate.get())
        return target->makeItem(collectionView, indexPath);
    // Without a delegate the grid still gets an item, a blank one, rather than null.
    return new CollectionViewItem;
}

QString FRCCollectionViewDataSource::unsupportedCaseMessage(int type)
{
    return QStringLiteral("Unsupported case NSFetchedResultsChangeType: ") + QString::number(type);
}

// The step is tied to the grid set at the time of recording; a later setCollectionView affects
// later steps only. The weak pointer keeps a stored step from reaching a grid that has been
// destroyed.
void FRCCollectionViewDataSource::record(std::function<void(CollectionView &)> step)
{
    QPointer<CollectionView> weakView = m_collectionView;
    m_blockOperation->addExecutionBlock([weakView, step = std::move(step)] {
        if (weakView)
            step(*weakView);
    });
}

void FRCCollectionViewDataSource::controllerWillChangeContent(persistence::FetchedResultsController &)
{
    // Replacing the list destroys the previous set's steps, so a reference obtained earlier from
    // blockOperation() must not be used past this point.
    m_blockOperation = std::make_shared<ChangeSteps>();
}

void FRCCollectionViewDataSource::controllerDidChangeSection(persistence::FetchedResultsController &, int section,
                                                             int type)
{
    switch (type) {
    case 1: record([section](CollectionView &view) { view.insertSections({section}); }); return;
    case 2: record([section](CollectionView &view) { view.deleteSections({section}); }); return;
    case 3: return; // the reload at the end of the set covers it
    case 4: record([section](CollectionView &view) { view.reloadSections({section}); }); return;
    default: break;
    }
    // A kind the platform does not define is a programming error; it is
    // reported loudly and otherwise ignored rather than ending the process.
    qCritical("%s", qPrintable(unsupportedCaseMessage(type)));
}

void FRCCollectionViewDataSource::controllerDidChangeObject(persistence::FetchedResultsController &,
                                                            const persistence::ManagedObjectPtr &,
                                                            std::optional<ItemIndexPath> indexPath,
                                                            persistence::ResultsChangeType type,
                                                            std::optional<ItemIndexPath> newIndexPath)
{
    using Type = persistence::ResultsChangeType;
    // Each kind needs its own paths: an insert the new one, a delete or update the old one, a move
    // both. A change lacking a path it needs records nothing, and the reload at the end of the set
    // still covers it.
    switch (type) {
    case Type::Insert:
        if (newIndexPath)
            record([path = *newIndexPath](CollectionView &view) { view.insertItems({path}); });
        return;
    case Type::Delete:
        if (indexPath)
            record([path = *indexPath](CollectionView &view) { view.deleteItems({path}); });
        return;
    case Type::Move:
        if (indexPath && newIndexPath)
            record([from = *indexPath, to = *newIndexPath](CollectionView &view) { view.moveItem(from, to); });
        return;
    case Type::Update:
        if (indexPath)
            record([path = *indexPath](CollectionView &view) { view.reloadItems({path}); });
        return;
    }
    // Reached only by a value outside the four kinds above, since each of those returns.
    qCritical("%s", qPrintable(unsupportedCaseMessage(static_cast<int>(type))));
}

void FRCCollectionViewDataSource::controllerDidChangeContent(persistence::FetchedResultsController &)
{
    QPointer<CollectionView> weakView = m_collectionView;
    // Captures the weak grid pointer and not this, because a queued reload may run after the data
    // source is gone. The pointer is tested when the reload runs, not when it is queued.
    auto reload = [weakView] {
        if (weakView)
            weakView->reloadData();
    };
    // On the application's thread the grid is reloaded before this method returns; from another
    // thread the reload is queued, so the grid may show the old data for a moment.
    if (QThread::currentThread() == qApp->thread())
        reload();
    else
        MainQueue::async(std::move(reload));
}

} // namespace vtt
