/*
 * Builds the text of desktop entries, escaping in two layers: first the quoting of the Exec
 * argument, then the escaping that applies to values in general.
 */
#include "platform/DesktopEntry.h"

namespace vtt::DesktopEntry {

QString value(QString text)
{
    // Backslashes go first; otherwise those added by the next two replacements would be doubled.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    text.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return text;
}

QString execArgument(const QString &path)
{
    QString quoted;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // For example, a$b is quoted as "a\$b", and value() then doubles the backslash.
    return value(QLatin1Char('"') + quoted + QLatin1Char('"'));
}

QString applicationEntry(const QString &name, const QString &program, const QString &extraLines)
{
    // Both texts are filled in by one call, so a %2 inside the name is not replaced.
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nTerminal=false\n")
               .arg(value(name), execArgument(program))
        + extraLines;
}

} // namespace vtt::DesktopEntry
