// One export carried through the service by a scripted fake: stages,
// phases, polling limits, analytics and cancellation.
#include "PdfTestSupport.h"
#include "pdf/PDFExportTask.h"
#include "support/RecordingAnalytics.h"

using namespace vtt;
using namespace vtt::test;
using Phase = PDFExportTask::Phase;

namespace {

// Tests drive a task by hand: the fake records each call, the test answers it through answer() or
// answerConversion(), and the manual clock releases the waits in between. What the task reports is
// collected in the members below.
class PDFExportTaskTest : public ::testing::Test {
protected:
    ScopedManualClock clock;
    ScopedRecordingAnalytics analytics;
    std::shared_ptr<FakeExportService> service = std::make_shared<FakeExportService>();
    std::vector<PDFExportStage> stages;
    // Read from the task inside its callback, so each entry is the phase just entered. The phase
    // before start() does not appear.
    std::vector<Phase> phases;
    // Counted, not flagged, because several tests depend on the completion being heard exactly
    // once.
    int completions = 0;
    PdfItem finalItem;
    std::optional<ApiError> finalError;
    std::vector<PdfTransferProgress> progress;

    std::shared_ptr<PDFExportTask> makeTask(const PdfItem &item, ConversionFormat format)
    {
        // The first policy governs the wait for the PDF, the second the wait for the conversion.
        // The numbers are the most checks, the delay before the first one and the delay between
        // later ones, so conversion polling gives up after 20.
        return std::make_shared<PDFExportTask>(
            format, item, service, PDFExportPolicies::PollingPolicy{40, 0.5, 3.5},
            PDFExportPolicies::PollingPolicy{20, 0.5, 3.5}, true,
            [this](const PdfItem &i, const std::optional<ApiError> &e) {
                ++completions;
                finalItem = i;
                finalError = e;
            },
            [this](const PdfItem &, PDFExportStage s) { stages.push_back(s); },
            [this](const PdfItem &, const PdfTransferProgress &p) { progress.push_back(p); },
            [this](PDFExportTask &t) { phases.push_back(t.phase()); });
    }

    // Has no id, so a task must upload it first. The length matches the four bytes of "%PDF" and
    // reappears as "4" in the upload report.
    static PdfItem newItem()
    {
        PdfItem item;
        item.fileName = "Doc";
        item.binary = QByteArray("%PDF");
        item.fileLength = 4;
        return item;
    }
    // Already uploaded and processed, so a task skips both the upload and the processing checks.
    static PdfItem listedItem()
    {
        PdfItem item;
        item.fileName = "Listed";
        item.pdfID = "p1";
        item.state = PdfItemState::uploaded;
        item.status = PdfStatus::completed;
        return item;
    }

    // Answers the last call with an item that the callback shapes.
    void answer(const std::function<void(PdfItem &)> &shape, std::optional<ApiError> error = std::nullopt)
    {
        // Starts from the item the task sent, so fields that `shape` leaves alone come back
        // unchanged. The completion is copied out before it runs, because the task may make its
        // next call from inside it and add to the list that `call` refers into. The record keeps
        // its completion, so a call can be answered twice.
        auto &call = service->last();
        PdfItem item = call.item;
        shape(item);
        auto completion = call.itemCompletion;
        completion(item, error);
    }
    void answerConversion(std::optional<Conversion> conversion, std::optional<ApiError> error = std::nullopt)
    {
        // An empty conversion without an error means that none exists yet, which makes the task
        // create one. The completion is copied first for the same reason as in answer().
        auto completion = service->last().conversionCompletion;
        completion(conversion, error);
    }
    // Empty both when there was no error and when the error is of another kind, such as a
    // NetworkError. Tests that dereference the result expect a service error.
    std::optional<VantrelApiError> apiError() const
    {
        if (finalError)
            if (const auto *api = std::get_if<VantrelApiError>(&*finalError))
                return *api;
        return std::nullopt;
    }
};

} // namespace

TEST_F(PDFExportTaskTest, NewPdfGoesThroughEveryStage)
{
    auto task = makeTask(newItem(), ConversionFormat::docx);
    task->start();
    EXPECT_EQ(service->operations(), QStringList{"uploadPdf"});
    answer([](PdfItem &i) {
        i.state = PdfItemState::uploaded;
        i.pdfID = "p9";
        i.status = PdfStatus::pending;
    });
    // No event loop has run since the answer, so the task moves to its next phase inside the
    // completion itself.
    EXPECT_EQ(task->phase(), Phase::pollingPdf);
    // The two steps stop just short of the limit and then land on it: nothing at 0.49 s, a check
    // at 0.5 s. The later delay is tested the same way with 3.49 and 0.01.
    clock.clock.advance(0.49);
    EXPECT_EQ(service->calls.size(), 1u); // first check after 0.5 s
    clock.clock.advance(0.01);
    ASSERT_EQ(service->last().operation, "fetchPdfStatus");
    // Still pending, so the task stays in the same phase and waits again, now with the longer
    // delay.
    answer([](PdfItem &i) { i.status = PdfStatus::pending; });
    clock.clock.advance(3.49);
    EXPECT_EQ(service->calls.size(), 2u); // later checks 3.5 s apart
    clock.clock.advance(0.01);
    answer([](PdfItem &i) { i.status = PdfStatus::completed; });
    ASSERT_EQ(service->last().operation, "findConversion");
    answerConversion(std::nullopt);
    ASSERT_EQ(service->last().operation, "createConversion");
    EXPECT_EQ(service->last().format, ConversionFormat::docx);
    answer([](PdfItem &i) { i.conversion = conversionWith(ConversionFormat::docx, ConversionStatus::processing); });
    // Conversion polling begins with its own short first delay; it does not carry on with the 3.5
    // s of the loop before it.
    clock.clock.advance(0.5);
    ASSERT_EQ(service->last().operation, "fetchConversionStatus");
    answer([](PdfItem &i) { i.conversion = conversionWith(ConversionFormat::docx, ConversionStatus::completed); });
    ASSERT_EQ(service->last().operation, "downloadConversion");
    service->last().progress(PdfTransferProgress{5, 10});
    answer([](PdfItem &i) {
        i.convertedFile = QStringLiteral("/downloads/docx");
        i.state = PdfItemState::converted;
    });

    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(finalError);
    EXPECT_EQ(finalItem.convertedFile, "/downloads/docx");
    EXPECT_EQ(stages, (std::vector<PDFExportStage>{PDFExportStage::uploadFinished, PDFExportStage::conversionStarted,
                                                   PDFExportStage::conversionCompleted,
                                                   PDFExportStage::downloadCompleted}));
    // pollingPdf appears once although two checks were made, so a repeated check is not reported
    // as a new phase.
    EXPECT_EQ(phases, (std::vector<Phase>{Phase::uploading, Phase::pollingPdf, Phase::findingOrCreatingConversion,
                                          Phase::pollingConversion, Phase::downloading, Phase::finished}));
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].completedUnitCount, 5);
    // Events are delivered later through the event loop, so it gets a turn before the list is
    // taken to be empty.
    QCoreApplication::processEvents();
    EXPECT_TRUE(analytics.events().isEmpty());
}

TEST_F(PDFExportTaskTest, ListedCompletedPdfStartsWithTheLookup)
{
    auto task = makeTask(listedItem(), ConversionFormat::docx);
    task->start();
    EXPECT_EQ(service->operations(), QStringList{"findConversion"});
    // Both stages are reported by start(), before the lookup is answered. Listeners hear
    // uploadFinished even for a PDF that needed no upload.
    EXPECT_EQ(stages, (std::vector<PDFExportStage>{PDFExportStage::uploadFinished, PDFExportStage::conversionStarted}));
    // A completed conversion is reused: no creation, no conversion polling.
    answerConversion(conversionWith(ConversionFormat::docx, ConversionStatus::completed));
    EXPECT_EQ(service->operations(), (QStringList{"findConversion", "downloadConversion"}));
    EXPECT_EQ(phases, (std::vector<Phase>{Phase::findingOrCreatingConversion, Phase::downloading}));
}

TEST_F(PDFExportTaskTest, FormatsServedByThePdfSkipTheConversion)
{
    for (ConversionFormat format : {ConversionFormat::originalPdf, ConversionFormat::vmd}) {
        // The fixture lives through both rounds, so what the first one recorded has to be cleared.
        service->calls.clear();
        stages.clear();
        phases.clear();
        auto task = makeTask(listedItem(), format);
        task->start();
        EXPECT_EQ(service->operations(), QStringList{"downloadPdf"});
        EXPECT_EQ(phases, std::vector<Phase>{Phase::downloading});
        // Three stages are out before the download is answered, although no conversion is
        // requested. The fourth, downloadCompleted, follows the answer.
        EXPECT_EQ(stages.size(), 3u);
        answer([](PdfItem &i) { i.convertedFile = QStringLiteral("/downloads/pdf"); });
        EXPECT_EQ(stages.back(), PDFExportStage::downloadCompleted);
    }
}

TEST_F(PDFExportTaskTest, UnknownFormatEndsAtOnce)
{
    auto task = makeTask(newItem(), ConversionFormat::unknown);
    task->start();
    // The format is refused before anything is sent, and the completion runs inside start(). A new
    // PDF is therefore not uploaded for nothing.
    EXPECT_TRUE(service->calls.empty());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(apiError()->message, "unknown export format");
    EXPECT_EQ(finalItem.state, PdfItemState::conversionError);
    EXPECT_EQ(phases, std::vector<Phase>{Phase::finished});
}

TEST_F(PDFExportTaskTest, ConversionThatNeverCompletesTimesOutAfterTwentyChecks)
{
    auto task = makeTask(listedItem(), ConversionFormat::docx);
    task->start();
    answerConversion(std::nullopt);
    answer([](PdfItem &i) { i.conversion = conversionWith(ConversionFormat::docx, ConversionStatus::processing); });
    int checks = 0;
    // The bound of 30 lies above the expected 20, so a task that did not stop polling would fail
    // the count below and not loop for ever.
    while (completions == 0 && checks < 30) {
        // A step of 3.5 s also covers the shorter first delay. The following wait starts only when
        // the check is answered, so each round brings a single check.
        clock.clock.advance(3.5);
        if (service->last().operation == "fetchConversionStatus" && service->last().itemCompletion) {
            ++checks;
            // Taking the completion out marks this call as answered. If a round brings no new
            // call, the empty completion keeps the old one from being counted again.
            auto completion = std::exchange(service->last().itemCompletion, nullptr);
            PdfItem item = service->last().item;
            // Even a conversion status of error does not end the polling. The task asks again
            // until the checks run out and then reports the time-out.
            item.conversion = conversionWith(ConversionFormat::docx, ConversionStatus::error);
            completion(item, std::nullopt);
        }
    }
    EXPECT_EQ(checks, 20);
    EXPECT_EQ(apiError()->message, "Unexpected error: conversion took too long. Please, try again later.");
    EXPECT_EQ(apiError()->type, VantrelApiError::ErrorType::unexpectedServerError);
    // The report arrives after the completion, so the test has to wait for it.
    ASSERT_TRUE(waitUntil([&] { return analytics.events().size() == 1; }));
    const VantrelEvent &event = analytics.events()[0];
    EXPECT_EQ(event.type(), VantrelEventType::pdfUploadTimeout);
    EXPECT_EQ(event.value(MetadataKey::dataKind), "conversion_polling");
    // The attempt is the number of checks made, here the limit of the second policy.
    EXPECT_EQ(event.value(MetadataKey::dataAttempt), "20");
    EXPECT_EQ(event.value(MetadataKey::dataErrorCode), "0");
}

TEST_F(PDFExportTaskTest, ProcessingTimeOutIsReportedAsConversionPolling)
{
    // Two checks half a second apart keep the test short. makeTask has fixed policies, so the task
    // is built directly, and the null callbacks show that the other three are optional.
    PDFExportTask::PollingPolicy quick{2, 0.5, 0.5};
    auto task = std::make_shared<PDFExportTask>(
        ConversionFormat::md, newItem(), service, quick, quick, false,
        [this](const PdfItem &i, const std::optional<ApiError> &e) {
            ++completions;
            finalItem = i;
            finalError = e;
        },
        nullptr, nullptr, nullptr);
    task->start();
    answer([](PdfItem &i) { i.state = PdfItemState::uploaded; });
    for (int i = 0; i < 2; ++i) {
        clock.clock.advance(0.5);
        // The item goes back unchanged and so still without a completed status. Two such answers
        // use up the limit.
        answer([](PdfItem &) {});
    }
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(apiError()->message,
              "Unexpected error: pdf was uploaded but processing took too long. Please, try again later.");
    ASSERT_TRUE(waitUntil([&] { return analytics.events().size() == 1; }));
    // The kind is the same as for a slow conversion, although it was the PDF's processing that ran
    // out of time. The message is what tells the two apart.
    EXPECT_EQ(analytics.events()[0].value(MetadataKey::dataKind), "conversion_polling");
    EXPECT_EQ(analytics.events()[0].value(MetadataKey::dataAttempt), "2");
}

TEST_F(PDFExportTaskTest, UploadFailuresAndTheirReports)
{
    struct Case {
        NetworkError error;
        bool reported;
    };
    const std::vector<Case> cases{{NetworkError::incorrectDataReturned(), false},
                                  {NetworkError::connectionLost(), true},
                                  {NetworkError::requestTimeout(), true}};
    for (const Case &c : cases) {
        // The recorder keeps the events of earlier cases, so each case is measured from its own
        // start.
        const auto before = analytics.events().size();
        completions = 0;
        auto task = makeTask(newItem(), ConversionFormat::docx);
        task->start();
        // Time passes while the upload is open, and this is what the report gives as 2000
        // milliseconds.
        clock.clock.advance(2);
        answer([](PdfItem &i) { i.state = PdfItemState::uploadError; }, ApiError(c.error));
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(finalItem.state, PdfItemState::uploadError); // the service's own state is kept
        // Over the three cases the expected totals are 0, then 1, then 2.
        const auto expected = before + (c.reported ? 1 : 0);
        // A report may take its time; a case without one waits briefly for a stray event.
        waitUntil([&] { return analytics.events().size() == expected; },
                  c.reported ? std::chrono::milliseconds(60000) : std::chrono::milliseconds(300));
        EXPECT_EQ(analytics.events().size(), expected);
    }
    // The last event belongs to the last case, the request time-out, and the values below are
    // those of that case.
    const VantrelEvent &event = analytics.events().back();
    EXPECT_EQ(event.value(MetadataKey::dataKind), "upload");
    EXPECT_EQ(event.value(MetadataKey::dataElapsedMs), "2000");
    EXPECT_EQ(event.value(MetadataKey::dataErrorCode), "1"); // requestTimeout's place
    EXPECT_EQ(event.value(MetadataKey::dataAttempt), "1");
    EXPECT_EQ(event.value(MetadataKey::dataFileSizeBytes), "4");
}

TEST_F(PDFExportTaskTest, CancelDuringAWaitStopsEverything)
{
    auto task = makeTask(newItem(), ConversionFormat::docx);
    task->start();
    answer([](PdfItem &i) { i.state = PdfItemState::uploaded; });
    ASSERT_EQ(task->phase(), Phase::pollingPdf);
    task->cancel();
    // The completion runs inside cancel(), with no request open at that moment, just the wait for
    // the first check.
    EXPECT_EQ(completions, 1);
    ASSERT_TRUE(finalError);
    EXPECT_EQ(std::get<NetworkError>(*finalError).kind(), NetworkError::Case::requestCanceled);
    // Well past the 0.5 s delay, so a wait that had survived the cancel would have made its check
    // by now.
    clock.clock.advance(10);
    EXPECT_EQ(service->calls.size(), 1u); // no status check after the cancel
    // Cancelling a finished task changes nothing, and the completion is not heard again.
    task->cancel();
    EXPECT_EQ(completions, 1);
}

TEST_F(PDFExportTaskTest, CancelCancelsTheRequestAndIgnoresItsLateAnswer)
{
    auto task = makeTask(newItem(), ConversionFormat::docx);
    task->start();
    // Kept before the cancel so that the request's own handle can be examined afterwards.
    auto handle = service->last().handle;
    task->cancel();
    EXPECT_TRUE(handle->cancelled);
    // The fake still delivers the answer after the cancel. The task must drop it: no stage, no
    // second completion and no step out of the finished phase.
    answer([](PdfItem &i) { i.state = PdfItemState::uploaded; });
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(stages.empty());
    EXPECT_EQ(task->phase(), Phase::finished);
}

TEST_F(PDFExportTaskTest, StaleAnswersAreIgnored)
{
    auto task = makeTask(listedItem(), ConversionFormat::docx);
    task->start();
    answerConversion(std::nullopt);
    answer([](PdfItem &i) { i.conversion = conversionWith(ConversionFormat::docx, ConversionStatus::processing); });
    clock.clock.advance(0.5);
    // A copy, because last() will mean another call once the next check is made, and this answer
    // is to be delivered twice.
    auto first = service->last();
    first.itemCompletion(first.item, std::nullopt); // not complete: the next wait begins
    const size_t callsBefore = service->calls.size();
    // The same answer again (a duplicate delivery) must not start a second loop.
    PdfItem done = first.item;
    // The repeat says completed, so a task that accepted it would go on to the download. An
    // unchanged call count and phase show that it was ignored.
    done.conversion = conversionWith(ConversionFormat::docx, ConversionStatus::completed);
    first.itemCompletion(done, std::nullopt);
    EXPECT_EQ(service->calls.size(), callsBefore);
    EXPECT_EQ(task->phase(), Phase::pollingConversion);
    // A second loop would have added another check within this delay.
    clock.clock.advance(3.5);
    EXPECT_EQ(service->calls.size(), callsBefore + 1); // one check in flight at a time
}

TEST_F(PDFExportTaskTest, ReleasedTaskIgnoresItsCallbacks)
{
    // A failed upload ends a live task with the error; a released task
    // hears the same answer and does nothing: no completion, no request, no
    // timer.
    const ApiError failure(
        VantrelApiError(std::nullopt, QStringLiteral("x"), VantrelApiError::ErrorType::unexpectedServerError));
    // The live task comes first as a control. It shows that the same answer does have an effect,
    // so the silence in the second round means something.
    for (const bool released : {false, true}) {
        completions = 0;
        service->calls.clear();
        auto task = makeTask(newItem(), ConversionFormat::docx);
        task->start();
        ASSERT_EQ(service->calls.size(), 1u);
        // Held by the test beyond the task's release, as a service with an answer still to come
        // would hold it.
        auto completion = service->last().itemCompletion;
        if (released)
            task.reset();
        // If the completion kept the task alive, the reset above would not have destroyed it and
        // the error would be reported. The completion must therefore not own the task.
        completion(newItem(), failure);
        clock.clock.advance(10);
        EXPECT_EQ(completions, released ? 0 : 1) << released;
        EXPECT_EQ(service->calls.size(), 1u) << released;
        // Holds for both rounds: a failed upload is not tried again, so even the live task leaves
        // no timer behind.
        EXPECT_EQ(clock.clock.pendingCount(), 0u) << released;
    }
}
