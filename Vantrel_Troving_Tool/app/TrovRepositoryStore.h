/*
 * Declares the signed-in flow's store as a thin layer that shares ownership of one repository.
 * Callers normally take the process-wide instance from shared(), while the public constructor lets
 * a store be put over another repository. Results come back through completions, except for the
 * two calls that return an optional string directly.
 */
#pragma once

#include <memory>

#include "app/SignedInServices.h"

namespace vtt {

// A forward declaration is enough here, since the class only holds a shared pointer and returns a
// reference; code that uses repository() needs the full header.
class TrovRepository;

// The signed-in flow's item store over the item repository.
class TrovRepositoryStore final : public SignedInTrovStore {
public:
    // Over the process's repository.
    static std::shared_ptr<TrovRepositoryStore> shared();
    // The repository must not be null: the methods dereference it without a test.
    explicit TrovRepositoryStore(std::shared_ptr<TrovRepository> repository);
    ~TrovRepositoryStore() override;

    // The reference is good only while this store or another owner holds the repository. It is
    // mutable even through a const store.
    TrovRepository &repository() const { return *m_repository; }

    void setErrorHandler(std::weak_ptr<ErrorHandling> handler) override;
    void setSyncingUIDelegate(std::weak_ptr<TrovUISyncingDelegate> delegate) override;
    void createTrov(const Trov &trov, const std::optional<DrawnStackV3> &drawing,
                    std::function<void(bool stored)> completion) override;
    void updateTrov(const Trov &trov) override;
    void addOCRFeedback(const Trov &trov) override;
    void loadOriginImage(const Trov &trov, std::function<void(const Trov &)> completion) override;
    void historyPosition(const Trov &trov,
                         std::function<void(const std::optional<HistoryPosition> &)> completion) override;
    void placeAmongStored(const Trov &trov, std::function<void(const HistoryPosition &)> completion) override;
    std::optional<QString> savePendingChanges() override;
    void adjacentTrov(const Trov &trov, Direction direction, bool toEnd,
                      std::function<void(const Trov &, const HistoryPosition &)> completion) override;
    void removeTrov(const Trov &trov) override;
    void loadNextPage(std::function<void()> completion) override;
    void deleteAllTrovs(std::function<void(const std::optional<Error> &)> completion) override;
    void requestSyncSoon() override;
    void pauseSync() override;
    void resumeSync() override;
    void countUnsentTrovs(std::function<void(qint64)> completion) override;
    void removeAllLocalData(std::function<void()> completion) override;
    void removeAllLocalDataKeeping(const QString &email,
                                   std::function<void(const KeptChangesOutcome &)> completion) override;
    // With keepsChanges false the completion receives a default-constructed outcome.
    void clearUnfinishedSignOut(const QString &email, bool keepsChanges,
                                std::function<void(const KeptChangesOutcome &)> completion) override;
    void restoreKeptChanges(const QString &email, std::function<void()> completion) override;
    std::optional<QString> discardKeptChanges(const QString &email, ConfirmedLoss loss) override;

private:
    // Set by the constructor and not replaced afterwards, so references from repository() stay
    // valid for the store's life.
    std::shared_ptr<TrovRepository> m_repository;
};

} // namespace vtt
