/*
 * Keeps the signed-in session across launches: the access token in the secure store, the email and
 * four records in the user defaults. A new token goes into memory first and is written by the
 * store's worker; the memory copy is dropped once the write succeeds. Reads try the secure store,
 * then an older plain copy in the defaults, then memory. When the store does not answer, a
 * memory-only flag keeps tokens out of it until a later asynchronous read succeeds. The record
 * accessors of ApplicationController that the storage class forwards to are defined at the end and
 * share one pair of JSON helpers.
 */
#include "foundation/ApplicationControllerStorage.h"

#include <QJsonDocument>
#include <QtDebug>
#include <atomic>
#include <mutex>

#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/UserApiServicing.h"
#include "platform/Bundle.h"
#include "platform/HttpSession.h"
#include "platform/SecureStore.h"
#include "platform/UserDefaults.h"

namespace vtt {

namespace {

// The token of this run when the secure store refused to keep it, did not
// answer, or has not written it yet.
std::mutex g_memoryMutex;
std::optional<QString> g_memoryToken;
// Set by keepTokensInMemoryOnly and cleared by endMemoryOnly. While it is set, storeToken writes
// nothing to the secure store and storedAccessToken does not ask it; removal and the asynchronous
// read still go there.
std::atomic<bool> g_memoryOnly{false};

// The longest a synchronous read of the token waits for the secure store.
constexpr double kSecureStoreWait = 3.0;

void setMemoryToken(std::optional<QString> token)
{
    std::lock_guard lock(g_memoryMutex);
    g_memoryToken = std::move(token);
}

std::optional<QString> memoryToken()
{
    std::lock_guard lock(g_memoryMutex);
    return g_memoryToken;
}

QString tokenService()
{
    return Bundle::main().bundleIdentifier();
}

QString tokenAccountName()
{
    return QString::fromLatin1(ApplicationControllerStorage::tokenAccount);
}

void logRefusal(const char *what, const Error &error)
{
    // The error names the store's failure only; the token never goes here.
    qWarning().noquote() << "Session storage: the secure store refused to" << what << "the access token ("
                         << error.description << "); it is kept in memory for this run only";
}

// Keeps the token in memory at once and writes it to the secure store on
// its worker; the memory copy goes once the store has it. After the store
// failed to answer, the token stays in memory only.
void storeToken(const QString &token)
{
    // Comes before the write is queued, so a read that fails in the meantime can still fall back
    // to this token.
    setMemoryToken(token);
    if (g_memoryOnly.load()) {
        qWarning().noquote() << "Session storage: the secure store did not answer; the access token is kept in memory"
                                " for this run only";
        return;
    }
    // The callback holds its own copy of the token, because it can run after this call has
    // returned and the caller's string is gone.
    SecureStoreWorker::shared().store(tokenService(), tokenAccountName(), token.toUtf8(),
                                      [token](const Result<void> &stored) {
                                          if (stored.isFailure()) {
                                              // The memory copy is left in place here, so the
                                              // session goes on until the application quits.
                                              logRefusal("store", stored.error());
                                              return;
                                          }
                                          // Only the token that was written may be dropped. If
                                          // token A is replaced by B before A's write is reported,
                                          // memory holds B, the comparison fails, and B stays
                                          // until its own write is reported.
                                          if (memoryToken() == token)
                                              setMemoryToken(std::nullopt);
                                      });
}

// The secure store answered after the run went memory-only: tokens are
// written to it again, starting with the one of the session signed in
// meanwhile (kept in memory until then), so a restart finds it.
void endMemoryOnly()
{
    // The exchange reads and clears the flag in one step, so when several reads succeed close
    // together only one of them writes the token again.
    if (!g_memoryOnly.exchange(false))
        return;
    qInfo().noquote() << "Session storage: the secure store answered; the access token is kept in it again";
    // The flag has to be cleared by now, since storeToken would otherwise stop at its memory-only
    // branch and the token would not reach the store.
    if (const auto token = memoryToken())
        storeToken(*token);
}

QLatin1StringView key(QLatin1StringView k)
{
    return k;
}

} // namespace

// --- the six stored values ------------------------------------------------------

void ApplicationControllerStorage::setAccessToken(const std::optional<QString> &token)
{
    if (token)
        storeToken(*token);
    else
        removeStoredAccessToken();
}

std::optional<QString> ApplicationControllerStorage::userEmail()
{
    return ApplicationController::userDefaults().string(key(DefaultsKey::userEmailKey));
}

void ApplicationControllerStorage::setUserEmail(const std::optional<QString> &email)
{
    UserDefaults &defaults = ApplicationController::userDefaults();
    // None removes the key instead of storing an empty string, so userEmail then reports no
    // address at all.
    if (email)
        defaults.setString(DefaultsKey::userEmailKey, *email);
    else
        defaults.removeObject(DefaultsKey::userEmailKey);
    defaults.synchronize();
}

SessionRecords::RemoteSettings ApplicationControllerStorage::remoteSettings()
{
    return ApplicationController::storedRemoteSettings();
}

void ApplicationControllerStorage::setRemoteSettings(const SessionRecords::RemoteSettings &settings)
{
    ApplicationController::setStoredRemoteSettings(settings);
}

SessionRecords::LocalSettings ApplicationControllerStorage::localSettings()
{
    return ApplicationController::storedLocalSettings();
}

void ApplicationControllerStorage::setLocalSettings(const SessionRecords::LocalSettings &settings)
{
    ApplicationController::setStoredLocalSettings(settings);
}

std::optional<SessionRecords::WorksheetInfo> ApplicationControllerStorage::worksheetInfo()
{
    return ApplicationController::storedWorksheetInfo();
}

void ApplicationControllerStorage::setWorksheetInfo(const std::optional<SessionRecords::WorksheetInfo> &info)
{
    ApplicationController::setStoredWorksheetInfo(info);
}

std::optional<SessionRecords::Info> ApplicationControllerStorage::userInfo()
{
    return ApplicationController::storedUserInfo();
}

void ApplicationControllerStorage::setUserInfo(const std::optional<SessionRecords::Info> &info)
{
    ApplicationController::setStoredUserInfo(info);
}

// --- whole sessions ---------------------------------------------------------------

void ApplicationControllerStorage::save(const UserSession &session)
{
    setAccessToken(session.credentials().token);
    setUserEmail(session.credentials().email);
    setRemoteSettings(session.remoteSettings());
    setLocalSettings(session.localSettings());
    setWorksheetInfo(session.worksheetInfo());
    setUserInfo(session.userInfo());
}

void ApplicationControllerStorage::clear(const UserSession &session)
{
    // Clearing the current session may drop its last owner; keep it alive
    // until the end of this call.
    const auto keepAlive = session.shared_from_this();
    // Only the session passed in is signed out: if another one has become current in the meantime,
    // it stays current.
    if (UserSession::current().get() == &session)
        UserSession::setCurrent(nullptr);

    // Unlike clearStoredSession, this leaves the date of the last synchronisation in place and
    // overwrites the records instead of removing their keys. Default settings and the literal null
    // read back the same as missing records.
    removeStoredAccessToken();
    setUserEmail(std::nullopt);
    setRemoteSettings(SessionRecords::RemoteSettings{});
    setLocalSettings(SessionRecords::LocalSettings{});
    setWorksheetInfo(std::nullopt);
    setUserInfo(std::nullopt);

    // Comes last and goes through the session being cleared, which may be alive only because of
    // keepAlive by now. Nothing waits for the cancellation, hence the empty completion.
    session.apiService().session().cancelAllRequests([] {});
}

std::optional<QString> ApplicationControllerStorage::storedAccessToken()
{
    // Skips the secure store altogether, so a store that has stopped answering does not hold up
    // each caller for the full wait.
    if (g_memoryOnly.load())
        return memoryToken();
    // Blocks the calling thread for up to kSecureStoreWait seconds. A failed read does not end the
    // lookup, since tokenFromRead goes on to the other places.
    return tokenFromRead(SecureStoreWorker::shared().readAndWait(tokenService(), tokenAccountName(), kSecureStoreWait));
}

void ApplicationControllerStorage::loadStoredAccessToken(std::function<void(StoredTokenRead)> completion)
{
    SecureStoreWorker::shared().read(tokenService(), tokenAccountName(),
                                     [completion](const Result<std::optional<QByteArray>> &read) {
                                         // A locked keyring is reported by itself, with no token
                                         // and without trying the fallbacks, so that the caller
                                         // can ask for it to be unlocked and load again. An older
                                         // plain copy stays where it is until then.
                                         if (read.isFailure() && read.error().code == SecureStore::locked) {
                                             qInfo().noquote() << "Session storage: the keyring that holds the "
                                                                  "access token is locked";
                                             completion(StoredTokenRead{std::nullopt, true});
                                             return;
                                         }
                                         // A cancelled or refused call is no answer.
                                         if (read.isSuccess())
                                             endMemoryOnly();
                                         // Runs after endMemoryOnly, so an older plain token found
                                         // by tokenFromRead is written to the secure store and not
                                         // just held in memory.
                                         completion(StoredTokenRead{tokenFromRead(read), false});
                                     });
}

void ApplicationControllerStorage::unlockStoredAccessToken(std::function<void(bool unlocked)> completion)
{
    // Reports true only when the call succeeded and its answer was true; an error and a dismissed
    // prompt both come out as false and differ only in the log. The token itself is not read here,
    // so the caller has to load it afterwards.
    SecureStoreWorker::shared().unlock(tokenService(), tokenAccountName(), [completion](const Result<bool> &answer) {
        if (answer.isFailure())
            qWarning().noquote() << "Session storage: the keyring was not unlocked (" << answer.error().description
                                 << ")";
        else if (!answer.value())
            qInfo().noquote() << "Session storage: the keyring's unlock prompt was dismissed";
        completion(answer.isSuccess() && answer.value());
    });
}

void ApplicationControllerStorage::keepTokensInMemoryOnly()
{
    // Lasts until loadStoredAccessToken gets a successful read. That function does not look at the
    // flag, which makes it the way back to the secure store.
    g_memoryOnly = true;
}

std::optional<QString> ApplicationControllerStorage::tokenFromRead(const Result<std::optional<QByteArray>> &read)
{
    // A successful read without a value is no error: it means that the store holds no token, and
    // the search goes on without a log line.
    if (read.isSuccess() && read.value())
        return QString::fromUtf8(*read.value());
    if (read.isFailure())
        logRefusal("read", read.error());

    UserDefaults &defaults = ApplicationController::userDefaults();
    // Moves a token that is still in the user defaults to the secure store. storeToken puts it in
    // memory before the plain copy is removed, so this run has the token even when the store
    // refuses it.
    if (const auto legacy = defaults.string(key(DefaultsKey::accessTokenKey))) {
        storeToken(*legacy);
        // The plain copy goes whether or not the secure store took it.
        defaults.removeObject(DefaultsKey::accessTokenKey);
        defaults.synchronize();
        return legacy;
    }
    // Covers a token whose write is still pending or was refused. It is none when nobody has
    // signed in during this run.
    return memoryToken();
}

void ApplicationControllerStorage::removeStoredAccessToken()
{
    // The deletion runs on the worker and is not waited for; a failure is only logged, and the
    // memory and defaults copies are removed regardless.
    SecureStoreWorker::shared().remove(tokenService(), tokenAccountName(), [](const Result<void> &removed) {
        if (removed.isFailure())
            qWarning().noquote() << "Session storage: the secure store refused to delete the access token ("
                                 << removed.error().description << ")";
    });
    // A write still under way then finds no matching token in its callback and changes nothing in
    // memory.
    setMemoryToken(std::nullopt);

    UserDefaults &defaults = ApplicationController::userDefaults();
    // Saves a needless synchronise when there is no plain copy. That is the case when
    // clearStoredSession gets here through the hook, as it has removed the key itself.
    if (defaults.contains(DefaultsKey::accessTokenKey)) {
        defaults.removeObject(DefaultsKey::accessTokenKey);
        defaults.synchronize();
    }
}

void ApplicationControllerStorage::install()
{
    // Has to run before the first clearStoredSession; without the hook that call clears the user
    // defaults but leaves the token in the secure store.
    ApplicationController::setStoredTokenRemoval([] { removeStoredAccessToken(); });
}

void ApplicationControllerStorage::resetMemoryForTesting()
{
    setMemoryToken(std::nullopt);
    g_memoryOnly = false;
}

// --- record accessors of the settings store -------------------------------------

namespace {

// Undefined stands for a missing or unparsable value and Null for a record stored as none, so the
// fromJson functions can turn either into their fallback.
QJsonValue decodedUnder(QLatin1StringView k)
{
    const auto bytes = ApplicationController::userDefaults().data(k);
    if (!bytes)
        return QJsonValue(QJsonValue::Undefined);
    // Compared as text before parsing, because a QJsonDocument holds an object or an array and
    // cannot represent a bare null.
    if (bytes->trimmed() == "null")
        return QJsonValue(QJsonValue::Null);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonValue(QJsonValue::Undefined);
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

// Stores the compact JSON of the value ("null" for none) and synchronises.
void storeUnder(QLatin1StringView k, const std::optional<QJsonValue> &value)
{
    // Only an object replaces this literal, so a value of another JSON type is stored as null as
    // well, and the key always holds bytes that decodedUnder understands.
    QByteArray bytes = "null";
    if (value && value->isObject())
        bytes = QJsonDocument(value->toObject()).toJson(QJsonDocument::Compact);
    UserDefaults &defaults = ApplicationController::userDefaults();
    defaults.setData(k, bytes);
    defaults.synchronize();
}

} // namespace

SessionRecords::RemoteSettings ApplicationController::storedRemoteSettings()
{
    // The settings always have a value: when the stored one does not decode, a default-constructed
    // record takes its place. The worksheet and user information below are returned as optionals
    // instead, so that their callers can tell that there is none.
    return SessionRecords::RemoteSettings::fromJson(decodedUnder(DefaultsKey::userSessionRemoteSettingsKey))
        .value_or(SessionRecords::RemoteSettings{});
}

void ApplicationController::setStoredRemoteSettings(const SessionRecords::RemoteSettings &settings)
{
    storeUnder(DefaultsKey::userSessionRemoteSettingsKey, settings.toJson());
}

SessionRecords::LocalSettings ApplicationController::storedLocalSettings()
{
    return SessionRecords::LocalSettings::fromJson(decodedUnder(DefaultsKey::userSessionLocalSettingsKey))
        .value_or(SessionRecords::LocalSettings{});
}

void ApplicationController::setStoredLocalSettings(const SessionRecords::LocalSettings &settings)
{
    storeUnder(DefaultsKey::userSessionLocalSettingsKey, settings.toJson());
}

std::optional<SessionRecords::WorksheetInfo> ApplicationController::storedWorksheetInfo()
{
    return SessionRecords::WorksheetInfo::fromJson(decodedUnder(DefaultsKey::userSessionWorksheetInfoKey));
}

void ApplicationController::setStoredWorksheetInfo(const std::optional<SessionRecords::WorksheetInfo> &info)
{
    // None is written as the literal null, so the key remains present and later reads as a record
    // without content.
    storeUnder(DefaultsKey::userSessionWorksheetInfoKey,
               info ? std::optional<QJsonValue>(info->toJson()) : std::nullopt);
}

std::optional<SessionRecords::Info> ApplicationController::storedUserInfo()
{
    return SessionRecords::Info::fromJson(decodedUnder(DefaultsKey::userSessionUserInfoKey));
}

void ApplicationController::setStoredUserInfo(const std::optional<SessionRecords::Info> &info)
{
    storeUnder(DefaultsKey::userSessionUserInfoKey, info ? std::optional<QJsonValue>(info->toJson()) : std::nullopt);
}

} // namespace vtt
