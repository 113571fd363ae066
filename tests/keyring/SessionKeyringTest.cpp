// The stored session through the real Secret Service: the token goes into the
// keyring and nowhere else.
#include <QFile>

#include <gtest/gtest.h>

#include "KeyringSecrets.h"
#include "foundation/ApplicationController.h"
#include "foundation/ApplicationControllerStorage.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/UserApiServicing.h"
#include "platform/Bundle.h"
#include "platform/HttpSession.h"
#include "platform/Scheduler.h"
#include "platform/SecureStore.h"
#include "support/WaitUntil.h"
#include "platform/UserDefaults.h"

namespace vtt {
namespace {

// Saves a user session through the application's storage object and checks where its token ends
// up: readable from the secure store under the bundle identifier and the token account, and absent
// from the defaults file. The stub service only fills the session's service argument; its request
// methods drop their completions, so a caller waiting on one would get no answer. The keyring
// write has to finish before the store is read, and the whole check needs a session bus, without
// which it is skipped.
class NoAccountService final : public UserApiServicing {
public:
    HttpSession &session() override { return m_session; }
    void fetchSettings(const QString &, JsonCompletion) override {}
    void updateSettings(const QJsonObject &, const QString &, JsonCompletion) override {}
    void fetchUserInfo(const QString &, JsonCompletion) override {}
    void logout(const QString &, Completion) override {}

private:
    HttpSession m_session;
};

TEST(SessionKeyring, SavedTokenLivesInTheKeyringOnly)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no session bus: run through scripts/test.sh";
    ScopedManualClock manual;
    UserDefaults::resetStandardForTesting();
    const QString token = QString::fromLatin1(test::keyringTestSecret("session"));
    auto storage = std::make_shared<ApplicationControllerStorage>();
    auto session = UserSession::create({QStringLiteral("ada@example.com"), token}, {}, {}, std::nullopt, std::nullopt,
                                       std::nullopt, storage, std::make_shared<NoAccountService>());
    storage->save(*session);
    // The read below goes to the store directly, so it would race with a write still waiting in
    // the worker.
    ASSERT_TRUE(test::waitUntil([] { return SecureStoreWorker::shared().isIdle(); }));

    const auto item = SecureStore::shared().read(Bundle::main().bundleIdentifier(),
                                                 QString::fromLatin1(ApplicationControllerStorage::tokenAccount));
    ASSERT_TRUE(item.isSuccess()) << item.error().description.toStdString();
    EXPECT_EQ(item.value(), std::optional<QByteArray>(token.toUtf8()));
    UserDefaults::resetStandardForTesting();
    EXPECT_EQ(ApplicationControllerStorage::storedAccessToken(), std::optional<QString>(token));
    QFile defaults(ApplicationController::userDefaults().filePath());
    ASSERT_TRUE(defaults.open(QIODevice::ReadOnly));
    // The whole file is searched, so the token's plain bytes would be found under whatever key
    // they were written.
    EXPECT_FALSE(defaults.readAll().contains(token.toUtf8()));

    // No wait follows the clear: the token must read as gone straight away.
    storage->clear(*session);
    EXPECT_EQ(ApplicationControllerStorage::storedAccessToken(), std::nullopt);
}

} // namespace
} // namespace vtt
