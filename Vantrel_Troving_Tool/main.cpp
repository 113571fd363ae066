#include <QApplication>
#include <QThread>
#include <cstdio>

#include "BuildInfo.h"
#include "app/AppDelegate.h"
#include "app/Wiring.h"
#include "platform/DesktopSession.h"
#include "platform/RouteCommands.h"
#include "platform/RunningApplications.h"
#include "platform/StallDetector.h"
#include "platform/WebView.h"

namespace {

// Whether another process of this executable is an instance starting up
// (not a route command waiting like this one).
bool anInstanceIsStarting()
{
    for (const vtt::RunningApplication &other : vtt::RunningApplications::othersOfThisExecutable())
        if (!vtt::RouteCommands::parse(vtt::RunningApplications::arguments(other)).route)
            return true;
    return false;
}

// The command's side: the route goes to the running instance; with none,
// this process claims the desktop's bus name and answers noInstance (it
// becomes the instance). Of several commands started at once one wins the
// name and the others hand their routes to it once it serves them. An
// instance that is still starting is waited for until it serves (its start
// leaves waiting commands alone), never ended by a command, and a command
// never becomes a second instance beside it.
vtt::RouteCommands::HandOver handRouteOver(vtt::AppRoute route)
{
    using vtt::RouteCommands::HandOver;
    const QByteArray token = vtt::RouteCommands::activationTokenFromEnvironment();
    constexpr int kPauseMs = 100;
    // An instance, or a process that won the name, starts its application
    // before it serves.
    constexpr int kStartWaitMs = 20000;
    for (int waited = 0;; waited += kPauseMs) {
        const HandOver handedOver = vtt::RouteCommands::handOver(route, token);
        if (handedOver == HandOver::handedOver || handedOver == HandOver::failed)
            return handedOver;
        if (handedOver == HandOver::noInstance && !anInstanceIsStarting() &&
            vtt::RouteCommands::claimInstanceName() != vtt::RouteCommands::Claim::taken)
            return HandOver::noInstance;
        if (waited >= kStartWaitMs)
            return HandOver::failed;
        QThread::msleep(kPauseMs);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // A route command is handed to the running instance before anything of
    // the GUI or the web engine is made.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const vtt::RouteCommands::Arguments parsed = vtt::RouteCommands::parse(arguments);
    if (!parsed.error.isEmpty()) {
        std::fprintf(stderr, "vantrel-troving-tool: %s\n%s", qPrintable(parsed.error),
                     qPrintable(vtt::RouteCommands::usage()));
        return 2;
    }
    if (parsed.route) {
        switch (handRouteOver(*parsed.route)) {
        case vtt::RouteCommands::HandOver::handedOver:
            return 0;
        case vtt::RouteCommands::HandOver::noInstance:
            break; // this process becomes the instance and runs the route
        default:
            std::fprintf(stderr, "vantrel-troving-tool: the running instance did not take the command\n");
            return 1;
        }
    }

    vtt::DesktopSession::choosePlatform(argc, argv);
    // The web engine's settings go before the application object exists
    // (platform/WebView.h); it starts only when the first renderer is made,
    // after the tray icon.
    vtt::prepareWebEngine();

    vtt::MonitoredApplication app(argc, argv);
    if (vtt::StallDetector::isRequested())
        vtt::StallDetector::install(vtt::StallDetector::requestedThreshold());
    QApplication::setApplicationName(QString::fromUtf8(vtt::build::kBundleName));
    QApplication::setApplicationVersion(QString::fromUtf8(vtt::build::kShortVersion));
    QApplication::setOrganizationDomain(QStringLiteral("vantrel.com"));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(vtt::build::kBundleIdentifier));
    // The application lives in the status area, not in its windows.
    QApplication::setQuitOnLastWindowClosed(false);
    // The portals learn the application's id before any call to them.
    if (vtt::DesktopSession::isWayland())
        vtt::DesktopSession::registerHostApplication();

    vtt::Wiring::registerAllScenes();
    vtt::Wiring::installSharedServices();
    vtt::Wiring::installDesktopServices();

    vtt::AppDelegate delegate;
    // The status item goes to the desktop before the start-up work runs.
    QCoreApplication::processEvents();
    delegate.applicationWillFinishLaunching();
    // The bus name is taken once the instances this start ended are gone,
    // before the status item: a command from then on finds this instance.
    delegate.serveRouteCommands(parsed.route);
    delegate.applicationDidFinishLaunching();
    delegate.observeApplicationEvents();
    return app.exec();
}
