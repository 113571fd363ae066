#include "platform/EventMonitor.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>
#include <map>
#include <vector>

namespace vtt {
namespace {

struct KeyMonitor {
    QPointer<QWidget> view;
    EventMonitor::KeyDownHandler handler;
    bool everyWindow = false;
};

// One application event filter serves every monitor. Key presses are taken
// where the window system hands them to a window, before the window passes
// them to its focus widget, so each press is seen once.
class KeyDownFilter : public QObject {
public:
    std::map<EventMonitor::Token, KeyMonitor> monitors;
    EventMonitor::Token next = 1;

    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !receiver->isWindowType())
            return false;
        auto *window = static_cast<QWindow *>(receiver);
        auto *key = static_cast<QKeyEvent *>(event);
        // The window's own monitors, then those of every window.
        std::vector<EventMonitor::Token> tokens;
        for (const auto &[token, monitor] : monitors)
            if (!monitor.everyWindow && monitor.view && monitor.view->window()->windowHandle() == window)
                tokens.push_back(token);
        for (const auto &[token, monitor] : monitors)
            if (monitor.everyWindow)
                tokens.push_back(token);
        QKeyEvent *current = key;
        for (EventMonitor::Token token : tokens) {
            auto it = monitors.find(token);
            if (it == monitors.end() || !it->second.handler)
                continue; // removed by an earlier handler
            const EventMonitor::KeyDownHandler handler = it->second.handler;
            current = handler(current);
            if (!current)
                return true;
        }
        if (current != key) {
            // A replacement goes to the window in place of the original.
            QCoreApplication::sendEvent(window, current);
            return true;
        }
        return false;
    }
};

KeyDownFilter *filter()
{
    static KeyDownFilter *instance = [] {
        auto *f = new KeyDownFilter;
        f->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(f);
        return f;
    }();
    return instance;
}

} // namespace

EventMonitor::Token EventMonitor::addLocalKeyDownMonitor(QWidget *view, KeyDownHandler handler)
{
    KeyDownFilter *f = filter();
    const Token token = f->next++;
    f->monitors.emplace(token, KeyMonitor{view, std::move(handler)});
    return token;
}

EventMonitor::Token EventMonitor::addApplicationKeyDownMonitor(KeyDownHandler handler)
{
    KeyDownFilter *f = filter();
    const Token token = f->next++;
    f->monitors.emplace(token, KeyMonitor{nullptr, std::move(handler), true});
    return token;
}

void EventMonitor::removeMonitor(Token token)
{
    filter()->monitors.erase(token);
}

std::size_t EventMonitor::monitorCount()
{
    return filter()->monitors.size();
}

} // namespace vtt
