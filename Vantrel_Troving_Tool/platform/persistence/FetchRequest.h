#pragma once

#include "platform/persistence/Predicate.h"

#include <QString>
#include <vector>

namespace vtt::persistence {

// Orders by one attribute. Absent values come first in ascending order.
struct SortDescriptor {
    QString key;
    bool ascending = true;
};

// What to fetch or count: the objects of one entity that match the predicate,
// in the order of the sort descriptors (ties broken by insertion order, in the
// direction of the last descriptor), from
// `fetchOffset` on, at most `fetchLimit` of them (0: no limit). Fetches and
// counts include the context's unsaved inserts, changes and deletions; the
// offset and limit apply after them.
struct FetchRequest {
    QString entityName;
    Predicate predicate;
    std::vector<SortDescriptor> sortDescriptors;
    int fetchLimit = 0;
    int fetchOffset = 0;

    FetchRequest() = default;
    explicit FetchRequest(QString entity, Predicate p = {}, std::vector<SortDescriptor> sorts = {})
        : entityName(std::move(entity)), predicate(std::move(p)), sortDescriptors(std::move(sorts))
    {
    }
};

} // namespace vtt::persistence
