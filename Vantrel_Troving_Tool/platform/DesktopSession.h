#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QProcessEnvironment>
#include <optional>

namespace vtt::DesktopSession {

// The kind of desktop session this process runs in.
enum class Kind {
    none,            // no display server at all (a console, a test without X)
    x11,             // an X11 session
    waylandXWayland, // a Wayland session with an X server for X11 clients
    waylandNative,   // a Wayland session without one
};

// From the session's environment: XDG_SESSION_TYPE when it names x11 or
// wayland, else WAYLAND_DISPLAY, else DISPLAY. A Wayland session has
// XWayland when DISPLAY is set.
Kind detect(const QProcessEnvironment &environment);

// This process's kind, detected once from its environment; tests set it.
Kind kind();
bool isWayland();
void setKindForTesting(std::optional<Kind> kind); // nullopt detects again

// Before the application object exists: on a Wayland session with XWayland
// the windows use the xcb platform (the popover can then be placed), unless
// the user chose a platform (QT_QPA_PLATFORM or -platform in the
// arguments). Without XWayland the native platform stays.
void choosePlatform(int argc, char **argv);

// The X display name without a trailing ".screen": ":0.0" and ":0" name
// the same display; "host:10.1" becomes "host:10".
QByteArray normalizedDisplay(QByteArrayView display);

// Registers the application id with the portal's host-application registry
// where the portal offers it, so the portals know the application before
// its first call. Once per process, bounded; nothing happens where the
// registry is not offered. After the application object exists.
void registerHostApplication();

} // namespace vtt::DesktopSession
