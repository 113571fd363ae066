/*
 * Keeps the user's items in step with the service by running one synchronisation pass after
 * another, never two at once. startUpdates, a return to the foreground and a timer all lead to
 * beginSynchronization, which hands a numbered pass to the runner. The pass reports back on the
 * main queue, and endPass then starts another at once or sets the timer. Raising the generation
 * number makes reports from an abandoned pass fall away. Beside this, fetchRepeatedly polls one
 * item until it is completed, and TrovSyncProgress turns sync events into logs, notifications and
 * the saved first-sync mark.
 */
#include "store/TrovRemoteDataSource.h"

#include <QDateTime>
#include <QVariant>

#include "contracts/ErrorHandling.h"
#include "foundation/AppLogger.h"
#include "foundation/AppSettings.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/RecognitionErrorValue.h"
#include "platform/ApplicationActivation.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"

namespace vtt {

namespace {

void logRemoteSync(const QString &message)
{
    AppLogger::log(message, AppLogger::SYNCHRONIZATION);
}

// A date as the logs print it: "2024-05-01 10:20:30 +0000".
QString logDate(const QDateTime &date)
{
    // The conversion to UTC is what makes the fixed "+0000" true.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

QString descriptionOf(const std::optional<TrovApiError> &error)
{
    return error ? localizedDescription(*error) : QString();
}

QVariant trovList(const QList<Trov> &trovs)
{
    return QVariant::fromValue(trovs);
}

} // namespace

// --- the running pass -----------------------------------------------------------

bool TrovSyncPass::isCurrent() const
{
    return dataSource() != nullptr;
}

// Null once the driver is gone or has moved on to another generation: a pass numbered 3 is over as
// soon as pauseUpdates raises the count to 4. Use the returned pointer at once on the main thread
// and do not keep it, because nothing holds the driver alive.
TrovRemoteDataSource *TrovSyncPass::dataSource() const
{
    const auto owner = m_owner.lock();
    if (!owner || !(*owner)->isCurrentPass(m_generation))
        return nullptr;
    return *owner;
}

void TrovSyncPass::finish(const std::optional<TrovApiError> &error) const
{
    // The pass is copied into the block, so the caller's object may be gone by the time it runs.
    // The check is made inside the block, so a pause between this call and its turn on the main
    // queue still discards the report.
    MainQueue::async([pass = *this, error]() {
        if (TrovRemoteDataSource *source = pass.dataSource())
            source->finishSynchronization(error);
    });
}

void TrovSyncPass::finishUnfinished(const TrovApiError &reason) const
{
    MainQueue::async([pass = *this, reason]() {
        if (TrovRemoteDataSource *source = pass.dataSource())
            source->finishUnfinishedSynchronization(reason);
    });
}

// --- the driver -------------------------------------------------------------------

TrovRemoteDataSource::TrovRemoteDataSource(std::shared_ptr<TrovRemoteApiServicing> remoteApiService,
                                           std::unique_ptr<TrovSyncPassRunning> passRunner)
    : m_remoteApiService(std::move(remoteApiService)), m_passRunner(std::move(passRunner)),
      m_self(std::make_shared<TrovRemoteDataSource *>(this))
{
    ApplicationActivation::startPosting();
    auto &center = NotificationCenter::defaultCenter();
    // The observers capture the driver directly, which holds only because the destructor removes
    // them under the same owner. Delivery on the main queue keeps updateState on the thread that
    // changes the rest of the state.
    for (const QString &name :
         {ApplicationActivation::didBecomeActiveNotification, ApplicationActivation::didResignActiveNotification})
        center.addObserver(name, [this](const Notification &) { updateState(); }, {},
                           NotificationCenter::Delivery::MainQueue, this);
}

TrovRemoteDataSource::~TrovRemoteDataSource()
{
    if (m_updateTimer)
        m_updateTimer->invalidate();
    m_updateTimer.reset();
    NotificationCenter::defaultCenter().removeObservers(this);
}

double TrovRemoteDataSource::interval(SyncState state)
{
    return (state == SyncState::foreground ? kForegroundInterval : kBackgroundInterval) * AppSettings::intervalScale();
}

void TrovRemoteDataSource::startUpdates()
{
    logRemoteSync(QStringLiteral("request startUpdates"));
    // Until this is set, becoming active starts nothing. pauseUpdates leaves it set, so the next
    // return to the foreground resumes the synchronisation.
    m_isActive = true;
    beginSynchronization();
}

void TrovRemoteDataSource::pauseUpdates()
{
    m_inProcessing = false;
    m_isImmediateSyncRequired = false;
    ++m_generation; // the running pass, if any, is over for good
    if (m_updateTimer)
        m_updateTimer->invalidate();
    // Comes after the generation has been raised, so whatever the cancelled requests still report
    // belongs to a pass that is no longer current.
    m_remoteApiService->cancelAllRequests();
}

void TrovRemoteDataSource::updateState()
{
    if (ApplicationActivation::isActive()) {
        m_state = SyncState::foreground;
        if (m_isActive)
            beginSynchronization();
    } else {
        // Going to the background neither stops a pass nor changes a timer already set; the new
        // state counts only when the next interval is chosen.
        m_state = SyncState::background;
    }
}

void TrovRemoteDataSource::beginSynchronization()
{
    // A request made during a pass is not lost: the mark makes endPass start another pass at once.
    // Several such requests lead to a single extra pass.
    if (m_inProcessing || !ApplicationController::isSyncEnabled()) {
        m_isImmediateSyncRequired = true;
        return;
    }
    std::weak_ptr<TrovRemoteDataSourceDelegate> weakDelegate = m_delegate;
    // Queued before the pass is run. The pass's finish is queued as well, so the delegate hears of
    // the start before the end, even when the runner finishes immediately.
    MainQueue::async([weakDelegate]() {
        if (const auto delegate = weakDelegate.lock())
            delegate->syncDidStart();
    });
    logRemoteSync(QStringLiteral("start syncing at ") + logDate(QDateTime::currentDateTimeUtc()));
    m_inProcessing = true;
    // Each pass takes a fresh number, so an earlier pass can no longer report. m_inProcessing is
    // already set, so a request made from within the runner is only marked.
    const TrovSyncPass pass(m_self, ++m_generation);
    if (m_passRunner) {
        m_passRunner->runPass(pass);
        return;
    }
    logRemoteSync(QStringLiteral("sync pass not run: the driver has no steps"));
    // Without a runner the pass still ends the usual way, so the delegate is told and the next
    // attempt is scheduled.
    pass.finishUnfinished(NetworkError::unknown(QStringLiteral("The synchronisation has no steps.")));
}

void TrovRemoteDataSource::finishSynchronization(const std::optional<TrovApiError> &error)
{
    // The delegate is told while m_inProcessing is still set. If it asks for a new synchronisation
    // here, that is only marked, and endPass then carries it out.
    if (const auto delegate = m_delegate.lock())
        delegate->syncDidFinish(error);
    endPass();
}

void TrovRemoteDataSource::finishUnfinishedSynchronization(const TrovApiError &reason)
{
    if (const auto delegate = m_delegate.lock())
        delegate->syncDidEndUnfinished(reason);
    endPass();
}

void TrovRemoteDataSource::endPass()
{
    if (m_isImmediateSyncRequired) {
        m_isImmediateSyncRequired = false;
        // Has to be cleared before the call, or beginSynchronization would take the ended pass for
        // a running one and only set the mark again.
        m_inProcessing = false;
        beginSynchronization();
        return;
    }
    scheduleNextSynchronization();
}

void TrovRemoteDataSource::scheduleNextSynchronization()
{
    m_inProcessing = false;
    // A pass can start while an older timer is still waiting, for example after a return to the
    // foreground. Without this, that timer would fire in addition to the new one.
    if (m_updateTimer)
        m_updateTimer->invalidate();
    std::weak_ptr<TrovRemoteDataSource *> weakSelf = m_self;
    // The timer fires once and the end of the next pass sets a new one, so the interval runs from
    // the end of a pass, not from its start.
    m_updateTimer = Timer::scheduled(interval(m_state), false, [weakSelf](Timer &) {
        if (const auto self = weakSelf.lock())
            (*self)->beginSynchronization();
    });
}

// Waits, fetches, and calls itself again until the item is completed. The first delay is the
// caller's; later ones are baseDelay times 2 to the power of the attempt. Starting at attempt 1
// with a base of 2 s and 3 attempts, the second fetch waits 4 s and the third 8 s. Keep
// maxAttempts at 31 or less, so that the shift stays within an int.
void TrovRemoteDataSource::fetchRepeatedly(const Trov &trov, int attempt, double delay, double baseDelay,
                                           int maxAttempts, bool store, FetchCompletion completion)
{
    std::weak_ptr<TrovRemoteDataSource *> weakSelf = m_self;
    MainQueue::asyncAfter(delay, [weakSelf, trov, attempt, delay, baseDelay, maxAttempts, store,
                                  completion = std::move(completion)]() {
        // If the driver is gone before the fetch starts, the polling stops without calling the
        // completion.
        const auto self = weakSelf.lock();
        if (!self)
            return;
        logRemoteSync(QStringLiteral("start fetch repeatedly operation #") + QString::number(attempt)
                + QStringLiteral(" (delay: ") + QString::number(delay) + QStringLiteral("s)"));
        auto answer = [weakSelf, trov, attempt, baseDelay, maxAttempts, store,
                       completion](std::optional<Trov> fetched, std::optional<TrovApiError>) {
            // A failed fetch ends the polling at once: the caller gets its own item back, without
            // the error.
            if (!fetched) {
                logRemoteSync(QStringLiteral("error fetch repeatedly operation #") + QString::number(attempt));
                if (completion)
                    completion(trov, std::nullopt);
                return;
            }
            if (fetched->status() == PdfStatus::completed) {
                logRemoteSync(QStringLiteral("success fetch repeatedly operation #") + QString::number(attempt));
                if (completion)
                    completion(*fetched, std::nullopt);
                return;
            }
            logRemoteSync(QStringLiteral("try new fetch repeatedly operation #") + QString::number(attempt + 1));
            const auto self = weakSelf.lock();
            // Any status other than completed counts as not ready. On the last attempt, or when
            // the driver is gone, the caller gets its original item with a timeout error.
            if (attempt >= maxAttempts || !self) {
                if (completion)
                    completion(trov, TrovApiError(NetworkError(NetworkError::Case::requestTimeout)));
                return;
            }
            (*self)->fetchRepeatedly(trov, attempt + 1, baseDelay * double(1 << attempt), baseDelay, maxAttempts,
                                     store, completion);
        };
        (*self)->m_remoteApiService->getTrov(trov.id, store, std::move(answer));
    });
}

void TrovRemoteDataSource::postNewTrovsNotification(const QList<Trov> &downloaded, const QList<Trov> &processed,
                                                    const QList<Trov> &inserted)
{
    // Only inserted items are worth a notification. A page that merely changed known items posts
    // nothing, while one with insertions carries all three lists.
    if (inserted.isEmpty())
        return;
    NotificationCenter::defaultCenter().post(didGetNewTrovsNotificationName, {},
                                             QVariantMap{{QStringLiteral("trovs"), trovList(downloaded)},
                                                         {QStringLiteral("savedTrovs"), trovList(processed)},
                                                         {QStringLiteral("newTrovs"), trovList(inserted)}});
}

void TrovRemoteDataSource::dropCancelledSearchResult(const std::optional<SearchTrovsResult> &result,
                                                     const std::optional<TrovApiError> &error,
                                                     const TrovRemoteApiServicing::SearchCompletion &completion) const
{
    // The completion is not called for a cancelled search, so its caller must not wait for an
    // answer to every search. Every other outcome is passed on unchanged.
    if (isRequestCanceled(error)) {
        AppLogger::log(QStringLiteral("cancel search request"), AppLogger::SEARCH);
        return;
    }
    if (completion)
        completion(result, error);
}

// --- the item store's answers ------------------------------------------------------

namespace TrovSyncProgress {

namespace {
bool firstSyncDone()
{
    return UserDefaults::standard().boolean(DefaultsKey::firstTrovsSycningDoneKey);
}

void showError(const std::optional<TrovApiError> &error, ErrorHandling *errorHandler)
{
    // As the value the error handler reads back into the typed error, with
    // the service's error id and message (the title and text it shows).
    if (error && errorHandler)
        errorHandler->handleError(toError(std::visit([](const auto &typed) -> RecognitionError { return typed; }, *error)),
                                  false, RecognitionOperationTag::regular);
}
} // namespace

void syncDidStart()
{
    logRemoteSync(QStringLiteral("did Start Syncing"));
    // Posted at each start until a synchronisation has finished without an error, so it can come
    // more than once.
    if (!firstSyncDone())
        NotificationCenter::defaultCenter().post(didStartFirstSyncronizationTaskNotificationName);
}

void syncDidFinishPage(const std::optional<TrovApiError> &error, const QList<Trov> &processed,
                       ErrorHandling *errorHandler)
{
    if (!processed.isEmpty())
        logRemoteSync(QStringLiteral("did Finish Sync Page of Trovs ") + descriptionOf(error));
    // Posted for each page, also for an empty or failed one; only the log line above depends on
    // there being items.
    NotificationCenter::defaultCenter().post(didFinishSyncronizationTaskNotification);
    showError(error, errorHandler);
}

// Only logs: no error is shown and the first-sync mark stays unset, so an unfinished first
// synchronisation still counts as the first next time.
void syncDidEndUnfinished(const TrovApiError &reason)
{
    logRemoteSync(QStringLiteral("did Finish Syncing unfinished: ") + localizedDescription(reason));
}

void syncDidFinish(const std::optional<TrovApiError> &error, ErrorHandling *errorHandler)
{
    logRemoteSync(QStringLiteral("did Finish Syncing ") + descriptionOf(error));
    // Returns before the mark below, so a failed synchronisation does not pass for the first
    // completed one.
    if (error) {
        showError(error, errorHandler);
        return;
    }
    if (!firstSyncDone()) {
        // The items of the first full download do not stay counted as new. This runs once, because
        // the mark set next keeps later passes out.
        ApplicationController::setNewUnpresentedTrovsCount(0);
        UserDefaults::standard().set(DefaultsKey::firstTrovsSycningDoneKey, true);
        UserDefaults::standard().synchronize();
    }
}

} // namespace TrovSyncProgress

} // namespace vtt
