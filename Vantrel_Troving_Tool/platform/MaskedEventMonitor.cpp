/*
 * Lets handlers watch, replace or swallow mouse and key events before a window receives them. A
 * single filter on the application translates each Qt event into a type bit, then runs the
 * monitors whose mask has that bit, one after the other. The monitors live in a map inside that
 * filter, which is created on first use, so the QCoreApplication must exist before any monitor is
 * added, removed or counted.
 */
#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWindow>
#include <map>
#include <vector>

#include "platform/MaskedEventMonitor.h"

namespace vtt {
namespace {

struct MaskedMonitor {
    MaskedEventMonitor::EventTypeMask mask = 0;
    MaskedEventMonitor::Handler handler;
};

// One application event filter serves every monitor.
class MaskedFilter : public QObject {
public:
    std::map<MaskedEventMonitor::Token, MaskedMonitor> monitors;
    MaskedEventMonitor::Token next = 1;

    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        // An application filter sees the events of every object. Keeping to QWindow receivers
        // stops a monitor from seeing one click again as it is passed on to widgets.
        if (monitors.empty() || !receiver->isWindowType())
            return false;
        const int type = MaskedEventMonitor::eventType(event);
        if (type == 0)
            return false;
        const MaskedEventMonitor::EventTypeMask bit = MaskedEventMonitor::maskFor(MaskedEventMonitor::EventType(type));
        // The tokens are collected first because a handler may add or remove monitors, which would
        // upset a loop over the map itself. A monitor added meanwhile first sees the next event.
        std::vector<MaskedEventMonitor::Token> tokens;
        for (const auto &[token, monitor] : monitors)
            if (monitor.mask & bit)
                tokens.push_back(token);
        QEvent *current = event;
        for (MaskedEventMonitor::Token token : tokens) {
            auto it = monitors.find(token);
            if (it == monitors.end() || !it->second.handler)
                continue; // removed by an earlier handler
            // Copied so that a handler which removes its own monitor is not destroyed while it
            // runs.
            const MaskedEventMonitor::Handler handler = it->second.handler;
            // Each handler gets what the one before returned. Null swallows the event, and later
            // monitors are not asked.
            current = handler(current);
            if (!current)
                return true;
        }
        // The filter cannot swap the event in place, so it sends the replacement itself and stops
        // the original. The replacement passes through this filter again, so monitors see it too.
        if (current != event) {
            QCoreApplication::sendEvent(receiver, current);
            return true;
        }
        return false;
    }
};

MaskedFilter *maskedFilter()
{
    static MaskedFilter *instance = [] {
        auto *f = new MaskedFilter;
        f->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(f);
        return f;
    }();
    return instance;
}

} // namespace

// Gives 0 for events that monitors cannot watch, among them presses and releases of the middle
// button. A double click counts as a press.
int MaskedEventMonitor::eventType(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto *mouse = static_cast<const QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton)
            return leftMouseDown;
        return mouse->button() == Qt::RightButton ? rightMouseDown : 0;
    }
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<const QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton)
            return leftMouseUp;
        return mouse->button() == Qt::RightButton ? rightMouseUp : 0;
    }
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<const QMouseEvent *>(event);
        // A move has no button of its own, so the held ones decide. Left wins when both are held,
        // and a drag with only the middle button is a plain move.
        if (mouse->buttons() & Qt::LeftButton)
            return leftMouseDragged;
        return (mouse->buttons() & Qt::RightButton) ? rightMouseDragged : mouseMoved;
    }
    case QEvent::Enter:
        return mouseEntered;
    case QEvent::Leave:
        return mouseExited;
    case QEvent::KeyPress:
        return keyDown;
    case QEvent::KeyRelease:
        return keyUp;
    default:
        return 0;
    }
}

MaskedEventMonitor::Token MaskedEventMonitor::addLocalMonitor(EventTypeMask mask, Handler handler)
{
    MaskedFilter *f = maskedFilter();
    // Tokens count up from 1 and the map is ordered by them, so monitors run in the order they
    // were added.
    const Token token = f->next++;
    f->monitors.emplace(token, MaskedMonitor{mask, std::move(handler)});
    return token;
}

void MaskedEventMonitor::removeLocalMonitor(Token token)
{
    // Erasing a token that is unknown or already removed does nothing.
    maskedFilter()->monitors.erase(token);
}

std::size_t MaskedEventMonitor::localMonitorCount()
{
    return maskedFilter()->monitors.size();
}

} // namespace vtt
