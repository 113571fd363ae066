#include <QApplication>

#include "BuildInfo.h"
#include "app/AppDelegate.h"
#include "app/Wiring.h"
#include "platform/StallDetector.h"
#include "platform/WebView.h"

int main(int argc, char *argv[])
{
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
    // The application lives in the status area, not in its windows.
    QApplication::setQuitOnLastWindowClosed(false);

    vtt::Wiring::registerAllScenes();
    vtt::Wiring::installSharedServices();

    vtt::AppDelegate delegate;
    // The status item goes to the desktop before the start-up work runs.
    QCoreApplication::processEvents();
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();
    delegate.observeApplicationEvents();
    return app.exec();
}
