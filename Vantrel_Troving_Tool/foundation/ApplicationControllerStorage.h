#pragma once

#include <functional>

#include "foundation/UserSession.h"
#include "platform/Result.h"

namespace vtt {

// The session kept between runs: the token in the secure store (one
// generic-password item, service = the bundle identifier, account
// `tokenAccount`), the e-mail and the records in the user defaults. When the
// secure store refuses, the token is kept in memory for this run only; it is
// never written anywhere else.
class ApplicationControllerStorage final : public UserSessionStorage {
public:
    static constexpr const char *tokenAccount = "accessToken";

    std::optional<QString> accessToken() override { return storedAccessToken(); }
    void setAccessToken(const std::optional<QString> &token) override;
    std::optional<QString> userEmail() override;
    void setUserEmail(const std::optional<QString> &email) override;
    SessionRecords::RemoteSettings remoteSettings() override;
    void setRemoteSettings(const SessionRecords::RemoteSettings &settings) override;
    SessionRecords::LocalSettings localSettings() override;
    void setLocalSettings(const SessionRecords::LocalSettings &settings) override;
    std::optional<SessionRecords::WorksheetInfo> worksheetInfo() override;
    void setWorksheetInfo(const std::optional<SessionRecords::WorksheetInfo> &info) override;
    std::optional<SessionRecords::Info> userInfo() override;
    void setUserInfo(const std::optional<SessionRecords::Info> &info) override;

    void save(const UserSession &session) override;
    void clear(const UserSession &session) override;

    // The stored token; a token left under "accessTokenKey" by an earlier
    // version is moved into the secure store on the way (the plain key is
    // removed even when the secure store refuses). Waits for the secure
    // store's worker at most 3 s (no token after that).
    static std::optional<QString> storedAccessToken();
    // What the start's read found: the token (none when there is none), or
    // that the keyring holding it is locked (no token then).
    struct StoredTokenRead {
        std::optional<QString> token;
        bool locked = false;
    };
    // The same without waiting: `completion` gets the token on the main
    // queue once the secure store has answered, however late. An answer
    // ends keepTokensInMemoryOnly: the token kept in memory meanwhile (the
    // session signed in) is written to the store, and later ones are too.
    static void loadStoredAccessToken(std::function<void(StoredTokenRead)> completion);
    // Asks the secure store to unlock the token's keyring (its prompt, for as
    // long as the person takes): `completion` on the main queue, true once
    // it is unlocked, false when the prompt was dismissed or failed.
    static void unlockStoredAccessToken(std::function<void(bool unlocked)> completion);
    // The secure store did not answer: tokens of this run are kept in memory
    // only, never written anywhere, until the store answers the read above.
    static void keepTokensInMemoryOnly();
    // Deletes the token from the secure store (and memory) and removes
    // "accessTokenKey" should it still be there.
    static void removeStoredAccessToken();
    // Hooks removeStoredAccessToken into ApplicationController::clearStoredSession.
    static void install();

    // Forgets the token kept in memory after a refusal (tests: a new run).
    static void resetMemoryForTesting();

private:
    static std::optional<QString> tokenFromRead(const Result<std::optional<QByteArray>> &read);
};

} // namespace vtt
