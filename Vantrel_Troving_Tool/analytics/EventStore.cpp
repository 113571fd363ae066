/*
 * Keeps the analytics queue by reading a list from ApplicationController, changing the copy and
 * writing the whole list back. An event enters the scheduled list, leaves it once sent, and moves
 * on to the finished list if its type may occur only once. The type lookup reads both lists, so it
 * sees waiting and sent events alike.
 */
#include "analytics/EventStore.h"

#include <algorithm>

#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"

namespace vtt {

namespace {

QList<VantrelEventv2> scheduled() { return ApplicationController::scheduledEvents<VantrelEventv2>(); }
QList<VantrelEventv2> finished() { return ApplicationController::finishedEvents<VantrelEventv2>(); }

bool containsType(const QList<VantrelEventv2> &events, VantrelEventType type)
{
    return std::any_of(events.begin(), events.end(), [type](const VantrelEventv2 &e) { return e.type == type; });
}

} // namespace

void PlistFileBasedEventStore::addEvent(const VantrelEventv2 &event)
{
    // Reading and writing back are separate steps; a second writer in between would lose an event,
    // hence the single-thread rule.
    QList<VantrelEventv2> events = scheduled();
    events.append(event);
    ApplicationController::setScheduledEvents(events);
    AppLogger::log(QStringLiteral("Add ") + name(event.type) + QStringLiteral(" event to scheduled"),
                   AppLogger::EVENTS);
}

void PlistFileBasedEventStore::finishEvent(const VantrelEvent &event)
{
    QList<VantrelEventv2> events = scheduled();
    const auto it = std::find_if(events.begin(), events.end(),
                                 [&](const VantrelEventv2 &e) { return e.uid == event.uid(); });
    // Stopping here also keeps a repeated completion from adding a second finished record.
    if (it == events.end())
        return;
    events.erase(it);
    ApplicationController::setScheduledEvents(events);

    // hasEvent() must still find these types after they leave the scheduled list; other types are
    // simply forgotten.
    if (isAccountLifecycle(event.type())) {
        QList<VantrelEventv2> done = finished();
        done.append(event.toV2());
        ApplicationController::setFinishedEvents(done);
        AppLogger::log(QStringLiteral("Add ") + name(event.type()) + QStringLiteral(" event to finishedEvents"),
                       AppLogger::EVENTS);
    }
    // The check avoids building the description of the whole list when the category is off.
    if (AppLogger::isEnabled(AppLogger::EVENTS))
        AppLogger::log(QStringLiteral("Scheduled events : ") + describe(events), AppLogger::EVENTS);
}

bool PlistFileBasedEventStore::hasEvent(VantrelEventType type)
{
    return containsType(scheduled(), type) || containsType(finished(), type);
}

} // namespace vtt
