// The analytics sender against a local service: routing by type, the two
// request forms, the queue after successes and failures, and the token.
#include <QJsonArray>
#include <gtest/gtest.h>

#include "AnalyticsTestSupport.h"
#include "analytics/VantrelAnalytics.h"
#include "foundation/UserSession.h"
#include "session/SessionFakes.h"
#include "support/LoopbackService.h"
#include "support/TestResources.h"
#include "support/WaitUntil.h"

using namespace vtt;
using test::LoopbackService;
using test::makeEvent;
using Response = LoopbackService::Response;

namespace {

// Each test drives a real facade, store and pair of services over HTTP to a local service inside
// the test. The event lists and the current UserSession are reached through static calls and
// outlive the fixture object, so both are reset around each test.
class AnalyticsSender : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared before the test as well as after it, because the list assertions compare the
        // whole stored list and an event left by another suite would break them.
        test::clearEventQueue();
        // Both routes succeed by default. A test that needs a failure routes the same method and
        // path again, and the later reply takes over.
        service.route("POST", "/v1/events", Response::json(R"({})"));
        service.route("POST", "/v1/logs", Response::json(R"({"message":"ok"})"));
    }
    void TearDown() override
    {
        // Without this reset, tok-123 from one test would turn up in the Authorization header of
        // the next, and the test without a session would fail.
        UserSession::setCurrent(nullptr);
        test::clearEventQueue();
    }

    // Queues the events and flushes.
    void schedule(const QList<VantrelEventv2> &events)
    {
        // Events only enter the store here. The test calls sendScheduledEvents() itself, which
        // leaves room to prepare processingEvents first.
        for (const VantrelEventv2 &event : events)
            analytics->store().addEvent(event);
    }
    bool settled(std::size_t requests)
    {
        // Both conditions are needed. The request count can be reached while the reply is still on
        // its way, before the facade has updated its lists, and the in-flight list is also empty
        // before a flush starts. Using >= lets a surplus request through here; the exact counts in
        // the tests catch it.
        return test::waitUntil([&] {
            return service.requestCount() >= requests && analytics->processingEvents().isEmpty();
        });
    }
    LoopbackService::Request onlyRequest()
    {
        // ASSERT_* cannot be used in a function that returns a value, so a wrong count is recorded
        // and the test goes on. The empty Request then makes later comparisons fail instead of
        // reading an empty optional.
        EXPECT_EQ(service.requestCount(), 1u);
        return service.lastRequest().value_or(LoopbackService::Request{});
    }
    static QJsonObject logEntry(const LoopbackService::Request &request)
    {
        // Unwraps a body of the form {"logs":[{...}]}. With an empty or missing array, at(0) gives
        // an undefined value and the result is an empty object, so callers see missing keys rather
        // than a crash.
        const QJsonArray logs = test::objectOf(request.body).value("logs").toArray();
        EXPECT_EQ(logs.size(), 1);
        return logs.at(0).toObject();
    }
    QJsonObject sentEntry(VantrelEventType type, const EventMetadata &metadata)
    {
        // Carries one event through store, flush and service, then returns the entry that arrived.
        // It fits only event types routed to /v1/logs, and must be the first traffic of a test
        // because onlyRequest() expects a total of exactly one request.
        schedule({makeEvent(type, metadata)});
        analytics->sendScheduledEvents();
        EXPECT_TRUE(settled(1));
        const auto request = onlyRequest();
        EXPECT_EQ(request.path, "/v1/logs");
        return logEntry(request);
    }

    // Declaration order matters. The resources below read service.baseUrl() while being built, so
    // the service has to exist first; on destruction the order is reversed and the fixture lets go
    // of the facade before the sessions and the service.
    LoopbackService service;
    test::ScopedSettingsResources resources{QVariantMap{{QStringLiteral("ServerBaseURL"), service.baseUrl()}}};
    // The install and login service gets one session and the log service the other. Neither is
    // given a token here; tests that want one set it through UserSession::setCurrent.
    HttpSession anonymous;
    HttpSession authenticated;
    std::shared_ptr<VantrelAnalytics> analytics = std::make_shared<VantrelAnalytics>(
        std::make_shared<AppUnathorizedEventsApiService>(anonymous), std::make_shared<AppLogsApiService>(authenticated),
        std::make_shared<PlistFileBasedEventStore>());
};

} // namespace

TEST_F(AnalyticsSender, AFlushSkipsEventsInFlight)
{
    const VantrelEventv2 a = makeEvent(VantrelEventType::appStart);
    const VantrelEventv2 b = makeEvent(VantrelEventType::logout);
    const VantrelEventv2 c = makeEvent(VantrelEventType::upgradePrompt);
    schedule({a, b, c});
    // Marks b as already being sent before the first flush, although no request for it exists.
    analytics->setProcessingEvents({VantrelEvent(b)});

    analytics->sendScheduledEvents();
    // b was there already, and the flush adds a and c, which makes 3.
    EXPECT_EQ(analytics->processingEvents().size(), 3);
    analytics->sendScheduledEvents(); // nothing new while they run
    // settled() would time out here, because no reply will ever take b off the in-flight list. The
    // wait is for a and c to finish, which leaves 1.
    ASSERT_TRUE(test::waitUntil([&] { return analytics->processingEvents().size() == 1; }));
    // One request each for a and c. A third would mean that b was sent or that the second flush
    // repeated an event still in flight.
    EXPECT_EQ(service.requestCount(), 2u);
    EXPECT_EQ(test::scheduledEvents(), QList<VantrelEventv2>{b});
}

TEST_F(AnalyticsSender, AnInstallGoesToEventsWithoutTokenAndIsFinished)
{
    // A session with a token is current on purpose. Without it, the missing Authorization header
    // below would prove nothing.
    UserSession::setCurrent(UserSession::create({QStringLiteral("ada@example.com"), QStringLiteral("tok-123")}, {}, {},
                                                std::nullopt, std::nullopt, std::nullopt,
                                                std::make_shared<test::CountingStorage>(),
                                                std::make_shared<test::FakeUserApi>()));
    const VantrelEventv2 install = makeEvent(VantrelEventType::install);
    schedule({install});
    analytics->sendScheduledEvents();
    ASSERT_TRUE(settled(1));

    const auto request = onlyRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/events");
    EXPECT_FALSE(request.header("Authorization"));
    EXPECT_EQ(request.header("Content-Type").value_or(""), "application/json");
    const QJsonObject body = test::objectOf(request.body);
    // QJsonObject returns its keys sorted, hence the alphabetical list. Comparing the full list
    // also shows that empty metadata adds no "metadata" key.
    EXPECT_EQ(body.keys(), (QStringList{"app_id", "name", "platform", "platform_version", "version"}));
    EXPECT_EQ(body.value("app_id").toString(), install.appId);
    EXPECT_EQ(body.value("name").toString(), "install");
    EXPECT_EQ(body.value("platform").toString(), "mac");
    EXPECT_EQ(body.value("platform_version").toString(), "6.1.0");
    EXPECT_EQ(body.value("version").toString(), "2.9.1(412)");

    EXPECT_TRUE(test::scheduledEvents().isEmpty());
    // A sent install moves from the scheduled to the finished list instead of vanishing. That
    // record is what keeps trackInstall() from making a second one.
    EXPECT_EQ(test::finishedEvents(), QList<VantrelEventv2>{install});
}

TEST_F(AnalyticsSender, AFirstLoginCarriesTheEmailInItsMetadata)
{
    schedule({makeEvent(VantrelEventType::initialLogin, {{QStringLiteral("user_email"), QStringLiteral("ada@example.com")}})});
    analytics->sendScheduledEvents();
    ASSERT_TRUE(settled(1));
    const QJsonObject body = test::objectOf(onlyRequest().body);
    // Metadata travels as a nested object under its stored key names, and the key appears because
    // this event has an entry.
    EXPECT_EQ(body.value("metadata").toObject(), (QJsonObject{{"user_email", "ada@example.com"}}));
    EXPECT_EQ(test::finishedEvents().size(), 1);
}

TEST_F(AnalyticsSender, AnEarlierFormEventIsSentWithoutPlatformVersion)
{
    // The v1 form is built without a platform version. The key has to be left out altogether, not
    // sent empty, while the v2 install above does send it. body() is static, so no request is
    // needed.
    const VantrelEventv1 old{QStringLiteral("OLD"), QStringLiteral("A"), VantrelEventType::install,
                             QStringLiteral("mac"), QStringLiteral("2.0"), {}};
    EXPECT_FALSE(AppUnathorizedEventsApiService::body(VantrelEvent(old)).contains("platform_version"));
}

TEST_F(AnalyticsSender, AnAppStartIsOneLogEntryWithTokenAndUserAgent)
{
    UserSession::setCurrent(UserSession::create({QStringLiteral("ada@example.com"), QStringLiteral("tok-123")}, {}, {},
                                                std::nullopt, std::nullopt, std::nullopt,
                                                std::make_shared<test::CountingStorage>(),
                                                std::make_shared<test::FakeUserApi>()));
    // The timestamp is stored as text but has to go out as a JSON number. This value is too large
    // for 32 bits, so a conversion through int would not survive the exact comparison below.
    const QJsonObject entry = sentEntry(VantrelEventType::appStart, {{QStringLiteral("timestamp"), QStringLiteral("1700000000123")}});
    EXPECT_EQ(entry.keys(), (QStringList{"event", "timestamp"}));
    EXPECT_TRUE(entry.value("timestamp").isDouble());
    EXPECT_EQ(entry.value("timestamp").toInteger(), 1700000000123);
    EXPECT_EQ(entry.value("event").toString(), "app_start");

    const auto request = service.lastRequest().value();
    EXPECT_EQ(request.header("Authorization").value_or(""), "Bearer tok-123");
    // The version part is "v" followed by the version text makeEvent() gives the event,
    // 2.9.1(412).
    EXPECT_EQ(request.header("User-Agent").value_or(""), "Vantrel Trov MacOS App v2.9.1(412)");
    EXPECT_TRUE(test::scheduledEvents().isEmpty());
    // Unlike an install, a delivered log event leaves the queue without a trace in the finished
    // list, so the same type can be queued again and again.
    EXPECT_TRUE(test::finishedEvents().isEmpty());
}

TEST_F(AnalyticsSender, WithoutASessionTheBearerIsEmpty)
{
    sentEntry(VantrelEventType::logout, {});
    // The blank after the word is optional white space on the wire.
    EXPECT_EQ(service.lastRequest()->header("Authorization").value_or("none"), "Bearer");
    // Built directly, the header value still ends in its blank. The fallback "none" above tells a
    // missing header from one with an empty token.
    const VantrelEvent event(makeEvent(VantrelEventType::logout));
    EXPECT_EQ(AppLogsApiService::headers(event, service.url("/v1/logs")).value("Authorization"), "Bearer ");
}

TEST(AnalyticsLogHeaders, TheTokenGoesOnlyWhereTheServiceAddressMayCarryIt)
{
    // The requested address lies under the configured base address and a session with a token is
    // current, yet the bearer stays empty for this plain http host. The loopback address of the
    // fixture does receive tok-123.
    test::ScopedSettingsResources resources{QVariantMap{{QStringLiteral("ServerBaseURL"), QStringLiteral("http://api.vantrel.test")}}};
    UserSession::setCurrent(UserSession::create({QStringLiteral("ada@example.com"), QStringLiteral("tok-123")}, {}, {},
                                                std::nullopt, std::nullopt, std::nullopt,
                                                std::make_shared<test::CountingStorage>(),
                                                std::make_shared<test::FakeUserApi>()));
    const VantrelEvent event(makeEvent(VantrelEventType::appStart));
    EXPECT_EQ(AppLogsApiService::headers(event, QUrl("http://api.vantrel.test/v1/logs")).value("Authorization"), "Bearer ");
    // This is a plain TEST without the fixture's TearDown, so the session has to be reset by hand.
    UserSession::setCurrent(nullptr);
}

TEST_F(AnalyticsSender, LogEntriesByType)
{
    // Each row gives an event's text metadata and the full entry expected from it. Absent values
    // follow the type: a copy with neither key sends a null format, one with just a delimiter
    // sends "unknown", and a missing new version becomes "vunspecified" because "v" is put in
    // front of the fallback too. For a created item, missing text becomes "" and a missing or
    // unreadable number becomes 0, as with status code "x".
    struct Case {
        const char *why;
        VantrelEventType type;
        EventMetadata metadata;
        const char *expected; // the entry as JSON
    } cases[] = {
        {"message without text", VantrelEventType::customMessage,
         {{"timestamp", "5"}, {"data.level", "error"}, {"data.source.object", "webView"}},
         R"({"timestamp":5,"message":"","level":"error","data":{"source_object":"webView"}})"},
        {"message", VantrelEventType::customMessage,
         {{"timestamp", "5"}, {"data.message", "boom"}, {"data.level", "info"}, {"data.source.object", "api"}},
         R"({"timestamp":5,"message":"boom","level":"info","data":{"source_object":"api"}})"},
        {"copy without format or delimiter", VantrelEventType::copyToClipboard, {{"timestamp", "5"}},
         R"({"timestamp":5,"event":"copy_to_clipboard","data":{"format":null}})"},
        {"copy with delimiter, no format", VantrelEventType::copyToClipboard, {{"timestamp", "5"}, {"data.delimiter", "$"}},
         R"({"timestamp":5,"event":"copy_to_clipboard","data":{"format":"unknown","delimiter":"$"}})"},
        {"copy", VantrelEventType::copyToClipboard, {{"timestamp", "5"}, {"data.format", "latex_ocr"}, {"data.delimiter", ""}},
         R"({"timestamp":5,"event":"copy_to_clipboard","data":{"format":"latex_ocr","delimiter":""}})"},
        {"installed version unknown", VantrelEventType::installNewAppVersion, {{"timestamp", "5"}},
         R"({"timestamp":5,"event":"install_new_app_version","data":{"new_app_version":"vunspecified"}})"},
        {"installed version", VantrelEventType::installNewAppVersion, {{"timestamp", "5"}, {"data.new_app_version", "3.0"}},
         R"({"timestamp":5,"event":"install_new_app_version","data":{"new_app_version":"v3.0"}})"},
        {"found version is not sent", VantrelEventType::foundNewAppVersion, {{"timestamp", "5"}, {"data.found_version", "3.0"}},
         R"({"timestamp":5,"event":"found_new_app_version"})"},
        {"upgrade action", VantrelEventType::upgradePromptAction, {{"timestamp", "5"}, {"data.button_id", "403_upgrade"}},
         R"({"timestamp":5,"event":"upgrade_prompt_action","data":{"button_id":"403_upgrade"}})"},
        {"created item", VantrelEventType::createTrov,
         {{"timestamp", "7"}, {"data.request_id", "r1"}, {"data.status_code", "200"}, {"data.trov_id", "t1"},
          {"data.input_type", "crop"}, {"time_ms.server_read_request_body", "12"}, {"time_ms.server_ocr_api_response", "34"},
          {"time_ms.trov_api_response", "56"}, {"time_ms.rendering", "-3"}},
         R"({"timestamp":7,"event":"create_trov","data":{"request_id":"r1","status_code":200,"trov_id":"t1","input_type":"crop"},
             "time_ms":{"server_read_request_body":12,"server_ocr_api_response":34,"trov_api_response":56,"rendering":-3}})"},
        {"created item, nothing known", VantrelEventType::createTrov, {{"data.status_code", "x"}},
         R"({"timestamp":0,"event":"create_trov","data":{"request_id":"","status_code":0,"trov_id":"","input_type":""},
             "time_ms":{"server_read_request_body":0,"server_ocr_api_response":0,"trov_api_response":0,"rendering":0}})"},
        {"pdf time-out", VantrelEventType::pdfUploadTimeout,
         {{"timestamp", "5"}, {"data.kind", "upload"}, {"data.file_size_bytes", "1024"}, {"data.elapsed_ms", "9000"},
          {"data.error_code", "-1001"}, {"data.attempt", "2"}},
         R"({"timestamp":5,"event":"pdf_upload_timeout","data":{"kind":"upload","file_size_bytes":1024,"elapsed_ms":9000,"error_code":-1001,"attempt":2}})"},
        {"sync failure", VantrelEventType::trovSyncFailure,
         {{"timestamp", "5"}, {"data.kind", "remove_trov"}, {"data.trov_id", "t9"}, {"data.error_type", "timeout"},
          {"data.disposition", "retry"}},
         R"({"timestamp":5,"event":"trov_sync_failure","data":{"kind":"remove_trov","trov_id":"t9","error_type":"timeout","disposition":"retry"}})"},
    };
    for (const Case &c : cases) {
        const VantrelEvent event(makeEvent(c.type, c.metadata));
        const auto parameters = AppLogsApiService::parameters(event);
        // The optional is dereferenced next, so a missing result has to stop the test here; c.why
        // names the row.
        ASSERT_TRUE(parameters) << c.why;
        const QJsonArray logs = parameters->value("logs").toArray();
        ASSERT_EQ(logs.size(), 1) << c.why;
        // Comparing parsed objects makes key order and spacing irrelevant, while a surplus key
        // still fails the row. The found_version row relies on this: its metadata must not appear
        // in the entry.
        EXPECT_EQ(logs.at(0).toObject(), QJsonDocument::fromJson(c.expected).object()) << c.why;
    }
    // A type that has no log entry form yields no value rather than an empty body.
    EXPECT_FALSE(AppLogsApiService::parameters(VantrelEvent(makeEvent(VantrelEventType::initialSignup))));
}

TEST_F(AnalyticsSender, AMessageWithoutTextIsPostedEmptyAndWithoutEvent)
{
    const QJsonObject entry = sentEntry(VantrelEventType::customMessage, {{QStringLiteral("timestamp"), QStringLiteral("1")}});
    // toString() returns its argument when the value is missing or not a string, so "absent"
    // separates a message that was left out from one sent empty.
    EXPECT_EQ(entry.value("message").toString("absent"), "");
    EXPECT_FALSE(entry.contains("event"));
}

TEST_F(AnalyticsSender, ARejectedEventStaysScheduledAndGoesAgainAtTheNextFlush)
{
    // Replaces the successful default for this path until the route is set again below.
    service.route("POST", "/v1/logs", Response::json(R"({"message":"no"})", 500));
    const VantrelEventv2 start = makeEvent(VantrelEventType::appStart);
    schedule({start});
    analytics->sendScheduledEvents();
    ASSERT_TRUE(settled(1));
    // A failed event leaves the in-flight list, which is why settled() returned, but stays
    // scheduled. Had it stayed in flight, the next flush would skip it.
    EXPECT_EQ(test::scheduledEvents(), QList<VantrelEventv2>{start});

    service.route("POST", "/v1/logs", Response::json(R"({"message":"ok"})"));
    analytics->sendScheduledEvents();
    // The service counts from the start of the test: one rejected request and one accepted make 2.
    // An exact 2 afterwards also shows that there was no extra attempt between the flushes.
    ASSERT_TRUE(settled(2));
    EXPECT_EQ(service.requestCount(), 2u);
    EXPECT_TRUE(test::scheduledEvents().isEmpty());
}

TEST_F(AnalyticsSender, ALostConnectionKeepsTheInstallQueued)
{
    // The connection closes without an HTTP answer. The service still counts the request, so
    // settled(1) can succeed.
    service.route("POST", "/v1/events", Response::close());
    schedule({makeEvent(VantrelEventType::install)});
    analytics->sendScheduledEvents();
    ASSERT_TRUE(settled(1));
    EXPECT_EQ(test::scheduledEvents().size(), 1);
    // If a lost install were marked finished, trackInstall() would take it as done and it would
    // not be sent again.
    EXPECT_TRUE(test::finishedEvents().isEmpty());
}

TEST(AnalyticsFacade, ACompletionAfterTheFacadeIsGoneDoesNothing)
{
    test::clearEventQueue();
    // One object plays both services and keeps the completions, so the test can run them at a
    // moment of its choosing.
    auto held = std::make_shared<test::HeldAnalyticsService>();
    auto analytics = std::make_shared<VantrelAnalytics>(held, held, std::make_shared<PlistFileBasedEventStore>());
    analytics->store().addEvent(makeEvent(VantrelEventType::appStart));
    analytics->store().addEvent(makeEvent(VantrelEventType::install));
    analytics->sendScheduledEvents();
    ASSERT_EQ(held->completions.size(), 2);
    // Drops the test's reference to the facade while its two completions are still waiting in
    // held. They must neither keep the facade alive nor touch it once it is gone.
    analytics.reset();
    // std::nullopt reports success. A live facade would now take both events off the queue and
    // list the install as finished, so the unchanged lists below show that nothing ran.
    for (const auto &completion : held->completions)
        completion(std::nullopt);
    EXPECT_EQ(test::scheduledEvents().size(), 2);
    EXPECT_TRUE(test::finishedEvents().isEmpty());
    test::clearEventQueue();
}

TEST(AnalyticsFacade, EachEventGoesToTheServiceOfItsType)
{
    test::clearEventQueue();
    auto events = std::make_shared<test::HeldAnalyticsService>();
    auto logs = std::make_shared<test::HeldAnalyticsService>();
    auto analytics = std::make_shared<VantrelAnalytics>(events, logs, std::make_shared<PlistFileBasedEventStore>());
    // Queues one event for each type code from 0 to 14, 15 in total, with the code in its uid so
    // that the sent lists show where each went. The dereference requires every code in this range
    // to have a type.
    for (int code = 0; code <= 14; ++code)
        analytics->store().addEvent(makeEvent(*eventTypeFromCode(code), {}, QStringLiteral("E%1").arg(code)));
    analytics->sendScheduledEvents();
    EXPECT_EQ(events->sent, (QStringList{"E0", "E1", "E2"}));
    // Codes 0 to 2 went to the events service, which leaves 15 - 3 = 12 for the log service.
    EXPECT_EQ(logs->sent.size(), 12);
    EXPECT_EQ(logs->sent.front(), "E3");

    // A failure for E3 ends its flight, from 15 to 14, but leaves all 15 scheduled.
    logs->completions.front()(ApiError(NetworkError::connectionLost()));
    EXPECT_EQ(analytics->processingEvents().size(), 14);
    EXPECT_EQ(test::scheduledEvents().size(), 15);
    // Success for E0 lowers both counts, in flight from 14 to 13 and scheduled from 15 to 14, and
    // adds E0 to the finished list.
    events->completions.front()(std::nullopt);
    EXPECT_EQ(analytics->processingEvents().size(), 13);
    EXPECT_EQ(test::scheduledEvents().size(), 14);
    EXPECT_EQ(test::finishedEvents().size(), 1);
    test::clearEventQueue();
}
