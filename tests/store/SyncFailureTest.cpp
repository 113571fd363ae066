// Failed uploads of a synchronisation pass: which are kept for the next
// pass, which remove the local data, and what is reported.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "analytics/VantrelAnalytics.h"
#include "platform/CrashReporter.h"
#include "store/TrovSyncFailureHandling.h"
#include "support/RecordingAnalytics.h"

using namespace vtt;
using ErrorType = VantrelApiError::ErrorType;

namespace {

// Builds a service error without an id. The message matters only to tests that compare the logged
// text, and those pass their own.
VantrelApiError apiError(ErrorType type, const QString &message = QStringLiteral("refused"))
{
    return VantrelApiError(std::nullopt, message, type);
}

// A "trov_sync_failure" event as sent.
struct Event {
    QString kind;
    QString trovId;
    QString errorName;
    QString disposition;
};

class SyncFailureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Sends crash reports to a file in this test's own temporary directory, so that
        // crashErrors() reads only what the test caused.
        CrashReporter::configure(reports.filePath("reports.jsonl"));
    }
    void TearDown() override
    {
        // Flushed before the default configuration returns, so that pending reports still go to
        // the temporary file. The directory is a member and exists until after TearDown.
        CrashReporter::flush();
        CrashReporter::configure();
    }

    std::vector<Event> events() const
    {
        std::vector<Event> found;
        for (const VantrelEvent &event : analytics.events()) {
            if (event.type() != VantrelEventType::trovSyncFailure)
                continue;
            // A field missing from the event becomes an empty string, so it shows up as a failed
            // comparison in the test and not as access to an empty optional.
            found.push_back({event.value(MetadataKey::dataKind).value_or(""),
                             event.value(MetadataKey::dataTrovID).value_or(""),
                             event.value(MetadataKey::dataErrorType).value_or(""),
                             event.value(MetadataKey::dataDisposition).value_or("")});
        }
        return found;
    }
    QStringList logMessages() const { return analytics.messages(); }

    // Flushes first, because reports may not have reached the file yet. A file that can't be
    // opened gives an empty list, the same result as no error reported.
    std::vector<QJsonObject> crashErrors()
    {
        CrashReporter::flush();
        std::vector<QJsonObject> errors;
        QFile file(reports.filePath("reports.jsonl"));
        if (!file.open(QIODevice::ReadOnly))
            return errors;
        // The file holds one JSON object per line. The empty piece after the last line break
        // parses to an empty object, whose kind isn't "error", so it is skipped.
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.value("kind").toString() == "error")
                errors.push_back(object);
        }
        return errors;
    }

    test::ScopedRecordingAnalytics analytics;
    QTemporaryDir reports;
    std::vector<QString> removedTrovs;
    std::vector<QString> removedFeedbacks;
    int completions = 0;
    // The handler under test gets two removers that only note the id and report back at once. The
    // first also checks the order: the caller's completion may run only after the removal has
    // ended, so completions must still be 0 when an item is removed.
    TrovSyncFailureHandler handler{
        [this](const Trov &trov, std::function<void()> done) {
            removedTrovs.push_back(trov.id);
            EXPECT_EQ(completions, 0) << "completion before the removal ended";
            done();
        },
        [this](const OCRFeedback &feedback, std::function<void()> done) {
            removedFeedbacks.push_back(feedback.trovID);
            done();
        }};
    // Gives the completion handed to the handler. Each failure, kept or dropped, must call it
    // exactly once, as the pass goes on from there.
    std::function<void()> countCompletion()
    {
        return [this] { ++completions; };
    }
    Trov trov = *Trov::initFromDictionary({{"id", "t-7"}, {"text", "x"}});
};

} // namespace

TEST_F(SyncFailureTest, ACriticalRefusalRemovesTheItemAndIsReportedEverywhere)
{
    // A critical refusal can't be cured by sending again, so the item is removed and then the
    // completion runs. The same sentence goes to the log and the crash report, while the event
    // carries the id, the error name and "dropped".
    handler.handleTrovSyncError(apiError(ErrorType::invalidTrovId, "Invalid ID"), trov, TrovSyncFailureKind::update,
                                countCompletion());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(removedTrovs, std::vector<QString>{"t-7"});
    const QString message = "Trov t-7 removed due to critical sync error: Invalid ID";
    EXPECT_EQ(logMessages(), QStringList{message});
    const auto sent = events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, "update_trov");
    EXPECT_EQ(sent[0].trovId, "t-7");
    EXPECT_EQ(sent[0].errorName, "api_invalidTrovId");
    EXPECT_EQ(sent[0].disposition, "dropped");
    const auto errors = crashErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].value("domain").toString(), "com.vantrel.sync");
    // Code 1 marks a removed item; the feedback test below expects 2 in the same place.
    EXPECT_EQ(errors[0].value("code").toInt(), 1);
    EXPECT_EQ(errors[0].value("description").toString(), message);
}

TEST_F(SyncFailureTest, OrdinaryFailuresKeepTheItemForTheNextPass)
{
    struct Case {
        TrovApiError error;
        TrovSyncFailureKind kind;
        std::optional<QString> reportedName; // none: no event
        QString kindText;
    };
    // None of these is critical, so the item stays. The first four, no connection or a cancelled
    // request, are expected in daily use and send no event; the last four send one with the
    // disposition "retry".
    const std::vector<Case> cases = {
        {NetworkError::notReachedServer(), TrovSyncFailureKind::create, std::nullopt, {}},
        {NetworkError::notConnectedToInternet(), TrovSyncFailureKind::update, std::nullopt, {}},
        {NetworkError::internationalRoamingOff(), TrovSyncFailureKind::update, std::nullopt, {}},
        {NetworkError::requestCanceled(), TrovSyncFailureKind::update, std::nullopt, {}},
        {NetworkError::connectionLost(), TrovSyncFailureKind::remove, QString("connection_lost"), "remove_trov"},
        {NetworkError::requestTimeout(), TrovSyncFailureKind::create, QString("timeout"), "create_trov"},
        {apiError(ErrorType::tooManyRequestsMinute), TrovSyncFailureKind::update, QString("api_tooManyRequestsMinute"),
         "update_trov"},
        {RecognitionApiError(std::nullopt, "x", RecognitionApiError::ErrorType::jsonSyntax),
         TrovSyncFailureKind::create, QString("ns_2"), "create_trov"},
    };
    // The recorded events add up over the whole loop, so the expected number grows with each
    // reported case, from 0 to 4, and stays put for the silent ones.
    std::size_t expectedEvents = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(syncErrorName(c.error).toStdString());
        // Reset for each case, so that the check below proves one completion per failure and not a
        // total.
        completions = 0;
        handler.handleTrovSyncError(c.error, trov, c.kind, countCompletion());
        EXPECT_EQ(completions, 1);
        const auto sent = events();
        if (c.reportedName) {
            ASSERT_EQ(sent.size(), ++expectedEvents);
            EXPECT_EQ(sent.back().kind, c.kindText);
            EXPECT_EQ(sent.back().errorName, *c.reportedName);
            EXPECT_EQ(sent.back().disposition, "retry");
        } else {
            EXPECT_EQ(sent.size(), expectedEvents);
        }
    }
    // Checked once after the loop: over all eight cases nothing was removed, logged or sent as a
    // crash report.
    EXPECT_TRUE(removedTrovs.empty());
    EXPECT_TRUE(logMessages().isEmpty());
    EXPECT_TRUE(crashErrors().empty());
}

TEST_F(SyncFailureTest, ACriticalFeedbackRefusalRemovesOnlyTheFeedback)
{
    OCRFeedback feedback;
    feedback.trovID = "t-9";
    // The feedback is tied to its item only by trovID. The refusal drops the feedback, and the
    // item's remover must not be called.
    handler.handleOCRFeedbackSyncError(apiError(ErrorType::missingTextAndLatex, "no text"), feedback, countCompletion());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(removedFeedbacks, std::vector<QString>{"t-9"});
    EXPECT_TRUE(removedTrovs.empty());
    EXPECT_EQ(logMessages(), QStringList{"OCR feedback for trov t-9 removed due to critical sync error: no text"});
    auto sent = events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, "ocr_feedback");
    EXPECT_EQ(sent[0].trovId, "t-9");
    EXPECT_EQ(sent[0].errorName, "api_missingTextAndLatex");
    EXPECT_EQ(sent[0].disposition, "dropped");
    const auto errors = crashErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].value("code").toInt(), 2);

    // The same feedback again with an ordinary network error: it is kept for another try, so a
    // second event is sent but the removed list stays at one entry.
    handler.handleOCRFeedbackSyncError(NetworkError::posix(), feedback, countCompletion());
    EXPECT_EQ(completions, 2);
    sent = events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].errorName, "posix");
    EXPECT_EQ(sent[1].disposition, "retry");
    EXPECT_EQ(removedFeedbacks.size(), 1u);
}

TEST(SyncErrorNames, EveryKindOfErrorHasItsName)
{
    // Service errors are named "api_" and the type's name, network errors have short fixed names,
    // and recognition errors use "ns_" and the number of their type: 0 for httpUnauthorized here,
    // 2 for jsonSyntax above. No error at all is "none".
    const std::vector<std::pair<std::optional<TrovApiError>, QString>> cases = {
        {std::nullopt, "none"},
        {apiError(ErrorType::invalidJson), "api_invalidJson"},
        {apiError(ErrorType::unknownError), "api_unknownError"},
        {NetworkError::unknown(), "unknown_network"},
        {NetworkError::requestTimeout(), "timeout"},
        {NetworkError::notReachedServer(), "no_server"},
        {NetworkError::incorrectDataReturned("x"), "bad_data"},
        {NetworkError::posix(), "posix"},
        {NetworkError::notConnectedToInternet(), "offline"},
        {NetworkError::internationalRoamingOff(), "roaming_off"},
        {NetworkError::connectionLost(), "connection_lost"},
        {NetworkError::requestCanceled(), "canceled"},
        {RecognitionApiError(std::nullopt, "x", RecognitionApiError::ErrorType::httpUnauthorized), "ns_0"},
    };
    for (const auto &[error, name] : cases)
        EXPECT_EQ(syncErrorName(error), name);

    // Being critical decides whether local data is deleted, so the answer must be no when there is
    // no error.
    EXPECT_FALSE(isCriticalSyncError(std::nullopt));
    // Refusals of the content itself, which would be refused again if sent unchanged.
    for (ErrorType type : {ErrorType::invalidTrovId, ErrorType::invalidJson, ErrorType::missingTextAndLatex})
        EXPECT_TRUE(isCriticalSyncError(apiError(type)));
    // Exceeding a rate limit passes with time, so the data must be kept, as with a lost
    // connection.
    EXPECT_FALSE(isCriticalSyncError(apiError(ErrorType::tooManyRequestsMinute)));
    EXPECT_FALSE(isCriticalSyncError(TrovApiError(NetworkError::connectionLost())));
}
