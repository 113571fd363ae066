/*
 * Switches a program's start at login on and off through a desktop entry in the user's autostart
 * folder. The file is the only record of the state: it is read afresh for each query, and written
 * or removed on each change, so edits made by other programs show up at once. The constructor
 * settles the name and program that a later write puts into the entry.
 */
#include "platform/LoginItem.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/AtomicFile.h"
#include "platform/Bundle.h"
#include "platform/DesktopEntry.h"

namespace vtt {

LoginItem::LoginItem(QString identifier, QString displayName, QString program)
    : m_identifier(std::move(identifier)), m_displayName(std::move(displayName)), m_program(std::move(program))
{
    if (m_displayName.isEmpty())
        m_displayName = Bundle::main().name().isEmpty() ? QStringLiteral("Vantrel Troving Tool") : Bundle::main().name();
    // Needs the QCoreApplication to exist already, as the path is taken here once and not looked
    // up again.
    if (m_program.isEmpty())
        m_program = QCoreApplication::applicationFilePath();
}

QString LoginItem::entryPath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/")
        + m_identifier + QStringLiteral(".desktop");
}

bool LoginItem::startAtLogin() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Only keys of the main group count; a Hidden=true under another header, such as a desktop
        // action's, is ignored.
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        // A comment such as "#Hidden=true" does contain a "=", but its key reads "#Hidden" and
        // matches nothing below.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if ((key == QStringLiteral("Hidden") && value == QStringLiteral("true"))
            || (key == QStringLiteral("X-GNOME-Autostart-enabled") && value == QStringLiteral("false")))
            return false;
    }
    // An entry with neither key is on, because both only serve to disable it.
    return true;
}

Result<void> LoginItem::setStartAtLogin(bool on)
{
    const QString path = entryPath();
    if (!on) {
        // exists() follows links and is false for a dangling one, so the link is tested separately
        // and still gets removed. With no entry at all, switching off succeeds.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return Result<void>::success();
        if (QFile::remove(path))
            return Result<void>::success();
        return Result<void>::failure(Error{errorDomain, 1, QStringLiteral("Could not remove ") + path, {}});
    }
    if (m_program.isEmpty())
        return Result<void>::failure(Error{errorDomain, 2, QStringLiteral("No program to start"), {}});
    const QString text = DesktopEntry::applicationEntry(m_displayName, m_program,
                                                        QStringLiteral("X-GNOME-Autostart-enabled=true\n"));
    // The whole file is replaced, so a Hidden=true left by the desktop's settings does not survive
    // switching on.
    return AtomicFile::write(path, text.toUtf8());
}

} // namespace vtt
