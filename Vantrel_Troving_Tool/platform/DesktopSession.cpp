/*
 * Classifies the desktop session from environment variables and prepares the process for it.
 * choosePlatform() and isWayland() both rest on kind(), which prefers the override held in
 * forced() to the detected value. choosePlatform() acts through the environment, so it has to run
 * before Qt reads QT_QPA_PLATFORM, while registerHostApplication() makes one D-Bus call.
 */
#include "platform/DesktopSession.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <cstring>

#include "BuildInfo.h"

namespace vtt::DesktopSession {

namespace {
std::optional<Kind> &forced()
{
    static std::optional<Kind> value;
    return value;
}

bool userChosePlatform(int argc, char **argv)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    // Both spellings count: "-platform" must match whole, and the ten compared characters include
    // the "=", so "-platformtheme" is not taken for a choice.
    for (int i = 1; i < argc; ++i)
        if (argv[i] && (std::strcmp(argv[i], "-platform") == 0 || std::strncmp(argv[i], "-platform=", 10) == 0))
            return true;
    return false;
}
} // namespace

Kind detect(const QProcessEnvironment &environment)
{
    const bool hasX = !environment.value(QStringLiteral("DISPLAY")).isEmpty();
    const bool hasWayland = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    const QString type = environment.value(QStringLiteral("XDG_SESSION_TYPE")).toLower();
    bool wayland = hasWayland;
    // A named type wins over the sockets: "x11" with both displays set gives x11, while "tty"
    // leaves the WAYLAND_DISPLAY answer standing.
    if (type == QLatin1String("x11"))
        wayland = false;
    else if (type == QLatin1String("wayland"))
        wayland = true;
    if (wayland)
        return hasX ? Kind::waylandXWayland : Kind::waylandNative;
    return hasX ? Kind::x11 : Kind::none;
}

Kind kind()
{
    if (forced())
        return *forced();
    static const Kind detected = detect(QProcessEnvironment::systemEnvironment());
    return detected;
}

bool isWayland()
{
    const Kind k = kind();
    return k == Kind::waylandXWayland || k == Kind::waylandNative;
}

void setKindForTesting(std::optional<Kind> kind)
{
    forced() = kind;
}

void choosePlatform(int argc, char **argv)
{
    if (kind() == Kind::waylandXWayland && !userChosePlatform(argc, argv))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

QByteArray normalizedDisplay(QByteArrayView display)
{
    QByteArray name = display.trimmed().toByteArray();
    const qsizetype colon = name.lastIndexOf(':');
    if (colon < 0)
        return name;
    // Searching from the last colon spares dots in the host name: "a.b:10.1" becomes "a.b:10".
    const qsizetype dot = name.indexOf('.', colon);
    if (dot >= 0)
        name.truncate(dot);
    return name;
}

void registerHostApplication()
{
    static bool done = false;
    if (done)
        return;
    // Set before the bus is checked, so a missing session bus is not tried again.
    done = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.host.portal.Registry"), QStringLiteral("Register"));
    call << QString::fromLatin1(build::kBundleIdentifier) << QVariantMap();
    // An older portal answers with an unknown-interface error: nothing to do.
    bus.call(call, QDBus::Block, 1000);
}

} // namespace vtt::DesktopSession
