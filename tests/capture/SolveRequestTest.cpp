// The solve and search requests against a local service.
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "capture/TrovSearchApiService.h"
#include "capture/TrovSolveApiService.h"
#include "support/LoopbackService.h"
#include "support/TestResources.h"
#include "support/WaitUntil.h"

using namespace vtt;
using test::LoopbackService;
using Response = LoopbackService::Response;

namespace {

// What a solve or search completion received.
struct Answer {
    bool called = false;
    std::optional<QString> solution; // or the search's text
    std::optional<ApiError> error;
};

// The returned callback keeps a reference, so the Answer must stay alive until the completion has
// run; every test waits for that before its Answer goes out of scope. The called flag serves
// twice: waitUntil polls it, and a second call of the completion is reported before it overwrites
// the first result.
SolveCompletion recordInto(Answer &answer)
{
    return [&answer](std::optional<QString> solution, std::optional<ApiError> error) {
        EXPECT_FALSE(answer.called) << "completion called twice";
        answer = {true, std::move(solution), std::move(error)};
    };
}

class SolveRequestTest : public ::testing::Test {
protected:
    // The order of these members matters. The resources ask the service for its base URL, and the
    // solver is given the address of the session, so each must be constructed after what it uses.
    // Destruction runs the other way round, and the service goes last.
    LoopbackService service;
    test::ScopedSettingsResources resources{QVariantMap{{QStringLiteral("ServerBaseURL"), service.baseUrl()}}};
    HttpSession session;
    TrovSolveApiService solver{&session};
};

} // namespace

TEST_F(SolveRequestTest, SendsOnlyTheLatexAndAnswersWithTheSummary)
{
    service.route("POST", "/v1/solve", Response::json(R"({"summary":"x = 2","steps":[]})"));
    Answer answer;
    solver.solve("x+1=3", recordInto(answer));
    ASSERT_TRUE(test::waitUntil([&] { return answer.called; }));
    // The whole object is compared, not just one key, so any additional field in the request would
    // fail the test.
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(service.lastRequest()->body)).object();
    EXPECT_EQ(body, QJsonObject({{"latex", "x+1=3"}}));
    EXPECT_EQ(answer.solution, "x = 2");
    EXPECT_FALSE(answer.error);
}

TEST_F(SolveRequestTest, UnusableAnswersAndFailures)
{
    // No case here yields a solution. The flag tells a refusal, which arrives as an error, from a
    // reply that came through but holds no usable summary: there the completion gets neither a
    // solution nor an error.
    struct Case {
        const char *name;
        Response answer;
        bool error;
    } cases[] = {
        {"a summary that is not a text", Response::json(R"({"summary":5})"), false},
        {"no JSON object", Response::json(R"(["x = 2"])"), false},
        {"a refusal", Response::json(R"([{"id":"too_many_requests_day","message":"later"}])", 429), true},
    };
    for (const Case &c : cases) {
        service.route("POST", "/v1/solve", c.answer);
        // Each pass needs a new Answer, because recordInto expects called to be false when the
        // completion runs.
        Answer answer;
        solver.solve("x", recordInto(answer));
        ASSERT_TRUE(test::waitUntil([&] { return answer.called; })) << c.name;
        EXPECT_FALSE(answer.solution) << c.name;
        EXPECT_EQ(answer.error.has_value(), c.error) << c.name;
        // The refusal's body is a bare array with one entry, and that entry's id decides the error
        // type.
        if (c.error) {
            ASSERT_TRUE(std::holds_alternative<VantrelApiError>(*answer.error)) << c.name;
            EXPECT_EQ(std::get<VantrelApiError>(*answer.error).type, VantrelApiError::ErrorType::tooManyRequestsDay);
        }
    }
}

TEST_F(SolveRequestTest, SecondSolveCancelsTheFirst)
{
    // The responses are handed out in order: the first request hangs and the second gets its
    // summary. The first can therefore finish only by being cancelled.
    service.route("POST", "/v1/solve", std::vector<Response>{Response::hang(), Response::json(R"({"summary":"2"})")});
    Answer first, second;
    solver.solve("1+1", recordInto(first));
    // The first request must have reached the service before the second is sent. Otherwise the
    // second could be the one to take the hanging response.
    ASSERT_TRUE(test::waitUntil([&] { return service.requestCount() == 1; }));
    solver.solve("1+1", recordInto(second));
    // The cancelled solve is not dropped silently; its completion still runs, with an error.
    ASSERT_TRUE(test::waitUntil([&] { return first.called && second.called; }));
    ASSERT_TRUE(first.error);
    ASSERT_TRUE(std::holds_alternative<NetworkError>(*first.error));
    EXPECT_EQ(std::get<NetworkError>(*first.error).kind(), NetworkError::Case::requestCanceled);
    EXPECT_EQ(second.solution, "2");
}

// The search of the search tab, on the same kind of local service.
class SearchRequestTest : public ::testing::Test {
protected:
    LoopbackService service;
    test::ScopedSettingsResources resources{QVariantMap{{QStringLiteral("ServerBaseURL"), service.baseUrl()}}};
    HttpSession session;
    TrovSearchApiService searcher{&session};
};

TEST_F(SearchRequestTest, SendsTheTextAndAnswersWithTheVmdText)
{
    // Text and error are separate optionals because three outcomes without an error must be told
    // apart: a text, an empty text that is present, and no text at all when vmd is not a string.
    struct Case {
        const char *name;
        Response answer;
        std::optional<QString> text;
        std::optional<VantrelApiError::ErrorType> error;
    } cases[] = {
        {"a text", Response::json(R"({"vmd":"a similar item"})"), QStringLiteral("a similar item"), std::nullopt},
        {"an empty text", Response::json(R"({"vmd":""})"), QStringLiteral(""), std::nullopt},
        {"no vmd text", Response::json(R"({"vmd":3})"), std::nullopt, std::nullopt},
        {"a refusal", Response::json(R"({"errors":[{"id":"invalid_access_token","message":"x"}]})", 401),
         std::nullopt, VantrelApiError::ErrorType::invalidAccessToken},
        {"a server failure without a body", Response::text("", 500), std::nullopt,
         VantrelApiError::ErrorType::unexpectedServerError},
    };
    for (const Case &c : cases) {
        service.route("POST", "/v1/search", c.answer);
        Answer found;
        searcher.search(QStringLiteral("x^2 + 1"), recordInto(found));
        ASSERT_TRUE(test::waitUntil([&] { return found.called; })) << c.name;
        const QJsonObject body =
            QJsonDocument::fromJson(QByteArray::fromStdString(service.lastRequest()->body)).object();
        EXPECT_EQ(body, QJsonObject({{"text", "x^2 + 1"}})) << c.name;
        EXPECT_EQ(found.solution, c.text) << c.name;
        // This has to stop the test on a mismatch, since the lines below dereference both
        // optionals. Refusals are checked by type: a 401 with an errors list gives the type named
        // by its id, while a 500 with an empty body has no id and falls back to
        // unexpectedServerError.
        ASSERT_EQ(found.error.has_value(), c.error.has_value()) << c.name;
        if (c.error) {
            ASSERT_TRUE(std::holds_alternative<VantrelApiError>(*found.error)) << c.name;
            EXPECT_EQ(std::get<VantrelApiError>(*found.error).type, *c.error) << c.name;
        }
    }
}

TEST_F(SearchRequestTest, SecondSearchCancelsTheFirst)
{
    service.route("POST", "/v1/search", std::vector<Response>{Response::hang(), Response::json(R"({"vmd":"2"})")});
    Answer first, second;
    searcher.search(QStringLiteral("a"), recordInto(first));
    // As with the solve, the hanging response must be taken by the first search before the second
    // one starts.
    ASSERT_TRUE(test::waitUntil([&] { return service.requestCount() == 1; }));
    searcher.search(QStringLiteral("a"), recordInto(second));
    ASSERT_TRUE(test::waitUntil([&] { return first.called && second.called; }));
    ASSERT_TRUE(first.error);
    ASSERT_TRUE(std::holds_alternative<NetworkError>(*first.error));
    EXPECT_EQ(std::get<NetworkError>(*first.error).kind(), NetworkError::Case::requestCanceled);
    EXPECT_EQ(second.solution, QStringLiteral("2"));
}
