#pragma once

#include <QString>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/NotificationCenter.h"
#include "platform/Result.h"
#include "platform/persistence/ObjectContext.h"
#include "platform/persistence/StoreCoordinator.h"

namespace vtt {

class Bundle;

// The local item store: the "TrovStorage" model, one SQLite file and two
// contexts over one coordinator. The primary context carries the user's own
// changes, the sync context the synchronisation; each context's save is
// merged into the other. When the store cannot be opened the user is asked
// whether to move the broken files aside and start from an empty store.
class CoreDataStack : public std::enable_shared_from_this<CoreDataStack> {
public:
    enum class SaveableContext { primary, sync };
    // "primaryContext" / "syncContext".
    static QString contextName(SaveableContext kind);
    // "database_save_primary_error" / "database_save_sync_error".
    static QString crashReportKey(SaveableContext kind);

    // The store-failure alert. `buttons` are in order; the answer is the
    // index of the chosen button (any other value counts as the last one).
    struct Alert {
        QString message;
        QString informativeText;
        QStringList buttons;
    };

    // What the stack needs from its surroundings; tests replace each part.
    struct Environment {
        QString modelPath;      // empty: "TrovStorage.momd" in the main bundle
        QString storeDirectory; // empty: storeDirectoryFor(main bundle)
        std::function<int(const Alert &)> presentAlert; // empty: a modal critical alert on the main thread
        std::function<void(int status)> exitProcess;    // empty: std::exit
        NotificationCenter *center = nullptr;           // empty: the default centre
        QString storeVfs; // the SQLite file layer the store goes through (empty: the default)
    };

    // What a save did with the context's changes.
    struct SaveOutcome {
        enum class State {
            saved,     // written, or there was nothing to write
            pending,   // the disk refused the write (full, an I/O error): the
                       // primary context keeps the changes for its next save
            discarded, // any other failure: the changes were rolled back
        };
        State state = State::saved;
        std::optional<Error> error; // the store's reason when not saved
        // Discarded, and with it what an earlier save the disk refused had
        // kept in the context (they could not be told apart, or they were
        // what failed).
        bool keptChangesLost = false;
        bool isSaved() const { return state == State::saved; }
    };
    // Whether the store failed because the disk refused to write (full, or
    // an I/O error), which may pass once there is room.
    static bool isDiskRefusal(const Error &error);

    // The process-wide stack, opened on first use (which may show the alert).
    static CoreDataStack &shared();
    // A stack of its own, opened before it is returned.
    static std::shared_ptr<CoreDataStack> create(Environment environment);
    static std::shared_ptr<CoreDataStack> create();

    ~CoreDataStack();
    CoreDataStack(const CoreDataStack &) = delete;
    CoreDataStack &operator=(const CoreDataStack &) = delete;

    // <Application Support base>/<bundle identifier, or "com.vantrel.trov"
    // when the bundle names none>/Database.
    static QString storeDirectoryFor(const Bundle &bundle);
    static QString bundleIdentifierOrFallback(const Bundle &bundle);

    QString storeURL() const; // <store folder>/TrovStorage.sqlite
    const std::shared_ptr<persistence::ObjectContext> &primaryContext() const { return m_primaryContext; }
    const std::shared_ptr<persistence::ObjectContext> &syncContext() const { return m_syncContext; }
    persistence::StoreCoordinator &persistentStoreCoordinator() const { return *m_coordinator; }
    bool hasAttemptedStoreReset() const { return m_hasAttemptedStoreReset; }

    // Saves the context when it has changes; call on the context's queue. A
    // failed save is logged and reported. The primary context keeps changes
    // the disk refused (pending, for its next save) and tells its listeners
    // about them; every other failure, and every failure of the sync
    // context (whose changes are the service's, listed again), is rolled back.
    // A primary save that fails for another reason while changes the disk
    // refused are kept takes out only what came since and keeps those; where
    // the two cannot be told apart, or those were what failed, all is rolled
    // back and the outcome says the kept changes were lost.
    SaveOutcome saveContext(persistence::ObjectContext &context, SaveableContext kind);
    // Tries again to write what a refused save left in the primary context
    // (the next pass, the quit): as saveContext, but the changes kept were
    // told about already.
    SaveOutcome savePendingChanges();
    // Forgets every object of both contexts, each on its own queue; then the
    // completion runs once on the main queue.
    void resetContexts(std::function<void()> completion);
    // Throws the store (and its folder) away and opens a new empty one.
    void resetPersistentStore();

private:
    explicit CoreDataStack(Environment environment);
    void open();

    void createStoreDirectoryIfNeeded();
    bool initDB();
    Result<void> addPersistentStore();
    // A store made anew, or another one than the synchronisation's keys
    // describe, is listed in full by the next synchronisation.
    void noteStoreIdentity();
    void escalateStoreFailure();
    void backUpBrokenStore();
    void observeContextSaves();
    void mergeSavedChanges(const Notification &notification, const persistence::ObjectContext &savedContext);
    void reportStoreLoadError(const Error &error);
    void reportSaveError(const Error &error, const QString &contextName, const QString &key);
    SaveOutcome save(persistence::ObjectContext &context, SaveableContext kind, bool tellKeptChanges);

    int presentAlert(const Alert &alert) const;
    void exitProcess(int status) const;
    NotificationCenter &center() const;

    Environment m_environment;
    QString m_storeDirectory;
    QString m_storeURL;
    std::shared_ptr<persistence::StoreCoordinator> m_coordinator;
    std::shared_ptr<persistence::ObjectContext> m_primaryContext;
    std::shared_ptr<persistence::ObjectContext> m_syncContext;
    std::vector<NotificationCenter::Token> m_observerTokens;
    bool m_hasAttemptedStoreReset = false;
    // A refused save of the primary context was reported; the next ones are
    // only logged until a save goes through.
    std::atomic<bool> m_refusalReported{false};
    // What the primary context held when the disk last refused its save, on
    // that context's queue; none once a save goes through.
    std::optional<persistence::UnsavedChanges> m_diskRefusedChanges;
};

// An error's user info as one line of text ("{key = value; ...}").
QString userInfoText(const QVariantMap &userInfo);

} // namespace vtt
