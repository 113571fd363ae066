// TrovRepository: the unsynced changes a forced sign-out keeps aside for
// the account, and their way back into the store at its next sign-in.
#include "store/TrovRepository.h"

#include "foundation/AppLogger.h"
#include "foundation/DefaultsKeys.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"

namespace vtt {

namespace {

void logKeptChanges(const QString &message)
{
    AppLogger::log(message, AppLogger::TROV_STORAGE);
}

const QString kKeptUncertainCreationsKey(DefaultsKey::uncertainTrovCreationsKey);

QVariantMap storedUncertainCreations()
{
    return UserDefaults::standard().dictionary(kKeptUncertainCreationsKey).value_or(QVariantMap());
}

// The kept look-up records join those of the store, so a creation whose
// answer was lost is looked for before it is ever sent again.
void addUncertainCreations(const QVariantMap &kept)
{
    if (kept.isEmpty())
        return;
    QVariantMap records = storedUncertainCreations();
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        records.insert(it.key(), it.value());
    UserDefaults &defaults = UserDefaults::standard();
    defaults.set(kKeptUncertainCreationsKey, records);
    defaults.synchronize();
}

void completeOnMain(std::function<void(const KeptChangesOutcome &)> completion, KeptChangesOutcome outcome)
{
    MainQueue::async([completion = std::move(completion), outcome = std::move(outcome)] {
        if (completion)
            completion(outcome);
    });
}

} // namespace

void TrovRepository::removeAllLocalDataKeeping(const QString &email,
                                               std::function<void(const KeptChangesOutcome &)> completion,
                                               StoredSession session)
{
    pauseUpdates();
    // What the store cannot take back later, the defaults' look-up records,
    // is read here (main thread) and goes into the kept copy.
    const QVariantMap uncertain = storedUncertainCreations();
    const std::weak_ptr<TrovRepository> weakSelf = weak_from_this();
    const auto context = m_localDataSource->primaryContext();
    // Clears the store; a kept copy that could not be written is tried once
    // more afterwards, since the store's own files are gone then (on a full
    // disk that may have made the room).
    auto clear = [weakSelf, completion, session](KeptChangesOutcome outcome, std::optional<KeptChanges> unwritten) {
        const auto self = weakSelf.lock();
        if (!self)
            return completeOnMain(completion, std::move(outcome));
        self->removeAllLocalData([weakSelf, completion, outcome, unwritten] {
            auto writeAgain = [completion, outcome, unwritten]() mutable {
                const auto written = KeptChanges::write(*unwritten);
                if (written.isSuccess())
                    outcome.failure.reset();
                logKeptChanges(written.isSuccess() ? QStringLiteral("Unsynced changes kept aside after the store was cleared")
                                                   : QStringLiteral("Unsynced changes could not be kept: ") + written.error());
                completeOnMain(completion, outcome);
            };
            const auto self = weakSelf.lock();
            if (!unwritten || !self || !self->performOnPrimary(writeAgain))
                completeOnMain(completion, outcome);
        }, session);
    };
    if (email.trimmed().isEmpty() || !context) {
        KeptChangesOutcome outcome;
        if (!context)
            return clear(outcome, std::nullopt);
        // No address to bind them to: they cannot be kept for the account.
        countNotUploadedTrovs([clear, outcome](qint64 count) mutable {
            if (count > 0)
                outcome.failure = QStringLiteral("the account is not known");
            clear(outcome, std::nullopt);
        });
        return;
    }
    performOnPrimary([context, email, uncertain, clear] {
        const KeptChanges kept = KeptChanges::collect(*context, email, uncertain);
        KeptChangesOutcome outcome;
        std::optional<KeptChanges> unwritten;
        if (!kept.isEmpty()) {
            outcome.items = kept.itemCount();
            // Written (and flushed) before anything is cleared.
            const auto written = KeptChanges::write(kept);
            if (written.isFailure()) {
                outcome.failure = written.error();
                unwritten = kept;
            }
            logKeptChanges(QStringLiteral("Unsynced changes of ") + QString::number(outcome.items)
                           + QStringLiteral(" trov(s) ")
                           + (written.isSuccess() ? QStringLiteral("kept aside") : QStringLiteral("not written yet: ") + written.error()));
        }
        MainQueue::async([clear, outcome, unwritten] { clear(outcome, unwritten); });
    });
}

void TrovRepository::restoreKeptChanges(const QString &email, std::function<void(const KeptChangesOutcome &)> completion)
{
    const auto context = m_localDataSource->primaryContext();
    if (email.trimmed().isEmpty() || !context) {
        completeOnMain(completion, {});
        return;
    }
    performOnPrimary([context, email, completion] {
        const auto kept = KeptChanges::read(email);
        if (!kept) {
            completeOnMain(completion, {});
            return;
        }
        const int inserted = kept->insertInto(*context);
        if (context->hasChanges()) {
            if (const auto saved = context->save(); saved.isFailure()) {
                context->rollback();
                // The kept copy stays for the next sign-in.
                logKeptChanges(QStringLiteral("Kept changes could not go back into the store: ")
                               + saved.error().description);
                KeptChangesOutcome outcome;
                outcome.failure = saved.error().description;
                completeOnMain(completion, outcome);
                return;
            }
        }
        logKeptChanges(QStringLiteral("Kept changes back in the store: ") + QString::number(inserted)
                       + QStringLiteral(" record(s)"));
        MainQueue::async([email, kept = *kept, completion] {
            // In the store now (and their look-up records in the defaults):
            // the kept copy is no longer needed.
            addUncertainCreations(kept.uncertainCreations);
            KeptChanges::remove(email);
            KeptChangesOutcome outcome;
            outcome.items = kept.itemCount();
            if (completion)
                completion(outcome);
        });
    });
}

} // namespace vtt
