/*
 * Keeps an ordered list of fetched objects in step with an object context and tells a delegate
 * which rows changed. performFetch() compiles the request and fills the list; until it has
 * succeeded once, changes are ignored. After that, State::handle() takes each change, builds the
 * new list, compares it with the old one by index, stores it and then reports. The state is a
 * shared object which the context's listener holds only weakly, so the listener does not prolong
 * its life.
 */
#include "platform/persistence/FetchedResultsController.h"

#include "platform/persistence/ObjectContext.h"
#include "platform/persistence/PersistenceError.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace vtt::persistence {

struct FetchedResultsController::State {
    FetchedResultsController *owner = nullptr;
    ObjectContext *context = nullptr;
    FetchRequest request;
    std::weak_ptr<FetchedResultsControllerDelegate> delegate;
    // Expires together with the context's listener list, which is how the destructor learns
    // whether `context` may still be used.
    std::weak_ptr<ObjectContext::ListenerRegistry> registry;
    int listenerToken = 0;

    bool fetched = false;
    const EntityDescription *entity = nullptr;
    std::optional<CompiledPredicate> predicate;
    std::vector<CompiledSort> sorts;
    ObjectList objects;
    // Runs parallel to `objects`, index for index. The objects are shared and already hold their
    // new values when a change arrives, so the old ones can be compared only through this copy.
    std::vector<std::vector<QVariant>> sortValues; // per object, at the last change

    std::vector<QVariant> sortValuesOf(const ManagedObject &o) const
    {
        std::vector<QVariant> values;
        values.reserve(sorts.size());
        for (const CompiledSort &s : sorts)
            values.push_back(o.propertyValues()[std::size_t(s.property)]);
        return values;
    }

    // Whether the object's sort values are still `values`.
    bool hasSortValues(const std::vector<QVariant> &values, const ManagedObject &o) const
    {
        // `values` must have been taken under the present sorts, one value per sort;
        // performFetch() replaces both together to keep this true.
        for (std::size_t k = 0; k < sorts.size(); ++k) {
            if (values[k] != o.propertyValues()[std::size_t(sorts[k].property)])
                return false;
        }
        return true;
    }

    // Compares sort by sort and lets the first difference decide. Full ties fall to the primary
    // key, in the direction of the last sort: with one descending sort and equal values, key 7
    // comes before key 3.
    bool less(const ManagedObject &a, const ManagedObject &b) const
    {
        for (const CompiledSort &s : sorts) {
            const int c = compareAttributeValues(s.type, a.propertyValues()[std::size_t(s.property)],
                                                 b.propertyValues()[std::size_t(s.property)]);
            if (c != 0)
                return s.ascending ? c < 0 : c > 0;
        }
        const bool keyAscending = sorts.empty() || sorts.back().ascending;
        return keyAscending ? a.objectID().primaryKey < b.objectID().primaryKey
                            : a.objectID().primaryKey > b.objectID().primaryKey;
    }

    void handle(const ObjectsChange &change);
};

namespace {
// One row change held back until the new list is stored. `from` is an index in the old list and is
// empty for an insert; `to` is an index in the new list and is empty for a delete.
struct Report {
    ManagedObjectPtr object;
    std::optional<IndexPath> from;
    ResultsChangeType type;
    std::optional<IndexPath> to;
};
} // namespace

void FetchedResultsController::State::handle(const ObjectsChange &change)
{
    if (!fetched)
        return;
    // Keyed by object ID, so an object named in more than one of the change's lists is handled
    // once. `gone` may also hold IDs of other entities, which does no harm because it is only
    // asked about touched ones.
    std::unordered_map<ObjectID, ManagedObjectPtr, ObjectIDHash> touched;
    std::unordered_set<ObjectID, ObjectIDHash> gone;
    for (const ObjectList *list : {&change.inserted, &change.updated, &change.deleted}) {
        for (const ManagedObjectPtr &o : *list) {
            if (o->entity().name == entity->name)
                touched.emplace(o->objectID(), o);
        }
    }
    for (const ManagedObjectPtr &o : change.deleted)
        gone.insert(o->objectID());
    if (touched.empty())
        return;

    // Each object of the new list with where it stood in the old one (-1:
    // it was not there) and whether the change touched it.
    struct Entry {
        ManagedObjectPtr object;
        int oldIndex;
        bool touched;
    };
    std::vector<Entry> fresh;
    auto byOrder = [this](const Entry &a, const Entry &b) { return less(*a.object, *b.object); };

    // With a limit of 3 over A B C D, deleting B brings in D, which the change never mentioned.
    // The new fetch shows D as an insert at 2, while C moves from 2 to 1 without a report because
    // it was not touched.
    if (request.fetchLimit > 0 || request.fetchOffset > 0) {
        // A window of the results: only a new fetch knows what slides in.
        auto refetched = context->fetch(request);
        // On failure the old list and its sort values stay as they were, and nothing is reported.
        if (refetched.isFailure())
            return;
        std::unordered_map<ObjectID, int, ObjectIDHash> oldIndex;
        for (std::size_t i = 0; i < objects.size(); ++i)
            oldIndex.emplace(objects[i]->objectID(), int(i));
        fresh.reserve(refetched.value().size());
        for (ManagedObjectPtr &o : refetched.value()) {
            const auto before = oldIndex.find(o->objectID());
            // Looked up before the next statement moves the pointer out of `o`.
            const bool isTouched = touched.count(o->objectID()) > 0;
            fresh.push_back({std::move(o), before == oldIndex.end() ? -1 : before->second, isTouched});
        }
    } else {
        // The objects the change did not touch keep their order unless a
        // fetch refreshed one of them in between so that it moved without a
        // report; then everything is sorted again. Otherwise only the touched
        // objects are sorted and merged in. The order is total (ties by
        // key), so both ways give the same list.
        std::unordered_map<ObjectID, int, ObjectIDHash> touchedIndex;
        fresh.reserve(objects.size() + touched.size());
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const ManagedObjectPtr &o = objects[i];
            // Touched objects are left out here and judged afresh below; only their old index is
            // remembered.
            if (touched.count(o->objectID())) {
                touchedIndex.emplace(o->objectID(), int(i));
                continue;
            }
            // An object that no longer belongs to this context is dropped, and its unclaimed old
            // index later turns into a delete.
            if (o->context() == context)
                fresh.push_back({o, int(i), false});
        }
        // Marks where the untouched entries end. Those added after it come in hash order and have
        // to be sorted.
        const auto untouchedEnd = std::ptrdiff_t(fresh.size());
        for (const auto &[id, o] : touched) {
            if (gone.count(id) || o->isDeleted() || o->context() != context)
                continue;
            // Evaluated on the current values, so an update can bring an object into the results
            // or take it out. One that stops matching is not added and is reported as a delete,
            // though it still exists.
            if (predicate->evaluate(o->propertyValues())) {
                const auto before = touchedIndex.find(id);
                fresh.push_back({o, before == touchedIndex.end() ? -1 : before->second, true});
            }
        }
        const auto middle = fresh.begin() + untouchedEnd;
        if (std::is_sorted(fresh.begin(), middle, byOrder)) {
            std::sort(middle, fresh.end(), byOrder);
            std::inplace_merge(fresh.begin(), middle, fresh.end(), byOrder);
        } else {
            std::sort(fresh.begin(), fresh.end(), byOrder);
        }
    }
    // Marks the old rows that some new entry claims; the unmarked ones were removed.
    std::vector<bool> kept(objects.size(), false);
    for (const Entry &entry : fresh) {
        if (entry.oldIndex >= 0)
            kept[std::size_t(entry.oldIndex)] = true;
    }

    std::vector<Report> deletes, inserts, moves, updates;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (!kept[i])
            deletes.push_back({objects[i], IndexPath{0, int(i)}, ResultsChangeType::Delete, std::nullopt});
    }
    // Rows that only shift are not reported. From A B C, removing A and adding D at the end gives
    // a delete at 0 and an insert at 2, and nothing for B and C.
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        const Entry &entry = fresh[i];
        if (entry.oldIndex < 0) {
            inserts.push_back({entry.object, std::nullopt, ResultsChangeType::Insert, IndexPath{0, int(i)}});
            continue;
        }
        if (!entry.touched)
            continue;
        // A move needs both a changed sort value and a different index. If A at 0 is deleted and B
        // at 1 changes only an unsorted attribute, B is an update from 1 to 0. A changed sort
        // value that leaves the row at its index is also an update.
        const bool sortChanged = !hasSortValues(sortValues[std::size_t(entry.oldIndex)], *entry.object);
        if (sortChanged && entry.oldIndex != int(i))
            moves.push_back({entry.object, IndexPath{0, entry.oldIndex}, ResultsChangeType::Move, IndexPath{0, int(i)}});
        else
            updates.push_back({entry.object, IndexPath{0, entry.oldIndex}, ResultsChangeType::Update, IndexPath{0, int(i)}});
    }

    // The sort values at this change; an object's earlier ones are kept
    // when they still hold.
    std::vector<std::vector<QVariant>> values;
    values.reserve(fresh.size());
    ObjectList ordered;
    ordered.reserve(fresh.size());
    // Runs after the reports are built, because it moves the old sort values away. The reports
    // hold their own object pointers, so emptying the entries does not affect them.
    for (Entry &entry : fresh) {
        if (entry.oldIndex >= 0 && hasSortValues(sortValues[std::size_t(entry.oldIndex)], *entry.object))
            values.push_back(std::move(sortValues[std::size_t(entry.oldIndex)]));
        else
            values.push_back(sortValuesOf(*entry.object));
        ordered.push_back(std::move(entry.object));
    }
    // Stored before the delegate is called, so fetchedObjects() and objectAt() already give the
    // new list during controllerWillChangeContent().
    objects = std::move(ordered);
    sortValues = std::move(values);

    // Reached, for example, when a touched object matched neither before nor after the change; the
    // delegate then hears nothing.
    if (deletes.empty() && inserts.empty() && moves.empty() && updates.empty())
        return;
    // The locked pointer keeps the delegate alive until the last callback has returned.
    std::shared_ptr<FetchedResultsControllerDelegate> target = delegate.lock();
    if (!target)
        return;
    target->controllerWillChangeContent(*owner);
    // The groups go out in a fixed order, deletes first, between the will-change and did-change
    // calls. Delete indexes refer to the old list and insert indexes to the new one, not to a
    // half-changed list in between.
    for (const auto *group : {&deletes, &inserts, &moves, &updates}) {
        for (const Report &r : *group)
            target->controllerDidChangeObject(*owner, r.object, r.from, r.type, r.to);
    }
    target->controllerDidChangeContent(*owner);
}

FetchedResultsController::FetchedResultsController(ObjectContext &context, FetchRequest request)
    : d(std::make_shared<State>())
{
    d->owner = this;
    d->context = &context;
    d->request = std::move(request);
    d->registry = context.listenerRegistry();
    // A strong capture would let the context's listener list keep the state alive after the
    // controller is gone.
    std::weak_ptr<State> weak = d;
    d->listenerToken = context.addChangeListener([weak](const ObjectsChange &change) {
        if (std::shared_ptr<State> state = weak.lock())
            state->handle(change);
    });
}

FetchedResultsController::~FetchedResultsController()
{
    // The registry outlives neither the context nor this check: when the
    // context is gone, so is its listener list.
    if (d->registry.lock())
        d->context->removeChangeListener(d->listenerToken);
}

void FetchedResultsController::setDelegate(std::weak_ptr<FetchedResultsControllerDelegate> delegate)
{
    d->delegate = std::move(delegate);
}

ObjectContext &FetchedResultsController::context() const
{
    return *d->context;
}

const FetchRequest &FetchedResultsController::fetchRequest() const
{
    return d->request;
}

// Each step that can fail works on local values, so an unknown entity, a bad predicate or sort, or
// a failed fetch leaves the earlier results in place. The delegate is not called; the caller reads
// the new list afterwards.
Result<void> FetchedResultsController::performFetch()
{
    const EntityDescription *entity = d->context->coordinator().model().entity(d->request.entityName);
    if (!entity)
        return Result<void>::failure(persistenceError(PersistenceErrorCode::InvalidRequest,
                                                      QStringLiteral("Unknown entity \"%1\"").arg(d->request.entityName)));
    auto predicate = CompiledPredicate::compile(d->request.predicate, *entity);
    if (predicate.isFailure())
        return Result<void>::failure(predicate.error());
    auto sorts = StoreCoordinator::compileSorts(*entity, d->request.sortDescriptors);
    if (sorts.isFailure())
        return Result<void>::failure(sorts.error());
    auto fetched = d->context->fetch(d->request);
    if (fetched.isFailure())
        return Result<void>::failure(fetched.error());
    // Nothing below returns a failure, so the members change together. The sorts must be set
    // before sortValuesOf() runs, since it reads them.
    d->entity = entity;
    d->predicate = predicate.value();
    d->sorts = sorts.value();
    d->objects = std::move(fetched.value());
    d->sortValues.clear();
    for (const ManagedObjectPtr &o : d->objects)
        d->sortValues.push_back(d->sortValuesOf(*o));
    d->fetched = true;
    return Result<void>::success();
}

const ObjectList &FetchedResultsController::fetchedObjects() const
{
    return d->objects;
}

ManagedObjectPtr FetchedResultsController::objectAt(const IndexPath &indexPath) const
{
    // There is a single section, 0. The negative check comes before the conversion to an unsigned
    // type, which would turn -1 into a huge index.
    if (indexPath.section != 0 || indexPath.item < 0 || std::size_t(indexPath.item) >= d->objects.size())
        return nullptr;
    return d->objects[std::size_t(indexPath.item)];
}

std::optional<IndexPath> FetchedResultsController::indexPathForObject(const ManagedObjectPtr &object) const
{
    if (!object)
        return std::nullopt;
    // Searches from the front and compares IDs, not pointers, so another instance with the same ID
    // is found too. The cost grows with the length of the list.
    for (std::size_t i = 0; i < d->objects.size(); ++i) {
        if (d->objects[i]->objectID() == object->objectID())
            return IndexPath{0, int(i)};
    }
    return std::nullopt;
}

} // namespace vtt::persistence
