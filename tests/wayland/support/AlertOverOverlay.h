#pragma once

// The case every Wayland desktop's suite runs: an alert of the application
// is up (the screen-recording alert, after captures the permission store
// refuses, or one the suite opens otherwise) when a capture starts; the alert steps aside, the drag reaches
// the selection overlay, and the alert is back afterwards. A desktop's
// suite says how each step is done there (AlertOverOverlaySteps).
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>

#include "support/Desktop.h"
#include "support/LoopbackService.h"
#include "support/WaitUntil.h"
#include "support/XWaylandWindows.h"

namespace vtt::test::wayland {

using namespace std::chrono_literals;

struct AlertOverOverlaySteps {
    // Runs a program as the desktop's user, on its session bus.
    std::function<e2e::CommandResult(const QString &program, const QStringList &arguments)> run;
    // Presses the capture binding once; true once its command has ended.
    std::function<bool()> pressCapture;
    // How many windows of the application a person sees now.
    std::function<int()> visibleWindows;
    // Whether the selection overlay covers the screen now.
    std::function<bool()> overlayShown;
    // Whether the overlay is drawn (its dimmed picture on screen), where a
    // window listed by the desktop may not take the pointer yet: a drag is
    // made only then. Unset: as soon as it is shown.
    std::function<bool()> overlayDrawn;
    // A drag with the first button, as a person's hand (through the
    // compositor where the desktop allows it).
    std::function<void(const QPoint &from, const QPoint &to)> drag;
    // Another way to an alert, for a desktop whose screenshot portal takes
    // no refusal from the permission store (wlr's): true once it is up.
    std::function<bool()> openAlert;
};

// The screenshot permission of applications outside a sandbox, in the
// desktop's permission store, as the portal's own dialog would store it.
inline bool setScreenshotPermission(const AlertOverOverlaySteps &steps, bool granted)
{
    return steps.run(QStringLiteral("dbus-send"),
                     {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                      QStringLiteral("--dest=org.freedesktop.impl.portal.PermissionStore"),
                      QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"),
                      QStringLiteral("org.freedesktop.impl.portal.PermissionStore.SetPermission"),
                      QStringLiteral("string:screenshot"), QStringLiteral("boolean:true"),
                      QStringLiteral("string:screenshot"), QStringLiteral("string:"),
                      granted ? QStringLiteral("array:string:yes") : QStringLiteral("array:string:no")})
               .exitCode == 0;
}

// Another way to an alert, through the application's windows on XWayland
// (X's own pointer and keys, so that it holds whichever window the
// compositor lets have the focus): the popover (the open-app command of
// `executable`), its status menu (the button at its top right), then its
// check for updates (fourth from the bottom of the menu): the feed the
// service answers cannot be read, and an alert says so. `windows` lists the
// application's windows but the overlay's. True once the alert is the only
// window of the application.
inline bool openUpdatesCheckAlert(const DesktopRun &run, const QString &executable,
                                  const std::function<QList<XWindow>()> &windows)
{
    if (run(executable, {QStringLiteral("--open-app")}).exitCode != 0)
        return false;
    QRect popover;
    const auto popoverShown = [&] {
        for (const XWindow &window : windows())
            if (window.rect.width() >= 300)
                return (popover = window.rect), true;
        return false;
    };
    if (!waitUntil(popoverShown, 20s))
        return false;
    const qsizetype shown = windows().size();
    const QPoint menuButton(popover.right() - 26, popover.top() + 34);
    bool menu = false;
    for (int click = 0; click < 3 && !menu; ++click) {
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(menuButton.x()),
                                        QString::number(menuButton.y()), QStringLiteral("click"), QStringLiteral("1")});
        menu = waitUntil([&] { return windows().size() > shown; }, 5s);
    }
    if (!menu)
        return false;
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"),
                                    QStringLiteral("Up"), QStringLiteral("Return")});
    return waitUntil(
        [&] {
            const QList<XWindow> now = windows();
            return now.size() == 1 && now.front().name == QStringLiteral("Vantrel Troving Tool") && now.front().rect != popover;
        },
        20s);
}

// Runs the case with the application up (`windowsBefore` windows of it
// shown) and the service recording; the failure, or an empty text.
inline QString alertStepsAsideForTheOverlay(const AlertOverOverlaySteps &steps, const LoopbackService &service,
                                            int windowsBefore, const QRect &region)
{
    bool alert = false;
    if (steps.openAlert) {
        alert = steps.openAlert() && waitUntil([&] { return steps.visibleWindows() > windowsBefore; }, 10s);
    } else {
        // Refused captures: the first refusal after installation says
        // nothing, a later one shows the alert.
        if (!setScreenshotPermission(steps, false))
            return QStringLiteral("the permission store refused the refusal");
        for (int press = 0; press < 6 && !alert; ++press) {
            steps.pressCapture();
            alert = waitUntil([&] { return steps.visibleWindows() > windowsBefore; }, 5s);
        }
    }
    if (!alert)
        return QStringLiteral("no alert came");
    const int withAlert = steps.visibleWindows();

    // The permission granted: the capture opens the overlay while the
    // alert waits for its answer, and the alert keeps out of its way.
    if (!steps.openAlert && !setScreenshotPermission(steps, true))
        return QStringLiteral("the permission store refused the grant");
    bool overlay = false;
    for (int press = 0; press < 5 && !overlay; ++press) {
        steps.pressCapture();
        overlay = waitUntil([&] { return steps.overlayShown(); }, 10s);
    }
    if (!overlay)
        return QStringLiteral("the overlay did not come while the alert was up");
    if (!waitUntil([&] { return steps.visibleWindows() < withAlert; }, 10s))
        return QStringLiteral("the alert stayed on screen with the overlay");
    if (steps.overlayDrawn && !waitUntil(steps.overlayDrawn, 20s))
        return QStringLiteral("the overlay did not show its dimmed picture");
    steps.drag(region.topLeft(), region.bottomRight());
    if (!waitUntil([&] { return !service.requestsTo("POST", "/v1/trovs-multipart").empty(); }, 20s))
        return QStringLiteral("the drag did not reach the overlay: nothing was sent");
    if (!waitUntil([&] { return steps.visibleWindows() >= withAlert; }, 20s))
        return QStringLiteral("the alert did not come back after the capture");
    return {};
}

} // namespace vtt::test::wayland
