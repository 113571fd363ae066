#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>

namespace vtt {

// The four routes a desktop shortcut can start: the same as the global hot
// keys.
enum class AppRoute { capture, latexEditor, markdownEditor, openApp };

// The route commands: `vantrel-troving-tool --capture` and one option per
// other route, the only command-line options of the application. A command
// hands its route to the running instance of the same desktop over the
// session bus and exits; with no instance running, the process becomes the
// instance and runs the route itself.
namespace RouteCommands {

inline constexpr AppRoute allRoutes[] = {AppRoute::capture, AppRoute::latexEditor, AppRoute::markdownEditor,
                                         AppRoute::openApp};

// "capture", "latex-editor", "markdown-editor", "open-app".
QString routeName(AppRoute route);
std::optional<AppRoute> routeNamed(QStringView name);
// "--capture", ...
QString option(AppRoute route);
// What the route does, in a few words ("Capture a screen region").
QString title(AppRoute route);
// The command to bind in a desktop's shortcut settings.
QString commandLine(AppRoute route);

// What the process's arguments ask for: a route, nothing (the plain start),
// or a usage error (an unknown option, or more than one route).
struct Arguments {
    std::optional<AppRoute> route;
    QString error; // empty when the arguments are usable
};
// Qt's own single-dash options (-platform, -display, ...) pass through.
Arguments parse(const QStringList &arguments);
QString usage();

// The token the desktop started this process with (XDG_ACTIVATION_TOKEN,
// else DESKTOP_STARTUP_ID); empty when there is none. Only tokens of a
// reasonable size and of printable characters are passed on.
QByteArray activationTokenFromEnvironment();

// The bus name of the instance on this desktop: one per display, so the
// instances of two desktops of the user never answer each other's commands.
QString busName();
inline constexpr const char *objectPath = "/com/vantrel/TrovingTool";
inline constexpr const char *interfaceName = "com.vantrel.TrovingTool.Routes";

// The command's side, before any application object exists: asks the
// running instance to run the route.
enum class HandOver {
    handedOver, // the instance took the route
    noInstance, // nobody holds the bus name (or there is no session bus)
    starting,   // a process holds the name but does not serve the routes yet
    failed,     // an instance holds the name but did not answer in time
};
HandOver handOver(AppRoute route, const QByteArray &activationToken, int timeoutMs = 5000);

// A command that found no instance asks for the bus name before it becomes
// the instance: of several commands started at once only one gets it, the
// others hand their routes to it once it serves them. The name is held on a
// connection of its own until serve() moves it to the application's.
enum class Claim {
    claimed, // this process holds the name now
    taken,   // another process holds it
    noBus,   // there is no session bus: nothing to agree on
};
Claim claimInstanceName();
// Whether this process became the instance through claimInstanceName():
// the other processes of the executable then are commands waiting for it.
bool claimedInstanceName();
// The process that holds the desktop's instance name: the running instance
// (or a command becoming it); none when nobody holds it or there is no
// session bus.
std::optional<qint64> instanceNameHolder();
// Tests stand in for the bus's answer; an empty function restores it.
void setInstanceNameHolderForTesting(std::function<std::optional<qint64>()> holder);

// The instance's side. The handler runs each route handed over or raised by
// a desktop shortcut, on the main thread.
using Handler = std::function<void(AppRoute, const QByteArray &activationToken)>;
void setHandler(Handler handler);
// Runs the handler (nothing when none is set), after passing the token on
// to the windows the route shows.
void deliver(AppRoute route, const QByteArray &activationToken = {});
// Takes the bus name (from the claim's connection where the name was
// claimed) and serves the routes object; false when the session bus is
// absent or the name is held by another process now.
bool serve();
// Gives the name back (the process keeps running).
void stopServing();

// Hands an activation token to the platform so the next window that asks to
// be activated may take the keyboard focus.
void useActivationToken(const QByteArray &token);

} // namespace RouteCommands
} // namespace vtt
