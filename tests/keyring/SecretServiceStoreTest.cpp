// The Secret Service store against a real keyring daemon on a private session
// bus (scripts/test.sh starts both). The whole suite also proves that no
// secret written through it lands in a file of the temporary home.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include "platform/SecureStore.h"
#include "KeyringSecrets.h"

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
