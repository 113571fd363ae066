// HttpSession: time-outs, cancelling, threads, transport failures, redirects and downloads.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>
#include <utility>

#include "platform/DispatchQueue.h"
#include "platform/FileLocations.h"
#include "platform/HttpDownloadSink.h"
#include "platform/HttpSession.h"
#include "platform/HttpSessionTestSupport.h"
#include "platform/MainQueue.h"
#include "platform/Scheduler.h"
#include "support/HeldQueue.h"
#include "support/LoopbackService.h"
#include "support/WaitUntil.h"

using namespace vtt;
using vtt::test::await;
using vtt::test::LoopbackService;
using vtt::test::send;
using vtt::test::waitUntil;
using Reply = LoopbackService::Response;

// A hung answer must end at the earlier of the two time-outs, and the manual clock makes that
// exact: nothing is reported one second before the due time, and the failure arrives once that
// last second has passed.
TEST(HttpSession, StalledAnswerTimesOutByTheSessionClock)
{
    // dueAt is the smaller of the two limits. With 180 and 600 the idle limit ends the request at
    // 180; with 1000 and 600 the idle limit would come too late, so the limit on the whole request
    // ends it at 600.
    struct Case {
        double idle;
        double resource;
        double dueAt;
    } cases[] = {{180, 600, 180}, {1000, 600, 600}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dueAt);
        // Declared before the session, so the session is built while the manual clock is in place
        // and is destroyed before the clock goes.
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
        // The clock is moved only once the service holds the request, so what runs out is the wait
        // for an answer and not some earlier step.
        ASSERT_TRUE(waitUntil([&] { return service.requestCount() == 1; }));
        // Stops at 179 or 599. Events are then processed so that a completion posted too early
        // would have run before the check; without that the check could pass merely because
        // nothing had been delivered yet.
        time.clock.advance(c.dueAt - 1);
        QCoreApplication::processEvents();
        EXPECT_FALSE(result.has_value());
        time.clock.advance(1);
        HttpDataResponse r = await(result);
        ASSERT_TRUE(r.failure);
        EXPECT_EQ(r.failure->kind, HttpFailure::Kind::Underlying);
        EXPECT_EQ(r.failure->underlying.domain, kUrlErrorDomain);
        EXPECT_EQ(r.failure->underlying.code, -1001);
        // The same failure seen through the typed helper, which has to agree with the raw domain
        // and code checked above.
        EXPECT_TRUE(r.failure->isTransport(TransportError::TimedOut));
    }
}

// The route hangs and the manual clock is not advanced here, so the cancel is what brings the
// completion. A cancelled request still calls its completion, with a failure of its own kind.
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
    // Both a cancel and a time-out abandon an unfinished request, so callers need to be able to
    // tell them apart.
    EXPECT_FALSE(r.failure->isTransport(TransportError::TimedOut));
    EXPECT_TRUE(task->isFinished());
    EXPECT_EQ(time.clock.pendingCount(), 0u); // its time-outs are gone
    task->cancel(); // harmless once finished
}

// Completions and the final callback write into one list, so the order of its entries is the
// proof: three cancellations first, then "all".
TEST(HttpSession, CancelAllCompletesOnTheMainQueueAfterEveryRequest)
{
    LoopbackService service;
    service.route("GET", "/stall", Reply::hang());
    HttpSession session;
    std::vector<std::string> events;
    // The returned tasks are dropped at once. The requests must go on without them, since the wait
    // below needs three of them to arrive.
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
    // Waits for four entries rather than for "all" alone. If "all" came too early, the late
    // cancellations would still be collected and the comparison would show the wrong order.
    ASSERT_TRUE(waitUntil([&] { return events.size() == 4; }));
    EXPECT_EQ(events, (std::vector<std::string>{"cancelled", "cancelled", "cancelled", "all"}));
    EXPECT_TRUE(onMain);
}

// The request starts on a worker, but its completion must run on the main thread. The main thread
// sits in join() while the worker makes the call, so request() must not wait for the main loop to
// do something, or both threads would hang.
TEST(HttpSession, RequestFromAnotherThreadCompletesOnTheMainThread)
{
    LoopbackService service;
    service.route("GET", "/", Reply::json("{}"));
    HttpSession session;
    // Atomic because the thread that runs the completion is the very thing under test: a
    // completion on the wrong thread should give a failed check and not a data race.
    std::atomic<bool> done{false};
    std::atomic<bool> onMain{false};
    std::thread worker([&] {
        session.request(HttpRequest(HttpMethod::Get, service.url("/")), [&](const HttpDataResponse &r) {
            // Stored before done is set, so once the wait below sees done, this value is final. It
            // also takes in the success of the request, so one flag covers both conditions.
            onMain = MainQueue::isMainThread() && r.isSuccess();
            done = true;
        });
    });
    worker.join();
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    EXPECT_TRUE(onMain.load());
}

// Two ways to fail without an answer, which must carry different codes: no one listening at the
// port gives -1004, and a connection accepted and then closed gives -1005.
TEST(HttpSession, TransportFailuresCarryTheirCodes)
{
    HttpSession session;
    QUrl refused;
    {
        // The service lives just long enough to hand out its address. When the block ends it is
        // gone, and the kept URL points to a port that refuses the connection.
        LoopbackService gone;
        refused = gone.url("/");
    }
    HttpDataResponse r = send(session, HttpRequest(HttpMethod::Get, refused));
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(r.failure->kind, HttpFailure::Kind::Underlying);
    EXPECT_EQ(r.failure->underlying.code, -1004);
    // No answer came, so there must be no response object either, not even an empty one.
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
    // Serves both parts of the test: its first bytes fill the forms of the cases, and the whole of
    // it is the body of the closing request.
    QByteArray large(300'000, 'x');
    struct Case {
        const char *name;
        HttpMethod method;
        QByteArray json;       // a JSON body unless empty
        qint64 formSize;       // a multipart body of this size when > 0
        // Picks the way a form is encoded. 1000 bytes stay in memory under the default threshold,
        // while 300,000 bytes exceed a threshold of 1000 and take the route through a file or
        // straight from the parts.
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
        // The service is shared by the cases, so the count has to start at zero for each, or the
        // check for exactly one request would fail from the second case on.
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
        // The actual point of the test: the failure code alone would look the same if the request
        // had been sent twice and dropped twice.
        EXPECT_EQ(service.requestCount(), 1u) << c.name;
    }

    // The same bodies still arrive whole when the service answers.
    service.route("*", "/ok", Reply::json("{}"));
    // Uses the same session after six dropped connections, which shows that the guard against
    // resending neither breaks later requests nor cuts a body of 300,000 bytes short.
    HttpRequest post(HttpMethod::Post, service.url("/ok"));
    post.body = large;
    HttpDataResponse r = send(session, post);
    ASSERT_TRUE(r.isSuccess());
    EXPECT_EQ(service.lastRequest()->body.size(), large.size());
}

// Checks the mapping as a plain function, without a network. An error without a code of its own,
// such as the unknown network error, comes out as -1.
TEST(HttpTransportErrors, QtErrorsMapOntoUrlCodes)
{
    using E = QNetworkReply::NetworkError;
    struct Case {
        E error;
        // Being offline changes the result for a refused connection (-1004 becomes -1009) and for
        // a host that is not found (-1006 becomes -1009), as the real cause is then the missing
        // network.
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

// A redirect handler whose decision the test switches between requests through mode. It also
// records how often it was asked and the status of the last redirect, so the test can check what
// the session passed in.
class ScriptedRedirects : public RedirectHandler {
public:
    enum class Mode { Follow, Refuse, Stamp } mode = Mode::Follow;
    int calls = 0;
    std::optional<HttpRequest> redirect(const HttpRequest &, const HttpRequest &proposed,
                                        const HttpResponse &response) override
    {
        // Counted before the mode is looked at, so a refused redirect counts as a call too.
        ++calls;
        lastStatus = response.statusCode;
        if (mode == Mode::Refuse)
            return std::nullopt;
        // The proposed request is const, so a header can be added only to a copy. In Follow mode
        // the copy goes back unchanged.
        HttpRequest next = proposed;
        if (mode == Mode::Stamp)
            next.headers.set("X-Redirected", "yes");
        return next;
    }
    int lastStatus = 0;
};

} // namespace

// Runs the same redirect from /old to /new through the three modes. The test keeps its own shared
// pointer to the handler, so it can change the mode and read the counters while the session uses
// it.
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
    // The answer reports the request that was finally answered, not the one first sent; the
    // relative target has been resolved against the service's address with its query kept.
    EXPECT_EQ(followed.request.url, service.url("/new?x=1"));
    EXPECT_EQ(handler->calls, 1);
    EXPECT_EQ(handler->lastStatus, 301);

    handler->mode = ScriptedRedirects::Mode::Stamp;
    send(session, HttpRequest(HttpMethod::Get, service.url("/old")));
    // The last request the service saw is the one to /new, so finding the header there shows that
    // the handler's changed copy was sent and not the session's own proposal.
    EXPECT_EQ(service.lastRequest()->header("X-Redirected"), "yes");

    handler->mode = ScriptedRedirects::Mode::Refuse;
    service.clearRequests();
    // Refusing does not cancel: the 301 itself becomes the final answer. It then fails the status
    // check like another unaccepted status, with its response still there to read.
    HttpDataResponse refused = send(session, HttpRequest(HttpMethod::Get, service.url("/old")));
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(refused.failure->kind, HttpFailure::Kind::StatusValidation);
    EXPECT_EQ(refused.response->statusCode, 301);
    EXPECT_EQ(service.requestCount(), 1u); // not followed
}

// The same headers are sent in both requests, so the target alone decides: the credentials are
// dropped on the way to the other port and kept on the way to /here.
TEST(HttpSession, RedirectToAnotherOriginLosesTheAuthorization)
{
    LoopbackService first;
    LoopbackService other; // another port: another origin
    other.route("GET", "/there", Reply::json("{}"));
    first.route("GET", "/here", Reply::json("{}"));
    // An absolute target, needed to leave the first service. The second route uses a relative one,
    // which stays on the same origin.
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

// The route points back to itself, so only the limit can end the chain.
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
    // The first request plus three followed redirects make four. The fourth redirect answer
    // exceeds the limit and is not followed.
    EXPECT_EQ(service.requestCount(), 4u);
}

// Tests the rules for the next request directly: each row changes the status or target of one
// fixed POST, and either a failure code or the resulting URL, method, body and headers are
// compared.
TEST(HttpRedirects, ProposedRequest)
{
    HttpRequest post(HttpMethod::Post, QUrl("https://api.example.com/v1/a?q=1"),
                     {{"Authorization", "Bearer t"}, {"Content-Type", "application/json"}});
    post.body = "{}";
    // Builds the redirect answer for a row. For the row without a location the header is set to an
    // empty value, which must fail just as an unusable target does.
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
        // Not read in rows that expect a failure, nor are the URL and the two flags: the loop goes
        // on to the next row before comparing them.
        HttpMethod method;
        bool keepsBody;
        // True while scheme, host and port stay the same. Port 8443 is another origin and loses
        // the header; an explicit :443 is the default port of https, so it is the same origin and
        // keeps it.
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
        // The content type must go together with the body: a 303 turned into a GET drops both,
        // while a 307 keeps both.
        EXPECT_EQ(r.value().headers.contains("Content-Type"), c.keepsBody);
        EXPECT_EQ(r.value().headers.contains("Authorization"), c.keepsAuthorization);
    }
}

// A successful body goes to the file; the body of an error answer goes into the response's data
// instead, so the caller can read it and no file with error text appears at the destination.
TEST(HttpSession, DownloadsToAFile)
{
    LoopbackService service;
    const std::string payload(300000, 'p');
    service.route("GET", "/files/a.docx", Reply::text(payload));
    service.route("GET", "/files/missing", Reply::json(R"({"errors":[]})", 404));
    QTemporaryDir folder;
    HttpSession session;

    // Neither "nested" nor "out" exists yet, so the download has to create the missing folders
    // itself.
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
    // Without the reset the next await would find the first answer still in the slot and return it
    // at once.
    result.reset();
    session.download(HttpRequest(HttpMethod::Get, service.url("/files/missing")), missing,
                     [&](const HttpDownloadResponse &r) { result = r; });
    r = await(result);
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(r.failure->statusCode, 404);
    EXPECT_EQ(r.data, R"({"errors":[]})");
    EXPECT_FALSE(QFile::exists(missing));
}

// The body goes to the file on the session's download queue, never on the
// main thread: while that queue is held (a slow disk) the main loop goes on,
// the answer is taken only as fast as the file is written, and nothing is at
// the destination; once the queue is free the whole body lands there.
TEST(HttpSession, ADownloadIsWrittenOnItsQueueWhileTheMainLoopRuns)
{
    // 24 shifted by 20 bits is 25,165,824 bytes.
    const std::uint64_t length = std::uint64_t(24) << 20; // above what waits for the writer
    LoopbackService service;
    service.route("GET", "/large.pdf", Reply::generated(length, "application/pdf"));
    QTemporaryDir folder;
    test::HeldQueue writer(QStringLiteral("test.downloads"));
    HttpSessionConfiguration configuration;
    configuration.downloadQueue = writer.queue();
    HttpSession session(configuration);

    const QString destination = folder.filePath("large.pdf");
    std::optional<HttpDownloadResponse> result;
    qint64 received = 0;
    HttpRequest request(HttpMethod::Get, service.url("/large.pdf"));
    request.downloadProgress = [&](qint64 done, qint64) { received = done; };
    session.download(request, destination, [&](const HttpDownloadResponse &r) { result = r; });
    // The ticks grow only while the main loop runs, so reaching 60 of them, 5 ms apart, shows that
    // the held queue did not block it. The wait also ends on a result, so a download that finishes
    // too early is reported at once.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    // A third of a second of the main loop (a loopback answer of this size
    // is over well within it when nothing holds it back).
    ASSERT_TRUE(waitUntil([&] { return result || ticks >= 60; }));
    EXPECT_FALSE(result) << "the download ended while its file queue was held";
    EXPECT_LT(received, qint64(length)) << "the whole answer was taken while nothing could be written";
    EXPECT_FALSE(QFileInfo::exists(destination));

    writer.free();
    HttpDownloadResponse r = await(result);
    // The text after the macro is evaluated only when the assertion fails, which is when a failure
    // exists to describe.
    ASSERT_TRUE(r.isSuccess()) << r.failure->description().toStdString();
    QFile file(destination);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_EQ(file.size(), qint64(length));
    // Neither the group nor others may read the finished file. The mask leaves the remaining
    // permission bits out of the comparison.
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    std::uint64_t offset = 0;
    bool same = true;
    // Compares in pieces of 1 MiB instead of loading the whole file. At a mismatch the inner loop
    // stops, but the offset still moves past the whole piece, so the printed position is the end
    // of the piece holding the difference.
    while (same && !file.atEnd()) {
        const QByteArray piece = file.read(1 << 20);
        for (qsizetype i = 0; same && i < piece.size(); ++i)
            same = piece[i] == Reply::generatedByte(offset + std::uint64_t(i));
        offset += std::uint64_t(piece.size());
    }
    EXPECT_TRUE(same) << "first difference near byte " << offset;
}

// The service hangs, so the cancel arrives while the download is under way but before a body has
// come.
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
    // Lists hidden files as well, so a partial file left under a dotted name would be noticed and
    // not just one at the destination.
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

namespace {

// A body whose last byte sets `sent` as it goes out.
Reply bodyTellingItsEnd(const std::string &body, std::shared_ptr<std::atomic<bool>> sent)
{
    // Begins as an empty text reply for its status and headers; the length and the fill function
    // then supply the real content.
    Reply reply = Reply::text(std::string());
    reply.generatedLength = body.size();
    // Holds the body and the flag by value, as the reply is used long after this function and its
    // arguments are gone.
    reply.fill = [body, sent](std::uint64_t offset, char *out, std::size_t length) {
        body.copy(out, length, std::size_t(offset));
        // True just for the piece that reaches the end. For a body of 14 bytes sent as 8 and 6,
        // the first gives 8 and leaves the flag alone, the second gives 14 and sets it.
        if (offset + length == body.size())
            *sent = true;
    };
    return reply;
}

// Whether the session has read the whole answer of the download and handed
// its commit to the download queue. The answer had gone out before the
// probe was asked for, and the probe's answer waits a little more; the
// session reads every answer on one thread of its transport, which hands
// them to the main thread in that order: once the probe's completion runs,
// the download's end has been handled.
bool downloadReadToTheEnd(HttpSession &session, LoopbackService &service, const std::atomic<bool> &sent)
{
    // The flag tells that the last bytes were handed out by the service, not that the session has
    // read them; the probe closes that gap.
    if (!waitUntil([&] { return sent.load(); }))
        return false;
    Reply probe = Reply::text("probe");
    probe.delay = std::chrono::milliseconds(100);
    service.route("GET", "/probe", probe);
    std::optional<HttpDataResponse> answer;
    // Must go through the same session as the download, since the order of the answers is what the
    // conclusion rests on.
    session.request(HttpRequest(HttpMethod::Get, service.url("/probe")), [&](const HttpDataResponse &r) { answer = r; });
    return waitUntil([&] { return answer.has_value(); });
}

} // namespace

// A commit cannot be interrupted: a cancel, or the attempt's idle or whole
// time-out running out while the file is put in place, ends the download at
// once (no retry), and the file goes once the commit has returned.
TEST(HttpSession, ACancelOrTimeOutDuringTheCommitEndsTheDownloadAtOnce)
{
    struct Case {
        const char *why;
        double idle;
        double resource;
        std::optional<double> dueAt; // none: cancelled
    } cases[] = {{"cancelled", 180, 600, std::nullopt},
                 {"idle time-out", 180, 600, 180},
                 {"whole time-out", 1000, 600, 600}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        ScopedManualClock time;
        LoopbackService service;
        // Shared because the reply's fill function, kept by the service, and the test both use the
        // flag.
        auto sent = std::make_shared<std::atomic<bool>>(false);
        service.route("GET", "/a.docx", bodyTellingItsEnd("the whole body", sent));
        QTemporaryDir folder;
        HttpSessionConfiguration configuration;
        configuration.idleTimeout = c.idle;
        configuration.resourceTimeout = c.resource;
        // The session's download queue is held, as a disk that hangs: the
        // file is made, written and put in place only once it is freed.
        test::HeldQueue stuck(QStringLiteral("test.downloads"));
        configuration.downloadQueue = stuck.queue();
        // A retry policy is given on purpose: with it, a time-out treated as an ordinary failure
        // could start a second attempt, which the checks on pending timers and requests below
        // would reveal.
        HttpSession session(configuration, std::make_shared<StandardRetryPolicy>());
        const QString destination = folder.filePath("a.docx");
        std::optional<HttpDownloadResponse> result;
        auto task = session.download(HttpRequest(HttpMethod::Get, service.url("/a.docx")), destination,
                                     [&](const HttpDownloadResponse &r) { result = r; });
        // Has to come before the clock moves or the task is cancelled; otherwise the download
        // might be ended while still reading its answer, which is a different case. The clock
        // stands still meanwhile, so the limits still fall due at 180 and 600.
        ASSERT_TRUE(downloadReadToTheEnd(session, service, *sent));
        if (c.dueAt) {
            time.clock.advance(*c.dueAt - 1);
            QCoreApplication::processEvents();
            EXPECT_FALSE(result.has_value());
            time.clock.advance(1);
        } else {
            task->cancel();
        }
        // The file queue is still held here, so getting a result at all shows that the end of the
        // download does not wait for the file work.
        const HttpDownloadResponse r = await(result);
        ASSERT_TRUE(r.failure);
        EXPECT_EQ(r.failure->kind, c.dueAt ? HttpFailure::Kind::Underlying : HttpFailure::Kind::Cancelled);
        EXPECT_EQ(r.failure->underlying.code, c.dueAt ? -1001 : -999);
        EXPECT_TRUE(task->isFinished());
        EXPECT_EQ(time.clock.pendingCount(), 0u); // no retry waits
        // Counts by path, because the probe is a request to the same service and would raise the
        // total.
        EXPECT_EQ(service.requestsTo("GET", "/a.docx").size(), 1u);

        stuck.free();
        // Waited for instead of checked once, since the clean-up follows the freed queue's work
        // and may finish after the result was delivered.
        EXPECT_TRUE(waitUntil([&] { return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty(); }))
            << QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    }
}

// Two limits of writing the file: an answer without content, which must still create an empty
// file, and a destination whose folder cannot exist. Both use the same successful answer, so the
// failure comes from the file side alone.
TEST(HttpSession, DownloadEdgeCases)
{
    LoopbackService service;
    service.route("GET", "/empty", Reply::text("", 200));
    QTemporaryDir folder;
    // Opening for writing and closing creates an ordinary file. A path that uses it as a folder
    // cannot be made, whatever rights the test runs with.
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
