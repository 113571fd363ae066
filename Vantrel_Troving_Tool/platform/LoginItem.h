#pragma once

#include <QString>

#include "platform/Result.h"

namespace vtt {

// Whether a program starts when the user logs in, kept as an XDG autostart
// entry: $XDG_CONFIG_HOME/autostart/<identifier>.desktop. Switching on
// writes the entry in one step (a reader sees the old or the new file);
// switching off removes it. An entry that the user disabled in the desktop's
// own settings (Hidden=true, X-GNOME-Autostart-enabled=false) counts as off.
// Main thread only.
class LoginItem {
public:
    static inline const QString errorDomain = QStringLiteral("vtt.LoginItem");

    // The running executable under the bundle's name unless others are given.
    explicit LoginItem(QString identifier, QString displayName = {}, QString program = {});

    QString identifier() const { return m_identifier; }
    QString entryPath() const;

    bool startAtLogin() const;
    // A failed write or removal is an error; the state stays as it was.
    Result<void> setStartAtLogin(bool on);

private:
    QString m_identifier;
    QString m_displayName;
    QString m_program;
};

} // namespace vtt
