// The sign-in screens in the real application, signed out against the
// loopback service: after the connection notice ("Go Back") the same
// address and password go out again without an edit, and the Forgot screen's
// field takes the keys without a click.
#include <QJsonDocument>
#include <QJsonObject>

#include "support/ExportScreens.h"
#include "support/Fixture.h"

namespace {

using Response = LoopbackService::Response;

QString jsonField(const LoopbackService::Request &request, const char *name)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object().value(QLatin1String(name)).toString();
}

} // namespace

using SignInScreensEndToEnd = ServiceEndToEndTest;

TEST_F(SignInScreensEndToEnd, AfterTheConnectionNoticeTheSameSignInGoesOutAgain)
{
    service.route("POST", "/v1/user/logins", Response::json(R"({"id":"process-e2e"})"));
    service.route("POST", "/v1/sso/check", Response::json(R"({"sso_enabled":false})"));
    service.route("POST", "/v1/user/login",
                  std::vector<Response>{Response::close(), Response::json(R"({"token":"token-e2e"})")});

    AppProcess app(desktop, resources);
    const std::optional<QRect> popover = openLogin(desktop, app);
    ASSERT_TRUE(popover.has_value()) << app.output().toStdString();
    desktop.type(QStringLiteral("ada@example.com"));
    desktop.key(QStringLiteral("Tab"));
    desktop.type(QStringLiteral("correct horse"));
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("POST", "/v1/user/login").size() == 1; }, 15s))
        << app.output().toStdString();
    const QString notice = desktop.screenshot(QStringLiteral("e2e-sign-in-connection-notice"));
    ASSERT_FALSE(notice.isEmpty());

    // "Go Back", under the notice in the middle of the screen.
    desktop.click(QPoint(popover->center().x(), popover->center().y() + 40));
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-sign-in-after-go-back")).isEmpty());
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("POST", "/v1/user/login").size() == 2; }, 15s))
        << desktop.screenshot(QStringLiteral("e2e-sign-in-not-sent-again")).toStdString() << "\n"
        << app.output().toStdString();
    const auto again = service.requestsTo("POST", "/v1/user/login").back();
    EXPECT_EQ(jsonField(again, "email"), QStringLiteral("ada@example.com"));
    EXPECT_EQ(jsonField(again, "password"), QStringLiteral("correct horse"));
    EXPECT_TRUE(waitUntil(
        [&] {
            return desktop.secret(QStringLiteral("com.vantrel.troving-tool"), QStringLiteral("accessToken"))
                == std::optional<QString>(QStringLiteral("token-e2e"));
        },
        15s))
        << app.output().toStdString();
}

TEST_F(SignInScreensEndToEnd, TheForgotScreensFieldTakesTheKeysWithoutAClick)
{
    service.route("POST", "/v1/user/forgot_password", Response::json(R"({"success":true})"));

    AppProcess app(desktop, resources);
    const std::optional<QRect> popover = openLogin(desktop, app);
    ASSERT_TRUE(popover.has_value()) << app.output().toStdString();
    desktop.screenshot(QStringLiteral("e2e-sign-in-login"));
    // "Forgot?", right under the password field.
    desktop.click(QPoint(popover->right() - 49, popover->top() + 232));
    desktop.waitUntilQuiet();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-sign-in-forgot")).isEmpty());
    desktop.type(QStringLiteral("ada@example.com"));
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("POST", "/v1/user/forgot_password").empty(); }, 15s))
        << desktop.screenshot(QStringLiteral("e2e-sign-in-forgot-not-sent")).toStdString() << "\n"
        << app.output().toStdString();
    EXPECT_EQ(jsonField(service.requestsTo("POST", "/v1/user/forgot_password").front(), "email"),
              QStringLiteral("ada@example.com"));
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-sign-in-reset-sent")).isEmpty());
}

// The desktop has no web browser (xdg-open exits 3): the browser sign-in's
// waiting screen says so and shows the page's whole address, which carries
// the login process, for the person to open by hand; the sign-in then
// still finishes by its polling.
TEST_F(SignInScreensEndToEnd, ABrowserSignInPageTheDesktopCannotOpenIsShownInTheScreen)
{
    StandInOpener opener(desktop, 3);
    service.route("POST", "/v1/user/logins", Response::json(R"({"id":"process-e2e"})"));
    service.route("GET", "/v1/user/logins/process-e2e", Response::json(R"({"status":"pending"})"), LoopbackService::Match::Prefix);

    AppProcess app(desktop, resources);
    const std::optional<QRect> popover = openLogin(desktop, app);
    ASSERT_TRUE(popover.has_value()) << app.output().toStdString();
    // "Log in with browser", under the Log In button.
    desktop.click(QPoint(popover->center().x(), popover->top() + 320));
    ASSERT_TRUE(waitUntil([&] { return !opener.openedFiles().isEmpty(); }, 20s)) << app.output().toStdString();
    EXPECT_TRUE(opener.openedFiles().first().contains(QStringLiteral("login_id=process-e2e")))
        << opener.openedFiles().first().toStdString();
    // The popover closed for the browser, and the waiting screen comes back
    // with the address once the opener ended.
    ASSERT_TRUE(waitUntil([&] { return largestWindow(desktop, app).has_value(); }, 20s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-sign-in-browser-page-not-opened")).isEmpty());
    EXPECT_EQ(opener.openedFiles().size(), 1);
    EXPECT_TRUE(app.isRunning());
}
