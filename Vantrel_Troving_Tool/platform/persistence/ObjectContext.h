#pragma once

#include "platform/NotificationCenter.h"
#include "platform/Result.h"
#include "platform/persistence/FetchRequest.h"
#include "platform/persistence/ManagedObject.h"
#include "platform/persistence/StoreCoordinator.h"

#include <QMetaType>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace vtt {
class DispatchQueue;
}

namespace vtt::persistence {

// Values of one saved object: its id and its values in property order
// (relationships as ObjectID). For a deleted object, its last values.
struct ObjectSnapshot {
    ObjectID objectID;
    qint64 version = 0; // the row's write count after the save
    std::vector<QVariant> values;
};

// What one save wrote, as values. Travels in the did-save notification
// under the key "changes".
struct SavedChanges {
    QString storeIdentifier;
    std::vector<ObjectSnapshot> inserted;
    std::vector<ObjectSnapshot> updated;
    std::vector<ObjectSnapshot> deleted;
};

// The objects a save, merge or rollback changed in a context.
struct ObjectsChange {
    ObjectList inserted;
    ObjectList updated;
    ObjectList deleted;
    bool isEmpty() const { return inserted.empty() && updated.empty() && deleted.empty(); }
};

// A context's unsaved changes as they stood at one moment (unsavedChanges),
// to go back to later (rollbackTo).
struct UnsavedChanges {
    struct Entry {
        ObjectID objectID;
        bool inserted = false;
        bool deleted = false;
        std::vector<QVariant> values;    // in property order, as they were then
        std::vector<QVariant> committed; // the stored values they were made over
    };
    std::vector<Entry> entries;
    bool isEmpty() const { return entries.empty(); }
};

// A scratch pad of objects over a store coordinator, bound to its own serial
// queue. Everything but perform/performAndWait must be called on that queue.
//
// Saves are all-or-nothing. On a save the context posts
// didSaveNotification (on the saving queue; object: notificationObject();
// user info: "inserted", "updated", "deleted" as lists of object URIs and
// "changes" as SavedChanges). Another context takes those changes in with
// mergeChangesFromDidSave() inside its own queue. Conflicts resolve in
// favour of the saving context's in-memory state of the whole object.
class ObjectContext {
public:
    static inline const QString didSaveNotification = QStringLiteral("ObjectContextDidSaveNotification");
    static inline const QString objectsDidChangeNotification =
        QStringLiteral("ObjectContextObjectsDidChangeNotification");

    // `center` is where notifications are posted (the default centre when
    // null). The queue label defaults to "vtt.persistence.context.<n>".
    explicit ObjectContext(std::shared_ptr<StoreCoordinator> coordinator, const QString &queueLabel = {},
                           NotificationCenter *center = nullptr);
    ~ObjectContext();
    ObjectContext(const ObjectContext &) = delete;
    ObjectContext &operator=(const ObjectContext &) = delete;

    // Runs the block on the context's queue later, in submission order.
    void perform(std::function<void()> block);
    // Runs the block on the context's queue and waits; inline when already
    // on that queue.
    void performAndWait(const std::function<void()> &block);
    DispatchQueue &queue() const;
    bool isOnQueue() const;

    StoreCoordinator &coordinator() const;
    // The sender value of this context's notifications.
    QVariant notificationObject() const;

    // Inserts a new object of the entity with the model's default values;
    // null for an unknown entity.
    ManagedObjectPtr insertObject(const QString &entityName);
    // Marks the object for deletion (a not-yet-saved insert is simply
    // forgotten) and applies the delete rules of its relationships.
    void deleteObject(const ManagedObjectPtr &object);
    // The object with the id, from this context or else from the store;
    // null when neither has it.
    ManagedObjectPtr existingObject(const ObjectID &id);

    // Objects this context holds without unsaved changes are refreshed from
    // the store when the store has a newer version of them.
    Result<ObjectList> fetch(const FetchRequest &request);
    Result<qint64> count(const FetchRequest &request);

    bool hasChanges() const;
    ObjectList insertedObjects() const;
    ObjectList updatedObjects() const;
    ObjectList deletedObjects() const;
    ObjectList registeredObjects() const;

    // Writes every change in one transaction. On failure nothing is written,
    // the context keeps its changes and the error is returned.
    Result<void> save();
    // Discards every unsaved change.
    void rollback();
    // The unsaved inserts, updates and deletions as they stand now.
    UnsavedChanges unsavedChanges() const;
    // What rollbackTo did.
    enum class PartialRollback {
        tookOut,      // changes made since were discarded; those of `changes` kept
        nothingSince, // the context holds those changes and no other: nothing done
        cannotTell,   // an object of `changes` is no longer held, inserted or
                      // deleted as it was then: nothing done
    };
    // Discards the unsaved changes made since `changes` were taken and keeps
    // those: objects inserted since are forgotten, objects changed or deleted
    // since go back to their stored values, and the objects of `changes` go
    // back to the values they had then for the properties changed then (the
    // others take the stored values, as merged since). Tells the change
    // listeners, as rollback does.
    PartialRollback rollbackTo(const UnsavedChanges &changes);
    // Tells the change listeners about every unsaved insert, update and
    // deletion, as a save would once it is written: for changes a failed
    // save left in the context to be saved later, so that what listens
    // (fetched-results controllers) shows what the context holds, as its
    // fetches do.
    void processPendingChanges();
    // Forgets every object; objects held elsewhere keep their last values
    // but no longer belong to the context.
    void reset();
    // Takes in another context's save (a didSaveNotification). Notifications
    // of this context itself, or of another store, are ignored, and so are
    // values older than what the context already holds (saves can arrive
    // after a later save of the same object).
    void mergeChangesFromDidSave(const Notification &notification);

    // Told, on the context's queue, about each save, merge and rollback that
    // changed objects. Returns a token for removeChangeListener.
    using ChangeListener = std::function<void(const ObjectsChange &)>;
    struct ListenerRegistry;
    std::weak_ptr<ListenerRegistry> listenerRegistry() const;
    int addChangeListener(ChangeListener listener);
    void removeChangeListener(int token);

private:
    friend class ManagedObject;
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vtt::persistence

Q_DECLARE_METATYPE(vtt::persistence::SavedChanges)
