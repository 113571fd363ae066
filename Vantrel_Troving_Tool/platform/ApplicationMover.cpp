/*
 * Writes a desktop entry for the running executable into the user's applications folder unless one
 * is there. The routes are walked once to collect both the action names and the action groups,
 * which are then joined to the main entry.
 */
#include "platform/ApplicationMover.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/AtomicFile.h"
#include "platform/Bundle.h"
#include "platform/DesktopEntry.h"
#include "platform/RouteCommands.h"

namespace vtt::ApplicationMover {

void offerToInstall()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/applications");
    const QString entry = folder + QLatin1Char('/') + Bundle::main().bundleIdentifier() + QStringLiteral(".desktop");
    // exists() follows links and is false for a dangling one, so a link is looked for separately.
    if (QFileInfo::exists(entry) || QFileInfo(entry).isSymLink())
        return;
    const QString executable = QCoreApplication::applicationFilePath();
    if (executable.isEmpty() || !QDir().mkpath(folder))
        return;
    const QString name = Bundle::main().name().isEmpty() ? QStringLiteral("Vantrel Troving Tool") : Bundle::main().name();
    // The desktop's launcher offers the four routes as the entry's actions.
    QStringList actionNames;
    QString actionGroups;
    for (AppRoute route : RouteCommands::allRoutes) {
        actionNames << RouteCommands::routeName(route);
        // arg() with several texts fills the places in one pass, so a "%1" inside a title or path
        // stays as it is.
        actionGroups += QStringLiteral("\n[Desktop Action %1]\nName=%2\nExec=%3 %4\n")
                            .arg(RouteCommands::routeName(route), DesktopEntry::value(RouteCommands::title(route)),
                                 DesktopEntry::execArgument(executable), RouteCommands::option(route));
    }
    // The groups come last, since keys belong to the group header above them. Routes named a and b
    // give "Actions=a;b;".
    const QString text = DesktopEntry::applicationEntry(
                             name, executable,
                             QStringLiteral("Categories=Office;Utility;\nStartupNotify=true\nActions=")
                                 + actionNames.join(QLatin1Char(';')) + QStringLiteral(";\n"))
        + actionGroups;
    AtomicFile::write(entry, text.toUtf8());
}

} // namespace vtt::ApplicationMover
