#pragma once

#include <QString>

namespace vtt::DesktopEntry {

// A value of a desktop entry key: backslashes, line breaks and tabs escaped.
QString value(QString text);
// A program path as one argument of the Exec key: quoted, with the
// characters the key reserves escaped.
QString execArgument(const QString &path);
// A whole entry that starts the program: Type, Name, Exec, Terminal and the
// extra lines given (each ending in a line break).
QString applicationEntry(const QString &name, const QString &program, const QString &extraLines = {});

} // namespace vtt::DesktopEntry
