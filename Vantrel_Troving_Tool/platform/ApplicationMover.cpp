#include "platform/ApplicationMover.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/AtomicFile.h"
#include "platform/Bundle.h"
#include "platform/DesktopEntry.h"

namespace vtt::ApplicationMover {

void offerToInstall()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/applications");
    const QString entry = folder + QLatin1Char('/') + Bundle::main().bundleIdentifier() + QStringLiteral(".desktop");
    if (QFileInfo::exists(entry) || QFileInfo(entry).isSymLink())
        return;
    const QString executable = QCoreApplication::applicationFilePath();
    if (executable.isEmpty() || !QDir().mkpath(folder))
        return;
    const QString name = Bundle::main().name().isEmpty() ? QStringLiteral("Vantrel Troving Tool") : Bundle::main().name();
    const QString text = DesktopEntry::applicationEntry(name, executable, QStringLiteral("Categories=Office;Utility;\n"));
    AtomicFile::write(entry, text.toUtf8());
}

} // namespace vtt::ApplicationMover
