#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include "support/WaylandDesktop.h"
#include "support/XWaylandWindows.h"

namespace vtt::test::wayland {

// A private GNOME desktop (tests/wayland/gnome-desktop.sh: GNOME Shell
// headless with XWayland, the media keys with Ctrl+Super+M bound to
// "vantrel-troving-tool --capture", GNOME's portals) with the known picture
// as its background, on a WaylandDesktop of its own. Keys and the pointer go
// through Mutter's remote-desktop interface and pictures come from the
// shell (vtt_gnome_session, VTT_GNOME_SESSION).
class GnomeDesktop {
public:
    static constexpr QSize size{1280, 800};

    explicit GnomeDesktop(const QString &serviceBaseUrl);
    bool ready() const { return m_failure.isEmpty() && m_desktop.ready(); }
    QString failure() const { return m_failure.isEmpty() ? m_desktop.failure() : m_failure; }
    WaylandDesktop &desktop() { return m_desktop; }
    const WaylandDesktop &desktop() const { return m_desktop; }

    // evdev key codes, pressed in order and released in the reverse order.
    bool keys(const QList<int> &codes) const;
    // Ctrl+Super+M: the media keys run the capture command.
    bool pressCaptureBinding() const { return keys({29, 125, 50}); }
    bool drag(const QPoint &from, const QPoint &to) const;
    bool click(const QPoint &point) const;
    // What the screen shows now (the shell's own picture of it).
    QImage grab() const;
    QString screenshot(const QString &name) const;

    // The mapped X11 windows of the process on XWayland.
    QList<XWindow> windowsOf(qint64 pid) const;

private:
    QString session() const;
    e2e::CommandResult helper(const QStringList &arguments) const;

    WaylandDesktop m_desktop;
    QString m_failure;
};

} // namespace vtt::test::wayland
