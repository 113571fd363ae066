// The feedback form as a signed-out user reaches it: from the status menu of
// the login popover, filled in by keyboard and sent to the e-mail endpoint.
#include <QJsonDocument>
#include <QJsonObject>

#include "support/Fixture.h"

using FeedbackEndToEnd = ServiceEndToEndTest;

TEST_F(FeedbackEndToEnd, ASignedOutUserSendsAMessageFromTheStatusMenu)
{
    service.route("POST", "/send-email", Response::json(R"({"status":"sent"})"));
    const auto withFeedbackUrl = resourcesWith({{QStringLiteral("FeedbackEmailURL"), service.baseUrl() + "/send-email"}});
    AppProcess app(desktop, *withFeedbackUrl);
    ASSERT_TRUE(app.start());

    // The login popover, then its status menu (the button at its top right).
    ASSERT_TRUE(openLoginStatusMenu(desktop, app)) << app.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-feedback-status-menu")).isEmpty());
    desktop.key(QStringLiteral("Down"));
    desktop.key(QStringLiteral("Return"));

    const QString title = QStringLiteral("Trov Support and Feedback");
    ASSERT_TRUE(waitUntil([&] { return windowNamed(desktop, app, title).has_value(); }, 15s))
        << app.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-feedback-form-signed-out")).isEmpty());

    // Name, address and description, as typed; the name field has the keyboard.
    desktop.type(QStringLiteral("Ada"));
    desktop.key(QStringLiteral("Tab"));
    desktop.type(QStringLiteral("ada@example.com"));
    desktop.key(QStringLiteral("Tab"));
    desktop.type(QStringLiteral("The tray icon vanished."));
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-feedback-form-filled")).isEmpty());
    // From the description the keyboard goes to Cancel, then to Send.
    desktop.key(QStringLiteral("Tab"));
    desktop.key(QStringLiteral("Tab"));
    desktop.key(QStringLiteral("space"));

    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("*", "/send-email").empty(); }, 15s))
        << app.output().toStdString() << desktop.screenshot(QStringLiteral("e2e-feedback-after-send")).toStdString();
    const auto request = service.requestsTo("*", "/send-email").front();
    EXPECT_FALSE(request.header("Authorization").has_value());
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object(),
              (QJsonObject{{"title", "Feedback Form"},
                           {"return_email", "ada@example.com"},
                           {"body", "The tray icon vanished."},
                           {"name", "Ada"}}));
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-feedback-sent")).isEmpty());
    // The sheet's button closes it and the window.
    desktop.key(QStringLiteral("Return"));
    EXPECT_TRUE(waitUntil([&] { return !windowNamed(desktop, app, title).has_value(); }, 10s));
    // Nothing the user wrote reached the application's output.
    for (const char *typed : {"ada@example.com", "tray icon vanished", "Ada"})
        EXPECT_FALSE(app.output().contains(QString::fromLatin1(typed))) << typed;
}
