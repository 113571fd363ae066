#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/OCRFeedback.h"
#include "foundation/Trov.h"
#include "foundation/TrovTimeline.h"
#include "platform/Result.h"
#include "store/TrovRemoteApiService.h"

namespace vtt {

class ErrorHandling;
class Timer;
class TrovRemoteDataSource;

// Which upload of a synchronisation pass failed, coded as its integer.
enum class TrovSyncFailureKind { update = 0, create = 1, remove = 2, ocrFeedback = 3 };

// What a synchronisation pass asks of the item store (the repository). The
// calls come in this order within a pass; all but saveFetchedTrovs come on
// the main queue. Every completion given must be called exactly once.
class TrovRemoteDataSourceDelegate {
public:
    using SaveCompletion = std::function<void(QList<Trov> all, QList<Trov> inserted, QList<Trov> updated,
                                              QList<Trov> deleted, bool allProcessed)>;

    virtual ~TrovRemoteDataSourceDelegate() = default;

    virtual void syncDidStart() = 0;
    virtual void trovDeletionDidFinish(const Trov &trov, const std::optional<TrovApiError> &error,
                                       std::function<void()> completion) = 0;
    virtual void handleTrovSyncError(const TrovApiError &error, const Trov &trov, TrovSyncFailureKind kind,
                                     std::function<void()> completion) = 0;
    virtual void trovCreationDidFinish(TrovTimeline timeline, const Trov &cloudTrov, const Trov &localTrov,
                                       std::function<void()> completion) = 0;
    virtual void ocrFeedbackUploadDidFinish(const OCRFeedback &feedback, const std::optional<TrovApiError> &error,
                                            std::function<void()> completion) = 0;
    virtual void handleOCRFeedbackSyncError(const TrovApiError &error, const OCRFeedback &feedback,
                                            std::function<void()> completion) = 0;
    // On a global queue; the completion on the main queue. `listedUpTo`: the
    // newest change date stored before this download (a copy dated no later
    // was listed before), none for a full listing.
    virtual void saveFetchedTrovs(QList<Trov> trovs, bool initialLoad, std::optional<qint64> remainingTrovs,
                                  std::optional<QDateTime> listedUpTo, SaveCompletion completion) = 0;
    virtual void syncDidFinishPage(const std::optional<TrovApiError> &error, const QList<Trov> &processed) = 0;
    virtual void syncDidFinish(const std::optional<TrovApiError> &error) = 0;
    // A pass that could not run, or whose download stopped part way: the
    // reason is logged, not shown, and the pass does not count as done.
    virtual void syncDidEndUnfinished(const TrovApiError &reason) { (void)reason; }
    // The changes a full disk had kept unwritten failed at the pass's save
    // for another reason and were rolled back.
    virtual void pendingChangesWereLost(const Error &cause) { (void)cause; }
    // Before a pass takes any step (main thread): the pass goes on once
    // `proceed` is called.
    virtual void syncPassWillStart(std::function<void()> proceed) { proceed(); }
};

// The running pass as its steps see it. A pass stops being current when it
// finishes or when synchronisation is paused; a step that finds its pass no
// longer current does nothing more, so two passes never interleave.
class TrovSyncPass {
public:
    TrovSyncPass() = default;
    bool isCurrent() const;
    // The driver, while the pass is current.
    TrovRemoteDataSource *dataSource() const;
    // Ends the pass (TrovRemoteDataSource::finishSynchronization on the main
    // queue); ignored once the pass is no longer current.
    void finish(const std::optional<TrovApiError> &error) const;
    // Ends the pass as unfinished (TrovRemoteDataSource::finishUnfinishedSynchronization).
    void finishUnfinished(const TrovApiError &reason) const;

private:
    friend class TrovRemoteDataSource;
    TrovSyncPass(std::weak_ptr<TrovRemoteDataSource *> owner, quint64 generation)
        : m_owner(std::move(owner)), m_generation(generation) {}
    std::weak_ptr<TrovRemoteDataSource *> m_owner;
    quint64 m_generation = 0;
};

// The steps of one pass (uploads, then the download). Called on the main
// thread; must end the pass with TrovSyncPass::finish.
class TrovSyncPassRunning {
public:
    virtual ~TrovSyncPassRunning() = default;
    virtual void runPass(const TrovSyncPass &pass) = 0;
};

// Decides when a synchronisation pass runs: when updates are started, when
// the application becomes active, and from a one-shot timer armed at the
// end of every pass (10 s while the application is active, 60 s while it is
// not). Main thread only.
class TrovRemoteDataSource {
public:
    enum class SyncState { foreground, background };
    static constexpr double kForegroundInterval = 10.0;
    static constexpr double kBackgroundInterval = 60.0;
    static inline const QString didGetNewTrovsNotificationName = QStringLiteral("didGetNewTrovsNotificationName");

    // The pass runner does the steps of every pass; without one (a wiring
    // fault) a pass ends at once as unfinished: nothing counts as synchronised.
    TrovRemoteDataSource(std::shared_ptr<TrovRemoteApiServicing> remoteApiService,
                         std::unique_ptr<TrovSyncPassRunning> passRunner);
    ~TrovRemoteDataSource();
    TrovRemoteDataSource(const TrovRemoteDataSource &) = delete;
    TrovRemoteDataSource &operator=(const TrovRemoteDataSource &) = delete;

    void setDelegate(std::weak_ptr<TrovRemoteDataSourceDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<TrovRemoteDataSourceDelegate> delegate() const { return m_delegate.lock(); }
    TrovRemoteApiServicing &remoteApiService() const { return *m_remoteApiService; }

    void startUpdates();
    // Back to idle without a timer; the running pass ends for good and the
    // item requests in flight are cancelled.
    void pauseUpdates();
    // Follows the application's activation.
    void updateState();
    // Starts a pass unless one runs or synchronisation is disabled.
    void beginSynchronization();
    // The end of every pass, on the main queue.
    void finishSynchronization(const std::optional<TrovApiError> &error);
    // The end of a pass that could not do its work: the delegate hears the
    // reason, nothing counts as synchronised, the timer is armed again.
    void finishUnfinishedSynchronization(const TrovApiError &reason);
    void scheduleNextSynchronization();
    void postNewTrovsNotification(const QList<Trov> &downloaded, const QList<Trov> &processed,
                                  const QList<Trov> &inserted);
    // Passes a history search's answer on, except a cancelled one.
    void dropCancelledSearchResult(const std::optional<SearchTrovsResult> &result,
                                   const std::optional<TrovApiError> &error,
                                   const TrovRemoteApiServicing::SearchCompletion &completion) const;

    // Reads the item until the service reports it completed: attempt n is
    // made `delay` seconds after it is asked for (the first after `delay`,
    // each later one after baseDelay x 2^(n-1)), at most `maxAttempts` times.
    // The completion always brings an item: the completed copy, else the
    // item the fetch started with (with a time-out error when the attempts
    // ran out). With `store` the reads are cancelled by pauseUpdates.
    using FetchCompletion = std::function<void(const Trov &trov, const std::optional<TrovApiError> &error)>;
    void fetchRepeatedly(const Trov &trov, int attempt, double delay, double baseDelay, int maxAttempts, bool store,
                         FetchCompletion completion);

    bool inProcessing() const { return m_inProcessing; }
    bool isActive() const { return m_isActive; }
    bool isImmediateSyncRequired() const { return m_isImmediateSyncRequired; }
    SyncState state() const { return m_state; }
    const std::shared_ptr<Timer> &updateTimer() const { return m_updateTimer; }
    static double interval(SyncState state);

private:
    friend class TrovSyncPass;
    bool isCurrentPass(quint64 generation) const { return m_inProcessing && generation == m_generation; }
    void endPass();

    std::weak_ptr<TrovRemoteDataSourceDelegate> m_delegate;
    std::shared_ptr<TrovRemoteApiServicing> m_remoteApiService;
    std::unique_ptr<TrovSyncPassRunning> m_passRunner;
    bool m_inProcessing = false;
    bool m_isActive = false;
    bool m_isImmediateSyncRequired = false;
    std::shared_ptr<Timer> m_updateTimer;
    SyncState m_state = SyncState::foreground;
    // Counts passes and pauses; a pass is current while it matches.
    quint64 m_generation = 0;
    std::shared_ptr<TrovRemoteDataSource *> m_self;
};

// The item store's answers to the start and finish callbacks of a pass:
// the log lines, the notifications, the first-synchronisation state and the
// download's error shown through the error handler (when one is given).
namespace TrovSyncProgress {

inline const QString didStartFirstSyncronizationTaskNotificationName =
    QStringLiteral("didStartFirstSyncronizationTaskNotificationName");
inline const QString didFinishSyncronizationTaskNotification =
    QStringLiteral("didFinishSyncronizationTaskNotification");

void syncDidStart();
void syncDidFinishPage(const std::optional<TrovApiError> &error, const QList<Trov> &processed,
                       ErrorHandling *errorHandler);
void syncDidFinish(const std::optional<TrovApiError> &error, ErrorHandling *errorHandler);
// Logged only: an unfinished pass is not shown and not counted as done.
void syncDidEndUnfinished(const TrovApiError &reason);

} // namespace TrovSyncProgress

} // namespace vtt
