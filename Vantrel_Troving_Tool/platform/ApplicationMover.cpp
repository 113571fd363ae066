#include "platform/ApplicationMover.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/AtomicFile.h"
#include "platform/Bundle.h"

namespace vtt::ApplicationMover {

namespace {
// A value of a desktop entry: backslashes, line breaks and tabs escaped.
QString entryValue(QString text)
{
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    text.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return text;
}

// The executable as one argument of the Exec key: quoted, with the
// characters the key reserves escaped.
QString execArgument(const QString &path)
{
    QString quoted;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return entryValue(QLatin1Char('"') + quoted + QLatin1Char('"'));
}
} // namespace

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
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nTerminal=false\n"
                                        "Categories=Office;Utility;\n")
                             .arg(entryValue(name), execArgument(executable));
    AtomicFile::write(entry, text.toUtf8());
}

} // namespace vtt::ApplicationMover
