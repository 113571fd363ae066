// What the real application says about the changes it kept for an account
// when they cannot go back as they are: a kept file that does not read
// (put in place damaged, at the start and again while signed in) is moved
// aside, never overwritten, and the account's sign-in says where it is; a
// restore the store refuses at the sign-in (the data folder on a full
// tmpfs) is said once, and the changes go in and are sent once there is
// room again. No notification server answers on this desktop: the notices
// are shown in the failure view as well.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "support/AccountService.h"
#include "support/Fixture.h"
#include "support/KeptChangesSteps.h"
#include "support/ResultScreens.h"
#include "support/SignInSteps.h"
#include "support/SmallDisk.h"

namespace {

const QString kNoticeAnn = QStringLiteral("ann@example.com");
const QString kNoticeFormula = QStringLiteral("a+b=c");
const QString kUnreadableNotice = QStringLiteral("The changes kept for this account could not be read. The file is kept at ");
const QString kRefusedNotice = QStringLiteral("The changes kept for this account could not be put back: the disk is full. "
                                              "They stay kept and are tried again before the next synchronisation.");
const QByteArray kDamaged("\xa5\x01not a kept file", 17);
// The application's line for a notice no notification server took.
const QString kShownInApp = QStringLiteral("notice shown in the application's window: ");

// The account's kept files moved aside.
QStringList setAside(const Desktop &desktop, const QString &email)
{
    const QString name = QFileInfo(keptFileOf(desktop, email)).completeBaseName();
    QStringList found;
    for (const QString &entry :
         QDir(keptFolder(desktop)).entryList({name + QStringLiteral(".unreadable-*.cbor")}, QDir::Files, QDir::Name))
        found << keptFolder(desktop) + u'/' + entry;
    return found;
}

QByteArray noticeContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void putDamagedFile(const Desktop &desktop, const QString &email)
{
    ASSERT_TRUE(QDir().mkpath(keptFolder(desktop)));
    QFile file(keptFileOf(desktop, email));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(kDamaged), kDamaged.size());
}

} // namespace

// Ann with one item on the service, the passes ten times as often, and the
// desktop's notifications read off its bus.
class KeptChangesNoticesEndToEnd : public ServiceEndToEndTest {
protected:
    void SetUp() override
    {
        ServiceEndToEndTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        accounts.addAccount(kNoticeAnn, "token-ann-1", QStringLiteral("ann"), false);
        accounts.addItem("token-ann-1", QStringLiteral("\\(x^{2}\\)"), QStringLiteral("x^{2}"));
        ASSERT_TRUE(notifications.start(desktop));
    }

    // Ann types a new item the service refuses, and the service ends her
    // session: the item is kept aside for her, and she signs in again.
    void keepANewItemThenSignInAgain(AppProcess &app)
    {
        accounts.refuseChanges(true);
        typeNewLatexItem(desktop, app, service, kNoticeFormula, "token-ann-1");
        if (HasFatalFailure())
            return;
        accounts.refuseChanges(false);
        endSessionThenSignIn(desktop, service, accounts, app, kNoticeAnn, "token-ann-2", kNoticeAnn, "token-ann-2");
    }
    // The item typed, sent once with the new token, and stored with Ann's.
    void expectTheKeptItemSentOnce(AppProcess &app)
    {
        expectKeptCreationSentOnce(desktop, service, app, kNoticeAnn, kNoticeFormula, "token-ann-2");
    }

    AccountService accounts{service};
    DesktopNotifications notifications;
    std::unique_ptr<TestResources> frequentPasses = resourcesWith({{QStringLiteral("TestIntervalScale"), 0.1}});
};

TEST_F(KeptChangesNoticesEndToEnd, AKeptFileThatDoesNotReadIsMovedAsideAndToldAtTheSignIn)
{
    // Damaged before the start: Ann's sign-in moves it aside and says where.
    putDamagedFile(desktop, kNoticeAnn);
    if (HasFatalFailure())
        return;
    AppProcess app(desktop, *frequentPasses);
    ASSERT_TRUE(app.start());
    signIn(desktop, app, service, kNoticeAnn, "token-ann-1", false);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([&] { return notifications.count(kUnreadableNotice) == 1; }, 30s)) << notifications.text().toStdString();
    QStringList aside = setAside(desktop, kNoticeAnn);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(notifications.text().contains(kUnreadableNotice + aside.front() + u'.')) << notifications.text().toStdString();
    // No server took it: the failure view says it.
    ASSERT_TRUE(waitUntil([&] {
        return app.output().contains(kShownInApp + kUnreadableNotice + aside.front()) && failureView(desktop, app);
    }, 20s)) << app.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-kept-notices-unreadable-in-the-application")).isEmpty());
    EXPECT_EQ(noticeContents(aside.front()), kDamaged);
    EXPECT_EQ(keptModeOf(aside.front()), 0600u);
    EXPECT_FALSE(QFileInfo::exists(keptFileOf(desktop, kNoticeAnn)));
    ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == 1; }, 60s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-kept-notices-unreadable-at-sign-in")).isEmpty());

    // Damaged again while she is signed in: the forced sign-out moves it
    // aside and writes her new item fresh; her next sign-in says where the
    // damaged one is (once) and sends the item once.
    putDamagedFile(desktop, kNoticeAnn);
    if (HasFatalFailure())
        return;
    keepANewItemThenSignInAgain(app);
    if (HasFatalFailure())
        return;
    expectTheKeptItemSentOnce(app);
    aside = setAside(desktop, kNoticeAnn);
    ASSERT_EQ(aside.size(), 2);
    EXPECT_EQ(noticeContents(aside.back()), kDamaged);
    EXPECT_EQ(keptModeOf(aside.back()), 0600u);
    ASSERT_TRUE(waitUntil([&] { return notifications.count(kUnreadableNotice) == 2; }, 30s)) << notifications.text().toStdString();
    EXPECT_TRUE(notifications.text().contains(kUnreadableNotice + aside.back() + u'.')) << notifications.text().toStdString();
    // The application shows it once no server has taken it, which it
    // learns only when the notification's wait ends.
    ASSERT_TRUE(waitUntil([&] { return app.output().contains(kShownInApp + kUnreadableNotice + aside.back()); }, 20s))
        << app.output().toStdString();
    desktop.waitUntilQuiet();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-kept-notices-unreadable-after-sign-out")).isEmpty());
    EXPECT_EQ(notifications.count(kUnreadableNotice), 2);
    EXPECT_EQ(app.output().count(kShownInApp + kUnreadableNotice), 2) << app.output().toStdString();
    EXPECT_FALSE(app.output().contains(QStringLiteral("notice shown in an alert"))) << app.output().toStdString();
    EXPECT_TRUE(app.isRunning());
}

TEST_F(KeptChangesNoticesEndToEnd, ARestoreTheFullDiskRefusesIsToldAndTriedAgainUntilThereIsRoom)
{
    SmallDisk disk(desktop.dataHome() + u'/' + kBundle);
    if (!disk.mounted())
        GTEST_SKIP() << "this run cannot mount a tmpfs";
    AppProcess app(desktop, *frequentPasses);
    ASSERT_TRUE(app.start());
    signIn(desktop, app, service, kNoticeAnn, "token-ann-1", false);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == 1; }, 60s)) << app.output().toStdString();
    desktop.waitUntilQuiet();

    // The disk fills once the new item is kept aside, before Ann is back.
    accounts.refuseChanges(true);
    typeNewLatexItem(desktop, app, service, kNoticeFormula, "token-ann-1");
    if (HasFatalFailure())
        return;
    accounts.refuseChanges(false);
    endSessionThenSignIn(desktop, service, accounts, app, kNoticeAnn, "token-ann-2", kNoticeAnn, "token-ann-2", [&] {
        ASSERT_TRUE(QFileInfo::exists(keptFileOf(desktop, kNoticeAnn)));
        disk.fill();
    });
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([&] { return notifications.count(kRefusedNotice) == 1; }, 30s)) << notifications.text().toStdString();
    EXPECT_TRUE(QFileInfo::exists(keptFileOf(desktop, kNoticeAnn)));
    // At once: the history's spinner keeps the desktop from going quiet.
    settle(1s);
    EXPECT_TRUE(desktop.grab().save(QDir(qEnvironmentVariable("VTT_SCREENSHOT_DIR", QStringLiteral(".")))
                                         .filePath(QStringLiteral("e2e-kept-notices-restore-refused.png"))));
    // Passes come and go while the disk stays full: said once, nothing sent.
    settle(5s);
    EXPECT_EQ(notifications.count(kRefusedNotice), 1);
    EXPECT_TRUE(keptSentWith(service, "POST", "/v1/trovs/text", "token-ann-2").empty());
    EXPECT_TRUE(QFileInfo::exists(keptFileOf(desktop, kNoticeAnn)));

    disk.makeRoom();
    expectTheKeptItemSentOnce(app);
    EXPECT_EQ(notifications.count(kRefusedNotice), 1);
    if (openPopover(desktop, app)) {
        EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-kept-notices-restored-after-room")).isEmpty());
    }
    EXPECT_TRUE(app.isRunning());
}
