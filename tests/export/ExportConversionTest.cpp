// One export task against a local service: create, poll, download, and the
// ways it ends. Polling timers run on a manual clock.
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "export/ExportTestSupport.h"
#include "export/TrovExportApiService.h"
#include "foundation/VantrelApiError.h"
#include "support/LoopbackService.h"
#include "support/TestResources.h"
#include "support/WaitUntil.h"

using namespace vtt;
using test::LoopbackService;
using Response = LoopbackService::Response;

namespace {

// What the completion was given, for the test to look at afterwards. The count is kept beside the
// values because a second report would overwrite the first one unnoticed.
struct Report {
    int calls = 0;
    std::optional<QByteArray> data;
    std::optional<ApiError> error;
};

// The completion holds a reference, so the Report has to outlive the task. The tests declare it
// before the task for that reason.
ExportCompletion recordInto(Report &report)
{
    return [&report](std::optional<QByteArray> data, std::optional<ApiError> error) {
        ++report.calls;
        report.data = std::move(data);
        report.error = std::move(error);
    };
}

// The members build on each other in this order: the settings need the address of the running
// service, and the exporter keeps a pointer to the session. The clock comes first and so goes away
// last.
class ExportConversionTest : public ::testing::Test {
protected:
    ScopedManualClock time;
    LoopbackService service;
    test::ScopedSettingsResources resources{QVariantMap{{QStringLiteral("ServerBaseURL"), service.baseUrl()}}};
    HttpSession session;
    TrovExportApiService exporter{&session};

    // Counts the polls: GET requests with just an id after the prefix. The prefix is 16 characters
    // long, so the search for a further slash starts at the id: "/v1/conversions/c-1" counts,
    // "/v1/conversions/c-1/docx" does not.
    std::size_t statusRequests() const
    {
        std::size_t count = 0;
        for (const auto &request : service.requests())
            count += request.method == "GET" && request.path.rfind("/v1/conversions/", 0) == 0 &&
                             request.path.find('/', 16) == std::string::npos
                         ? 1
                         : 0;
        return count;
    }
    // Compares the whole path and not the method, so a second fetch of the same output shows as 2.
    std::size_t downloads(const std::string &route) const
    {
        std::size_t count = 0;
        for (const auto &request : service.requests())
            count += request.path == route ? 1 : 0;
        return count;
    }
};

// The length is given because the bytes hold a zero: 4 for the start, 12 for the text with its
// spaces, 2 at the end. Without it the string would stop at 16 bytes and the test would miss a
// download cut at the zero.
const std::string kFileBytes = std::string("PK\x03\x04 docx bytes \x00\xff", 18);

} // namespace

TEST_F(ExportConversionTest, CreatesPollsAndDownloadsOnce)
{
    struct Case {
        ConversionFormat format;
        const char *key;
        const char *filename;
    } cases[] = {{ConversionFormat::docx, "docx", "Doc.docx"}, {ConversionFormat::xlsx, "xlsx", "Doc.xlsx"}};
    for (const Case &c : cases) {
        // The counts below cover whatever the service has recorded, so each format starts from an
        // empty record.
        service.clearRequests();
        service.route("POST", "/v1/conversions", Response::json(test::conversionBody("c-1", c.key, "processing")));
        // The answers are given in turn, one for each poll. Two unfinished ones and a completed
        // one make the three status requests expected below.
        service.route("GET", "/v1/conversions/c-1",
                      std::vector<Response>{Response::json(test::conversionBody("c-1", c.key, "pending")),
                                            Response::json(test::conversionBody("c-1", c.key, "processing")),
                                            Response::json(test::conversionBody("c-1", c.key, "completed",
                                                                                "/v1/files/c-1.out"))});
        // The type is changed from text to binary after the response is made; the body must arrive
        // unaltered either way.
        Response file = Response::text(kFileBytes);
        file.contentType = "application/octet-stream";
        service.route("GET", "/v1/files/c-1.out", file);

        Report report;
        auto task = exporter.startExport(QStringLiteral("$x^2$ and text"), c.format, recordInto(report));
        ASSERT_TRUE(test::pumpUntil(time.clock, [&] { return report.calls > 0; })) << c.key;
        EXPECT_EQ(report.calls, 1);
        ASSERT_TRUE(report.data) << c.key;
        EXPECT_EQ(report.data->toStdString(), kFileBytes);
        EXPECT_FALSE(report.error);
        EXPECT_EQ(statusRequests(), 3u) << c.key;
        EXPECT_EQ(downloads("/v1/files/c-1.out"), 1u) << c.key;

        // The first recorded request is the one that creates the conversion, since polling needs
        // the id from its answer.
        const auto create = service.requests().front();
        EXPECT_EQ(create.method, "POST");
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(create.body)).object();
        // Whole objects are compared, so an additional field or a second format in the request
        // would fail here, while the order of the keys does not matter.
        EXPECT_EQ(body, (QJsonObject{{"vmd", "$x^2$ and text"},
                                     {"formats", QJsonObject{{QString::fromLatin1(c.key), true}}},
                                     {"filename", QString::fromLatin1(c.filename)}}))
            << c.key;
        // The next format uses the same paths with other answers, so the routes of this one are
        // removed.
        service.clearRoutes();
    }
}

// Looks at the wait from both sides: no status request after 0.29 seconds, and a single one once
// the clock is pumped further. As that one says completed, no second poll comes before the
// download.
TEST_F(ExportConversionTest, FirstStatusWaitsThreeTenthsOfASecondAndACompletedOneDownloadsAtOnce)
{
    service.route("POST", "/v1/conversions", Response::json(test::conversionBody("c-2", "docx", "processing")));
    service.route("GET", "/v1/conversions/c-2",
                  Response::json(test::conversionBody("c-2", "docx", "completed", "/v1/files/c-2.docx")));
    service.route("GET", "/v1/files/c-2.docx", Response::text("bytes"));
    Report report;
    auto task = exporter.startExport(QStringLiteral("t"), ConversionFormat::docx, recordInto(report));
    // The create answer arrives; without the clock moving nothing else is sent.
    ASSERT_TRUE(test::waitUntil([&] { return service.requestCount() == 1; }));
    // These passes let the task handle the create answer and set its timer while the clock stands
    // still. If the clock moved first, the 0.29 seconds could pass before there was a timer, and
    // the check would prove nothing.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    // Just short of the 0.3 seconds of the first wait. The passes after it would bring out a
    // request sent too early.
    time.clock.advance(0.29);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(statusRequests(), 0u);
    ASSERT_TRUE(test::pumpUntil(time.clock, [&] { return report.calls > 0; }));
    EXPECT_EQ(statusRequests(), 1u);
    EXPECT_EQ(report.data, QByteArray("bytes"));
}

TEST_F(ExportConversionTest, NeverReadyEndsWithTheTimeOutAfterTwentyOneStatusRequests)
{
    // A conversion that stays in progress ("processing", "pending",
    // "loading"), or whose state the answer does not tell (a word the
    // service does not use reads as undetermined), is polled to the limit,
    // even with a route for the output: only a completed output is fetched.
    for (const char *status : {"processing", "pending", "loading", "queued"}) {
        // Makes the 21 a count for one status word; without this the second word would end at 42.
        service.clearRequests();
        service.route("POST", "/v1/conversions", Response::json(test::conversionBody("c-3", "xlsx", "processing")));
        service.route("GET", "/v1/conversions/c-3",
                      Response::json(test::conversionBody("c-3", "xlsx", status, "/v1/files/c-3.xlsx")));
        service.route("GET", "/v1/files/c-3.xlsx", Response::text("bytes"));
        Report report;
        auto task = exporter.startExport(QStringLiteral("t"), ConversionFormat::xlsx, recordInto(report));
        ASSERT_TRUE(test::pumpUntil(time.clock, [&] { return report.calls > 0; })) << status;
        EXPECT_EQ(statusRequests(), 21u) << status;
        EXPECT_EQ(downloads("/v1/files/c-3.xlsx"), 0u) << status;
        EXPECT_FALSE(report.data);
        // std::get throws when the variant holds another type, so the type is asserted before the
        // message is read.
        ASSERT_TRUE(report.error && std::holds_alternative<VantrelApiError>(*report.error)) << status;
        const auto &error = std::get<VantrelApiError>(*report.error);
        EXPECT_EQ(error.type, VantrelApiError::ErrorType::unexpectedServerError);
        // The time-out carries no id; its fixed message is what tells it from other errors of the
        // same type.
        EXPECT_FALSE(error.id);
        EXPECT_EQ(error.message, ExportTask::timeoutMessage);
        // The first letter in the message is U+0441, a Cyrillic letter that looks like the Latin
        // c. Comparing with the word typed in plain Latin letters would not match.
        EXPECT_TRUE(ExportTask::timeoutMessage.contains(QChar(0x0441) + QStringLiteral("onversion")));
        // Nothing more is asked afterwards.
        time.clock.advance(10);
        QCoreApplication::processEvents();
        EXPECT_EQ(statusRequests(), 21u);
        EXPECT_EQ(report.calls, 1);
    }
}

TEST_F(ExportConversionTest, ThreeFailedAnswersInARowEndTheExportWithTheServicesReason)
{
    // A failed answer between others is polled on; the third in a row ends
    // the export, with the reason the service gave for the output.
    const std::string failedWithReason =
        R"({"conversion":{"id":"c-5","conversion_status":{"docx":{"status":"error","message":"Table 2 has no rows"}}}})";
    service.route("POST", "/v1/conversions", Response::json(test::conversionBody("c-5", "docx", "processing")));
    // Errors at answers 2 and 3 are followed by "processing" at 4, which starts the count again,
    // so the export ends with the errors at 5, 6 and 7. If errors were merely added up, it would
    // end at answer 5, before the reason is given.
    service.route("GET", "/v1/conversions/c-5",
                  std::vector<Response>{Response::json(test::conversionBody("c-5", "docx", "processing")),
                                        Response::json(test::conversionBody("c-5", "docx", "error")),
                                        Response::json(test::conversionBody("c-5", "docx", "error")),
                                        Response::json(test::conversionBody("c-5", "docx", "processing")),
                                        Response::json(test::conversionBody("c-5", "docx", "error")),
                                        Response::json(test::conversionBody("c-5", "docx", "error")),
                                        Response::json(failedWithReason)});
    Report report;
    auto task = exporter.startExport(QStringLiteral("t"), ConversionFormat::docx, recordInto(report));
    ASSERT_TRUE(test::pumpUntil(time.clock, [&] { return report.calls > 0; }));
    // Moves well past the next poll: a timer still set after the end would show as an eighth
    // request or a second report.
    time.clock.advance(10);
    QCoreApplication::processEvents();
    EXPECT_EQ(report.calls, 1);
    EXPECT_FALSE(report.data);
    EXPECT_EQ(statusRequests(), 7u);
    ASSERT_TRUE(report.error && std::holds_alternative<VantrelApiError>(*report.error));
    const auto &error = std::get<VantrelApiError>(*report.error);
    EXPECT_EQ(error.type, VantrelApiError::ErrorType::unexpectedServerError);
    EXPECT_EQ(error.message, QStringLiteral("Table 2 has no rows"));

    // Without a reason of the service's: the export still ends at the third.
    service.clearRequests();
    service.route("POST", "/v1/conversions", Response::json(test::conversionBody("c-6", "xlsx", "processing")));
    // A single response answers each poll alike, so the errors are in a row from the start and the
    // third request is the last.
    service.route("GET", "/v1/conversions/c-6", Response::json(test::conversionBody("c-6", "xlsx", "error")));
    // The first task is still in scope, so the second export gets a report of its own.
    Report plain;
    auto second = exporter.startExport(QStringLiteral("t"), ConversionFormat::xlsx, recordInto(plain));
    ASSERT_TRUE(test::pumpUntil(time.clock, [&] { return plain.calls > 0; }));
    EXPECT_EQ(statusRequests(), 3u);
    ASSERT_TRUE(plain.error && std::holds_alternative<VantrelApiError>(*plain.error));
    const auto &unexplained = std::get<VantrelApiError>(*plain.error);
    // Ending on errors must not look like running out of time. The text used instead closes with
    // the format's key, here "xlsx".
    EXPECT_NE(unexplained.message, ExportTask::timeoutMessage);
    EXPECT_TRUE(unexplained.message && unexplained.message->endsWith(QStringLiteral("xlsx")));
}

TEST_F(ExportConversionTest, FailuresEndTheExportOnce)
{
    // One way to fail for each row. When creating fails there is nothing to poll, hence a count of
    // 0; in the other two rows the first status answer ends the export. An HTTP failure such as
    // the 404 is not given the three tries that a conversion status of "error" gets.
    struct Case {
        const char *name;
        Response create;
        Response status;
        bool expectsError;
        std::size_t statusCount;
    } cases[] = {
        {"create refused", Response::json(R"([{"id":"invalid_syntax","message":"no"}])", 400), Response::json("{}"),
         true, 0},
        {"create answer without a conversion", Response::json(R"({"unexpected":true})"), Response::json("{}"), false, 0},
        {"status request fails", Response::json(test::conversionBody("c-4", "docx", "processing")),
         Response::json(R"({"message":"gone"})", 404), true, 1},
        {"completed without a usable route", Response::json(test::conversionBody("c-4", "docx", "processing")),
         Response::json(test::conversionBody("c-4", "docx", "completed", "https://elsewhere.example/file")), true, 1},
    };
    for (const Case &c : cases) {
        service.clearRequests();
        // A route left from the row before could answer in place of this row's.
        service.clearRoutes();
        service.route("POST", "/v1/conversions", c.create);
        service.route("GET", "/v1/conversions/c-4", c.status);
        Report report;
        auto task = exporter.startExport(QStringLiteral("t"), ConversionFormat::docx, recordInto(report));
        ASSERT_TRUE(test::pumpUntil(time.clock, [&] { return report.calls > 0; })) << c.name;
        time.clock.advance(5);
        QCoreApplication::processEvents();
        EXPECT_EQ(report.calls, 1) << c.name;
        EXPECT_FALSE(report.data) << c.name;
        // A create answer that is valid JSON but holds no conversion is reported with neither data
        // nor error, so callers must cope with both being empty.
        EXPECT_EQ(report.error.has_value(), c.expectsError) << c.name;
        EXPECT_EQ(statusRequests(), c.statusCount) << c.name;
    }
}

TEST_F(ExportConversionTest, CancelReportsAtOnceAndIgnoresLateAnswers)
{
    Response slow = Response::json(test::conversionBody("c-5", "docx", "processing"));
    // The service holds its answer back in real time, which the manual clock does not affect. The
    // request has arrived but is unanswered when the task is cancelled.
    slow.delay = std::chrono::milliseconds(150);
    service.route("POST", "/v1/conversions", slow);
    Report report;
    auto task = exporter.startExport(QStringLiteral("t"), ConversionFormat::docx, recordInto(report));
    ASSERT_TRUE(test::waitUntil([&] { return service.requestCount() == 1; }));
    // The report comes from within cancel() itself: the count is checked with no event processing
    // in between. A second cancel() adds nothing.
    task->cancel();
    EXPECT_EQ(report.calls, 1);
    ASSERT_TRUE(report.error && std::holds_alternative<NetworkError>(*report.error));
    EXPECT_EQ(std::get<NetworkError>(*report.error).kind(), NetworkError::Case::requestCanceled);
    task->cancel();
    // The condition is never true, so the pump runs to its limit and the held answer can still
    // come in. It must cause neither a second report nor a poll.
    test::pumpUntil(time.clock, [] { return false; }, 0.5, 3);
    EXPECT_EQ(report.calls, 1);
    EXPECT_EQ(statusRequests(), 0u);

    // Cancelling while the next poll waits stops the polling.
    service.clearRequests();
    service.route("POST", "/v1/conversions", Response::json(test::conversionBody("c-6", "docx", "processing")));
    Report waiting;
    auto second = exporter.startExport(QStringLiteral("t"), ConversionFormat::docx, recordInto(waiting));
    ASSERT_TRUE(test::waitUntil([&] { return service.requestCount() == 1; }));
    // Lets the create answer be handled, so that the task is waiting on its poll timer, not on the
    // network, when it is cancelled.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    second->cancel();
    test::pumpUntil(time.clock, [] { return false; }, 0.5, 5);
    // The one report is the cancelling itself; the moving clock has added none.
    EXPECT_EQ(waiting.calls, 1);
    EXPECT_EQ(statusRequests(), 0u);
}
