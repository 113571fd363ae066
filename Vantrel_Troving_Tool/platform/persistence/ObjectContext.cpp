#include "platform/persistence/ObjectContext.h"

#include "platform/DispatchQueue.h"
#include "platform/persistence/PersistenceError.h"

#include <QHash>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

namespace vtt::persistence {

// --- entity classes ---------------------------------------------------------

namespace {

struct ClassRegistry {
    std::mutex mutex;
    QHash<QString, ManagedObject::Factory> factories;
};

ClassRegistry &classRegistry()
{
    static ClassRegistry registry;
    return registry;
}

std::atomic<qulonglong> g_nextContextIdentifier{1};

} // namespace

void ManagedObject::registerClass(const QString &entityName, Factory factory)
{
    ClassRegistry &r = classRegistry();
    std::lock_guard lock(r.mutex);
    r.factories.insert(entityName, std::move(factory));
}

// --- context ----------------------------------------------------------------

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

    ManagedObjectPtr create(const EntityDescription &entity, const ObjectID &id)
    {
        ManagedObject::Factory factory;
        {
            ClassRegistry &r = classRegistry();
            std::lock_guard lock(r.mutex);
            factory = r.factories.value(entity.name);
        }
        ManagedObjectPtr object = factory ? factory() : nullptr;
        if (!object)
            object = std::make_shared<ManagedObject>();
        object->m_entity = &entity;
        object->m_id = id;
        object->m_context = self;
        return object;
    }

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

ObjectContext::ObjectContext(std::shared_ptr<StoreCoordinator> coordinator, const QString &queueLabel,
                             NotificationCenter *center)
    : d(std::make_unique<Impl>())
{
    d->self = this;
    d->coordinator = std::move(coordinator);
    d->center = center;
    d->identifier = g_nextContextIdentifier++;
    const QString label = queueLabel.isEmpty()
        ? QStringLiteral("vtt.persistence.context.") + QString::number(d->identifier)
        : queueLabel;
    d->queue = std::make_unique<DispatchQueue>(label);
}

ObjectContext::~ObjectContext()
{
    if (!d->queue->isCurrent())
        d->queue->sync([] {}); // let blocks already queued finish first
    {
        std::lock_guard lock(d->listeners->mutex);
        d->listeners->listeners.clear();
    }
    for (auto &[id, object] : d->registry)
        d->detach(*object);
    d->registry.clear();
    d->queue.reset();
}

void ObjectContext::perform(std::function<void()> block)
{
    d->queue->async(std::move(block));
}

void ObjectContext::performAndWait(const std::function<void()> &block)
{
    if (d->queue->isCurrent())
        block();
    else
        d->queue->sync(block);
}

DispatchQueue &ObjectContext::queue() const
{
    return *d->queue;
}

bool ObjectContext::isOnQueue() const
{
    return d->queue->isCurrent();
}

StoreCoordinator &ObjectContext::coordinator() const
{
    return *d->coordinator;
}

QVariant ObjectContext::notificationObject() const
{
    return QVariant(d->identifier);
}

ManagedObjectPtr ObjectContext::insertObject(const QString &entityName)
{
    const EntityDescription *entity = d->coordinator->model().entity(entityName);
    if (!entity)
        return nullptr;
    const ObjectID id{entity->name, d->coordinator->newPrimaryKey(*entity)};
    ManagedObjectPtr object = d->create(*entity, id);
    object->m_values.resize(std::size_t(entity->propertyCount()));
    object->m_committed.resize(std::size_t(entity->propertyCount()));
    for (std::size_t i = 0; i < entity->attributes.size(); ++i)
        object->m_values[i] = entity->attributes[i].defaultValue;
    object->m_inserted = true;
    d->registry.emplace(id, object);
    d->inserted.insert(id);
    object->awakeFromInsert();
    return object;
}

ManagedObjectPtr ObjectContext::existingObject(const ObjectID &id)
{
    auto it = d->registry.find(id);
    if (it != d->registry.end())
        return it->second;
    const EntityDescription *entity = d->coordinator->model().entity(id.entity);
    if (!entity || !id.isValid())
        return nullptr;
    auto rows = d->coordinator->rowsWithKeys(*entity, {id.primaryKey});
    if (rows.isFailure() || rows.value().empty())
        return nullptr;
    return d->materialize(*entity, std::move(rows.value().front()));
}

void ObjectContext::deleteObject(const ManagedObjectPtr &object)
{
    if (!object || object->m_context != this || object->m_deleted)
        return;
    ManagedObject &o = *object;
    o.m_deleted = true;
    const EntityDescription &entity = *o.m_entity;
    for (std::size_t r = 0; r < entity.relationships.size(); ++r) {
        const RelationshipDescription &rel = entity.relationships[r];
        const int index = int(entity.attributes.size() + r);
        const QVariant target = o.m_values[std::size_t(index)];
        if (isAbsent(target) || rel.deleteRule == DeleteRule::Deny || rel.deleteRule == DeleteRule::NoAction)
            continue;
        ManagedObjectPtr destination = existingObject(target.value<ObjectID>());
        if (!destination || destination->m_deleted)
            continue;
        if (!rel.inverse.isEmpty()) {
            const int inverse = destination->m_entity->propertyIndex(rel.inverse);
            const QVariant back = destination->m_values[std::size_t(inverse)];
            if (!isAbsent(back) && back.value<ObjectID>() == o.m_id)
                destination->setProperty(inverse, QVariant());
        }
        if (rel.deleteRule == DeleteRule::Cascade)
            deleteObject(destination);
    }
    d->updated.erase(o.m_id);
    o.m_updated = false;
    if (o.m_inserted) {
        // Never saved: simply forgotten.
        d->inserted.erase(o.m_id);
        o.m_inserted = false;
        d->detach(o);
        d->registry.erase(o.m_id);
        return;
    }
    d->deleted.insert(o.m_id);
}

namespace {

// What a fetch or a count reads: the request's entity and its predicate,
// compiled for that entity.
struct RequestTarget {
    const EntityDescription *entity = nullptr;
    CompiledPredicate predicate;
};

Result<RequestTarget> targetOf(const ObjectModel &model, const FetchRequest &request)
{
    using R = Result<RequestTarget>;
    const EntityDescription *entity = model.entity(request.entityName);
    if (!entity)
        return R::failure(persistenceError(PersistenceErrorCode::InvalidRequest,
                                           QStringLiteral("Unknown entity \"%1\"").arg(request.entityName),
                                           {{QStringLiteral("entity"), request.entityName}}));
    auto predicate = CompiledPredicate::compile(request.predicate, *entity);
    if (predicate.isFailure())
        return R::failure(predicate.error());
    return R::success(RequestTarget{entity, std::move(predicate.value())});
}

} // namespace

Result<ObjectList> ObjectContext::fetch(const FetchRequest &request)
{
    using R = Result<ObjectList>;
    auto target = targetOf(d->coordinator->model(), request);
    if (target.isFailure())
        return R::failure(target.error());
    const EntityDescription *entity = target.value().entity;
    const CompiledPredicate &predicate = target.value().predicate;
    auto sorts = StoreCoordinator::compileSorts(*entity, request.sortDescriptors);
    if (sorts.isFailure())
        return R::failure(sorts.error());
    const int limit = std::max(0, request.fetchLimit);
    const int offset = std::max(0, request.fetchOffset);

    std::vector<qint64> changedKeys;
    std::vector<const ManagedObject *> candidates = d->pendingCandidates(*entity, predicate, &changedKeys);

    const bool overlay = !candidates.empty();
    auto rows = d->coordinator->selectRows(
        *entity, predicate, sorts.value(), changedKeys, overlay ? (limit > 0 ? limit + offset : 0) : limit,
        overlay ? 0 : offset,
        [this, entity](qint64 primaryKey, qint64 version) { return d->wantsValues(*entity, primaryKey, version); });
    if (rows.isFailure())
        return R::failure(rows.error());
    ObjectList stored;
    stored.reserve(rows.value().size());
    for (StoredRow &row : rows.value())
        stored.push_back(d->materialize(*entity, std::move(row)));
    if (!overlay)
        return R::success(std::move(stored));

    const std::vector<CompiledSort> &order = sorts.value();
    auto less = [&order](const ManagedObject *a, const ManagedObject *b) {
        for (const CompiledSort &s : order) {
            const int c = compareAttributeValues(s.type, a->m_values[std::size_t(s.property)],
                                                 b->m_values[std::size_t(s.property)]);
            if (c != 0)
                return s.ascending ? c < 0 : c > 0;
        }
        const bool keyAscending = order.empty() || order.back().ascending;
        return keyAscending ? a->m_id.primaryKey < b->m_id.primaryKey : a->m_id.primaryKey > b->m_id.primaryKey;
    };
    std::sort(candidates.begin(), candidates.end(), less);
    ObjectList merged;
    merged.reserve(stored.size() + candidates.size());
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < stored.size() || j < candidates.size()) {
        if (j >= candidates.size() || (i < stored.size() && !less(candidates[j], stored[i].get())))
            merged.push_back(stored[i++]);
        else
            merged.push_back(d->registry.at(candidates[j++]->m_id));
    }
    ObjectList result;
    const std::size_t from = std::min(merged.size(), std::size_t(offset));
    const std::size_t to = limit > 0 ? std::min(merged.size(), from + std::size_t(limit)) : merged.size();
    result.assign(merged.begin() + qsizetype(from), merged.begin() + qsizetype(to));
    return R::success(std::move(result));
}

Result<qint64> ObjectContext::count(const FetchRequest &request)
{
    using R = Result<qint64>;
    auto target = targetOf(d->coordinator->model(), request);
    if (target.isFailure())
        return R::failure(target.error());
    const EntityDescription &entity = *target.value().entity;
    const CompiledPredicate &predicate = target.value().predicate;
    std::vector<qint64> changedKeys;
    const auto candidates = d->pendingCandidates(entity, predicate, &changedKeys);
    auto stored = d->coordinator->countRows(entity, predicate, changedKeys);
    if (stored.isFailure())
        return stored;
    qint64 total = stored.value() + qint64(candidates.size());
    total = std::max<qint64>(0, total - std::max(0, request.fetchOffset));
    if (request.fetchLimit > 0)
        total = std::min<qint64>(total, request.fetchLimit);
    return R::success(total);
}

bool ObjectContext::hasChanges() const
{
    return !d->inserted.empty() || !d->updated.empty() || !d->deleted.empty();
}

namespace {
template <typename Set, typename Registry>
ObjectList objectsOf(const Set &ids, const Registry &registry)
{
    ObjectList list;
    list.reserve(ids.size());
    for (const ObjectID &id : ids)
        list.push_back(registry.at(id));
    return list;
}
} // namespace

ObjectList ObjectContext::insertedObjects() const
{
    return objectsOf(d->inserted, d->registry);
}

ObjectList ObjectContext::updatedObjects() const
{
    return objectsOf(d->updated, d->registry);
}

ObjectList ObjectContext::deletedObjects() const
{
    return objectsOf(d->deleted, d->registry);
}

ObjectList ObjectContext::registeredObjects() const
{
    ObjectList list;
    list.reserve(d->registry.size());
    for (const auto &[id, object] : d->registry)
        list.push_back(object);
    return list;
}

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
    for (const ObjectID &id : d->deleted) {
        const ManagedObject &o = *d->registry.at(id);
        const EntityDescription &e = *o.m_entity;
        for (std::size_t r = 0; r < e.relationships.size(); ++r) {
            if (e.relationships[r].deleteRule != DeleteRule::Deny)
                continue;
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
    for (const ObjectID &id : d->deleted) {
        const ManagedObject &o = *d->registry.at(id);
        changes.push_back({Kind::Delete, o.m_entity, id.primaryKey, nullptr});
    }
    for (const ObjectID &id : d->inserted) {
        const ManagedObject &o = *d->registry.at(id);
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
    change.inserted = objectsOf(d->inserted, d->registry);
    change.updated = objectsOf(d->updated, d->registry);
    change.deleted = objectsOf(d->deleted, d->registry);
    // The coordinator reports versions in the order of `changes`: deletions,
    // insertions, updates.
    std::size_t next = change.deleted.size();
    for (const ManagedObjectPtr &o : change.inserted) {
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
    for (const ManagedObjectPtr &o : change.deleted) {
        saved.deleted.push_back({o->m_id, o->m_version, o->m_values});
        d->registry.erase(o->m_id);
        d->detach(*o);
    }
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
    info.insert(QStringLiteral("changes"), QVariant::fromValue(std::move(saved)));
    d->notificationCenter().post(didSaveNotification, notificationObject(), info);
    return R::success();
}

void ObjectContext::rollback()
{
    ObjectsChange change;
    for (const ObjectID &id : d->inserted) {
        ManagedObjectPtr o = d->registry.at(id);
        o->m_inserted = false;
        o->m_deleted = true;
        d->detach(*o);
        d->registry.erase(id);
        change.deleted.push_back(o);
    }
    std::set<ObjectID> restored = d->updated;
    restored.insert(d->deleted.begin(), d->deleted.end());
    for (const ObjectID &id : restored) {
        ManagedObjectPtr o = d->registry.at(id);
        o->m_values = o->m_committed;
        o->m_updated = false;
        const bool wasDeleted = o->m_deleted;
        o->m_deleted = false;
        (wasDeleted ? change.inserted : change.updated).push_back(o);
    }
    d->inserted.clear();
    d->updated.clear();
    d->deleted.clear();
    d->raise(change);
}

void ObjectContext::reset()
{
    for (auto &[id, object] : d->registry)
        d->detach(*object);
    d->registry.clear();
    d->inserted.clear();
    d->updated.clear();
    d->deleted.clear();
}

void ObjectContext::mergeChangesFromDidSave(const Notification &notification)
{
    if (notification.object == notificationObject())
        return;
    const QVariant payload = notification.userInfo.value(QStringLiteral("changes"));
    if (payload.metaType() != QMetaType::fromType<SavedChanges>())
        return;
    const SavedChanges saved = payload.value<SavedChanges>();
    if (saved.storeIdentifier.isEmpty() || saved.storeIdentifier != d->coordinator->storeIdentifier())
        return;
    const ObjectModel &model = d->coordinator->model();

    ObjectsChange change;
    // Objects this context does not hold are read from the store as it is
    // now rather than from the notification: the store may have moved on
    // (this context may even have deleted one of them since).
    std::unordered_map<ObjectID, StoredRow, ObjectIDHash> current;
    {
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
        if (!entity || s.values.size() != std::size_t(entity->propertyCount()))
            return;
        auto it = d->registry.find(s.objectID);
        if (it == d->registry.end()) {
            auto row = current.find(s.objectID);
            if (row == current.end())
                return; // deleted since
            into->push_back(d->materialize(*entity, std::move(row->second)));
            current.erase(row);
            return;
        }
        ManagedObject &o = *it->second;
        into->push_back(it->second);
        if (s.version <= o.m_version)
            return; // this context already holds these values or later ones
        // Keep this context's own unsaved edits; take everything else.
        for (std::size_t p = 0; p < s.values.size(); ++p) {
            const bool editedHere = o.m_values[p] != o.m_committed[p];
            if (!editedHere || o.m_inserted)
                o.m_values[p] = s.values[p];
        }
        o.m_committed = s.values;
        o.m_version = s.version;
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

std::weak_ptr<ObjectContext::ListenerRegistry> ObjectContext::listenerRegistry() const
{
    return d->listeners;
}

int ObjectContext::addChangeListener(ChangeListener listener)
{
    std::lock_guard lock(d->listeners->mutex);
    const int token = d->listeners->next++;
    d->listeners->listeners.emplace(token, std::move(listener));
    return token;
}

void ObjectContext::removeChangeListener(int token)
{
    std::lock_guard lock(d->listeners->mutex);
    d->listeners->listeners.erase(token);
}

// --- objects ----------------------------------------------------------------

ManagedObject::ManagedObject() = default;
ManagedObject::~ManagedObject() = default;

QVariant ManagedObject::value(const QString &key) const
{
    if (!m_entity)
        return {};
    const int index = m_entity->propertyIndex(key);
    return index < 0 ? QVariant() : m_values[std::size_t(index)];
}

bool ManagedObject::setValue(const QString &key, const QVariant &value)
{
    if (!m_entity || !m_context || m_deleted)
        return false;
    const int index = m_entity->propertyIndex(key);
    if (index < 0)
        return false;
    if (m_entity->isRelationship(index)) {
        if (isAbsent(value))
            return setObject(key, nullptr);
        if (value.metaType() != QMetaType::fromType<ObjectID>())
            return false;
        ManagedObjectPtr destination = m_context->existingObject(value.value<ObjectID>());
        return destination && setObject(key, destination);
    }
    const auto normalized = normalizedValue(m_entity->attribute(index).type, value);
    if (!normalized)
        return false;
    setProperty(index, *normalized);
    return true;
}

ManagedObjectPtr ManagedObject::object(const QString &relationship) const
{
    if (!m_entity || !m_context)
        return nullptr;
    const int index = m_entity->propertyIndex(relationship);
    if (index < 0 || !m_entity->isRelationship(index) || isAbsent(m_values[std::size_t(index)]))
        return nullptr;
    return m_context->existingObject(m_values[std::size_t(index)].value<ObjectID>());
}

bool ManagedObject::setObject(const QString &relationship, const ManagedObjectPtr &destination)
{
    if (!m_entity || !m_context || m_deleted)
        return false;
    const int index = m_entity->propertyIndex(relationship);
    if (index < 0 || !m_entity->isRelationship(index))
        return false;
    const RelationshipDescription &rel = m_entity->relationship(index);
    if (destination
        && (destination->m_context != m_context || destination->m_deleted
            || destination->m_entity->name != rel.destination))
        return false;
    const QVariant current = m_values[std::size_t(index)];
    const ObjectID currentId = isAbsent(current) ? ObjectID{} : current.value<ObjectID>();
    if (destination ? currentId == destination->m_id : !currentId.isValid())
        return true;

    if (!rel.inverse.isEmpty()) {
        // The old destination no longer points back here.
        if (currentId.isValid()) {
            if (ManagedObjectPtr old = m_context->existingObject(currentId)) {
                const int inverse = old->m_entity->propertyIndex(rel.inverse);
                const QVariant back = old->m_values[std::size_t(inverse)];
                if (!isAbsent(back) && back.value<ObjectID>() == m_id && !old->m_deleted)
                    old->setProperty(inverse, QVariant());
            }
        }
        if (destination) {
            // Whatever the new destination pointed at lets go of it.
            const int inverse = destination->m_entity->propertyIndex(rel.inverse);
            const QVariant back = destination->m_values[std::size_t(inverse)];
            if (!isAbsent(back) && back.value<ObjectID>() != m_id) {
                if (ManagedObjectPtr previous = m_context->existingObject(back.value<ObjectID>())) {
                    if (!previous->m_deleted)
                        previous->setProperty(index, QVariant());
                }
            }
            destination->setProperty(inverse, QVariant::fromValue(m_id));
        }
    }
    setProperty(index, destination ? QVariant::fromValue(destination->m_id) : QVariant());
    return true;
}

void ManagedObject::setProperty(int index, const QVariant &value)
{
    QVariant &slot = m_values[std::size_t(index)];
    if (slot == value && isAbsent(slot) == isAbsent(value))
        return;
    slot = value;
    updateChangedFlag();
    if (m_context)
        m_context->d->noteChanged(*this);
}

void ManagedObject::updateChangedFlag()
{
    m_updated = !m_inserted && !m_deleted && m_values != m_committed;
}

namespace {

// The values of the properties that `include` accepts (by property index),
// keyed by property name; empty without an entity.
template <typename Include>
QVariantMap valuesByName(const EntityDescription *entity, const std::vector<QVariant> &values, Include include)
{
    QVariantMap map;
    if (!entity)
        return map;
    for (int p = 0; p < entity->propertyCount(); ++p) {
        if (include(p))
            map.insert(entity->propertyName(p), values[std::size_t(p)]);
    }
    return map;
}

bool everyProperty(int)
{
    return true;
}

} // namespace

QVariantMap ManagedObject::values() const
{
    return valuesByName(m_entity, m_values, everyProperty);
}

QVariantMap ManagedObject::committedValues() const
{
    return valuesByName(m_entity, m_committed, everyProperty);
}

QVariantMap ManagedObject::changedValues() const
{
    return valuesByName(m_entity, m_values, [this](int p) {
        return m_inserted || m_values[std::size_t(p)] != m_committed[std::size_t(p)];
    });
}

} // namespace vtt::persistence
