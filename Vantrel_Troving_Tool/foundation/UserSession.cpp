#include "foundation/UserSession.h"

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

QString describe(const std::optional<ApiError> &error)
{
    return error ? localizedDescription(*error) : QStringLiteral("nil");
}

std::optional<SessionError> widen(const std::optional<ApiError> &error)
{
    if (!error)
        return std::nullopt;
    return std::visit([](const auto &e) { return SessionError(e); }, *error);
}

void postLater(const char *name, const char *logMessage, const char *key, QVariant value)
{
    logAccount(QString::fromLatin1(logMessage));
    MainQueue::async([name, key, value = std::move(value)] {
        NotificationCenter::defaultCenter().post(QString::fromLatin1(name), QVariant(),
                                                 QVariantMap{{QString::fromLatin1(key), value}});
    });
}

// Whether the service did not hear of the sign-out at all.
bool didNotReachService(const ApiError &error)
{
    const auto *network = std::get_if<NetworkError>(&error);
    if (!network)
        return false;
    switch (network->kind()) {
    case NetworkError::Case::requestTimeout:
    case NetworkError::Case::notReachedServer:
    case NetworkError::Case::notConnectedToInternet:
    case NetworkError::Case::internationalRoamingOff:
    case NetworkError::Case::connectionLost:
        return true;
    default:
        return false;
    }
}

} // namespace

std::shared_ptr<UserSession> UserSession::create(Credentials credentials, RemoteSettings remoteSettings,
                                                 LocalSettings localSettings, std::optional<Info> userInfo,
                                                 std::optional<WorksheetInfo> worksheetInfo,
                                                 std::optional<MFAMethod> mfaMethod,
                                                 std::shared_ptr<UserSessionStorage> storage,
                                                 std::shared_ptr<UserApiServicing> apiService)
{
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

UserSession::~UserSession()
{
    if (m_timer)
        m_timer->invalidate();
    // A released session's short refresh has nothing left to refresh.
    if (m_refreshTimer)
        m_refreshTimer->invalidate();
    logAccount(QStringLiteral("invalidate user session"));
}

std::shared_ptr<UserSession> UserSession::current()
{
    std::lock_guard lock(g_currentMutex);
    return g_current;
}

void UserSession::setCurrent(std::shared_ptr<UserSession> session)
{
    std::shared_ptr<UserSession> previous;
    {
        std::lock_guard lock(g_currentMutex);
        previous = std::exchange(g_current, std::move(session));
    }
    // `previous` is released here, outside the lock (its destructor logs).
}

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

bool UserSession::isUserInfoRefreshRunning() const
{
    return m_refreshTimer && m_refreshTimer->isValid();
}

void UserSession::startRefreshTimer()
{
    if (m_timer)
        m_timer->invalidate();
    std::weak_ptr<UserSession> weak = weak_from_this();
    m_timer = Timer::scheduled(
        refreshInterval, true,
        [weak](Timer &) {
            if (const auto self = weak.lock()) {
                self->fetchUserSettings();
                self->fetchUserInfo();
            }
        },
        true);
}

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
    std::weak_ptr<UserSession> weak = weak_from_this();
    m_apiService->fetchSettings(
        m_credentials.token,
        [weak, completion = std::move(completion)](const std::optional<QJsonObject> &object,
                                                   const std::optional<ApiError> &error) {
            const auto self = weak.lock();
            if (!self)
                return;
            if (object) {
                logAccount(QStringLiteral("got user settings: ") + shapeOf(*object));
                const QJsonValue value = object->value(QStringLiteral("improve_vantrel"));
                const bool consent = value.isBool() && value.toBool();
                if (consent != self->m_remoteSettings.isImproveVantrel) {
                    self->m_remoteSettings.isImproveVantrel = consent;
                    self->m_storage->save(*self);
                    self->postRemoteSettingsChange();
                }
                if (completion)
                    completion(consent, std::nullopt);
                return;
            }
            logAccount(QStringLiteral("getting user settings error: ") + describe(error));
            if (completion)
                completion(std::nullopt, widen(error));
        });
}

void UserSession::updateRemoteSettings(bool isImproveVantrel, SettingsCompletion completion)
{
    std::weak_ptr<UserSession> weak = weak_from_this();
    m_apiService->updateSettings(
        QJsonObject{{QStringLiteral("improve_vantrel"), isImproveVantrel}}, m_credentials.token,
        [weak, isImproveVantrel, completion = std::move(completion)](const std::optional<QJsonObject> &object,
                                                                     const std::optional<ApiError> &error) {
            const auto self = weak.lock();
            if (!self)
                return;
            if (object && !error) {
                logAccount(QStringLiteral("update user settings: ") + shapeOf(*object));
                if (isImproveVantrel != self->m_remoteSettings.isImproveVantrel) {
                    self->m_remoteSettings.isImproveVantrel = isImproveVantrel;
                    self->m_storage->save(*self);
                    self->postRemoteSettingsChange();
                }
                if (completion)
                    completion(isImproveVantrel, std::nullopt);
                return;
            }
            logAccount(QStringLiteral("update user settings error: ") + describe(error));
            // Views that showed the requested value go back to the stored one.
            self->postRemoteSettingsChange();
            if (completion)
                completion(std::nullopt, widen(error));
        });
}

void UserSession::postRemoteSettingsChange()
{
    postLater(didChangeUserSettingsNotificationName, "notify update of user settings", "remote_settings",
              QVariant::fromValue(m_remoteSettings));
}

void UserSession::updateLocalSettings(const LocalSettings &settings)
{
    if (settings == m_localSettings)
        return;
    m_localSettings = settings;
    m_storage->save(*this);
    postLater(didChangeUserSettingsNotificationName, "notify update of user settings", "local_settings",
              QVariant::fromValue(m_localSettings));
}

void UserSession::startUserInfoRefresh(int count, double interval)
{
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
    std::weak_ptr<UserSession> weak = weak_from_this();
    m_apiService->fetchUserInfo(
        m_credentials.token,
        [weak, completion = std::move(completion)](const std::optional<QJsonObject> &object,
                                                   const std::optional<ApiError> &error) {
            const auto self = weak.lock();
            if (!self)
                return;
            if (object) {
                logAccount(QStringLiteral("got user info: ") + shapeOf(*object));
                auto decoded = Info::decode(*object);
                if (decoded.isFailure()) {
                    if (completion)
                        completion(std::nullopt, SessionError(DecodingError{decoded.error().description}));
                    return;
                }
                self->updateUserInfo(decoded.value());
                if (completion)
                    completion(decoded.value(), std::nullopt);
                return;
            }
            logAccount(QStringLiteral("getting user info error: ") + describe(error));
            if (completion)
                completion(std::nullopt, widen(error));
        });
}

void UserSession::updateUserInfo(const Info &info)
{
    if (m_userInfo && *m_userInfo == info)
        return;
    m_userInfo = info;
    m_storage->save(*this);
    postLater(didChangeUserInfoNotificationName, "notify update of user info", "user_info", QVariant::fromValue(info));
}

void UserSession::clearStoredSession(const char *logMessage)
{
    logAccount(QString::fromLatin1(logMessage));
    m_storage->clear(*this);
}

void UserSession::logout(LogoutCompletion completion)
{
    std::weak_ptr<UserSession> weak = weak_from_this();
    m_apiService->logout(m_credentials.token, [weak, completion = std::move(completion)](
                                                  const std::optional<ApiError> &error) {
        const auto self = weak.lock();
        if (!self)
            return;
        if (!error) {
            self->clearStoredSession("logout successful");
        } else if (const auto *api = std::get_if<VantrelApiError>(&*error);
                   api && (api->type == VantrelApiError::ErrorType::apiCouldNotBeReached ||
                           api->type == VantrelApiError::ErrorType::mfaRequired)) {
            self->clearStoredSession("logout successful with bad gateway error");
        } else if (api && (api->type == VantrelApiError::ErrorType::invalidAccessToken ||
                           api->type == VantrelApiError::ErrorType::missingAccessToken)) {
            // The service no longer knows this token: there is nothing left
            // to sign out of there, so the session ends here.
            self->clearStoredSession("logout with a token the service rejects; session cleared locally");
        } else if (didNotReachService(*error)) {
            self->clearStoredSession("logout not confirmed by the service; session cleared locally");
        } else {
            if (completion)
                completion(widen(error));
            return;
        }
        if (completion)
            completion(std::nullopt);
    });
}

std::optional<QUrl> webURL(const Trov &trov)
{
    const auto session = UserSession::current();
    if (!session || !session->userInfo())
        return std::nullopt;
    const auto dictionaries = AppSettings::dictionaries();
    const auto &dictionary = ApplicationController::useStagingApi() ? dictionaries.staging : dictionaries.production;
    const QString base = AppSettings::string(QStringLiteral("TrovHomeURL"), dictionary, QString());
    return trov.webURL(base, session->userInfo()->username);
}

} // namespace vtt
