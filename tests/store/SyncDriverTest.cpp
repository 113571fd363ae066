// The synchronisation driver on a manual clock: what starts, repeats, pauses
// and ends a pass, and the item store's answers to its start and finish.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "contracts/ErrorHandling.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/RecognitionErrorValue.h"
#include "platform/ApplicationActivation.h"
#include "platform/NotificationCenter.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "store/TrovRemoteDataSource.h"
#include "support/WaitUntil.h"

using namespace vtt;

namespace {

// Runs several rounds of the event loop because a handler run in one round may queue another for
// the next. The driver tells its delegate on a later turn of the main queue, so counters read
// without draining would still show the old values.
void drainMainQueue()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Only cancelAllRequests is used by the driver itself.
class FakeRemoteApi final : public TrovRemoteApiServicing {
public:
    // Raised when the driver drops its requests; the pause test expects exactly one call.
    int cancelCount = 0;
    void cancelAllRequests() override { ++cancelCount; }
    // Neither this nor the other empty overrides call their completion. A step that waited for an
    // answer from this fake would wait for ever, so the tests end passes by hand instead.
    void fetchTrovs(const std::optional<QString> &, const std::optional<QDateTime> &, PageHandler,
                    ListingCompletion) override {}
    void deleteTrov(const QString &, Completion) override {}
    void createTextTrov(const Trov &, CreateCompletion) override {}
    std::shared_ptr<HttpTask> getTrov(const QString &, bool, TrovCompletion) override { return nullptr; }
    void updateTrov(const Trov &, Completion) override {}
    void createOCRFeedback(const OCRFeedback &, Completion) override {}
    void deleteAllTrovs(Completion) override {}
    void searchTrovs(const QString &, qint64, SearchCompletion) override {}
    void cancelSearch() override {}
};

// Keeps every pass open until the test ends it.
class RecordingPassRunner final : public TrovSyncPassRunning {
public:
    // Takes the vector by reference because the runner itself is handed over to the driver and
    // can't be asked afterwards. The vector must therefore outlive the driver.
    explicit RecordingPassRunner(std::vector<TrovSyncPass> &passes) : m_passes(passes) {}
    // Keeps a copy and returns without finishing it, so the driver stays in processing. The copy
    // still follows the driver: its isCurrent() turns false once the pass has ended or been
    // interrupted.
    void runPass(const TrovSyncPass &pass) override { m_passes.push_back(pass); }

private:
    std::vector<TrovSyncPass> &m_passes;
};

class RecordingDelegate final : public TrovRemoteDataSourceDelegate {
public:
    int started = 0;
    // One entry for each syncDidFinish, empty when the pass ended without error. The size tells
    // how many passes were reported and the entry how each one went.
    std::vector<std::optional<TrovApiError>> finished;

    void syncDidStart() override { ++started; }
    // The completion is called at once, here and in the other callbacks that take one, so that
    // nothing waiting for the store is held up.
    void trovDeletionDidFinish(const Trov &, const std::optional<TrovApiError> &, std::function<void()> c) override { c(); }
    void handleTrovSyncError(const TrovApiError &, const Trov &, TrovSyncFailureKind, std::function<void()> c) override
    {
        c();
    }
    void trovCreationDidFinish(TrovTimeline, const Trov &, const Trov &, std::function<void()> c) override { c(); }
    void ocrFeedbackUploadDidFinish(const OCRFeedback &, const std::optional<TrovApiError> &,
                                    std::function<void()> c) override
    {
        c();
    }
    void handleOCRFeedbackSyncError(const TrovApiError &, const OCRFeedback &, std::function<void()> c) override { c(); }
    // Answers as a store that saved successfully but had nothing to list: four empty values and
    // true.
    void saveFetchedTrovs(QList<Trov>, bool, std::optional<qint64>, std::optional<QDateTime>, SaveCompletion c) override
    {
        c({}, {}, {}, {}, true);
    }
    void syncDidFinishPage(const std::optional<TrovApiError> &, const QList<Trov> &) override {}
    void syncDidFinish(const std::optional<TrovApiError> &error) override { finished.push_back(error); }
    // Kept apart from finished, so a test can tell a pass that ended from one that was never
    // really carried out.
    std::vector<TrovApiError> unfinished;
    void syncDidEndUnfinished(const TrovApiError &reason) override { unfinished.push_back(reason); }
};

// Checks the fixed arguments on every call, even one without an error, but records only real
// errors. The size of errors is thus the number of failures reported, not the number of calls.
class RecordingErrorHandler final : public ErrorHandling {
public:
    std::vector<Error> errors;
    void handleError(const std::optional<Error> &error, bool copiedImage, RecognitionOperationTag tag) override
    {
        EXPECT_FALSE(copiedImage);
        EXPECT_EQ(tag, RecognitionOperationTag::regular);
        if (error)
            errors.push_back(*error);
    }
};

// Writes an invalid QVariant to take each key out. The standard defaults are shared by the whole
// process, so this runs both before and after each test; a leftover first-synchronisation flag or
// disabled switch would change the outcome of the next one.
void removeSyncKeys()
{
    auto &defaults = UserDefaults::standard();
    for (const QString &key : {QString(DefaultsKey::syncEnabledKey), QString(DefaultsKey::firstTrovsSycningDoneKey),
                              QString(DefaultsKey::newUnpresentedTrovsKey)})
        defaults.set(key, QVariant());
    defaults.synchronize();
}

// Drives a real TrovRemoteDataSource with its surroundings replaced. The driver hands each pass to
// the runner, which stores it in passes; a test ends it with finishPass, the delegate records what
// it is told, and the manual clock decides when the timer fires. No test waits for real time.
class SyncDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        removeSyncKeys();
        // Forces the foreground before the driver exists, so a test starts with the ten-second
        // interval whatever the real state of the test program is.
        ApplicationActivation::setActiveForTesting(true);
        source = std::make_unique<TrovRemoteDataSource>(api, std::make_unique<RecordingPassRunner>(passes));
        source->setDelegate(delegate);
    }
    void TearDown() override
    {
        // The driver goes first. Lifting the activation override while it still lived could reach
        // it as a change of state and start a pass during the clean-up.
        source.reset();
        ApplicationActivation::setActiveForTesting(std::nullopt);
        removeSyncKeys();
    }

    // Ends the stored pass as its steps would, then drains the queue so that the delegate has been
    // told before the test looks. An index without a pass throws from at() instead of reading past
    // the end.
    void finishPass(std::size_t index, std::optional<TrovApiError> error = std::nullopt)
    {
        passes.at(index).finish(error);
        drainMainQueue();
    }
    // Both checks are needed: before the first pass ends there may be no timer, and after a pause
    // the timer object is still there but invalid.
    bool timerArmed() const { return source->updateTimer() && source->updateTimer()->isValid(); }

    // Declared first, so the manual clock is in place before the driver is built and is the last
    // member to be destroyed.
    ScopedManualClock manual;
    std::shared_ptr<FakeRemoteApi> api = std::make_shared<FakeRemoteApi>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    // Must stay above source: members are destroyed in reverse order, and the runner inside the
    // driver holds a reference to this vector.
    std::vector<TrovSyncPass> passes;
    std::unique_ptr<TrovRemoteDataSource> source;
};

} // namespace

TEST_F(SyncDriverTest, APassRunsOnStartAndTheNextOneTenSecondsAfterItEnds)
{
    EXPECT_FALSE(source->isActive());
    source->startUpdates();
    EXPECT_TRUE(source->isActive());
    EXPECT_TRUE(source->inProcessing());
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_TRUE(passes[0].isCurrent());
    EXPECT_EQ(delegate->started, 0); // told on a later turn of the main queue
    drainMainQueue();
    EXPECT_EQ(delegate->started, 1);

    finishPass(0);
    EXPECT_FALSE(passes[0].isCurrent());
    EXPECT_FALSE(source->inProcessing());
    ASSERT_EQ(delegate->finished.size(), 1u);
    EXPECT_FALSE(delegate->finished[0]);
    ASSERT_TRUE(timerArmed());
    EXPECT_EQ(source->updateTimer()->interval(), 10.0);

    // Stops just short of the interval, then completes it: 9.9 s start nothing, and the last 0.1 s
    // make up the ten and start the second pass.
    manual.clock.advance(9.9);
    EXPECT_EQ(passes.size(), 1u);
    manual.clock.advance(0.1);
    EXPECT_EQ(passes.size(), 2u);
    EXPECT_TRUE(source->inProcessing());
}

TEST_F(SyncDriverTest, AStartRequestDuringAPassRunsTheNextPassAtOnce)
{
    source->startUpdates();
    // Two more requests arrive while the first pass runs. They set one flag and are not counted,
    // so they lead to a single extra pass: after finishPass(1) there are still two passes and the
    // timer takes over.
    source->beginSynchronization();
    source->startUpdates();
    EXPECT_EQ(passes.size(), 1u);
    EXPECT_TRUE(source->isImmediateSyncRequired());

    finishPass(0);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_TRUE(passes[1].isCurrent());
    EXPECT_FALSE(source->isImmediateSyncRequired());
    // The pending request was served directly, so the timer is armed only when a pass ends with
    // nothing pending.
    EXPECT_FALSE(timerArmed());

    finishPass(1);
    EXPECT_EQ(passes.size(), 2u);
    EXPECT_TRUE(timerArmed());
}

TEST_F(SyncDriverTest, DisabledSynchronisationStartsNothingUntilTheKeyGoes)
{
    UserDefaults::standard().set(QString(DefaultsKey::syncEnabledKey), false);
    source->startUpdates();
    EXPECT_TRUE(passes.empty());
    EXPECT_FALSE(source->inProcessing());
    // The refused request is remembered, although no timer is armed to serve it later.
    EXPECT_TRUE(source->isImmediateSyncRequired());
    EXPECT_FALSE(timerArmed());
    // Longer than both the foreground interval of 10 s and the background one of 60 s, so a timer
    // armed by mistake would have fired.
    manual.clock.advance(120);
    EXPECT_TRUE(passes.empty());

    // A missing key counts as enabled; only a stored false holds synchronisation back.
    UserDefaults::standard().set(QString(DefaultsKey::syncEnabledKey), QVariant());
    source->beginSynchronization();
    EXPECT_EQ(passes.size(), 1u);
}

TEST_F(SyncDriverTest, ActivationStartsPassesOnlyOnceUpdatesWereStarted)
{
    ApplicationActivation::setActiveForTesting(false);
    EXPECT_EQ(source->state(), TrovRemoteDataSource::SyncState::background);
    ApplicationActivation::setActiveForTesting(true);
    EXPECT_EQ(source->state(), TrovRemoteDataSource::SyncState::foreground);
    // The state follows activation from the beginning, but before startUpdates() a change of state
    // starts no pass.
    EXPECT_TRUE(passes.empty());

    source->startUpdates();
    finishPass(0);
    ApplicationActivation::setActiveForTesting(false);
    EXPECT_EQ(passes.size(), 1u);
    ApplicationActivation::setActiveForTesting(true);
    // The clock has not moved since the first pass ended, so this pass comes from the activation
    // and not from the ten-second timer.
    EXPECT_EQ(passes.size(), 2u);
    // Becoming active during a pass only asks for the next one.
    ApplicationActivation::setActiveForTesting(true);
    EXPECT_EQ(passes.size(), 2u);
    EXPECT_TRUE(source->isImmediateSyncRequired());
}

TEST_F(SyncDriverTest, TheIntervalIsTheOneOfTheStateWhenTheTimerIsArmed)
{
    source->startUpdates();
    // The interval is chosen when the pass ends and the timer is armed, not when the pass starts.
    // Started in the foreground but ended in the background, this pass is followed by a wait of 60
    // s: nothing after 59, the next pass one second later.
    ApplicationActivation::setActiveForTesting(false); // during the pass
    finishPass(0);
    ASSERT_TRUE(timerArmed());
    EXPECT_EQ(source->updateTimer()->interval(), 60.0);
    manual.clock.advance(59);
    EXPECT_EQ(passes.size(), 1u);
    manual.clock.advance(1);
    ASSERT_EQ(passes.size(), 2u);

    // Becoming active again during that pass asks for the next one at once.
    ApplicationActivation::setActiveForTesting(true);
    finishPass(1);
    ASSERT_EQ(passes.size(), 3u);

    // A timer armed in the foreground keeps its ten seconds.
    finishPass(2);
    ApplicationActivation::setActiveForTesting(false);
    EXPECT_EQ(source->state(), TrovRemoteDataSource::SyncState::background);
    // The move to the background neither rearms nor lengthens the running timer, so the fourth
    // pass comes after 10 s and not after 60.
    manual.clock.advance(10);
    EXPECT_EQ(passes.size(), 4u);
}

TEST_F(SyncDriverTest, APauseEndsTheRunningPassForGood)
{
    source->startUpdates();
    source->beginSynchronization(); // asks for an immediate next pass
    source->pauseUpdates();
    EXPECT_EQ(api->cancelCount, 1);
    EXPECT_FALSE(source->inProcessing());
    // The pause also clears the request made above; otherwise the end of the interrupted pass
    // could start another one.
    EXPECT_FALSE(source->isImmediateSyncRequired());
    EXPECT_FALSE(passes[0].isCurrent());
    // An interrupted pass loses its way back to the driver. Steps still running must expect a null
    // data source here.
    EXPECT_EQ(passes[0].dataSource(), nullptr);
    EXPECT_FALSE(timerArmed());
    // Pausing doesn't undo startUpdates(): the driver still counts as active while it runs
    // nothing.
    EXPECT_TRUE(source->isActive());

    // The interrupted pass finishing late changes nothing.
    finishPass(0);
    EXPECT_TRUE(delegate->finished.empty());
    EXPECT_FALSE(timerArmed());
    manual.clock.advance(120);
    EXPECT_EQ(passes.size(), 1u);

    source->startUpdates();
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_TRUE(passes[1].isCurrent());
    // Being current belongs to one particular pass. A new pass running doesn't make the
    // interrupted one valid again, so its late answers stay ignored.
    EXPECT_FALSE(passes[0].isCurrent());
    EXPECT_EQ(passes[1].dataSource(), source.get());
}

TEST_F(SyncDriverTest, APauseInvalidatesTheArmedTimer)
{
    source->startUpdates();
    finishPass(0);
    ASSERT_TRUE(timerArmed());
    source->pauseUpdates();
    EXPECT_TRUE(source->updateTimer()); // kept, invalidated
    EXPECT_FALSE(timerArmed());
    // Three times the foreground interval, enough for the old timer to have fired had it still
    // been valid.
    manual.clock.advance(30);
    EXPECT_EQ(passes.size(), 1u);
}

// A driver given no steps has synchronised nothing: its pass ends at once as
// unfinished (logged, never counted as a first synchronisation done), and
// the timer is armed again.
TEST_F(SyncDriverTest, WithoutStepsAPassEndsUnfinished)
{
    // A second driver that shares the fake service and the delegate. The fixture's own driver is
    // never started here, so the delegate's counts come from this one alone.
    TrovRemoteDataSource bare(api, nullptr);
    bare.setDelegate(delegate);
    bare.startUpdates();
    drainMainQueue();
    EXPECT_FALSE(bare.inProcessing());
    EXPECT_EQ(delegate->started, 1);
    EXPECT_TRUE(delegate->finished.empty());
    EXPECT_EQ(delegate->unfinished.size(), 1u);
    ASSERT_TRUE(bare.updateTimer());
    EXPECT_TRUE(bare.updateTimer()->isValid());
}

TEST_F(SyncDriverTest, TheDownloadsErrorReachesTheDelegate)
{
    source->startUpdates();
    // The error is passed on with the end of the pass, and the driver carries on as after a good
    // one, with the timer armed.
    finishPass(0, VantrelApiError(std::nullopt, "Invalid access token", VantrelApiError::ErrorType::invalidAccessToken));
    ASSERT_EQ(delegate->finished.size(), 1u);
    ASSERT_TRUE(delegate->finished[0]);
    EXPECT_TRUE(timerArmed()); // a pass never fails as a whole
}

TEST_F(SyncDriverTest, NewItemsAreAnnouncedOnlyWhenSomethingWasInserted)
{
    std::vector<Notification> posted;
    auto token = NotificationCenter::defaultCenter().addObserver(
        TrovRemoteDataSource::didGetNewTrovsNotificationName, [&](const Notification &n) { posted.push_back(n); });
    const Trov a = *Trov::initFromDictionary({{"id", "a"}});
    const Trov b = *Trov::initFromDictionary({{"id", "b"}});

    // The third list decides: with no new items nothing is posted, even though items were fetched
    // and saved.
    source->postNewTrovsNotification({a, b}, {a, b}, {});
    EXPECT_TRUE(posted.empty());
    source->postNewTrovsNotification({b, a}, {a}, {a});
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_FALSE(posted[0].object.isValid());
    const auto lists = posted[0].userInfo;
    // The lists arrive in the order given, b before a, and each under its own key.
    EXPECT_EQ(lists.value("trovs").value<QList<Trov>>(), (QList<Trov>{b, a}));
    EXPECT_EQ(lists.value("savedTrovs").value<QList<Trov>>(), (QList<Trov>{a}));
    EXPECT_EQ(lists.value("newTrovs").value<QList<Trov>>(), (QList<Trov>{a}));
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(SyncDriverTest, ACancelledSearchIsDroppedAndEveryOtherAnswerPassedOn)
{
    int calls = 0;
    std::optional<TrovApiError> seen;
    auto completion = [&](std::optional<SearchTrovsResult>, std::optional<TrovApiError> error) {
        ++calls;
        seen = error;
    };
    // For a cancelled search the completion isn't called at all, not even with the error, so a
    // caller must not wait for it.
    source->dropCancelledSearchResult(std::nullopt, NetworkError::requestCanceled(), completion);
    EXPECT_EQ(calls, 0);
    source->dropCancelledSearchResult(std::nullopt, NetworkError::connectionLost(), completion);
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(seen);
    source->dropCancelledSearchResult(SearchTrovsResult{}, std::nullopt, completion);
    EXPECT_EQ(calls, 2);
    // The successful answer carries no error and overwrites the one seen before, which shows that
    // the completion received this call's own values.
    EXPECT_FALSE(seen);
}

TEST_F(SyncDriverTest, FirstSynchronisationIsAnnouncedUntilAPassEndsWithoutError)
{
    int firstStarts = 0, pageEnds = 0, countUpdates = 0;
    auto &center = NotificationCenter::defaultCenter();
    auto t1 = center.addObserver(TrovSyncProgress::didStartFirstSyncronizationTaskNotificationName,
                                 [&](const Notification &) { ++firstStarts; });
    auto t2 = center.addObserver(TrovSyncProgress::didFinishSyncronizationTaskNotification,
                                 [&](const Notification &) { ++pageEnds; });
    auto t3 = center.addObserver(ApplicationController::didUpdateNewUnpresentedTrovsCountNotificationName,
                                 [&](const Notification &) { ++countUpdates; });
    // A count other than zero, so that its reset by the first successful synchronisation can be
    // seen.
    UserDefaults::standard().set(QString(DefaultsKey::newUnpresentedTrovsKey), 4);
    RecordingErrorHandler handler;
    const TrovApiError refused = VantrelApiError(QStringLiteral("invalid_access_token"), QStringLiteral("Sign in again."),
                                                 VantrelApiError::ErrorType::invalidAccessToken);

    TrovSyncProgress::syncDidStart();
    EXPECT_EQ(firstStarts, 1);
    TrovSyncProgress::syncDidFinishPage(refused, {}, &handler);
    EXPECT_EQ(pageEnds, 1);
    TrovSyncProgress::syncDidFinish(refused, &handler);
    // The same refusal is reported twice, once for the page and once for the end of the pass.
    ASSERT_EQ(handler.errors.size(), 2u);
    EXPECT_EQ(handler.errors[0].domain, "VantrelApiError");
    EXPECT_EQ(handler.errors[0].code, int(VantrelApiError::ErrorType::invalidAccessToken));
    // The error handler reads the service's id and message back (the
    // failure's title and text).
    const auto readBack = recognitionErrorFromError(handler.errors[0]);
    ASSERT_TRUE(readBack && std::holds_alternative<VantrelApiError>(*readBack));
    EXPECT_EQ(std::get<VantrelApiError>(*readBack).id, QStringLiteral("invalid_access_token"));
    EXPECT_EQ(std::get<VantrelApiError>(*readBack).message, QStringLiteral("Sign in again."));
    EXPECT_FALSE(UserDefaults::standard().boolean(QString(DefaultsKey::firstTrovsSycningDoneKey)));
    EXPECT_EQ(countUpdates, 0);

    TrovSyncProgress::syncDidStart();
    // The failed pass left the done flag unset, so the next start is announced as a first one
    // again.
    EXPECT_EQ(firstStarts, 2);
    TrovSyncProgress::syncDidFinishPage(std::nullopt, {}, nullptr);
    // The first end without error does three things: it sets the done flag, resets the count from
    // 4 to 0 and posts one count update.
    TrovSyncProgress::syncDidFinish(std::nullopt, &handler);
    EXPECT_EQ(handler.errors.size(), 2u);
    EXPECT_TRUE(UserDefaults::standard().boolean(QString(DefaultsKey::firstTrovsSycningDoneKey)));
    EXPECT_EQ(UserDefaults::standard().integer(QString(DefaultsKey::newUnpresentedTrovsKey)), 0);
    EXPECT_EQ(countUpdates, 1);

    TrovSyncProgress::syncDidStart();
    TrovSyncProgress::syncDidFinish(std::nullopt, nullptr);
    // With the flag set, a further pass is neither announced as a first one nor followed by
    // another count update: the figures stay at 2 and 1.
    EXPECT_EQ(firstStarts, 2);
    EXPECT_EQ(countUpdates, 1);
    // The observers capture local counters by reference and the centre outlives the test, so they
    // have to be removed before it returns.
    for (const auto &token : {t1, t2, t3})
        center.removeObserver(token);
}
