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
// answer was lost is looked for before it is ever sent again. Whether they
// reached the settings file.
bool addUncertainCreations(const QVariantMap &kept)
{
    if (kept.isEmpty())
        return true;
    QVariantMap records = storedUncertainCreations();
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        records.insert(it.key(), it.value());
    UserDefaults &defaults = UserDefaults::standard();
    defaults.set(kKeptUncertainCreationsKey, records);
    return defaults.synchronize();
}

// The kept changes are in the store: the kept copy goes once their look-up
// records are in the settings file. Until then only those records stay in
// it (what the store took is never put back twice), for the next sign-in.
void keptChangesAreBack(const KeptChanges &kept)
{
    if (addUncertainCreations(kept.uncertainCreations)) {
        KeptChanges::remove(kept.email);
        return;
    }
    KeptChanges rest;
    rest.email = kept.email;
    rest.uncertainCreations = kept.uncertainCreations;
    const auto written = KeptChanges::replace(rest);
    logKeptChanges(QStringLiteral("The look-up records of the kept changes did not reach the settings: ")
                   + (written.isSuccess() ? QStringLiteral("kept for the next sign-in")
                                          : QStringLiteral("the kept copy stays as it was: ") + written.error()));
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
        KeptChanges kept = KeptChanges::collect(*context, email, uncertain);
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
    // A sign-in: what an earlier one could not put back is this one's to try.
    m_keptChangesToRestore.reset();
    m_toldKeptChangesRefused = false;
    putKeptChangesBack(email, true, std::move(completion));
}

std::optional<QString> TrovRepository::discardKeptChanges(const QString &email, ConfirmedLoss loss)
{
    if (email.trimmed().isEmpty())
        return std::nullopt;
    // Only a file that reads as the account's: one that does not was never
    // counted by a question, and is left for the sign-in to set aside.
    const std::optional<KeptChanges> kept = KeptChanges::read(email);
    if (!kept)
        return std::nullopt;
    bool lost = loss == ConfirmedLoss::unsynced;
    if (const auto context = m_localDataSource->primaryContext(); !lost && context)
        context->performAndWait([&] { lost = kept->isUnwrittenIn(*context); });
    if (!lost)
        return std::nullopt;
    const auto removed = KeptChanges::discard(email);
    if (removed.isSuccess()) {
        logKeptChanges(QStringLiteral("No kept copy is left of the changes the user chose to lose"));
        return std::nullopt;
    }
    logKeptChanges(QStringLiteral("The kept copy of the changes the user chose to lose could not be removed: ")
                   + removed.error());
    return removed.error();
}

void TrovRepository::syncPassWillStart(std::function<void()> proceed)
{
    if (!m_keptChangesToRestore) {
        proceed();
        return;
    }
    putKeptChangesBack(*m_keptChangesToRestore, false, [proceed = std::move(proceed)](const KeptChangesOutcome &) {
        proceed();
    });
}

void TrovRepository::tellAboutKeptChanges(const QString &text) const
{
    logKeptChanges(text);
    if (const auto handler = errorHandler.lock())
        handler->handleError(Error{QStringLiteral("com.vantrel.localstorage"), 3, text, {}}, false,
                             RecognitionOperationTag::regular);
}

void TrovRepository::putKeptChangesBack(const QString &email, bool atSignIn,
                                        std::function<void(const KeptChangesOutcome &)> completion)
{
    const auto context = m_localDataSource->primaryContext();
    if (email.trimmed().isEmpty() || !context) {
        completeOnMain(completion, {});
        return;
    }
    const std::weak_ptr<TrovRepository> weakSelf = weak_from_this();
    TrovLocalDataSource *local = m_localDataSource.get();
    performOnPrimary([context, local, email, atSignIn, weakSelf, completion] {
        // Main thread: what the sign-in is told, and the retry's account.
        auto finish = [weakSelf, email, completion](KeptChangesOutcome outcome, QStringList unreadable,
                                                    std::optional<KeptChanges> back) {
            MainQueue::async([weakSelf, email, completion, outcome, unreadable, back] {
                if (const auto self = weakSelf.lock()) {
                    for (const QString &file : unreadable)
                        self->tellAboutKeptChanges(
                            QStringLiteral("The changes kept for this account could not be read. The file is kept at ")
                            + file + u'.');
                    if (back) {
                        self->m_keptChangesToRestore.reset();
                        keptChangesAreBack(*back);
                    } else if (outcome.failure) {
                        // Tried again before each pass: before the pass
                        // lists the items, whose copies would then stand
                        // where the kept changes go.
                        self->m_keptChangesToRestore = email;
                        if (!std::exchange(self->m_toldKeptChangesRefused, true))
                            self->tellAboutKeptChanges(
                                QStringLiteral("The changes kept for this account could not be put back: ")
                                + *outcome.failure
                                + QStringLiteral(". They stay kept and are tried again before the next synchronisation."));
                    }
                }
                if (completion)
                    completion(outcome);
            });
        };
        bool unreadable = false;
        const auto kept = KeptChanges::read(email, &unreadable);
        if (!kept) {
            QStringList aside;
            if (unreadable) {
                // Never overwritten, never read again: moved aside and told.
                const auto moved = KeptChanges::setAside(email);
                aside << moved.value_or(KeptChanges::pathFor(email));
                logKeptChanges(QStringLiteral("A kept changes file that does not read was ")
                               + (moved ? QStringLiteral("moved aside") : QStringLiteral("left where it is")));
            }
            finish({}, aside, std::nullopt);
            return;
        }
        const QStringList unreadableBefore = atSignIn ? kept->unreadableFiles : QStringList();
        const int inserted = kept->insertInto(*context);
        // Saved as the user's own writes are: a full disk keeps them in the
        // context (shown, written with the next save), and the kept copy
        // stays until they are written.
        const auto saved = local->savePrimaryContext();
        if (!saved.isSaved()) {
            KeptChangesOutcome outcome;
            outcome.failure = localWriteReason(saved.error.value_or(Error{}));
            logKeptChanges(QStringLiteral("Kept changes could not go back into the store: ")
                           + saved.error.value_or(Error{}).description);
            finish(outcome, unreadableBefore, std::nullopt);
            return;
        }
        logKeptChanges(QStringLiteral("Kept changes back in the store: ") + QString::number(inserted)
                       + QStringLiteral(" record(s)"));
        KeptChangesOutcome outcome;
        outcome.items = kept->itemCount();
        finish(outcome, unreadableBefore, *kept);
    });
}

} // namespace vtt
