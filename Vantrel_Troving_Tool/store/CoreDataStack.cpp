/*
 * Opens the SQLite store behind the trovs, keeps two object contexts on one coordinator, and
 * decides what happens when opening or saving fails. create builds the object and then runs open,
 * which loads the model, adds the store and makes the contexts, in that order. A store that cannot
 * be opened goes to the user, who may have it set aside and a new one made, once per stack. A save
 * in either context is merged into the other through notifications. Failed saves are rolled back,
 * except primary changes the disk refused, which wait for the next save.
 */
#include "store/CoreDataStack.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringList>
#include <cstdlib>

#include "analytics/VantrelAnalytics.h"
#include "foundation/AppLogger.h"
#include "foundation/DefaultsKeys.h"
#include "platform/Bundle.h"
#include "platform/CrashReporter.h"
#include "platform/DispatchQueue.h"
#include "platform/FileLocations.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "platform/persistence/PersistenceError.h"
#include "store/ManagedTrov.h"

namespace vtt {

using persistence::ObjectContext;
using persistence::StoreCoordinator;

namespace {

const QString kStoreFileName = QStringLiteral("TrovStorage.sqlite");
const QString kErrorDomain = QStringLiteral("com.vantrel.coredata");

void log(const QString &message)
{
    AppLogger::log(message, AppLogger::TROV_STORAGE);
}

QString modelURL()
{
    // Looked up once per process. The model is a folder, which Bundle::path
    // does not hand out, so it is named inside the resources folder here.
    static const QString url = Bundle::main().resourcePath() + QStringLiteral("/TrovStorage.momd");
    return url;
}

// Returns the index of the clicked button in alert.buttons, or -1 if none of them was clicked.
// With two buttons, Escape counts as the one with the reject role and gives 1.
int runModalAlert(const CoreDataStack::Alert &alert)
{
    int answer = -1;
    // Widgets may only be used on the main thread. The call waits for the answer, which is why the
    // block can capture the local variables by reference.
    MainQueue::sync([&] {
        QMessageBox box;
        box.setIcon(QMessageBox::Critical);
        box.setText(alert.message);
        box.setInformativeText(alert.informativeText);
        std::vector<QAbstractButton *> buttons;
        for (const QString &title : alert.buttons)
            buttons.push_back(box.addButton(title, buttons.empty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
        // The cast holds because addButton with a title and a role creates a QPushButton.
        if (!buttons.empty())
            box.setDefaultButton(static_cast<QPushButton *>(buttons.front()));
        box.exec();
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (box.clickedButton() == buttons[i])
                answer = int(i);
        }
    });
    return answer;
}

// Works together with userInfoText, each calling the other for nested values, so maps and lists of
// any depth come out as text. A value that has no string form becomes an empty string.
QString variantText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return userInfoText(value.toMap());
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        QStringList parts;
        for (const QVariant &element : value.toList())
            parts << variantText(element);
        return QStringLiteral("(") + parts.join(QStringLiteral(", ")) + QStringLiteral(")");
    }
    return value.toString();
}

} // namespace

// Keys come out in sorted order, as the map keeps them. A map with code 5 and files a and b gives
// {code = 5; files = (a, b)}.
QString userInfoText(const QVariantMap &userInfo)
{
    QStringList parts;
    for (auto it = userInfo.cbegin(); it != userInfo.cend(); ++it)
        parts << it.key() + QStringLiteral(" = ") + variantText(it.value());
    return QStringLiteral("{") + parts.join(QStringLiteral("; ")) + QStringLiteral("}");
}

QString CoreDataStack::contextName(SaveableContext kind)
{
    return kind == SaveableContext::primary ? QStringLiteral("primaryContext") : QStringLiteral("syncContext");
}

// Each context has its own key, so a failed sync save does not overwrite what was noted for a
// failed primary save.
QString CoreDataStack::crashReportKey(SaveableContext kind)
{
    return kind == SaveableContext::primary ? QStringLiteral("database_save_primary_error")
                                            : QStringLiteral("database_save_sync_error");
}

CoreDataStack &CoreDataStack::shared()
{
    // A local static is initialised once even when several threads ask at the same time; the
    // others wait until the store is open.
    static const std::shared_ptr<CoreDataStack> stack = create();
    return *stack;
}

std::shared_ptr<CoreDataStack> CoreDataStack::create()
{
    return create(Environment());
}

// Opening is a second step because observeContextSaves calls weak_from_this, which is empty until
// a shared_ptr owns the object. Inside the constructor the observers would get a dead reference
// and never merge.
std::shared_ptr<CoreDataStack> CoreDataStack::create(Environment environment)
{
    std::shared_ptr<CoreDataStack> stack(new CoreDataStack(std::move(environment)));
    stack->open();
    return stack;
}

// Only works out the paths and touches no file. An environment without a directory gets the one
// derived from the bundle; the store's file name is the same in both cases.
CoreDataStack::CoreDataStack(Environment environment) : m_environment(std::move(environment))
{
    m_storeDirectory = m_environment.storeDirectory.isEmpty() ? storeDirectoryFor(Bundle::main())
                                                              : m_environment.storeDirectory;
    m_storeURL = QDir(m_storeDirectory).filePath(kStoreFileName);
}

CoreDataStack::~CoreDataStack()
{
    // The observers hold the contexts strongly, so leaving them registered would keep both
    // contexts alive after the stack.
    for (const auto &token : m_observerTokens)
        center().removeObserver(token);
}

void CoreDataStack::open()
{
    // The entity classes are registered before the model is loaded and before any context exists.
    registerManagedEntityClasses();
    const QString url = m_environment.modelPath.isEmpty() ? modelURL() : m_environment.modelPath;
    auto model = persistence::ObjectModel::load(url);
    if (model.isFailure()) {
        // qFatal ends the process, so the details are recorded and flushed before it. Nothing can
        // be opened without a model, and no reset is offered here.
        CrashReporter::setCustomValue(QStringLiteral("core_data_model_url"), url);
        CrashReporter::log(QStringLiteral("NSManagedObjectModel init returned nil"));
        CrashReporter::flush();
        qFatal("Failed to load TrovStorage model from %s", qPrintable(url));
    }
    m_coordinator = std::make_shared<StoreCoordinator>(model.value());
    initDB();
    observeContextSaves();
}

// The identifier becomes a folder name, so a missing or empty one is replaced to keep the store in
// a folder of its own.
QString CoreDataStack::bundleIdentifierOrFallback(const Bundle &bundle)
{
    const QString identifier = bundle.infoValue(QStringLiteral("CFBundleIdentifier")).toString();
    return identifier.isEmpty() ? QStringLiteral("com.vantrel.trov") : identifier;
}

// With the fallback identifier the result is the user's generic data folder followed by
// /com.vantrel.trov/Database. The generic location does not depend on the application name set in
// Qt.
QString CoreDataStack::storeDirectoryFor(const Bundle &bundle)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/')
        + bundleIdentifierOrFallback(bundle) + QStringLiteral("/Database");
}

QString CoreDataStack::storeURL() const
{
    return m_storeURL;
}

// --- opening ------------------------------------------------------------------

void CoreDataStack::resetPersistentStore()
{
    // The store is detached before its files are deleted, so the coordinator does not go on using
    // a file that is gone. A failure to detach is logged and does not stop the reset.
    if (m_coordinator->hasStore()) {
        auto removed = m_coordinator->removeStore();
        if (removed.isFailure())
            log(QStringLiteral("Error removing persistent store: ") + removed.error().description
                + QStringLiteral(" — continuing to reset"));
    }
    QDir(m_storeDirectory).removeRecursively();
    createStoreDirectoryIfNeeded();
    initDB();
}

// Makes the parent first and the folder only if the parent is there. A failure is just logged: the
// caller goes on, and opening the store decides whether it matters.
void CoreDataStack::createStoreDirectoryIfNeeded()
{
    if (QFileInfo::exists(m_storeDirectory))
        return;
    // The folder above holds the user's data too: both are private.
    const QString parent = QFileInfo(m_storeDirectory).absolutePath();
    const bool made = (QFileInfo(parent).isDir() || FileLocations::makePrivateDirectory(parent))
        && FileLocations::makePrivateDirectory(m_storeDirectory);
    if (!made)
        log(QStringLiteral("Error creating storage directory: cannot create ") + m_storeDirectory);
}

// Calls itself again by way of escalateStoreFailure when the user picks a reset. The chain ends
// after the second failure, since the reset is offered only once.
bool CoreDataStack::initDB()
{
    createStoreDirectoryIfNeeded();
    if (addPersistentStore().isSuccess())
        return true;
    log(QStringLiteral("addPersistentStore failed — escalating to user"));
    escalateStoreFailure();
    // The store is asked for again because the reset above may have opened a new one, in which
    // case the first failure no longer counts.
    return m_coordinator->hasStore();
}

Result<void> CoreDataStack::addPersistentStore()
{
    persistence::StoreOptions options;
    options.migrateAutomatically = true;
    options.inferMappingAutomatically = true;
    // In this mode SQLite keeps a rollback journal and removes it after each transaction, so saved
    // data sits in the one store file and not partly in a write-ahead log.
    options.pragmas = {{QStringLiteral("journal_mode"), QStringLiteral("DELETE")}};
    options.vfs = m_environment.storeVfs;
    auto added = m_coordinator->addStore(m_storeURL, options);
    if (added.isFailure()) {
        reportStoreLoadError(added.error());
        return added;
    }
    // The file may not exist before addStore has made it, so its access is narrowed only now. The
    // identity, too, can be read only from an added store.
    FileLocations::makePrivateFile(m_storeURL);
    noteStoreIdentity();
    return added;
}

// Keeps the sync flag in step with the store it describes. If A is noted and the file now carries
// B, the flag is cleared and B is noted, so the next sync lists everything. If nothing is noted
// and the store is not new, only the identifier is written and the flag stays.
void CoreDataStack::noteStoreIdentity()
{
    UserDefaults &defaults = UserDefaults::standard();
    const QString identifier = m_coordinator->storeIdentifier();
    const QString described = defaults.string(QString(DefaultsKey::syncedStoreIdentifierKey)).value_or(QString());
    // A store of an earlier version's run has no identifier noted yet: it is
    // the one the keys describe.
    const bool replaced = !described.isEmpty() && described != identifier;
    bool changed = false;
    // A flag that is already false needs no clearing, so nothing is logged or written for it.
    if ((m_coordinator->isNewStore() || replaced) && defaults.boolean(QString(DefaultsKey::areTrovsRefreshedKey))) {
        log(m_coordinator->isNewStore() ? QStringLiteral("A new store was made: the next synchronisation lists every item")
                                        : QStringLiteral("Another store was put in place: the next synchronisation "
                                                         "lists every item"));
        defaults.setBool(QString(DefaultsKey::areTrovsRefreshedKey), false);
        changed = true;
    }
    if (described != identifier) {
        defaults.setString(QString(DefaultsKey::syncedStoreIdentifierKey), identifier);
        changed = true;
    }
    if (changed)
        defaults.synchronize();
}

// The first failure asks the user, the second only tells them and ends the process with status 1.
void CoreDataStack::escalateStoreFailure()
{
    if (m_hasAttemptedStoreReset) {
        presentAlert({QStringLiteral("Local database is unavailable"),
                      QStringLiteral("Vantrel Troving Tool can't initialize its local storage even after a reset. "
                                     "Please contact support."),
                      {QStringLiteral("Close")}});
        exitProcess(1);
        // An exit function from the environment may return, unlike std::exit, so the method has to
        // leave by itself.
        return;
    }
    const int answer = presentAlert(
        {QStringLiteral("Unable to open local database"),
         QStringLiteral("Vantrel Troving Tool couldn't load your local trov history. You can reset the local storage "
                        "and sync again from your account, or close the app. Unsynced local-only trovs will be lost "
                        "on reset."),
         {QStringLiteral("Reset and Sync"), QStringLiteral("Close")}});
    // Only button 0 agrees to the reset. Button 1 and -1, when no button was clicked, both close
    // the app and leave the files untouched.
    if (answer != 0) {
        log(QStringLiteral("User chose to close after unrecoverable DB init failure"));
        exitProcess(1);
        return;
    }
    // Set before the retry: initDB comes back to this method if it fails again, and without the
    // mark it would offer the reset endlessly.
    m_hasAttemptedStoreReset = true;
    backUpBrokenStore();
    UserDefaults &defaults = UserDefaults::standard();
    // The flag is cleared and written out before the new store is opened, so a process that ends
    // in between still starts with a full sync.
    defaults.setBool(QString(DefaultsKey::areTrovsRefreshedKey), false);
    defaults.synchronize();
    log(QStringLiteral("Broken store backed up, retrying initDB with clean slate"));
    initDB();
}

// Moves the store and its side files out of the way, under one time stamp, so that the next initDB
// finds no old file.
void CoreDataStack::backUpBrokenStore()
{
    const QString stamp = QString::number(QDateTime::currentSecsSinceEpoch());
    const QFileInfo store(m_storeURL);
    const QDir folder = store.absoluteDir();
    const QString name = store.fileName();
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString sourceName = name + suffix;
        const QString source = folder.filePath(sourceName);
        if (!QFileInfo::exists(source))
            continue;
        // The suffix stays at the end, so with a stamp of 1700000000 the log becomes
        // TrovStorage.sqlite.broken-1700000000-wal. SQLite looks for side files by the database
        // name plus suffix, so the set still fits together.
        const QString targetName = name + QStringLiteral(".broken-") + stamp + suffix;
        QFile file(source);
        if (file.rename(folder.filePath(targetName))) {
            log(QStringLiteral("Backed up ") + sourceName + QStringLiteral(" → ") + targetName);
        } else {
            log(QStringLiteral("Backup failed for ") + sourceName + QStringLiteral(" (") + file.errorString()
                + QStringLiteral("), trying delete"));
            // A file that cannot be renamed is deleted, since leaving it would have the retry open
            // the same broken store or put an old side file next to the new one.
            QFile::remove(source);
        }
    }
}

// --- contexts -------------------------------------------------------------------

void CoreDataStack::observeContextSaves()
{
    // Both contexts are made the same way; the coordinator's contexts resolve
    // a conflict in favour of the saving context's state of the whole object.
    m_primaryContext = std::make_shared<ObjectContext>(m_coordinator, QString(), m_environment.center);
    m_syncContext = std::make_shared<ObjectContext>(m_coordinator, QString(), m_environment.center);
    // The observers hold the stack weakly; a strong reference would keep it alive through its own
    // registration and its destructor would never remove them.
    const std::weak_ptr<CoreDataStack> weakSelf = weak_from_this();
    for (const auto &context : {m_primaryContext, m_syncContext}) {
        // Each observer listens to one context's notification object, so the block knows which
        // context saved and can pass it on.
        m_observerTokens.push_back(center().addObserver(
            ObjectContext::didSaveNotification,
            [weakSelf, context](const Notification &notification) {
                if (auto self = weakSelf.lock())
                    self->mergeSavedChanges(notification, *context);
            },
            context->notificationObject()));
    }
}

// Brings what one context saved into the other and skips the saver, which has the changes already.
void CoreDataStack::mergeSavedChanges(const Notification &notification, const ObjectContext &savedContext)
{
    for (const auto &context : {m_primaryContext, m_syncContext}) {
        if (context.get() == &savedContext)
            continue;
        // The merge runs through the receiving context's perform, not directly on the saver's
        // thread. The block holds its own references, so it can still run after the stack is gone.
        context->perform([context, notification] { context->mergeChangesFromDidSave(notification); });
    }
}

// The domain is checked along with the code because the same number may mean something else in
// another domain.
bool CoreDataStack::isDiskRefusal(const Error &error)
{
    using persistence::PersistenceErrorCode;
    return error.domain == persistence::kPersistenceErrorDomain
        && (error.code == int(PersistenceErrorCode::DiskFull) || error.code == int(PersistenceErrorCode::IOError));
}

CoreDataStack::SaveOutcome CoreDataStack::saveContext(ObjectContext &context, SaveableContext kind)
{
    return save(context, kind, true);
}

// Differs from saveContext in one point: if the disk refuses again, processPendingChanges is not
// called.
CoreDataStack::SaveOutcome CoreDataStack::savePendingChanges()
{
    return save(*m_primaryContext, SaveableContext::primary, false);
}

// Ends in one of three ways: saved, kept as pending, or discarded. Suppose A is refused by a full
// disk: it stays pending and is noted. If B is then added and fails for another reason, only B is
// taken out and A waits on. The sync context gets no such treatment and is rolled back on any
// failure.
CoreDataStack::SaveOutcome CoreDataStack::save(ObjectContext &context, SaveableContext kind, bool tellKeptChanges)
{
    using State = SaveOutcome::State;
    if (!context.hasChanges())
        return {};
    auto saved = context.save();
    const bool primary = kind == SaveableContext::primary;
    if (saved.isSuccess()) {
        if (primary) {
            // A successful save wrote the kept changes too, so the note of them is dropped and the
            // next refusal is reported again.
            m_refusalReported = false;
            m_diskRefusedChanges.reset();
        }
        return {};
    }
    const Error &error = saved.error();
    const QString name = contextName(kind);
    log(QStringLiteral("Unresolved error saving ") + name + QLatin1Char(' ') + error.description
        + QStringLiteral(", ") + userInfoText(error.userInfo));
    // The user's own changes are not thrown away because the disk had no
    // room: they stay, shown as the context holds them, for the next save.
    if (primary && isDiskRefusal(error)) {
        // exchange returns the former value, so only the first refusal is reported until the mark
        // is cleared. The log line above is written every time.
        if (!m_refusalReported.exchange(true))
            reportSaveError(error, name, crashReportKey(kind));
        log(QStringLiteral("The changes of ") + name + QStringLiteral(" are kept for the next save"));
        if (tellKeptChanges)
            context.processPendingChanges();
        // Taken anew at each refusal, so it covers earlier kept changes and those added since. A
        // later failure rolls back to this state.
        m_diskRefusedChanges = context.unsavedChanges();
        return {State::pending, error};
    }
    reportSaveError(error, name, crashReportKey(kind));
    if (primary && m_diskRefusedChanges) {
        using Partial = ObjectContext::PartialRollback;
        // Only what this save brought is taken out: the changes the disk
        // refused stay for the next save.
        if (context.rollbackTo(*m_diskRefusedChanges) == Partial::tookOut) {
            log(QStringLiteral("The changes the disk refused are still kept for the next save"));
            return {State::discarded, error};
        }
        log(QStringLiteral("The changes the disk refused are rolled back too"));
        // If the new changes cannot be taken out alone, everything goes. The note and the mark are
        // cleared with it, as they would describe changes that no longer exist, and the last field
        // of the outcome tells the caller that kept changes were lost as well.
        m_diskRefusedChanges.reset();
        m_refusalReported = false;
        context.rollback();
        return {State::discarded, error, true};
    }
    context.rollback();
    return {State::discarded, error};
}

// Returns before the contexts are reset. The completion, which may be empty, runs on the main
// queue once both are done.
void CoreDataStack::resetContexts(std::function<void()> completion)
{
    DispatchGroup group;
    for (const auto &context : {m_primaryContext, m_syncContext}) {
        // Entered before the work is handed over, so the group cannot count as finished while a
        // reset is still waiting.
        group.enter();
        const bool primary = context == m_primaryContext;
        context->perform([weakSelf = weak_from_this(), context, primary, group]() mutable {
            context->reset();
            // The note of refused changes goes in the same block as the primary reset that drops
            // those changes. If the stack is gone, the context is still reset and the group still
            // left, so the completion is not lost.
            if (const auto self = primary ? weakSelf.lock() : nullptr)
                self->m_diskRefusedChanges.reset();
            group.leave();
        });
    }
    group.notifyMain([completion = std::move(completion)] {
        if (completion)
            completion();
    });
}

// --- reports --------------------------------------------------------------------

void CoreDataStack::reportStoreLoadError(const Error &error)
{
    const QString message = QStringLiteral("Cannot load sql database — ") + error.description;
    log(message + QStringLiteral(" userInfo: ") + userInfoText(error.userInfo));
    VantrelAnalytics::shared()->trackLogMessage(VantrelAnalytics::LogLevel::error, VantrelAnalytics::LogSource::database,
                                      message);
    CrashReporter::setCustomValue(QStringLiteral("database_init_error"),
                                  QStringLiteral("User info: ") + userInfoText(error.userInfo));
    QVariantMap info = error.userInfo;
    // Inserting replaces a value the error already had under the same key, so the description here
    // is the full message.
    info.insert(QStringLiteral("NSLocalizedDescription"), message);
    info.insert(QStringLiteral("underlying_domain"), error.domain);
    info.insert(QStringLiteral("underlying_code"), error.code);
    CrashReporter::recordError(Error{kErrorDomain, 9999, message, info});
    // There is no report service to send to: what the client holds is written out now.
    CrashReporter::flush();
}

void CoreDataStack::reportSaveError(const Error &error, const QString &contextName, const QString &key)
{
    const QString message = QStringLiteral("Failed to save ") + contextName + QStringLiteral(": ") + error.description;
    // The key comes from crashReportKey, so a later failure of the same context replaces the
    // earlier text.
    CrashReporter::setCustomValue(key, QStringLiteral("User info: ") + userInfoText(error.userInfo));
    VantrelAnalytics::shared()->trackLogMessage(VantrelAnalytics::LogLevel::error, VantrelAnalytics::LogSource::database,
                                      message);
    QVariantMap info = error.userInfo;
    info.insert(QStringLiteral("NSLocalizedDescription"), message);
    info.insert(QStringLiteral("context_name"), contextName);
    info.insert(QStringLiteral("underlying_domain"), error.domain);
    info.insert(QStringLiteral("underlying_code"), error.code);
    CrashReporter::recordError(Error{kErrorDomain, 1, message, info});
    CrashReporter::flush();
}

// --- surroundings -----------------------------------------------------------------

int CoreDataStack::presentAlert(const Alert &alert) const
{
    return m_environment.presentAlert ? m_environment.presentAlert(alert) : runModalAlert(alert);
}

void CoreDataStack::exitProcess(int status) const
{
    if (m_environment.exitProcess)
        m_environment.exitProcess(status);
    else
        std::exit(status);
}

// Registration and removal of the observers both go through here, so a token is removed from the
// same center that gave it.
NotificationCenter &CoreDataStack::center() const
{
    return m_environment.center ? *m_environment.center : NotificationCenter::defaultCenter();
}

} // namespace vtt
