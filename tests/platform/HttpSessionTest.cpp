#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "platform/FileLocations.h"
#include "platform/HttpSession.h"
#include "platform/MainQueue.h"
#include "platform/Scheduler.h"
#include "support/LoopbackService.h"
#include "support/WaitUntil.h"

using namespace vtt;
using vtt::test::LoopbackService;
using vtt::test::waitUntil;
using Reply = LoopbackService::Response;

namespace {

template <typename T>
T await(std::optional<T> &slot)
{
    EXPECT_TRUE(waitUntil([&] { return slot.has_value(); }, std::chrono::seconds(20)));
    return slot.value_or(T{});
}

HttpDataResponse send(HttpSession &session, HttpRequest request)
{
    std::optional<HttpDataResponse> result;
    session.request(std::move(request), [&](const HttpDataResponse &r) { result = r; });
    return await(result);
}

// Temporary multipart files: named ones in the temporary folder, and the
// unnamed ones Qt makes with O_TMPFILE, seen as open descriptors there.
QStringList multipartFiles()
{
    const QString folder = FileLocations::temporaryDirectory();
    QStringList found = QDir(folder).entryList({QStringLiteral("multipart-*")}, QDir::Files);
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
        const QString target = fd.symLinkTarget();
        if (target.startsWith(folder + QLatin1Char('/')) && !target.contains(QLatin1String("/multipart-")))
            found << target;
    }
    return found;
}

} // namespace

TEST(HttpSession, SendsJsonAndDeliversTheAnswerOnTheMainThread)
{
    LoopbackService service;
    Reply answer = Reply::json(R"({"id":"abc"})");
    answer.headers.emplace_back("vantrel-request-id", "r-1");
    service.route("POST", "/v1/solve", answer);
    HttpSessionConfiguration configuration;
    configuration.additionalHeaders.set("User-Agent", "Test Agent v1(2)");
    HttpSession session(configuration);

    HttpRequest request(HttpMethod::Post, service.url("/v1/solve"), {{"accept", "application/json"}});
    request.setJsonBody(QJsonObject{{"latex", "x^2"}, {"n", 3}});
    std::optional<HttpDataResponse> result;
    bool onMain = false;
    session.request(request, [&](const HttpDataResponse &r) {
        onMain = MainQueue::isMainThread();
        result = r;
    });
    HttpDataResponse r = await(result);

    EXPECT_TRUE(onMain);
    ASSERT_TRUE(r.isSuccess()) << r.failure->description().toStdString();
    EXPECT_EQ(r.response->statusCode, 200);
    EXPECT_EQ(r.response->headers.value("Vantrel-Request-Id"), "r-1");
    EXPECT_EQ(QJsonDocument::fromJson(r.data).object().value("id").toString(), "abc");
    auto recorded = service.lastRequest();
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->method, "POST");
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(recorded->body)).object(),
              (QJsonObject{{"latex", "x^2"}, {"n", 3}}));
    EXPECT_EQ(recorded->header("Content-Type"), "application/json");
    EXPECT_EQ(recorded->header("User-Agent"), "Test Agent v1(2)");
    EXPECT_EQ(recorded->header("accept"), "application/json");
}

TEST(HttpSession, RequestHeadersWinOverSessionHeaders)
{
    LoopbackService service;
    service.route("GET", "/", Reply::json("{}"));
    HttpSessionConfiguration configuration;
    configuration.additionalHeaders.set("User-Agent", "session");
    HttpSession session(configuration);
    send(session, HttpRequest(HttpMethod::Get, service.url("/"), {{"user-agent", "mine"}}));
    EXPECT_EQ(service.lastRequest()->header("User-Agent"), "mine");
}

TEST(HttpParameters, EncodesQueryComponents)
{
    struct Case {
        QJsonObject parameters;
        QByteArray encoded;
    } cases[] = {
        {{{"b", 2}, {"a", "x"}}, "a=x&b=2"}, // keys ascending
        {{{"flag", true}, {"off", false}}, "flag=1&off=0"},
        {{{"q", "a b+c&d=e"}}, "q=a%20b%2Bc%26d%3De"},
        {{{"path", "/x?y"}}, "path=/x?y"}, // only ? and / stay
        {{{"r", ":#[]@!$'()*,;"}}, "r=%3A%23%5B%5D%40%21%24%27%28%29%2A%2C%3B"},
        {{{"metadata", QJsonObject{{"k", "v"}, {"a", 1}}}}, "metadata%5Ba%5D=1&metadata%5Bk%5D=v"},
        {{{"ids", QJsonArray{1, 2}}}, "ids%5B%5D=1&ids%5B%5D=2"},
        {{{"x", 1.5}, {"big", 1234567890123.0}}, "big=1234567890123&x=1.5"},
        {{{"u", QString::fromUtf8("é")}}, "u=%C3%A9"},
        {{}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(encodeUrlParameters(c.parameters), c.encoded) << c.encoded.toStdString();
}

TEST(HttpSession, QueryParametersArriveAsSent)
{
    LoopbackService service;
    service.route("GET", "/v1/pdfs/", Reply::json("[]"));
    HttpSession session;
    HttpRequest request(HttpMethod::Get, service.url("/v1/pdfs/?existing=1"));
    request.addQueryParameters(
        QJsonObject{{"page", 2}, {"q", "a b+c&d"}, {"metadata", QJsonObject{{"source", "app"}}}, {"all", true}});
    ASSERT_TRUE(send(session, request).isSuccess());

    auto recorded = service.lastRequest();
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->target, "/v1/pdfs/?existing=1&all=1&metadata%5Bsource%5D=app&page=2&q=a%20b%2Bc%26d");
    EXPECT_EQ(recorded->queryValue("q"), "a b+c&d");
    EXPECT_EQ(recorded->queryValue("metadata[source]"), "app");
}

TEST(HttpSession, FormBodyIsUrlEncoded)
{
    LoopbackService service;
    service.route("POST", "/members", Reply::json("{}"));
    HttpSession session;
    HttpRequest request(HttpMethod::Post, service.url("/members"));
    request.setFormBody(QJsonObject{{"subscribed", "true"}, {"address", "a+b@example.com"}});
    ASSERT_TRUE(send(session, request).isSuccess());
    auto recorded = service.lastRequest();
    EXPECT_EQ(recorded->body, "address=a%2Bb%40example.com&subscribed=true");
    EXPECT_EQ(recorded->header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
}

TEST(HttpSession, StatusOutsideTheAcceptedRangeFailsValidationWithItsBody)
{
    LoopbackService service;
    service.route("GET", "/missing", Reply::json(R"({"errors":[{"id":"invalid_trov_id","message":"no"}]})", 404));
    service.route("GET", "/created", Reply::json("{}", 201));
    HttpSession session;

    HttpDataResponse missing = send(session, HttpRequest(HttpMethod::Get, service.url("/missing")));
    ASSERT_TRUE(missing.failure);
    EXPECT_EQ(missing.failure->kind, HttpFailure::Kind::StatusValidation);
    EXPECT_EQ(missing.failure->statusCode, 404);
    EXPECT_EQ(missing.response->statusCode, 404);
    EXPECT_EQ(missing.data, R"({"errors":[{"id":"invalid_trov_id","message":"no"}]})");
    EXPECT_EQ(missing.failure->description(), "Response status code was unacceptable: 404.");

    EXPECT_TRUE(send(session, HttpRequest(HttpMethod::Get, service.url("/created"))).isSuccess());

    HttpRequest unvalidated(HttpMethod::Get, service.url("/missing"));
    unvalidated.validatesStatus = false;
    EXPECT_TRUE(send(session, unvalidated).isSuccess());

    HttpRequest narrow(HttpMethod::Get, service.url("/created"));
    narrow.maximumStatus = 200;
    EXPECT_EQ(send(session, narrow).failure->statusCode, 201);
}

TEST(HttpSession, MultipartFormArrivesWithItsParts)
{
    LoopbackService service;
    service.route("POST", "/v1/trovs-multipart", Reply::json("{}"));
    HttpSession session;
    const QByteArray jpeg("\xff\xd8\xff\xe0 jpeg bytes \r\n--not a boundary\r\n\xff\xd9", 36);
    MultipartFormData form;
    form.append(jpeg, "file", "image.jpg", "image/jpg");
    form.append(R"({"formats":["text"]})", "options_json");
    HttpRequest request(HttpMethod::Post, service.url("/v1/trovs-multipart"));
    request.setMultipart(form);
    EXPECT_TRUE(request.isUpload());

    ASSERT_TRUE(send(session, request).isSuccess());
    auto recorded = service.lastRequest();
    ASSERT_TRUE(recorded);
    ASSERT_EQ(recorded->parts.size(), 2u);
    EXPECT_EQ(recorded->parts[0].name, "file");
    EXPECT_EQ(recorded->parts[0].filename, "image.jpg");
    EXPECT_EQ(recorded->parts[0].contentType, "image/jpg");
    EXPECT_EQ(recorded->parts[0].content, jpeg.toStdString());
    EXPECT_EQ(recorded->parts[1].name, "options_json");
    EXPECT_EQ(recorded->parts[1].filename, "");
    EXPECT_EQ(recorded->parts[1].contentType, "");
    EXPECT_EQ(recorded->parts[1].content, R"({"formats":["text"]})");
    EXPECT_EQ(recorded->header("Content-Length"), std::to_string(form.contentLength()));
    EXPECT_TRUE(multipartFiles().isEmpty()); // small forms stay in memory
}

TEST(HttpSession, LargeMultipartFormIsStreamedFromATemporaryFileThatIsRemoved)
{
    EXPECT_EQ(MultipartFormData::kEncodingMemoryThreshold, 10'000'000);
    LoopbackService service;
    QStringList duringUpload;
    service.route("POST", "/v1/pdfs",
                  LoopbackService::Handler([&](const LoopbackService::Request &) {
                      duringUpload = multipartFiles();
                      return Reply::json("{}");
                  }));
    QTemporaryDir folder;
    const QString pdfPath = folder.filePath("paper.pdf");
    QByteArray pdf(6000, '\0');
    for (int i = 0; i < pdf.size(); ++i)
        pdf[i] = static_cast<char>(i * 7);
    {
        QFile file(pdfPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pdf);
    }
    MultipartFormData form;
    form.appendFile(pdfPath, "file", "paper \"final\".pdf", "application/pdf");
    form.append(R"({"formats":["docx"]})", "options_json");
    HttpRequest request(HttpMethod::Post, service.url("/v1/pdfs"));
    request.setMultipart(form);
    request.multipartMemoryThreshold = 1000;
    HttpSession session;

    ASSERT_TRUE(send(session, request).isSuccess());
    EXPECT_EQ(duringUpload.size(), 1);
    EXPECT_TRUE(multipartFiles().isEmpty());
    auto recorded = service.lastRequest();
    ASSERT_EQ(recorded->parts.size(), 2u);
    EXPECT_EQ(recorded->parts[0].filename, "paper %22final%22.pdf"); // a quote cannot end the parameter
    EXPECT_EQ(recorded->parts[0].content, pdf.toStdString());
    EXPECT_EQ(recorded->parts[1].content, R"({"formats":["docx"]})");
}

TEST(HttpSession, UnreadableFilePartFailsBeforeSending)
{
    LoopbackService service;
    HttpSession session;
    MultipartFormData form;
    form.appendFile("/nonexistent/file.pdf", "file", "file.pdf", "application/pdf");
    HttpRequest request(HttpMethod::Post, service.url("/v1/pdfs"));
    request.setMultipart(form);
    HttpDataResponse r = send(session, request);
    ASSERT_TRUE(r.failure);
    EXPECT_TRUE(r.failure->isTransport(TransportError::FileDoesNotExist));
    EXPECT_EQ(service.requestCount(), 0u);
}

namespace {

// Counts attempts and stamps each one, on top of the standard retry rule.
class CountingInterceptor : public StandardRetryPolicy {
public:
    int adaptations = 0;
    HttpRequest adapt(const HttpRequest &request) override
    {
        HttpRequest adapted = request;
        adapted.headers.set("X-Attempt", QByteArray::number(++adaptations));
        return adapted;
    }
};

// A service whose /busy always answers 503, and a session that retries by
// the standard rule, on a manual clock.
struct AlwaysBusy {
    ScopedManualClock time;
    LoopbackService service;
    HttpSession session{HttpSessionConfiguration{}, std::make_shared<StandardRetryPolicy>()};
    std::optional<HttpDataResponse> result;
    std::shared_ptr<HttpTask> task;

    AlwaysBusy() { service.route("GET", "/busy", Reply::text("busy", 503)); }

    // Sends a GET to /busy and returns once its first answer came and the
    // retry's delay is pending. Call it inside ASSERT_NO_FATAL_FAILURE.
    void sendUntilTheFirstRetryWaits()
    {
        task = session.request(HttpRequest(HttpMethod::Get, service.url("/busy")),
                               [this](const HttpDataResponse &r) { result = r; });
        ASSERT_TRUE(waitUntil([&] { return service.requestCount() == 1 && time.clock.pendingCount() == 1; }));
    }
};

} // namespace

TEST(HttpSession, InterceptorRetriesA503AfterItsDelay)
{
    ScopedManualClock time;
    LoopbackService service;
    service.route("GET", "/busy", std::vector<Reply>{Reply::text("busy", 503), Reply::json(R"({"ok":1})")});
    auto interceptor = std::make_shared<CountingInterceptor>();
    HttpSession session({}, interceptor);

    std::optional<HttpDataResponse> result;
    session.request(HttpRequest(HttpMethod::Get, service.url("/busy")), [&](const HttpDataResponse &r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return service.requestCount() == 1 && time.clock.pendingCount() == 1; }));
    // Only the retry delay is pending now: nothing is sent before it is due.
    time.clock.advance(0.9);
    EXPECT_EQ(service.requestCount(), 1u);
    time.clock.advance(0.1);
    HttpDataResponse r = await(result);

    ASSERT_TRUE(r.isSuccess());
    EXPECT_EQ(r.retryCount, 1);
    EXPECT_EQ(r.data, R"({"ok":1})");
    auto recorded = service.requests();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].header("X-Attempt"), "1");
    EXPECT_EQ(recorded[1].header("X-Attempt"), "2"); // adapted anew for each attempt
}

TEST(HttpSession, RetriesStopAfterTheLastAllowedOne)
{
    AlwaysBusy busy;
    ASSERT_NO_FATAL_FAILURE(busy.sendUntilTheFirstRetryWaits());
    busy.time.clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return busy.service.requestCount() == 2 && busy.time.clock.pendingCount() == 1; }));
    busy.time.clock.advance(2.9);
    EXPECT_EQ(busy.service.requestCount(), 2u);
    busy.time.clock.advance(0.1);
    HttpDataResponse r = await(busy.result);
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(r.failure->statusCode, 503);
    EXPECT_EQ(r.retryCount, 2);
    EXPECT_EQ(busy.service.requestCount(), 3u);
}

TEST(StandardRetryPolicy, Decisions)
{
    auto status = [](int code) {
        HttpFailure f;
        f.kind = HttpFailure::Kind::StatusValidation;
        f.statusCode = code;
        return f;
    };
    auto transport = [](TransportError code) {
        return HttpFailure{HttpFailure::Kind::Underlying, makeTransportError(code), 0};
    };
    HttpFailure cancelled{HttpFailure::Kind::Cancelled, makeTransportError(TransportError::Cancelled), 0};
    HttpFailure foreign{HttpFailure::Kind::Underlying, Error{"CocoaErrorDomain", -1001, "x", {}}, 0};
    HttpRequest get(HttpMethod::Get, QUrl("https://h/x"));
    HttpRequest post(HttpMethod::Post, QUrl("https://h/x"));
    HttpRequest upload = post;
    upload.setMultipart(MultipartFormData());
    HttpRequest patch(HttpMethod::Patch, QUrl("https://h/x"));
    HttpRequest search = post;
    search.readOnly = true;

    struct Case {
        const char *name;
        HttpRequest request;
        HttpFailure failure;
        int status; // 0: no answer
        int retries;
        bool retry;
        double delay;
    } cases[] = {
        {"503 first", get, status(503), 503, 0, true, 1},
        {"503 second", get, status(503), 503, 1, true, 3},
        {"503 third", get, status(503), 503, 2, false, 0},
        {"502 post", post, status(502), 502, 0, false, 0},
        {"504 post", post, status(504), 504, 0, false, 0},
        {"502 patch", patch, status(502), 502, 0, false, 0},
        {"503 post", post, status(503), 503, 0, true, 1},
        {"503 patch", patch, status(503), 503, 1, true, 3},
        {"502 read-only post", search, status(502), 502, 0, true, 1},
        {"timeout read-only post", search, transport(TransportError::TimedOut), 0, 0, true, 1},
        {"lost patch", patch, transport(TransportError::NetworkConnectionLost), 0, 0, false, 0},
        {"504", get, status(504), 504, 0, true, 1},
        {"500", get, status(500), 500, 0, false, 0},
        {"429", get, status(429), 429, 0, false, 0},
        {"upload 502", upload, status(502), 502, 0, false, 0},
        {"cancelled", get, cancelled, 0, 0, false, 0},
        {"timeout get", get, transport(TransportError::TimedOut), 0, 0, true, 1},
        {"timeout post", post, transport(TransportError::TimedOut), 0, 0, false, 0},
        {"lost get", get, transport(TransportError::NetworkConnectionLost), 0, 1, true, 3},
        {"lost post", post, transport(TransportError::NetworkConnectionLost), 0, 0, false, 0},
        {"dns post", post, transport(TransportError::DnsLookupFailed), 0, 0, true, 1},
        {"refused", get, transport(TransportError::CannotConnectToHost), 0, 0, false, 0},
        {"foreign domain", get, foreign, 0, 0, false, 0},
    };
    StandardRetryPolicy policy;
    for (const auto &c : cases) {
        std::optional<HttpResponse> response;
        if (c.status)
            response = HttpResponse{c.status, c.request.url, {}};
        RetryDecision d = policy.retry(c.request, c.failure, response, c.retries);
        EXPECT_EQ(d.retry, c.retry) << c.name;
        if (c.retry) {
            EXPECT_EQ(d.delay, c.delay) << c.name;
        }
    }
}

TEST(HttpSession, StalledAnswerTimesOutByTheSessionClock)
{
    struct Case {
        double idle;
        double resource;
        double dueAt;
    } cases[] = {{180, 600, 180}, {1000, 600, 600}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dueAt);
        ScopedManualClock time;
        LoopbackService service;
        service.route("GET", "/stall", Reply::hang());
        HttpSessionConfiguration configuration;
        configuration.idleTimeout = c.idle;
        configuration.resourceTimeout = c.resource;
        HttpSession session(configuration);
        std::optional<HttpDataResponse> result;
        session.request(HttpRequest(HttpMethod::Get, service.url("/stall")),
                        [&](const HttpDataResponse &r) { result = r; });
        ASSERT_TRUE(waitUntil([&] { return service.requestCount() == 1; }));
        time.clock.advance(c.dueAt - 1);
        QCoreApplication::processEvents();
        EXPECT_FALSE(result.has_value());
        time.clock.advance(1);
        HttpDataResponse r = await(result);
        ASSERT_TRUE(r.failure);
        EXPECT_EQ(r.failure->kind, HttpFailure::Kind::Underlying);
        EXPECT_EQ(r.failure->underlying.domain, kUrlErrorDomain);
        EXPECT_EQ(r.failure->underlying.code, -1001);
        EXPECT_TRUE(r.failure->isTransport(TransportError::TimedOut));
    }
}

TEST(HttpSession, CancellingGivesTheCancellationFailure)
{
    ScopedManualClock time;
    LoopbackService service;
    service.route("GET", "/stall", Reply::hang());
    HttpSession session;
    std::optional<HttpDataResponse> result;
    auto task = session.request(HttpRequest(HttpMethod::Get, service.url("/stall")),
                                [&](const HttpDataResponse &r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return service.requestCount() == 1; }));
    task->cancel();
    HttpDataResponse r = await(result);
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(r.failure->kind, HttpFailure::Kind::Cancelled);
    EXPECT_EQ(r.failure->underlying.code, -999);
    EXPECT_FALSE(r.failure->isTransport(TransportError::TimedOut));
    EXPECT_TRUE(task->isFinished());
    EXPECT_EQ(time.clock.pendingCount(), 0u); // its time-outs are gone
    task->cancel(); // harmless once finished
}

TEST(HttpSession, CancellingAWaitingRetryEndsTheRequest)
{
    AlwaysBusy busy;
    ASSERT_NO_FATAL_FAILURE(busy.sendUntilTheFirstRetryWaits());
    busy.task->cancel();
    EXPECT_EQ(await(busy.result).failure->kind, HttpFailure::Kind::Cancelled);
    busy.time.clock.advance(10);
    QCoreApplication::processEvents();
    EXPECT_EQ(busy.service.requestCount(), 1u);
}

TEST(HttpSession, CancelAllCompletesOnTheMainQueueAfterEveryRequest)
{
    LoopbackService service;
    service.route("GET", "/stall", Reply::hang());
    HttpSession session;
    std::vector<std::string> events;
    for (int i = 0; i < 3; ++i)
        session.request(HttpRequest(HttpMethod::Get, service.url("/stall")), [&events](const HttpDataResponse &r) {
            events.push_back(r.failure && r.failure->kind == HttpFailure::Kind::Cancelled ? "cancelled" : "other");
        });
    ASSERT_TRUE(waitUntil([&] { return service.requestCount() == 3; }));
    bool onMain = false;
    session.cancelAllRequests([&] {
        onMain = MainQueue::isMainThread();
        events.push_back("all");
    });
    ASSERT_TRUE(waitUntil([&] { return events.size() == 4; }));
    EXPECT_EQ(events, (std::vector<std::string>{"cancelled", "cancelled", "cancelled", "all"}));
    EXPECT_TRUE(onMain);
}

TEST(HttpSession, RequestFromAnotherThreadCompletesOnTheMainThread)
{
    LoopbackService service;
    service.route("GET", "/", Reply::json("{}"));
    HttpSession session;
    std::atomic<bool> done{false};
    std::atomic<bool> onMain{false};
    std::thread worker([&] {
        session.request(HttpRequest(HttpMethod::Get, service.url("/")), [&](const HttpDataResponse &r) {
            onMain = MainQueue::isMainThread() && r.isSuccess();
            done = true;
        });
    });
    worker.join();
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    EXPECT_TRUE(onMain.load());
}

TEST(HttpSession, TransportFailuresCarryTheirCodes)
{
    HttpSession session;
    QUrl refused;
    {
        LoopbackService gone;
        refused = gone.url("/");
    }
    HttpDataResponse r = send(session, HttpRequest(HttpMethod::Get, refused));
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(r.failure->kind, HttpFailure::Kind::Underlying);
    EXPECT_EQ(r.failure->underlying.code, -1004);
    EXPECT_FALSE(r.response);

    LoopbackService service;
    service.route("GET", "/drop", Reply::close());
    r = send(session, HttpRequest(HttpMethod::Get, service.url("/drop")));
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(r.failure->underlying.code, -1005);
}

// Qt sends a request again by itself when the connection closes before the
// answer; a request that is not repeatable must reach the service once.
TEST(HttpSession, ADroppedConnectionSendsARequestThatIsNotRepeatableOnce)
{
    LoopbackService service;
    service.route("*", "/drop", Reply::close());
    HttpSession session;
    QByteArray large(300'000, 'x');
    struct Case {
        const char *name;
        HttpMethod method;
        QByteArray json;       // a JSON body unless empty
        qint64 formSize;       // a multipart body of this size when > 0
        qint64 threshold;      // the form's memory threshold
        bool streams;
    } cases[] = {
        {"POST with a JSON body", HttpMethod::Post, R"({"text":"x"})", 0, 0, false},
        {"PATCH with a JSON body", HttpMethod::Patch, R"({"text":"x"})", 0, 0, false},
        {"POST without a body", HttpMethod::Post, {}, 0, 0, false},
        {"form in memory", HttpMethod::Post, {}, 1000, MultipartFormData::kEncodingMemoryThreshold, false},
        {"form through a temporary file", HttpMethod::Post, {}, 300'000, 1000, false},
        {"form read from its parts", HttpMethod::Post, {}, 300'000, 1000, true},
    };
    for (const auto &c : cases) {
        service.clearRequests();
        HttpRequest request(c.method, service.url("/drop"));
        if (!c.json.isEmpty())
            request.body = c.json;
        if (c.formSize > 0) {
            MultipartFormData form;
            form.append(large.left(c.formSize), "file", "a.jpg", "image/jpeg");
            request.setMultipart(form);
            request.multipartMemoryThreshold = c.threshold;
            request.streamsMultipart = c.streams;
        }
        HttpDataResponse r = send(session, request);
        ASSERT_TRUE(r.failure) << c.name;
        EXPECT_EQ(r.failure->underlying.code, -1005) << c.name;
        EXPECT_EQ(service.requestCount(), 1u) << c.name;
    }

    // The same bodies still arrive whole when the service answers.
    service.route("*", "/ok", Reply::json("{}"));
    HttpRequest post(HttpMethod::Post, service.url("/ok"));
    post.body = large;
    HttpDataResponse r = send(session, post);
    ASSERT_TRUE(r.isSuccess());
    EXPECT_EQ(service.lastRequest()->body.size(), large.size());
}

TEST(HttpTransportErrors, QtErrorsMapOntoUrlCodes)
{
    using E = QNetworkReply::NetworkError;
    struct Case {
        E error;
        bool offline;
        int code;
    } cases[] = {
        {E::TimeoutError, false, -1001},          {E::OperationCanceledError, false, -999},
        {E::ConnectionRefusedError, false, -1004}, {E::ConnectionRefusedError, true, -1009},
        {E::RemoteHostClosedError, false, -1005}, {E::HostNotFoundError, false, -1006},
        {E::HostNotFoundError, true, -1009},      {E::SslHandshakeFailedError, false, -1200},
        {E::ProtocolFailure, false, -1011},       {E::ProtocolUnknownError, false, -1002},
        {E::TooManyRedirectsError, false, -1007}, {E::UnknownNetworkError, false, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(static_cast<int>(transportErrorFor(static_cast<int>(c.error), c.offline)), c.code)
            << static_cast<int>(c.error);
}

namespace {

class ScriptedRedirects : public RedirectHandler {
public:
    enum class Mode { Follow, Refuse, Stamp } mode = Mode::Follow;
    int calls = 0;
    std::optional<HttpRequest> redirect(const HttpRequest &, const HttpRequest &proposed,
                                        const HttpResponse &response) override
    {
        ++calls;
        lastStatus = response.statusCode;
        if (mode == Mode::Refuse)
            return std::nullopt;
        HttpRequest next = proposed;
        if (mode == Mode::Stamp)
            next.headers.set("X-Redirected", "yes");
        return next;
    }
    int lastStatus = 0;
};

} // namespace

TEST(HttpSession, RedirectHandlerDecides)
{
    LoopbackService service;
    service.route("GET", "/old", Reply::redirect("/new?x=1", 301));
    service.route("GET", "/new", Reply::json(R"("new")"));
    auto handler = std::make_shared<ScriptedRedirects>();
    HttpSession session({}, nullptr, handler);

    HttpDataResponse followed = send(session, HttpRequest(HttpMethod::Get, service.url("/old")));
    ASSERT_TRUE(followed.isSuccess());
    EXPECT_EQ(followed.data, R"("new")");
    EXPECT_EQ(followed.request.url, service.url("/new?x=1"));
    EXPECT_EQ(handler->calls, 1);
    EXPECT_EQ(handler->lastStatus, 301);

    handler->mode = ScriptedRedirects::Mode::Stamp;
    send(session, HttpRequest(HttpMethod::Get, service.url("/old")));
    EXPECT_EQ(service.lastRequest()->header("X-Redirected"), "yes");

    handler->mode = ScriptedRedirects::Mode::Refuse;
    service.clearRequests();
    HttpDataResponse refused = send(session, HttpRequest(HttpMethod::Get, service.url("/old")));
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(refused.failure->kind, HttpFailure::Kind::StatusValidation);
    EXPECT_EQ(refused.response->statusCode, 301);
    EXPECT_EQ(service.requestCount(), 1u); // not followed
}

TEST(HttpSession, RedirectToAnotherOriginLosesTheAuthorization)
{
    LoopbackService first;
    LoopbackService other; // another port: another origin
    other.route("GET", "/there", Reply::json("{}"));
    first.route("GET", "/here", Reply::json("{}"));
    first.route("GET", "/away", Reply::redirect(other.url("/there").toString().toStdString()));
    first.route("GET", "/stay", Reply::redirect("/here", 307));
    HttpSession session;

    const HttpHeaders auth{{"Authorization", "Bearer secret"}};
    ASSERT_TRUE(send(session, HttpRequest(HttpMethod::Get, first.url("/away"), auth)).isSuccess());
    EXPECT_FALSE(other.lastRequest()->header("Authorization"));
    ASSERT_TRUE(send(session, HttpRequest(HttpMethod::Get, first.url("/stay"), auth)).isSuccess());
    EXPECT_EQ(first.lastRequest()->path, "/here");
    EXPECT_EQ(first.lastRequest()->header("Authorization"), "Bearer secret");
}

TEST(HttpSession, EndlessRedirectsFail)
{
    LoopbackService service;
    service.route("GET", "/loop", Reply::redirect("/loop"));
    HttpSessionConfiguration configuration;
    configuration.maximumRedirects = 3;
    HttpSession session(configuration);
    HttpDataResponse r = send(session, HttpRequest(HttpMethod::Get, service.url("/loop")));
    ASSERT_TRUE(r.failure);
    EXPECT_TRUE(r.failure->isTransport(TransportError::TooManyRedirects));
    EXPECT_EQ(service.requestCount(), 4u);
}

TEST(HttpRedirects, ProposedRequest)
{
    HttpRequest post(HttpMethod::Post, QUrl("https://api.example.com/v1/a?q=1"),
                     {{"Authorization", "Bearer t"}, {"Content-Type", "application/json"}});
    post.body = "{}";
    auto location = [](int status, const QByteArray &where) {
        HttpResponse r;
        r.statusCode = status;
        r.headers.set("Location", where);
        return r;
    };
    struct Case {
        const char *name;
        int status;
        QByteArray location;
        std::optional<int> failure; // transport code
        QString url;
        HttpMethod method;
        bool keepsBody;
        bool keepsAuthorization;
    } cases[] = {
        {"relative 307", 307, "/v1/b", {}, "https://api.example.com/v1/b", HttpMethod::Post, true, true},
        {"308 keeps", 308, "https://api.example.com/c", {}, "https://api.example.com/c", HttpMethod::Post, true, true},
        {"303 to get", 303, "/d", {}, "https://api.example.com/d", HttpMethod::Get, false, true},
        {"302 post to get", 302, "/e", {}, "https://api.example.com/e", HttpMethod::Get, false, true},
        {"other host", 307, "https://cdn.example.com/f", {}, "https://cdn.example.com/f", HttpMethod::Post, true,
         false},
        {"other port", 307, "https://api.example.com:8443/g", {}, "https://api.example.com:8443/g", HttpMethod::Post,
         true, false},
        {"explicit default port", 307, "https://api.example.com:443/h", {}, "https://api.example.com:443/h",
         HttpMethod::Post, true, true},
        {"to http", 302, "http://api.example.com/i", -1022, {}, HttpMethod::Post, false, false},
        {"no location", 302, "", -1010, {}, HttpMethod::Post, false, false},
        {"other scheme", 302, "file:///etc/passwd", -1010, {}, HttpMethod::Post, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = proposedRedirect(post, location(c.status, c.location));
        if (c.failure) {
            ASSERT_TRUE(r.isFailure());
            EXPECT_EQ(r.error().underlying.code, *c.failure);
            continue;
        }
        ASSERT_TRUE(r.isSuccess());
        EXPECT_EQ(r.value().url.toString(), c.url);
        EXPECT_EQ(r.value().method, c.method);
        EXPECT_EQ(r.value().body.isEmpty(), !c.keepsBody);
        EXPECT_EQ(r.value().headers.contains("Content-Type"), c.keepsBody);
        EXPECT_EQ(r.value().headers.contains("Authorization"), c.keepsAuthorization);
    }
}

TEST(HttpSession, DownloadsToAFile)
{
    LoopbackService service;
    const std::string payload(300000, 'p');
    service.route("GET", "/files/a.docx", Reply::text(payload));
    service.route("GET", "/files/missing", Reply::json(R"({"errors":[]})", 404));
    QTemporaryDir folder;
    HttpSession session;

    const QString destination = folder.filePath("nested/out/a.docx");
    std::optional<HttpDownloadResponse> result;
    session.download(HttpRequest(HttpMethod::Get, service.url("/files/a.docx")), destination,
                     [&](const HttpDownloadResponse &r) { result = r; });
    HttpDownloadResponse r = await(result);
    ASSERT_TRUE(r.isSuccess());
    EXPECT_EQ(r.fileName, destination);
    QFile file(destination);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), payload);

    const QString missing = folder.filePath("missing.docx");
    result.reset();
    session.download(HttpRequest(HttpMethod::Get, service.url("/files/missing")), missing,
                     [&](const HttpDownloadResponse &r) { result = r; });
    r = await(result);
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(r.failure->statusCode, 404);
    EXPECT_EQ(r.data, R"({"errors":[]})");
    EXPECT_FALSE(QFile::exists(missing));
}

TEST(HttpSession, CancelledDownloadLeavesNoFile)
{
    LoopbackService service;
    service.route("GET", "/slow", Reply::hang());
    QTemporaryDir folder;
    HttpSession session;
    const QString destination = folder.filePath("x.pdf");
    std::optional<HttpDownloadResponse> result;
    auto task = session.download(HttpRequest(HttpMethod::Get, service.url("/slow")), destination,
                                 [&](const HttpDownloadResponse &r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return service.requestCount() == 1; }));
    task->cancel();
    EXPECT_EQ(await(result).failure->kind, HttpFailure::Kind::Cancelled);
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(HttpSession, DownloadEdgeCases)
{
    LoopbackService service;
    service.route("GET", "/empty", Reply::text("", 200));
    QTemporaryDir folder;
    QFile blocker(folder.filePath("plain-file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    struct Case {
        QString destination;
        std::optional<int> failure;
    } cases[] = {
        {folder.filePath("empty.txt"), {}},                  // an empty body still leaves a file
        {folder.filePath("plain-file/under/it.txt"), -3000}, // its folder cannot be made
    };
    HttpSession session;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.destination.toStdString());
        std::optional<HttpDownloadResponse> result;
        session.download(HttpRequest(HttpMethod::Get, service.url("/empty")), c.destination,
                         [&](const HttpDownloadResponse &r) { result = r; });
        HttpDownloadResponse r = await(result);
        if (c.failure) {
            ASSERT_TRUE(r.failure);
            EXPECT_EQ(r.failure->underlying.code, *c.failure);
            EXPECT_FALSE(QFile::exists(c.destination));
        } else {
            ASSERT_TRUE(r.isSuccess());
            EXPECT_TRUE(QFile::exists(c.destination));
            EXPECT_EQ(QFileInfo(c.destination).size(), 0);
        }
    }
}
