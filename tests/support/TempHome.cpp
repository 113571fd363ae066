/*
 * Gives a test a private set of home folders by pointing environment variables into a temporary
 * directory. The constructor saves the old values before it sets new ones, and the destructor puts
 * them back before m_dir, a member, removes the folder.
 */
#include "support/TempHome.h"

#include <QDir>

namespace vtt::test {

namespace {
const char *const kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                  "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"};
}

TempHome::TempHome()
    : m_dir(QDir::tempPath() + QStringLiteral("/vtt-home-XXXXXX"))
{
    // Whether a variable was set is kept apart from its value, so one set to an empty text does
    // not come back unset.
    for (const char *name : kVariables)
        m_saved[name] = {qEnvironmentVariableIsSet(name), qgetenv(name)};

    const QString root = m_dir.path();
    const auto set = [&](const char *name, const QString &sub) {
        const QString full = sub.isEmpty() ? root : root + QLatin1Char('/') + sub;
        QDir().mkpath(full);
        // Owner-only access is what the XDG specification demands of XDG_RUNTIME_DIR.
        QFile::setPermissions(full, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(name, full.toUtf8());
    };
    set("HOME", QString());
    set("XDG_DATA_HOME", QStringLiteral(".local/share"));
    set("XDG_CONFIG_HOME", QStringLiteral(".config"));
    set("XDG_CACHE_HOME", QStringLiteral(".cache"));
    set("XDG_STATE_HOME", QStringLiteral(".local/state"));
    set("XDG_RUNTIME_DIR", QStringLiteral("run"));
    set("TMPDIR", QStringLiteral("tmp"));
}

TempHome::~TempHome()
{
    for (const auto &[name, value] : m_saved) {
        if (value.first)
            qputenv(name.constData(), value.second);
        else
            qunsetenv(name.constData());
    }
}

QString TempHome::dataHome() const { return m_dir.path() + QStringLiteral("/.local/share"); }
QString TempHome::configHome() const { return m_dir.path() + QStringLiteral("/.config"); }
QString TempHome::cacheHome() const { return m_dir.path() + QStringLiteral("/.cache"); }

} // namespace vtt::test
