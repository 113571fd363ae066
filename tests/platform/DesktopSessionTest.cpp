/*
 * Checks how the desktop session is recognised, which Qt platform is chosen from it, and how route
 * commands are parsed, named and offered in the desktop entry. Most tests are tables of inputs and
 * expected results, with null standing for a variable that is not set. Detection gets an
 * environment object of its own, while the platform, bus name and activation token tests change
 * the real process environment. ScopedVariable undoes those changes, and a session kind forced for
 * testing is cleared at the end of its test.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>

#include "platform/ApplicationMover.h"
#include "platform/Bundle.h"
#include "platform/DesktopEntry.h"
#include "platform/DesktopSession.h"
#include "platform/RouteCommands.h"
#include "support/TempHome.h"

using namespace vtt;

namespace {

// Sets an environment variable for one scope; the old value comes back.
struct ScopedVariable {
    // A null value removes the variable, while an empty but non-null one sets it to the empty
    // string. The old state is read before either happens.
    ScopedVariable(const char *name, const QByteArray &value) : name(name), had(qEnvironmentVariableIsSet(name))
    {
        old = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // A variable that was not set before is removed again, not left behind as an empty one.
    // Changes made to it by other code during the scope are undone as well.
    ~ScopedVariable()
    {
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    }
    // Only the pointer is kept and the destructor uses it again, so the name must outlive the
    // object; string literals do.
    const char *name;
    bool had;
    QByteArray old;
};

} // namespace

TEST(DesktopSession, TheKindComesFromTheSessionTypeThenTheDisplays)
{
    using Kind = DesktopSession::Kind;
    // With type "tty" the type settles nothing and the displays decide: wayland-0 without an X
    // display gives waylandNative. With type "wayland" an X display makes the difference between
    // waylandXWayland and waylandNative, and the last row shows that the type is enough even with
    // no display at all.
    const struct {
        const char *type;
        const char *wayland;
        const char *x11;
        Kind expected;
    } cases[] = {
        {"x11", nullptr, ":0", Kind::x11},
        {"wayland", "wayland-1", ":1", Kind::waylandXWayland},
        {"wayland", "wayland-1", nullptr, Kind::waylandNative},
        {"Wayland", nullptr, ":0", Kind::waylandXWayland}, // the type decides, in any case
        {"x11", "wayland-1", ":0", Kind::x11},             // a nested compositor's variable
        {"tty", "wayland-0", nullptr, Kind::waylandNative},
        {nullptr, "wayland-0", ":0", Kind::waylandXWayland},
        {nullptr, nullptr, ":0", Kind::x11},
        {nullptr, nullptr, nullptr, Kind::none},
        {"wayland", nullptr, nullptr, Kind::waylandNative},
    };
    for (const auto &c : cases) {
        // Starts empty, so the session in which the tests run has no influence on the result.
        QProcessEnvironment environment;
        if (c.type)
            environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QString::fromLatin1(c.type));
        if (c.wayland)
            environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLatin1(c.wayland));
        if (c.x11)
            environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.x11));
        EXPECT_EQ(DesktopSession::detect(environment), c.expected)
            << (c.type ? c.type : "-") << " " << (c.wayland ? c.wayland : "-") << " " << (c.x11 ? c.x11 : "-");
    }
}

TEST(DesktopSession, XWaylandSessionsUseTheXcbPlatformUnlessTheUserChoseOne)
{
    using Kind = DesktopSession::Kind;
    // Writable arrays, because an argument vector holds char pointers that are not const. Both
    // vectors end in a null pointer that the counts 1 and 3 passed below leave out.
    char program[] = "vantrel-troving-tool";
    char option[] = "-platform";
    char value[] = "wayland";
    char *plain[] = {program, nullptr};
    char *chosen[] = {program, option, value, nullptr};
    // Only the first row has the variable written. A value already in the environment stays, and a
    // -platform argument or any other kind of session leaves the variable unset.
    const struct {
        Kind kind;
        const char *variable;
        bool chosenInArguments;
        const char *expected;
    } cases[] = {
        {Kind::waylandXWayland, nullptr, false, "xcb"},
        {Kind::waylandXWayland, "wayland", false, "wayland"},
        {Kind::waylandXWayland, nullptr, true, nullptr},
        {Kind::waylandNative, nullptr, false, nullptr},
        {Kind::x11, nullptr, false, nullptr},
    };
    for (const auto &c : cases) {
        DesktopSession::setKindForTesting(c.kind);
        // Created anew for each row, so a value written by choosePlatform is gone before the next
        // one starts.
        ScopedVariable platform("QT_QPA_PLATFORM", c.variable ? QByteArray(c.variable) : QByteArray());
        if (c.chosenInArguments)
            DesktopSession::choosePlatform(3, chosen);
        else
            DesktopSession::choosePlatform(1, plain);
        // An unset variable reads as a null byte array, which compares equal to the empty one
        // expected where the table has nullptr.
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), c.expected ? QByteArray(c.expected) : QByteArray())
            << int(c.kind) << " " << (c.variable ? c.variable : "-");
    }
    // Clears the forced kind, which would otherwise stay in place for later tests.
    DesktopSession::setKindForTesting(std::nullopt);
}

TEST(DesktopSession, ADisplayNameWithAndWithoutItsScreenNamesOneDisplay)
{
    // Only a screen number after the colon is dropped: "localhost:10.0" becomes "localhost:10",
    // while the dot in "host.example:3" belongs to the host and stays.
    const struct {
        const char *display;
        const char *normalized;
    } cases[] = {
        {":0", ":0"}, {":0.0", ":0"}, {":0.1", ":0"}, {"localhost:10.0", "localhost:10"},
        {":12", ":12"}, {"", ""}, {"host.example:3", "host.example:3"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DesktopSession::normalizedDisplay(QByteArray(c.display)), QByteArray(c.normalized)) << c.display;

    // The route commands of ":0.0" reach the instance of ":0", and only it.
    ScopedVariable display("DISPLAY", ":0");
    // Taken while DISPLAY is ":0" as the reference for the two later names. The plain qputenv
    // calls need no cleanup of their own, since the scoped variable restores the value from before
    // the test.
    const QString name = RouteCommands::busName();
    qputenv("DISPLAY", ":0.0");
    EXPECT_EQ(RouteCommands::busName(), name);
    qputenv("DISPLAY", ":1");
    EXPECT_NE(RouteCommands::busName(), name);
}

TEST(RouteCommandsArguments, FourRouteOptionsAreTheOnlyOptions)
{
    // Two different routes together are an error, but the same route given twice is accepted as
    // one. An option that is neither a route nor the toolkit's, such as --help, is an error too.
    const struct {
        QStringList arguments;
        std::optional<AppRoute> route;
        bool error;
    } cases[] = {
        {{QStringLiteral("app")}, std::nullopt, false},
        {{QStringLiteral("app"), QStringLiteral("--capture")}, AppRoute::capture, false},
        {{QStringLiteral("app"), QStringLiteral("--latex-editor")}, AppRoute::latexEditor, false},
        {{QStringLiteral("app"), QStringLiteral("--markdown-editor")}, AppRoute::markdownEditor, false},
        {{QStringLiteral("app"), QStringLiteral("--open-app")}, AppRoute::openApp, false},
        // The toolkit's own options pass.
        {{QStringLiteral("app"), QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("--capture")},
         AppRoute::capture, false},
        {{QStringLiteral("app"), QStringLiteral("--help")}, std::nullopt, true},
        {{QStringLiteral("app"), QStringLiteral("--capture"), QStringLiteral("--open-app")}, std::nullopt, true},
        {{QStringLiteral("app"), QStringLiteral("--capture"), QStringLiteral("--capture")}, AppRoute::capture, false},
    };
    for (const auto &c : cases) {
        const RouteCommands::Arguments parsed = RouteCommands::parse(c.arguments);
        EXPECT_EQ(!parsed.error.isEmpty(), c.error) << c.arguments.join(QLatin1Char(' ')).toStdString();
        if (!c.error) {
            // The route is compared only for arguments that parse; on an error just the presence
            // of a message counts.
            EXPECT_EQ(parsed.route, c.route) << c.arguments.join(QLatin1Char(' ')).toStdString();
        }
    }
    // Name and route must convert both ways, and the usage text has to mention the option of each
    // route in the list.
    for (AppRoute route : RouteCommands::allRoutes) {
        EXPECT_EQ(RouteCommands::routeNamed(RouteCommands::routeName(route)), route);
        EXPECT_TRUE(RouteCommands::usage().contains(RouteCommands::option(route)));
    }
    EXPECT_EQ(RouteCommands::commandLine(AppRoute::capture), QStringLiteral("vantrel-troving-tool --capture"));
}

TEST(RouteCommandsArguments, TheActivationTokenIsTakenFromTheEnvironmentWhenItIsSound)
{
    // The activation token comes first and the startup id is the fallback, used when the token is
    // absent or, as with "has space", not acceptable.
    const struct {
        const char *activation;
        const char *startup;
        QByteArray expected;
    } cases[] = {
        {"wayland-token_1", "x11-id", "wayland-token_1"},
        {nullptr, "x11-id_TIME123", "x11-id_TIME123"},
        {"has space", "x11-id", "x11-id"},
        {nullptr, nullptr, {}},
    };
    for (const auto &c : cases) {
        ScopedVariable activation("XDG_ACTIVATION_TOKEN", c.activation ? QByteArray(c.activation) : QByteArray());
        ScopedVariable startup("DESKTOP_STARTUP_ID", c.startup ? QByteArray(c.startup) : QByteArray());
        EXPECT_EQ(RouteCommands::activationTokenFromEnvironment(), c.expected);
    }
    // Every character here is acceptable, so the refusal is due to the length of 4096. The startup
    // id is unset so that no fallback can hide it.
    ScopedVariable activation("XDG_ACTIVATION_TOKEN", QByteArray(4096, 'a'));
    ScopedVariable startup("DESKTOP_STARTUP_ID", QByteArray());
    EXPECT_TRUE(RouteCommands::activationTokenFromEnvironment().isEmpty());
}

TEST(DesktopEntryActions, TheInstalledEntryOffersTheFourRoutes)
{
    // Has to exist before the install call and the path lookup below, so that both work in a
    // temporary home and not in the user's own.
    test::TempHome home;
    ApplicationMover::offerToInstall();
    QFile entry(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications/") + Bundle::main().bundleIdentifier()
                + QStringLiteral(".desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("\nActions=capture;latex-editor;markdown-editor;open-app;\n"))) << text.toStdString();
    // The path in the form an Exec line needs, made by the same helper the application offers, so
    // the test also holds for a build path that needs quoting.
    const QString program = DesktopEntry::execArgument(QCoreApplication::applicationFilePath());
    for (AppRoute route : RouteCommands::allRoutes) {
        // Header, Name and Exec are matched as one block, so they must stand on consecutive lines
        // in this order. The line breaks at both ends keep a longer name or option from matching.
        const QString group = QStringLiteral("\n[Desktop Action ") + RouteCommands::routeName(route)
            + QStringLiteral("]\nName=") + RouteCommands::title(route) + QStringLiteral("\nExec=") + program
            + QLatin1Char(' ') + RouteCommands::option(route) + QLatin1Char('\n');
        EXPECT_TRUE(text.contains(group)) << text.toStdString();
    }
    // The actions come after the main group, which keeps its own Exec.
    EXPECT_LT(text.indexOf(QStringLiteral("\nExec=") + program + QLatin1Char('\n')),
              text.indexOf(QStringLiteral("[Desktop Action")));
}
