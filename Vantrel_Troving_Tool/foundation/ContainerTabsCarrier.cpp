/*
 * Keeps in memory the order in which tab kinds were selected and an output format for each kind,
 * and converts both to and from JSON lists in the user defaults. The constructor fills both fields
 * through the load functions, which fall back to the built-in values. From then on pushTab and
 * setPreferredFormat change memory only, and preferredTab and preferredFormat read it. The save
 * functions take the value to write as an argument, so the caller passes the current fields to
 * keep them for the next launch.
 */
#include "foundation/ContainerTabsCarrier.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/JsonValues.h"

namespace vtt {

namespace {

using Kind = ContainerTabItemType;

// Gives none for a value that is no integer as well as for a number outside the enum; both loaders
// answer that by dropping the whole stored list.
std::optional<Kind> kindFromJson(const QJsonValue &value)
{
    const std::optional<qint64> raw = json::integer(value);
    return raw ? containerTabItemTypeFromRawValue(*raw) : std::nullopt;
}

TrovOutputFormatV2 defaultFormat(FormatType type)
{
    return TrovOutputFormatV2(type, LatexDelimiters(), QString());
}

} // namespace

std::optional<ContainerTabItemType> containerTabItemTypeFromRawValue(qint64 raw)
{
    // The bounds are the first and last enum values. A kind added after `trovChat` needs a higher
    // limit here, or a saved list holding it would be refused on loading.
    if (raw < 0 || raw > 5)
        return std::nullopt;
    return static_cast<ContainerTabItemType>(raw);
}

ContainerTabsCarrier &ContainerTabsCarrier::shared()
{
    static ContainerTabsCarrier carrier;
    return carrier;
}

ContainerTabsCarrier::ContainerTabsCarrier()
    : priorityStack(loadTabsPriority()), formatsPriority(loadFormatsPriority())
{
}

ContainerTabItemType ContainerTabsCarrier::preferredTab(const QSet<ContainerTabItemType> &available) const
{
    // The stack can be empty because a stored `[]` loads as an empty list, and last() must not be
    // called on one.
    if (priorityStack.isEmpty())
        return Kind::result;
    if (available.contains(priorityStack.last()))
        return priorityStack.last();
    // The sets must be equal: with `search` on top, {origin} opens `origin`, but {origin, data}
    // goes on to `result`.
    if (available == QSet<Kind>{Kind::origin})
        return Kind::origin;
    return Kind::result;
}

void ContainerTabsCarrier::pushTab(ContainerTabItemType kind)
{
    if (!priorityStack.isEmpty() && priorityStack.last() == kind)
        return;
    // Taking the old entry out first keeps a push from listing a kind twice. Pushing 1 onto [2, 1,
    // 4, 3, 5, 0] gives [2, 4, 3, 5, 0, 1].
    priorityStack.removeOne(kind);
    priorityStack.append(kind);
}

TrovOutputFormatV2 ContainerTabsCarrier::preferredFormat(ContainerTabItemType kind) const
{
    if (const auto stored = formatsPriority.constFind(kind); stored != formatsPriority.cend())
        return *stored;
    // A loaded table may lack some kinds, since any even number of valid pairs is accepted, so the
    // built-in table fills the gaps.
    const QHash<Kind, TrovOutputFormatV2> builtIn = defaultFormatsPriority();
    if (const auto entry = builtIn.constFind(kind); entry != builtIn.cend())
        return *entry;
    return defaultFormat(FormatType::latex);
}

void ContainerTabsCarrier::setPreferredFormat(ContainerTabItemType kind, const TrovOutputFormatV2 &format)
{
    formatsPriority.insert(kind, format);
}

QList<ContainerTabItemType> ContainerTabsCarrier::defaultPriorityStack()
{
    // `result` stands last and is thus the preferred tab until the user selects another.
    return {Kind::origin, Kind::data, Kind::search, Kind::solver, Kind::trovChat, Kind::result};
}

QHash<ContainerTabItemType, TrovOutputFormatV2> ContainerTabsCarrier::defaultFormatsPriority()
{
    return {
        {Kind::result, defaultFormat(FormatType::latex)},     {Kind::data, defaultFormat(FormatType::mathML)},
        {Kind::origin, defaultFormat(FormatType::urlRaw)},    {Kind::solver, defaultFormat(FormatType::resolve)},
        {Kind::search, defaultFormat(FormatType::research)},  {Kind::trovChat, defaultFormat(FormatType::trovChat)},
    };
}

QList<ContainerTabItemType> ContainerTabsCarrier::loadTabsPriority()
{
    const std::optional<QJsonDocument> document = ApplicationController::jsonDocument(DefaultsKey::tabsPriorityKey);
    if (!document || !document->isArray())
        return defaultPriorityStack();
    QList<Kind> stack;
    for (const QJsonValue &element : document->array()) {
        const std::optional<Kind> kind = kindFromJson(element);
        if (!kind)
            return defaultPriorityStack();
        stack.append(*kind);
    }
    return stack;
}

QHash<ContainerTabItemType, TrovOutputFormatV2> ContainerTabsCarrier::loadFormatsPriority()
{
    const std::optional<QJsonDocument> document =
        ApplicationController::jsonDocument(DefaultsKey::formatsPriorityKey);
    if (!document || !document->isArray())
        return defaultFormatsPriority();
    const QJsonArray array = document->array();
    // An even length also guarantees that index i + 1 below exists.
    if (array.size() % 2 != 0)
        return defaultFormatsPriority();
    QHash<Kind, TrovOutputFormatV2> formats;
    for (qsizetype i = 0; i < array.size(); i += 2) {
        const std::optional<Kind> kind = kindFromJson(array.at(i));
        Result<TrovOutputFormatV2> format = TrovOutputFormatV2::fromJson(array.at(i + 1));
        if (!kind || !format)
            return defaultFormatsPriority();
        TrovOutputFormatV2 value = std::move(format).value();
        // Only the choice of format outlives a restart; data stored along with it is dropped.
        value.data.clear();
        formats.insert(*kind, std::move(value)); // a later pair wins
    }
    return formats;
}

void ContainerTabsCarrier::saveTabsPriority(const QList<ContainerTabItemType> &stack)
{
    QList<QJsonValue> values;
    // The raw enum values are what gets stored, so renumbering the enum would change the meaning
    // of lists already saved.
    for (Kind kind : stack)
        values.append(static_cast<int>(kind));
    ApplicationController::setJsonList(DefaultsKey::tabsPriorityKey, values);
}

void ContainerTabsCarrier::saveFormatsPriority(const QHash<ContainerTabItemType, TrovOutputFormatV2> &formats)
{
    // Pairs sorted by kind, so the stored text does not depend on hashing.
    QList<Kind> kinds = formats.keys();
    std::sort(kinds.begin(), kinds.end());
    QList<QJsonValue> values;
    for (Kind kind : kinds) {
        // The kind goes before its format, as loadFormatsPriority reads them: entries for `result`
        // and `data` become [0, format, 1, format].
        values.append(static_cast<int>(kind));
        values.append(formats.value(kind).toJson());
    }
    ApplicationController::setJsonList(DefaultsKey::formatsPriorityKey, values);
}

GalleryListType ContainerTabsCarrier::galleryListType()
{
    return static_cast<GalleryListType>(ApplicationController::galleryListType());
}

} // namespace vtt
