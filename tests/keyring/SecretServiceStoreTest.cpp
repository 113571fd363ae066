// The Secret Service store against a real keyring daemon on a private session
// bus (scripts/test.sh starts both). The whole suite also proves that no
// secret written through it lands in a file of the temporary home.
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUuid>
#include <future>

#include <gtest/gtest.h>

#include "platform/SecureStore.h"
#include "KeyringSecrets.h"
#include "support/KeyringPrompter.h"

namespace vtt {
namespace {

class SecretServiceStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus: run through scripts/test.sh";
        service = QStringLiteral("vtt.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    void TearDown() override
    {
        if (!service.isEmpty())
            (void)store.remove(service, account);
    }

    SecretServiceStore store;
    QString service;
    const QString account = QStringLiteral("accessToken");
};

TEST_F(SecretServiceStoreTest, StoresReadsReplacesAndDeletesTheItem)
{
    const QByteArray first = test::keyringTestSecret("first");
    const QByteArray second = test::keyringTestSecret("second");

    auto missing = store.read(service, account);
    ASSERT_TRUE(missing.isSuccess()) << missing.error().description.toStdString();
    EXPECT_FALSE(missing.value().has_value());

    auto stored = store.store(service, account, first);
    ASSERT_TRUE(stored.isSuccess()) << stored.error().description.toStdString();
    auto read = store.read(service, account);
    ASSERT_TRUE(read.isSuccess());
    EXPECT_EQ(read.value(), std::optional<QByteArray>(first));

    // A second store replaces the one item instead of adding another.
    ASSERT_TRUE(store.store(service, account, second).isSuccess());
    EXPECT_EQ(store.read(service, account).value(), std::optional<QByteArray>(second));

    ASSERT_TRUE(store.remove(service, account).isSuccess());
    EXPECT_FALSE(store.read(service, account).value().has_value());
    // Deleting what is gone is not a failure.
    EXPECT_TRUE(store.remove(service, account).isSuccess());
}

TEST_F(SecretServiceStoreTest, ItemsOfOtherAccountsAreSeparate)
{
    const QByteArray mine = test::keyringTestSecret("mine");
    const QByteArray theirs = test::keyringTestSecret("theirs");
    ASSERT_TRUE(store.store(service, account, mine).isSuccess());
    ASSERT_TRUE(store.store(service, QStringLiteral("other"), theirs).isSuccess());

    EXPECT_EQ(store.read(service, account).value(), std::optional<QByteArray>(mine));
    ASSERT_TRUE(store.remove(service, QStringLiteral("other")).isSuccess());
    EXPECT_EQ(store.read(service, account).value(), std::optional<QByteArray>(mine));
}

TEST_F(SecretServiceStoreTest, KeepsNonAsciiSecretsByteForByte)
{
    const QByteArray secret = test::keyringTestSecret("\xc3\xa9t\xc3\xa9");
    ASSERT_TRUE(store.store(service, account, secret).isSuccess());
    EXPECT_EQ(store.read(service, account).value(), std::optional<QByteArray>(secret));
}

QString keyringPassword()
{
    const QString password = qEnvironmentVariable("VTT_KEYRING_PASSWORD");
    return password.isEmpty() ? QStringLiteral("vtt-test") : password;
}

// Locks the keyring's default collection (no prompt).
bool lockDefaultCollection()
{
    QDBusInterface secrets(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"));
    const QDBusReply<QDBusObjectPath> collection = secrets.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    if (!collection.isValid())
        return false;
    const QDBusMessage locked =
        secrets.call(QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{collection.value()}));
    return locked.type() == QDBusMessage::ReplyMessage;
}

// A locked collection: a read says so without prompting (never "no item"),
// and the unlock waits on the desktop's prompt: dismissed, it is still
// locked; answered, the item reads.
TEST_F(SecretServiceStoreTest, ALockedItemIsToldFromNoItemAndUnlockedThroughThePrompt)
{
    const QByteArray secret = test::keyringTestSecret("locked");
    ASSERT_TRUE(store.store(service, account, secret).isSuccess());
    test::KeyringPrompter prompter(QStringLiteral(VTT_KEYRING_PROMPTER));
    ASSERT_TRUE(prompter.waitFor(QStringLiteral("ready")));
    ASSERT_TRUE(lockDefaultCollection());
    // However the test ends, the keyring is open again for the next one.
    struct Reopen {
        SecretServiceStore &store;
        test::KeyringPrompter &prompter;
        const QString &service;
        const QString &account;
        ~Reopen()
        {
            prompter.tell(QStringLiteral("password ") + keyringPassword());
            auto unlocking = std::async(std::launch::async, [this] { return store.unlock(service, account); });
            if (unlocking.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
                store.cancelRunningCall(); // a prompt that never came: the call gives up
        }
    } reopen{store, prompter, service, account};

    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "the prompt is answered" : "the prompt is dismissed");
        const auto read = store.read(service, account);
        ASSERT_TRUE(read.isFailure());
        EXPECT_EQ(read.error().code, SecureStore::locked) << read.error().description.toStdString();
        EXPECT_TRUE(store.read(service, QStringLiteral("no such account")).isSuccess()); // nothing there, nothing locked

        auto unlocking = std::async(std::launch::async, [&] { return store.unlock(service, account); });
        ASSERT_TRUE(prompter.waitFor(QStringLiteral("prompt password")));
        // While nobody answers, the unlock waits.
        EXPECT_EQ(unlocking.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        prompter.tell(answered ? QStringLiteral("password ") + keyringPassword() : QStringLiteral("dismiss"));
        ASSERT_EQ(unlocking.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        const auto unlocked = unlocking.get();
        ASSERT_TRUE(unlocked.isSuccess()) << unlocked.error().description.toStdString();
        EXPECT_EQ(unlocked.value(), answered);
    }
    EXPECT_EQ(store.read(service, account).value(), std::optional<QByteArray>(secret));
}

} // namespace
} // namespace vtt

namespace vtt {
namespace {

// The end-of-run search must be able to see a secret in a file.
TEST(KeyringSecretSearch, FindsBytesInNestedHiddenFiles)
{
    const QString folder = qEnvironmentVariable("HOME") + QStringLiteral("/.probe/deeper");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/.hidden"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("before needle-4711 after");
    file.close();
    EXPECT_EQ(test::filesContaining(qEnvironmentVariable("HOME"), "needle-4711"), QStringList{file.fileName()});
    EXPECT_TRUE(test::filesContaining(qEnvironmentVariable("HOME"), "needle-4712").isEmpty());
    QFile::remove(file.fileName());
}

} // namespace
} // namespace vtt
