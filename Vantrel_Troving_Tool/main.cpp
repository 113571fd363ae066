#include <QApplication>
#include <QDebug>

#include "BuildInfo.h"
#include "foundation/ApplicationControllerStorage.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(vtt::build::kBundleName));
    QApplication::setApplicationVersion(QString::fromUtf8(vtt::build::kShortVersion));
    QApplication::setOrganizationDomain(QStringLiteral("vantrel.com"));
    QApplication::setQuitOnLastWindowClosed(false);

    // Clearing the stored session also removes the token from the secure store.
    vtt::ApplicationControllerStorage::install();

    qInfo().noquote() << QStringLiteral("%1 %2: the application shell has no windows yet; exiting.")
                             .arg(QApplication::applicationName(), QApplication::applicationVersion());
    return 0;
}
