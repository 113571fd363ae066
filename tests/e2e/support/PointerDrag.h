#pragma once

// A drag as a person makes it, through XTest: for files dragged from the
// helper program vtt_e2e_drag_source onto the application's drop areas.
#include <QPoint>
#include <QString>

#include "support/Desktop.h"

namespace vtt::test::e2e {

// Holds the pointer's button on `from`, moves in steps to `to` and lets go;
// a screenshot named `whileHeld` (when given) shows the drag over its target.
// The source has taken the press and started its drag before the pointer
// travels, and the target has answered the last move before the button is
// let go: each once the desktop is quiet.
inline void dragWithPointer(const Desktop &desktop, const QPoint &from, const QPoint &to, const QString &whileHeld = {})
{
    const auto move = [&](const QPoint &p) {
        desktop.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
    };
    move(from);
    desktop.waitUntilQuiet();
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("mousedown"), QStringLiteral("1")});
    desktop.waitUntilQuiet();
    for (int step = 1; step <= 4; ++step)
        move(from + QPoint(step * 6, step * 3));
    desktop.waitUntilQuiet();
    constexpr int steps = 16;
    for (int step = 1; step <= steps; ++step)
        move(from + (to - from) * step / steps);
    move(to + QPoint(2, 1));
    move(to);
    desktop.waitUntilQuiet();
    if (!whileHeld.isEmpty())
        desktop.screenshot(whileHeld);
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
}

} // namespace vtt::test::e2e
