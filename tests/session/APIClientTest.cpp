/*
 * Exercises the HTTP client from the token rules up to retries and the identity header. Table rows
 * feed requests straight to the interceptor and redirect handler; the loopback fixtures then send
 * requests to a local service and read back what arrived. The tests share the current UserSession,
 * which the fixtures clear on teardown, and settings that must name the service as ServerBaseURL.
 * Answers come through callbacks, so a test waits for them before checking, and the retry tests
 * replace real delays with a manual clock.
 */
#include <QImage>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include "SessionFakes.h"
#include "foundation/APIClient.h"
#include "foundation/ImageEncoding.h"
#include "foundation/RecognitionErrorValue.h"
#include "foundation/UserSession.h"
#include "platform/PropertyList.h"
#include "platform/Scheduler.h"
#include "support/LoopbackService.h"
#include "support/TestResources.h"
#include "support/WaitUntil.h"

namespace vtt {
namespace {

using test::LoopbackService;
using ErrorType = VantrelApiError::ErrorType;

// Scheme, host and port all count as part of this origin: in the table below, changing one of the
// three costs the request its token.
const QString kBase = QStringLiteral("https://api.vantrel.test");

// Installs the session as the current one, which is where the interceptor finds its token. Callers
// drop the returned pointer and rely on the current-session slot to keep the session alive.
std::shared_ptr<UserSession> signIn(const QString &token)
{
    auto session = UserSession::create({QStringLiteral("ada@example.com"), token}, {}, {}, std::nullopt, std::nullopt,
                                       std::nullopt, std::make_shared<test::CountingStorage>(),
                                       std::make_shared<test::FakeUserApi>());
    UserSession::setCurrent(session);
    return session;
}

// --- adapt and redirect rules ----------------------------------------------------

struct TokenRule {
    const char *why;
    std::optional<const char *> token; // none: no current session
    const char *url;
    std::optional<const char *> existing; // an Authorization the caller set
    // Location of a 307 answer, absolute or relative. When unset, the test checks the adapted
    // request and follows no redirect.
    std::optional<const char *> redirectTo;
    // The Authorization that goes out; "refused" when the redirect is not followed.
    std::optional<const char *> expected;
};

class TokenRules : public ::testing::TestWithParam<TokenRule> {
protected:
    // The current session would otherwise outlive the test and hand its token to a later row that
    // expects no session.
    void TearDown() override { UserSession::setCurrent(nullptr); }
    ScopedManualClock manual;
    test::ScopedSettingsResources resources{QVariantMap{{QStringLiteral("ServerBaseURL"), kBase}}};
};

// Runs adapt() and, when the row names a redirect, one redirect step. The header left on the last
// request is what gets compared, so a redirect row covers both steps together.
TEST_P(TokenRules, DecideWhereTheTokenGoes)
{
    const TokenRule &rule = GetParam();
    if (rule.token)
        signIn(QString::fromUtf8(*rule.token));

    HttpRequest request(HttpMethod::Post, QUrl(QString::fromUtf8(rule.url)));
    if (rule.existing)
        request.headers.set("Authorization", *rule.existing);
    AuthInterceptor interceptor;
    HttpRequest sent = interceptor.adapt(request);

    if (rule.redirectTo) {
        HttpResponse answer;
        answer.statusCode = 307;
        answer.url = sent.url;
        answer.headers.set("Location", *rule.redirectTo);
        // A relative Location is resolved against the URL that was sent, so "/b" stays on the same
        // origin. Nothing is proposed for a step from https down to http.
        const auto proposed = proposedRedirect(sent, answer);
        if (!proposed) {
            EXPECT_EQ(rule.expected, std::optional<const char *>("refused"));
            return;
        }
        // The proposed request still has to pass the handler, which keeps or strips the
        // Authorization header. If a row expecting "refused" got this far, it would fail at the
        // end, as no header holds that text.
        TokenPreservingRedirectHandler handler;
        const auto followed = handler.redirect(sent, proposed.value(), answer);
        ASSERT_TRUE(followed.has_value()) << "every allowed redirect is followed";
        sent = *followed;
    }
    // Both sides become optional strings, so the text itself is compared, and a missing header
    // matches a row without an expected value.
    const auto header = sent.headers.contains("Authorization")
                            ? std::optional<std::string>(sent.headers.value("Authorization").toStdString())
                            : std::nullopt;
    const auto expected = rule.expected ? std::optional<std::string>(*rule.expected) : std::nullopt;
    EXPECT_EQ(header, expected);
}

// A header set by the caller wins over the session's token, but it is held to the same redirect
// rule: "Bearer mine" survives a redirect to "/b" and is removed when the host changes.
INSTANTIATE_TEST_SUITE_P(
    APIClient, TokenRules,
    ::testing::Values(
        TokenRule{"no session", std::nullopt, "https://api.vantrel.test/v1/user", {}, {}, {}},
        TokenRule{"empty token", "", "https://api.vantrel.test/v1/user", {}, {}, {}},
        TokenRule{"existing header kept", "tok", "https://api.vantrel.test/v1/user", "Bearer mine", {}, "Bearer mine"},
        TokenRule{"same origin", "tok", "https://api.vantrel.test/v1/user", {}, {}, "Bearer tok"},
        TokenRule{"other host", "tok", "https://cdn.example.test/v1/user", {}, {}, {}},
        TokenRule{"other port", "tok", "https://api.vantrel.test:8443/v1/user", {}, {}, {}},
        TokenRule{"plain http to the service host", "tok", "http://api.vantrel.test/v1/user", {}, {}, {}},
        TokenRule{"redirect on the same origin", "tok", "https://api.vantrel.test/a", {}, "/b", "Bearer tok"},
        TokenRule{"redirect to another host", "tok", "https://api.vantrel.test/a", {}, "https://cdn.example.test/b", {}},
        TokenRule{"redirect to another port", "tok", "https://api.vantrel.test/a", {}, "https://api.vantrel.test:8443/b", {}},
        TokenRule{"redirect with the caller's header, other host", "tok", "https://api.vantrel.test/a", "Bearer mine",
                  "https://cdn.example.test/b", {}},
        TokenRule{"redirect with the caller's header, same origin", "tok", "https://api.vantrel.test/a", "Bearer mine",
                  "/b", "Bearer mine"},
        TokenRule{"downgrade to http", "tok", "https://api.vantrel.test/a", {}, "http://api.vantrel.test/b", "refused"}));

// --- against the loopback service ---------------------------------------------------

class APIClientLoopbackTest : public ::testing::Test {
protected:
    void TearDown() override { UserSession::setCurrent(nullptr); }

    // Must stay above resources: members are initialised in declaration order, and resources asks
    // the service for its base URL.
    LoopbackService service;
    test::ScopedSettingsResources resources{QVariantMap{{QStringLiteral("ServerBaseURL"), service.baseUrl()}}};
};

// The identity the build's own Info list gives: "Vantrel Trov MacOS App v"
// with its version and, in brackets, its build number.
std::optional<std::string> buildUserAgent()
{
    // Reads the property list directly instead of calling userAgent(), so the expected text
    // doesn't come from the code being tested.
    const auto info = PropertyList::readFile(qEnvironmentVariable("VTT_RESOURCES_DIR") + QStringLiteral("/Info.plist"));
    // A missing list is returned as text, not as a failure, so that the caller's comparison fails
    // and prints the reason.
    if (!info.isSuccess())
        return std::string("no Info.plist in the build's resources");
    const QVariantMap values = info.value().toMap();
    return QStringLiteral("Vantrel Trov MacOS App v%1(%2)")
        .arg(values.value(QStringLiteral("CFBundleShortVersionString")).toString(),
             values.value(QStringLiteral("CFBundleVersion")).toString())
        .toStdString();
}

TEST_F(APIClientLoopbackTest, TokenGoesToTheLoopbackServiceAndFollowsSameOriginRedirects)
{
    // The second service has its own address, so a redirect to it leaves the origin even though
    // both run locally.
    LoopbackService elsewhere;
    elsewhere.route("GET", "/landing", LoopbackService::Response::json("{}"));
    service.route("GET", "/v1/moved", LoopbackService::Response::redirect("/v1/user"));
    service.route("GET", "/v1/away", LoopbackService::Response::redirect(elsewhere.baseUrl().toStdString() + "/landing"));
    service.route("GET", "/v1/user", LoopbackService::Response::json("{}"));
    signIn(QStringLiteral("tok-9"));
    APIClient client;

    // A success adds 1 and a failure 100. Two successes give exactly 2; a single failure also ends
    // the wait but pushes the sum far past 2, so the check after it fails.
    int done = 0;
    client.authenticatedSession().request(HttpRequest(HttpMethod::Get, service.url(QStringLiteral("/v1/moved"))),
                                          [&](const HttpDataResponse &r) { done += r.isSuccess() ? 1 : 100; });
    client.authenticatedSession().request(HttpRequest(HttpMethod::Get, service.url(QStringLiteral("/v1/away"))),
                                          [&](const HttpDataResponse &r) { done += r.isSuccess() ? 1 : 100; });
    ASSERT_TRUE(test::waitUntil([&] { return done >= 2; }));
    EXPECT_EQ(done, 2);

    // Covers the redirected hop too: the request for /v1/user that follows /v1/moved must carry
    // the token just like the first one.
    for (const auto &request : service.requests()) {
        EXPECT_EQ(request.header("Authorization"), std::optional<std::string>("Bearer tok-9")) << request.path;
        EXPECT_EQ(request.header("User-Agent"), buildUserAgent());
    }
    // Has to be an ASSERT, because the next line dereferences the last request and needs one to
    // exist.
    ASSERT_EQ(elsewhere.requestCount(), 1u);
    EXPECT_EQ(elsewhere.lastRequest()->header("Authorization"), std::nullopt);

    // The anonymous session sends the same identity and nothing else.
    service.clearRequests();
    bool anonymousDone = false;
    client.anonymousSession().request(HttpRequest(HttpMethod::Get, service.url(QStringLiteral("/v1/user"))),
                                      [&](const HttpDataResponse &) { anonymousDone = true; });
    ASSERT_TRUE(test::waitUntil([&] { return anonymousDone; }));
    // The user is still signed in at this point, so the missing header is due to the anonymous
    // session and not to a missing token.
    EXPECT_EQ(service.lastRequest()->header("Authorization"), std::nullopt);
    EXPECT_EQ(service.lastRequest()->header("User-Agent"), buildUserAgent());
}

// A refusal speaks of the session's token only when the request it answered
// carried that token to the service's own origin; the note survives the
// error value the handlers receive. While signed in, a refusal of the token
// to a request that went without it keeps its type and status but says
// plainly that the service refused the request; signed out, the service's
// words stay.
TEST_F(APIClientLoopbackTest, AMappedRefusalSaysWhetherItsRequestCarriedTheSessionsToken)
{
    // No body here, so the type and message of this refusal can come from the 401 status alone;
    // the next two routes name their error in the body.
    service.route("GET", "/v1/refused", LoopbackService::Response{401});
    service.route("GET", "/v1/second-factor",
                  LoopbackService::Response::json(R"({"errors":[{"id":"2fa_required","message":"Code needed."}]})", 401));
    service.route("GET", "/v1/taken",
                  LoopbackService::Response::json(R"({"errors":[{"id":"email_already_exists","message":"Taken."}]})", 401));
    // The same port under another host name counts as another origin. One service can therefore
    // play both ends of the redirect while the token is dropped in between.
    const std::string elsewhere = "http://localhost:" + std::to_string(service.port());
    service.route("GET", "/v1/moved", LoopbackService::Response::redirect(elsewhere + "/v1/refused", 307));
    service.route("GET", "/v1/moved-taken", LoopbackService::Response::redirect(elsewhere + "/v1/taken", 307));
    APIClient client;
    // The texts shown in place of the service's own when a signed-in user's request went out
    // without the token and was refused for lack of it.
    const std::optional<QString> plainId = QStringLiteral("Request refused");
    const std::optional<QString> plainMessage =
        QStringLiteral("The service refused this request. Try again later; if it keeps happening, contact support.");
    struct Case {
        const char *why;
        std::optional<const char *> token; // none: no current session
        const char *path;
        bool anonymous;
        // Refers to the request that was refused, not to the first one sent: after a redirect to
        // the other host name this is false, although the first hop carried the token.
        bool carried;
        ErrorType type;
        std::optional<QString> id, message; // as the person reads them
    };
    // The type stays as the service gave it in each row. Id and message are replaced for an
    // invalid token or a second factor while signed in without the token sent;
    // "email_already_exists" is no token matter, so its words stay even after the redirect.
    const Case cases[] = {
        {"with the token", "tok-9", "/v1/refused", false, true, ErrorType::invalidAccessToken, std::nullopt,
         QStringLiteral("Invalid access token")},
        {"redirected to another host name", "tok-9", "/v1/moved", false, false, ErrorType::invalidAccessToken, plainId,
         plainMessage},
        {"without a session", std::nullopt, "/v1/refused", false, false, ErrorType::invalidAccessToken, std::nullopt,
         QStringLiteral("Invalid access token")},
        {"a second factor asked without a session", std::nullopt, "/v1/second-factor", false, false,
         ErrorType::mfaRequired, QStringLiteral("2fa_required"), QStringLiteral("Code needed.")},
        {"on the anonymous session", "tok-9", "/v1/refused", true, false, ErrorType::invalidAccessToken, plainId,
         plainMessage},
        {"a second factor asked on the anonymous session", "tok-9", "/v1/second-factor", true, false,
         ErrorType::mfaRequired, plainId, plainMessage},
        {"another refusal, redirected", "tok-9", "/v1/moved-taken", false, false, ErrorType::emailAlreadyExists,
         QStringLiteral("email_already_exists"), QStringLiteral("Taken.")},
    };
    // Turns a missing value into visible text, so a failure message tells "no id" apart from an
    // empty one.
    const auto text = [](const std::optional<QString> &value) { return value ? value->toStdString() : "(none)"; };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // Starts each case signed out; otherwise the session of the previous row would leak into
        // the rows that expect none.
        UserSession::setCurrent(nullptr);
        if (c.token)
            signIn(QString::fromLatin1(*c.token));
        HttpSession &session = c.anonymous ? client.anonymousSession() : client.authenticatedSession();
        std::optional<HttpDataResponse> answer;
        session.request(HttpRequest(HttpMethod::Get, service.url(QString::fromLatin1(c.path))),
                        [&](const HttpDataResponse &r) { answer = r; });
        ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
        const ApiError mapped = APIClient::mapError(*answer);
        // std::get throws when the answer was mapped to a network error instead, which fails the
        // test at once.
        const auto &refusal = std::get<VantrelApiError>(mapped);
        EXPECT_EQ(refusal.type, c.type);
        EXPECT_EQ(refusal.statusCode, std::optional<int>(401));
        EXPECT_EQ(text(refusal.id), text(c.id));
        EXPECT_EQ(text(refusal.message), text(c.message));
        EXPECT_EQ(refusal.sentWithSessionToken, std::optional<bool>(c.carried));
        EXPECT_EQ(refusal.concernsSessionToken(), c.carried);
        // Flattens the refusal into a general error and rebuilds it. A field forgotten in either
        // conversion shows up in the checks that follow.
        const auto readBack = recognitionErrorFromError(toError(RecognitionError(refusal)));
        ASSERT_TRUE(readBack && std::holds_alternative<VantrelApiError>(*readBack));
        const auto &read = std::get<VantrelApiError>(*readBack);
        EXPECT_EQ(read.sentWithSessionToken, std::optional<bool>(c.carried));
        EXPECT_EQ(text(read.message), text(c.message));
    }
    // An error made here, not read off an answer, keeps what its type says.
    EXPECT_TRUE(VantrelApiError(std::nullopt, std::nullopt, VantrelApiError::ErrorType::missingAccessToken)
                    .concernsSessionToken());
}

TEST_F(APIClientLoopbackTest, EmptyBaseAddressFailsWithoutSending)
{
    // Takes the place of the fixture's settings for this test, so the running service is no longer
    // the configured base.
    test::ScopedSettingsResources empty{QVariantMap{{QStringLiteral("ServerBaseURL"), QString()}}};
    signIn(QStringLiteral("tok-9"));
    APIClient client;
    std::optional<HttpDataResponse> answer;
    // With an empty base the request URL is just the path "/v1/user", without scheme or host, so
    // there is nowhere to send it.
    const QString base = AppSettings::selectedString(QStringLiteral("ServerBaseURL"));
    client.authenticatedSession().request(HttpRequest(HttpMethod::Get, QUrl(base + QStringLiteral("/v1/user"))),
                                          [&](const HttpDataResponse &r) { answer = r; });
    // The failure still arrives through the callback, so callers need no separate path for a
    // request that could not be sent.
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->failure.has_value());
    EXPECT_EQ(answer->failure->kind, HttpFailure::Kind::Underlying);
    EXPECT_FALSE(answer->response.has_value());
    EXPECT_EQ(service.requestCount(), 0u);
}

// Records when each attempt starts and what the retrier decided.
class RecordingInterceptor final : public AuthInterceptor {
public:
    HttpRequest adapt(const HttpRequest &request) override
    {
        // Taken from the current scheduler, which the retry tests put under a manual clock, so the
        // gaps between attempts can be compared as exact numbers.
        attempts.push_back(Scheduler::current().now());
        return AuthInterceptor::adapt(request);
    }
    RetryDecision retry(const HttpRequest &request, const HttpFailure &failure,
                        const std::optional<HttpResponse> &response, int retryCount) override
    {
        // The decision itself is left to the base class; this override just keeps a copy, so the
        // tests observe the real retry rule.
        const RetryDecision decision = AuthInterceptor::retry(request, failure, response, retryCount);
        decisions.push_back(decision);
        return decision;
    }
    std::vector<double> attempts;
    std::vector<RetryDecision> decisions;
};

class RetryTest : public APIClientLoopbackTest {
protected:
    // Declared before session, whose initialiser uses it, and shared so that the test can read the
    // records while the session calls into it.
    std::shared_ptr<RecordingInterceptor> recorder = std::make_shared<RecordingInterceptor>();
    ScopedManualClock manual;
    // Built by hand instead of taken from an APIClient, so that the recorder can serve as its
    // interceptor.
    HttpSession session{APIClient::makeConfiguration(), recorder, std::make_shared<TokenPreservingRedirectHandler>()};
};

TEST_F(RetryTest, ThreeUnavailableAnswersAreTriedAfterOneAndThreeSeconds)
{
    service.route("GET", "/v1/user", LoopbackService::Response::json(R"({"busy":true})", 503));
    std::optional<HttpDataResponse> answer;
    session.request(HttpRequest(HttpMethod::Get, service.url(QStringLiteral("/v1/user"))),
                    [&](const HttpDataResponse &r) { answer = r; });

    // Waits for the retry decision before moving the clock. Advancing earlier would spend the time
    // before the delay had started, and the retry would come later than the test expects.
    ASSERT_TRUE(test::waitUntil([&] { return recorder->decisions.size() == 1; }));
    // Stops a thousandth short to show that nothing goes out early, then completes the second. The
    // three-second wait is stepped the same way, which puts the attempts at 0, 1 and 4 seconds.
    manual.clock.advance(0.999);
    EXPECT_EQ(recorder->attempts.size(), 1u);
    manual.clock.advance(0.001);
    ASSERT_TRUE(test::waitUntil([&] { return recorder->decisions.size() == 2; }));
    manual.clock.advance(2.999);
    EXPECT_EQ(recorder->attempts.size(), 2u);
    manual.clock.advance(0.001);
    // The third 503 ends the sequence: the answer is delivered without the clock moving again.
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));

    ASSERT_EQ(recorder->attempts.size(), 3u);
    EXPECT_DOUBLE_EQ(recorder->attempts[1] - recorder->attempts[0], 1.0);
    EXPECT_DOUBLE_EQ(recorder->attempts[2] - recorder->attempts[0], 4.0);
    EXPECT_EQ(service.requestCount(), 3u);
    // A status failure keeps its response and body beside it, so the caller can still read what
    // the service said.
    ASSERT_TRUE(answer->failure.has_value());
    EXPECT_EQ(answer->response->statusCode, 503);
    EXPECT_EQ(answer->data, QByteArray(R"({"busy":true})"));
    // The body is valid JSON but holds no errors list, so the message is made from the status.
    const ApiError mapped = APIClient::mapError(*answer);
    EXPECT_EQ(std::get<VantrelApiError>(mapped).message, QStringLiteral("Server error 503"));
}

struct NotRetried {
    const char *why;
    int status;
    bool multipart;
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base beside the one RetryTest already has.
class NotRetriedAnswers : public RetryTest, public ::testing::WithParamInterface<NotRetried> {};

TEST_P(NotRetriedAnswers, ReachTheCallerAfterOneAttempt)
{
    service.route("*", "/v1/trovs-multipart", LoopbackService::Response::json("{}", GetParam().status));
    HttpRequest request(HttpMethod::Post, service.url(QStringLiteral("/v1/trovs-multipart")));
    // The two branches differ in the kind of body sent: a multipart upload or a small JSON object.
    if (GetParam().multipart) {
        MultipartFormData form;
        form.append("jpeg", QStringLiteral("file"), QStringLiteral("image.jpg"), QStringLiteral("image/jpg"));
        request.setMultipart(std::move(form));
    } else {
        request.setJsonBody(QJsonObject{{QStringLiteral("src"), QStringLiteral("data:")}});
    }
    std::optional<HttpDataResponse> answer;
    session.request(request, [&](const HttpDataResponse &r) { answer = r; });
    // The clock is not advanced here, so a retry scheduled by mistake would hold back the answer
    // and this wait would fail.
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->response->statusCode, GetParam().status);
    EXPECT_EQ(service.requestCount(), 1u);
    EXPECT_EQ(recorder->attempts.size(), 1u);
}

// The 502 row covers an upload and says nothing about the same status on a JSON request.
INSTANTIATE_TEST_SUITE_P(APIClient, NotRetriedAnswers,
                         ::testing::Values(NotRetried{"server error", 500, false},
                                           NotRetried{"rate limit", 429, false},
                                           NotRetried{"bad gateway on an upload", 502, true}));

TEST_F(RetryTest, CancelledRequestIsNotRetried)
{
    // The service takes the request but leaves it unanswered, which keeps it in flight until the
    // test cancels it.
    service.route("GET", "/v1/user", LoopbackService::Response::hang());
    std::optional<HttpDataResponse> answer;
    auto task = session.request(HttpRequest(HttpMethod::Get, service.url(QStringLiteral("/v1/user"))),
                                [&](const HttpDataResponse &r) { answer = r; });
    // Cancelling sooner could stop the request before it left, and the count of one below would
    // not hold.
    ASSERT_TRUE(test::waitUntil([&] { return service.requestCount() == 1; }));
    task->cancel();
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    // Ten seconds is longer than the one- and three-second delays together, so a retry left
    // pending would now be due.
    manual.clock.advance(10);
    // The condition is false on purpose: the call just gives a stray request 50 ms to reach the
    // service, and its result doesn't matter.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(service.requestCount(), 1u);
    EXPECT_EQ(recorder->attempts.size(), 1u);
    EXPECT_EQ(APIClient::mapError(*answer), ApiError(NetworkError::requestCanceled()));
}

// --- identity ---------------------------------------------------------------------

TEST(Identity, UserAgentSpellsVersionAndBuild)
{
    EXPECT_EQ(userAgentFor(QStringLiteral("1.2"), QStringLiteral("34")), QStringLiteral("Vantrel Trov MacOS App v1.2(34)"));
    EXPECT_EQ(userAgentFor(QStringLiteral("1.2"), QVariant()), QStringLiteral("Vantrel Trov MacOS App v1.2(Unknown)"));
    // A value that is not a string, such as the number 7, counts as unknown just like a missing
    // one.
    EXPECT_EQ(userAgentFor(QVariant(7), QVariant()), QStringLiteral("Vantrel Trov MacOS App vUnknown(Unknown)"));
}

TEST(Identity, MissingBuildNumberReadsEmptyButUnknownInTheUserAgent)
{
    // The third map feeds the bundle's info values. It holds a version but no build number, so the
    // two ways of reading a missing value can be compared.
    test::ScopedSettingsResources resources{QVariantMap{}, QVariantMap{},
                                            QVariantMap{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2")}}};
    const Bundle &bundle = Bundle::main();
    // QString treats null and empty as equal, so either result passes.
    EXPECT_EQ(bundleText(bundle.infoValue(QStringLiteral("CFBundleVersion"))), QString());
    EXPECT_EQ(bundleText(bundle.infoValue(QStringLiteral("CFBundleShortVersionString"))), QStringLiteral("1.2"));
    EXPECT_EQ(userAgentFor(bundle.infoValue(QStringLiteral("CFBundleShortVersionString")),
                           bundle.infoValue(QStringLiteral("CFBundleVersion"))),
              QStringLiteral("Vantrel Trov MacOS App v1.2(Unknown)"));
}

TEST(Identity, ValuesComeFromTheBuildAndTheRunningSystem)
{
    EXPECT_EQ(userAgent(), userAgentFor(appShortVersion(), appBuildNumber()));
    EXPECT_FALSE(appShortVersion().isEmpty());
    // Keeps the leading numbers, drops what follows them, and fills a missing third part with 0,
    // so "5.10" becomes "5.10.0".
    EXPECT_EQ(versionTriple(QStringLiteral("6.1.0-18-amd64")), QStringLiteral("6.1.0"));
    EXPECT_EQ(versionTriple(QStringLiteral("5.10")), QStringLiteral("5.10.0"));
    EXPECT_EQ(osVersionString().count(QLatin1Char('.')), 2);
    const auto configuration = APIClient::makeConfiguration();
    EXPECT_EQ(configuration.idleTimeout, 180);
    EXPECT_EQ(configuration.resourceTimeout, 600);
    // Holds the extra headers to the user agent alone; adding another one to the configuration
    // fails here.
    ASSERT_EQ(configuration.additionalHeaders.fields().size(), 1);
    EXPECT_EQ(configuration.additionalHeaders.value("User-Agent"), userAgent().toUtf8());
}

} // namespace
} // namespace vtt
