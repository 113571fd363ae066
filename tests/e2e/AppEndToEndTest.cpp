// The application as a user meets it: started on a desktop with a status
// area, signed in against the loopback service, and without a status area.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <csignal>
#include <memory>
#include <optional>

#include "platform/UserDefaults.h"
#include "support/Fixture.h"

namespace {

using Response = LoopbackService::Response;

QJsonObject jsonBody(const LoopbackService::Request &request)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}

// The user-defaults file of the application on this desktop.
QString defaultsPath(const Desktop &desktop)
{
    return desktop.configHome() + QStringLiteral("/com.vantrel.troving-tool/com.vantrel.troving-tool.plist");
}

// An instance of the application on this desktop that the test did not
// start itself (one the application relaunched), other than `old`.
std::optional<qint64> otherInstance(const Desktop &desktop, qint64 old)
{
    const QString executable = QFileInfo(AppProcess::executable()).canonicalFilePath();
    for (const qint64 pid : desktop.processes())
        if (pid != old && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == executable)
            return pid;
    return std::nullopt;
}

// Ends a process this test caused to start, by its id.
void endInstance(qint64 pid)
{
    ::kill(pid_t(pid), SIGTERM);
    const QString folder = QStringLiteral("/proc/") + QString::number(pid);
    if (!waitUntil([&] { return !QFileInfo::exists(folder); }, 10s))
        ::kill(pid_t(pid), SIGKILL);
}

// Starts the application, types the address and password on its login
// popover and waits until the service heard the sign-in, then for the desktop
// to settle on what the answer brought.
void startAndTypeThePassword(const Desktop &desktop, AppProcess &app, const LoopbackService &service,
                             const QString &password)
{
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 20s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    desktop.type(QStringLiteral("ada@example.com"));
    desktop.key(QStringLiteral("Tab"));
    desktop.type(password);
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("*", "/v1/user/login").empty(); }, 15s))
        << app.output().toStdString();
    desktop.waitUntilQuiet();
}

} // namespace

using EndToEnd = ServiceEndToEndTest;

// Without a status area on the desktop.
class NoStatusAreaEndToEnd : public ServiceEndToEndTest {
protected:
    NoStatusAreaEndToEnd() : ServiceEndToEndTest(Desktop::Options{false, {1280, 800}}) {}
};

TEST_F(EndToEnd, AResetOfAllDataStaysResetAndTheRelaunchedInstanceStartsAsAFirstLaunch)
{
    {
        // An installation that has run before.
        UserDefaults earlier(defaultsPath(desktop));
        earlier.setString(QStringLiteral("appIdKey"), QStringLiteral("earlierinstallation"));
        earlier.setBool(QStringLiteral("firstLaunchKey"), false);
        earlier.setString(QStringLiteral("userEmailKey"), QStringLiteral("ada@example.com"));
        ASSERT_TRUE(earlier.synchronize());
    }

    AppProcess app(desktop, resources);
    ASSERT_TRUE(app.start());
    const qint64 oldPid = app.pid();
    ASSERT_TRUE(openLoginStatusMenu(desktop, app)) << app.output().toStdString();
    // Support, check for updates, then reset all data.
    for (int down = 0; down < 3; ++down)
        desktop.key(QStringLiteral("Down"));
    desktop.key(QStringLiteral("Return"));

    // The quit on the way out (its saved tab priorities) writes no file again.
    ASSERT_TRUE(app.waitForExit(20s)) << app.output().toStdString();
    EXPECT_FALSE(QFileInfo::exists(defaultsPath(desktop)));

    std::optional<qint64> relaunched;
    ASSERT_TRUE(waitUntil([&] { return (relaunched = otherInstance(desktop, oldPid)).has_value(); }, 20s))
        << app.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !desktop.trayIconsOf(*relaunched).isEmpty(); }, 20s));
    // A first launch: a new installation id, and nothing of the earlier run.
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(defaultsPath(desktop)); }, 10s));
    const UserDefaults fresh(defaultsPath(desktop));
    EXPECT_TRUE(fresh.string(QStringLiteral("appIdKey")).has_value());
    EXPECT_NE(fresh.string(QStringLiteral("appIdKey")), std::optional<QString>(QStringLiteral("earlierinstallation")));
    EXPECT_FALSE(fresh.contains(QStringLiteral("firstLaunchKey")));
    EXPECT_FALSE(fresh.contains(QStringLiteral("userEmailKey")));
    endInstance(*relaunched);
}

TEST_F(EndToEnd, SignsInWithPasswordAndSecondFactorFromTheStatusArea)
{
    service.route("POST", "/v1/user/logins", Response::json(R"({"id":"process-e2e"})"));
    service.route("POST", "/v1/sso/check", Response::json(R"({"sso_enabled":false})"));
    service.route("POST", "/v1/user/login", Response::json(R"({"token":"token-e2e","mfa_method":"totp"})"));
    service.route("POST", "/v1/user/verify_mfa_code", Response::json(R"({"success":true})"));

    AppProcess app(desktop, resources);
    ASSERT_TRUE(app.start());

    // The icon in the status area, then (1.0 s later) the login screen.
    ASSERT_TRUE(waitUntil([&] { return !desktop.trayIconsOf(app.pid()).isEmpty(); }, 20s)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 20s)) << app.output().toStdString();
    const quint64 popover = app.visibleWindows().first();
    const QRect frame = desktop.windowGeometry(popover);
    const QRect icon = desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first());
    // It hangs under the icon, in the screen's top right.
    EXPECT_GE(frame.top(), icon.bottom() - 2);
    EXPECT_LE(frame.top(), icon.bottom() + 12);
    EXPECT_LE(frame.left(), icon.center().x());
    EXPECT_GE(frame.right(), icon.center().x());
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-login-screen")).isEmpty());

    // E-mail and password, as typed.
    desktop.type(QStringLiteral("ada@example.com"));
    desktop.key(QStringLiteral("Tab"));
    desktop.type(QStringLiteral("correct horse"));
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("*", "/v1/user/login").empty(); }, 15s))
        << app.output().toStdString();
    const QJsonObject login = jsonBody(service.requestsTo("*", "/v1/user/login").front());
    EXPECT_EQ(login.value(QStringLiteral("email")).toString(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(login.value(QStringLiteral("password")).toString(), QStringLiteral("correct horse"));
    EXPECT_FALSE(service.requestsTo("*", "/v1/user/login").front().header("Authorization").has_value());

    // The second factor: six digits continue on their own (the screenshot
    // waits until its screen is there).
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-second-factor")).isEmpty());
    desktop.type(QStringLiteral("246810"));
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("*", "/v1/user/verify_mfa_code").empty(); }, 15s))
        << app.output().toStdString();
    const auto verify = service.requestsTo("*", "/v1/user/verify_mfa_code").front();
    EXPECT_EQ(jsonBody(verify).value(QStringLiteral("pass_code")).toString(), QStringLiteral("246810"));
    EXPECT_EQ(verify.header("Authorization").value_or(""), "Bearer token-e2e");

    // Signed in: the token is in the keyring, the sign-in popover is gone.
    ASSERT_TRUE(waitUntil(
        [&] {
            return desktop.secret(QStringLiteral("com.vantrel.troving-tool"), QStringLiteral("accessToken"))
                == std::optional<QString>(QStringLiteral("token-e2e"));
        },
        15s))
        << app.output().toStdString();
    // The sign-in popover (360 wide) gives way to the signed-in flow's, which
    // opens at once on the history (720 wide).
    EXPECT_TRUE(waitUntil(
        [&] {
            bool history = false, signIn = false;
            for (quint64 window : app.visibleWindows()) {
                const int width = desktop.windowGeometry(window).width();
                history = history || width >= 700;
                signIn = signIn || (width >= 300 && width < 700);
            }
            return history && !signIn;
        },
        15s))
        << desktop.screenshot(QStringLiteral("e2e-signed-in-no-history")).toStdString();
    // Read while the old flow's windows go away, the window list can miss the
    // icon once: the icon must be there, not at one instant.
    EXPECT_TRUE(waitUntil([&] { return !desktop.trayIconsOf(app.pid()).isEmpty(); }, 5s));
    EXPECT_TRUE(app.isRunning());
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-signed-in")).isEmpty());
    // No secret of the sign-in reached the application's output.
    EXPECT_FALSE(app.output().contains(QStringLiteral("token-e2e")));
    EXPECT_FALSE(app.output().contains(QStringLiteral("correct horse")));
}

TEST_F(NoStatusAreaEndToEnd, WithoutAStatusAreaOpensAsAWindowAndASecondLaunchReopensIt)
{

    AppProcess first(desktop, resources);
    ASSERT_TRUE(first.start());
    // The login window, then the one-time notice about the missing status area.
    ASSERT_TRUE(waitUntil([&] { return first.visibleWindows().size() >= 2; }, 20s)) << first.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-no-status-area")).isEmpty());
    QStringList names;
    for (quint64 window : first.visibleWindows())
        names << desktop.windowName(window);
    EXPECT_TRUE(names.contains(QStringLiteral("Vantrel Troving Tool"))) << names.join(QLatin1Char('|')).toStdString();
    desktop.key(QStringLiteral("Return")); // the notice's OK
    EXPECT_TRUE(waitUntil([&] { return first.visibleWindows().size() == 1; }, 10s));

    // A second launch ends the first and opens the window again, without the notice.
    AppProcess second(desktop, resources);
    ASSERT_TRUE(second.start());
    EXPECT_TRUE(first.waitForExit(15s));
    EXPECT_TRUE(second.output().contains(QStringLiteral("Force terminated other Vantrel app successfully")))
        << second.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return second.visibleWindows().size() == 1; }, 20s)) << second.output().toStdString();
    // The notice came 1 s after the window the first time: a bounded wait
    // for a second window that must not come.
    EXPECT_FALSE(waitUntil([&] { return second.visibleWindows().size() > 1; }, 2500ms));
}

TEST_F(EndToEnd, ARefusedPasswordIsShownOnTheLoginScreenAndNothingIsStored)
{
    service.route("POST", "/v1/user/login",
                  Response::json(R"({"errors":[{"id":"incorrect_password","message":"The password is not right."}]})",
                                 401));
    AppProcess app(desktop, resources);
    ASSERT_NO_FATAL_FAILURE(startAndTypeThePassword(desktop, app, service, QStringLiteral("wrong password")));
    // Still signed out, on the login screen, which shows the service's refusal.
    EXPECT_EQ(app.visibleWindows().size(), 1);
    EXPECT_FALSE(desktop.secret(QStringLiteral("com.vantrel.troving-tool"), QStringLiteral("accessToken")).has_value());
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-refused-password")).isEmpty());
    EXPECT_TRUE(app.isRunning());
}

// After a sign-in with a second factor the account's figures are fetched
// once the code is accepted (the service refuses them before), so the
// history's footer tells the free items left without a restart.
TEST_F(EndToEnd, AfterASecondFactorTheHistoryTellsTheFreeTrovsLeft)
{
    // Read on the service's threads, which may outlive this block.
    const auto verified = std::make_shared<std::atomic<bool>>(false);
    service.route("POST", "/v1/user/login", Response::json(R"({"token":"token-e2e","mfa_method":"totp"})"));
    service.route("POST", "/v1/user/verify_mfa_code", [verified](const LoopbackService::Request &) {
        *verified = true;
        return Response::json(R"({"success":true})");
    });
    const auto onceVerified = [verified](std::string body) {
        return [verified, body](const LoopbackService::Request &) {
            return *verified ? Response::json(body)
                            : Response::json(R"({"errors":[{"id":"mfa_required","message":"Enter the code."}]})", 401);
        };
    };
    service.route("GET", "/v1/user",
                  onceVerified(R"({"email":"ada@example.com","username":"ada","trov_count":3,"remaining_trovs":37})"));
    service.route("GET", "/v1/user/settings", onceVerified(R"({"improve_vantrel":false})"));

    AppProcess app(desktop, resources);
    ASSERT_NO_FATAL_FAILURE(startAndTypeThePassword(desktop, app, service, QStringLiteral("correct horse")));
    desktop.type(QStringLiteral("246810"));
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("*", "/v1/user/verify_mfa_code").empty(); }, 15s))
        << app.output().toStdString();

    // What the service heard: the account's figures only after the code,
    // with the token, and answered.
    struct Asked {
        int beforeTheCode = 0, afterTheCode = 0;
    };
    const auto asked = [&](const std::string &path) {
        Asked counts;
        bool codeSeen = false;
        for (const auto &request : service.requests()) {
            codeSeen = codeSeen || request.path == "/v1/user/verify_mfa_code";
            if (request.method == "GET" && request.path == path)
                ++(codeSeen ? counts.afterTheCode : counts.beforeTheCode);
        }
        return counts;
    };
    for (const std::string path : {"/v1/user/settings", "/v1/user"}) {
        EXPECT_TRUE(waitUntil([&] { return asked(path).afterTheCode > 0; }, 15s)) << path;
        EXPECT_EQ(asked(path).beforeTheCode, 0) << path;
    }
    EXPECT_EQ(service.requestsTo("GET", "/v1/user").back().header("Authorization").value_or(""), "Bearer token-e2e");

    // The history (the signed-in popover, opened from the status item when
    // it is not on show): its footer, with the "Upgrade to Pro" button's
    // blue, tells the count.
    desktop.waitUntilQuiet();
    if (!largestWindow(desktop, app)) {
        ASSERT_TRUE(waitUntil([&] { return !desktop.trayIconsOf(app.pid()).isEmpty(); }, 10s));
        desktop.click(desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first()).center());
        ASSERT_TRUE(waitUntil([&] { return largestWindow(desktop, app).has_value(); }, 15s))
            << app.output().toStdString();
        desktop.waitUntilQuiet();
    }
    const QRect popover = desktop.windowGeometry(*largestWindow(desktop, app));
    const QRect footer(popover.left(), popover.bottom() - 40, popover.width(), 40);
    const auto bluePixels = [&] {
        const QImage screen = desktop.grab();
        int count = 0;
        for (int y = footer.top(); y <= footer.bottom(); ++y)
            for (int x = footer.left(); x <= footer.right(); ++x) {
                const QColor c = screen.pixelColor(x, y);
                count += c.blue() > 220 && c.green() > 120 && c.green() < 170 && c.red() < 40 ? 1 : 0;
            }
        return count;
    };
    EXPECT_TRUE(waitUntil([&] { return bluePixels() > 300; }, 10s)) << bluePixels();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-second-factor-free-trovs")).isEmpty());
}
