/*
 * Holds one signed-in account in memory and keeps it in step with the service and the stored copy.
 * Requests go out through m_apiService, and the answers return through whileAlive, which drops
 * them once the session is gone. A changed value is set in the member first, then saved through
 * m_storage, then announced by postLater, while an unchanged value does neither. Two timers drive
 * the refreshes and reach the session only through weak pointers. The process-wide session pointer
 * sits behind a mutex, but the session's own fields do not.
 */
#include "foundation/UserSession.h"
#include "foundation/WebApplication.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <mutex>

#include "foundation/AppLogger.h"
#include "foundation/AppSettings.h"
#include "foundation/ApplicationController.h"
#include "foundation/Trov.h"
#include "foundation/UserApiServicing.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Scheduler.h"

namespace vtt {

namespace {

// Guards the pointer g_current only; the fields of the session it points to are not covered by
// this lock.
std::mutex g_currentMutex;
std::shared_ptr<UserSession> g_current;

void logAccount(const QString &message)
{
    AppLogger::log(message, AppLogger::ACCOUNT);
}

// Answers of the account service carry the user's address and other account
// data, so only their shape is logged: the key names.
QString shapeOf(const QJsonObject &object)
{
    return QStringLiteral("{") + object.keys().join(QStringLiteral(", ")) + QStringLiteral("}");
}

// Gives "nil" when there is no error, which the log can show when an answer came with neither an
// object nor an error.
QString describe(const std::optional<ApiError> &error)
{
    return error ? localizedDescription(*error) : QStringLiteral("nil");
}

// Visits whichever alternative the ApiError holds and wraps it in a SessionError. None stays none,
// so a completion can receive no value and no error at once.
std::optional<SessionError> widen(const std::optional<ApiError> &error)
{
    if (!error)
        return std::nullopt;
    return std::visit([](const auto &e) { return SessionError(e); }, *error);
}

// Hands an answer of the account service to `handler` with the session, as
// long as the session still lives; a released session ignores its answers.
template <typename Handler>
auto whileAlive(std::weak_ptr<UserSession> weak, Handler handler)
{
    // The parameter pack lets one wrapper serve answers of different shapes: logout passes an
    // error alone, the other requests an object and an error.
    return [weak = std::move(weak), handler = std::move(handler)](const auto &...answer) {
        // The locked pointer keeps the session alive until the handler returns. When the lock
        // fails the handler is skipped, and with it the caller's completion.
        if (const auto self = weak.lock())
            handler(*self, answer...);
    };
}

// The answer to a request for one object (`what`, for the log): an object
// goes to `onObject` with the session and the completion; without one, the
// failure is logged and goes to the completion.
template <typename Completion, typename OnObject>
auto objectAnswer(std::weak_ptr<UserSession> weak, const char *what, Completion completion, OnObject onObject)
{
    // `what` is kept as a bare pointer until the answer arrives, so it must outlive the request;
    // the callers here pass string literals.
    return whileAlive(std::move(weak), [what, completion = std::move(completion), onObject = std::move(onObject)](
                                           UserSession &self, const std::optional<QJsonObject> &object,
                                           const std::optional<ApiError> &error) {
        // Only the presence of the object decides here: an error that comes along with an object
        // is not looked at. updateRemoteSettings is stricter and fails on either.
        if (!object) {
            logAccount(QStringLiteral("getting %1 error: ").arg(QLatin1String(what)) + describe(error));
            // Completions default to an empty std::function, and calling an empty one throws,
            // hence the test before each call.
            if (completion)
                completion(std::nullopt, widen(error));
            return;
        }
        logAccount(QStringLiteral("got %1: ").arg(QLatin1String(what)) + shapeOf(*object));
        onObject(self, *object, completion);
    });
}

// Logs at once but posts from the main queue. `name` and `key` are captured as pointers and must
// point to text that lasts, such as literals or the static names of the class; `logMessage` is
// used up before returning. `value` is a snapshot, so observers get what was true at the call even
// if the session has changed since.
void postLater(const char *name, const char *logMessage, const char *key, QVariant value)
{
    logAccount(QString::fromLatin1(logMessage));
    MainQueue::async([name, key, value = std::move(value)] {
        NotificationCenter::defaultCenter().post(QString::fromLatin1(name), QVariant(),
                                                 QVariantMap{{QString::fromLatin1(key), value}});
    });
}

} // namespace

// Sessions are made here and not by the constructor alone, because weak_from_this() is still empty
// while the constructor runs and the timer callback needs it.
std::shared_ptr<UserSession> UserSession::create(Credentials credentials, RemoteSettings remoteSettings,
                                                 LocalSettings localSettings, std::optional<Info> userInfo,
                                                 std::optional<WorksheetInfo> worksheetInfo,
                                                 std::optional<MFAMethod> mfaMethod,
                                                 std::shared_ptr<UserSessionStorage> storage,
                                                 std::shared_ptr<UserApiServicing> apiService)
{
    // make_shared needs a public constructor; the private tag type is what keeps other code from
    // calling it directly.
    auto session = std::make_shared<UserSession>(PrivateTag(), std::move(credentials), remoteSettings, localSettings,
                                                 std::move(userInfo), std::move(worksheetInfo), mfaMethod,
                                                 std::move(storage), std::move(apiService));
    session->startRefreshTimer();
    return session;
}

UserSession::UserSession(PrivateTag, Credentials credentials, RemoteSettings remoteSettings,
                         LocalSettings localSettings, std::optional<Info> userInfo,
                         std::optional<WorksheetInfo> worksheetInfo, std::optional<MFAMethod> mfaMethod,
                         std::shared_ptr<UserSessionStorage> storage, std::shared_ptr<UserApiServicing> apiService)
    : m_credentials(std::move(credentials)), m_remoteSettings(remoteSettings), m_localSettings(localSettings),
      m_userInfo(std::move(userInfo)), m_worksheetInfo(std::move(worksheetInfo)), m_mfaMethod(mfaMethod),
      m_storage(std::move(storage)), m_apiService(std::move(apiService))
{
}

// Can run while timers are still scheduled, since their callbacks hold only weak pointers;
// invalidating both here ends them with the session.
UserSession::~UserSession()
{
    if (m_timer)
        m_timer->invalidate();
    // A released session's short refresh has nothing left to refresh.
    if (m_refreshTimer)
        m_refreshTimer->invalidate();
    logAccount(QStringLiteral("invalidate user session"));
}

// Returns an owning copy, so the caller's session stays valid even if setCurrent replaces it a
// moment later.
std::shared_ptr<UserSession> UserSession::current()
{
    std::lock_guard lock(g_currentMutex);
    return g_current;
}

void UserSession::setCurrent(std::shared_ptr<UserSession> session)
{
    // The mutex is not recursive: if the old session were destroyed under the lock, any call to
    // current() made on the way would deadlock.
    std::shared_ptr<UserSession> previous;
    {
        std::lock_guard lock(g_currentMutex);
        previous = std::exchange(g_current, std::move(session));
    }
    // `previous` is released here, outside the lock (its destructor logs).
}

// The lock is already released when the token is read. That works from any thread because the
// returned pointer keeps the session alive and m_credentials is const.
std::optional<QString> UserSession::currentToken()
{
    const auto session = current();
    if (!session)
        return std::nullopt;
    return session->credentials().token;
}

bool UserSession::isRefreshTimerRunning() const
{
    return m_timer && m_timer->isValid();
}

// Becomes false after the last counted fetch, although m_refreshTimer still points to the spent
// timer.
bool UserSession::isUserInfoRefreshRunning() const
{
    return m_refreshTimer && m_refreshTimer->isValid();
}

void UserSession::startRefreshTimer()
{
    // Calling this again restarts the refresh; without invalidating the old timer first, two could
    // run side by side and double the requests.
    if (m_timer)
        m_timer->invalidate();
    // The session owns the timer, so a strong pointer in the callback could form a cycle and the
    // destructor would never run.
    std::weak_ptr<UserSession> weak = weak_from_this();
    m_timer = Timer::scheduled(
        refreshInterval, true,
        [weak](Timer &) {
            if (const auto self = weak.lock()) {
                // Neither call passes a completion: results of the periodic refresh are seen only
                // through the stored values and the notifications.
                self->fetchUserSettings();
                self->fetchUserInfo();
            }
        },
        true);
}

// Safe to call with no timers set. Afterwards both running checks report false, and either timer
// can be started again; m_refreshQuantity keeps its last value.
void UserSession::invalidateTimers()
{
    if (m_timer)
        m_timer->invalidate();
    if (m_refreshTimer)
        m_refreshTimer->invalidate();
    m_timer.reset();
    m_refreshTimer.reset();
}

void UserSession::fetchUserSettings(SettingsCompletion completion)
{
    m_apiService->fetchSettings(
        m_credentials.token,
        objectAnswer(weak_from_this(), "user settings", std::move(completion),
                     [](UserSession &self, const QJsonObject &object, const SettingsCompletion &completion) {
                         // Consent must be an explicit JSON true. A missing key, the number 1 or
                         // the string "true" all count as false, and that false is stored over an
                         // earlier true.
                         const QJsonValue value = object.value(QStringLiteral("improve_vantrel"));
                         const bool consent = value.isBool() && value.toBool();
                         self.storeImproveVantrel(consent);
                         if (completion)
                             completion(consent, std::nullopt);
                     }));
}

// The local value stays as it is until the service accepts the change, so a failed request needs
// no rollback, only a notification.
void UserSession::updateRemoteSettings(bool isImproveVantrel, SettingsCompletion completion)
{
    m_apiService->updateSettings(
        QJsonObject{{QStringLiteral("improve_vantrel"), isImproveVantrel}}, m_credentials.token,
        whileAlive(weak_from_this(), [isImproveVantrel, completion = std::move(completion)](
                                         UserSession &self, const std::optional<QJsonObject> &object,
                                         const std::optional<ApiError> &error) {
            if (!object || error) {
                logAccount(QStringLiteral("update user settings error: ") + describe(error));
                // Views that showed the requested value go back to the stored one.
                self.postRemoteSettingsChange();
                if (completion)
                    completion(std::nullopt, widen(error));
                return;
            }
            logAccount(QStringLiteral("update user settings: ") + shapeOf(*object));
            // Stores the value that was requested, not one read from the answer. With false stored
            // and true requested, success stores true, saves and announces it; had true been
            // stored already, nothing would be saved or posted.
            self.storeImproveVantrel(isImproveVantrel);
            if (completion)
                completion(isImproveVantrel, std::nullopt);
        }));
}

void UserSession::storeImproveVantrel(bool isImproveVantrel)
{
    // Keeps the repeated refreshes from writing to storage and notifying observers when nothing
    // changed.
    if (isImproveVantrel == m_remoteSettings.isImproveVantrel)
        return;
    // Must come before save(), which is handed the session itself and would otherwise see the old
    // value.
    m_remoteSettings.isImproveVantrel = isImproveVantrel;
    m_storage->save(*this);
    postRemoteSettingsChange();
}

// Also used after a failed update, so observers may be notified with a value equal to the one they
// last received.
void UserSession::postRemoteSettingsChange()
{
    postLater(didChangeUserSettingsNotificationName, "notify update of user settings", "remote_settings",
              QVariant::fromValue(m_remoteSettings));
}

// Changes nothing on the service. The notification name is shared with the remote settings;
// observers tell the two apart by the key, "local_settings" or "remote_settings".
void UserSession::updateLocalSettings(const LocalSettings &settings)
{
    if (settings == m_localSettings)
        return;
    m_localSettings = settings;
    m_storage->save(*this);
    postLater(didChangeUserSettingsNotificationName, "notify update of user settings", "local_settings",
              QVariant::fromValue(m_localSettings));
}

// Fetches the account information `count` times, `interval` apart. With a count of 3 the firings
// leave 2, 1 and 0, and the third stops the timer.
void UserSession::startUserInfoRefresh(int count, double interval)
{
    // Only one short refresh runs at a time: a new call ends the previous one and restarts the
    // shared count.
    if (m_refreshTimer)
        m_refreshTimer->invalidate();
    m_refreshQuantity = count;
    std::weak_ptr<UserSession> weak = weak_from_this();
    m_refreshTimer = Timer::scheduled(
        interval, true,
        [weak](Timer &timer) {
            const auto self = weak.lock();
            if (!self) {
                timer.invalidate();
                return;
            }
            // The count covers requests started, not answers received, so a failed fetch uses up
            // its turn too.
            self->fetchUserInfo();
            self->m_refreshQuantity -= 1;
            // A count of zero or less still stops after its one fetch.
            if (self->m_refreshQuantity <= 0)
                timer.invalidate();
        },
        true);
}

void UserSession::fetchUserInfo(InfoCompletion completion)
{
    m_apiService->fetchUserInfo(
        m_credentials.token,
        objectAnswer(weak_from_this(), "user info", std::move(completion),
                     [](UserSession &self, const QJsonObject &object, const InfoCompletion &completion) {
                         auto decoded = Info::decode(object);
                         // An object that does not decode leaves the stored information untouched
                         // and posts nothing; only the completion hears of it.
                         if (decoded.isFailure()) {
                             if (completion)
                                 completion(std::nullopt, SessionError(DecodingError{decoded.error().description}));
                             return;
                         }
                         // Runs before the completion, so the completion already finds the new
                         // information in the session.
                         self.updateUserInfo(decoded.value());
                         if (completion)
                             completion(decoded.value(), std::nullopt);
                     }));
}

// The first information received always counts as a change, because m_userInfo is still empty
// then.
void UserSession::updateUserInfo(const Info &info)
{
    if (m_userInfo && *m_userInfo == info)
        return;
    m_userInfo = info;
    m_storage->save(*this);
    postLater(didChangeUserInfoNotificationName, "notify update of user info", "user_info", QVariant::fromValue(info));
}

// Acts on the storage alone; this method itself leaves the members and the current-session pointer
// as they are.
void UserSession::clearStoredSession(const char *logMessage)
{
    logAccount(QString::fromLatin1(logMessage));
    m_storage->clear(*this);
}

// Sorts the service's answer into two outcomes: the stored session is cleared and the completion
// gets no error, or the session stays and the completion gets the error.
void UserSession::logout(LogoutCompletion completion)
{
    m_apiService->logout(m_credentials.token, whileAlive(weak_from_this(), [completion = std::move(completion)](
                                                                               UserSession &self,
                                                                               const std::optional<ApiError> &error) {
        // get_if yields null for an error that is not a VantrelApiError, so the `api` tests come
        // before each look at its type. A 502, for example, is mapped to apiCouldNotBeReached by
        // initFromStatusCode and clears the session, while a 500 keeps it.
        if (!error) {
            self.clearStoredSession("logout successful");
        } else if (const auto *api = std::get_if<VantrelApiError>(&*error);
                   api && (api->type == VantrelApiError::ErrorType::apiCouldNotBeReached ||
                           (api->type == VantrelApiError::ErrorType::mfaRequired && api->concernsSessionToken()))) {
            self.clearStoredSession("logout successful with bad gateway error");
        } else if (api && api->concernsSessionToken() &&
                   (api->type == VantrelApiError::ErrorType::invalidAccessToken ||
                    api->type == VantrelApiError::ErrorType::missingAccessToken)) {
            // The service no longer knows this token: there is nothing left
            // to sign out of there, so the session ends here.
            self.clearStoredSession("logout with a token the service rejects; session cleared locally");
        } else {
            // Anything else, a transport failure included (offline, time-out,
            // lost connection, unknown host), keeps the session: the user is
            // still signed in on the service and is told why nothing changed.
            if (completion)
                completion(widen(error));
            // Leaves before the success completion below, so the completion runs once per answer.
            return;
        }
        // Reached only from the branches that cleared the stored session.
        if (completion)
            completion(std::nullopt);
    }));
}

// Holds the session by owning pointer for the whole call, so it cannot vanish between the check
// and the use of the user name.
std::optional<QUrl> webURL(const Trov &trov)
{
    const auto session = UserSession::current();
    if (!session || !session->userInfo())
        return std::nullopt;
    return trov.webURL(webApplicationBaseURL(), session->userInfo()->username);
}

QString webApplicationBaseURL()
{
    const auto dictionaries = AppSettings::dictionaries();
    // `dictionary` refers into the local `dictionaries`, which therefore has to stay a named
    // variable until the lookup is done.
    const auto &dictionary = ApplicationController::useStagingApi() ? dictionaries.staging : dictionaries.production;
    return AppSettings::string(QStringLiteral("TrovHomeURL"), dictionary, QString());
}

} // namespace vtt
