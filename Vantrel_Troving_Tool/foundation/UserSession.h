#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/MFAMethod.h"
#include "foundation/NetworkError.h"
#include "foundation/SessionRecords.h"

namespace vtt {

class Timer;
class Trov;
class UserApiServicing;
class UserSession;

// Where a session is kept between runs.
class UserSessionStorage {
public:
    virtual ~UserSessionStorage() = default;

    virtual std::optional<QString> accessToken() = 0;
    virtual void setAccessToken(const std::optional<QString> &token) = 0;
    virtual std::optional<QString> userEmail() = 0;
    virtual void setUserEmail(const std::optional<QString> &email) = 0;
    virtual SessionRecords::RemoteSettings remoteSettings() = 0;
    virtual void setRemoteSettings(const SessionRecords::RemoteSettings &settings) = 0;
    virtual SessionRecords::LocalSettings localSettings() = 0;
    virtual void setLocalSettings(const SessionRecords::LocalSettings &settings) = 0;
    virtual std::optional<SessionRecords::WorksheetInfo> worksheetInfo() = 0;
    virtual void setWorksheetInfo(const std::optional<SessionRecords::WorksheetInfo> &info) = 0;
    virtual std::optional<SessionRecords::Info> userInfo() = 0;
    virtual void setUserInfo(const std::optional<SessionRecords::Info> &info) = 0;

    // Stores the whole session.
    virtual void save(const UserSession &session) = 0;
    // Removes the stored session and ends its network activity.
    virtual void clear(const UserSession &session) = 0;
};

// The signed-in user: credentials, the account's settings on the service and
// on this machine, the account information, and the timers that keep them
// fresh. Everything but current()/currentToken() runs on the main thread.
class UserSession : public std::enable_shared_from_this<UserSession> {
    struct PrivateTag {
        explicit PrivateTag() = default;
    };

public:
    using Credentials = SessionRecords::Credentials;
    using RemoteSettings = SessionRecords::RemoteSettings;
    using LocalSettings = SessionRecords::LocalSettings;
    using WorksheetInfo = SessionRecords::WorksheetInfo;
    using Info = SessionRecords::Info;

    static constexpr double refreshInterval = 43200; // 12 hours
    static constexpr const char *didChangeUserSettingsNotificationName = "didChangeUserSettingsNotificationName";
    static constexpr const char *didChangeUserInfoNotificationName = "didChangeUserInfoNotificationName";

    using SettingsCompletion = std::function<void(std::optional<bool>, const std::optional<SessionError> &)>;
    using InfoCompletion = std::function<void(const std::optional<Info> &, const std::optional<SessionError> &)>;
    using LogoutCompletion = std::function<void(const std::optional<SessionError> &)>;

    // A new session; its 12-hour refresh starts at once (first fire now).
    static std::shared_ptr<UserSession> create(Credentials credentials, RemoteSettings remoteSettings,
                                               LocalSettings localSettings, std::optional<Info> userInfo,
                                               std::optional<WorksheetInfo> worksheetInfo,
                                               std::optional<MFAMethod> mfaMethod,
                                               std::shared_ptr<UserSessionStorage> storage,
                                               std::shared_ptr<UserApiServicing> apiService);
    UserSession(PrivateTag, Credentials credentials, RemoteSettings remoteSettings, LocalSettings localSettings,
                std::optional<Info> userInfo, std::optional<WorksheetInfo> worksheetInfo,
                std::optional<MFAMethod> mfaMethod, std::shared_ptr<UserSessionStorage> storage,
                std::shared_ptr<UserApiServicing> apiService);
    ~UserSession();
    UserSession(const UserSession &) = delete;
    UserSession &operator=(const UserSession &) = delete;

    // The process-wide current session (readable from any thread).
    static std::shared_ptr<UserSession> current();
    static void setCurrent(std::shared_ptr<UserSession> session);
    // The current session's token, or none without a session.
    static std::optional<QString> currentToken();

    const Credentials &credentials() const { return m_credentials; }
    const RemoteSettings &remoteSettings() const { return m_remoteSettings; }
    const LocalSettings &localSettings() const { return m_localSettings; }
    const std::optional<Info> &userInfo() const { return m_userInfo; }
    const std::optional<WorksheetInfo> &worksheetInfo() const { return m_worksheetInfo; }
    std::optional<MFAMethod> mfaMethod() const { return m_mfaMethod; }
    UserSessionStorage &storage() const { return *m_storage; }
    UserApiServicing &apiService() const { return *m_apiService; }
    int refreshQuantity() const { return m_refreshQuantity; }
    bool isRefreshTimerRunning() const;
    bool isUserInfoRefreshRunning() const;

    void startRefreshTimer();
    void invalidateTimers();
    void fetchUserSettings(SettingsCompletion completion = {});
    void updateRemoteSettings(bool isImproveVantrel, SettingsCompletion completion = {});
    void updateLocalSettings(const LocalSettings &settings);
    void startUserInfoRefresh(int count, double interval);
    void fetchUserInfo(InfoCompletion completion = {});
    void updateUserInfo(const Info &info);
    void logout(LogoutCompletion completion);

private:
    void postRemoteSettingsChange();
    // Keeps the service's consent value; a change is saved and announced.
    void storeImproveVantrel(bool isImproveVantrel);
    void clearStoredSession(const char *logMessage);

    const Credentials m_credentials;
    RemoteSettings m_remoteSettings;
    LocalSettings m_localSettings;
    std::optional<Info> m_userInfo;
    std::optional<WorksheetInfo> m_worksheetInfo;
    const std::optional<MFAMethod> m_mfaMethod;
    const std::shared_ptr<UserSessionStorage> m_storage;
    const std::shared_ptr<UserApiServicing> m_apiService;
    std::shared_ptr<Timer> m_timer;
    std::shared_ptr<Timer> m_refreshTimer;
    int m_refreshQuantity = 0;
};

// The item's page in the web application for the current session's user:
// the "TrovHomeURL" of the settings list in use, the user name and the item
// id; none without a current session or its account information.
std::optional<QUrl> webURL(const Trov &trov);

} // namespace vtt
