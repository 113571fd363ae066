// The sign-in calls against a local service: what each sends, what its
// answer becomes, and the one request slot.
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "support/RecordingAnalytics.h"
#include "account/AuthService.h"

using namespace vtt;
using namespace vtt::test;
using Response = LoopbackService::Response;

namespace {

// Holds the arguments of one asynchronous completion, to be waited for and then read by position.
// Until the call the values are default-constructed, so a get() without a successful wait() reads
// defaults and not an answer.
template <typename... Values>
struct Outcome {
    bool called = false;
    std::tuple<Values...> values;
    auto completion()
    {
        // The lambda captures this, so the Outcome must stay where it is until the completion has
        // run. The tests therefore declare it before the call and wait on it in the same scope.
        return [this](const Values &...v) {
            EXPECT_FALSE(called) << "completion called twice";
            called = true;
            values = std::make_tuple(v...);
        };
    }
    // Gives false when the wait ends without a call. Callers wrap it in ASSERT_TRUE, which leaves
    // the test before any get() reads an unset value.
    bool wait() const { return waitUntil([this] { return called; }); }
    template <std::size_t I>
    const auto &get() const { return std::get<I>(values); }
};

using LoginOutcome = Outcome<std::optional<QString>, std::optional<QString>, std::optional<ApiError>>;
using ErrorOutcome = Outcome<std::optional<ApiError>>;
using SSOOutcome = Outcome<bool, std::optional<QString>, std::optional<ApiError>>;
using ProcessOutcome = Outcome<std::optional<QString>, std::optional<ApiError>>;
using StatusOutcome = Outcome<AuthServicing::LoginProcessStatus, std::optional<ApiError>>;
using CodesOutcome = Outcome<std::optional<QStringList>, std::optional<ApiError>>;

// Republishes the protected members as public, because a plain TEST does not inherit from the
// fixture and has to reach them from outside.
struct AccountServiceFixtureForAnalytics : AccountServiceFixture {
    using AccountServiceFixture::service;
    using AccountServiceFixture::session;
};

class AuthServiceTest : public ::testing::Test, protected AccountServiceFixture {
protected:
    QStringList tracked;
    // Declared after tracked and after the session in the base, both of which it refers to.
    // Destruction runs in reverse, so auth goes first and never outlives either of them.
    AuthService auth{&session, [this](const QString &email) { tracked << email; }};
};

} // namespace

TEST_F(AuthServiceTest, LoginSendsTheTypedCredentialsAndReadsTokenAndMethod)
{
    service.route("POST", "/v1/user/login", Response::json(R"({"token":"t-1","mfa_method":"email"})"));
    LoginOutcome outcome;
    // The spaces around the address and the quote in the password must arrive exactly as typed:
    // nothing is trimmed, and the quote survives the JSON encoding.
    auth.login(QStringLiteral(" a@b.co "), QStringLiteral("p\"w d"), outcome.completion());
    ASSERT_TRUE(outcome.wait());

    const auto request = service.lastRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(jsonObjectOf(request->body),
              (QJsonObject{{"email", " a@b.co "}, {"password", "p\"w d"}}));
    EXPECT_EQ(request->header("Content-Type"), "application/json");
    EXPECT_EQ(outcome.get<0>(), QStringLiteral("t-1"));
    EXPECT_EQ(outcome.get<1>(), QStringLiteral("email"));
    EXPECT_FALSE(outcome.get<2>());
    // The tracking callback gets the same untrimmed address that was sent.
    EXPECT_EQ(tracked, QStringList{" a@b.co "});
}

TEST_F(AuthServiceTest, LoginAnswersWithoutObjectOrTokenStillCountAsLogins)
{
    struct Case {
        std::string body;
        std::optional<QString> token, method;
    };
    // An array instead of an object, a missing token and values of the wrong type each read as
    // nullopt without an error. In the third body the number 5 is not turned into the text "5".
    for (const Case &c : {Case{R"([1,2])", {}, {}}, Case{R"({"mfa_method":"totp"})", {}, QStringLiteral("totp")},
                          Case{R"({"token":5,"mfa_method":true})", {}, {}}}) {
        // Each pass routes the same method and path again and relies on the later route taking the
        // place of the earlier one.
        service.route("POST", "/v1/user/login", Response::json(c.body));
        LoginOutcome outcome;
        auth.login(QStringLiteral("a@b.co"), QStringLiteral("secret"), outcome.completion());
        ASSERT_TRUE(outcome.wait()) << c.body;
        EXPECT_EQ(outcome.get<0>(), c.token) << c.body;
        EXPECT_EQ(outcome.get<1>(), c.method) << c.body;
        EXPECT_FALSE(outcome.get<2>()) << c.body;
    }
    // One entry for each of the three passes: an address is tracked even when the answer held no
    // token.
    EXPECT_EQ(tracked.size(), 3);
}

TEST_F(AuthServiceTest, ServiceErrorsAreMappedAndNotTracked)
{
    // The error type comes from the id in the first entry, while the message is passed on word for
    // word.
    service.route("POST", "/v1/user/login",
                  Response::json(R"({"errors":[{"id":"incorrect_password","message":"Wrong password"}]})", 401));
    LoginOutcome outcome;
    auth.login(QStringLiteral("a@b.co"), QStringLiteral("secret"), outcome.completion());
    ASSERT_TRUE(outcome.wait());
    EXPECT_FALSE(outcome.get<0>());
    EXPECT_EQ(apiErrorType(outcome.get<2>()), VantrelApiError::ErrorType::incorrectPassword);
    EXPECT_EQ(apiErrorMessage(outcome.get<2>()), QStringLiteral("Wrong password"));
    // Tracking belongs to success, so a refused login must leave the list empty.
    EXPECT_TRUE(tracked.isEmpty());
}

TEST_F(AuthServiceTest, OperationsWithoutAnswerSendTheirBodiesToTheirPaths)
{
    // One prefix route answers all four operations, and the path is checked on the recorded
    // request instead. The answer needs some content, since an empty body with status 200 would
    // count as an error.
    service.route("*", "/v1/", Response::json(R"({"ignored":true})"), LoopbackService::Match::Prefix);
    struct Case {
        // Takes just the completion. The other arguments are bound inside each lambda, so
        // operations with different signatures fit one table.
        std::function<void(AuthServicing::ErrorCompletion)> call;
        std::string path;
        QJsonObject body;
    };
    const std::vector<Case> cases{
        {[&](auto c) { auth.sendVerificationEmail(QStringLiteral("a@b.co"), c); }, "/v1/user/verification_email",
         QJsonObject{{"email", "a@b.co"}}},
        {[&](auto c) { auth.verifyMFACode(QStringLiteral("123456"), c); }, "/v1/user/verify_mfa_code",
         QJsonObject{{"pass_code", "123456"}}},
        {[&](auto c) { auth.resendMFACode(c); }, "/v1/user/resend_mfa_code", QJsonObject{}},
        {[&](auto c) { auth.forgotPassword(QStringLiteral("x@y.org"), c); }, "/v1/user/forgot_password",
         QJsonObject{{"email", "x@y.org"}}},
    };
    for (const Case &c : cases) {
        ErrorOutcome outcome;
        c.call(outcome.completion());
        ASSERT_TRUE(outcome.wait()) << c.path;
        EXPECT_FALSE(outcome.get<0>()) << c.path;
        const auto request = service.lastRequest();
        EXPECT_EQ(request->method, "POST");
        EXPECT_EQ(request->path, c.path);
        // An empty expected object means that no body is sent at all. jsonObjectOf() gives an
        // empty object for "" and for "{}" alike, so this case has to look at the raw text.
        if (c.body.isEmpty())
            EXPECT_TRUE(request->body.empty()) << c.path;
        else
            EXPECT_EQ(jsonObjectOf(request->body), c.body) << c.path;
    }
}

TEST_F(AuthServiceTest, AnEmptyBodyFailsUnless204)
{
    // With status 200 an empty body is an unknownError. The same empty body with status 204 below
    // is a success, so the status alone decides.
    service.route("POST", "/v1/user/forgot_password", Response::json("", 200));
    ErrorOutcome empty;
    auth.forgotPassword(QStringLiteral("a@b.co"), empty.completion());
    ASSERT_TRUE(empty.wait());
    EXPECT_EQ(apiErrorType(empty.get<0>()), VantrelApiError::ErrorType::unknownError);

    service.route("POST", "/v1/user/forgot_password", Response::json("", 204));
    ErrorOutcome noContent;
    auth.forgotPassword(QStringLiteral("a@b.co"), noContent.completion());
    ASSERT_TRUE(noContent.wait());
    EXPECT_FALSE(noContent.get<0>());
}

TEST_F(AuthServiceTest, ANewOperationCancelsTheOneInFlight)
{
    // The first request must still be open when the second starts. If this route answered, verify
    // could complete normally before the new operation cancels it.
    service.route("POST", "/v1/user/verify_mfa_code", Response::hang());
    service.route("POST", "/v1/user/resend_mfa_code", Response::json("{}"));
    ErrorOutcome verify, resend;
    auth.verifyMFACode(QStringLiteral("123456"), verify.completion());
    auth.resendMFACode(resend.completion());
    // The cancelled operation still gets its completion, with a cancellation error, so its caller
    // is not left waiting.
    ASSERT_TRUE(verify.wait());
    ASSERT_TRUE(resend.wait());
    EXPECT_TRUE(isCancellation(verify.get<0>()));
    EXPECT_FALSE(resend.get<0>());
}

TEST_F(AuthServiceTest, TheStatusPollRunsBesideTheOtherOperations)
{
    service.route("GET", "/v1/user/logins/p1", Response::json(R"({"status":"pending"})"));
    service.route("POST", "/v1/user/logins", Response::json(R"({"id":"p2"})"));
    StatusOutcome poll;
    ProcessOutcome created;
    // The poll and the creation start back to back with no wait between them. If they shared one
    // request slot, the poll would end as a cancellation and its status would not be "pending".
    auth.fetchLoginProcessStatus(QStringLiteral("p1"), QStringLiteral("c-1"), poll.completion());
    auth.createLoginProcess(QStringLiteral("c-1"), created.completion());
    ASSERT_TRUE(poll.wait());
    ASSERT_TRUE(created.wait());
    EXPECT_EQ(poll.get<0>().status, QStringLiteral("pending"));
    EXPECT_FALSE(poll.get<1>());
    EXPECT_EQ(created.get<0>(), QStringLiteral("p2"));
    EXPECT_FALSE(created.get<1>());
}

TEST_F(AuthServiceTest, CheckSSOSendsTheProcessIdOnlyWhenGiven)
{
    // The answer has no sso_enabled, which reads as false, yet the authorization URL is still
    // handed over. The next answer is the reverse: enabled, and no URL.
    service.route("POST", "/v1/sso/check", Response::json(R"({"authorization_url":"https://idp/x"})"));
    SSOOutcome without;
    auth.checkSSO(QStringLiteral("a@b.co"), std::nullopt, without.completion());
    ASSERT_TRUE(without.wait());
    // Comparing the whole object shows that login_id is left out when no id is given, not sent as
    // null or as empty text.
    EXPECT_EQ(jsonObjectOf(service.lastRequest()->body), (QJsonObject{{"email", "a@b.co"}}));
    EXPECT_FALSE(without.get<0>());
    EXPECT_EQ(without.get<1>(), QStringLiteral("https://idp/x"));
    EXPECT_FALSE(without.get<2>());

    service.route("POST", "/v1/sso/check", Response::json(R"({"sso_enabled":true})"));
    SSOOutcome with;
    auth.checkSSO(QStringLiteral("a@b.co"), QStringLiteral("p9"), with.completion());
    ASSERT_TRUE(with.wait());
    EXPECT_EQ(jsonObjectOf(service.lastRequest()->body), (QJsonObject{{"email", "a@b.co"}, {"login_id", "p9"}}));
    EXPECT_TRUE(with.get<0>());
    EXPECT_FALSE(with.get<1>());

    // Text that is not JSON gives false and invalidJson without a message. The status poll differs
    // here: for the same kind of answer it does supply a message.
    service.route("POST", "/v1/sso/check", Response::text("yes"));
    SSOOutcome unreadable;
    auth.checkSSO(QStringLiteral("a@b.co"), std::nullopt, unreadable.completion());
    ASSERT_TRUE(unreadable.wait());
    EXPECT_FALSE(unreadable.get<0>());
    EXPECT_EQ(apiErrorType(unreadable.get<2>()), VantrelApiError::ErrorType::invalidJson);
    EXPECT_EQ(apiErrorMessage(unreadable.get<2>()), std::nullopt);
}

TEST(AuthServiceLog, TheSSOCheckLineMasksTheEmail)
{
    // The mask has six asterisks whatever the length, so it does not give the length away.
    // "jane.doe" keeps its first and last letters as j******e; the one-letter "a" becomes a******,
    // without repeating the letter at the end.
    EXPECT_EQ(AuthService::ssoCheckLogLine(QStringLiteral("jane.doe@example.com"), true),
              "SSO check for j******e@example.com: enabled=true");
    EXPECT_EQ(AuthService::ssoCheckLogLine(QStringLiteral("a@b.co"), false), "SSO check for a******@b.co: enabled=false");
}

TEST_F(AuthServiceTest, ALoginProcessNeedsANonEmptyTextId)
{
    // Each body fails for its own reason: an empty id, a number, an array, a bare text and no JSON
    // at all. They share one result, so a caller never receives an id it cannot use.
    for (const std::string body : {R"({"id":""})", R"({"id":42})", R"([])", "\"p1\"", "not json"}) {
        service.route("POST", "/v1/user/logins", Response::json(body));
        ProcessOutcome outcome;
        auth.createLoginProcess(QStringLiteral("c-1"), outcome.completion());
        ASSERT_TRUE(outcome.wait()) << body;
        EXPECT_FALSE(outcome.get<0>()) << body;
        EXPECT_EQ(apiErrorType(outcome.get<1>()), VantrelApiError::ErrorType::invalidJson) << body;
    }
    EXPECT_EQ(jsonObjectOf(service.lastRequest()->body), (QJsonObject{{"client_id", "c-1"}}));
}

TEST_F(AuthServiceTest, TheStatusAnswerKeepsItsValuesBesideTheFirstError)
{
    // The first error is reported twice: its id inside the status value and its type in the
    // completion's error.
    struct Case {
        std::string body;
        std::optional<QString> errorId;
        std::optional<VantrelApiError::ErrorType> type;
    };
    // An empty list and an entry whose id is a number both count as no error. With two entries the
    // first one wins, so "x" is ignored.
    const std::vector<Case> cases{
        {R"({"status":"s","token":"t","email":"e","errors":[]})", {}, {}},
        {R"({"status":"s","token":"t","email":"e","errors":[{"id":1}]})", {}, {}},
        {R"({"status":"s","token":"t","email":"e","errors":[{"id":"unknown_login_uuid","message":"m"},{"id":"x"}]})",
         QStringLiteral("unknown_login_uuid"), VantrelApiError::ErrorType::unknownLoginUuid},
    };
    for (const Case &c : cases) {
        service.route("GET", "/v1/user/logins/", Response::json(c.body), LoopbackService::Match::Prefix);
        StatusOutcome outcome;
        // The space and the slash in the id test the escaping. "p 1/2" must travel as p%201%2F2,
        // because a bare slash would split the id into two path segments.
        auth.fetchLoginProcessStatus(QStringLiteral("p 1/2"), QStringLiteral("c-1"), outcome.completion());
        ASSERT_TRUE(outcome.wait()) << c.body;
        const auto &status = outcome.get<0>();
        EXPECT_EQ(status.status, QStringLiteral("s"));
        EXPECT_EQ(status.token, QStringLiteral("t"));
        EXPECT_EQ(status.email, QStringLiteral("e"));
        EXPECT_EQ(status.errorId, c.errorId) << c.body;
        EXPECT_EQ(apiErrorType(outcome.get<1>()), c.type) << c.body;
    }
    const auto request = service.lastRequest();
    // The recorded path is the decoded form, where an escaped slash looks like a plain one. The
    // target shows what was really sent, so both are checked.
    EXPECT_EQ(request->path, "/v1/user/logins/p 1/2");
    EXPECT_EQ(request->target, "/v1/user/logins/p%201%2F2?client_id=c-1");
    EXPECT_EQ(request->queryValue("client_id"), "c-1");

    service.route("GET", "/v1/user/logins/", Response::text("oops"), LoopbackService::Match::Prefix);
    StatusOutcome unreadable;
    auth.fetchLoginProcessStatus(QStringLiteral("p1"), QStringLiteral("c-1"), unreadable.completion());
    ASSERT_TRUE(unreadable.wait());
    EXPECT_EQ(apiErrorType(unreadable.get<1>()), VantrelApiError::ErrorType::invalidJson);
    EXPECT_EQ(apiErrorMessage(unreadable.get<1>()), QStringLiteral("Invalid JSON response body syntax"));
}

TEST_F(AuthServiceTest, BackupCodeAnswersGiveAListOnlyForAnArrayOfTexts)
{
    struct Case {
        std::string body;
        std::optional<QStringList> codes;
    };
    // An empty array gives an empty list, which is not the same as nullopt. One element that is
    // not text, the 3 in ["A",3], voids the entire list and is not just skipped.
    const std::vector<Case> cases{
        {R"({"backup_codes":["AAAA-1111","BBBB-2222"]})", QStringList{"AAAA-1111", "BBBB-2222"}},
        {R"({"backup_codes":[]})", QStringList{}},
        {R"({"other":1})", std::nullopt},
        {R"({"backup_codes":["A",3]})", std::nullopt},
        {"plain", std::nullopt},
    };
    for (const Case &c : cases) {
        service.route("POST", "/v1/user/verify_backup_code", Response::json(c.body));
        CodesOutcome outcome;
        auth.verifyBackupCode(QStringLiteral("abcd-1234"), outcome.completion());
        ASSERT_TRUE(outcome.wait()) << c.body;
        EXPECT_EQ(outcome.get<0>(), c.codes) << c.body;
        // Even an unreadable answer is no error here: the call counts as a success and only the
        // list is missing.
        EXPECT_FALSE(outcome.get<1>()) << c.body;
    }
    // The code goes out in the case it was given in; this service does not change it to capitals.
    EXPECT_EQ(jsonObjectOf(service.lastRequest()->body), (QJsonObject{{"backup_code", "abcd-1234"}}));
}

TEST_F(AuthServiceTest, TheMultiFactorRejectionKeepsItsType)
{
    service.route("POST", "/v1/user/verify_mfa_code",
                  Response::json(R"({"errors":[{"id":"invalid_2fa_code","message":"Bad code"}]})", 400));
    ErrorOutcome outcome;
    auth.verifyMFACode(QStringLiteral("000000"), outcome.completion());
    ASSERT_TRUE(outcome.wait());
    // The failure text of the next check dereferences the error, so an empty one has to stop the
    // test here.
    ASSERT_TRUE(outcome.get<0>());
    EXPECT_EQ(apiErrorType(outcome.get<0>()), VantrelApiError::ErrorType::invalid2faCode) << localizedDescription(*outcome.get<0>()).toStdString();
}

TEST(AuthServiceAnalyticsTest, ASuccessfulLoginQueuesTheInitialLoginOnce)
{
    AccountServiceFixtureForAnalytics fixture;
    ScopedRecordingAnalytics analytics;
    // No tracking callback is passed here; what the login reports is read from the analytics
    // recorder, which has to be in place before the first login.
    AuthService auth(&fixture.session);
    fixture.service.route("POST", "/v1/user/login", Response::json(R"({"mfa_method":"email"})"));
    // Two successful logins on the same service object, of which the second must not queue the
    // event again.
    for (int i = 0; i < 2; ++i) {
        LoginOutcome outcome;
        auth.login(QStringLiteral("a@b.co"), QStringLiteral("secret"), outcome.completion());
        ASSERT_TRUE(outcome.wait());
    }
    // The events may arrive later than the login's completion, so the count waits until there is
    // at least one.
    ASSERT_TRUE(waitUntil([&] { return !analytics.events().isEmpty(); }));
    int logins = 0;
    // Other event types may be in the list. Each comparison adds 1 or 0, so just the initial
    // logins are counted.
    for (const VantrelEvent &event : analytics.events())
        logins += event.type() == VantrelEventType::initialLogin;
    EXPECT_EQ(logins, 1);
}
