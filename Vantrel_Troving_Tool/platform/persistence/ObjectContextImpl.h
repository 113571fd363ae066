#pragma once

// The inside of an ObjectContext, shared by the files that implement it
// (the context, its save and merge, its objects). Not for other folders.

#include "platform/DispatchQueue.h"
#include "platform/persistence/ObjectContext.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

namespace vtt::persistence {

struct ObjectContext::ListenerRegistry {
    std::mutex mutex;
    std::map<int, ChangeListener> listeners;
    int next = 1;
};

struct ObjectContext::Impl {
    ObjectContext *self = nullptr;
    std::shared_ptr<StoreCoordinator> coordinator;
    std::unique_ptr<DispatchQueue> queue;
    NotificationCenter *center = nullptr;
    qulonglong identifier = 0;
    std::unordered_map<ObjectID, ManagedObjectPtr, ObjectIDHash> registry;
    std::set<ObjectID> inserted;
    std::set<ObjectID> updated;
    std::set<ObjectID> deleted;
    std::shared_ptr<ListenerRegistry> listeners = std::make_shared<ListenerRegistry>();

    NotificationCenter &notificationCenter() const
    {
        return center ? *center : NotificationCenter::defaultCenter();
    }

    // A new object of the entity's registered class (or the plain one).
    ManagedObjectPtr create(const EntityDescription &entity, const ObjectID &id);

    // Whether materialize() needs the values of a stored row: not for an
    // object held here with changes of its own or with that version already.
    bool wantsValues(const EntityDescription &entity, qint64 primaryKey, qint64 version) const
    {
        const auto it = registry.find(ObjectID{entity.name, primaryKey});
        if (it == registry.end())
            return true;
        const ManagedObject &o = *it->second;
        return !o.hasChanges() && version > o.m_version;
    }

    // The registered object for a stored row, made or refreshed from it.
    // A row read without its values must belong to an object held here.
    ManagedObjectPtr materialize(const EntityDescription &entity, StoredRow &&row)
    {
        const ObjectID id{entity.name, row.primaryKey};
        auto it = registry.find(id);
        if (it != registry.end()) {
            ManagedObject &o = *it->second;
            if (!o.hasChanges() && row.version > o.m_version) {
                o.m_values = row.values;
                o.m_committed = std::move(row.values);
                o.m_version = row.version;
            }
            return it->second;
        }
        ManagedObjectPtr object = create(entity, id);
        object->m_values = row.values;
        object->m_committed = std::move(row.values);
        object->m_version = row.version;
        registry.emplace(id, object);
        return object;
    }

    void noteChanged(ManagedObject &object)
    {
        if (object.m_inserted || object.m_deleted)
            return;
        if (object.m_updated)
            updated.insert(object.m_id);
        else
            updated.erase(object.m_id);
    }

    void detach(ManagedObject &object)
    {
        object.m_context = nullptr;
    }

    void raise(const ObjectsChange &change)
    {
        if (change.isEmpty())
            return;
        std::vector<ChangeListener> toCall;
        {
            std::lock_guard lock(listeners->mutex);
            for (const auto &[token, listener] : listeners->listeners)
                toCall.push_back(listener);
        }
        for (const ChangeListener &listener : toCall)
            listener(change);
        auto uris = [](const ObjectList &objects) {
            QVariantList list;
            list.reserve(qsizetype(objects.size()));
            for (const ManagedObjectPtr &o : objects)
                list.append(o->objectID().uriString());
            return list;
        };
        notificationCenter().post(objectsDidChangeNotification, QVariant(identifier),
                                  {{QStringLiteral("inserted"), uris(change.inserted)},
                                   {QStringLiteral("updated"), uris(change.updated)},
                                   {QStringLiteral("deleted"), uris(change.deleted)}});
    }

    std::vector<const ManagedObject *> pendingCandidates(const EntityDescription &entity,
                                                         const CompiledPredicate &predicate,
                                                         std::vector<qint64> *changedKeys) const
    {
        std::vector<const ManagedObject *> candidates;
        auto consider = [&](const ObjectID &id) {
            if (id.entity != entity.name)
                return;
            const ManagedObject &o = *registry.at(id);
            if (!o.m_deleted && predicate.evaluate(o.m_values))
                candidates.push_back(&o);
        };
        for (const ObjectID &id : inserted)
            consider(id);
        for (const ObjectID &id : updated) {
            if (id.entity == entity.name)
                changedKeys->push_back(id.primaryKey);
            consider(id);
        }
        for (const ObjectID &id : deleted) {
            if (id.entity == entity.name)
                changedKeys->push_back(id.primaryKey);
        }
        std::sort(changedKeys->begin(), changedKeys->end());
        changedKeys->erase(std::unique(changedKeys->begin(), changedKeys->end()), changedKeys->end());
        return candidates;
    }
};

// The registered objects of a set of ids, in the set's order.
template <typename Set, typename Registry>
ObjectList objectsOf(const Set &ids, const Registry &registry)
{
    ObjectList list;
    list.reserve(ids.size());
    for (const ObjectID &id : ids)
        list.push_back(registry.at(id));
    return list;
}

} // namespace vtt::persistence
