#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <utility>

#include "foundation/GalleryListType.h"
#include "foundation/TrovOutputFormatV2.h"

namespace vtt {

// The kinds of result tab, coded by their raw values.
enum class ContainerTabItemType {
    result = 0,   // "OCR"
    data = 1,     // "Data"
    origin = 2,   // "Original", also the view of an item with nothing recognised
    solver = 3,
    search = 4,
    trovChat = 5,
};

// 0 to 5; anything else is no kind.
std::optional<ContainerTabItemType> containerTabItemTypeFromRawValue(qint64 raw);

inline size_t qHash(ContainerTabItemType type, size_t seed = 0)
{
    return ::qHash(static_cast<int>(type), seed);
}

enum class Direction { forward, backward };

// A number of history items lying in one direction from the shown item.
struct HistoryDirection {
    Direction direction = Direction::forward;
    qsizetype count = 0;

    // The count alone, whatever the direction.
    QString description() const { return QString::number(count); }
    bool operator==(const HistoryDirection &) const = default;
};

// Where an item stands: (forward, number of newer items), (backward, number
// of older items).
using HistoryPosition = std::pair<HistoryDirection, HistoryDirection>;

// The process-wide memory of the tab kind the user selected last and of the
// output format last chosen per tab kind. Loaded from the user defaults on
// first use; written back only by saveTabsPriority / saveFormatsPriority
// (when the application resigns active or terminates). Main thread only.
class ContainerTabsCarrier {
public:
    static ContainerTabsCarrier &shared();

    // Loads both fields from the user defaults.
    ContainerTabsCarrier();

    // Oldest first; the last element is the kind selected most recently.
    QList<ContainerTabItemType> priorityStack;
    QHash<ContainerTabItemType, TrovOutputFormatV2> formatsPriority;

    // The kind to open among those the shown item offers: only the top of
    // the stack is consulted; an item offering only `origin` opens on it;
    // otherwise `result`.
    ContainerTabItemType preferredTab(const QSet<ContainerTabItemType> &available) const;
    // A user selection: the kind moves to (or stays on) the top.
    void pushTab(ContainerTabItemType kind);
    // The stored choice for the kind, else the built-in one.
    TrovOutputFormatV2 preferredFormat(ContainerTabItemType kind) const;
    // A tab records the format the user chose in it, replacing an earlier one.
    void setPreferredFormat(ContainerTabItemType kind, const TrovOutputFormatV2 &format);

    static QList<ContainerTabItemType> defaultPriorityStack();
    static QHash<ContainerTabItemType, TrovOutputFormatV2> defaultFormatsPriority();

    // "tabsPriorityKey": the default stack unless every element is a kind.
    static QList<ContainerTabItemType> loadTabsPriority();
    // "formatsPriorityKey": the built-in table unless the whole flat
    // [kind, format, kind, format, ...] array decodes.
    static QHash<ContainerTabItemType, TrovOutputFormatV2> loadFormatsPriority();
    static void saveTabsPriority(const QList<ContainerTabItemType> &stack);
    static void saveFormatsPriority(const QHash<ContainerTabItemType, TrovOutputFormatV2> &formats);

    // "galleryListTypeKey": 1 rendered, 2 original, anything else both.
    static GalleryListType galleryListType();
};

} // namespace vtt
