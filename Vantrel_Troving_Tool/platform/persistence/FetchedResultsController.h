#pragma once

#include "platform/Result.h"
#include "platform/persistence/FetchRequest.h"
#include "platform/persistence/ManagedObject.h"

#include <memory>
#include <optional>

namespace vtt::persistence {

class ObjectContext;
class FetchedResultsController;

// A position in the controller's list. There is one section, 0.
struct IndexPath {
    int section = 0;
    int item = 0;
    bool operator==(const IndexPath &o) const { return section == o.section && item == o.item; }
};

enum class ResultsChangeType { Insert = 1, Delete = 2, Move = 3, Update = 4 };

// Told about changes of the controller's list, on the context's queue, in the
// order will-change, each object change, did-change. Objects are reported
// with their index path before the change (deletes, moves, updates) and after
// it (inserts, moves, updates); a deleted object keeps its last values.
class FetchedResultsControllerDelegate {
public:
    virtual ~FetchedResultsControllerDelegate() = default;
    virtual void controllerWillChangeContent(FetchedResultsController &) {}
    virtual void controllerDidChangeObject(FetchedResultsController &, const ManagedObjectPtr &,
                                           std::optional<IndexPath> /*indexPath*/, ResultsChangeType,
                                           std::optional<IndexPath> /*newIndexPath*/)
    {
    }
    virtual void controllerDidChangeContent(FetchedResultsController &) {}
};

// Keeps the result of a fetch request on one context up to date as the
// context saves, merges other contexts' saves or rolls back. An object that
// starts to match is an insert, one that stops matching (or is deleted) a
// delete, one whose sort values changed its place a move, any other changed
// object an update. Used on the context's queue only; the context must
// outlive the controller. After the context is reset, fetch again.
class FetchedResultsController {
public:
    FetchedResultsController(ObjectContext &context, FetchRequest request);
    ~FetchedResultsController();
    FetchedResultsController(const FetchedResultsController &) = delete;
    FetchedResultsController &operator=(const FetchedResultsController &) = delete;

    void setDelegate(std::weak_ptr<FetchedResultsControllerDelegate> delegate);
    ObjectContext &context() const;
    const FetchRequest &fetchRequest() const;

    // Runs the fetch; until then the list is empty and nothing is reported.
    Result<void> performFetch();
    const ObjectList &fetchedObjects() const;
    ManagedObjectPtr objectAt(const IndexPath &indexPath) const;
    std::optional<IndexPath> indexPathForObject(const ManagedObjectPtr &object) const;

    struct State;

private:
    std::shared_ptr<State> d;
};

} // namespace vtt::persistence
