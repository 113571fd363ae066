#pragma once

#include "contracts/AppFlow.h"

namespace vtt {

// The application's own place for a message that no notification server
// took.
class InAppNotices {
public:
    virtual ~InAppNotices() = default;
    // The notice as the notification read: its headline as the title, the
    // lines under it as the message, no details.
    virtual void showInApp(const Notice &notice) = 0;
};

// The one road of the messages that tell the person of a failure or of their
// data (the error handler's plain errors, changes that could not be kept,
// settings that could not be saved, a page the desktop did not open, why the
// session ended where no login screen says it): a desktop notification with
// the "failure_icon" picture where a notification server takes it; where
// none does (no session bus, no server, no answer within
// UserNotifications::confirmTimeoutMs) the same texts in the application
// instead, on a later turn of the main queue. Never both. Main thread only.
namespace NoticeSender {

void send(const Notice &notice);

// The application's place, set at wiring time (the application delegate:
// the active flow's window, else an alert); none: a modeless alert shows
// what no server took.
void setInApp(InAppNotices *place);
InAppNotices *inApp();

// The notice as a modeless alert, where no window of the application can
// show it.
void showAlert(const Notice &notice);

} // namespace NoticeSender
} // namespace vtt
