/*
 * Keeps the objects of one context unique by id and answers fetches from the store and the unsaved
 * changes together. The registry maps each id to its object, while the inserted, updated and
 * deleted sets record which ids have unsaved work. Inserts and deletions update these directly,
 * and property changes reach the context through ManagedObject. A fetch asks the coordinator for
 * rows, turns them into registered objects and merges in changed objects that match. Object access
 * has to happen on the context's own queue.
 */
#include "platform/persistence/ObjectContext.h"

#include <atomic>

#include "platform/persistence/ObjectContextImpl.h"
#include "platform/persistence/PersistenceError.h"

namespace vtt::persistence {

namespace {

// Atomic because contexts may be created on several threads at once; each still gets its own
// number.
std::atomic<qulonglong> g_nextContextIdentifier{1};

} // namespace

ObjectContext::ObjectContext(std::shared_ptr<StoreCoordinator> coordinator, const QString &queueLabel,
                             NotificationCenter *center)
    : d(std::make_unique<Impl>())
{
    // Objects made by the Impl get this pointer as their context.
    d->self = this;
    d->coordinator = std::move(coordinator);
    d->center = center;
    // Must come before the label, which contains it: the first context takes 1 and, without a
    // given label, its queue is "vtt.persistence.context.1".
    d->identifier = g_nextContextIdentifier++;
    const QString label = queueLabel.isEmpty()
        ? QStringLiteral("vtt.persistence.context.") + QString::number(d->identifier)
        : queueLabel;
    d->queue = std::make_unique<DispatchQueue>(label);
}

ObjectContext::~ObjectContext()
{
    // Skipped on the context's own queue, where waiting for that same queue would never end.
    if (!d->queue->isCurrent())
        d->queue->sync([] {}); // let blocks already queued finish first
    {
        // Emptied under the lock because listenerRegistry() hands out weak pointers, through which
        // others may be using the registry at this moment.
        std::lock_guard lock(d->listeners->mutex);
        d->listeners->listeners.clear();
    }
    // Objects can be held elsewhere and outlive the context, so each is cut loose before the
    // registry lets go of it.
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
    // Waiting on a serial queue from one of its own blocks would deadlock, hence the direct call.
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
    // A plain number rather than a pointer, so receivers can compare it on other queues and after
    // the context is gone.
    return QVariant(d->identifier);
}

ManagedObjectPtr ObjectContext::insertObject(const QString &entityName)
{
    const EntityDescription *entity = d->coordinator->model().entity(entityName);
    if (!entity)
        return nullptr;
    // The key is assigned now, not at the save, so other objects can point at this one at once.
    const ObjectID id{entity->name, d->coordinator->newPrimaryKey(*entity)};
    ManagedObjectPtr object = d->create(*entity, id);
    object->m_values.resize(std::size_t(entity->propertyCount()));
    object->m_committed.resize(std::size_t(entity->propertyCount()));
    // Attributes take the first slots and relationships follow. With 3 attributes and 2
    // relationships there are 5 slots: 0 to 2 get defaults, 3 and 4 stay empty, as do all
    // committed values.
    for (std::size_t i = 0; i < entity->attributes.size(); ++i)
        object->m_values[i] = entity->attributes[i].defaultValue;
    object->m_inserted = true;
    d->registry.emplace(id, object);
    d->inserted.insert(id);
    // Runs last, when the object is registered and marked inserted, so an override can already set
    // values and relationships.
    object->awakeFromInsert();
    return object;
}

ManagedObjectPtr ObjectContext::existingObject(const ObjectID &id)
{
    // The registry comes first, so an id keeps leading to the same object and its unsaved values.
    // Objects marked deleted but not yet saved are found here too.
    auto it = d->registry.find(id);
    if (it != d->registry.end())
        return it->second;
    const EntityDescription *entity = d->coordinator->model().entity(id.entity);
    if (!entity || !id.isValid())
        return nullptr;
    auto rows = d->coordinator->rowsWithKeys(*entity, {id.primaryKey});
    // A failed read looks the same to the caller as a missing row: both give null.
    if (rows.isFailure() || rows.value().empty())
        return nullptr;
    return d->materialize(*entity, std::move(rows.value().front()));
}

void ObjectContext::deleteObject(const ManagedObjectPtr &object)
{
    if (!object || object->m_context != this || object->m_deleted)
        return;
    ManagedObject &o = *object;
    // Set before the relationships are walked, so that cascades in a circle end: if A cascades to
    // B and B back to A, B finds A already deleted and skips it.
    o.m_deleted = true;
    const EntityDescription &entity = *o.m_entity;
    for (std::size_t r = 0; r < entity.relationships.size(); ++r) {
        const RelationshipDescription &rel = entity.relationships[r];
        // Relationship slots come after the attributes: with 3 attributes, the relationship at r =
        // 1 is property 4.
        const int index = int(entity.attributes.size() + r);
        const QVariant target = o.m_values[std::size_t(index)];
        // Under Deny and NoAction the destination is left as it is, its inverse included.
        if (isAbsent(target) || rel.deleteRule == DeleteRule::Deny || rel.deleteRule == DeleteRule::NoAction)
            continue;
        ManagedObjectPtr destination = existingObject(target.value<ObjectID>());
        if (!destination || destination->m_deleted)
            continue;
        if (!rel.inverse.isEmpty()) {
            const int inverse = destination->m_entity->propertyIndex(rel.inverse);
            const QVariant back = destination->m_values[std::size_t(inverse)];
            // Cleared only while it points at this object. The object's own value stays, so a
            // deleted object keeps its last values.
            if (!isAbsent(back) && back.value<ObjectID>() == o.m_id)
                destination->setProperty(inverse, QVariant());
        }
        if (rel.deleteRule == DeleteRule::Cascade)
            deleteObject(destination);
    }
    // A deleted object must not also count as updated, so its earlier changes are dropped from
    // that set.
    d->updated.erase(o.m_id);
    o.m_updated = false;
    if (o.m_inserted) {
        // Never saved: simply forgotten.
        d->inserted.erase(o.m_id);
        o.m_inserted = false;
        // The store has no row to delete, so no trace is left in the context. The caller's pointer
        // has to keep the object alive through these last steps.
        d->detach(o);
        d->registry.erase(o.m_id);
        return;
    }
    // The object stays in the registry, where deletedObjects() looks it up.
    d->deleted.insert(o.m_id);
}

namespace {

// What a fetch or a count reads: the request's entity and its predicate,
// compiled for that entity.
struct RequestTarget {
    // Points into the coordinator's model and is not owned.
    const EntityDescription *entity = nullptr;
    CompiledPredicate predicate;
};

// Shared by fetch and count, so both reject an unknown entity or a bad predicate with the same
// error.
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
    // Negative numbers count as 0, and a limit of 0 means no limit.
    const int limit = std::max(0, request.fetchLimit);
    const int offset = std::max(0, request.fetchOffset);

    std::vector<qint64> changedKeys;
    // Objects with unsaved changes are matched by their values in memory. Their keys go to the
    // store query as well, so that an outdated row does not bring the same object in again.
    std::vector<const ManagedObject *> candidates = d->pendingCandidates(*entity, predicate, &changedKeys);

    // With candidates to merge, the store cannot apply the offset, since objects from memory may
    // land before it. For limit 10 and offset 20 it is asked for the first 30 rows; without
    // candidates, for 10 rows from 20.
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
    // The merge below needs the stored rows in this same order. Ties fall to the primary key, in
    // the direction of the last sort: when that is descending, key 7 comes before key 4.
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
    // Merges two sorted lists. Stored keys 1 and 4 with candidates 2 and 5, without sorts, give 1,
    // 2, 4, 5. Candidates are raw pointers, so the registry supplies the shared one.
    while (i < stored.size() || j < candidates.size()) {
        if (j >= candidates.size() || (i < stored.size() && !less(candidates[j], stored[i].get())))
            merged.push_back(stored[i++]);
        else
            merged.push_back(d->registry.at(candidates[j++]->m_id));
    }
    ObjectList result;
    // Both ends are held within the list: 8 merged objects with offset 5 and limit 10 give the
    // range 5 to 8, and an offset beyond the end gives an empty result.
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
    // Adding is right only because changed objects are kept out of the stored count. With 12
    // stored, 3 candidates, offset 10 and limit 3: 15, then 5, then 3. An offset of 20 would give
    // 0, not -5.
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

ObjectList ObjectContext::insertedObjects() const
{
    // The sets hold ids only, so an id in one of them needs its object in the registry.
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
    // A copy, so the caller may insert or delete objects while walking it. Unsaved inserts and
    // objects marked deleted are included, in the registry's own order.
    ObjectList list;
    list.reserve(d->registry.size());
    for (const auto &[id, object] : d->registry)
        list.push_back(object);
    return list;
}

} // namespace vtt::persistence
