#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace vtt {

// Alerts. Tests answer them with ScopedAlertResponder instead of a person
// (a modeless alert's answer is ignored).
struct Alert {
    enum class Style { informational, warning, critical };
    Style style = Style::warning;
    QString messageText;
    QString informativeText;
    QStringList buttons; // first is the default; none means one "OK"
};

namespace Alerts {
// Shows the alert modally; the index of the button that closed it (0 for
// the first). While the selection overlay is up the alert is hidden (and
// blocks nothing); it comes back once the overlay is gone.
int runModal(const Alert &alert);
// Shows the alert as an ordinary window and returns at once; a button
// closes it. It too keeps out of the selection overlay's way.
void showModeless(const Alert &alert);
// Replaces the person answering alerts (an empty function restores them).
void setResponder(std::function<int(const Alert &)> responder);
} // namespace Alerts

class ScopedAlertResponder {
public:
    explicit ScopedAlertResponder(std::function<int(const Alert &)> responder)
    {
        Alerts::setResponder(std::move(responder));
    }
    ~ScopedAlertResponder() { Alerts::setResponder({}); }
    ScopedAlertResponder(const ScopedAlertResponder &) = delete;
    ScopedAlertResponder &operator=(const ScopedAlertResponder &) = delete;
};

} // namespace vtt
