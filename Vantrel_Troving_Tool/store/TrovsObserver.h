#pragma once

#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "foundation/Trov.h"
#include "platform/DispatchQueue.h"
#include "platform/persistence/FetchedResultsController.h"

namespace vtt {

namespace persistence {
class ObjectContext;
}

// Told on the main queue about each delivery of the observed history.
class TrovsObserverDelegate {
public:
    virtual ~TrovsObserverDelegate() = default;
    virtual void trovsObserverDidChange(const QList<Trov> &inserted, const QList<Trov> &updated,
                                        const QList<Trov> &deleted, bool isRequiredGalleryUpdate) = 0;
    // A page appended to the end of the list (nothing else changed). By
    // default a change without change lists, reloading the gallery.
    virtual void trovsObserverDidAppendPage(const QList<Trov> &page)
    {
        trovsObserverDidChange({}, {}, {}, !page.isEmpty());
    }
};

// The history's view of the store: the visible items, newest first, in pages
// of `pageSize`, rebuilt on the primary context's queue after every change of
// the store and handed to the main queue, together with the items inserted,
// updated (by the service, not by local edits) and deleted by that change.
// A further page is built alone and appended to the delivered list, so a
// long history is never rebuilt, copied or freed for a page.
class TrovsObserver : public persistence::FetchedResultsControllerDelegate,
                      public std::enable_shared_from_this<TrovsObserver> {
public:
    // Observes the given context (the shared stack's primary context when null).
    static std::shared_ptr<TrovsObserver> create(std::shared_ptr<persistence::ObjectContext> context = nullptr);
    ~TrovsObserver() override;

    // Main queue only.
    const QList<Trov> &cachedTrovs() const { return m_cachedTrovs; }
    // When set (before observing starts), only accepted items are cached.
    std::function<bool(const Trov &)> filter;
    void setDelegate(std::weak_ptr<TrovsObserverDelegate> delegate) { m_delegate = std::move(delegate); }

    static constexpr int pageSize = 100;
    // True while a page load runs: set by the caller, cleared on the main queue.
    std::atomic<bool> isUpdatingPageSize{false};
    int page() const { return m_page; } // on the context's queue

    // On the context's queue: the first fetch and the first delivery.
    void startObserving();
    // On the context's queue: one page more when the store holds more.
    void loadNextPage(std::function<void()> completion);
    // From anywhere: clears isUpdatingPageSize and completes on the main queue.
    void notifyPageLoaded(std::function<void()> completion);

    persistence::FetchedResultsController &fetchedResultsController();

    void controllerWillChangeContent(persistence::FetchedResultsController &) override;
    void controllerDidChangeObject(persistence::FetchedResultsController &, const persistence::ManagedObjectPtr &object,
                                   std::optional<persistence::IndexPath>, persistence::ResultsChangeType type,
                                   std::optional<persistence::IndexPath>) override;
    void controllerDidChangeContent(persistence::FetchedResultsController &) override;

private:
    explicit TrovsObserver(std::shared_ptr<persistence::ObjectContext> context);
    void reloadCachedTrovs();
    // Builds the records from the end of the last build up to `limit` items.
    QList<Trov> buildTrovs(qsizetype limit);
    void appendCachedPage();
    // `stored`: how many records the store holds, the room the list takes.
    void deliverPage(const QList<Trov> &page, qsizetype stored);
    void deliverChanges(const QList<Trov> &trovs, const QList<Trov> &inserted, const QList<Trov> &updated,
                        const QList<Trov> &deleted);

    std::shared_ptr<persistence::ObjectContext> m_context;
    QList<Trov> m_cachedTrovs;
    std::weak_ptr<TrovsObserverDelegate> m_delegate;
    DispatchQueue m_serialQueue;
    QList<Trov> m_inserted; // the three lists: only in blocks on m_serialQueue
    QList<Trov> m_updated;
    QList<Trov> m_deleted;
    int m_page = 1;
    // How far the last build read the fetched records, and how many items it
    // built from them before the filter (both on the context's queue).
    qsizetype m_builtRecords = 0;
    qsizetype m_builtCount = 0;
    std::unique_ptr<persistence::FetchedResultsController> m_fetchedResultsController;
};

// Posts "didCahngeTrovsNotificationName" on the default centre with the
// lists under "trovs" (inserted, then updated, then deleted), "inserted",
// "updated", "deleted" and the flag under "isRequiredGalleryUpdate". A page
// appended to the end of the list (and nothing else changed) also comes
// under "appendedTrovs", so a grid can add its items instead of reloading.
void postTrovsDidChangeNotification(const QList<Trov> &inserted, const QList<Trov> &updated,
                                    const QList<Trov> &deleted, bool isRequiredGalleryUpdate,
                                    const QList<Trov> &appendedPage = {});
inline const QString appendedTrovsKey = QStringLiteral("appendedTrovs");
inline const QString didChangeTrovsNotificationName = QStringLiteral("didCahngeTrovsNotificationName");

} // namespace vtt
