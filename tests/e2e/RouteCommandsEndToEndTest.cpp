// The command a desktop's shortcut settings bind: a second start with
// --capture hands the route to the running instance and exits at once; the
// instance opens its selection overlay and keeps running. Without an
// instance the command starts one that runs the route. Commands run while
// an instance starts wait for it instead of being ended by it.
#include <QFileInfo>

#include "support/Fixture.h"

using RouteCommandsEndToEnd = SignedInEndToEndTest;

TEST_F(RouteCommandsEndToEnd, ACaptureCommandHandsTheRouteToTheRunningInstance)
{

    AppProcess instance(desktop, resources);
    launchSignedIn(desktop, instance);
    ASSERT_TRUE(instance.visibleWindows().isEmpty());

    AppProcess command(desktop, resources);
    ASSERT_TRUE(command.start({QStringLiteral("--capture")}));
    ASSERT_TRUE(command.waitForExit(10s)) << command.output().toStdString();
    EXPECT_EQ(command.exitCode(), 0) << command.output().toStdString();
    EXPECT_FALSE(command.output().contains(QStringLiteral("Force terminated")));

    // The overlay of the running instance, which the command did not end.
    ASSERT_TRUE(waitUntil([&] { return !instance.visibleWindows().isEmpty(); }, 10s))
        << instance.output().toStdString();
    EXPECT_TRUE(instance.isRunning());
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-route-command-overlay")).isEmpty());
    // Escape reaches the overlay: it has the keyboard.
    desktop.key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitUntil([&] { return instance.visibleWindows().isEmpty(); }, 10s));

    // An option the application does not know is refused without a start.
    AppProcess unknown(desktop, resources);
    ASSERT_TRUE(unknown.start({QStringLiteral("--quit")}));
    ASSERT_TRUE(unknown.waitForExit(10s));
    EXPECT_EQ(unknown.exitCode(), 2);
    EXPECT_TRUE(unknown.output().contains(QStringLiteral("--capture"))) << unknown.output().toStdString();
    EXPECT_TRUE(instance.isRunning());

    // With no instance running, the command's process becomes the instance
    // and runs its route once signed in.
    instance.stop();
    AppProcess becomes(desktop, resources);
    ASSERT_TRUE(becomes.start({QStringLiteral("--capture")}));
    ASSERT_TRUE(waitUntil([&] { return !becomes.visibleWindows().isEmpty(); }, 20s)) << becomes.output().toStdString();
    EXPECT_TRUE(becomes.isRunning());
    EXPECT_TRUE(waitUntil([&] { return !desktop.trayIconsOf(becomes.pid()).isEmpty(); }, 10s));
    desktop.key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitUntil([&] { return becomes.visibleWindows().isEmpty(); }, 10s));
    EXPECT_TRUE(becomes.isRunning());
}

// Two commands at once with no instance running: the desktop's bus name
// decides which one becomes the instance; the other hands its route to it
// and exits, and neither ends the other.
TEST_F(RouteCommandsEndToEnd, OfTwoCommandsStartedAtOnceOneBecomesTheInstance)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.failure().toStdString();
    LoopbackService service;
    service.route("*", "/", LoopbackService::Response::json("{}"), LoopbackService::Match::Prefix);
    service.route("GET", "/v1/trovs", LoopbackService::Response::json(R"({"trovs":[]})"));
    TestResources resources(service.baseUrl());
    ASSERT_TRUE(resources.isValid());
    storeEarlierSession(desktop);

    AppProcess first(desktop, resources);
    AppProcess second(desktop, resources);
    ASSERT_TRUE(first.start({QStringLiteral("--capture")}));
    ASSERT_TRUE(second.start({QStringLiteral("--capture")}));
    ASSERT_TRUE(waitUntil([&] { return !first.isRunning() || !second.isRunning(); }, 30s))
        << first.output().toStdString() << second.output().toStdString();
    AppProcess &command = first.isRunning() ? second : first;
    AppProcess &instance = first.isRunning() ? first : second;
    EXPECT_EQ(command.exitCode(), 0) << command.output().toStdString();
    for (const AppProcess *process : {&first, &second})
        EXPECT_FALSE(process->output().contains(QStringLiteral("Force terminated"))) << process->output().toStdString();

    // The instance runs a capture and stays.
    ASSERT_TRUE(waitUntil([&] { return !instance.visibleWindows().isEmpty(); }, 20s)) << instance.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !desktop.trayIconsOf(instance.pid()).isEmpty(); }, 10s));
    EXPECT_TRUE(instance.isRunning());
}

// Two commands started while the instance is still starting (a shortcut
// pressed as the application comes up): its start ends neither, both hand
// their routes to it once it serves them, one overlay opens, and one
// instance runs afterwards.
TEST_F(RouteCommandsEndToEnd, CommandsStartedWhileTheInstanceStartsHandTheirRoutesToIt)
{
    AppProcess instance(desktop, resources);
    AppProcess first(desktop, resources);
    AppProcess second(desktop, resources);
    ASSERT_TRUE(instance.start());
    ASSERT_TRUE(first.start({QStringLiteral("--capture")}));
    ASSERT_TRUE(second.start({QStringLiteral("--capture")}));
    for (AppProcess *command : {&first, &second}) {
        ASSERT_TRUE(command->waitForExit(40s)) << command->output().toStdString();
        EXPECT_EQ(command->exitCode(), 0) << command->output().toStdString();
    }
    EXPECT_FALSE(instance.output().contains(QStringLiteral("Force terminated"))) << instance.output().toStdString();

    // One overlay: one window over the one screen. The second route reached
    // the instance while it was open and was refused as a second hot-key
    // press is (its warning hangs from the status item).
    const auto overlays = [&] {
        int count = 0;
        for (const quint64 window : instance.visibleWindows())
            count += desktop.windowGeometry(window).size() == QSize(1280, 800) ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(waitUntil([&] { return overlays() > 0; }, 20s)) << instance.output().toStdString();
    desktop.waitUntilQuiet();
    EXPECT_EQ(overlays(), 1);
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-route-commands-while-starting")).isEmpty());
    // One instance: no other process of the executable on this desktop.
    const QString executable = QFileInfo(AppProcess::executable()).canonicalFilePath();
    QList<qint64> running;
    for (const qint64 pid : desktop.processes())
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == executable)
            running << pid;
    EXPECT_EQ(running, QList<qint64>{instance.pid()});
    desktop.key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitUntil([&] { return overlays() == 0; }, 10s));
    EXPECT_TRUE(instance.isRunning());
}
