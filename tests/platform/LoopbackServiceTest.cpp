/*
 * Runs a LoopbackService and a real QNetworkAccessManager against each other over HTTP, then
 * checks both what the client received and what the service recorded. A test registers its routes,
 * sends requests, and passes each reply to finish, which waits for it and turns it into an Answer.
 * Routes have to be in place before the request that needs them. Every test makes its own
 * services, so ports, routes and recorded requests are not shared between tests.
 */
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <memory>

#include "support/LoopbackService.h"
#include "support/WaitUntil.h"

using namespace vtt::test;
using Service = LoopbackService;

namespace {

// A copy of what a reply held, usable after the reply is deleted. Header names are stored in lower
// case and looked up the same way, so header("X-Kind") finds "x-kind".
struct Answer {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    // An absent header gives an empty array, just like a header with an empty value.
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    QHash<QByteArray, QByteArray> headers;
};

// Takes ownership of the reply and deletes it on return, so a caller must not use the pointer
// afterwards. Running into the ten-second limit is a non-fatal failure: the test goes on with
// whatever the reply holds by then.
Answer finish(QNetworkReply *reply)
{
    std::unique_ptr<QNetworkReply> owner(reply);
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(10)));
    Answer a;
    // Without an HTTP answer the attribute is an invalid variant, and toInt() makes it 0. The
    // tests for dropped connections rely on that.
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.error = reply->error();
    a.body = reply->readAll();
    for (const auto &[name, value] : reply->rawHeaderPairs())
        a.headers.insert(name.toLower(), value);
    return a;
}

} // namespace

TEST(LoopbackService, ListensOnAnEphemeralLoopbackPort)
{
    Service a;
    Service b;
    // Both services are alive at this point, so they cannot have been given the same port.
    EXPECT_NE(a.port(), 0);
    EXPECT_NE(a.port(), b.port());
    EXPECT_EQ(a.baseUrl(), QStringLiteral("http://127.0.0.1:%1").arg(a.port()));
}

TEST(LoopbackService, AnswersTheRouteThatMatchesAndRecordsTheRequest)
{
    Service service;
    // The patterns overlap on purpose: "/v1/items/7/raw" fits both the prefix and the regex. The
    // prefix ends in a slash, so plain "/v1/items" does not fall under it.
    service.route("GET", "/v1/items", Service::Response::json(R"({"all":true})"));
    service.route("GET", "/v1/items/", Service::Response::text("one", 200), Service::Match::Prefix);
    // The "*" accepts any method, which the GET and PUT cases on the same path show.
    service.route("*", R"(/v1/items/[0-9]+/raw)", Service::Response::text("raw", 201), Service::Match::Regex);
    Service::Response teapot = Service::Response::text("short and stout", 418);
    teapot.headers.emplace_back("X-Kind", "teapot");
    service.route("DELETE", "/v1/pot", teapot);

    QNetworkAccessManager manager;
    struct Case {
        QByteArray method;
        QString path;
        int status;
        QByteArray body;
    } cases[] = {
        {"GET", "/v1/items", 200, R"({"all":true})"},
        {"GET", "/v1/items/7", 200, "one"},
        {"GET", "/v1/items/7/raw", 201, "raw"}, // later route wins over the prefix
        {"PUT", "/v1/items/7/raw", 201, "raw"},
        {"DELETE", "/v1/pot", 418, "short and stout"},
        {"GET", "/v1/pot", 404, "no route"}, // method must match too
        {"GET", "/elsewhere", 404, "no route"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.method + " " + c.path).toStdString());
        QNetworkRequest request(service.url(c.path));
        // Only the PUT case carries a body, which is looked up again below as recorded[3].
        Answer a = finish(manager.sendCustomRequest(request, c.method, c.method == "PUT" ? "x" : QByteArray()));
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.body, c.body);
    }
    // The table compares only status and body, so this extra DELETE is sent to check the custom
    // header.
    Answer a = finish(manager.deleteResource(QNetworkRequest(service.url("/v1/pot"))));
    EXPECT_EQ(a.header("X-Kind"), "teapot");

    auto recorded = service.requests();
    // Seven cases and the extra DELETE make eight, so requests that ended in 404 are recorded too.
    // The ASSERT protects the indexing that follows.
    ASSERT_EQ(recorded.size(), std::size(cases) + 1);
    EXPECT_EQ(recorded[3].method, "PUT");
    EXPECT_EQ(recorded[3].path, "/v1/items/7/raw");
    EXPECT_EQ(recorded[3].body, "x");
}

TEST(LoopbackService, RecordsQueryHeadersAndJsonBody)
{
    Service service;
    service.route("POST", "/echo", Service::Response::json("{}"));
    QNetworkAccessManager manager;
    QUrl url = service.url("/echo");
    QUrlQuery query;
    // "b" goes in before "a" so that sorting the items would show, and the space in "x y" has to
    // survive URL encoding and decoding.
    query.addQueryItem("b", "2");
    query.addQueryItem("a", "x y");
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("X-Token", "abc");
    finish(manager.post(request, R"({"k":1})"));

    auto last = service.lastRequest();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->path, "/echo");
    ASSERT_EQ(last->query.size(), 2u);
    EXPECT_EQ(last->query[0], (std::pair<std::string, std::string>{"b", "2"})); // order kept
    EXPECT_EQ(last->queryValue("a"), "x y");
    // Sent as X-Token and found as x-token: the lookup of recorded headers ignores case.
    EXPECT_EQ(last->header("x-token"), "abc");
    EXPECT_EQ(last->header("Content-Type"), "application/json");
    EXPECT_EQ(last->body, R"({"k":1})");
    EXPECT_FALSE(last->header("Missing"));
}

TEST(LoopbackService, RecordsMultipartPartsInOrder)
{
    Service service;
    service.route("POST", "/upload", Service::Response::json("{}"));
    QNetworkAccessManager manager;

    // The part names are chosen so that sorting them would put "file" before "z_options" and fail
    // the order checks.
    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart field;
    field.setHeader(QNetworkRequest::ContentDispositionHeader, R"(form-data; name="z_options")");
    field.setBody(R"({"formats":["text"]})");
    QHttpPart file;
    file.setHeader(QNetworkRequest::ContentDispositionHeader, R"(form-data; name="file"; filename="image.png")");
    file.setHeader(QNetworkRequest::ContentTypeHeader, "image/png");
    // The length is given because the data contains zero bytes; without it the array would end
    // after the first 8 of its 11 bytes.
    QByteArray binary("\x89PNG\r\n\x1a\n\0\0\xff", 11);
    file.setBody(binary);
    multi->append(field);
    multi->append(file);
    QNetworkReply *reply = manager.post(QNetworkRequest(service.url("/upload")), multi);
    // The reply reads the multipart while it sends, so the multipart must live as long as the
    // reply. As its child it is deleted when finish deletes the reply.
    multi->setParent(reply);
    EXPECT_EQ(finish(reply).status, 200);

    auto last = service.lastRequest();
    ASSERT_TRUE(last);
    ASSERT_EQ(last->parts.size(), 2u);
    EXPECT_EQ(last->parts[0].name, "z_options");
    EXPECT_EQ(last->parts[0].filename, "");
    EXPECT_EQ(last->parts[0].content, R"({"formats":["text"]})");
    const auto *png = last->part("file");
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->filename, "image.png");
    EXPECT_EQ(png->contentType, "image/png");
    // The expected string is built with an explicit size so that the comparison also covers the
    // bytes after the first zero.
    EXPECT_EQ(png->content, std::string(binary.constData(), static_cast<std::size_t>(binary.size())));
}

TEST(LoopbackService, SequenceRepeatsItsLastResponse)
{
    Service service;
    // The list has two entries and three requests follow: the first gets 503, the second 200, and
    // the third, past the end, 200 again.
    service.route("GET", "/flaky",
                  std::vector<Service::Response>{Service::Response::text("busy", 503), Service::Response::text("ok")});
    QNetworkAccessManager manager;
    EXPECT_EQ(finish(manager.get(QNetworkRequest(service.url("/flaky")))).status, 503);
    EXPECT_EQ(finish(manager.get(QNetworkRequest(service.url("/flaky")))).status, 200);
    EXPECT_EQ(finish(manager.get(QNetworkRequest(service.url("/flaky")))).status, 200);
}

TEST(LoopbackService, DelayedResponseStillArrives)
{
    Service service;
    Service::Response slow = Service::Response::text("late");
    slow.delay = std::chrono::milliseconds(20);
    service.route("GET", "/slow", slow);
    QNetworkAccessManager manager;
    Answer a = finish(manager.get(QNetworkRequest(service.url("/slow"))));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "late");
}

TEST(LoopbackService, ClosesTheConnectionWithoutAnswering)
{
    Service service;
    service.route("GET", "/drop", Service::Response::close());
    QNetworkAccessManager manager;
    Answer a = finish(manager.get(QNetworkRequest(service.url("/drop"))));
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.error, QNetworkReply::RemoteHostClosedError);
    // A lower bound only, because a client may send a GET again when its connection closes without
    // an answer.
    EXPECT_GE(service.requestCount(), 1u);
}

TEST(LoopbackService, SilentResponseEndsWhenTheClientHangsUp)
{
    Service service;
    service.route("GET", "/silent", Service::Response::silentUntilClientHangsUp(std::chrono::milliseconds(50)));
    service.route("GET", "/ok", Service::Response::text("ok"));
    QNetworkAccessManager manager;
    // Bounded: once the limit passes, the connection closes unanswered.
    Answer bounded = finish(manager.get(QNetworkRequest(service.url("/silent"))));
    EXPECT_EQ(bounded.status, 0);
    EXPECT_NE(bounded.error, QNetworkReply::NoError);

    // This service gets no time limit, so the request stays open until the client gives up.
    Service patient;
    patient.route("GET", "/silent", Service::Response::silentUntilClientHangsUp());
    patient.route("GET", "/ok", Service::Response::text("ok"));
    QNetworkReply *reply = manager.get(QNetworkRequest(patient.url("/silent")));
    // The request must have reached the service before the abort; otherwise the service would
    // never see a client hang up.
    ASSERT_TRUE(waitUntil([&] { return patient.requestCount() == 1; }));
    EXPECT_FALSE(reply->isFinished());
    reply->abort(); // the client's time-out
    Answer given = finish(reply);
    EXPECT_EQ(given.error, QNetworkReply::OperationCanceledError);
    // The service must still answer new requests after the abandoned one.
    EXPECT_EQ(finish(manager.get(QNetworkRequest(patient.url("/ok")))).body, "ok");
}

TEST(LoopbackService, StoppingCutsAHangingRequestShort)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = nullptr;
    {
        // The inner scope destroys the service while its request is pending. The manager and the
        // reply live outside it, so the client's view can be checked afterwards.
        Service service;
        service.route("GET", "/hang", Service::Response::hang());
        reply = manager.get(QNetworkRequest(service.url("/hang")));
        ASSERT_TRUE(waitUntil([&] { return service.requestCount() == 1; }));
        EXPECT_FALSE(reply->isFinished());
    } // must not wait for the hour-long delay
    Answer a = finish(reply);
    EXPECT_NE(a.error, QNetworkReply::NoError);
}

// A service started on a port that an earlier one left: a client that
// already knows the address reaches it there; a port in use is refused.
TEST(LoopbackService, ListensOnAGivenPort)
{
    std::uint16_t port = 0;
    {
        // The scope ends the earlier service, which frees its port before the next one asks for
        // it.
        Service earlier;
        port = earlier.port();
    }
    Service service(port);
    EXPECT_EQ(service.port(), port);
    service.route("GET", "/ok", Service::Response::text("ok"));
    QNetworkAccessManager manager;
    // The address is built from the remembered port rather than from service.url(), as a client
    // that knew it beforehand would do.
    EXPECT_EQ(finish(manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/ok").arg(port))))).body, "ok");
    // The service above still holds the port, so a second one cannot listen there and its
    // constructor throws.
    EXPECT_THROW(Service{port}, std::runtime_error);
}
