// Global mouse monitors on X11: XInput 2 raw button events of the root
// window, read on a private Xlib connection. Raw events reach the root window
// whatever window the pointer is over and whoever holds a grab, so presses in
// every application are seen; those over this application's own windows
// (its tray icon, embedded in another program's status area, included) are
// dropped before the handlers are called.
#include <QCursor>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QtGui/qguiapplication_platform.h>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <xcb/xcb.h>

#include "platform/ApplicationTeardown.h"
#include "platform/MaskedEventMonitor.h"

namespace vtt {
namespace {

struct GlobalMonitor {
    MaskedEventMonitor::EventTypeMask mask = 0;
    MaskedEventMonitor::GlobalHandler handler;
};

class GlobalEventSource {
public:
    std::map<MaskedEventMonitor::Token, GlobalMonitor> monitors;
    MaskedEventMonitor::Token next = 1;
    std::uint64_t pressesRead = 0;

    ~GlobalEventSource() { close(); }

    void close()
    {
        notifier.reset();
        if (display)
            XCloseDisplay(display);
        display = nullptr;
    }

    bool available()
    {
        if (display)
            return true;
        if (!openConnection())
            return false;
        if (monitors.empty())
            close();
        return true;
    }

    void monitorsChanged()
    {
        if (monitors.empty())
            close();
        else if (!display && openConnection())
            drain();
    }

private:
    Display *display = nullptr;
    int xiOpcode = 0;
    // The resource base and mask of the toolkit's own connection.
    std::uint32_t ownBase = 0;
    std::uint32_t ownMask = 0;
    std::unique_ptr<QSocketNotifier> notifier;

    bool openConnection()
    {
        if (ApplicationTeardown::hasBegun() || QGuiApplication::platformName() != QLatin1String("xcb"))
            return false;
        QByteArray name;
        if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            if (Display *qtDisplay = x11->display())
                name = DisplayString(qtDisplay);
            if (xcb_connection_t *connection = x11->connection()) {
                const xcb_setup_t *setup = xcb_get_setup(connection);
                ownBase = setup->resource_id_base;
                ownMask = setup->resource_id_mask;
            }
        }
        display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
        if (!display)
            return false;
        int event = 0, error = 0, major = 2, minor = 0;
        if (!XQueryExtension(display, "XInputExtension", &xiOpcode, &event, &error) ||
            XIQueryVersion(display, &major, &minor) != Success) {
            close();
            return false;
        }
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
        XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
        XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
        XSync(display, False); // selected before the first press that follows

        notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this] { drain(); });
        return true;
    }

    void drain()
    {
        while (display && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            XGenericEventCookie *cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != xiOpcode || !XGetEventData(display, cookie))
                continue;
            const int kind = kindOf(cookie->evtype, static_cast<XIRawEvent *>(cookie->data)->detail);
            const bool press = cookie->evtype == XI_RawButtonPress;
            XFreeEventData(display, cookie);
            if (press)
                ++pressesRead;
            if (kind != 0)
                dispatch(MaskedEventMonitor::EventType(kind));
        }
    }

    static int kindOf(int evtype, int button)
    {
        const bool press = evtype == XI_RawButtonPress;
        if (button == Button1)
            return press ? MaskedEventMonitor::leftMouseDown : MaskedEventMonitor::leftMouseUp;
        if (button == Button3)
            return press ? MaskedEventMonitor::rightMouseDown : MaskedEventMonitor::rightMouseUp;
        return 0;
    }

    void dispatch(MaskedEventMonitor::EventType type)
    {
        const MaskedEventMonitor::EventTypeMask bit = MaskedEventMonitor::maskFor(type);
        std::vector<MaskedEventMonitor::Token> tokens;
        for (const auto &[token, monitor] : monitors)
            if (monitor.mask & bit)
                tokens.push_back(token);
        if (tokens.empty() || pointerOverOwnWindow())
            return;
        const MaskedEventMonitor::GlobalEvent event{type, QCursor::pos()};
        for (MaskedEventMonitor::Token token : tokens) {
            auto it = monitors.find(token);
            if (it == monitors.end() || !it->second.handler)
                continue; // removed by an earlier handler
            const MaskedEventMonitor::GlobalHandler handler = it->second.handler;
            handler(&event);
        }
    }

    // Whether one of this application's windows is under the pointer: the
    // windows under it from the root down (a window manager's frame, the
    // window in it, the status area and the icon embedded in it), each
    // against the windows this application made. A press on our own tray
    // icon is no press elsewhere: the icon's click is what answers it.
    bool pointerOverOwnWindow()
    {
        Window current = DefaultRootWindow(display);
        for (int depth = 0; depth < 32; ++depth) {
            Window pointerRoot = 0, child = 0;
            int rootX = 0, rootY = 0, x = 0, y = 0;
            unsigned buttons = 0;
            if (!XQueryPointer(display, current, &pointerRoot, &child, &rootX, &rootY, &x, &y, &buttons) || child == 0)
                return false;
            if (isOwnWindow(child))
                return true;
            current = child;
        }
        return false;
    }

    // Every window the toolkit makes (the popover, the other windows, the
    // tray icon the status area embeds, which is no top-level window of the
    // toolkit's own) carries the resource base of its connection.
    bool isOwnWindow(Window window) const
    {
        return ownMask != 0 && (window & ~Window(ownMask)) == ownBase;
    }
};

GlobalEventSource &source()
{
    // Its socket notifier belongs to the application's event dispatcher: it
    // ends with the application object, not among the static destructors.
    static GlobalEventSource *instance = [] {
        auto *made = new GlobalEventSource; // never destroyed
        ApplicationTeardown::add([made] { made->close(); });
        return made;
    }();
    return *instance;
}

} // namespace

MaskedEventMonitor::Token MaskedEventMonitor::addGlobalMonitor(EventTypeMask mask, GlobalHandler handler)
{
    GlobalEventSource &s = source();
    const Token token = s.next++;
    s.monitors.emplace(token, GlobalMonitor{mask, std::move(handler)});
    s.monitorsChanged();
    return token;
}

void MaskedEventMonitor::removeGlobalMonitor(Token token)
{
    GlobalEventSource &s = source();
    if (s.monitors.erase(token))
        s.monitorsChanged();
}

std::size_t MaskedEventMonitor::globalMonitorCount()
{
    return source().monitors.size();
}

std::uint64_t MaskedEventMonitor::globalPressesRead()
{
    return source().pressesRead;
}

bool MaskedEventMonitor::globalEventsAvailable()
{
    return source().available();
}

} // namespace vtt
