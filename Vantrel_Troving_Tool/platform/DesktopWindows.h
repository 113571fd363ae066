#pragma once

#include <QPoint>
#include <QRect>
#include <optional>

class QWidget;

namespace vtt {

// What the window manager says about windows, read from the EWMH
// properties of the X server (answers are false/empty on other platforms).
// Main thread only.
namespace DesktopWindows {

// Whether the active window (the root's _NET_ACTIVE_WINDOW) has the
// full-screen state (_NET_WM_STATE_FULLSCREEN): the Linux form of "a
// full-screen space is on screen". False without an X server, without an
// active window, or when the window manager does not say.
bool isActiveWindowFullScreen();
// Tests: the answer isActiveWindowFullScreen() gives (none: ask the server).
void setActiveWindowFullScreenForTesting(std::optional<bool> fullScreen);

// Asks the window manager to keep the mapped top-level window above the
// others or to stop doing so (_NET_WM_STATE_ABOVE). Does nothing for a
// window that is not mapped (Qt's own flags apply when it is mapped).
void setKeptAbove(QWidget *window, bool above);

// Keeps the window out of the desktop's task manager and pager
// (_NET_WM_STATE_SKIP_TASKBAR, _NET_WM_STATE_SKIP_PAGER): on a window about
// to be mapped it goes with the window's state (a window manager clears
// that state when a window is withdrawn), on a mapped one as a request.
// X11 (XWayland included) only.
void setSkipsTaskbar(QWidget *window);

// Asks the window manager to make the window the active one, as a request
// from the application (the user's own action), so that it gets the
// keyboard even when another application has it.
void requestActivation(QWidget *window);

// The pointer's position in global logical coordinates.
QPoint pointerPosition();
// The available area (without panels) of the screen under the point, else
// of the primary screen; empty without screens.
QRect availableGeometryAt(const QPoint &point);
// The whole area (panels included) of that screen, else of the primary
// screen; empty without screens.
QRect screenGeometryAt(const QPoint &point);

} // namespace DesktopWindows
} // namespace vtt
