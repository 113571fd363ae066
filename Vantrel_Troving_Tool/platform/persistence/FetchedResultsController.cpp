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
    std::weak_ptr<ObjectContext::ListenerRegistry> registry;
    int listenerToken = 0;

    bool fetched = false;
    const EntityDescription *entity = nullptr;
    std::optional<CompiledPredicate> predicate;
    std::vector<CompiledSort> sorts;
    ObjectList objects;
    std::vector<std::vector<QVariant>> sortValues; // per object, at the last change

    std::vector<QVariant> sortValuesOf(const ManagedObject &o) const
    {
        std::vector<QVariant> values;
        values.reserve(sorts.size());
        for (const CompiledSort &s : sorts)
            values.push_back(o.propertyValues()[std::size_t(s.property)]);
        return values;
    }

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

    std::unordered_map<ObjectID, int, ObjectIDHash> oldIndex;
    for (std::size_t i = 0; i < objects.size(); ++i)
        oldIndex.emplace(objects[i]->objectID(), int(i));

    ObjectList fresh;
    if (request.fetchLimit > 0 || request.fetchOffset > 0) {
        // A window of the results: only a new fetch knows what slides in.
        auto refetched = context->fetch(request);
        if (refetched.isFailure())
            return;
        fresh = std::move(refetched.value());
    } else {
        // Everything is sorted again, not only the changed objects: an object
        // a fetch refreshed in between may have moved without a report.
        fresh.reserve(objects.size() + touched.size());
        for (const ManagedObjectPtr &o : objects) {
            if (!touched.count(o->objectID()) && o->context() == context)
                fresh.push_back(o);
        }
        for (const auto &[id, o] : touched) {
            if (gone.count(id) || o->isDeleted() || o->context() != context)
                continue;
            if (predicate->evaluate(o->propertyValues()))
                fresh.push_back(o);
        }
        std::sort(fresh.begin(), fresh.end(),
                  [this](const ManagedObjectPtr &a, const ManagedObjectPtr &b) { return less(*a, *b); });
    }

    std::unordered_map<ObjectID, int, ObjectIDHash> newIndex;
    for (std::size_t i = 0; i < fresh.size(); ++i)
        newIndex.emplace(fresh[i]->objectID(), int(i));

    std::vector<Report> deletes, inserts, moves, updates;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (!newIndex.count(objects[i]->objectID()))
            deletes.push_back({objects[i], IndexPath{0, int(i)}, ResultsChangeType::Delete, std::nullopt});
    }
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        const ObjectID &id = fresh[i]->objectID();
        auto before = oldIndex.find(id);
        if (before == oldIndex.end()) {
            inserts.push_back({fresh[i], std::nullopt, ResultsChangeType::Insert, IndexPath{0, int(i)}});
            continue;
        }
        if (!touched.count(id))
            continue;
        const bool sortChanged = sortValues[std::size_t(before->second)] != sortValuesOf(*fresh[i]);
        if (sortChanged && before->second != int(i))
            moves.push_back({fresh[i], IndexPath{0, before->second}, ResultsChangeType::Move, IndexPath{0, int(i)}});
        else
            updates.push_back({fresh[i], IndexPath{0, before->second}, ResultsChangeType::Update, IndexPath{0, int(i)}});
    }

    objects = std::move(fresh);
    sortValues.clear();
    sortValues.reserve(objects.size());
    for (const ManagedObjectPtr &o : objects)
        sortValues.push_back(sortValuesOf(*o));

    if (deletes.empty() && inserts.empty() && moves.empty() && updates.empty())
        return;
    std::shared_ptr<FetchedResultsControllerDelegate> target = delegate.lock();
    if (!target)
        return;
    target->controllerWillChangeContent(*owner);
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
    if (indexPath.section != 0 || indexPath.item < 0 || std::size_t(indexPath.item) >= d->objects.size())
        return nullptr;
    return d->objects[std::size_t(indexPath.item)];
}

std::optional<IndexPath> FetchedResultsController::indexPathForObject(const ManagedObjectPtr &object) const
{
    if (!object)
        return std::nullopt;
    for (std::size_t i = 0; i < d->objects.size(); ++i) {
        if (d->objects[i]->objectID() == object->objectID())
            return IndexPath{0, int(i)};
    }
    return std::nullopt;
}

} // namespace vtt::persistence
