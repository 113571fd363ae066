#pragma once

#include "analytics/VantrelEvent.h"

namespace vtt {

// The persistent queue of analytics events: the scheduled list (waiting to
// be sent) and the finished list (sent events of the once-only types).
class EventStore {
public:
    virtual ~EventStore() = default;
    // Appends the event to the scheduled list.
    virtual void addEvent(const VantrelEventv2 &event) = 0;
    // After a successful send: removes the first scheduled event with the
    // event's uid and, for the account-lifecycle types, records it in the
    // finished list. An event that is no longer scheduled changes nothing.
    virtual void finishEvent(const VantrelEvent &event) = 0;
    // Whether an event of the type is scheduled or finished.
    virtual bool hasEvent(VantrelEventType type) = 0;
};

// Both lists live in the standard user defaults ("scheduledEventsKey",
// "finishedEventsKey", each one JSON array, oldest first); the store itself
// holds nothing. Every change rewrites a whole list and synchronises. Main
// thread only.
class PlistFileBasedEventStore : public EventStore {
public:
    PlistFileBasedEventStore() = default;
    void addEvent(const VantrelEventv2 &event) override;
    void finishEvent(const VantrelEvent &event) override;
    bool hasEvent(VantrelEventType type) override;
};

} // namespace vtt
