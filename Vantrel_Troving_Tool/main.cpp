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
        const QByteArray token = vtt::RouteCommands::activationTokenFromEnvironment();
        vtt::RouteCommands::HandOver handedOver = vtt::RouteCommands::handOver(*parsed.route, token);
        // An instance that is still starting serves its routes in a moment:
        // it is waited for (a few seconds), never ended by a command.
        for (int attempt = 0; attempt < 50 && handedOver == vtt::RouteCommands::HandOver::noInstance
                              && !vtt::RunningApplications::othersOfThisExecutable().empty();
             ++attempt) {
            QThread::msleep(100);
            handedOver = vtt::RouteCommands::handOver(*parsed.route, token);
        }
        switch (handedOver) {
        case vtt::RouteCommands::HandOver::handedOver:
            return 0;
        case vtt::RouteCommands::HandOver::failed:
            std::fprintf(stderr, "vantrel-troving-tool: the running instance did not take the command\n");
            return 1;
        case vtt::RouteCommands::HandOver::noInstance:
            break; // this process becomes the instance and runs the route
        }
    }

    vtt::DesktopSession::choosePlatform(argc, argv);
    // The web engine's settings go before the application object exists
    // (platform/WebView.h); it starts only when the first renderer is made,
    // after the tray icon.
    vtt::prepareWebEngine();

    vtt::MonitoredApplication app(argc, argv);
    if (vtt::StallDetector::isRequested())
        vtt::StallDetector::install();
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
    delegate.applicationDidFinishLaunching();
    delegate.observeApplicationEvents();
    delegate.serveRouteCommands(parsed.route);
    return app.exec();
}
