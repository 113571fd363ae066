/*
 * Runs the HTTP session against a loopback service inside the test process and compares both what
 * the service recorded and what the caller received. A test registers routes, sends a request
 * through send or through request followed by await, and then reads the recorded requests.
 * Together they cover headers, parameter encoding, status validation, multipart uploads and
 * retries. The retry tests put a manual clock in place before the session exists, so delays pass
 * only when the test advances them. The last test asks the retry policy directly, without any
 * network.
 */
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
#include "platform/HttpSessionTestSupport.h"
#include "platform/MainQueue.h"
#include "platform/Scheduler.h"
#include "support/LoopbackService.h"
#include "support/WaitUntil.h"

using namespace vtt;
using vtt::test::await;
using vtt::test::LoopbackService;
using vtt::test::send;
using vtt::test::waitUntil;
using Reply = LoopbackService::Response;

namespace {

// Temporary multipart files: named ones in the temporary folder, and the
// unnamed ones Qt makes with O_TMPFILE, seen as open descriptors there.
QStringList multipartFiles()
{
    // Finds files by two routes because a file made with O_TMPFILE has no directory entry. Such a
    // file shows up only as an open descriptor of this process whose link target lies in the
    // folder.
    const QString folder = FileLocations::temporaryDirectory();
    QStringList found = QDir(folder).entryList({QStringLiteral("multipart-*")}, QDir::Files);
    // QDir::System is needed to list links whose target does not exist, which is how the
    // descriptor of an unnamed file appears.
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
        const QString target = fd.symLinkTarget();
        // Named files that are open have a descriptor too; leaving them out here keeps them from
        // being counted twice.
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
    // Sent in lower case and read back below as "Vantrel-Request-Id", so the lookup must ignore
    // case.
    answer.headers.emplace_back("vantrel-request-id", "r-1");
    service.route("POST", "/v1/solve", answer);
    HttpSessionConfiguration configuration;
    configuration.additionalHeaders.set("User-Agent", "Test Agent v1(2)");
    HttpSession session(configuration);

    HttpRequest request(HttpMethod::Post, service.url("/v1/solve"), {{"accept", "application/json"}});
    request.setJsonBody(QJsonObject{{"latex", "x^2"}, {"n", 3}});
    std::optional<HttpDataResponse> result;
    bool onMain = false;
    // The thread is noted inside the callback, the only place where it can be observed. Both
    // captured locals stay alive because await does not return before the result is there.
    session.request(request, [&](const HttpDataResponse &r) {
        onMain = MainQueue::isMainThread();
        result = r;
    });
    HttpDataResponse r = await(result);

    EXPECT_TRUE(onMain);
    // The streamed text is evaluated only when the assertion fails, which is when there is a
    // failure to describe.
    ASSERT_TRUE(r.isSuccess()) << r.failure->description().toStdString();
    EXPECT_EQ(r.response->statusCode, 200);
    EXPECT_EQ(r.response->headers.value("Vantrel-Request-Id"), "r-1");
    EXPECT_EQ(QJsonDocument::fromJson(r.data).object().value("id").toString(), "abc");
    auto recorded = service.lastRequest();
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->method, "POST");
    // Compared as parsed objects, so key order and spacing in the body do not matter.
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
    // The two names differ only in case, so the request's value must replace the session's and not
    // travel beside it.
    send(session, HttpRequest(HttpMethod::Get, service.url("/"), {{"user-agent", "mine"}}));
    EXPECT_EQ(service.lastRequest()->header("User-Agent"), "mine");
}

TEST(HttpParameters, EncodesQueryComponents)
{
    // Booleans become 1 and 0, nested objects become key[inner] and arrays repeat key[] for each
    // element, with the brackets themselves escaped. The metadata row lists k before a but expects
    // a first, so nested keys are sorted as well. A large whole number such as 1234567890123 must
    // not turn into exponent notation.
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
    // The address already has a query, so the new parameters must follow it after an ampersand and
    // leave existing=1 untouched.
    HttpRequest request(HttpMethod::Get, service.url("/v1/pdfs/?existing=1"));
    request.addQueryParameters(
        QJsonObject{{"page", 2}, {"q", "a b+c&d"}, {"metadata", QJsonObject{{"source", "app"}}}, {"all", true}});
    ASSERT_TRUE(send(session, request).isSuccess());

    auto recorded = service.lastRequest();
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->target, "/v1/pdfs/?existing=1&all=1&metadata%5Bsource%5D=app&page=2&q=a%20b%2Bc%26d");
    // The service decodes the value again: the plus survives only because it was sent as %2B, and
    // the ampersand because it was sent as %26.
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
    // Keys are sorted, so address comes first although it was given second. A bare plus would be
    // read as a space by a form decoder, hence %2B.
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
    // A rejected status is a failure that still carries the response and the body, so callers can
    // read the service's own error from it.
    ASSERT_TRUE(missing.failure);
    EXPECT_EQ(missing.failure->kind, HttpFailure::Kind::StatusValidation);
    EXPECT_EQ(missing.failure->statusCode, 404);
    EXPECT_EQ(missing.response->statusCode, 404);
    EXPECT_EQ(missing.data, R"({"errors":[{"id":"invalid_trov_id","message":"no"}]})");
    EXPECT_EQ(missing.failure->description(), "Response status code was unacceptable: 404.");

    EXPECT_TRUE(send(session, HttpRequest(HttpMethod::Get, service.url("/created"))).isSuccess());

    HttpRequest unvalidated(HttpMethod::Get, service.url("/missing"));
    // With validation off, the same 404 counts as a success and the caller has to look at the
    // status itself.
    unvalidated.validatesStatus = false;
    EXPECT_TRUE(send(session, unvalidated).isSuccess());

    HttpRequest narrow(HttpMethod::Get, service.url("/created"));
    // The 201 accepted just above now lies over the upper limit and becomes a failure, so the
    // range belongs to the single request.
    narrow.maximumStatus = 200;
    EXPECT_EQ(send(session, narrow).failure->statusCode, 201);
}

TEST(HttpSession, MultipartFormArrivesWithItsParts)
{
    LoopbackService service;
    service.route("POST", "/v1/trovs-multipart", Reply::json("{}"));
    HttpSession session;
    // Holds line breaks and a line that starts with two dashes, so the part comes back whole only
    // if the body is divided at the real boundary. Zero termination cannot be relied on for such
    // bytes, so the length is passed.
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
    // Has to stop the test on a mismatch, because the lines below index both parts.
    ASSERT_EQ(recorded->parts.size(), 2u);
    EXPECT_EQ(recorded->parts[0].name, "file");
    EXPECT_EQ(recorded->parts[0].filename, "image.jpg");
    EXPECT_EQ(recorded->parts[0].contentType, "image/jpg");
    EXPECT_EQ(recorded->parts[0].content, jpeg.toStdString());
    EXPECT_EQ(recorded->parts[1].name, "options_json");
    EXPECT_EQ(recorded->parts[1].filename, "");
    // No type was given for this part, so none may be made up for it.
    EXPECT_EQ(recorded->parts[1].contentType, "");
    EXPECT_EQ(recorded->parts[1].content, R"({"formats":["text"]})");
    // The length the form computes beforehand must equal the length announced on the wire,
    // boundaries and part headers included.
    EXPECT_EQ(recorded->header("Content-Length"), std::to_string(form.contentLength()));
    EXPECT_TRUE(multipartFiles().isEmpty()); // small forms stay in memory
}

TEST(HttpSession, LargeMultipartFormIsStreamedFromATemporaryFileThatIsRemoved)
{
    // Pins the default limit; the request below lowers its own limit so that a small file can take
    // the same path.
    EXPECT_EQ(MultipartFormData::kEncodingMemoryThreshold, 10'000'000);
    LoopbackService service;
    QStringList duringUpload;
    service.route("POST", "/v1/pdfs",
                  LoopbackService::Handler([&](const LoopbackService::Request &) {
                      // Looks for temporary files while the request is still being answered, the
                      // moment when the upload's file has to exist. The result is read only after
                      // send has returned.
                      duringUpload = multipartFiles();
                      return Reply::json("{}");
                  }));
    QTemporaryDir folder;
    const QString pdfPath = folder.filePath("paper.pdf");
    QByteArray pdf(6000, '\0');
    // Multiplying by 7 and keeping the low byte runs through all 256 byte values, zero and line
    // breaks included, so any text conversion along the way would show.
    for (int i = 0; i < pdf.size(); ++i)
        pdf[i] = static_cast<char>(i * 7);
    {
        QFile file(pdfPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pdf);
    }
    MultipartFormData form;
    // The name sent differs from the name on disk and contains quotes, which would end the quoted
    // filename in the part's header if they were sent as they are.
    form.appendFile(pdfPath, "file", "paper \"final\".pdf", "application/pdf");
    form.append(R"({"formats":["docx"]})", "options_json");
    HttpRequest request(HttpMethod::Post, service.url("/v1/pdfs"));
    request.setMultipart(form);
    // The PDF alone has 6000 bytes, so the body is over this limit and must go through a file.
    request.multipartMemoryThreshold = 1000;
    HttpSession session;

    ASSERT_TRUE(send(session, request).isSuccess());
    EXPECT_EQ(duringUpload.size(), 1);
    // Checked after the answer has arrived: neither a named file nor an open descriptor may be
    // left.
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
    // The missing file is reported as a transport error, in the same way as a network failure, and
    // the count below shows that no request went out.
    EXPECT_TRUE(r.failure->isTransport(TransportError::FileDoesNotExist));
    EXPECT_EQ(service.requestCount(), 0u);
}

namespace {

// Counts attempts and stamps each one, on top of the standard retry rule.
class CountingInterceptor : public StandardRetryPolicy {
public:
    // Counts across all requests of the interceptor. It is raised before it is formatted, so the
    // first attempt is stamped 1.
    int adaptations = 0;
    // Works on a copy because the request passed in is const. Only adapt is replaced; the decision
    // to retry stays with the base class.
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
    // Declared first so that the manual clock is in place before the session is built and goes
    // away after it. Members are destroyed in reverse order, so the session also ends before the
    // service it talks to.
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
        // The callback holds this, so the object must stay where it is until the request has
        // ended.
        task = session.request(HttpRequest(HttpMethod::Get, service.url("/busy")),
                               [this](const HttpDataResponse &r) { result = r; });
        // Both conditions are needed: the service counts the request before the client has handled
        // the answer, and only then does the delay appear on the clock.
        ASSERT_TRUE(waitUntil([&] { return service.requestCount() == 1 && time.clock.pendingCount() == 1; }));
    }
};

} // namespace

TEST(HttpSession, InterceptorRetriesA503AfterItsDelay)
{
    ScopedManualClock time;
    LoopbackService service;
    // The replies are given out in order, one per request: first the 503, then the success.
    service.route("GET", "/busy", std::vector<Reply>{Reply::text("busy", 503), Reply::json(R"({"ok":1})")});
    auto interceptor = std::make_shared<CountingInterceptor>();
    HttpSession session({}, interceptor);

    std::optional<HttpDataResponse> result;
    session.request(HttpRequest(HttpMethod::Get, service.url("/busy")), [&](const HttpDataResponse &r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return service.requestCount() == 1 && time.clock.pendingCount() == 1; }));
    // Only the retry delay is pending now: nothing is sent before it is due.
    time.clock.advance(0.9);
    EXPECT_EQ(service.requestCount(), 1u);
    // Completes the full second: 0.9 left the retry waiting, and the further 0.1 makes it due.
    time.clock.advance(0.1);
    HttpDataResponse r = await(result);

    ASSERT_TRUE(r.isSuccess());
    // Counts repeats and not attempts: two requests reached the service, one of them a retry.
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
    // The first retry is due after 1 second and the second after 3 more, so the requests go out at
    // 0, 1 and 4 seconds of the manual clock.
    busy.time.clock.advance(1);
    // Waits for the second 503 to be handled; advancing the clock before its delay is pending
    // would move time past nothing.
    ASSERT_TRUE(waitUntil([&] { return busy.service.requestCount() == 2 && busy.time.clock.pendingCount() == 1; }));
    busy.time.clock.advance(2.9);
    EXPECT_EQ(busy.service.requestCount(), 2u);
    busy.time.clock.advance(0.1);
    HttpDataResponse r = await(busy.result);
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(r.failure->statusCode, 503);
    // Two retries make three requests in all, and the last 503 is handed to the caller as the
    // failure.
    EXPECT_EQ(r.retryCount, 2);
    EXPECT_EQ(busy.service.requestCount(), 3u);
}

TEST(HttpSession, CancellingAWaitingRetryEndsTheRequest)
{
    AlwaysBusy busy;
    ASSERT_NO_FATAL_FAILURE(busy.sendUntilTheFirstRetryWaits());
    busy.task->cancel();
    // Cancelling must end the request at once with its own kind of failure, without the clock
    // having moved.
    EXPECT_EQ(await(busy.result).failure->kind, HttpFailure::Kind::Cancelled);
    // Goes well past the 1 second the retry was waiting for. Events are then processed so that a
    // retry still alive would get its chance to run before the count is checked.
    busy.time.clock.advance(10);
    QCoreApplication::processEvents();
    EXPECT_EQ(busy.service.requestCount(), 1u);
}

TEST(StandardRetryPolicy, Decisions)
{
    // A failure as status validation produces it. The table passes the same code again as the
    // response's status, because the policy receives both.
    auto status = [](int code) {
        HttpFailure f;
        f.kind = HttpFailure::Kind::StatusValidation;
        f.statusCode = code;
        return f;
    };
    // A failure without any answer, so its status code is 0 and its rows have status 0.
    auto transport = [](TransportError code) {
        return HttpFailure{HttpFailure::Kind::Underlying, makeTransportError(code), 0};
    };
    HttpFailure cancelled{HttpFailure::Kind::Cancelled, makeTransportError(TransportError::Cancelled), 0};
    // Built by hand with a domain of its own, not by makeTransportError. It comes with a GET, so
    // the method is not what rules out the retry.
    HttpFailure foreign{HttpFailure::Kind::Underlying, Error{"CocoaErrorDomain", -1001, "x", {}}, 0};
    HttpRequest get(HttpMethod::Get, QUrl("https://h/x"));
    HttpRequest post(HttpMethod::Post, QUrl("https://h/x"));
    // Even an empty multipart form makes the request an upload.
    HttpRequest upload = post;
    upload.setMultipart(MultipartFormData());
    HttpRequest patch(HttpMethod::Patch, QUrl("https://h/x"));
    // Still a POST, but marked as read-only, so it may be repeated where the plain POST may not.
    HttpRequest search = post;
    search.readOnly = true;

    // A 503 is retried for POST and PATCH too, while 502, 504, timeouts and lost connections are
    // retried only for a GET or a request marked read-only. A failed DNS lookup is retried even
    // for a POST, since no connection to the host was made.
    struct Case {
        const char *name;
        HttpRequest request;
        HttpFailure failure;
        int status; // 0: no answer
        // Retries already made: 0 leads to a delay of 1 second, 1 to a delay of 3, and 2 ends the
        // attempts.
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
        // Stays empty for rows with status 0, which is how the policy sees a request that got no
        // answer.
        std::optional<HttpResponse> response;
        if (c.status)
            response = HttpResponse{c.status, c.request.url, {}};
        RetryDecision d = policy.retry(c.request, c.failure, response, c.retries);
        EXPECT_EQ(d.retry, c.retry) << c.name;
        // The delay means something only when a retry is wanted, so the zeros in the other rows
        // are never compared.
        if (c.retry) {
            EXPECT_EQ(d.delay, c.delay) << c.name;
        }
    }
}
