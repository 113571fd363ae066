// ObjectContext: save, rollback, reset, the merge of another context's save
// and the change listeners.
#include "platform/persistence/ObjectContext.h"

#include "platform/persistence/ObjectContextImpl.h"
#include "platform/persistence/PersistenceError.h"

#include <iterator>

namespace vtt::persistence {

// Works in two halves around the coordinator's write(). Before it, objects are only read, so a
// validation or write failure returns with flags, values and pending sets as they were. After it,
// versions, committed values and flags move on, then change listeners are called and the save
// notification is posted last.
Result<void> ObjectContext::save()
{
    using R = Result<void>;
    if (!hasChanges())
        return R::success();

    // Validation before anything is written.
    auto invalid = [](const ManagedObject &o, const QString &key, const QString &what) {
        return R::failure(persistenceError(PersistenceErrorCode::ValidationFailed, what,
                                           {{QStringLiteral("entity"), o.m_entity->name},
                                            {QStringLiteral("key"), key},
                                            {QStringLiteral("objectID"), o.m_id.uriString()}}));
    };
    auto validate = [&](const ManagedObject &o) -> R {
        const EntityDescription &e = *o.m_entity;
        // Properties are numbered with the attributes first and the relationships after them, and
        // m_values uses the same numbering.
        for (int p = 0; p < e.propertyCount(); ++p) {
            const bool optional = e.isRelationship(p) ? e.relationship(p).optional : e.attribute(p).optional;
            if (!optional && isAbsent(o.m_values[std::size_t(p)]))
                return invalid(o, e.propertyName(p), QStringLiteral("A required value is missing"));
        }
        return R::success();
    };
    for (const ObjectID &id : d->inserted) {
        if (auto r = validate(*d->registry.at(id)); r.isFailure())
            return r;
    }
    for (const ObjectID &id : d->updated) {
        if (auto r = validate(*d->registry.at(id)); r.isFailure())
            return r;
    }
    // Deny looks at the deleted object's own relationship: the deletion is refused while that
    // holds a target, unless the target is being deleted in the same save. A target not registered
    // here counts as not deleted.
    for (const ObjectID &id : d->deleted) {
        const ManagedObject &o = *d->registry.at(id);
        const EntityDescription &e = *o.m_entity;
        for (std::size_t r = 0; r < e.relationships.size(); ++r) {
            if (e.relationships[r].deleteRule != DeleteRule::Deny)
                continue;
            // Relationship values follow the attribute values, so with three attributes
            // relationship 1 is in slot 4.
            const QVariant target = o.m_values[e.attributes.size() + r];
            if (isAbsent(target))
                continue;
            const ObjectID targetId = target.value<ObjectID>();
            auto t = d->registry.find(targetId);
            const bool targetDeleted = t != d->registry.end() && t->second->m_deleted;
            if (!targetDeleted)
                return invalid(o, e.relationships[r].name,
                               QStringLiteral("The object cannot be deleted while its relationship holds an object"));
        }
    }

    std::vector<StoreCoordinator::RowChange> changes;
    changes.reserve(d->inserted.size() + d->updated.size() + d->deleted.size());
    using Kind = StoreCoordinator::RowChange::Kind;
    // The versions are handed out further down by position in this list, so a change to the order
    // of these three loops must be made there too.
    for (const ObjectID &id : d->deleted) {
        const ManagedObject &o = *d->registry.at(id);
        changes.push_back({Kind::Delete, o.m_entity, id.primaryKey, nullptr});
    }
    for (const ObjectID &id : d->inserted) {
        const ManagedObject &o = *d->registry.at(id);
        // Insertions and updates point at the object's own values instead of copying them, so the
        // objects must stay alive and unchanged until write() returns.
        changes.push_back({Kind::Insert, o.m_entity, id.primaryKey, &o.m_values});
    }
    for (const ObjectID &id : d->updated) {
        const ManagedObject &o = *d->registry.at(id);
        changes.push_back({Kind::Update, o.m_entity, id.primaryKey, &o.m_values});
    }
    auto written = d->coordinator->write(changes);
    if (written.isFailure())
        return R::failure(written.error());

    // Written: the saved state becomes the committed state.
    SavedChanges saved;
    saved.storeIdentifier = d->coordinator->storeIdentifier();
    ObjectsChange change;
    // These lists are taken while the sets and the registry are still whole. They also keep the
    // deleted objects alive for the listeners once the registry has let go of them.
    change.inserted = objectsOf(d->inserted, d->registry);
    change.updated = objectsOf(d->updated, d->registry);
    change.deleted = objectsOf(d->deleted, d->registry);
    // The coordinator reports versions in the order of `changes`: deletions,
    // insertions, updates.
    std::size_t next = change.deleted.size();
    for (const ManagedObjectPtr &o : change.inserted) {
        // With two deletions, one insertion and three updates, the insertion takes entry 2 and the
        // updates entries 3 to 5.
        o->m_version = written.value()[next++];
        saved.inserted.push_back({o->m_id, o->m_version, o->m_values});
        o->m_committed = o->m_values;
        o->m_inserted = false;
    }
    for (const ManagedObjectPtr &o : change.updated) {
        o->m_version = written.value()[next++];
        saved.updated.push_back({o->m_id, o->m_version, o->m_values});
        o->m_committed = o->m_values;
        o->m_updated = false;
    }
    // A deleted object keeps the version it last had, and that is the one its snapshot carries.
    for (const ManagedObjectPtr &o : change.deleted) {
        saved.deleted.push_back({o->m_id, o->m_version, o->m_values});
        d->registry.erase(o->m_id);
        d->detach(*o);
    }
    // The sets are emptied before raise(), so a listener that looks at the context finds the saved
    // state and not the changes again.
    d->inserted.clear();
    d->updated.clear();
    d->deleted.clear();

    d->raise(change);

    auto uris = [](const std::vector<ObjectSnapshot> &snapshots) {
        QVariantList list;
        list.reserve(qsizetype(snapshots.size()));
        for (const ObjectSnapshot &s : snapshots)
            list.append(s.objectID.uriString());
        return list;
    };
    QVariantMap info{{QStringLiteral("inserted"), uris(saved.inserted)},
                     {QStringLiteral("updated"), uris(saved.updated)},
                     {QStringLiteral("deleted"), uris(saved.deleted)}};
    // The full snapshots go under the key that mergeChangesFromDidSave() reads. The move empties
    // `saved`, so the URI lists have to be built before it.
    info.insert(QStringLiteral("changes"), QVariant::fromValue(std::move(saved)));
    d->notificationCenter().post(didSaveNotification, notificationObject(), info);
    return R::success();
}

// Drops the inserted objects and puts the updated and deleted ones back to their committed values,
// without going to the store. An object that was deleted is reported as inserted, because to a
// listener it comes back.
void ObjectContext::rollback()
{
    ObjectsChange change;
    for (const ObjectID &id : d->inserted) {
        // This copy of the pointer keeps the object alive past the registry's erase. The inserted
        // set itself is cleared only after the loops, as `id` refers into it.
        ManagedObjectPtr o = d->registry.at(id);
        o->m_inserted = false;
        o->m_deleted = true;
        d->detach(*o);
        d->registry.erase(id);
        change.deleted.push_back(o);
    }
    // The union handles an id once even if it is in both sets.
    std::set<ObjectID> restored = d->updated;
    restored.insert(d->deleted.begin(), d->deleted.end());
    for (const ObjectID &id : restored) {
        ManagedObjectPtr o = d->registry.at(id);
        o->m_values = o->m_committed;
        o->m_updated = false;
        // Read before the flag is cleared, since it decides which list the object is reported in.
        const bool wasDeleted = o->m_deleted;
        o->m_deleted = false;
        (wasDeleted ? change.inserted : change.updated).push_back(o);
    }
    d->inserted.clear();
    d->updated.clear();
    d->deleted.clear();
    d->raise(change);
}

// Copies the current and the committed values of each pending object, so later edits do not alter
// the result. rollbackTo() needs both to tell which properties had been edited at that time.
UnsavedChanges ObjectContext::unsavedChanges() const
{
    UnsavedChanges changes;
    for (const auto *ids : {&d->inserted, &d->updated, &d->deleted}) {
        for (const ObjectID &id : *ids) {
            const ManagedObject &o = *d->registry.at(id);
            changes.entries.push_back({id, o.m_inserted, o.m_deleted, o.m_values, o.m_committed});
        }
    }
    return changes;
}

// Works out the target values before it touches any object, so cannotTell and nothingSince leave
// the context as it was. After that, objects that became pending later are rolled back fully, and
// those in `changes` get the values worked out for them.
ObjectContext::PartialRollback ObjectContext::rollbackTo(const UnsavedChanges &changes)
{
    // The values each object of `changes` goes back to: those changed then,
    // and the stored ones (as merged since) for the rest.
    std::map<ObjectID, std::vector<QVariant>> kept;
    for (const UnsavedChanges::Entry &entry : changes.entries) {
        const auto it = d->registry.find(entry.objectID);
        if (it == d->registry.end())
            return PartialRollback::cannotTell;
        const ManagedObject &o = *it->second;
        // A differing flag means the object has been saved, deleted or brought back since. For
        // example, an object inserted then and saved since has m_inserted false while its entry
        // says true.
        if (o.m_inserted != entry.inserted || o.m_deleted != entry.deleted || o.m_values.size() != entry.values.size())
            return PartialRollback::cannotTell;
        std::vector<QVariant> values = entry.values;
        if (!o.m_inserted && !o.m_deleted) {
            for (std::size_t p = 0; p < values.size(); ++p) {
                // If a title was "A" in the store and "B" in the entry, "B" is kept. If it was "A"
                // in both, it had no edit, and the object's present committed value is used, which
                // may have come from a merge.
                const bool changedThen = p < entry.committed.size() && entry.values[p] != entry.committed[p];
                if (!changedThen)
                    values[p] = o.m_committed[p];
            }
        }
        kept.emplace(entry.objectID, std::move(values));
    }
    // Everything pending now that has no entry in `changes`.
    std::set<ObjectID> since;
    for (const auto *ids : {&d->inserted, &d->updated, &d->deleted})
        std::copy_if(ids->begin(), ids->end(), std::inserter(since, since.end()),
                     [&kept](const ObjectID &id) { return kept.count(id) == 0; });
    const bool keptChangedSince = std::any_of(kept.begin(), kept.end(), [this](const auto &entry) {
        return d->registry.at(entry.first)->m_values != entry.second;
    });
    if (since.empty() && !keptChangedSince)
        return PartialRollback::nothingSince;

    ObjectsChange change;
    for (const ObjectID &id : since) {
        ManagedObjectPtr o = d->registry.at(id);
        // `id` refers into `since`, not into the three sets, so erasing it from them is harmless
        // to the loop.
        d->inserted.erase(id);
        d->updated.erase(id);
        d->deleted.erase(id);
        if (o->m_inserted) {
            o->m_inserted = false;
            o->m_deleted = true;
            d->detach(*o);
            d->registry.erase(id);
            change.deleted.push_back(o);
            continue;
        }
        o->m_values = o->m_committed;
        o->m_updated = false;
        const bool wasDeleted = o->m_deleted;
        o->m_deleted = false;
        (wasDeleted ? change.inserted : change.updated).push_back(o);
    }
    for (auto &[id, values] : kept) {
        ManagedObjectPtr o = d->registry.at(id);
        if (values == o->m_values)
            continue;
        o->m_values = std::move(values);
        // The flag comes first, because noteChanged() adds the id to the updated set or takes it
        // out according to m_updated.
        o->updateChangedFlag();
        d->noteChanged(*o);
        change.updated.push_back(o);
    }
    d->raise(change);
    return PartialRollback::tookOut;
}

// Reports the pending changes without settling them: flags and sets stay, so a second call reports
// the same objects again.
void ObjectContext::processPendingChanges()
{
    ObjectsChange change;
    change.inserted = objectsOf(d->inserted, d->registry);
    change.updated = objectsOf(d->updated, d->registry);
    change.deleted = objectsOf(d->deleted, d->registry);
    d->raise(change);
}

// Forgets all objects and unsaved changes without telling the listeners. Objects still held
// elsewhere keep their values but no longer have a context.
void ObjectContext::reset()
{
    for (auto &[id, object] : d->registry)
        d->detach(*object);
    d->registry.clear();
    d->inserted.clear();
    d->updated.clear();
    d->deleted.clear();
}

// Brings in what another context saved to the same store. Objects held here are merged property by
// property with local edits winning, unknown ones are read from the store, and deletions win over
// local edits. Listeners get one combined change at the end.
void ObjectContext::mergeChangesFromDidSave(const Notification &notification)
{
    if (notification.object == notificationObject())
        return;
    const QVariant payload = notification.userInfo.value(QStringLiteral("changes"));
    if (payload.metaType() != QMetaType::fromType<SavedChanges>())
        return;
    const SavedChanges saved = payload.value<SavedChanges>();
    // Row keys and versions have a meaning only within one store, so a save to another store could
    // match the wrong objects.
    if (saved.storeIdentifier.isEmpty() || saved.storeIdentifier != d->coordinator->storeIdentifier())
        return;
    const ObjectModel &model = d->coordinator->model();

    ObjectsChange change;
    // Objects this context does not hold are read from the store as it is
    // now rather than from the notification: the store may have moved on
    // (this context may even have deleted one of them since).
    std::unordered_map<ObjectID, StoredRow, ObjectIDHash> current;
    {
        // Grouped by entity, so that each entity needs one read for all its keys.
        std::map<QString, std::vector<qint64>> missing;
        for (const auto *list : {&saved.inserted, &saved.updated}) {
            for (const ObjectSnapshot &s : *list) {
                if (!d->registry.count(s.objectID))
                    missing[s.objectID.entity].push_back(s.objectID.primaryKey);
            }
        }
        for (const auto &[entityName, keys] : missing) {
            const EntityDescription *entity = model.entity(entityName);
            if (!entity)
                continue;
            auto rows = d->coordinator->rowsWithKeys(*entity, keys);
            if (rows.isFailure())
                continue;
            for (StoredRow &row : rows.value())
                current.emplace(ObjectID{entityName, row.primaryKey}, std::move(row));
        }
    }
    auto takeIn = [&](const ObjectSnapshot &s, ObjectList *into) {
        const EntityDescription *entity = model.entity(s.objectID.entity);
        // Values are matched by position, which works only if the snapshot has as many as this
        // model's entity has properties.
        if (!entity || s.values.size() != std::size_t(entity->propertyCount()))
            return;
        auto it = d->registry.find(s.objectID);
        if (it == d->registry.end()) {
            auto row = current.find(s.objectID);
            if (row == current.end())
                return; // deleted since
            into->push_back(d->materialize(*entity, std::move(row->second)));
            // The row has been moved from. A later snapshot of the same id finds the object in the
            // registry.
            current.erase(row);
            return;
        }
        ManagedObject &o = *it->second;
        into->push_back(it->second);
        if (s.version <= o.m_version)
            return; // this context already holds these values or later ones
        // Keep this context's own unsaved edits; take everything else.
        for (std::size_t p = 0; p < s.values.size(); ++p) {
            // With committed (A, 1), current (B, 1) and incoming (C, 2), the object ends with
            // current (B, 2) and committed (C, 2), so B remains an unsaved edit. The old committed
            // values are needed for this comparison and are replaced only after the loop.
            const bool editedHere = o.m_values[p] != o.m_committed[p];
            if (!editedHere || o.m_inserted)
                o.m_values[p] = s.values[p];
        }
        o.m_committed = s.values;
        o.m_version = s.version;
        // Cleared before noteChanged(), which ignores objects still marked as inserted.
        o.m_inserted = false;
        d->inserted.erase(o.m_id);
        o.updateChangedFlag();
        d->noteChanged(o);
    };
    for (const ObjectSnapshot &s : saved.inserted)
        takeIn(s, &change.inserted);
    for (const ObjectSnapshot &s : saved.updated)
        takeIn(s, &change.updated);
    for (const ObjectSnapshot &s : saved.deleted) {
        auto it = d->registry.find(s.objectID);
        if (it == d->registry.end())
            continue;
        // Keeps the object alive after the registry entry is gone, for the detaching and for the
        // listeners.
        ManagedObjectPtr o = it->second;
        d->registry.erase(it);
        d->inserted.erase(s.objectID);
        d->updated.erase(s.objectID);
        d->deleted.erase(s.objectID);
        o->m_inserted = false;
        o->m_updated = false;
        o->m_deleted = true;
        d->detach(*o);
        change.deleted.push_back(o);
    }
    d->raise(change);
}

// Handed out as a weak pointer, so a holder can notice that the registry is gone instead of
// keeping it alive.
std::weak_ptr<ObjectContext::ListenerRegistry> ObjectContext::listenerRegistry() const
{
    return d->listeners;
}

// Tokens count up from 1 and a removed one is not handed out again. raise() copies the listeners
// under this lock and calls them after releasing it, so a listener may itself add or remove
// listeners.
int ObjectContext::addChangeListener(ChangeListener listener)
{
    std::lock_guard lock(d->listeners->mutex);
    const int token = d->listeners->next++;
    d->listeners->listeners.emplace(token, std::move(listener));
    return token;
}

// An unknown token changes nothing. A raise() that has already copied the list can still call the
// listener after this returns.
void ObjectContext::removeChangeListener(int token)
{
    std::lock_guard lock(d->listeners->mutex);
    d->listeners->listeners.erase(token);
}

} // namespace vtt::persistence
