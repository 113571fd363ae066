#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/ResponseDescription.h"
#include "platform/Alerts.h"
#include "platform/HttpSession.h"
#include "platform/UserDefaults.h"
#include "settings/SubscribeUpdatesViewController.h"
#include "settings/SubscriptionProvider.h"
#include "support/LoopbackService.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace vtt::test;

namespace {

struct AnswerCase {
    const char *name;
    int status;
    const char *body;
    bool success;
};

void PrintTo(const AnswerCase &value, std::ostream *os)
{
    *os << value.name;
}

class SubscriptionAnswers : public ::testing::TestWithParam<AnswerCase> {
protected:
    LoopbackService service;
    HttpSession session;
};

TEST_P(SubscriptionAnswers, SendsTheFormWithBasicAuthorisationAndJudgesTheAnswer)
{
    const AnswerCase &c = GetParam();
    service.route("POST", "/v3/lists/updates/members", LoopbackService::Response::json(c.body, c.status));
    SubscriptionProvider provider(QStringLiteral("YXBpOmtleQ=="), service.baseUrl() + QStringLiteral("/v3/lists/updates/members"),
                                  session);
    std::optional<bool> result;
    provider.subscribe(QStringLiteral("a.b+c@example.com"), [&](bool success) { result = success; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, c.success);

    const auto request = service.lastRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->header("Authorization"), std::optional<std::string>("Basic YXBpOmtleQ=="));
    EXPECT_EQ(request->header("Content-Type"), std::optional<std::string>("application/x-www-form-urlencoded"));
    EXPECT_EQ(request->body, "subscribed=true&address=a.b%2Bc%40example.com&description=User");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SubscriptionAnswers,
    ::testing::Values(
        AnswerCase{"subscribed", 200, R"({"member":{"subscribed":1,"address":"a"},"message":"Mailing list member added"})", true},
        AnswerCase{"already_on_the_list", 200, R"({"message":"Address already exists 'a.b+c@example.com'"})", true},
        AnswerCase{"already_on_the_list_error_status", 400, R"({"message":"Address already exists"})", true},
        AnswerCase{"subscribed_as_boolean", 200, R"({"member":{"subscribed":true}})", false},
        AnswerCase{"not_subscribed", 200, R"({"member":{"subscribed":0}})", false},
        AnswerCase{"other_message", 401, R"({"message":"Forbidden"})", false},
        AnswerCase{"not_json", 200, "Forbidden", false},
        AnswerCase{"array", 200, "[]", false}),
    [](const ::testing::TestParamInfo<AnswerCase> &info) { return std::string(info.param.name); });

TEST(SubscriptionProviderTest, AnEmptyOrUnusableAddressIsNoSuccess)
{
    HttpSession session;
    for (const QString &url : {QString(), QStringLiteral("not a url"), QStringLiteral("file:///etc/passwd")}) {
        SubscriptionProvider provider(QStringLiteral("c"), url, session);
        std::optional<bool> result;
        provider.subscribe(QStringLiteral("a@example.com"), [&](bool success) { result = success; });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        EXPECT_FALSE(*result) << url.toStdString();
    }
}

// The request carries the list's key (Basic credentials): it goes only over
// https, plain http only to this machine.
TEST(SubscriptionProviderTest, TheCredentialsGoOnlyOverHttpsOrToThisMachine)
{
    struct Recording final : RequestInterceptor {
        QStringList sent;
        HttpRequest adapt(const HttpRequest &request) override
        {
            sent << request.url.toString();
            return request;
        }
    };
    const struct {
        const char *url;
        bool sent;
    } cases[] = {
        {"http://lists.example.invalid/v3/lists/updates/members", false},
        {"HTTP://lists.example.invalid/members", false},
        {"ftp://lists.example.invalid/members", false},
        {"https://127.0.0.1:1/members", true},
        {"http://127.0.0.1:1/members", true},
        {"http://localhost:1/members", true},
    };
    for (const auto &c : cases) {
        auto recording = std::make_shared<Recording>();
        HttpSession session({}, recording);
        SubscriptionProvider provider(QStringLiteral("YXBpOmtleQ=="), QString::fromLatin1(c.url), session);
        std::optional<bool> result;
        provider.subscribe(QStringLiteral("a@example.com"), [&](bool success) { result = success; });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); })) << c.url;
        EXPECT_FALSE(*result) << c.url;
        EXPECT_EQ(recording->sent.size(), c.sent ? 1 : 0) << c.url;
    }
}

TEST(SubscriptionProviderTest, TheCredentialsAreASettingWithoutABuiltInValue)
{
    // The shipped settings leave them empty; the installer fills them in.
    EXPECT_EQ(QString::fromLatin1(SubscriptionProvider::credentialsSettingKey), QStringLiteral("MailingListCredentials"));
    EXPECT_TRUE(SubscriptionProvider::shared().credentials.isEmpty());
}

TEST(SubscriptionProviderTest, TheResponseLineCarriesNoCredentials)
{
    HttpDataResponse response;
    response.request = HttpRequest(HttpMethod::Post, QUrl(QStringLiteral("https://api:key@lists.example/members?key=k")));
    response.request.headers.set("Authorization", "Basic YXBpOmtleQ==");
    response.request.body = "subscribed=true&address=a%40example.com&description=User";
    response.response = HttpResponse{401, response.request.url, {{"Set-Cookie", "secret"}}};
    response.data = R"({"message":"Forbidden","token":"secret"})";
    const QString line = responseDescription(response);
    EXPECT_EQ(line, QStringLiteral("status 401 from https://lists.example/members"));
}

TEST(SubscribeUpdatesView, SubmitIsEnabledOnlyForAPlausibleAddress)
{
    const std::vector<std::pair<const char *, bool>> cases{
        {"name@example.com", true},   {"a.b+c%d_e-f@mail.example.io", true}, {"name@example.museum", false},
        {"name@example", false},      {"name @example.com", false},          {"", false},
        {"@example.com", false},      {"name@example.c", false},             {"name@example.com ", false}};
    for (const auto &[text, valid] : cases)
        EXPECT_EQ(SubscribeUpdatesViewController::validateEmail(QString::fromLatin1(text)), valid) << text;

    SubscribeUpdatesViewController controller;
    controller.view()->show();
    EXPECT_FALSE(controller.submitButton()->isEnabled());
    EXPECT_EQ(controller.submitButton()->text(), QStringLiteral("Subscribe"));
    controller.emailTextField()->setText(QStringLiteral("name@example.com"));
    EXPECT_TRUE(controller.submitButton()->isEnabled());
    controller.emailTextField()->setText(QStringLiteral("name@example"));
    EXPECT_FALSE(controller.submitButton()->isEnabled());
}

TEST(SubscribeUpdatesView, ASubscriptionStoresTheAddressShowsTheResultAndCloses)
{
    LoopbackService service;
    service.route("POST", "/members", LoopbackService::Response::json(R"({"member":{"subscribed":1}})"));
    HttpSession session;
    SubscriptionProvider provider(QStringLiteral("c"), service.baseUrl() + QStringLiteral("/members"), session);
    UserDefaults &defaults = ApplicationController::userDefaults();
    defaults.removeObject(QString::fromLatin1(DefaultsKey::subscribeUpdatesKey));

    QList<Alert> alerts;
    ScopedAlertResponder responder([&](const Alert &alert) {
        alerts.append(alert);
        return 0;
    });
    SubscribeUpdatesViewController controller(&provider);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(controller.view());
    window.show();
    controller.emailTextField()->setText(QStringLiteral("name@example.com"));
    controller.submitButton()->click();
    EXPECT_FALSE(controller.emailTextField()->isEnabled());
    EXPECT_FALSE(controller.submitButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }));
    EXPECT_EQ(alerts.front().messageText, QStringLiteral("You are subscribed to product updates."));
    EXPECT_EQ(alerts.front().style, Alert::Style::informational);
    EXPECT_EQ(alerts.front().buttons, QStringList{QStringLiteral("Ok")});
    EXPECT_EQ(defaults.string(QString::fromLatin1(DefaultsKey::userEmailKey)), QStringLiteral("name@example.com"));
    EXPECT_TRUE(defaults.boolean(QString::fromLatin1(DefaultsKey::subscribeUpdatesKey)));
    EXPECT_FALSE(window.isVisible());
    defaults.removeObject(QString::fromLatin1(DefaultsKey::subscribeUpdatesKey));
    defaults.removeObject(QString::fromLatin1(DefaultsKey::userEmailKey));
}

TEST(SubscribeUpdatesView, AFailureStoresNothing)
{
    LoopbackService service;
    service.route("POST", "/members", LoopbackService::Response::json(R"({"message":"Forbidden"})", 401));
    HttpSession session;
    SubscriptionProvider provider(QStringLiteral("c"), service.baseUrl() + QStringLiteral("/members"), session);
    UserDefaults &defaults = ApplicationController::userDefaults();
    defaults.removeObject(QString::fromLatin1(DefaultsKey::userEmailKey));
    QList<Alert> alerts;
    ScopedAlertResponder responder([&](const Alert &alert) {
        alerts.append(alert);
        return 0;
    });
    SubscribeUpdatesViewController controller(&provider);
    controller.view()->show();
    controller.submit(QStringLiteral("name@example.com"));
    ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }));
    EXPECT_EQ(alerts.front().style, Alert::Style::critical);
    EXPECT_EQ(alerts.front().messageText, QStringLiteral("The subscription did not go through. Please try again later."));
    EXPECT_FALSE(defaults.contains(QString::fromLatin1(DefaultsKey::userEmailKey)));
    EXPECT_FALSE(defaults.boolean(QString::fromLatin1(DefaultsKey::subscribeUpdatesKey)));
}

} // namespace
