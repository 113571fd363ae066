/*
 * Turns each action on a GNOME desktop into one run of a helper program inside it, where the
 * action becomes command-line arguments and the exit code becomes the result. The constructor
 * copies that helper under the desktop's folder before sending the first key, so callers check
 * ready() before they use the other methods. Pictures come back through a file in the same folder.
 */
#include "support/GnomeDesktop.h"

#include <QDir>
#include <QFile>

namespace vtt::test::wayland {

namespace {

WaylandDesktop::Options gnomeOptions(const QString &serviceBaseUrl)
{
    WaylandDesktop::Options options;
    options.serviceBaseUrl = serviceBaseUrl;
    options.script = QStringLiteral(VTT_GNOME_DESKTOP_SCRIPT);
    return options;
}

} // namespace

GnomeDesktop::GnomeDesktop(const QString &serviceBaseUrl) : m_desktop(gnomeOptions(serviceBaseUrl))
{
    if (!m_desktop.ready())
        return;
    // Where the desktop's user can run it.
    const QString helper = qEnvironmentVariable("VTT_GNOME_SESSION");
    // QFile::copy does not overwrite, so a file already at session() also counts as a failure.
    if (helper.isEmpty() || !QFile::copy(helper, session())) {
        m_failure = QStringLiteral("no vtt_gnome_session to copy (VTT_GNOME_SESSION)");
        return;
    }
    // The shell starts in its overview: Escape leaves it for the desktop.
    keys({1});
}

QString GnomeDesktop::session() const
{
    return m_desktop.folder() + QStringLiteral("/app/vtt_gnome_session");
}

e2e::CommandResult GnomeDesktop::helper(const QStringList &arguments) const
{
    return m_desktop.run(session(), arguments, std::chrono::seconds(30));
}

bool GnomeDesktop::keys(const QList<int> &codes) const
{
    // keys({29, 125, 50}) runs "keys 29 125 50". An empty list leaves the helper without codes,
    // which it answers with its usage text and exit code 1, so the result is false.
    QStringList arguments{QStringLiteral("keys")};
    for (const int code : codes)
        arguments << QString::number(code);
    return helper(arguments).exitCode == 0;
}

bool GnomeDesktop::drag(const QPoint &from, const QPoint &to) const
{
    return helper({QStringLiteral("drag"), QString::number(from.x()), QString::number(from.y()),
                   QString::number(to.x()), QString::number(to.y())})
               .exitCode == 0;
}

bool GnomeDesktop::click(const QPoint &point) const
{
    return helper({QStringLiteral("click"), QString::number(point.x()), QString::number(point.y())}).exitCode == 0;
}

QImage GnomeDesktop::grab() const
{
    const QString path = m_desktop.folder() + QStringLiteral("/tmp/grab.png");
    // An earlier picture must not be loaded as the current one if the helper reports success
    // without writing a file.
    QFile::remove(path);
    if (helper({QStringLiteral("screenshot"), path}).exitCode != 0)
        return {};
    return QImage(path);
}

QString GnomeDesktop::screenshot(const QString &name) const
{
    QString dir = qEnvironmentVariable("VTT_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QDir::currentPath() + QStringLiteral("/e2e-screenshots");
    QDir().mkpath(dir);
    const QImage picture = grab();
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    return !picture.isNull() && picture.save(path) ? path : QString();
}

QList<XWindow> GnomeDesktop::windowsOf(qint64 pid) const
{
    // The lambda makes the window query run inside the desktop, not in the test's own environment.
    return xWindowsOf([&](const QString &program, const QStringList &arguments) { return m_desktop.run(program, arguments); },
                      pid);
}

} // namespace vtt::test::wayland
