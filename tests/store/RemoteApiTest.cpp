// The item endpoints against a local service: what each request sends, how
// listings lead from page to page, what answers and failures become.
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "foundation/APIClient.h"
#include "platform/HttpSession.h"
#include "store/TrovRemoteApiService.h"
#include "StoreTestSupport.h"
#include "support/LoopbackService.h"
#include "support/TestResources.h"
#include "support/WaitUntil.h"

using namespace vtt;
using test::LoopbackService;
using Response = LoopbackService::Response;

namespace {

// Text that isn't a JSON object, such as an array or HTML, gives an empty object here, so a wrong
// body shows up as missing keys in the test that reads it.
QJsonObject objectOf(const std::string &json)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

// One date serves as both creation and modification date, which is enough here because the listing
// tests compare ids and not dates.
std::string itemJson(const QString &id, const QString &modified = QStringLiteral("2024-05-01T10:20:30Z"))
{
    return QJsonDocument(QJsonObject{{"id", id}, {"text", "x"}, {"created_at", modified}, {"modified_at", modified}})
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

// A missing option leaves its key out of the page altogether instead of writing null. A page
// without "pagination" is therefore the last one of a listing.
std::string pageJson(const QStringList &ids, const std::optional<QString> &olderQuery,
                     std::optional<qint64> remaining = std::nullopt)
{
    QJsonArray trovs;
    for (const QString &id : ids)
        trovs.append(objectOf(itemJson(id)));
    QJsonObject page{{"trovs", trovs}};
    if (olderQuery)
        page.insert("pagination", QJsonObject{{"older_query", *olderQuery}});
    if (remaining)
        page.insert("remaining_trovs", *remaining);
    return QJsonDocument(page).toJson(QJsonDocument::Compact).toStdString();
}

QDateTime utc(const QString &text)
{
    return QDateTime::fromString(text, Qt::ISODate).toUTC();
}

// The result is dereferenced unchecked, so the dictionary must be one that forms an item; the ones
// used here all carry an id.
Trov trovFrom(const QJsonObject &dictionary)
{
    return *Trov::initFromDictionary(dictionary);
}

// Gives nothing both for no error and for an error of another kind, such as a NetworkError. A test
// that must tell these two apart has to check has_value() on the error as well.
std::optional<VantrelApiError::ErrorType> apiType(const std::optional<TrovApiError> &error)
{
    if (!error)
        return std::nullopt;
    if (const auto *api = std::get_if<VantrelApiError>(&*error))
        return api->type;
    return std::nullopt;
}

// Everything one listing delivers, page by page; `follow` decides whether
// the test calls each page's continuation.
struct Listing {
    // Items are reduced to their ids, in the order delivered, which is all the page checks
    // compare.
    struct Page {
        QStringList ids;
        std::optional<qint64> remaining;
        std::optional<TrovApiError> error;
    };
    std::vector<Page> pages;
    bool completed = false;
    std::optional<TrovApiError> finalError;
    std::optional<TrovApiError> interruption;
    // Read when a page arrives, so a test that wants to stop after the first page must clear it
    // before it starts the listing.
    bool follow = true;

    // The handler captures this object's address, so the Listing must stay in place until the
    // request has ended or its answer can no longer be delivered.
    TrovRemoteApiServicing::PageHandler pageHandler()
    {
        return [this](QList<Trov> trovs, std::optional<qint64> remaining, std::optional<TrovApiError> error,
                      std::function<void()> continuation) {
            Page page{{}, remaining, error};
            for (const Trov &trov : trovs)
                page.ids.append(trov.id);
            // The page is stored before the continuation is called, so the order of pages holds
            // even if the continuation delivers something at once.
            pages.push_back(page);
            if (follow)
                continuation();
        };
    }
    TrovRemoteApiServicing::ListingCompletion completion()
    {
        // A listing ends through two separate values: an error to report, and an interruption that
        // says the listing is incomplete without being reported. A second call would overwrite
        // both, so it fails the test.
        return [this](std::optional<TrovApiError> error, std::optional<TrovApiError> interrupted) {
            EXPECT_FALSE(completed) << "completion called twice";
            completed = true;
            finalError = error;
            interruption = interrupted;
        };
    }
};

// Catches the single answer of a request that returns no item. Like Listing it is captured by
// address, so it must outlive the request.
struct Outcome {
    bool called = false;
    std::optional<TrovApiError> error;
    TrovRemoteApiServicing::Completion completion()
    {
        return [this](std::optional<TrovApiError> e) {
            EXPECT_FALSE(called) << "completion called twice";
            called = true;
            error = e;
        };
    }
};

// The order of the members matters: the base address is taken from the running service, and the
// api is built on the session. Destruction goes the other way round, so the api is gone before the
// session it points to.
class RemoteApiTest : public ::testing::Test {
protected:
    LoopbackService service;
    test::ScopedSettingsResources resources{QVariantMap{{QStringLiteral("ServerBaseURL"), service.baseUrl()}}};
    HttpSession session;
    std::unique_ptr<TrovRemoteApiService> api = std::make_unique<TrovRemoteApiService>(&session);

    // The target is compared as it was sent, query included, so the tests can tell an encoded
    // character such as %3A from a plain colon.
    QString targetOf(std::size_t index) const
    {
        return QString::fromStdString(service.requests().at(index).target);
    }
    QJsonObject bodyOf(std::size_t index) const { return objectOf(service.requests().at(index).body); }
};

} // namespace

TEST_F(RemoteApiTest, FullListingFollowsEveryOlderQueryToTheLastPage)
{
    // The answers are given out one per request in this order. The first two name an older query
    // and the third names none, which is what ends the listing after three requests.
    service.route("GET", "/v1/trovs",
                  std::vector<Response>{Response::json(pageJson({"a", "b"}, "modified_before=2020-01-01T00:00:00Z", 7)),
                                        Response::json(pageJson({"c"}, "modified_before=2019-01-01T00:00:00Z")),
                                        Response::json(pageJson({"d"}, std::nullopt))});
    Listing listing;
    api->fetchTrovs(std::nullopt, std::nullopt, listing.pageHandler(), listing.completion());
    ASSERT_TRUE(test::waitUntil([&] { return listing.completed; }));

    ASSERT_EQ(listing.pages.size(), 3u);
    EXPECT_EQ(listing.pages[0].ids, QStringList({"a", "b"}));
    // The remaining count is handed through from the page as sent: 7 on the first, and nothing on
    // the second, which has no such key. It is not worked out from the ids.
    EXPECT_EQ(listing.pages[0].remaining, 7);
    EXPECT_EQ(listing.pages[1].ids, QStringList({"c"}));
    EXPECT_FALSE(listing.pages[1].remaining);
    EXPECT_EQ(listing.pages[2].ids, QStringList({"d"}));
    EXPECT_FALSE(listing.finalError);

    ASSERT_EQ(service.requestCount(), 3u);
    // The first request carries just the fixed parameters. Later ones put the older query from the
    // previous page in front of them unchanged, with its colons unencoded.
    EXPECT_EQ(targetOf(0), "/v1/trovs?include_deleted=0&limit=100");
    EXPECT_EQ(targetOf(1), "/v1/trovs?modified_before=2020-01-01T00:00:00Z&include_deleted=0&limit=100");
    EXPECT_EQ(targetOf(2), "/v1/trovs?modified_before=2019-01-01T00:00:00Z&include_deleted=0&limit=100");
}

// The older page is fetched only if its modified_before is strictly later than the date asked for.
// Against 10:20:30, a value of 10:20:31 goes on, while the equal 10:20:30 stops because such a
// page could hold nothing newer. A query without modified_before, such as "page=2", stops too.
TEST_F(RemoteApiTest, DeltaListingContinuesOnlyWhileTheOlderPageIsNewerThanTheDate)
{
    const QDateTime after = utc("2024-05-01T10:20:30Z");
    struct Case {
        const char *olderQuery;
        bool continues;
    };
    const Case cases[] = {
        {"modified_before=2024-05-01T10:20:31Z", true},
        {"modified_before=2024-05-01T10:20:30Z", false},
        {"modified_before=2024-04-30T10:20:30Z", false},
        {"modified_before=2024-05-02T10:20:30.500Z", true}, // fractional seconds read too
        {"modified_before=2024-05-01T10:20:30.000Z", false},
        {"page=2", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.olderQuery);
        // Clearing makes index 0 the first request of the current case; without it targetOf(0)
        // would keep showing the first case's request.
        service.clearRequests();
        // The route is set anew for each case because a case that stops early leaves its second
        // answer unused.
        service.route("GET", "/v1/trovs",
                      std::vector<Response>{Response::json(pageJson({"a"}, QString::fromLatin1(c.olderQuery))),
                                            Response::json(pageJson({"b"}, std::nullopt))});
        Listing listing;
        api->fetchTrovs(std::nullopt, after, listing.pageHandler(), listing.completion());
        ASSERT_TRUE(test::waitUntil([&] { return listing.completed; }));
        EXPECT_EQ(listing.pages.size(), c.continues ? 2u : 1u);
        // Reaching the date is a regular end, so it must not be taken for an incomplete listing.
        EXPECT_FALSE(listing.interruption);
        // The date goes out percent-encoded, 10:20:30 as 10%3A20%3A30, unlike the older query,
        // which is passed on as received. Asking for changes also turns include_deleted to 1, so
        // that removals are listed.
        EXPECT_EQ(targetOf(0), "/v1/trovs?include_deleted=1&limit=100&modified_after=2024-05-01T10%3A20%3A30Z");
        if (c.continues) {
            // The older page asks without the date, with the removals, as
            // the first page of the changes does.
            EXPECT_EQ(targetOf(1), QStringLiteral("/v1/trovs?") + c.olderQuery + "&include_deleted=1&limit=100");
        }
    }
}

TEST_F(RemoteApiTest, NextPageIsAskedForOnlyThroughTheContinuation)
{
    service.route("GET", "/v1/trovs", Response::json(pageJson({"a"}, "modified_before=2020-01-01T00:00:00Z")));
    Listing listing;
    // With following switched off, the continuation is dropped and the listing stays open after
    // its first page.
    listing.follow = false;
    api->fetchTrovs(std::nullopt, std::nullopt, listing.pageHandler(), listing.completion());
    // The wait is for the page and not for the completion, which doesn't come while the
    // continuation is left uncalled.
    ASSERT_TRUE(test::waitUntil([&] { return !listing.pages.empty(); }));
    // A later request on the same session is answered after the first page.
    Outcome probe;
    // The probe gives a wrongly sent second page request the time to reach the service. Checking
    // the count right after the first page could pass just because that request was still on its
    // way.
    service.route("DELETE", "/v1/trovs/x", Response{204});
    api->deleteTrov("x", probe.completion());
    ASSERT_TRUE(test::waitUntil([&] { return probe.called; }));
    // One request for the listing and one for the probe; a page fetched without the continuation
    // would make it three.
    EXPECT_EQ(service.requestCount(), 2u);
    EXPECT_FALSE(listing.completed);
}

TEST_F(RemoteApiTest, OnlyARefusedTokenEndsAListingWithAnError)
{
    // The listing carries the session's token, as on the service client's
    // session; every other failure ends it as interrupted, not reported.
    test::ScopedSessionToken token(QStringLiteral("tok-9"));
    HttpSession authorized({}, std::make_shared<AuthInterceptor>(), std::make_shared<TokenPreservingRedirectHandler>());
    // Hides the fixture's api, whose plain session sets up neither the token interceptor nor the
    // redirect handler that these cases depend on.
    const auto api = std::make_unique<TrovRemoteApiService>(&authorized);
    service.route("GET", "/v1/elsewhere", Response{401});
    // The expected error applies to the page as well as to the completion. The interrupted flag
    // concerns the completion's second value, and no row has both.
    struct Case {
        Response response;
        std::optional<VantrelApiError::ErrorType> error;
        bool interrupted;
    };
    // A 401 from the service itself and a 403 whose body names missing_access_token count as
    // refused tokens. A rate limit, a server error, a closed connection and a body that is no JSON
    // object are interruptions. The last row is a successful empty listing, with neither.
    const std::vector<Case> cases = {
        {Response{401}, VantrelApiError::ErrorType::invalidAccessToken, false},
        // Followed to another host name without the token: its refusal says
        // nothing of the session's token.
        {Response::redirect("http://localhost:" + std::to_string(service.port()) + "/v1/elsewhere", 307),
         std::nullopt, true},
        {Response::json(R"({"errors":[{"id":"missing_access_token","message":"no token"}]})", 403),
         VantrelApiError::ErrorType::missingAccessToken, false},
        {Response::json(R"({"errors":[{"id":"too_many_requests_minute","message":"slow"}]})", 429), std::nullopt,
         true},
        {Response{500}, std::nullopt, true},
        {Response::close(), std::nullopt, true},
        {Response::json(R"(["not", "an", "object"])"), std::nullopt, true},
        {Response::text("<html>busy</html>"), std::nullopt, true},
        {Response::json(R"({"trovs":[]})"), std::nullopt, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        service.route("GET", "/v1/trovs", cases[i].response);
        Listing listing;
        api->fetchTrovs(std::nullopt, std::nullopt, listing.pageHandler(), listing.completion());
        ASSERT_TRUE(test::waitUntil([&] { return listing.completed; }));
        // A failed listing still delivers one page, an empty one, before it completes. Code that
        // waits for a first page is therefore answered in the failing cases too.
        ASSERT_EQ(listing.pages.size(), 1u);
        EXPECT_TRUE(listing.pages[0].ids.isEmpty());
        EXPECT_EQ(apiType(listing.pages[0].error), cases[i].error);
        EXPECT_EQ(apiType(listing.finalError), cases[i].error);
        // Comparing types isn't enough for the rows without an error, because apiType() also gives
        // nothing for an error of another kind.
        EXPECT_EQ(listing.finalError.has_value(), cases[i].error.has_value());
        EXPECT_EQ(listing.interruption.has_value(), cases[i].interrupted);
    }
}

TEST_F(RemoteApiTest, CancellingAListingGivesAnEmptyPageWithoutErrorButInterrupted)
{
    service.route("GET", "/v1/trovs", Response::hang());
    Listing listing;
    api->fetchTrovs(std::nullopt, std::nullopt, listing.pageHandler(), listing.completion());
    // Waiting until the service has received the request makes sure that the cancel meets one in
    // flight. The hanging answer keeps it open until then.
    ASSERT_TRUE(test::waitUntil([&] { return service.requestCount() == 1; }));
    api->cancelAllRequests();
    ASSERT_TRUE(test::waitUntil([&] { return listing.completed; }));
    ASSERT_EQ(listing.pages.size(), 1u);
    EXPECT_TRUE(listing.pages[0].ids.isEmpty());
    // A cancelled listing shows no error to the page or the final report; the cancellation can be
    // seen in the interruption alone.
    EXPECT_FALSE(listing.pages[0].error);
    EXPECT_FALSE(listing.finalError);
    EXPECT_TRUE(isRequestCanceled(listing.interruption));
}

TEST_F(RemoteApiTest, AListingAnswerAfterTheServiceIsGoneIsDropped)
{
    service.route("GET", "/v1/trovs", Response::hang());
    Listing listing;
    api->fetchTrovs(std::nullopt, std::nullopt, listing.pageHandler(), listing.completion());
    ASSERT_TRUE(test::waitUntil([&] { return service.requestCount() == 1; }));
    // The api goes while its request is still open. The session belongs to the fixture and lives
    // on, so the request can still end and try to deliver its answer.
    api.reset();
    bool cancelled = false;
    // Ends the hanging request on the session itself, and the callback tells when that has
    // happened.
    session.cancelAllRequests([&] { cancelled = true; });
    ASSERT_TRUE(test::waitUntil([&] { return cancelled; }));
    // Runs what may still be queued for this thread. Without it the checks below could pass merely
    // because a late page had not been delivered yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(listing.pages.empty());
    EXPECT_FALSE(listing.completed);
}

// Styled latex wins over plain latex: with "x" and "y" given, "y" is sent. A latex item without
// text sends an empty text, whereas an item with nothing but an empty text sends no content at
// all. An item with images counts as a crop and its images are not sent.
TEST_F(RemoteApiTest, ItemParametersFollowTheItemsContent)
{
    const QJsonObject image{{"url", "https://img.example/o.png"}, {"width", 10}, {"height", 5}};
    struct Case {
        QJsonObject dictionary;
        QJsonObject expected; // without "metadata"
        QString inputType;
    };
    const std::vector<Case> cases = {
        {{{"id", "t"}, {"text", "hello"}}, {{"text", "hello"}}, "text_markdown"},
        {{{"id", "l"}, {"latex", "x^2"}}, {{"latex", "x^2"}, {"text", ""}}, "text_latex"},
        {{{"id", "s"}, {"latex", "x"}, {"latex_styled", "y"}, {"text", "t"}}, {{"latex", "y"}, {"text", "t"}},
         "text_latex"},
        {{{"id", "c"}, {"text", "seen"}, {"images", QJsonObject{{"original", QJsonObject{{"fullsize", image}}}}}},
         {{"text", "seen"}},
         "crop"},
        {{{"id", "e"}, {"text", ""}}, {}, "unknown"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dictionary.value("id").toString().toStdString());
        QJsonObject parameters = TrovRemoteApiService::itemParameters(trovFrom(c.dictionary));
        // Taking the metadata out leaves just the content, so the comparison below is exact and an
        // extra key would fail it. The metadata is checked by field because version and platform
        // depend on the machine.
        const QJsonObject metadata = parameters.take("metadata").toObject();
        EXPECT_EQ(parameters, c.expected);
        EXPECT_EQ(metadata.value("input_type").toString(), c.inputType);
        EXPECT_EQ(metadata.value("version").toString(), appShortVersion());
        EXPECT_EQ(metadata.value("platform").toString(), "Linux " + osVersionString());
    }
}

TEST_F(RemoteApiTest, CreatingFromTextPostsTheItemAndTimesTheRequest)
{
    Response answer = Response::json(itemJson("cloud-1"));
    // The request id in the timeline comes from this answer header; an answer without it leaves
    // the id empty, as the next test shows.
    answer.headers.push_back({"vantrel-request-id", "req-9"});
    service.route("POST", "/v1/trovs/text", answer);

    bool called = false;
    std::optional<Trov> created;
    std::optional<TrovApiError> error;
    TrovTimeline timeline;
    // The timeline's timestamp is in seconds since the epoch, so the milliseconds are divided by
    // 1000. The check below allows one second of slack.
    const double before = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    api->createTextTrov(trovFrom({{"id", "local"}, {"text", "hi"}}),
                        [&](std::optional<Trov> t, std::optional<TrovApiError> e, TrovTimeline tl) {
                            called = true, created = t, error = e, timeline = tl;
                        });
    ASSERT_TRUE(test::waitUntil([&] { return called; }));

    ASSERT_TRUE(created);
    // The item handed back is the one from the answer: its id is "cloud-1", not the "local" that
    // was passed in.
    EXPECT_EQ(created->id, "cloud-1");
    EXPECT_FALSE(error);
    EXPECT_EQ(timeline.requestId, "req-9");
    EXPECT_EQ(timeline.serverResponseStatusCode, 200);
    EXPECT_GE(timeline.timestamp, before - 1);
    EXPECT_GT(timeline.requestToAPIStartTime, 0);
    EXPECT_GE(timeline.requestToAPICompletedTime, timeline.requestToAPIStartTime);
    const auto request = service.lastRequest();
    EXPECT_EQ(request->header("Content-Type"), "application/json");
    EXPECT_EQ(bodyOf(0).value("text").toString(), "hi");
    EXPECT_TRUE(bodyOf(0).contains("metadata"));
}

TEST_F(RemoteApiTest, ItemAnswersThatFormNoItemGiveTheBodysError)
{
    // This answer has status 200 and still forms no item, so the error must be read from the body
    // and not from the status. The reading below gets its error with a 404.
    service.route("POST", "/v1/trovs/text",
                  Response::json(R"({"errors":[{"id":"image_no_content","message":"nothing"}]})"));
    service.route("GET", "/v1/trovs/bad", Response::json(R"({"errors":[{"id":"invalid_trov_id","message":"no"}]})", 404));

    // Set when the callback has run, not when an item was made; the callback expects to get none.
    bool created = false;
    std::optional<TrovApiError> createError;
    TrovTimeline timeline;
    api->createTextTrov(trovFrom({{"id", "l"}, {"text", "x"}}),
                        [&](std::optional<Trov> t, std::optional<TrovApiError> e, TrovTimeline tl) {
                            created = true, createError = e, timeline = tl;
                            EXPECT_FALSE(t);
                        });
    bool read = false;
    std::optional<TrovApiError> readError;
    api->getTrov("bad", true, [&](std::optional<Trov> t, std::optional<TrovApiError> e) {
        read = true, readError = e;
        EXPECT_FALSE(t);
    });
    ASSERT_TRUE(test::waitUntil([&] { return created && read; }));
    ASSERT_TRUE(createError);
    // This id becomes a RecognitionApiError, which apiType() would report as nothing, so the kind
    // is checked directly.
    ASSERT_TRUE(std::holds_alternative<RecognitionApiError>(*createError));
    EXPECT_EQ(std::get<RecognitionApiError>(*createError).type, RecognitionApiError::ErrorType::imageNoContent);
    EXPECT_TRUE(timeline.requestId.isEmpty());
    EXPECT_EQ(apiType(readError), VantrelApiError::ErrorType::invalidTrovId);
}

TEST_F(RemoteApiTest, ReadingKeepsTheRequestOnlyWithTheStoreFlag)
{
    service.route("GET", "/v1/trovs/kept", Response::hang());
    service.route("GET", "/v1/trovs/free", Response::hang());
    std::optional<TrovApiError> keptError, freeError;
    bool keptDone = false, freeDone = false;
    // With the flag set, the service keeps the request itself and returns null. Without it, the
    // caller gets the task and has to cancel it on its own.
    EXPECT_EQ(api->getTrov("kept", true, [&](auto, auto e) { keptDone = true, keptError = e; }), nullptr);
    auto task = api->getTrov("free", false, [&](auto, auto e) { freeDone = true, freeError = e; });
    ASSERT_NE(task, nullptr);
    // Both requests must be in flight before the cancel, or the test could not tell a spared
    // request from one that had not started.
    ASSERT_TRUE(test::waitUntil([&] { return service.requestCount() == 2; }));

    api->cancelAllRequests();
    ASSERT_TRUE(test::waitUntil([&] { return keptDone; }));
    EXPECT_TRUE(isRequestCanceled(keptError));
    // The kept request has already ended here, so the cancel has taken effect and left the free
    // one alone.
    EXPECT_FALSE(freeDone);
    task->cancel();
    // The callback writes to locals of this test, so the test must not return before it has run.
    ASSERT_TRUE(test::waitUntil([&] { return freeDone; }));
}

TEST_F(RemoteApiTest, ChangesAndDeletionsGoToTheItemsOwnAddress)
{
    // The routes are written with the plain id, while the recorded targets show it encoded:
    // "a/b?c" goes out as a%2Fb%3Fc. Unencoded, the slash would add a path step and the question
    // mark would start a query.
    service.route("PATCH", "/v1/trovs/a/b?c", Response::json("{}"));
    service.route("DELETE", "/v1/trovs/a/b?c", Response{204});
    service.route("DELETE", "/v1/trovs", Response{204});
    Outcome patched, deleted, all;
    api->updateTrov(trovFrom({{"id", "a/b?c"}, {"latex", "y"}}), patched.completion());
    api->deleteTrov("a/b?c", deleted.completion());
    api->deleteAllTrovs(all.completion());
    ASSERT_TRUE(test::waitUntil([&] { return patched.called && deleted.called && all.called; }));
    EXPECT_FALSE(patched.error);
    EXPECT_FALSE(deleted.error);
    EXPECT_FALSE(all.error);

    // The three requests are in flight together and may arrive in another order, so they are
    // compared as a set.
    std::set<std::string> targets;
    for (const auto &request : service.requests())
        targets.insert(request.method + " " + request.target);
    EXPECT_EQ(targets, (std::set<std::string>{"PATCH /v1/trovs/a%2Fb%3Fc", "DELETE /v1/trovs/a%2Fb%3Fc",
                                              "DELETE /v1/trovs"}));
    for (const auto &request : service.requests()) {
        if (request.method == "PATCH") {
            const QJsonObject body = objectOf(request.body);
            EXPECT_EQ(body.value("latex").toString(), "y");
            // An item with latex and no text sends an empty text on a change as well, as
            // itemParameters() builds it.
            EXPECT_EQ(body.value("text").toString(), "");
        }
    }
}

// An empty body is accepted for 204 and 205, which by definition carry none. With 200 or 201 an
// answer was due, so its absence becomes an unknownError although the status is a success.
TEST_F(RemoteApiTest, ASuccessWithoutBodyFailsUnlessTheStatusSaysNoContent)
{
    struct Case {
        int status;
        bool fails;
    };
    for (const Case c : {Case{200, true}, Case{204, false}, Case{205, false}, Case{201, true}}) {
        SCOPED_TRACE(c.status);
        service.route("DELETE", "/v1/trovs/x", Response::text("", c.status));
        Outcome outcome;
        api->deleteTrov("x", outcome.completion());
        ASSERT_TRUE(test::waitUntil([&] { return outcome.called; }));
        EXPECT_EQ(outcome.error.has_value(), c.fails);
        if (c.fails) {
            EXPECT_EQ(apiType(outcome.error), VantrelApiError::ErrorType::unknownError);
        }
    }
}

TEST_F(RemoteApiTest, RefusalsAndTransportFailuresAreMappedByTheServiceClient)
{
    service.route("PATCH", "/v1/trovs/x",
                  Response::json(R"({"errors":[{"id":"invalid_json","message":"bad"}]})", 422));
    Outcome refused;
    api->updateTrov(trovFrom({{"id", "x"}, {"text", "t"}}), refused.completion());
    ASSERT_TRUE(test::waitUntil([&] { return refused.called; }));
    // The error's id decides the type and its message becomes the description, so "invalid_json"
    // with "bad" is shown as "bad".
    EXPECT_EQ(apiType(refused.error), VantrelApiError::ErrorType::invalidJson);
    EXPECT_EQ(localizedDescription(*refused.error), "bad");

    // Nothing listens on the service's port once it is gone.
    test::ScopedSettingsResources closed{QVariantMap{{QStringLiteral("ServerBaseURL"), QStringLiteral("http://127.0.0.1:1")}}};
    Outcome unreachable;
    // The api was built before the address changed, so this relies on the base address being read
    // when a request is made and not when the api is constructed.
    api->createOCRFeedback(OCRFeedback{}, unreachable.completion());
    // A longer limit than the default, since how fast a failed connection is noticed depends on
    // the system.
    ASSERT_TRUE(test::waitUntil([&] { return unreachable.called; }, std::chrono::seconds(20)));
    ASSERT_TRUE(unreachable.error);
    EXPECT_TRUE(std::holds_alternative<NetworkError>(*unreachable.error));
}

TEST_F(RemoteApiTest, FeedbackIsSentAsItsOwnJson)
{
    service.route("POST", "/v1/user/ocr_feedback", Response::json("{}"));
    OCRFeedback feedback;
    feedback.trovID = "t-1";
    feedback.ocrFeedback = OCRFeedback::Accuracy::inaccurate;
    feedback.mistakeCategory = OCRFeedback::MistakeCategory{true, false, true};
    feedback.comment = "wrong";
    Outcome outcome;
    api->createOCRFeedback(feedback, outcome.completion());
    ASSERT_TRUE(test::waitUntil([&] { return outcome.called; }));
    EXPECT_FALSE(outcome.error);
    // Comparing with encode() shows that the body is the feedback's own JSON without additions.
    // The key checked below is written out, so that the test doesn't rest on the encoder alone.
    EXPECT_EQ(bodyOf(0), QJsonDocument::fromJson(feedback.encode()).object());
    EXPECT_EQ(bodyOf(0).value("trov_id").toString(), "t-1");
}

TEST_F(RemoteApiTest, SearchAsksForPagesOfFiftyAndReadsTheHits)
{
    // The middle hit has neither id nor modified_at and is left out of the result instead of
    // failing the search, so three hits become two. The total comes from "results", 120, and is
    // not a count of the hits.
    const std::string hits = R"({"max_score":2.5,"results":120,"hits":[
        {"_score":2.5,"_source":{"id":"h1","created_at":"2024-01-01T00:00:00Z","modified_at":"2024-01-02T00:00:00Z"}},
        {"_score":1.0,"_source":{"created_at":"2024-01-01T00:00:00Z"}},
        {"_score":1.5,"_source":{"id":"h2","created_at":"2024-01-01T00:00:00Z","modified_at":"2024-01-03T00:00:00Z"}}]})";
    service.route("POST", "/v1/search/trovs", Response::json(hits));
    for (qint64 page : {0, 3}) {
        SCOPED_TRACE(page);
        service.clearRequests();
        bool called = false;
        std::optional<SearchTrovsResult> result;
        api->searchTrovs("integral", page, [&](auto r, auto e) {
            called = true, result = r;
            EXPECT_FALSE(e);
        });
        ASSERT_TRUE(test::waitUntil([&] { return called; }));
        // Pages count from zero and are turned into an offset: page 3 asks from 3 * 50 = 150.
        EXPECT_EQ(bodyOf(0), (QJsonObject{{"query", "integral"}, {"size", 50}, {"from", page * 50}}));
        ASSERT_TRUE(result);
        ASSERT_EQ(result->hits.size(), 2);
        EXPECT_EQ(result->hits[0].id, "h1");
        EXPECT_EQ(result->hits[1].id, "h2");
        EXPECT_EQ(result->total, 120);
        EXPECT_EQ(result->size, 50);
        EXPECT_EQ(result->page, page);
    }

    // This answer lacks max_score and so forms no result. The search then ends with neither a
    // result nor an error, and a caller must be ready for both being empty.
    service.route("POST", "/v1/search/trovs", Response::json(R"({"results":1,"hits":[]})"));
    bool called = false;
    api->searchTrovs("q", 0, [&](auto r, auto e) {
        called = true;
        EXPECT_FALSE(r);
        EXPECT_FALSE(e);
    });
    ASSERT_TRUE(test::waitUntil([&] { return called; }));
}

TEST_F(RemoteApiTest, ANewSearchCancelsThePreviousOne)
{
    service.route("POST", "/v1/search/trovs", std::vector<Response>{Response::hang(),
                                                                   Response::json(R"({"max_score":0,"results":0,"hits":[]})")});
    std::optional<TrovApiError> firstError;
    bool first = false, second = false;
    std::optional<SearchTrovsResult> secondResult;
    api->searchTrovs("a", 0, [&](auto, auto e) { first = true, firstError = e; });
    // The first search has to reach the service before the second is made, so that it takes the
    // hanging answer and the second takes the real one.
    ASSERT_TRUE(test::waitUntil([&] { return service.requestCount() == 1; }));
    api->searchTrovs("ab", 0, [&](auto r, auto) { second = true, secondResult = r; });
    ASSERT_TRUE(test::waitUntil([&] { return first && second; }));
    // The replaced search is still answered, with a cancellation, so its caller isn't left
    // waiting.
    EXPECT_TRUE(isRequestCanceled(firstError));
    ASSERT_TRUE(secondResult);
    EXPECT_EQ(secondResult->total, 0);
}

TEST_F(RemoteApiTest, CancelAllEndsTheLatestRequestOfEachKind)
{
    // One hanging route for any method under the prefix holds all four kinds of request open at
    // once.
    service.route("*", "/v1/", Response::hang(), LoopbackService::Match::Prefix);
    Outcome patched, deleted, feedback, all;
    api->updateTrov(trovFrom({{"id", "u"}, {"text", "t"}}), patched.completion());
    api->deleteTrov("d", deleted.completion());
    api->createOCRFeedback(OCRFeedback{}, feedback.completion());
    api->deleteAllTrovs(all.completion());
    // With four requests received, one of each kind is in flight when the cancel comes.
    ASSERT_TRUE(test::waitUntil([&] { return service.requestCount() == 4; }));
    api->cancelAllRequests();
    ASSERT_TRUE(test::waitUntil([&] { return patched.called && deleted.called && feedback.called && all.called; }));
    for (const Outcome *outcome : {&patched, &deleted, &feedback, &all})
        EXPECT_TRUE(isRequestCanceled(outcome->error));
}
