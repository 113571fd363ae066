#pragma once

// The case the Wayland desktops with a status area run beside the overlay's
// (sway, KDE Plasma; on GNOME, without one, the popover is an ordinary
// window, not kept above, under its modal alert): the sign-out warning
// about an item the service has not heard of stands above the popover it
// came from. The popover opens on the Markdown editor (its
// route command), a typed item is saved (the service refuses it, so it stays
// unsent), Log Out is chosen from its status menu, and the desktop's own
// picture of the warning's place must be the warning's, not the popover's.
#include <QImage>
#include <cstdlib>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>

#include "support/Desktop.h"
#include "support/LoopbackService.h"
#include "support/WaitUntil.h"
#include "support/XWaylandWindows.h"

namespace vtt::test::wayland {

using namespace std::chrono_literals;

struct AlertOverPopoverSteps {
    // Runs a program as the desktop's user, on the desktop.
    DesktopRun run;
    // The application's copy the desktop's user runs.
    QString executable;
    // The application's windows on XWayland.
    std::function<QList<XWindow>()> windows;
    // What the desktop shows now, in the layout's coordinates.
    std::function<QImage()> grab;
};

// The mean difference of two pictures of one size per channel (0-255).
inline double alertOverPopoverDifference(const QImage &a, const QImage &b)
{
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return 255;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

// The popover: the application's window at least 600 wide.
inline std::optional<XWindow> alertOverPopoverWindow(const AlertOverPopoverSteps &steps, int minimumWidth = 600)
{
    for (const XWindow &window : steps.windows())
        if (window.rect.width() >= minimumWidth)
            return window;
    return std::nullopt;
}

// XWayland's own pointer and keys (xdotool), as a person's hand.
inline void alertOverPopoverClick(const AlertOverPopoverSteps &steps, const QPoint &at)
{
    steps.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                          QStringLiteral("click"), QStringLiteral("1")});
}

inline void alertOverPopoverKeys(const AlertOverPopoverSteps &steps, const QStringList &keys)
{
    for (const QString &key : keys)
        steps.run(QStringLiteral("xdotool"), {QStringLiteral("key"), key});
}

// Runs the case with the application signed in and the service recording;
// the failure, or an empty text. `shot` names the screenshot taken once the
// warning is up.
inline QString warningStandsAboveThePopover(const AlertOverPopoverSteps &steps, LoopbackService &service,
                                            const std::function<void(const QString &)> &shot)
{
    service.route("POST", "/v1/trovs/text", LoopbackService::Response::json(R"({"message":"busy"})", 503));
    if (steps.run(steps.executable, {QStringLiteral("--markdown-editor")}).exitCode != 0)
        return QStringLiteral("the editor's route command failed");
    std::optional<XWindow> popover;
    if (!waitUntil([&] { return (popover = alertOverPopoverWindow(steps)).has_value(); }, 30s))
        return QStringLiteral("no popover with the editor");
    // Into the editor's text, typed with XWayland's own keys and saved.
    alertOverPopoverClick(steps, QPoint(popover->rect.left() + 200, popover->rect.top() + 120));
    alertOverPopoverKeys(steps, {QStringLiteral("x"), QStringLiteral("asciicircum"), QStringLiteral("2"),
                                 QStringLiteral("shift+Return")});
    // The item opens in the popover; the service refuses its upload.
    if (!waitUntil([&] { return !service.requestsTo("POST", "/v1/trovs/text").empty(); }, 60s))
        return QStringLiteral("the typed item was never sent");
    if (!waitUntil([&] { return (popover = alertOverPopoverWindow(steps)).has_value(); }, 20s))
        return QStringLiteral("the popover went after the save");

    // Log Out, second from the bottom of the status menu: the menu button at
    // the right end of the bar, under the popover's arrow (or at the top of
    // the ordinary window a desktop without a status area shows).
    const qsizetype shown = steps.windows().size();
    bool menu = false;
    for (int click = 0; click < 4 && !menu; ++click) {
        alertOverPopoverClick(steps, QPoint(popover->rect.right() - 26, popover->rect.top() + (click % 2 ? 24 : 34)));
        menu = waitUntil([&] { return steps.windows().size() > shown; }, 5s);
    }
    if (!menu)
        return QStringLiteral("no status menu");
    alertOverPopoverKeys(steps, {QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return")});
    std::optional<XWindow> alert;
    const auto findAlert = [&] {
        for (const XWindow &window : steps.windows())
            if (window.id != popover->id && window.rect.width() > 150 && window.rect.width() < 600 &&
                window.rect.height() < 400)
                return (alert = window), true;
        return false;
    };
    if (!waitUntil(findAlert, 20s))
        return QStringLiteral("no warning came");
    const QRect overlap = alert->rect.intersected(popover->rect);
    if (overlap.width() < 40 || overlap.height() < 40)
        return QStringLiteral("the warning does not cover the popover, so it cannot be under it");
    // The desktop's picture where the warning covers the popover, against
    // the warning's own (as its window holds it). The compositor lists a
    // window before its first frame is on the screen, and on a busy machine
    // two grabs can agree before then: the case waits for the two to agree,
    // and a warning under the popover never does.
    double difference = -1;
    bool ownRead = false;
    waitUntil(
        [&] {
            const e2e::CommandResult own = steps.run(
                QStringLiteral("import"), {QStringLiteral("-window"), QString::number(alert->id), QStringLiteral("png:-")});
            const QImage alertPicture = QImage::fromData(own.output, "PNG");
            if (alertPicture.isNull())
                return false;
            ownRead = true;
            const QImage seen = steps.grab().copy(overlap);
            difference = alertOverPopoverDifference(seen, alertPicture.copy(overlap.translated(-alert->rect.topLeft())));
            return difference <= 6;
        },
        20s);
    shot(QStringLiteral("warning-over-popover"));
    if (!ownRead)
        return QStringLiteral("the warning's own picture could not be read");
    // Cancel: the user stays signed in.
    alertOverPopoverKeys(steps, {QStringLiteral("Escape")});
    if (difference > 6)
        return QStringLiteral("the desktop shows something else where the warning is (mean difference %1): "
                              "it is under the popover")
            .arg(difference);
    if (!service.requestsTo("POST", "/v1/user/logout").empty())
        return QStringLiteral("the warning's Cancel signed out");
    return {};
}

} // namespace vtt::test::wayland
