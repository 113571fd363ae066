// Batches of exports with a scripted service and a manual clock: limits,
// spaced starts, progress, saving and cancellation.
#include <QSignalSpy>

#include "PdfTestSupport.h"
#include "pdf/PDFExportCoordinator.h"
#include "platform/NotificationCenter.h"
#include "support/RecordingAnalytics.h"

using namespace vtt;
using namespace vtt::test;
using Phase = PDFExportTask::Phase;

namespace {

// Records what the coordinator asks of it, in order, so a test can check both the calls and their
// sequence. A save completes inside the call unless holdsSave is set.
class FakeDelivery final : public PDFExportDelivering {
public:
    QList<PdfItem> items;
    QStringList calls;
    std::optional<QString> savedTo;
    bool holdsSave = false; // like a save panel the user has not answered yet
    SaveCompletion heldCompletion;
    // Hands out the list itself, not a copy. Nothing in this class adds to or empties it, so what
    // a test later finds in items, or finds gone after a cancellation, is the coordinator's doing.
    QList<PdfItem> &pdfItems() override { return items; }
    // Only the file name is logged, so the order of the "store:" entries shows the order in which
    // items finished.
    void storeConvertedItem(const PdfItem &item, ConversionFormat) override { calls << "store:" + item.fileName; }
    void clearTempDirectory() override { calls << "clear"; }
    void saveToDisk(const std::optional<QString> &destination, ConversionFormat, SaveCompletion completion,
                    SaveProgress) override
    {
        calls << "save";
        savedTo = destination;
        // A held completion must be called later by the test; until then the coordinator sees a
        // save that is still going on. Otherwise the outcome names the requested folder, or
        // "Downloads" when the config gave no destination.
        if (holdsSave)
            heldCompletion = std::move(completion);
        else
            completion(PDFDeliveryOutcome::saved(destination.value_or(QStringLiteral("Downloads"))));
    }
};

// Collects the coordinator's notifications from the default center while it lives. The observers
// capture this object's address, so the destructor has to remove them, and the object must not be
// copied or moved.
struct Notifications {
    QStringList names;
    std::vector<NotificationCenter::Token> tokens;
    Notifications()
    {
        for (const QString &name : {PDFExportCoordinator::didStartExportPdfOperationNotificationName,
                                    PDFExportCoordinator::didFinishExportPdfOperationNotificationName,
                                    PDFExportCoordinator::didUpdateStageExportPdfOperationNotificationName})
            tokens.push_back(NotificationCenter::defaultCenter().addObserver(name, [this](const Notification &n) {
                // Keeps the part of the name before "ExportPdf", which gives short entries such as
                // "didStart". A name without that marker would be kept whole, because left() with
                // -1 returns the full string.
                names << n.name.left(n.name.indexOf("ExportPdf"));
            }));
    }
    ~Notifications()
    {
        for (const auto &token : tokens)
            NotificationCenter::defaultCenter().removeObserver(token);
    }
    // Counts entries equal to the argument, not entries that begin with it, so pass the complete
    // shortened name.
    int count(const QString &prefix) const { return static_cast<int>(names.count(prefix)); }
};

class PDFExportCoordinatorTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse. The clock and the analytics
    // recorder are therefore in place before the coordinator exists and outlast it.
    ScopedManualClock clock;
    ScopedRecordingAnalytics analytics;
    std::shared_ptr<FakeExportService> service = std::make_shared<FakeExportService>();
    std::vector<std::shared_ptr<FakeDelivery>> deliveries;
    // Calls make() while the fixture is still being built, so service and deliveries must be
    // declared above this line. Moving it up would hand the coordinator a service pointer that is
    // not yet constructed.
    std::shared_ptr<PDFExportCoordinator> coordinator = make({});
    Notifications notifications;

    // Builds a coordinator on the shared fake service. The factory it receives keeps a second
    // reference to each delivery it creates, so deliveries[0] belongs to the first batch that
    // asked for one and can still be inspected after the coordinator drops it.
    std::shared_ptr<PDFExportCoordinator> make(PDFExportCoordinator::Settings settings)
    {
        return std::make_shared<PDFExportCoordinator>(
            service,
            [this] {
                auto delivery = std::make_shared<FakeDelivery>();
                deliveries.push_back(delivery);
                return delivery;
            },
            settings);
    }

    // Items with content but no pdfID, which makes the coordinator begin with an upload. Names run
    // from new0 upwards, and the answer helpers find calls by these names.
    static QList<PdfItem> newItems(int count)
    {
        QList<PdfItem> items;
        for (int i = 0; i < count; ++i) {
            PdfItem item;
            item.fileName = QStringLiteral("new%1").arg(i);
            item.binary = QByteArray("%PDF");
            items.append(item);
        }
        return items;
    }
    // Items that already have an id and a completed status, so their first service call is
    // findConversion and no upload takes place.
    static QList<PdfItem> uploadedItems(int count)
    {
        QList<PdfItem> items;
        for (int i = 0; i < count; ++i) {
            PdfItem item;
            item.fileName = QStringLiteral("up%1").arg(i);
            item.pdfID = QStringLiteral("id%1").arg(i);
            item.state = PdfItemState::uploaded;
            item.status = PdfStatus::completed;
            items.append(item);
        }
        return items;
    }
    // The comparison adds 1 for a match and 0 otherwise. Queued items have no running task and are
    // not counted.
    int phaseCount(Phase phase) const
    {
        int n = 0;
        for (const auto &task : coordinator->runningTasks())
            n += task->phase() == phase;
        return n;
    }
    // The virtual time of every call of the operation.
    std::vector<double> startTimes;
    // Installs a hook that notes the time and returns false, which leaves the call open for the
    // test to answer by hand. Times add up in startTimes, so record one operation per test.
    void recordStarts(const QString &operation)
    {
        service->autoAnswer = [this, operation](FakeExportService::Call &call) {
            if (call.operation == operation)
                startTimes.push_back(clock.clock.now());
            return false;
        };
    }
    // Finds the first call that is neither cancelled nor answered; answered calls are skipped
    // because the helpers below take their completion away. The pointer leads into the service's
    // own list, so don't keep it across a completion, which may add calls.
    FakeExportService::Call *pending(const QString &operation, const QString &fileName)
    {
        for (auto &call : service->calls)
            if (call.operation == operation && call.item.fileName == fileName && !call.handle->cancelled &&
                (call.itemCompletion || call.conversionCompletion))
                return &call;
        return nullptr;
    }
    // Answers a pending call and forgets its completion.
    void answer(const QString &operation, const QString &fileName, const std::function<void(PdfItem &)> &shape,
                std::optional<ApiError> error = std::nullopt)
    {
        auto *call = pending(operation, fileName);
        // A failed assertion here leaves only this helper, and the test itself goes on.
        ASSERT_TRUE(call) << operation.toStdString() << " " << fileName.toStdString();
        PdfItem item = call->item;
        shape(item);
        // The completion is moved out before it runs, because it can start the next call at once
        // and so change service->calls. After that, the call pointer may no longer be valid.
        auto completion = std::exchange(call->itemCompletion, nullptr);
        completion(item, error);
    }
    // Answers a lookup without an error. A completed conversion sends the same task straight on to
    // downloadConversion, which finishDownload() then answers.
    void answerLookup(const QString &fileName, const std::optional<Conversion> &conversion)
    {
        auto *call = pending("findConversion", fileName);
        ASSERT_TRUE(call) << fileName.toStdString();
        auto completion = std::exchange(call->conversionCompletion, nullptr);
        completion(conversion, std::nullopt);
    }
    void finishDownload(const QString &fileName)
    {
        answer("downloadConversion", fileName, [](PdfItem &i) { i.convertedFile = downloadedFile("data"); });
    }
};

} // namespace

TEST_F(PDFExportCoordinatorTest, EmptyOrAllRunningBatchesEndAtOnce)
{
    int saved = 0;
    PDFExportDeliveryConfig config;
    config.onBatchSaved = [&](const PDFDeliveryOutcome &outcome) {
        ++saved;
        EXPECT_EQ(outcome, PDFDeliveryOutcome::nothingToSave());
    };
    std::vector<double> progress;
    // An empty batch reports within the call itself, without any notification.
    coordinator->exportBatch({}, ConversionFormat::docx, config);
    EXPECT_EQ(saved, 1);
    EXPECT_TRUE(notifications.names.isEmpty());

    const auto items = newItems(1);
    coordinator->exportBatch(items, ConversionFormat::docx, {});
    // The same item is still uploading for the first batch, so nothing is left for this one: it
    // ends with nothingToSave, reports no progress and makes no second service call.
    coordinator->exportBatch(items, ConversionFormat::docx, config, {}, {}, [&](double p) { progress.push_back(p); });
    EXPECT_EQ(saved, 2);
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(service->calls.size(), 1u);
}

TEST_F(PDFExportCoordinatorTest, NewPdfsUploadOneAtATimeHalfASecondApart)
{
    recordStarts("uploadPdf");
    coordinator->exportBatch(newItems(5), ConversionFormat::docx, {});
    ASSERT_EQ(startTimes.size(), 1u);
    // Two seconds is well past the half-second spacing, so only the open upload can be holding
    // new1 back.
    clock.clock.advance(2); // the first upload is still running: nobody else starts
    EXPECT_EQ(startTimes.size(), 1u);
    for (int i = 0; i < 5; ++i) {
        answer("uploadPdf", QStringLiteral("new%1").arg(i), [](PdfItem &item) {
            // A pending status sends the item on to polling and frees the upload slot for the next
            // one.
            item.state = PdfItemState::uploaded;
            item.status = PdfStatus::pending;
        });
        clock.clock.advance(0.5);
    }
    ASSERT_EQ(startTimes.size(), 5u);
    // The first gap is at least the 2 s advanced above; the later ones sit near the limit, so a
    // tiny tolerance absorbs rounding in the summed times.
    for (size_t i = 1; i < startTimes.size(); ++i)
        EXPECT_GE(startTimes[i] - startTimes[i - 1], 0.5 - 1e-9);
    // The conversion limit does not hold new PDFs back.
    EXPECT_EQ(phaseCount(Phase::pollingPdf), 5);
}

TEST_F(PDFExportCoordinatorTest, UploadedPdfsWaitForAConversionSlot)
{
    recordStarts("findConversion");
    coordinator->exportBatch(uploadedItems(5), ConversionFormat::docx, {});
    // Starts fall at 0, 0.5 and 1 s. The other two items stay queued for the remaining 4 s, since
    // three conversions are the limit and none has been answered.
    clock.clock.advance(5);
    ASSERT_EQ(startTimes.size(), 3u);
    EXPECT_DOUBLE_EQ(startTimes[1] - startTimes[0], 0.5);
    EXPECT_DOUBLE_EQ(startTimes[2] - startTimes[1], 0.5);
    answerLookup("up0", conversionWith(ConversionFormat::docx, ConversionStatus::completed));
    clock.clock.advance(5);
    EXPECT_EQ(startTimes.size(), 3u); // downloading still holds the slot
    finishDownload("up0");
    // up2 started at 1 s and it is now 10 s, so the spacing has long passed and up3 need not wait.
    EXPECT_EQ(startTimes.size(), 4u); // the freed slot is taken at once
    answerLookup("up1", conversionWith(ConversionFormat::docx, ConversionStatus::completed));
    finishDownload("up1");
    // up3 started at this very moment, so up4 has a free slot but must still wait out the half
    // second.
    clock.clock.advance(0.5);
    EXPECT_EQ(startTimes.size(), 5u);
}

TEST_F(PDFExportCoordinatorTest, AnUploadedPdfQueuedBehindANewOneWaits)
{
    // The queue is new0, new1, up0. It is served strictly in order: an item that cannot start
    // blocks those behind it, even when they need a different kind of slot.
    QList<PdfItem> items = newItems(2);
    items.append(uploadedItems(1));
    coordinator->exportBatch(items, ConversionFormat::docx, {});
    clock.clock.advance(3);
    EXPECT_EQ(service->operations(), QStringList{"uploadPdf"}); // new1 waits for the upload slot, up0 behind it
    answer("uploadPdf", "new0", [](PdfItem &i) { i.state = PdfItemState::uploaded; });
    EXPECT_TRUE(pending("uploadPdf", "new1"));
    EXPECT_FALSE(pending("findConversion", "up0")); // spaced after new1's start
    clock.clock.advance(0.5);
    EXPECT_TRUE(pending("findConversion", "up0")); // only a conversion slot was needed
}

TEST_F(PDFExportCoordinatorTest, BatchProgressAndSave)
{
    std::vector<double> progress;
    std::optional<PDFDeliveryOutcome> savedFolder;
    int willOpen = 0, didClose = 0;
    PDFExportDeliveryConfig config;
    config.destination = QStringLiteral("/chosen");
    config.onWillOpenSavePanel = [&] { ++willOpen; };
    config.onDidCloseSavePanel = [&] { ++didClose; };
    config.onBatchSaved = [&](const PDFDeliveryOutcome &outcome) { savedFolder = outcome; };
    QList<PdfItem> items = uploadedItems(1);
    items.append(newItems(1));
    int completions = 0;
    coordinator->exportBatch(items, ConversionFormat::docx, config, {}, {}, [&](double p) { progress.push_back(p); },
                             [&](const PdfItem &, const std::optional<ApiError> &e) {
                                 ++completions;
                                 EXPECT_FALSE(e);
                             });
    EXPECT_EQ(progress.front(), 0);
    // With the queued item counted as 0, a downloading item at 66 gives (66 + 0) / 2 = 33. Once
    // up0 is done the mean is (100 + 0) / 2 = 50.
    answerLookup("up0", conversionWith(ConversionFormat::docx, ConversionStatus::completed));
    EXPECT_DOUBLE_EQ(progress.back(), 33); // one downloading, the other queued
    finishDownload("up0");
    EXPECT_DOUBLE_EQ(progress.back(), 50);
    // up0 started at 0 s, so new0 can start only now, although up0 has already finished.
    clock.clock.advance(0.5);
    answer("uploadPdf", "new0", [](PdfItem &i) {
        i.state = PdfItemState::uploaded;
        // An upload that comes back completed needs no polling, so the lookup follows directly.
        i.status = PdfStatus::completed;
    });
    answerLookup("new0", conversionWith(ConversionFormat::docx, ConversionStatus::completed));
    finishDownload("new0");
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(completions, 2);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0]->items.size(), 2);
    EXPECT_FALSE(deliveries[0]->calls.contains("save"));
    // The save waits half a second after the last item ends: nothing at 0.49 s, and the outcome at
    // 0.5 s.
    clock.clock.advance(0.49);
    EXPECT_FALSE(savedFolder);
    clock.clock.advance(0.01);
    EXPECT_EQ(savedFolder, PDFDeliveryOutcome::saved("/chosen"));
    EXPECT_EQ(willOpen, 1);
    EXPECT_EQ(didClose, 1);
    // The temporary directory is cleared before anything is stored, and both items go into a
    // single save.
    EXPECT_EQ(deliveries[0]->calls, (QStringList{"clear", "store:up0", "store:new0", "save"}));
    // Start and finish are announced per item, not per batch.
    EXPECT_EQ(notifications.count("didStart"), 2);
    EXPECT_EQ(notifications.count("didFinish"), 2);
    EXPECT_EQ(notifications.count("didUpdateStage"), 8);
}

TEST_F(PDFExportCoordinatorTest, FailedItemsAreNotSaved)
{
    int saved = 0;
    PDFExportDeliveryConfig config;
    config.onBatchSaved = [&](const PDFDeliveryOutcome &outcome) {
        ++saved;
        EXPECT_EQ(outcome, PDFDeliveryOutcome::nothingToSave());
    };
    std::vector<std::optional<ApiError>> errors;
    std::vector<double> progress;
    coordinator->exportBatch(newItems(2), ConversionFormat::md, config, {}, {}, [&](double p) { progress.push_back(p); },
                             [&](const PdfItem &, const std::optional<ApiError> &e) { errors.push_back(e); });
    answer("uploadPdf", "new0", [](PdfItem &i) { i.state = PdfItemState::uploadError; },
           ApiError(NetworkError::notConnectedToInternet()));
    // The failed upload frees its slot, but new1 still has to keep the spacing from new0's start.
    clock.clock.advance(0.5);
    answer("uploadPdf", "new1", [](PdfItem &i) { i.state = PdfItemState::uploadError; },
           ApiError(VantrelApiError(std::nullopt, QStringLiteral("x"), VantrelApiError::ErrorType::unexpectedServerError)));
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[0] && errors[1]);
    // A failed item counts as finished, so progress still reaches 100.
    EXPECT_EQ(progress.back(), 100);
    // The clock has not moved since the last failure: with no converted file to save, the batch
    // reports at once instead of waiting for the flush.
    EXPECT_EQ(saved, 1);
    EXPECT_FALSE(deliveries[0]->calls.contains("save"));
}

TEST_F(PDFExportCoordinatorTest, NoFlushDelaySavesWithinTheLastItemsEnd)
{
    PDFExportCoordinator::Settings settings;
    settings.flushDelay = 0;
    // Replaces the fixture's default coordinator but keeps the same service and delivery list, so
    // the helpers go on working.
    coordinator = make(settings);
    bool saved = false;
    PDFExportDeliveryConfig config;
    config.onBatchSaved = [&](const PDFDeliveryOutcome &) { saved = true; };
    coordinator->exportBatch(uploadedItems(1), ConversionFormat::docx, config);
    answerLookup("up0", conversionWith(ConversionFormat::docx, ConversionStatus::completed));
    finishDownload("up0");
    // The clock is never advanced here, so the save must have run inside finishDownload().
    EXPECT_TRUE(saved);
}

TEST_F(PDFExportCoordinatorTest, CancelAllStopsEveryBatch)
{
    std::vector<std::optional<ApiError>> errors;
    std::vector<PDFDeliveryOutcome> outcomes;
    PDFExportDeliveryConfig config;
    config.onBatchSaved = [&](const PDFDeliveryOutcome &outcome) { outcomes.push_back(outcome); };
    auto completion = [&](const PdfItem &, const std::optional<ApiError> &e) { errors.push_back(e); };
    // One batch finished and waiting for its save, one running with a queue.
    coordinator->exportBatch(uploadedItems(1), ConversionFormat::docx, config, {}, {}, {}, completion);
    answerLookup("up0", conversionWith(ConversionFormat::docx, ConversionStatus::completed));
    finishDownload("up0");
    coordinator->exportBatch(newItems(3), ConversionFormat::docx, config, {}, {}, {}, completion);
    ASSERT_EQ(coordinator->pendingFlushCount(), 1);
    // up0 started at 0 s, so new0 is held back by the spacing until 0.5 s and all three items are
    // still queued.
    ASSERT_EQ(coordinator->queuedCount(), 3);
    clock.clock.advance(0.1);
    EXPECT_EQ(coordinator->runningTasks().size(), 0);

    clock.clock.advance(0.4); // new0 starts and the earlier batch's flush is due now too
    // Drops what the first batch reported, so the checks below count only what happens from here
    // on.
    notifications.names.clear();
    errors.clear();
    EXPECT_EQ(outcomes.size(), 1u);
    coordinator->exportBatch(newItems(2), ConversionFormat::md, config, {}, {}, {}, completion);

    coordinator->cancelAll();
    EXPECT_EQ(coordinator->runningTasks().size(), 0);
    EXPECT_EQ(coordinator->queuedCount(), 0);
    EXPECT_EQ(coordinator->batchCount(), 0);
    EXPECT_EQ(coordinator->pendingFlushCount(), 0);
    // Only the running task reports, with the cancellation.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(std::get<NetworkError>(*errors[0]).kind(), NetworkError::Case::requestCanceled);
    // One running item and four queued ones, two from each batch, are announced as finished,
    // although only the running one calls its completion.
    EXPECT_EQ(notifications.count("didFinish"), 5);
    // deliveries[0] is left out because its batch was saved before the cancellation.
    for (const auto &delivery : {deliveries[1], deliveries[2]}) {
        EXPECT_TRUE(delivery->items.isEmpty());
        EXPECT_EQ(delivery->calls.last(), "clear");
    }
    // Each dropped batch hears once that it was cancelled.
    clock.clock.advance(10);
    EXPECT_EQ(outcomes, (std::vector<PDFDeliveryOutcome>{PDFDeliveryOutcome::saved("Downloads"),
                                                         PDFDeliveryOutcome::cancelled(),
                                                         PDFDeliveryOutcome::cancelled()}));
    EXPECT_EQ(service->operations(), (QStringList{"findConversion", "downloadConversion", "uploadPdf"}));
}

TEST_F(PDFExportCoordinatorTest, TwoBatchesKeepTheirOwnDeliveries)
{
    std::vector<double> first, second;
    std::optional<PDFDeliveryOutcome> savedA, savedB;
    PDFExportDeliveryConfig a, b;
    a.destination = "/a";
    b.destination = "/b";
    a.onBatchSaved = [&](const PDFDeliveryOutcome &outcome) { savedA = outcome; };
    b.onBatchSaved = [&](const PDFDeliveryOutcome &outcome) { savedB = outcome; };
    auto items = uploadedItems(2);
    coordinator->exportBatch({items[0]}, ConversionFormat::docx, a, {}, {}, [&](double p) { first.push_back(p); });
    coordinator->exportBatch({items[1]}, ConversionFormat::docx, b, {}, {}, [&](double p) { second.push_back(p); });
    // Lets up1 start half a second after up0. It then overtakes up0, so the second batch ends
    // first.
    clock.clock.advance(0.5);
    answerLookup("up1", conversionWith(ConversionFormat::docx, ConversionStatus::completed));
    finishDownload("up1");
    clock.clock.advance(0.5);
    EXPECT_EQ(savedB, PDFDeliveryOutcome::saved("/b"));
    // The first batch still has a running item, so the other batch's flush must neither save it
    // nor push its progress to 100.
    EXPECT_FALSE(savedA);
    EXPECT_EQ(second.back(), 100);
    EXPECT_LT(first.back(), 100);
    answerLookup("up0", conversionWith(ConversionFormat::docx, ConversionStatus::completed));
    finishDownload("up0");
    clock.clock.advance(0.5);
    EXPECT_EQ(savedA, PDFDeliveryOutcome::saved("/a"));
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[0]->items.size(), 1);
    EXPECT_EQ(deliveries[0]->items[0].fileName, "up0");
}

TEST_F(PDFExportCoordinatorTest, ASignOutDuringTheSaveOrBeforeItWritesNothingAndSaysCancelledOnce)
{
    std::vector<PDFDeliveryOutcome> outcomes;
    int didClose = 0;
    PDFExportDeliveryConfig config;
    config.onDidCloseSavePanel = [&] { ++didClose; };
    config.onBatchSaved = [&](const PDFDeliveryOutcome &outcome) { outcomes.push_back(outcome); };
    const auto items = uploadedItems(2);
    // The first batch's save panel is open; the second waits for its flush.
    coordinator->exportBatch({items[0]}, ConversionFormat::docx, config);
    answerLookup("up0", conversionWith(ConversionFormat::docx, ConversionStatus::completed));
    // This can be set only after exportBatch(), which is what creates the delivery, and must be
    // set before the flush calls saveToDisk().
    deliveries[0]->holdsSave = true;
    finishDownload("up0");
    clock.clock.advance(0.5);
    ASSERT_TRUE(deliveries[0]->heldCompletion);
    coordinator->exportBatch({items[1]}, ConversionFormat::docx, config);
    answerLookup("up1", conversionWith(ConversionFormat::docx, ConversionStatus::completed));
    finishDownload("up1");
    ASSERT_EQ(coordinator->pendingFlushCount(), 1);

    coordinator->cancelAll();
    // The open panel's delivery holds nothing to write any more.
    EXPECT_TRUE(deliveries[0]->items.isEmpty());
    EXPECT_EQ(deliveries[0]->calls.last(), "clear");
    // Only the batch waiting for its flush has reported so far. The one in the middle of its save
    // reports when its delivery completes.
    EXPECT_EQ(outcomes, std::vector<PDFDeliveryOutcome>{PDFDeliveryOutcome::cancelled()});
    // The user confirms the panel: the delivery reports what it did.
    deliveries[0]->heldCompletion(PDFDeliveryOutcome::cancelled());
    clock.clock.advance(5);
    // The late completion adds exactly one more outcome, so each batch has reported once.
    EXPECT_EQ(outcomes, (std::vector<PDFDeliveryOutcome>{PDFDeliveryOutcome::cancelled(), PDFDeliveryOutcome::cancelled()}));
    // The second batch never reached its save, so only the first one's panel was closed.
    EXPECT_EQ(didClose, 1);
    EXPECT_FALSE(deliveries[1]->calls.contains("save"));
}
