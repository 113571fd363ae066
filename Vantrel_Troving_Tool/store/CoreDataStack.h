#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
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
    };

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
    // failed save is logged, reported and rolled back; the caller hears nothing.
    void saveContext(persistence::ObjectContext &context, SaveableContext kind);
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
    void escalateStoreFailure();
    void backUpBrokenStore();
    void observeContextSaves();
    void mergeSavedChanges(const Notification &notification, const persistence::ObjectContext &savedContext);
    void reportStoreLoadError(const Error &error);
    void reportSaveError(const Error &error, const QString &contextName, const QString &key);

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
};

// An error's user info as one line of text ("{key = value; ...}").
QString userInfoText(const QVariantMap &userInfo);

} // namespace vtt
