// The export coordinator: queues, limits, staggered starts, delivery,
// deleted items and cancelling, over a stand-in conversion service; then the
// shared set-up end to end against a local service.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "export/DocumentDelivery.h"
#include "export/ExportAnnouncer.h"
#include "export/ExportTestSupport.h"
#include "export/ImageActions.h"
#include "export/OpenedFiles.h"
#include "export/TrovExportCoordinator.h"
#include "platform/SavePanel.h"
#include "platform/Workspace.h"
#include "store/ManagedTrov.h"
#include "store/StoreTestSupport.h"
#include "store/TrovRepository.h"
#include "platform/HttpSession.h"
#include "support/LoopbackService.h"
#include "support/TestResources.h"
#include "support/WaitUntil.h"

using namespace vtt;
using test::exportTrov;
using FormatType = TrovOutputFormatV2::FormatType;
using Type = TrovExportCoordinator::ExportType;

namespace {

// A conversion service whose tasks the test finishes by hand.
struct FakeExportService final : TrovExportApiServicing {
    // One call of startExport, with its arguments and the completion kept until the test uses it.
    // The service and the handle share it, so the test can see through the service that the
    // coordinator cancelled.
    struct Started {
        QString vmd;
        ConversionFormat format;
        // Time on the scheduler's clock at the moment of the call, from which the tests work out
        // the gaps between starts.
        double at;
        ExportCompletion completion;
        bool cancelled = false;
    };
    std::vector<std::shared_ptr<Started>> started;

    // Reports a cancelled request through the completion, at once and a single time, as the real
    // task does. The coordinator therefore has to deal with a completion that runs inside its own
    // call of cancel().
    struct Handle final : ExportTaskHandle {
        std::shared_ptr<Started> entry;
        bool finished = false;
        void cancel() override
        {
            if (finished)
                return;
            // Set before the completion runs, so that a completion which cancels again returns at
            // the check above and does not report twice.
            finished = true;
            entry->cancelled = true;
            entry->completion(std::nullopt, NetworkError::requestCanceled());
        }
    };
    // Filled in step with the list of starts: the same index means the same export in both, and
    // finish() depends on it.
    std::vector<std::shared_ptr<Handle>> handles;

    std::shared_ptr<ExportTaskHandle> startExport(const QString &vmd, ConversionFormat format,
                                                  ExportCompletion completion) override
    {
        auto entry = std::make_shared<Started>(Started{vmd, format, Scheduler::current().now(), std::move(completion)});
        started.push_back(entry);
        auto handle = std::make_shared<Handle>();
        handle->entry = entry;
        handles.push_back(handle);
        return handle;
    }
    // Ends the export with the given index, counted in order of starting over both formats. An
    // index that has not started yet throws. Leaving out both data and error is allowed and stands
    // for an export that yields nothing.
    void finish(std::size_t index, std::optional<QByteArray> data, std::optional<ApiError> error = std::nullopt)
    {
        // Marked before the completion is called, so a cancel() during or after it does not report
        // a second time.
        handles.at(index)->finished = true;
        started.at(index)->completion(std::move(data), std::move(error));
    }
};

// Keeps what it is given and writes nothing. It answers within the call, and the path it returns
// is only the name with its extension, such as "Doc.docx", which is what the announcements then
// show.
struct FakeDeliverer final : DocumentDelivering {
    struct Delivery {
        QByteArray data;
        QString baseName;
        QString extension;
    };
    QList<Delivery> deliveries;
    void deliver(const QByteArray &data, const QString &baseName, const QString &extension,
                 Completion completion) override
    {
        deliveries.append({data, baseName, extension});
        if (completion)
            completion(DeliveryOutcome{DeliveryOutcome::Kind::written, baseName + QLatin1Char('.') + extension, {}});
    }
};

// Answers at once, or holds the answers until the test gives them.
struct FakeExistence final : TrovExistenceChecking {
    QStringList gone;
    bool holdsAnswers = false;
    // The question is asked through a const method, which still has to store the answer for later.
    mutable std::vector<std::function<void()>> held;
    void trovExists(const Trov &trov, Answer answer) const override
    {
        // Decided when the question is asked. Changing the list of gone ids afterwards does not
        // alter an answer that is being held.
        const bool exists = !gone.contains(trov.id);
        if (holdsAnswers)
            held.push_back([answer, exists] { answer(exists); });
        else
            answer(exists);
    }
};

// Keeps only the choices of a format and drops the creation events, which these tests do not look
// at.
struct FakeAnalytics final : TrovAnalyticsRecording {
    QList<std::pair<TrovOutputFormatV2::FormatType, std::optional<VantrelAnalytics::SourceTab>>> selections;
    void trackCreateTrov(const TrovTimeline &, const Trov &) override {}
    void setPreSelection(const TrovOutputFormatV2 &format, std::optional<VantrelAnalytics::SourceTab> source) override
    {
        selections.append({format.type, source});
    }
};

struct Announcements final : ExportAnnouncing {
    QStringList lines;
    void exportDidSucceed(TrovExportType, const TrovOutputFormatV2 &format, const QString &path) override
    {
        // A line reads "ok", the format's title and the path, so one comparison covers both the
        // format and the file announced.
        lines.append(QStringLiteral("ok ") + format.title() + QLatin1Char(' ') + path);
    }
};

// Every export notification, in order: "start docx a", "finish xlsx b".
struct NotificationLog {
    QStringList entries;
    QList<NotificationCenter::Token> tokens;
    // The observers hold this object's address, so a log must stay where it was made until the
    // destructor has removed them.
    NotificationLog()
    {
        const std::pair<QString, QString> names[] = {
            {TrovExportCoordinator::didStartExportDocxOperationNotificationName, QStringLiteral("start docx")},
            {TrovExportCoordinator::didFinishExportDocxOperationNotificationName, QStringLiteral("finish docx")},
            {TrovExportCoordinator::didStartExportXLSXOperationNotificationName, QStringLiteral("start xlsx")},
            {TrovExportCoordinator::didFinishExportXLSXOperationNotificationName, QStringLiteral("finish xlsx")},
        };
        for (const auto &entry : names) {
            // A named copy: clang does not capture structured bindings.
            const QString label = entry.second;
            tokens.append(NotificationCenter::defaultCenter().addObserver(entry.first, [this, label](const Notification &n) {
                // The centre is shared by the whole process: with two coordinators in a test, the
                // notifications of both end up here in one list.
                entries.append(label + QLatin1Char(' ') + n.userInfo.value(QStringLiteral("trovID")).toString());
            }));
        }
    }
    // Without this a later notification would be written into a log that no longer exists.
    ~NotificationLog()
    {
        for (const auto &token : tokens)
            NotificationCenter::defaultCenter().removeObserver(token);
    }
};

// The type is optional so that "not called yet" differs from a reported type.
struct Result3 {
    int calls = 0;
    std::optional<QByteArray> data;
    std::optional<Type> type;
    std::optional<ApiError> error;
};

// Holds a reference, so the result must stay at its address for as long as the export may still
// report.
TrovExportCoordinator::Completion recordInto(Result3 &result)
{
    return [&result](const std::optional<QByteArray> &data, Type type, const std::optional<ApiError> &error) {
        ++result.calls;
        result.data = data;
        result.type = type;
        result.error = error;
    };
}

const TrovOutputFormatV2 kDocx(FormatType::docxMSWord);
const TrovOutputFormatV2 kXlsx(FormatType::xlsx);

// The coordinator is the last member built from the ones above it, and the first to go. The log is
// made before it, so it sees notifications from the coordinator's first to its last.
class ExportCoordinatorTest : public ::testing::Test {
protected:
    ScopedManualClock time;
    std::shared_ptr<FakeExportService> service = std::make_shared<FakeExportService>();
    std::shared_ptr<FakeExistence> existence = std::make_shared<FakeExistence>();
    std::shared_ptr<FakeDeliverer> current = std::make_shared<FakeDeliverer>();
    std::shared_ptr<FakeDeliverer> away = std::make_shared<FakeDeliverer>();
    std::shared_ptr<FakeDeliverer> csv = std::make_shared<FakeDeliverer>();
    std::shared_ptr<FakeAnalytics> analytics = std::make_shared<FakeAnalytics>();
    std::shared_ptr<Announcements> announcer = std::make_shared<Announcements>();
    NotificationLog log;

    std::shared_ptr<TrovExportCoordinator> makeCoordinator(bool cancelsOnSwitch = false)
    {
        TrovExportCoordinator::Dependencies deps;
        deps.trovExportService = service;
        deps.trovExistenceChecker = existence;
        // The first deliverer of a pair serves the item on screen when the bytes arrive, the
        // second one any other item. CSV gets the same one twice, as the difference does not
        // matter in these tests.
        deps.docxDelivery = {current, away};
        deps.xlsxDelivery = {current, away};
        deps.csvDelivery = {csv, csv};
        // A fixed stamp makes the file names predictable: item "a" gives "Doc-a-" followed by this
        // text.
        deps.exportTimestampProvider = [] { return QStringLiteral("20261217-031500"); };
        deps.analytics = analytics;
        deps.announcer = announcer;
        // The tests below count on three running exports and half a second between two starts of
        // the same type.
        return TrovExportCoordinator::make(deps, 3, 3, cancelsOnSwitch, 0.5);
    }
    std::shared_ptr<TrovExportCoordinator> coordinator = makeCoordinator();

    // The start times in the order of the calls; the tests subtract their own first reading of the
    // clock.
    std::vector<double> startTimes() const
    {
        std::vector<double> times;
        for (const auto &entry : service->started)
            times.push_back(entry->at);
        return times;
    }
};

} // namespace

// Follows one queue through both of its brakes, the number of places and the gap between starts.
// In seconds from the beginning, the starts come at 0, 0.5, 1, 6 and 6.5.
TEST_F(ExportCoordinatorTest, FourExportsRunThreeAtATimeStartedHalfASecondApart)
{
    const double t0 = time.clock.now();
    for (const char *id : {"a", "b", "c", "d"})
        coordinator->exportTrov(kDocx, exportTrov(QString::fromLatin1(id)));
    // The start is announced when the export is asked for, not when it reaches the service: four
    // entries here against a single started conversion.
    EXPECT_EQ(log.entries, (QStringList{"start docx a", "start docx b", "start docx c", "start docx d"}));
    ASSERT_EQ(service->started.size(), 1u);
    // 0.49 and then 0.01 seconds bracket the gap: nothing before the half second is full, the
    // second start exactly on it.
    time.clock.advance(0.49);
    EXPECT_EQ(service->started.size(), 1u);
    time.clock.advance(0.01);
    EXPECT_EQ(service->started.size(), 2u);
    time.clock.advance(0.5);
    ASSERT_EQ(service->started.size(), 3u);
    EXPECT_EQ(coordinator->runningCount(Type::docx), 3);
    EXPECT_EQ(coordinator->queuedCount(Type::docx), 1);
    // Takes the clock from 1 to 6 seconds. The gap has long passed, so only the missing place
    // holds the fourth export back.
    time.clock.advance(5);
    EXPECT_EQ(service->started.size(), 3u); // the fourth waits for a free place

    // The first finishes long after the last start: the fourth starts at once.
    service->finish(0, QByteArray("doc-a"));
    ASSERT_EQ(service->started.size(), 4u);
    const auto times = startTimes();
    EXPECT_DOUBLE_EQ(times[0] - t0, 0.0);
    EXPECT_DOUBLE_EQ(times[1] - t0, 0.5);
    EXPECT_DOUBLE_EQ(times[2] - t0, 1.0);
    EXPECT_DOUBLE_EQ(times[3] - t0, 6.0);
    for (const auto &entry : service->started)
        EXPECT_EQ(entry->format, ConversionFormat::docx);
    EXPECT_EQ(service->started[0]->vmd, QStringLiteral("# Title"));

    // A place that frees up within half a second of the last start waits for it.
    coordinator->exportTrov(kDocx, exportTrov(QStringLiteral("e")));
    // Frees a place at 6 seconds, the moment the fourth export started. The gap now decides, and
    // "e" has to wait until 6.5.
    service->finish(1, QByteArray("doc-b"));
    EXPECT_EQ(service->started.size(), 4u);
    time.clock.advance(0.5);
    EXPECT_EQ(service->started.size(), 5u);
    EXPECT_DOUBLE_EQ(startTimes()[4] - t0, 6.5);
}

// The key of a running export is the item together with the type: the same item may run as DOCX
// and XLSX at once, but not twice as DOCX.
TEST_F(ExportCoordinatorTest, TheTwoTypesQueueApartAndRepeatedRequestsAreIgnored)
{
    Result3 first, repeated, xlsx;
    const Trov trov = exportTrov(QStringLiteral("a"));
    coordinator->exportTrov(kDocx, trov, recordInto(first));
    // Dropped while the first one runs: its completion is not called, and it adds no notification
    // and no analytics entry.
    coordinator->exportTrov(kDocx, trov, recordInto(repeated));
    coordinator->exportTrov(kXlsx, trov, recordInto(xlsx));
    EXPECT_EQ(log.entries, (QStringList{"start docx a", "start xlsx a"}));
    ASSERT_EQ(service->started.size(), 2u); // the XLSX start is not held back by the DOCX one
    EXPECT_TRUE(coordinator->isExportingDocx(QStringLiteral("a")));
    EXPECT_TRUE(coordinator->isExportingXlsx(QStringLiteral("a")));
    EXPECT_FALSE(coordinator->isExportingDocx(QStringLiteral("b")));

    // Set before the bytes arrive, which sends both files to the deliverer for the item on screen.
    coordinator->setCurrentTrov(trov);
    service->finish(0, QByteArray("docx bytes"));
    service->finish(1, QByteArray("xlsx bytes"));
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(repeated.calls, 0);
    EXPECT_EQ(first.type, Type::docx);
    EXPECT_EQ(xlsx.type, Type::xlsx);
    EXPECT_EQ(first.data, QByteArray("docx bytes"));
    ASSERT_EQ(current->deliveries.size(), 2);
    EXPECT_EQ(current->deliveries[0].baseName, QStringLiteral("Doc-a-20261217-031500"));
    EXPECT_EQ(current->deliveries[0].extension, QStringLiteral("docx"));
    EXPECT_EQ(current->deliveries[1].extension, QStringLiteral("xlsx"));
    EXPECT_TRUE(away->deliveries.isEmpty());
    EXPECT_FALSE(coordinator->isExportingDocx(QStringLiteral("a")));
    // The first two entries are the starts checked above.
    EXPECT_EQ(log.entries.mid(2), (QStringList{"finish docx a", "finish xlsx a"}));
    ASSERT_EQ(analytics->selections.size(), 2);
    EXPECT_EQ(analytics->selections[0].first, FormatType::docxMSWord);
    // An export asked for through the coordinator gives no source for the choice of format.
    EXPECT_FALSE(analytics->selections[0].second);
    // No check for the result window has been set here, and both files are announced.
    EXPECT_EQ(announcer->lines.size(), 2);
}

// The choice between the two deliverers is made when the bytes arrive, not when the export is
// asked for. Made earlier, it would treat the file of an item the user has left as the one on
// screen.
TEST_F(ExportCoordinatorTest, TheDelivererFollowsTheItemOnScreenWhenTheBytesArrive)
{
    coordinator->setCurrentTrov(exportTrov(QStringLiteral("a")));
    coordinator->exportTrov(kDocx, exportTrov(QStringLiteral("a")));
    coordinator->setCurrentTrov(exportTrov(QStringLiteral("b"))); // the user moved on
    service->finish(0, QByteArray("x"));
    EXPECT_TRUE(current->deliveries.isEmpty());
    ASSERT_EQ(away->deliveries.size(), 1);
    // The name still comes from the exported item "a", not from "b" on screen.
    EXPECT_EQ(away->deliveries[0].baseName, QStringLiteral("Doc-a-20261217-031500"));
}

// Two ways to get no bytes, with an error and without one. Both call the completion once, and both
// post the finish notification, so that a listener showing progress can stop.
TEST_F(ExportCoordinatorTest, FailuresReachOnlyTheCompletionNeitherTheDiskNorANotification)
{
    Result3 failed, empty;
    coordinator->exportTrov(kDocx, exportTrov(QStringLiteral("a")), recordInto(failed));
    coordinator->exportTrov(kXlsx, exportTrov(QStringLiteral("b")), recordInto(empty));
    service->finish(0, std::nullopt, VantrelApiError(std::nullopt, ExportTask::timeoutMessage,
                                                     VantrelApiError::ErrorType::unexpectedServerError));
    // Neither data nor an error. The result must arrive just like that, with no error made up for
    // it.
    service->finish(1, std::nullopt);
    EXPECT_EQ(failed.calls, 1);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(empty.calls, 1);
    EXPECT_FALSE(empty.error);
    EXPECT_FALSE(empty.data);
    EXPECT_TRUE(current->deliveries.isEmpty());
    EXPECT_TRUE(away->deliveries.isEmpty());
    EXPECT_TRUE(announcer->lines.isEmpty());
    EXPECT_EQ(log.entries.mid(2), (QStringList{"finish docx a", "finish xlsx b"}));
}

TEST_F(ExportCoordinatorTest, AFileIsAnnouncedOnlyWhileTheResultWindowIsClosedAndAFailedWriteIsAFailure)
{
    bool windowShown = true;
    // The function is asked at each delivery, so changing the variable is enough for the second
    // export to find the window closed.
    coordinator->setResultWindowShown([&] { return windowShown; });
    Result3 seen, unseen;
    coordinator->exportTrov(kDocx, exportTrov(QStringLiteral("a")), recordInto(seen));
    service->finish(0, QByteArray("one"));
    EXPECT_EQ(seen.data, QByteArray("one"));
    EXPECT_TRUE(announcer->lines.isEmpty());

    windowShown = false;
    coordinator->exportTrov(kDocx, exportTrov(QStringLiteral("b")), recordInto(unseen));
    time.clock.advance(0.5); // the next start
    service->finish(1, QByteArray("two"));
    EXPECT_EQ(announcer->lines, QStringList{"ok " + kDocx.title() + " Doc-b-20261217-031500.docx"});

    // A file that cannot be written reaches the completion as a failure with
    // the reason, and is not announced.
    struct FailingDeliverer final : DocumentDelivering {
        void deliver(const QByteArray &, const QString &, const QString &, Completion completion) override
        {
            completion(DeliveryOutcome{DeliveryOutcome::Kind::failed, {}, QStringLiteral("No space left on device")});
        }
    };
    auto failing = std::make_shared<FailingDeliverer>();
    // Only the service, the DOCX deliverers and the announcer are set; the other dependencies keep
    // their default values, and the export must still reach the deliverer.
    TrovExportCoordinator::Dependencies deps;
    deps.trovExportService = service;
    deps.docxDelivery = {failing, failing};
    deps.announcer = announcer;
    // With a gap of 0 the export starts without the clock being moved.
    auto broken = TrovExportCoordinator::make(deps, 3, 3, false, 0);
    Result3 notWritten;
    broken->exportTrov(kDocx, exportTrov(QStringLiteral("c")), recordInto(notWritten));
    // Index 2, because this coordinator shares the service with the first one, whose exports took
    // 0 and 1.
    service->finish(2, QByteArray("three"));
    EXPECT_EQ(notWritten.calls, 1);
    EXPECT_FALSE(notWritten.data);
    ASSERT_TRUE(notWritten.error && std::holds_alternative<VantrelApiError>(*notWritten.error));
    // The deliverer's reason becomes the message of the error, and the bytes are withheld although
    // the conversion itself succeeded.
    EXPECT_EQ(std::get<VantrelApiError>(*notWritten.error).message, QStringLiteral("No space left on device"));
    EXPECT_EQ(announcer->lines.size(), 1);
}

TEST_F(ExportCoordinatorTest, BytesForAnItemThatIsGoneAreDiscarded)
{
    Result3 result;
    coordinator->exportTrov(kDocx, exportTrov(QStringLiteral("a")), recordInto(result));
    // Removed only after the export has started, so the test passes only if the question is put
    // after the bytes have come.
    existence->gone.append(QStringLiteral("a"));
    service->finish(0, QByteArray("x"));
    // Unlike a failure, an export of an item that is gone does not call its completion at all. The
    // finish notification is the one sign of its end.
    EXPECT_EQ(result.calls, 0);
    EXPECT_TRUE(current->deliveries.isEmpty());
    EXPECT_TRUE(away->deliveries.isEmpty());
    EXPECT_EQ(log.entries, (QStringList{"start docx a", "finish docx a"}));
    EXPECT_TRUE(announcer->lines.isEmpty());
}

// Between the arrival of the bytes and the answer about the item, the export has no conversion
// left to cancel but is not over. The coordinator has to keep it among the running ones during
// that time.
TEST_F(ExportCoordinatorTest, AnExportWhoseItemIsBeingLookedUpIsStillRunningAndCanBeCancelled)
{
    existence->holdsAnswers = true;
    Result3 result;
    coordinator->exportTrov(kDocx, exportTrov(QStringLiteral("a")), recordInto(result));
    service->finish(0, QByteArray("x"));
    ASSERT_EQ(existence->held.size(), 1u);
    EXPECT_TRUE(coordinator->isExportingDocx(QStringLiteral("a")));
    EXPECT_EQ(log.entries, QStringList{"start docx a"});

    // The task has finished already, so its own cancel() does nothing; the coordinator must drop
    // the export by itself and post the finish.
    coordinator->cancelAllExports();
    EXPECT_FALSE(coordinator->isExportingDocx(QStringLiteral("a")));
    existence->held.front()(); // the store's late answer changes nothing
    EXPECT_EQ(result.calls, 0);
    EXPECT_TRUE(current->deliveries.isEmpty() && away->deliveries.isEmpty());
    // Exactly one finish: the late answer must not add a second.
    EXPECT_EQ(log.entries, (QStringList{"start docx a", "finish docx a"}));
}

// Has the item "a" running in both formats and "d" waiting for a place, then removes both in one
// notification.
TEST_F(ExportCoordinatorTest, DeletingAnItemDropsItsQueuedAndRunningExports)
{
    Result3 running, queued;
    for (const char *id : {"a", "b", "c"})
        coordinator->exportTrov(kDocx, exportTrov(QString::fromLatin1(id)));
    // Brings the second and third starts, at 0.5 and 1 second, and so fills the three DOCX places.
    time.clock.advance(1.0);
    ASSERT_EQ(service->started.size(), 3u);
    coordinator->exportTrov(kDocx, exportTrov(QStringLiteral("d")), recordInto(queued));
    // Fourth start in the service, hence index 3 below. The XLSX queue has its own places, so it
    // does not wait behind the DOCX exports.
    coordinator->exportTrov(kXlsx, exportTrov(QStringLiteral("a")), recordInto(running));
    log.entries.clear();

    postTrovsDidChangeNotification({}, {}, {exportTrov(QStringLiteral("d")), exportTrov(QStringLiteral("a"))}, true);
    // The items come in the order of the list and, for one item, DOCX before XLSX. The queued
    // export gets its finish as well, since its start had been announced.
    EXPECT_EQ(log.entries, (QStringList{"finish docx d", "finish docx a", "finish xlsx a"}));
    EXPECT_TRUE(service->started[0]->cancelled);
    EXPECT_TRUE(service->started[3]->cancelled); // the XLSX of "a"
    // The cancelled task does call back with an error, but the coordinator must keep that from the
    // caller: deleting an item is not a failed export.
    EXPECT_EQ(running.calls, 0);
    EXPECT_EQ(queued.calls, 0);
    EXPECT_FALSE(coordinator->isExportingDocx(QStringLiteral("d")));
    EXPECT_FALSE(coordinator->isExportingXlsx(QStringLiteral("a")));
    // "b" and "c" go on. The place left by "a" stays empty, because "d" was dropped as well.
    EXPECT_EQ(coordinator->runningCount(Type::docx), 2);
    // A notification without a list of items changes nothing.
    NotificationCenter::defaultCenter().post(didChangeTrovsNotificationName, QVariant(),
                                             QVariantMap{{QStringLiteral("deleted"), QStringLiteral("b")}});
    EXPECT_EQ(coordinator->runningCount(Type::docx), 2);
}

TEST_F(ExportCoordinatorTest, CancelAllExportsEndsEverythingWithoutCompletions)
{
    // Made in full size beforehand: the completions refer to the elements, and a list that grew
    // could move them.
    QList<Result3> results(4);
    int i = 0;
    for (const char *id : {"a", "b", "c", "d"})
        coordinator->exportTrov(kXlsx, exportTrov(QString::fromLatin1(id)), recordInto(results[i++]));
    // Two starts by now, at 0 and 0.5 seconds. The other two exports are still in the queue, so
    // both states are covered.
    time.clock.advance(0.5);
    ASSERT_EQ(service->started.size(), 2u);
    log.entries.clear();
    coordinator->cancelAllExports();
    // One finish for each announced start, whether the conversion had begun or not.
    EXPECT_EQ(log.entries.size(), 4);
    for (const QString &entry : log.entries)
        EXPECT_TRUE(entry.startsWith(QStringLiteral("finish xlsx")));
    for (const Result3 &result : results)
        EXPECT_EQ(result.calls, 0);
    // Far beyond the next start that was due: a timer left behind would begin a third conversion.
    time.clock.advance(10);
    EXPECT_EQ(service->started.size(), 2u);
    EXPECT_EQ(coordinator->runningCount(Type::xlsx), 0);
    EXPECT_EQ(coordinator->queuedCount(Type::xlsx), 0);
}

TEST_F(ExportCoordinatorTest, SwitchingItemsCancelsOnlyWhenAsked)
{
    coordinator->exportTrov(kDocx, exportTrov(QStringLiteral("a")));
    coordinator->setCurrentTrov(exportTrov(QStringLiteral("b")));
    EXPECT_EQ(coordinator->runningCount(Type::docx), 1);

    // A second coordinator over the same fakes. "x" starts at once, while "y" waits in the queue
    // for the gap between starts.
    auto cancelling = makeCoordinator(true);
    cancelling->exportTrov(kDocx, exportTrov(QStringLiteral("x")));
    cancelling->exportTrov(kDocx, exportTrov(QStringLiteral("y")));
    cancelling->setCurrentTrov(exportTrov(QStringLiteral("y")));
    // The switch to "y" ends "x" and leaves a place free, yet "y" stays queued, as the clock has
    // not moved and half a second since the last start is not over.
    EXPECT_EQ(cancelling->queuedCount(Type::docx), 1); // "y" is spared
    EXPECT_EQ(cancelling->runningCount(Type::docx), 0);
    // The same id again is no switch.
    cancelling->setCurrentTrov(exportTrov(QStringLiteral("y")));
    EXPECT_EQ(cancelling->queuedCount(Type::docx), 1);
}

TEST_F(ExportCoordinatorTest, CsvGoesToTheSavePanelAtOnceAndOtherFormatsReportNothing)
{
    Result3 csvResult, other;
    // The CSV text travels in the format itself, so nothing needs converting and the result is
    // there when the call returns.
    coordinator->exportTrov(TrovOutputFormatV2(FormatType::csv, LatexDelimiters(), QStringLiteral("a,b\n1,2")),
                            exportTrov(QStringLiteral("a")), recordInto(csvResult));
    EXPECT_EQ(csvResult.calls, 1);
    EXPECT_EQ(csvResult.type, Type::csv);
    EXPECT_EQ(csvResult.data, QByteArray("a,b\n1,2"));
    ASSERT_EQ(csv->deliveries.size(), 1);
    // A fixed name without the item's id or the time stamp; the save panel lets the user choose
    // another.
    EXPECT_EQ(csv->deliveries[0].baseName, QStringLiteral("result"));
    EXPECT_EQ(csv->deliveries[0].extension, QStringLiteral("csv"));
    // A format that is no file export is answered at once, with the type csv and neither data nor
    // error. The caller's completion still runs once.
    coordinator->exportTrov(TrovOutputFormatV2(FormatType::mathML), exportTrov(QStringLiteral("a")), recordInto(other));
    EXPECT_EQ(other.calls, 1);
    EXPECT_EQ(other.type, Type::csv);
    EXPECT_FALSE(other.data);
    EXPECT_FALSE(other.error);
    // Neither path posts start or finish, so a listener to the notifications learns nothing of CSV
    // exports.
    EXPECT_TRUE(log.entries.isEmpty());
}

// --- the deliverers on disk ---------------------------------------------------

TEST(DocumentDeliveryTest, FilesGetASafeFreeNameAndAreOpenedWhenAsked)
{
    QTemporaryDir dir;
    QStringList opened;
    // Takes the place of the desktop: opening a file only notes its path, and the answer is that
    // it worked.
    ScopedWorkspaceOpener opener([&](const QUrl &url) {
        opened.append(url.toLocalFile());
        return true;
    });
    // The second argument says whether the file is opened once it is written.
    FixedPathDeliverer opening(dir.path(), true);
    FixedPathDeliverer quiet(dir.path(), false);
    QStringList written;
    const auto record = [&](const DeliveryOutcome &outcome) { written.append(outcome.filePath); };
    // Each slash in the name becomes "%2F", so "Doc-a/../b-1" stays one file name. Taken as a
    // path, it would lead through other folders.
    opening.deliver("one", QStringLiteral("Doc-a/../b-1"), QStringLiteral("docx"), record);
    quiet.deliver("two", QStringLiteral("Doc-a/../b-1"), QStringLiteral("docx"), record);
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(QFileInfo(written[0]).absolutePath(), QDir(dir.path()).absolutePath());
    EXPECT_EQ(QFileInfo(written[0]).fileName(), QStringLiteral("Doc-a%2F..%2Fb-1.docx"));
    // The name is taken by then, so a number goes in before the extension. The contents read below
    // show that the first file was left alone.
    EXPECT_EQ(QFileInfo(written[1]).fileName(), QStringLiteral("Doc-a%2F..%2Fb-1 (2).docx"));
    QFile first(written[0]), second(written[1]);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), QByteArray("one"));
    EXPECT_EQ(second.readAll(), QByteArray("two"));
    EXPECT_EQ(opened, QStringList{written[0]});

    // A folder that cannot be made reports the failure.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A folder cannot be made beneath "blocker", which is an ordinary file. The deliverer must
    // report this and must not open anything.
    FixedPathDeliverer broken(dir.filePath(QStringLiteral("blocker/inside")), true);
    std::optional<DeliveryOutcome> outcome;
    broken.deliver("x", QStringLiteral("Doc"), QStringLiteral("docx"), [&](const DeliveryOutcome &o) { outcome = o; });
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, DeliveryOutcome::Kind::failed);
    EXPECT_EQ(opened.size(), 1);
}

// A written file the desktop does not open is reported with its folder to
// the reporter the signed-in flow sets, once the opener has answered.
TEST(DocumentDeliveryTest, AFileTheDesktopDoesNotOpenIsReportedWithItsFolder)
{
    QTemporaryDir dir;
    // Stands for a desktop that has no way to open the file.
    ScopedWorkspaceOpener opener([](const QUrl &) { return false; });
    QList<Error> reported;
    // The reporter belongs to the process, not to the deliverer, and refers to a list local to
    // this test. It is set back to empty before the list goes away.
    OpenedFiles::setFailureReporter([&](const Error &error) { reported.append(error); });
    FixedPathDeliverer opening(dir.path(), true);
    std::optional<DeliveryOutcome> outcome;
    opening.deliver("docx", QStringLiteral("Doc-1"), QStringLiteral("docx"), [&](const DeliveryOutcome &o) { outcome = o; });
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, DeliveryOutcome::Kind::written) << "the file is written all the same";
    // The outcome is there when deliver() returns, but the failure to open comes later, so it has
    // to be waited for.
    ASSERT_TRUE(test::waitUntil([&] { return !reported.isEmpty(); }, std::chrono::seconds(10)));
    OpenedFiles::setFailureReporter({});
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0].domain, OpenedFiles::errorDomain);
    EXPECT_EQ(reported[0].userInfo.value(QStringLiteral("fileName")).toString(), QStringLiteral("Doc-1.docx"));
    EXPECT_EQ(reported[0].userInfo.value(QStringLiteral("folder")).toString(), QDir(dir.path()).absolutePath());
    EXPECT_TRUE(reported[0].description.startsWith(QStringLiteral("The file could not be opened: ")));
}

TEST(DocumentDeliveryTest, TheSavePanelProposesTheNameAndNeverReplacesUnasked)
{
    QTemporaryDir dir;
    std::optional<SavePanelOptions> shown;
    QString answer;
    // Keeps the options the panel would have shown and answers as the current row says. An empty
    // answer gives the default result, which counts as cancelled.
    ScopedSavePanelRunner runner([&](const SavePanelOptions &options) {
        shown = options;
        if (answer.isEmpty())
            return SavePanelResult{};
        return SavePanelResult{modalResponseOK, QUrl::fromLocalFile(answer)};
    });
    SavePanelDeliverer deliverer(false);
    // The rows build on each other in one folder and must keep their order. The third needs the
    // result.csv of the second, and the fifth the table.csv of the fourth. Only in the fifth is a
    // number added: the panel returned "table", so it could not have asked about replacing
    // "table.csv", while in the third the user confirmed the very file.
    struct Case {
        const char *name;
        QString chosen;
        QString expectedFile; // empty: nothing written
    } cases[] = {
        {"cancelled", QString(), QString()},
        {"confirmed unchanged", dir.filePath(QStringLiteral("result.csv")), QStringLiteral("result.csv")},
        {"confirmed again over the file (the panel asked)", dir.filePath(QStringLiteral("result.csv")),
         QStringLiteral("result.csv")},
        {"a name without the extension", dir.filePath(QStringLiteral("table")), QStringLiteral("table.csv")},
        {"the same again: the existing table.csv is kept", dir.filePath(QStringLiteral("table")),
         QStringLiteral("table (2).csv")},
    };
    // The panel opens in Downloads, then in the folder of the last file saved.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    for (const Case &c : cases) {
        answer = c.chosen;
        std::optional<DeliveryOutcome> outcome;
        // The data is empty, not missing: the file must still be made, with a size of 0.
        deliverer.deliver("", QStringLiteral("result"), QStringLiteral("csv"),
                          [&](const DeliveryOutcome &o) { outcome = o; });
        ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); })) << c.name;
        ASSERT_TRUE(shown) << c.name;
        EXPECT_EQ(shown->directory, folder) << c.name;
        // Changed after the check, as the panel shows the new folder only the next time. A
        // cancelled row leaves it, so the second row still expects Downloads and the third the
        // test's folder.
        if (!c.expectedFile.isEmpty())
            folder = dir.path();
        EXPECT_EQ(shown->nameFieldStringValue, QStringLiteral("result.csv")) << c.name;
        EXPECT_TRUE(shown->canCreateDirectories);
        EXPECT_TRUE(shown->aboveOtherWindows);
        if (c.expectedFile.isEmpty()) {
            EXPECT_EQ(outcome->kind, DeliveryOutcome::Kind::cancelled) << c.name;
            continue;
        }
        EXPECT_EQ(outcome->kind, DeliveryOutcome::Kind::written) << c.name;
        EXPECT_EQ(QFileInfo(outcome->filePath).fileName(), c.expectedFile) << c.name;
        EXPECT_EQ(QFileInfo(outcome->filePath).size(), 0) << c.name; // an empty CSV text gives an empty file
    }
}

// --- end to end ---------------------------------------------------------------

// The shared set-up, with the shared repository over a store of its own:
// the existence check asks that store.
class SharedExportTest : public ::testing::Test {
protected:
    // Comes first so that the store opened below already lies in the temporary home.
    test::TempHome home;
    std::shared_ptr<test::RecordedAlerts> alerts = std::make_shared<test::RecordedAlerts>();
    std::shared_ptr<CoreDataStack> stack = CoreDataStack::create(test::recordingEnvironment(alerts));
    HttpSession images;
    // Runs while the fixture is being built and uses the stack and the image session, which
    // therefore stand above it. Sharing the repository lets the shared dependencies find it for
    // the existence check.
    std::shared_ptr<TrovRepository> repository = [this] {
        TrovRepository::Components components;
        components.stack = stack;
        components.imageSession = &images;
        components.hasSession = [] { return false; };
        auto made = TrovRepository::create(components);
        TrovRepository::setShared(made);
        return made;
    }();
    ScopedManualClock time;
    test::LoopbackService service;
    test::ScopedSettingsResources resources{QVariantMap{{QStringLiteral("ServerBaseURL"), service.baseUrl()}}};
    QStringList opened;
    ScopedWorkspaceOpener opener{[this](const QUrl &url) {
        opened.append(url.toLocalFile());
        return true;
    }};
    std::shared_ptr<test::RecordingNotifier> notifier = std::make_shared<test::RecordingNotifier>();

    // Takes the application's own dependencies, with the real service, deliverers and existence
    // check. Only the analytics, the notifier behind the announcer and the time stamp are
    // replaced, so that nothing leaves the test and the names are known.
    std::shared_ptr<TrovExportCoordinator> makeShared()
    {
        auto deps = TrovExportCoordinator::sharedDependencies();
        deps.analytics = std::make_shared<FakeAnalytics>();
        deps.announcer = std::make_shared<ExportAnnouncer>(notifier);
        deps.exportTimestampProvider = [] { return QStringLiteral("20261217-031500"); };
        return TrovExportCoordinator::make(deps);
    }
    // Unsets the shared repository before the members are destroyed, so later tests in the process
    // do not come upon this one.
    ~SharedExportTest() override { TrovRepository::setShared(nullptr); }

    // Items of the history, newest first, in the store.
    void store(const QList<Trov> &trovs)
    {
        // Contexts are used on their own queue only, so the inserting and the saving both run
        // there.
        test::onQueue(*stack->primaryContext(), [&] {
            for (const Trov &trov : trovs)
                ManagedTrov::insertFromTrov(trov, nullptr, *stack->primaryContext());
            // The items have to be saved, not just inserted, for a second stack over the same
            // store to find them.
            stack->saveContext(*stack->primaryContext(), CoreDataStack::SaveableContext::primary);
        });
    }
    // A DOCX conversion that is complete at its first check.
    void scriptDocx(const std::string &id, const std::string &bytes)
    {
        service.route("POST", "/v1/conversions", test::LoopbackService::Response::json(test::conversionBody(id, "docx", "processing")));
        service.route("GET", "/v1/conversions/" + id,
                      test::LoopbackService::Response::json(test::conversionBody(id, "docx", "completed")));
        // The completed answer above names no route for the output. The download then goes to the
        // conversion's own path with the format added, such as "/v1/conversions/c-1/docx".
        service.route("GET", "/v1/conversions/" + id + "/docx", test::LoopbackService::Response::text(bytes));
    }
    // Removes the file as well as naming it, so call it before the export starts. A file left over
    // would otherwise pass for a new one.
    static QString downloaded(const QString &id)
    {
        const QString path = QDir(downloadsDirectoryURL()).filePath(QStringLiteral("Doc-") + id + "-20261217-031500.docx");
        QFile::remove(path); // from an earlier run of this process
        return path;
    }
};

TEST_F(SharedExportTest, DocxAndXlsxLandByteIdenticalInDownloads)
{
    // Both lengths are given, since the DOCX bytes hold a zero: 4 and 4 characters and 3 bytes
    // here, 4 and 5 characters and 2 bytes below, 11 in each case.
    const std::string docx = std::string("PK\x03\x04word\x00\x01\x02", 11);
    const std::string xlsx = std::string("PK\x03\x04sheet\xff\xfe", 11);
    // Both exports create their conversion at the same path, so the handler tells them apart by
    // the format's key in the body.
    service.route("POST", "/v1/conversions", [](const test::LoopbackService::Request &request) {
        const bool isX = request.body.find("\"xlsx\"") != std::string::npos;
        return test::LoopbackService::Response::json(
            test::conversionBody(isX ? "cx" : "cd", isX ? "xlsx" : "docx", "processing"));
    });
    // The two conversions differ on purpose. "cd" needs a second poll and is completed without a
    // route, "cx" is completed at once and names its own, so both ways to the output are used.
    service.route("GET", "/v1/conversions/cd",
                  std::vector<test::LoopbackService::Response>{
                      test::LoopbackService::Response::json(test::conversionBody("cd", "docx", "processing")),
                      test::LoopbackService::Response::json(test::conversionBody("cd", "docx", "completed"))});
    service.route("GET", "/v1/conversions/cx",
                  test::LoopbackService::Response::json(test::conversionBody("cx", "xlsx", "completed", "/files/cx")));
    service.route("GET", "/v1/conversions/cd/docx", test::LoopbackService::Response::text(docx));
    service.route("GET", "/files/cx", test::LoopbackService::Response::text(xlsx));

    const QDir downloads(downloadsDirectoryURL());
    for (const char *name : {"Doc-item-1-20261217-031500.docx", "Doc-item-2-20261217-031500.xlsx"})
        QFile::remove(downloads.filePath(QString::fromLatin1(name))); // from an earlier run of this process
    store({exportTrov(QStringLiteral("item-1")), exportTrov(QStringLiteral("item-2"))});
    auto coordinator = makeShared();
    const Trov shown = exportTrov(QStringLiteral("item-1"));
    // Puts item-1 on screen and leaves item-2 off it: both files are written, but they go through
    // different deliverers.
    coordinator->setCurrentTrov(shown);
    Result3 docxResult, xlsxResult;
    coordinator->exportTrov(kDocx, shown, recordInto(docxResult));
    coordinator->exportTrov(kXlsx, exportTrov(QStringLiteral("item-2")), recordInto(xlsxResult));
    ASSERT_TRUE(test::pumpUntil(time.clock, [&] { return docxResult.calls && xlsxResult.calls; }));

    QFile docxFile(downloads.filePath(QStringLiteral("Doc-item-1-20261217-031500.docx")));
    QFile xlsxFile(downloads.filePath(QStringLiteral("Doc-item-2-20261217-031500.xlsx")));
    ASSERT_TRUE(docxFile.open(QIODevice::ReadOnly));
    ASSERT_TRUE(xlsxFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(docxFile.readAll().toStdString(), docx);
    EXPECT_EQ(xlsxFile.readAll().toStdString(), xlsx);
    // Only the file of the item on screen is opened.
    EXPECT_EQ(opened, QStringList{docxFile.fileName()});
    std::size_t downloadsMade = 0;
    for (const auto &request : service.requests())
        downloadsMade += request.path == "/v1/conversions/cd/docx" || request.path == "/files/cx";
    EXPECT_EQ(downloadsMade, 2u);
    // Item-1 is announced too, although it is on screen, because no check for the result window is
    // set.
    ASSERT_EQ(notifier->delivered.size(), 2);
    EXPECT_TRUE(notifier->delivered[0].summary.contains(QStringLiteral("export is ready")));
}

TEST_F(SharedExportTest, AConversionThatNeverFinishesEndsWithTheTimeOutAndNoNotification)
{
    service.route("POST", "/v1/conversions",
                  test::LoopbackService::Response::json(test::conversionBody("slow", "docx", "processing")));
    service.route("GET", "/v1/conversions/slow",
                  test::LoopbackService::Response::json(test::conversionBody("slow", "docx", "processing")));
    // The item is not put in the store: the export ends in the time-out, with no bytes to write.
    auto coordinator = makeShared();
    Result3 result;
    coordinator->exportTrov(kDocx, exportTrov(QStringLiteral("item-3")), recordInto(result));
    ASSERT_TRUE(test::pumpUntil(time.clock, [&] { return result.calls > 0; }));
    ASSERT_TRUE(result.error && std::holds_alternative<VantrelApiError>(*result.error));
    EXPECT_EQ(std::get<VantrelApiError>(*result.error).message, ExportTask::timeoutMessage);
    EXPECT_TRUE(notifier->delivered.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir(downloadsDirectoryURL()).filePath(QStringLiteral("Doc-item-3-20261217-031500.docx"))));
}

// Another instance of the application (on another display, over the same
// store) removes the item while its export runs: no change notification
// reaches this one, and the store tells that the item is gone.
TEST_F(SharedExportTest, AnItemRemovedFromTheStoreWhileItsExportRunsIsNotWritten)
{
    // An item can leave the store in two ways, with its record kept but marked, or with the record
    // gone. The existence check must take both for an item that is no longer there.
    const struct {
        const char *id;
        bool deleteRecord; // the record itself goes, else it is marked removed
    } cases[] = {{"removed-1", false}, {"deleted-1", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        const QString id = QString::fromLatin1(c.id);
        scriptDocx(std::string("c-") + c.id, "PK docx");
        const QString file = downloaded(id);
        const Trov trov = exportTrov(id);
        store({trov});
        auto coordinator = makeShared();
        // The completion is not called for an item that is gone, so the finish notification is the
        // only thing to wait for.
        NotificationLog notifications;
        Result3 result;
        coordinator->exportTrov(kDocx, trov, recordInto(result));

        // A second stack over the same temporary home plays the other instance. The clock stands
        // still until the pump below, so the removal is saved before the first poll can happen.
        auto otherInstance = CoreDataStack::create(test::recordingEnvironment(std::make_shared<test::RecordedAlerts>()));
        test::onQueue(*otherInstance->primaryContext(), [&] {
            auto record = ManagedTrov::fetchById(*otherInstance->primaryContext(), id);
            // Inside the lambda a failed assertion leaves only the lambda, not the test; the wait
            // and the checks after it would still run.
            ASSERT_TRUE(record);
            if (c.deleteRecord)
                otherInstance->primaryContext()->deleteObject(record);
            else
                record->setDeletedLocally(true);
            otherInstance->saveContext(*otherInstance->primaryContext(), CoreDataStack::SaveableContext::primary);
        });

        ASSERT_TRUE(test::pumpUntil(time.clock, [&] { return notifications.entries.contains("finish docx " + id); }));
        EXPECT_EQ(result.calls, 0);
        EXPECT_FALSE(QFileInfo::exists(file));
    }
}

// Items the loaded history pages do not hold are exported all the same: a
// stored item older than the first page, and a search hit the store never
// held; and so is an item made here whose upload gave it the service's id
// while its export ran.
TEST_F(SharedExportTest, ItemsOutsideTheLoadedHistoryAreWritten)
{
    // One item more than a page holds, each older than the one before. The ids are padded to three
    // digits, so the eighth is "h007". The last item is the one left off the first page.
    QList<Trov> history;
    for (int i = 0; i < TrovsObserver::pageSize + 1; ++i)
        history.append(test::makeTrov(QStringLiteral("h%1").arg(i, 3, 10, QLatin1Char('0')), test::at(-i)));
    store(history);
    // Waits until exactly one page is loaded. Before that, the last item would be missing for
    // another reason than its age.
    ASSERT_TRUE(test::waitUntil([&] { return repository->trovsObserver().cachedTrovs().size() == TrovsObserver::pageSize; }));
    Trov searched = exportTrov(QStringLiteral("hit-1"));
    // Marks the item as a search hit. It is not stored, so an existence check that only looked for
    // a record would wrongly discard its file.
    searched.isSearched = true;
    Trov madeHere = exportTrov(QStringLiteral("local-1"));
    // The id given here is kept a second time, so the item can still be recognised after the
    // upload has replaced the first.
    madeHere.localId = madeHere.id;
    store({madeHere});
    const struct {
        Trov trov;
        bool uploadedMeanwhile;
    } cases[] = {{history.last(), false}, {searched, false}, {madeHere, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.trov.id.toStdString());
        // The bytes contain the item's id, so a file written for another case would not pass.
        scriptDocx("c-" + c.trov.id.toStdString(), "PK " + c.trov.id.toStdString());
        const QString file = downloaded(c.trov.id);
        auto coordinator = makeShared();
        Result3 result;
        coordinator->exportTrov(kDocx, c.trov, recordInto(result));
        if (c.uploadedMeanwhile) {
            test::onQueue(*stack->primaryContext(), [&] {
                auto record = ManagedTrov::fetchById(*stack->primaryContext(), c.trov.id);
                ASSERT_TRUE(record);
                // Changes the id in the store while the coordinator still holds the item under the
                // old one. A lookup by that id alone would take the item for deleted.
                record->setId(QStringLiteral("service-1"));
                stack->saveContext(*stack->primaryContext(), CoreDataStack::SaveableContext::primary);
            });
        }
        ASSERT_TRUE(test::pumpUntil(time.clock, [&] { return result.calls > 0; }));
        EXPECT_FALSE(result.error);
        // The file keeps the name with the id the item had when the export was asked for, also
        // after the upload has changed it.
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll().toStdString(), "PK " + c.trov.id.toStdString());
    }
}
