#pragma once

// The application's windows on a Wayland desktop's XWayland, as the X
// server lists them: also the ones the compositor does not manage (menus,
// override-redirect overlays), which its own list leaves out.
#include <QList>
#include <QMap>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>

#include "support/Desktop.h"

namespace vtt::test::wayland {

// A window of an X11 client on the desktop's XWayland, as X sees it.
struct XWindow {
    quint64 id = 0;
    QString name;
    QRect rect;
};

// Runs a program as the desktop's user, on the desktop.
using DesktopRun = std::function<e2e::CommandResult(const QString &program, const QStringList &arguments)>;

// The mapped X11 windows of the process, without Qt's tiny helper windows
// (the clipboard's, the anchor), which are no windows a person sees.
inline QList<XWindow> xWindowsOf(const DesktopRun &run, qint64 pid)
{
    QList<XWindow> windows;
    const e2e::CommandResult found =
        run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
    for (const QByteArray &line : found.output.split('\n')) {
        bool ok = false;
        const quint64 id = line.trimmed().toULongLong(&ok);
        if (!ok)
            continue;
        XWindow window;
        window.id = id;
        const e2e::CommandResult geometry =
            run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(id)});
        QMap<QString, int> values;
        for (const QByteArray &entry : geometry.output.split('\n')) {
            const QList<QByteArray> pair = entry.trimmed().split('=');
            if (pair.size() == 2)
                values.insert(QString::fromLatin1(pair[0]), pair[1].toInt());
        }
        window.rect = QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                            values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
        window.name = QString::fromUtf8(
            run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::number(id)}).output.trimmed());
        if (window.rect.width() > 20 && window.rect.height() > 20)
            windows.append(window);
    }
    return windows;
}

} // namespace vtt::test::wayland
