// The synchronisation pass's last step: the download of the service's
// changes since the last one, merged page by page through the save queue.
#include <algorithm>

#include "foundation/AppLogger.h"
#include "foundation/DateFormatters.h"
#include "foundation/DefaultsKeys.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "store/TrovLocalDataSource.h"
#include "store/TrovSyncPassRun.h"

namespace vtt::syncpass {

namespace {

constexpr double kNextPageDelay = 0.1;
constexpr double kRelistedSecond = 1.0; // the download's lower bound before the newest change stored

// The newest modification date downloaded, as it is; the next download asks
// from one second before it (its second is listed again).
void updateLastSyncDate(const QDateTime &date)
{
    const double seconds = double(syncReferenceDate().msecsTo(date)) / 1000.0;
    UserDefaults &defaults = UserDefaults::standard();
    // A pass that brought nothing newer than the newest second again leaves
    // the date, and the defaults file, as they are.
    if (defaults.contains(DefaultsKey::lastSyncUpdateDateKey)
        && defaults.real(DefaultsKey::lastSyncUpdateDateKey) == seconds)
        return;
    defaults.setReal(DefaultsKey::lastSyncUpdateDateKey, seconds);
    defaults.synchronize();
    logSyncPass(QStringLiteral("Update last sync date : ")
            + logDescription(syncReferenceDate().addMSecs(qint64(seconds * 1000.0))));
}

void finishFetching(const Run &run, const std::optional<TrovApiError> &error)
{
    if (!error && !areTrovsRefreshed()) {
        UserDefaults::standard().set(DefaultsKey::areTrovsRefreshedKey, true);
        UserDefaults::standard().synchronize();
    }
    run->pass.finish(error);
}

// Once every downloaded page's save has ended.
void settleFetch(const Run &run, const std::optional<TrovApiError> &error)
{
    if (!run->current())
        return;
    if (run->localSaveFailed) {
        // What was listed is not all stored: the date and the flag stay, so
        // the next pass lists the same period again.
        logSyncPass(QStringLiteral("download not stored: a page could not be saved"));
        run->pass.finishUnfinished(NetworkError::unknown(QStringLiteral("The downloaded items could not be saved.")));
        return;
    }
    if (run->newest && !error)
        updateLastSyncDate(run->newest->updated);
    finishFetching(run, error);
}

void completeFetch(const Run &run, const std::optional<TrovApiError> &error,
                   const std::optional<TrovApiError> &interruption)
{
    if (!run->current())
        return;
    if (interruption) {
        // Some changes were not seen: the date and the flag stay, so the
        // next pass asks for the same period again.
        logSyncPass(QStringLiteral("download incomplete: ") + localizedDescription(*interruption));
        run->pass.finishUnfinished(*interruption);
        return;
    }
    // The pages' saves were queued on the sync context before the listing
    // ended: the date and the flag wait for them.
    const auto state = run->state.lock();
    if (!state)
        return;
    state->local.syncContext()->perform([run, error] { MainQueue::async([run, error] { settleFetch(run, error); }); });
}

// Saves what the page's merges wrote, then tells the delegate.
void finishPage(const Run &run, const std::optional<TrovApiError> &error, const QList<Trov> &all,
                const QList<Trov> &inserted, const QList<Trov> &updated, const QList<Trov> &deleted,
                const QList<Trov> &downloaded)
{
    (void)updated, (void)deleted; // the observer reports those to the windows
    const auto state = run->state.lock();
    if (!state)
        return;
    const bool current = run->current();
    if (!all.isEmpty()) {
        logSyncPass(QStringLiteral("will Save Page of Trovs in background ") + passErrorDescription(error));
        TrovLocalDataSource *local = &state->local;
        workStarted(run);
        local->syncContext()->perform([local, run] {
            const bool saved = local->saveSyncContext().isSaved();
            MainQueue::async([run, saved] {
                if (!saved)
                    run->localSaveFailed = true;
                workEnded(run->state);
            });
        });
    }
    if (!current)
        return;
    run->source->postNewTrovsNotification(downloaded, all, inserted);
    if (const auto delegate = delegateOf(run))
        delegate->syncDidFinishPage(error, all);
}

void receiveFetchedTrovs(const Run &run, const QList<Trov> &trovs, std::optional<qint64> remainingTrovs,
                         const std::optional<TrovApiError> &error, const std::function<void()> &continuation)
{
    if (trovs.isEmpty()) {
        MainQueue::async([run, error] {
            if (run->current())
                finishPage(run, error, {}, {}, {}, {}, {});
        });
        continuation();
        return;
    }
    const auto delegate = delegateOf(run);
    if (!delegate) {
        continuation();
        return;
    }
    workStarted(run);
    const bool initialLoad = !run->refreshedAtStart;
    DispatchQueue::global(QualityOfService::Default).async([run, delegate, trovs, remainingTrovs, error, continuation,
                                                            initialLoad] {
        QList<Trov> sorted = trovs;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Trov &a, const Trov &b) { return a.updated > b.updated; });
        delegate->saveFetchedTrovs(
            sorted, initialLoad, remainingTrovs, run->listedUpTo,
            [run, sorted, trovs, error, continuation](QList<Trov> all, QList<Trov> inserted, QList<Trov> updated,
                                                       QList<Trov> deleted, bool allProcessed) {
                // On the main queue: the page is merged.
                if (allProcessed) {
                    if (!run->newest || run->newest->updated <= sorted.first().updated)
                        run->newest = sorted.first();
                } else {
                    run->newest.reset();
                }
                MainQueue::async([run, error, all, inserted, updated, deleted, trovs] {
                    finishPage(run, error, all, inserted, updated, deleted, trovs);
                });
                const std::weak_ptr<State> weakState = run->state;
                MainQueue::asyncAfter(kNextPageDelay, [run, continuation, weakState] {
                    workEnded(weakState);
                    // A pass that ended asks for no further page.
                    if (run->current())
                        continuation();
                });
            });
    });
}

} // namespace

void fetchRemoteChanges(const Run &run)
{
    std::optional<QDateTime> modifiedAfter;
    run->refreshedAtStart = areTrovsRefreshed();
    if (run->refreshedAtStart) {
        // From one second before the newest change stored: the service's
        // dates are whole seconds and its listing is strictly after the date
        // asked for, so a change made in that second after it was listed
        // comes with that second's items, listed again. Unchanged, those
        // write nothing and count as nothing new.
        const double seconds = UserDefaults::standard().real(DefaultsKey::lastSyncUpdateDateKey);
        run->listedUpTo = syncReferenceDate().addMSecs(qint64(seconds * 1000.0));
        modifiedAfter = run->listedUpTo->addMSecs(-qint64(kRelistedSecond * 1000.0));
    }
    run->newest.reset();
    run->api->fetchTrovs(
        std::nullopt, modifiedAfter,
        [run](QList<Trov> trovs, std::optional<qint64> remaining, std::optional<TrovApiError> error,
              std::function<void()> continuation) {
            receiveFetchedTrovs(run, trovs, remaining, error, continuation);
        },
        [run](std::optional<TrovApiError> error, std::optional<TrovApiError> interruption) {
            completeFetch(run, error, interruption);
        });
}

} // namespace vtt::syncpass
