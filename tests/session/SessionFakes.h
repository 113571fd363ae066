/*
 * Plays the account service and the session storage for tests, under the test's full control. A
 * request made through the fake service is queued together with its handler and not sent; the test
 * takes it out later and calls the handler to play the server's answer at a moment of its
 * choosing. The storage reads as empty and keeps nothing it is given, so its save and clear
 * tallies are all there is to check.
 */
#pragma once

#include <QJsonObject>
#include <deque>
#include <memory>

#include "foundation/UserApiServicing.h"
#include "foundation/UserSession.h"
#include "platform/HttpSession.h"

namespace vtt::test {

// An account service whose answers the test gives by hand.
class FakeUserApi final : public UserApiServicing {
public:
    // Only one handler is filled: completion for a logout, jsonCompletion for the other three
    // kinds. Call the one that fits kind.
    struct Call {
        QString kind; // "fetchSettings", "updateSettings", "fetchUserInfo", "logout"
        QString token;
        QJsonObject body;
        JsonCompletion jsonCompletion;
        Completion completion;
    };

    HttpSession &session() override { return m_session; }
    void fetchSettings(const QString &token, JsonCompletion completion) override
    {
        calls.push_back({QStringLiteral("fetchSettings"), token, {}, std::move(completion), {}});
    }
    void updateSettings(const QJsonObject &settings, const QString &token, JsonCompletion completion) override
    {
        calls.push_back({QStringLiteral("updateSettings"), token, settings, std::move(completion), {}});
    }
    void fetchUserInfo(const QString &token, JsonCompletion completion) override
    {
        calls.push_back({QStringLiteral("fetchUserInfo"), token, {}, std::move(completion), {}});
    }
    void logout(const QString &token, Completion completion) override
    {
        calls.push_back({QStringLiteral("logout"), token, {}, {}, std::move(completion)});
    }

    // Counts the calls still waiting, not all calls ever made: take() lowers the number.
    int count(const QString &kind) const
    {
        int n = 0;
        for (const auto &call : calls)
            n += call.kind == kind ? 1 : 0;
        return n;
    }
    // Takes the oldest pending call of that kind.
    Call take(const QString &kind)
    {
        for (auto it = calls.begin(); it != calls.end(); ++it) {
            if (it->kind == kind) {
                // Moved out before the erase, which destroys the element and ends the iterator's
                // validity.
                Call call = std::move(*it);
                calls.erase(it);
                return call;
            }
        }
        // With no match the call has an empty kind and empty handlers, so a test must be sure one
        // is waiting before it answers.
        return {};
    }

    std::deque<Call> calls;

private:
    // A real session, so that a test can put an actual request in flight on it.
    HttpSession m_session;
};

// Counts what the session asks of its storage.
class CountingStorage final : public UserSessionStorage {
public:
    std::optional<QString> accessToken() override { return {}; }
    void setAccessToken(const std::optional<QString> &) override {}
    std::optional<QString> userEmail() override { return {}; }
    void setUserEmail(const std::optional<QString> &) override {}
    SessionRecords::RemoteSettings remoteSettings() override { return {}; }
    void setRemoteSettings(const SessionRecords::RemoteSettings &) override {}
    SessionRecords::LocalSettings localSettings() override { return {}; }
    void setLocalSettings(const SessionRecords::LocalSettings &) override {}
    std::optional<SessionRecords::WorksheetInfo> worksheetInfo() override { return {}; }
    void setWorksheetInfo(const std::optional<SessionRecords::WorksheetInfo> &) override {}
    std::optional<SessionRecords::Info> userInfo() override { return {}; }
    void setUserInfo(const std::optional<SessionRecords::Info> &) override {}

    void save(const UserSession &) override { ++saves; }
    void clear(const UserSession &) override { ++clears; }

    int saves = 0;
    int clears = 0;
};

} // namespace vtt::test
