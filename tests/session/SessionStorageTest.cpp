/*
 * Runs the real session storage against a temporary home, a secure store in memory and a
 * hand-driven clock. A test saves a session or plants stored values, then calls restore(), which
 * drops the cached defaults and builds a second session from what is left. The token belongs in
 * the secure store and the other records in the user defaults; if the secure store refuses, the
 * token lives in process-wide memory. Changes to the secure store finish on a worker, so tests
 * wait with settle() before they inspect it.
 */
#include <QFile>

#include <gtest/gtest.h>

#include "SessionFakes.h"
#include "foundation/APIClient.h"
#include "foundation/ApplicationController.h"
#include "foundation/ApplicationControllerStorage.h"
#include "foundation/DefaultsKeys.h"
#include "platform/Bundle.h"
#include "platform/Scheduler.h"
#include "platform/SecureStore.h"
#include "platform/UserDefaults.h"
#include "support/LoopbackService.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

namespace vtt {
namespace {

using test::FakeUserApi;

// The defaults, the token kept in memory and the current session are all process-wide, so they are
// reset around each test to keep one from leaking into the next.
class SessionStorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture's members are built before SetUp runs, so the defaults are reset with the
        // temporary home already in place.
        UserDefaults::resetStandardForTesting();
        ApplicationControllerStorage::resetMemoryForTesting();
    }
    void TearDown() override
    {
        // The current session is held globally and would otherwise outlive the fixture, along with
        // the storage and service it was given.
        UserSession::setCurrent(nullptr);
        ApplicationControllerStorage::resetMemoryForTesting();
        UserDefaults::resetStandardForTesting();
    }

    // The settings differ from the defaults on purpose: consent is true where the default is
    // false, and the first local flag is false where the default is true. A restored session that
    // equals this one can't have been filled from defaults.
    std::shared_ptr<UserSession> makeSession(std::optional<UserSession::Info> info, std::optional<UserSession::WorksheetInfo> worksheet)
    {
        return UserSession::create({QStringLiteral("ada@example.com"), QStringLiteral("tok-secret-1")},
                                   UserSession::RemoteSettings{true}, UserSession::LocalSettings{false, true},
                                   std::move(info), std::move(worksheet), MFAMethod::email, storage, api);
    }
    // What the start-up rebuilds from what is stored, as a new process would.
    std::shared_ptr<UserSession> restore()
    {
        // Drops the copy in memory so that values come from the file. The token kept in memory is
        // not dropped here; a test that needs a truly new run calls resetMemoryForTesting() first.
        UserDefaults::resetStandardForTesting();
        ApplicationControllerStorage fresh;
        const auto token = ApplicationControllerStorage::storedAccessToken();
        // The token alone decides whether there is a session, whatever other records are stored.
        if (!token)
            return nullptr;
        // The second-factor method isn't stored, so a restored session has none.
        return UserSession::create({fresh.userEmail().value_or(QString()), *token}, fresh.remoteSettings(),
                                   fresh.localSettings(), fresh.userInfo(), fresh.worksheetInfo(), std::nullopt,
                                   std::make_shared<ApplicationControllerStorage>(), api);
    }
    QString storedText(QLatin1StringView key)
    {
        // The marker tells a missing key apart from a key that holds the text null.
        return QString::fromUtf8(ApplicationController::userDefaults().data(key).value_or("<absent>"));
    }

    // Members are destroyed in reverse order, so the storage and the service go first and the
    // temporary home goes last.
    test::TempHome home;
    ScopedManualClock manual;
    ScopedMemorySecureStore secure;
    std::shared_ptr<FakeUserApi> api = std::make_shared<FakeUserApi>();
    std::shared_ptr<ApplicationControllerStorage> storage = std::make_shared<ApplicationControllerStorage>();

    // The secure store is written on its own worker.
    static void settle()
    {
        // A failed assertion in a helper leaves only the helper; the calling test carries on.
        ASSERT_TRUE(test::waitUntil([] { return SecureStoreWorker::shared().isIdle(); }));
    }
};

// Several optional fields stay unset, so the round trip also covers information that is only
// partly filled.
UserSession::Info info()
{
    UserSession::Info i;
    i.email = QStringLiteral("ada@example.com");
    i.username = QStringLiteral("ada");
    i.subscriptionPlan = UserSession::Info::SubscriptionPlan::free;
    i.trovCount = 4;
    i.remainingTrovs = 6;
    return i;
}

TEST_F(SessionStorageTest, SavedSessionIsRestoredEqualByFreshObjects)
{
    const auto session = makeSession(info(), UserSession::WorksheetInfo{3, 20});
    storage->save(*session);

    const auto restored = restore();
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->credentials(), session->credentials());
    EXPECT_EQ(restored->remoteSettings(), session->remoteSettings());
    EXPECT_EQ(restored->localSettings(), session->localSettings());
    EXPECT_EQ(restored->userInfo(), session->userInfo());
    EXPECT_EQ(restored->worksheetInfo(), session->worksheetInfo());
    EXPECT_FALSE(restored->mfaMethod().has_value());
    // The token is in the secure store only.
    EXPECT_EQ(secure.store.itemCount(), 1u);
    EXPECT_FALSE(ApplicationController::userDefaults().contains(DefaultsKey::accessTokenKey));
    // The raw file is searched as well, because the check above covers a single key and the token
    // could sit under another.
    QFile file(ApplicationController::userDefaults().filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("tok-secret-1"));
}

TEST_F(SessionStorageTest, AbsentRecordsAreStoredAsNullAndReadAsNone)
{
    const auto session = makeSession(std::nullopt, std::nullopt);
    storage->save(*session);
    // A missing record overwrites its key with null, so information saved by an earlier session
    // can't come back.
    EXPECT_EQ(storedText(DefaultsKey::userSessionUserInfoKey), QStringLiteral("null"));
    EXPECT_EQ(storedText(DefaultsKey::userSessionWorksheetInfoKey), QStringLiteral("null"));
    const auto restored = restore();
    ASSERT_NE(restored, nullptr);
    EXPECT_FALSE(restored->userInfo().has_value());
    EXPECT_FALSE(restored->worksheetInfo().has_value());
}

TEST_F(SessionStorageTest, TokenWithoutRecordsRestoresTheDefaults)
{
    // Written straight to the secure store, under the same identifier and name that
    // storedAccessToken() reads.
    ASSERT_TRUE(SecureStore::shared()
                    .store(Bundle::main().bundleIdentifier(), QStringLiteral("accessToken"), "tok-only")
                    .isSuccess());
    // Unreadable settings must not cost the user the sign-in: the token still gives a session,
    // with default settings.
    ApplicationController::userDefaults().setData(DefaultsKey::userSessionRemoteSettingsKey, "{not json");
    const auto restored = restore();
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->credentials().token, QStringLiteral("tok-only"));
    // restore() turns a missing address into an empty string.
    EXPECT_EQ(restored->credentials().email, QString());
    EXPECT_FALSE(restored->remoteSettings().isImproveVantrel);
    EXPECT_EQ(restored->localSettings(), (UserSession::LocalSettings{true, true}));
    EXPECT_FALSE(restored->userInfo().has_value());
}

TEST_F(SessionStorageTest, NothingStoredMeansSignedOut)
{
    EXPECT_EQ(restore(), nullptr);
}

TEST_F(SessionStorageTest, LegacyTokenMovesIntoTheSecureStore)
{
    ApplicationController::userDefaults().setString(DefaultsKey::accessTokenKey, QStringLiteral("tok-legacy"));
    // Written to the file now, because restore() throws away the defaults held in memory and the
    // old token would go with them.
    ApplicationController::userDefaults().synchronize();

    const auto restored = restore();
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->credentials().token, QStringLiteral("tok-legacy"));
    // The move may still be queued on the worker at this point, so the secure store is read only
    // after it is idle.
    settle();
    EXPECT_EQ(secure.store.read(Bundle::main().bundleIdentifier(), QStringLiteral("accessToken")).value(),
              std::optional<QByteArray>("tok-legacy"));
    UserDefaults::resetStandardForTesting(); // what the file says
    EXPECT_FALSE(ApplicationController::userDefaults().contains(DefaultsKey::accessTokenKey));
    // One way: the next run reads it from the secure store.
    EXPECT_EQ(ApplicationControllerStorage::storedAccessToken(), std::optional<QString>(QStringLiteral("tok-legacy")));
}

TEST_F(SessionStorageTest, LegacyTokenLeavesTheDefaultsEvenWhenTheSecureStoreRefuses)
{
    ApplicationController::userDefaults().setString(DefaultsKey::accessTokenKey, QStringLiteral("tok-legacy"));
    ApplicationController::userDefaults().synchronize();
    // Set before the first read, since that read is what starts the move.
    secure.store.setRefusing(true);

    EXPECT_EQ(ApplicationControllerStorage::storedAccessToken(), std::optional<QString>(QStringLiteral("tok-legacy")));
    UserDefaults::resetStandardForTesting();
    EXPECT_FALSE(ApplicationController::userDefaults().contains(DefaultsKey::accessTokenKey));
    // For the rest of this run the token lives in memory.
    EXPECT_EQ(ApplicationControllerStorage::storedAccessToken(), std::optional<QString>(QStringLiteral("tok-legacy")));
    // Removal has to reach the copy in memory too, or the token would still be found after a
    // sign-out.
    ApplicationControllerStorage::removeStoredAccessToken();
    EXPECT_EQ(ApplicationControllerStorage::storedAccessToken(), std::nullopt);
}

TEST_F(SessionStorageTest, RefusedSaveKeepsTheTokenInMemoryOnly)
{
    secure.store.setRefusing(true);
    const auto session = makeSession(info(), std::nullopt);
    storage->save(*session);
    // The save can't report the refusal to the test, which sees it only in where the token ends
    // up: readable now, yet absent from the file below.
    EXPECT_EQ(ApplicationControllerStorage::storedAccessToken(), std::optional<QString>(QStringLiteral("tok-secret-1")));
    QFile file(ApplicationController::userDefaults().filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("tok-secret-1"));
    // A new run has no token at all.
    ApplicationControllerStorage::resetMemoryForTesting();
    EXPECT_EQ(restore(), nullptr);
}

TEST_F(SessionStorageTest, ClearingASessionThatIsNotCurrentStillRemovesWhatIsStored)
{
    const auto current = makeSession(info(), std::nullopt);
    UserSession::setCurrent(current);
    const auto other = makeSession(info(), UserSession::WorksheetInfo{1, std::nullopt});
    // What is stored now belongs to the other session, while the current one was never saved.
    storage->save(*other);

    // Clearing always empties the store, but it unsets the current session only when that is the
    // one passed in. Here the current session stays, and the stored values fall back to defaults.
    storage->clear(*other);
    EXPECT_EQ(UserSession::current(), current);
    settle();
    EXPECT_EQ(secure.store.itemCount(), 0u);
    EXPECT_EQ(restore(), nullptr);
    EXPECT_FALSE(ApplicationController::userDefaults().contains(DefaultsKey::userEmailKey));
    EXPECT_EQ(ApplicationController::storedRemoteSettings(), UserSession::RemoteSettings{false});
    EXPECT_EQ(ApplicationController::storedLocalSettings(), (UserSession::LocalSettings{true, true}));
    EXPECT_EQ(storedText(DefaultsKey::userSessionUserInfoKey), QStringLiteral("null"));
    EXPECT_EQ(storedText(DefaultsKey::userSessionWorksheetInfoKey), QStringLiteral("null"));

    // Nothing is left to remove this time, and the current session is still unset.
    storage->clear(*current);
    EXPECT_EQ(UserSession::current(), nullptr);
}

TEST_F(SessionStorageTest, ClearingTheCurrentSessionThatNothingElseHoldsIsSafe)
{
    UserSession::setCurrent(makeSession(info(), std::nullopt));
    // The argument refers to the very session that clear() lets go of as the current one, and the
    // test keeps no pointer of its own. Code in clear() must not count on the caller to keep it
    // alive.
    storage->clear(*UserSession::current());
    EXPECT_EQ(UserSession::current(), nullptr);
}

TEST_F(SessionStorageTest, FullResetRemovesTheSecureStoreItem)
{
    ApplicationControllerStorage::install();
    storage->save(*makeSession(info(), std::nullopt));
    // An old-style token is planted as well, so the reset has to remove both copies.
    ApplicationController::userDefaults().setString(DefaultsKey::accessTokenKey, QStringLiteral("tok-legacy"));
    // Without this wait the save might not have reached the secure store, and the later count of
    // zero would prove nothing.
    settle();
    ASSERT_EQ(secure.store.itemCount(), 1u);
    ApplicationController::clearStoredSession();
    settle();
    EXPECT_EQ(secure.store.itemCount(), 0u);
    EXPECT_FALSE(ApplicationController::userDefaults().contains(DefaultsKey::accessTokenKey));
}

TEST_F(SessionStorageTest, ClearingCancelsRequestsInFlight)
{
    test::LoopbackService service;
    // This route never answers, so the request can end only by being cancelled or timing out.
    service.route("POST", "/v1/trovs-multipart", test::LoopbackService::Response::hang());
    MultipartFormData form;
    form.append("jpeg bytes", QStringLiteral("file"), QStringLiteral("image.jpg"), QStringLiteral("image/jpg"));
    HttpRequest upload(HttpMethod::Post, service.url(QStringLiteral("/v1/trovs-multipart")));
    upload.setMultipart(std::move(form));

    std::optional<ApiError> mapped;
    // The handler writes to a local variable by reference, so the test waits for it below before
    // that variable goes away.
    api->session().request(upload, [&](const HttpDataResponse &response) {
        mapped = APIClient::mapError(response);
    });
    // Waits until the server has seen the upload, so that clearing meets a request under way and
    // not one still to be sent.
    ASSERT_TRUE(test::waitUntil([&] { return service.requestCount() == 1; }));

    const auto session = makeSession(info(), std::nullopt);
    // The upload runs on the HTTP session of the same service object that this user session was
    // given, which is how clearing it can reach the request.
    storage->clear(*session);
    ASSERT_TRUE(test::waitUntil([&] { return mapped.has_value(); }));
    EXPECT_EQ(*mapped, ApiError(NetworkError::requestCanceled()));
}

} // namespace
} // namespace vtt
