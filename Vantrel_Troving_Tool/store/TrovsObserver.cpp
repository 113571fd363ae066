/*
 * Keeps a paged, main-queue copy of the stored history in step with the fetched records. Work
 * passes through three queues: records are fetched and turned into items on the context's queue,
 * the change lists are gathered in blocks on m_serialQueue, and m_cachedTrovs and the delegate are
 * touched in blocks posted to the main queue. A change report runs from will-change (lists
 * cleared) through one call per object (lists filled) to did-change, which rebuilds the list and
 * posts it with the change lists. Loading a page goes round the change lists and only appends.
 */
#include "store/TrovsObserver.h"

#include <QVariantMap>
#include <algorithm>

#include "foundation/AppLogger.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/persistence/ObjectContext.h"
#include "store/CoreDataStack.h"
#include "store/ManagedTrov.h"

namespace vtt {

using persistence::FetchedResultsController;
using persistence::ResultsChangeType;

namespace {

void logObserver(const QString &message)
{
    AppLogger::log(message, AppLogger::TROV_STORAGE);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Equal when both are missing, or both are there with equal change dates.
bool sameUpdated(const QList<Trov> &a, const QList<Trov> &b, bool first)
{
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() == b.isEmpty();
    // Only the change dates at one end are compared, so equal ends say nothing about the items
    // between them.
    return (first ? a.first() : a.last()).updated == (first ? b.first() : b.last()).updated;
}

} // namespace

std::shared_ptr<TrovsObserver> TrovsObserver::create(std::shared_ptr<persistence::ObjectContext> context)
{
    if (!context)
        context = CoreDataStack::shared().primaryContext();
    // The constructor is private, which std::make_shared could not reach, so the object is made
    // with a plain new. It must be owned by a shared_ptr, as shared_from_this and weak_from_this
    // are used later.
    return std::shared_ptr<TrovsObserver>(new TrovsObserver(std::move(context)));
}

TrovsObserver::TrovsObserver(std::shared_ptr<persistence::ObjectContext> context)
    : m_context(std::move(context)), m_serialQueue(QStringLiteral("observe.trov.queue"), DispatchQueue::Kind::Serial)
{
}

TrovsObserver::~TrovsObserver()
{
    m_serialQueue.sync([] {}); // list blocks still queued touch the lists below
    // The controller is let go on the context's queue, where the rest of the class uses it. If
    // nothing ever asked for it, there is none and the hop is skipped.
    if (m_fetchedResultsController)
        m_context->performAndWait([this] { m_fetchedResultsController.reset(); });
}

// Makes the controller on first use rather than in the constructor, where weak_from_this would
// still be empty and the controller would get no delegate.
FetchedResultsController &TrovsObserver::fetchedResultsController()
{
    if (!m_fetchedResultsController) {
        persistence::FetchRequest request(ManagedTrov::entityName, ManagedTrov::notDeletedPredicate(),
                                          ManagedTrov::createdDateSortDescriptors(false));
        m_fetchedResultsController = std::make_unique<FetchedResultsController>(*m_context, request);
        m_fetchedResultsController->setDelegate(weak_from_this());
    }
    return *m_fetchedResultsController;
}

void TrovsObserver::startObserving()
{
    auto fetched = fetchedResultsController().performFetch();
    // A failed fetch is only logged. The reload below still runs, so the delegate gets its first
    // delivery either way.
    if (fetched.isFailure())
        logObserver(QStringLiteral("error fetching : ") + fetched.error().description);
    reloadCachedTrovs();
}

// Continues from m_builtRecords, so the same call serves a full rebuild (both counters reset
// first) and a single further page. Records that are no ManagedTrov or give no item are read past
// without counting towards the limit, so m_builtRecords can run ahead of m_builtCount.
QList<Trov> TrovsObserver::buildTrovs(qsizetype limit)
{
    const persistence::ObjectList &objects = fetchedResultsController().fetchedObjects();
    QList<Trov> trovs;
    for (; m_builtRecords < qsizetype(objects.size()) && m_builtCount < limit; ++m_builtRecords) {
        const auto record = std::dynamic_pointer_cast<ManagedTrov>(objects[size_t(m_builtRecords)]);
        if (!record)
            continue;
        if (auto trov = record->trov()) {
            trovs.append(std::move(*trov));
            ++m_builtCount;
        }
    }
    // The filter runs after the counting, so a page may come out short: if it accepts 40 of the
    // 100 items built, 40 are returned while m_builtCount still grows by 100.
    if (filter) {
        QList<Trov> accepted;
        for (const Trov &trov : trovs) {
            if (filter(trov))
                accepted.append(trov);
        }
        trovs = std::move(accepted);
    }
    return trovs;
}

void TrovsObserver::reloadCachedTrovs()
{
    // Both counters go back to zero together, so the build starts at the newest record and covers
    // all pages loaded so far: with m_page at 3, up to 300 items.
    m_builtRecords = 0;
    m_builtCount = 0;
    QList<Trov> trovs = buildTrovs(qsizetype(m_page) * pageSize);
    QList<Trov> inserted, updated, deleted;
    // Waits for the append blocks queued by the object reports before it, so the copies hold the
    // whole change. They are taken here because the next will-change clears the lists, perhaps
    // before the main queue gets to the delivery.
    m_serialQueue.syncBarrier([&] {
        inserted = m_inserted;
        updated = m_updated;
        deleted = m_deleted;
    });
    // The block holds a shared_ptr to the observer, which keeps it alive until the delivery has
    // run.
    MainQueue::async([self = shared_from_this(), trovs = std::move(trovs), inserted, updated, deleted] {
        self->deliverChanges(trovs, inserted, updated, deleted);
    });
}

// Every change of the fetched records rebuilds the list (the controller's
// reports end in reloadCachedTrovs on this queue), so the records read by the
// last build are still those the main queue holds or will hold: the page
// after them is all that is new.
void TrovsObserver::appendCachedPage()
{
    QList<Trov> page = buildTrovs(qsizetype(m_page) * pageSize);
    const auto stored = qsizetype(fetchedResultsController().fetchedObjects().size());
    MainQueue::async([self = shared_from_this(), page = std::move(page), stored] { self->deliverPage(page, stored); });
}

void TrovsObserver::deliverPage(const QList<Trov> &page, qsizetype stored)
{
    // Room for every stored item at once: growing the list page by page
    // would move all the items it holds, on the main thread, now and then.
    const qsizetype needed = m_cachedTrovs.size() + page.size();
    // With 100 items held, a page of 100 and 850 stored, room for 850 is taken at once, and the
    // following pages fit without another move.
    if (m_cachedTrovs.capacity() < needed)
        m_cachedTrovs.reserve(std::max(needed, stored));
    m_cachedTrovs.append(page);
    if (auto delegate = m_delegate.lock())
        delegate->trovsObserverDidAppendPage(page);
}

void TrovsObserver::deliverChanges(const QList<Trov> &trovs, const QList<Trov> &inserted, const QList<Trov> &updated,
                                   const QList<Trov> &deleted)
{
    // Must be worked out before m_cachedTrovs is replaced, as it compares the old list with the
    // new one. The delegate's flag is true when the count, the first or the last change date
    // differs.
    const bool unchangedShape = m_cachedTrovs.size() == trovs.size() && sameUpdated(m_cachedTrovs, trovs, true)
        && sameUpdated(m_cachedTrovs, trovs, false);
    m_cachedTrovs = trovs;
    if (auto delegate = m_delegate.lock())
        delegate->trovsObserverDidChange(inserted, updated, deleted, !unchangedShape);
}

void TrovsObserver::loadNextPage(std::function<void()> completion)
{
    const auto count = qsizetype(fetchedResultsController().fetchedObjects().size());
    // With page 1 and 250 records, 100 < 250 leads to page 2 and then 200 < 250 to page 3. At page
    // 3, 300 < 250 fails, so nothing is built, yet the completion still runs.
    if (qsizetype(m_page) * pageSize < count) {
        ++m_page;
        appendCachedPage();
    }
    notifyPageLoaded(std::move(completion));
}

void TrovsObserver::notifyPageLoaded(std::function<void()> completion)
{
    MainQueue::async([self = shared_from_this(), completion = std::move(completion)] {
        // Cleared before the completion runs, so the completion finds the flag down and may start
        // the next load itself.
        self->isUpdatingPageSize = false;
        if (completion)
            completion();
    });
}

// --- the controller's reports ---------------------------------------------------------

void TrovsObserver::controllerWillChangeContent(FetchedResultsController &)
{
    m_serialQueue.asyncBarrier([this] {
        m_inserted.clear();
        m_updated.clear();
        m_deleted.clear();
    });
}

// Runs between will-change and did-change. The item is copied into each block, so the record
// itself is not touched on m_serialQueue. The blocks hold a bare this, which is why the destructor
// waits for that queue.
void TrovsObserver::controllerDidChangeObject(FetchedResultsController &, const persistence::ManagedObjectPtr &object,
                                              std::optional<persistence::IndexPath>, ResultsChangeType type,
                                              std::optional<persistence::IndexPath>)
{
    const auto record = std::dynamic_pointer_cast<ManagedTrov>(object);
    if (!record)
        return;
    auto trov = record->trov();
    if (!trov)
        return;
    switch (type) {
    case ResultsChangeType::Insert:
        logObserver(QStringLiteral("insert object ") + trov->id);
        m_serialQueue.asyncBarrier([this, item = *trov] { m_inserted.append(item); });
        break;
    case ResultsChangeType::Delete:
        logObserver(QStringLiteral("delete object ") + trov->id);
        m_serialQueue.asyncBarrier([this, item = *trov] { m_deleted.append(item); });
        break;
    // A move enters none of the three lists. The new order reaches the delegate through the list
    // rebuilt at did-change.
    case ResultsChangeType::Move:
        logObserver(QStringLiteral("move object"));
        break;
    case ResultsChangeType::Update: {
        const bool localUpdate = record->updatedLocally();
        const bool addedFeedback = record->addedFeedback();
        logObserver(QStringLiteral("update object ") + trov->id + QStringLiteral(" is Local update ") + boolText(localUpdate)
            + QStringLiteral(" is addded OCR Feedback ") + boolText(addedFeedback));
        // Local edits and added feedback stay out of the updated list, though the rebuild at
        // did-change still reads those records again.
        if (!localUpdate && !addedFeedback)
            m_serialQueue.asyncBarrier([this, item = *trov] { m_updated.append(item); });
        break;
    }
    }
}

void TrovsObserver::controllerDidChangeContent(FetchedResultsController &)
{
    reloadCachedTrovs();
}

// --- the items-changed notification -----------------------------------------------------

void postTrovsDidChangeNotification(const QList<Trov> &inserted, const QList<Trov> &updated,
                                    const QList<Trov> &deleted, bool isRequiredGalleryUpdate,
                                    const QList<Trov> &appendedPage)
{
    logObserver(QStringLiteral("notify update of trovs"));
    const QList<Trov> all = inserted + updated + deleted;
    QVariantMap info{{QStringLiteral("trovs"), QVariant::fromValue(all)},
                     {QStringLiteral("inserted"), QVariant::fromValue(inserted)},
                     {QStringLiteral("updated"), QVariant::fromValue(updated)},
                     {QStringLiteral("deleted"), QVariant::fromValue(deleted)},
                     {QStringLiteral("isRequiredGalleryUpdate"), isRequiredGalleryUpdate}};
    // Without an appended page the key is absent, not an empty list, so a receiver can go by its
    // presence.
    if (!appendedPage.isEmpty())
        info.insert(appendedTrovsKey, QVariant::fromValue(appendedPage));
    NotificationCenter::defaultCenter().post(didChangeTrovsNotificationName, QVariant(), info);
}

} // namespace vtt
