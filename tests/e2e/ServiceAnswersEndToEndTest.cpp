// Answers of the service that cannot be used, in the real application: a
// sign-in answer without a usable token and a completed login process
// without its token are said on the screen and the form takes the next try;
// a capture redirected to another host name of the service and refused
// there keeps the session, the store and the image on the clipboard, while a
// refusal of the session's own token still signs out.
#include <QJsonDocument>
#include <QJsonObject>

#include "support/ExportScreens.h"
#include "support/Fixture.h"

namespace {

using Response = LoopbackService::Response;

std::optional<QString> accessTokenInKeyring(const Desktop &desktop)
{
    return desktop.secret(kBundle, QStringLiteral("accessToken"));
}

} // namespace

using ServiceAnswersEndToEnd = ServiceEndToEndTest;
using SignedInServiceAnswersEndToEnd = SignedInEndToEndTest;

TEST_F(ServiceAnswersEndToEnd, ALoginAnswerWithoutAUsableTokenIsSaidAndTheNextTrySignsIn)
{
    service.route("POST", "/v1/user/logins", Response::json(R"({"id":"process-e2e"})"));
    service.route("POST", "/v1/sso/check", Response::json(R"({"sso_enabled":false})"));
    service.route("POST", "/v1/user/login",
                  std::vector<Response>{Response::json(R"({"user":"ada"})"), Response::json(R"({"token":12345})"),
                                        Response::json(R"({"token":"token-e2e"})")});

    AppProcess app(desktop, resources);
    ASSERT_TRUE(openLogin(desktop, app).has_value()) << app.output().toStdString();
    desktop.type(QStringLiteral("ada@example.com"));
    desktop.key(QStringLiteral("Tab"));
    desktop.type(QStringLiteral("correct horse"));
    desktop.key(QStringLiteral("Return"));
    const char *shots[] = {"e2e-service-answers-login-no-token", "e2e-service-answers-login-number-token"};
    for (int attempt = 1; attempt <= 2; ++attempt) {
        ASSERT_TRUE(waitUntil([&] { return service.requestsTo("POST", "/v1/user/login").size() == std::size_t(attempt); },
                              15s))
            << desktop.screenshot(QStringLiteral("e2e-service-answers-login-not-sent")).toStdString() << "\n"
            << app.output().toStdString();
        EXPECT_FALSE(desktop.screenshot(QString::fromLatin1(shots[attempt - 1])).isEmpty());
        EXPECT_EQ(accessTokenInKeyring(desktop), std::nullopt);
        EXPECT_FALSE(app.visibleWindows().isEmpty()); // the form stays, usable
        // The next try, as a person makes it: the error goes with an edit
        // (of the address, which has the focus and the error's look).
        desktop.key(QStringLiteral("BackSpace"));
        desktop.type(QStringLiteral("m"));
        desktop.key(QStringLiteral("Return"));
    }
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("POST", "/v1/user/login").size() == 3; }, 15s))
        << desktop.screenshot(QStringLiteral("e2e-service-answers-login-third-not-sent")).toStdString() << "\n"
        << app.output().toStdString();
    const QJsonObject third =
        QJsonDocument::fromJson(QByteArray::fromStdString(service.requestsTo("POST", "/v1/user/login").back().body)).object();
    EXPECT_EQ(third.value(QLatin1String("email")).toString(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(third.value(QLatin1String("password")).toString(), QStringLiteral("correct horse"));
    EXPECT_TRUE(waitUntil([&] { return accessTokenInKeyring(desktop) == std::optional<QString>(QStringLiteral("token-e2e")); },
                          15s))
        << app.output().toStdString();
}

TEST_F(ServiceAnswersEndToEnd, ACompletedBrowserSignInWithoutItsTokenEndsThePollingWithTheMessage)
{
    StandInOpener opener(desktop);
    service.route("POST", "/v1/user/logins", Response::json(R"({"id":"process-e2e"})"));
    service.route("GET", "/v1/user/logins/process-e2e", Response::json(R"({"status":"completed","email":"ada@example.com"})"));

    AppProcess app(desktop, resources);
    const std::optional<QRect> popover = openLogin(desktop, app);
    ASSERT_TRUE(popover.has_value()) << app.output().toStdString();
    // "Log in with browser", under the login button.
    desktop.click(QPoint(popover->center().x(), popover->top() + 320));
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("GET", "/v1/user/logins/process-e2e").empty(); }, 20s))
        << desktop.screenshot(QStringLiteral("e2e-service-answers-sso-not-polled")).toStdString() << "\n"
        << app.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-service-answers-sso-completed-without-token")).isEmpty());
    // No further status request: the polling ended with the message.
    EXPECT_FALSE(waitUntil([&] { return service.requestsTo("GET", "/v1/user/logins/process-e2e").size() > 1; }, 12s));
    EXPECT_EQ(accessTokenInKeyring(desktop), std::nullopt);
    EXPECT_TRUE(app.isRunning());
}

TEST_F(SignedInServiceAnswersEndToEnd, ARefusalElsewhereKeepsTheSessionAndTheSessionsOwnRefusalEndsIt)
{
    service.route("GET", "/v1/trovs",
                  Response::json(R"({"trovs":[{"id":"svc-kept","text":"a^2","latex":"a^2",)"
                                 R"("created_at":"2026-01-02T10:00:00Z","modified_at":"2026-01-02T10:00:00Z"}]})"));
    const std::string elsewhere = "http://localhost:" + std::to_string(service.port()) + "/v1/elsewhere";
    service.route("POST", "/v1/trovs-multipart",
                  std::vector<Response>{Response::redirect(elsewhere, 307),
                                        Response::json(R"({"errors":[{"id":"invalid_access_token","message":"Sign in again."}]})", 401)});
    service.route("POST", "/v1/elsewhere",
                  Response::json(R"({"errors":[{"id":"invalid_access_token","message":"Not signed in here."}]})", 401));

    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);
    ASSERT_TRUE(waitUntil([&] { return storedIds(desktop).contains(QStringLiteral("svc-kept")); }, 30s))
        << app.output().toStdString();

    // Redirected to "localhost", followed without the token, refused there.
    ASSERT_TRUE(openSelectionOverlay(desktop, app)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    dragRegion(desktop);
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("POST", "/v1/elsewhere").empty(); }, 15s))
        << app.output().toStdString();
    EXPECT_EQ(service.requestsTo("POST", "/v1/trovs-multipart").front().header("Authorization").value_or(""),
              "Bearer token-e2e");
    EXPECT_EQ(service.requestsTo("POST", "/v1/elsewhere").front().header("Authorization"), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 15s)) << app.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-service-answers-refused-elsewhere")).isEmpty());
    EXPECT_TRUE(clipboardTargets(desktop).contains(QStringLiteral("image/png"))) << clipboardTargets(desktop).join(u' ').toStdString();
    // Still signed in, two seconds after the time a forced sign-out takes.
    EXPECT_FALSE(waitUntil([&] { return accessTokenInKeyring(desktop) != std::optional<QString>(QStringLiteral("token-e2e")); },
                           5s));
    EXPECT_EQ(storedIds(desktop), QStringList{QStringLiteral("svc-kept")});
    ASSERT_TRUE(waitUntil([&] { return app.visibleWindows().isEmpty(); }, 15s)); // the failure closed

    // The session's own token refused: the session ends.
    ASSERT_TRUE(openSelectionOverlay(desktop, app)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    dragRegion(desktop);
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("POST", "/v1/trovs-multipart").size() == 2; }, 15s))
        << app.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return accessTokenInKeyring(desktop) == std::nullopt; }, 20s)) << app.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return storedIds(desktop).isEmpty(); }, 20s)) << app.output().toStdString();
    EXPECT_TRUE(app.isRunning());
    ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 15s));
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-service-answers-refused-session-signed-out")).isEmpty());
}
