/*
 * Talks to the X11 window manager over Qt's own display connection, and answers pointer and screen
 * questions through Qt alone. Window state is read from properties on the root and on the windows;
 * changes go out as client messages through sendRootMessage(), except for a window not yet mapped,
 * whose state property is written directly. qtDisplay() is the gate for the X11 work: when it
 * gives null, the X11 steps are skipped.
 */
#include "platform/DesktopWindows.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vtt::DesktopWindows {

namespace {

// Gives the connection Qt owns, so callers must not close it; null before the application object
// exists or on a platform other than xcb.
Display *qtDisplay()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        return x11->display();
    return nullptr;
}

// The window's top-level X window id (0 when it has none yet).
unsigned long nativeWindow(QWidget *window)
{
    if (!window)
        return 0;
    // winId() would create a native window as a side effect; checking windowHandle() first keeps
    // this a pure query.
    QWidget *top = window->window();
    if (!top->windowHandle())
        return 0;
    return static_cast<unsigned long>(top->winId());
}

void sendRootMessage(Display *display, Window window, Atom type, long data0, long data1, long data2)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = data0;
    event.xclient.data.l[1] = data1;
    event.xclient.data.l[2] = data2;
    // Window managers listen on the root window with these substructure masks, so the message is
    // sent there while its window field names the target. The flush pushes it out now instead of
    // leaving it in Xlib's buffer.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(display);
}

std::optional<bool> g_fullScreenForTesting;

} // namespace

void setActiveWindowFullScreenForTesting(std::optional<bool> fullScreen)
{
    g_fullScreenForTesting = fullScreen;
}

bool isActiveWindowFullScreen()
{
    // Looked at before the display, so an override also answers without an X server.
    if (g_fullScreenForTesting)
        return *g_fullScreenForTesting;
    Display *display = qtDisplay();
    if (!display)
        return false;
    // True means "only if it exists": an atom nobody has created comes back as None, and then no
    // window can carry that state.
    const Atom activeAtom = XInternAtom(display, "_NET_ACTIVE_WINDOW", True);
    const Atom stateAtom = XInternAtom(display, "_NET_WM_STATE", True);
    const Atom fullScreenAtom = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", True);
    if (activeAtom == None || stateAtom == None || fullScreenAtom == None)
        return false;

    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    Window active = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), activeAtom, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &remaining, &data) == Success && data) {
        // Xlib hands back format 32 items as longs, 8 bytes each on 64-bit Linux, hence the cast
        // to unsigned long instead of a 32-bit type.
        if (type == XA_WINDOW && format == 32 && count == 1)
            active = static_cast<Window>(reinterpret_cast<unsigned long *>(data)[0]);
        XFree(data);
    }
    if (!active)
        return false;

    // A window that is gone makes the request fail; that must not end the process.
    XSync(display, False);
    // The handler is global to the process, so the sync before this lets errors of earlier
    // requests reach the previous handler, and only errors from here on are ignored.
    auto *previous = XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    bool fullScreen = false;
    // Cleared because the first property's buffer has been freed; a failed call must not leave the
    // old pointer to be read or freed again.
    data = nullptr;
    if (XGetWindowProperty(display, active, stateAtom, 0, 64, False, XA_ATOM, &type, &format, &count, &remaining,
                           &data) == Success && data) {
        if (type == XA_ATOM && format == 32) {
            const auto *atoms = reinterpret_cast<unsigned long *>(data);
            for (unsigned long i = 0; i < count && !fullScreen; ++i)
                fullScreen = atoms[i] == fullScreenAtom;
        }
        XFree(data);
    }
    // Errors still on their way must arrive while the ignoring handler is in place, so the sync
    // comes before the old handler returns.
    XSync(display, False);
    XSetErrorHandler(previous);
    return fullScreen;
}

void setKeptAbove(QWidget *window, bool above)
{
    Display *display = qtDisplay();
    if (!display || !window || !window->isVisible())
        return;
    const unsigned long id = nativeWindow(window);
    if (!id)
        return;
    const Atom stateAtom = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom aboveAtom = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    // 1 adds the state, 0 removes it; the source 1 is an ordinary application.
    sendRootMessage(display, id, stateAtom, above ? 1 : 0, static_cast<long>(aboveAtom), 0);
}

void setSkipsTaskbar(QWidget *window)
{
    Display *display = qtDisplay();
    if (!display || !window)
        return;
    QWidget *top = window->window();
    // Unlike nativeWindow(), this deliberately lets winId() create the native window, since the
    // property needs a window to sit on before the first mapping.
    const auto id = static_cast<Window>(top->winId());
    if (!id)
        return;
    const Atom stateAtom = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom skipped[] = {XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False),
                            XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False)};
    // Once mapped, the state belongs to the window manager, so the change is requested; one
    // message can carry two states, and both atoms go together.
    if (top->testAttribute(Qt::WA_Mapped)) {
        sendRootMessage(display, id, stateAtom, 1, static_cast<long>(skipped[0]), static_cast<long>(skipped[1]));
        return;
    }
    // Added to what the window's state holds already (Qt merges its own
    // into it when it maps the window).
    std::vector<Atom> atoms;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, id, stateAtom, 0, 1024, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        // A missing property or one of another type leaves the list empty, and the two skip states
        // are then written alone.
        if (type == XA_ATOM && format == 32)
            atoms.assign(reinterpret_cast<Atom *>(data), reinterpret_cast<Atom *>(data) + count);
        XFree(data);
    }
    // Only absent atoms are added, so repeated calls do not grow the list: a state holding
    // SKIP_TASKBAR gains just SKIP_PAGER.
    for (const Atom atom : skipped)
        if (std::find(atoms.begin(), atoms.end(), atom) == atoms.end())
            atoms.push_back(atom);
    // Replacing is harmless to the existing states because the list already contains them. Atom is
    // an unsigned long, which is the item size Xlib expects for format 32.
    XChangeProperty(display, id, stateAtom, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char *>(atoms.data()),
                    static_cast<int>(atoms.size()));
    XFlush(display);
}

void requestActivation(QWidget *window)
{
    if (!window)
        return;
    QWidget *top = window->window();
    // Qt's own raise and activation run on any platform; the X message below is an addition for a
    // visible window under xcb.
    top->raise();
    top->activateWindow();
    Display *display = qtDisplay();
    const unsigned long id = nativeWindow(top);
    if (!display || !id || !top->isVisible())
        return;
    // Source 2: a request on behalf of the user (a click on the status item
    // or a hot key), which window managers honour over focus-stealing rules.
    const Atom activeAtom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    // No event time is at hand, so CurrentTime is passed, and the final 0 says that no active
    // window of the requester is named.
    sendRootMessage(display, id, activeAtom, 2, CurrentTime, 0);
}

QPoint pointerPosition()
{
    return QCursor::pos();
}

namespace {
// The screen under the point, else the primary one.
QScreen *desktopWindowsScreenAt(const QPoint &point)
{
    // A point can lie on no screen, for example in the gap beside a smaller monitor, and
    // screenAt() then returns null.
    if (QScreen *screen = QGuiApplication::screenAt(point))
        return screen;
    return QGuiApplication::primaryScreen();
}
} // namespace

QRect availableGeometryAt(const QPoint &point)
{
    QScreen *screen = desktopWindowsScreenAt(point);
    // With a 40-pixel panel reserved at the bottom of a 1920x1080 screen this gives 1920x1040,
    // where screenGeometryAt() gives the full 1920x1080.
    return screen ? screen->availableGeometry() : QRect();
}

QRect screenGeometryAt(const QPoint &point)
{
    QScreen *screen = desktopWindowsScreenAt(point);
    return screen ? screen->geometry() : QRect();
}

} // namespace vtt::DesktopWindows
