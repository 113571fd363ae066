// The service ends a session behind the user in the real application: a new
// LaTeX item and an edited formula the service has not taken yet are kept
// aside for the account while the store is emptied, the login screen says
// why the session ended, and nothing is lost when the process is then
// killed. Another account signs in and neither gets nor sends them; the same
// account's next sign-in sends each once. And a process killed in the middle
// of the sign-out, before its store was emptied: the next sign-in of another
// account neither shows nor sends the first one's items; the same account's
// loses nothing after the service's sign-out, and after the user's own
// finds what the user chose to lose gone.
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <csignal>
#include <sys/stat.h>

#include "support/AccountService.h"
#include "support/Fixture.h"
#include "support/KeptChangesSteps.h"
#include "support/ResultScreens.h"
#include "support/SignInSteps.h"

namespace {

const QString kKeptAnn = QStringLiteral("ann@example.com");
const QString kKeptBea = QStringLiteral("bea@example.org");
const QString kKeptOldFormula = QStringLiteral("x^{2}");
const QString kKeptEditedFormula = QStringLiteral("y^{3}+1");
const QString kKeptNewFormula = QStringLiteral("a+b=c");

QJsonObject keptBodyOf(const LoopbackService::Request &request)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}

// The service ends Bea's session, and Ann signs in again with her new token.
void endBeasSessionThenSignAnnIn(Desktop &desktop, LoopbackService &service, AccountService &accounts, AppProcess &app)
{
    endSessionThenSignIn(desktop, service, accounts, app, kKeptBea, "token-bea-2", kKeptAnn, "token-ann-2");
}

} // namespace

using KeptChangesEndToEnd = ServiceEndToEndTest;

TEST_F(KeptChangesEndToEnd, TheUnsyncedWorkOfARefusedSessionIsSentOnceAtTheSameAccountsNextSignIn)
{
    AccountService accounts(service);
    accounts.addAccount(kKeptAnn, "token-ann-1", QStringLiteral("ann"), false);
    accounts.addAccount(kKeptBea, "token-bea-1", QStringLiteral("bea"), false);
    const QString edited = accounts.addItem("token-ann-1", QStringLiteral("\\(x^{2}\\)"), kKeptOldFormula);
    accounts.addItem("token-bea-1", QStringLiteral("y_1"));
    // Passes ten times as often, so that each step's pass comes soon.
    const auto frequentPasses = resourcesWith({{QStringLiteral("TestIntervalScale"), 0.1}});

    auto app = std::make_unique<AppProcess>(desktop, *frequentPasses);
    ASSERT_TRUE(app->start());
    signIn(desktop, *app, service, kKeptAnn, "token-ann-1", false);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == 1; }, 60s)) << app->output().toStdString();
    desktop.waitUntilQuiet();

    // The service takes no change for now.
    accounts.refuseChanges(true);
    // The account's item edited: the history's item, Return on its formula.
    ASSERT_TRUE(openPopover(desktop, *app)) << app->output().toStdString();
    QRect popover = desktop.windowGeometry(largestWindow(desktop, *app).value_or(0));
    desktop.waitForChangeAfter([&] { desktop.click(QPoint(popover.left() + 180, popover.top() + 250)); });
    ASSERT_TRUE(waitUntil([&] { return clipboard(desktop).contains(kKeptOldFormula); }, 30s))
        << clipboard(desktop).toStdString() << app->output().toStdString();
    desktop.waitForChangeAfter([&] { desktop.key(QStringLiteral("Return")); });
    desktop.key(QStringLiteral("ctrl+a"));
    desktop.run(QStringLiteral("xdotool"),
                {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), kKeptEditedFormula});
    desktop.key(QStringLiteral("shift+Return"));
    desktop.waitUntilQuiet();
    desktop.key(QStringLiteral("Escape"));
    ASSERT_TRUE(waitUntil([&] { return app->visibleWindows().isEmpty(); }, 10s));
    // A new item from the LaTeX editor.
    ASSERT_TRUE(openWithHotKey(desktop, *app, QStringLiteral("ctrl+super+l"))) << app->output().toStdString();
    desktop.waitUntilQuiet();
    popover = desktop.windowGeometry(*largestWindow(desktop, *app));
    desktop.click(QPoint(popover.left() + 200, popover.top() + 120));
    desktop.waitUntilQuiet();
    desktop.type(kKeptNewFormula);
    desktop.key(QStringLiteral("shift+Return"));
    ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == 2; }, 15s)) << app->output().toStdString();
    const std::string editedPath = "/v1/trovs/" + edited.toStdString();
    ASSERT_TRUE(waitUntil([&] {
        return !keptSentWith(service, "POST", "/v1/trovs/text", "token-ann-1").empty() &&
               !keptSentWith(service, "PATCH", editedPath, "token-ann-1").empty();
    }, 60s)) << app->output().toStdString();

    desktop.waitUntilQuiet();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-kept-changes-unsynced")).isEmpty());

    // The service ends the session: the next listing is refused, and the
    // failure shows.
    const std::size_t listed = keptSentWith(service, "GET", "/v1/trovs", "token-ann-1").size();
    accounts.renewToken(kKeptAnn, "token-ann-2");
    ASSERT_TRUE(waitUntil([&] { return keptSentWith(service, "GET", "/v1/trovs", "token-ann-1").size() > listed; }, 30s));
    ASSERT_TRUE(waitUntil([&] { return largestWindow(desktop, *app).has_value(); }, 10s)) << app->output().toStdString();
    const QImage failure = desktop.grab();
    EXPECT_TRUE(failure.save(QDir(qEnvironmentVariable("VTT_SCREENSHOT_DIR", QStringLiteral("."))).filePath(
        QStringLiteral("e2e-kept-changes-failure.png"))));
    ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == 0 && !keptFiles(desktop).isEmpty(); }, 60s))
        << app->output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-kept-changes-cleared")).isEmpty());
    EXPECT_EQ(keptFiles(desktop).size(), 1);
    EXPECT_EQ(keptModeOf(keptFolder(desktop)), 0700u);
    EXPECT_EQ(keptModeOf(keptFolder(desktop) + u'/' + keptFiles(desktop).value(0)), 0600u);
    // The login screen opens with why.
    ASSERT_TRUE(waitUntil([&] { return !desktop.secret(kBundle, QStringLiteral("accessToken")).has_value(); }, 20s));
    settle(2s); // the signed-out flow opens the login popover a second after the switch
    ASSERT_TRUE(waitUntil([&] { return largestWindow(desktop, *app).has_value(); }, 20s)) << app->output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-kept-changes-signed-out")).isEmpty());

    // Killed before anyone signs in again.
    killKeptApp(*app);
    accounts.refuseChanges(false);
    app = std::make_unique<AppProcess>(desktop, *frequentPasses);
    ASSERT_TRUE(app->start());

    // Another account: its own item only, none of Ann's work sent.
    signIn(desktop, *app, service, kKeptBea, "token-bea-1", false);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == 1; }, 60s)) << app->output().toStdString();
    const std::size_t beaListings = keptSentWith(service, "GET", "/v1/trovs", "token-bea-1").size();
    ASSERT_TRUE(waitUntil([&] { return keptSentWith(service, "GET", "/v1/trovs", "token-bea-1").size() >= beaListings + 2; }, 60s));
    EXPECT_EQ(storedIds(desktop), QStringList{QStringLiteral("bea-1")});
    EXPECT_TRUE(keptSentWith(service, "POST", "/v1/trovs/text", "token-bea-1").empty());
    EXPECT_TRUE(keptSentWith(service, "PATCH", "/v1/trovs/", "token-bea-1", LoopbackService::Match::Prefix).empty());
    EXPECT_EQ(keptFiles(desktop).size(), 1);
    // Bea's session ends too, with nothing of hers to keep; then Ann again:
    // her two changes go out once each, with what she typed.
    endBeasSessionThenSignAnnIn(desktop, service, accounts, *app);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([&] {
        return !keptSentWith(service, "POST", "/v1/trovs/text", "token-ann-2").empty() &&
               !keptSentWith(service, "PATCH", editedPath, "token-ann-2").empty();
    }, 60s)) << app->output().toStdString();
    const std::size_t annListings = keptSentWith(service, "GET", "/v1/trovs", "token-ann-2").size();
    ASSERT_TRUE(waitUntil([&] { return keptSentWith(service, "GET", "/v1/trovs", "token-ann-2").size() >= annListings + 2; }, 60s));
    const auto creations = keptSentWith(service, "POST", "/v1/trovs/text", "token-ann-2");
    ASSERT_EQ(creations.size(), 1u);
    EXPECT_EQ(keptBodyOf(creations.front()).value("latex").toString(), kKeptNewFormula) << creations.front().body;
    const auto changes = keptSentWith(service, "PATCH", editedPath, "token-ann-2");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(keptBodyOf(changes.front()).value("latex").toString(), kKeptEditedFormula) << changes.front().body;
    EXPECT_EQ(accounts.item("token-ann-2", edited).value_or(QJsonObject()).value("latex").toString(), kKeptEditedFormula);
    EXPECT_EQ(accounts.ids("token-ann-2").size(), 2);
    EXPECT_TRUE(waitUntil([&] { return storedCount(desktop) == 2; }, 30s)) << storedIds(desktop).join(' ').toStdString();
    EXPECT_TRUE(keptFiles(desktop).isEmpty());
    EXPECT_TRUE(storeRows(desktop, QStringLiteral("SELECT \"id\" FROM \"ManagedTrov\" WHERE \"createdLocalOnly\" OR "
                                                  "\"updatedLocally\" OR \"deletedLocally\";"))
                    .isEmpty());
    if (openPopover(desktop, *app)) {
        EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-kept-changes-history-after")).isEmpty());
    }
    EXPECT_TRUE(app->isRunning());
}

namespace {

enum class SignOut { forced, user };

// Ann signs in, types a new item the service does not take, and the service
// ends her session (or she signs out from the status menu, losing the item
// as its question says); the process is killed once the session is cleared
// and before the store is emptied.
void killAnnsSignOutBeforeTheStoreIsEmptied(Desktop &desktop, LoopbackService &service, AccountService &accounts,
                                            const TestResources &resources, SignOut kind)
{
    AppProcess app(desktop, resources);
    ASSERT_TRUE(app.start());
    signIn(desktop, app, service, kKeptAnn, "token-ann-1", false);
    if (testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == 1; }, 60s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    accounts.refuseChanges(true);
    typeNewLatexItem(desktop, app, service, kKeptNewFormula, "token-ann-1");
    if (testing::Test::HasFatalFailure())
        return;
    ASSERT_EQ(storedCount(desktop), 2);

    if (kind == SignOut::user) {
        // Log Out is the status menu's second entry from the bottom, and
        // the question's first button.
        ASSERT_TRUE(openStatusMenu(desktop, app));
        const qsizetype windows = app.visibleWindows().size();
        desktop.key(QStringLiteral("Up"));
        desktop.key(QStringLiteral("Up"));
        desktop.key(QStringLiteral("Return"));
        ASSERT_TRUE(waitUntil([&] { return app.visibleWindows().size() >= windows; }, 20s));
        desktop.waitUntilQuiet();
        EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-kept-changes-sign-out-question")).isEmpty());
        desktop.key(QStringLiteral("Return"));
    } else {
        accounts.renewToken(kKeptAnn, "token-ann-2");
    }
    ASSERT_TRUE(waitUntil([&] { return !desktop.secret(kBundle, QStringLiteral("accessToken")).has_value(); }, 60s))
        << app.output().toStdString();
    // Stopped at once, so the store is looked at as the kill finds it.
    ::kill(static_cast<pid_t>(app.pid()), SIGSTOP);
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-kept-changes-killed-while-signing-out")).isEmpty());
    const int left = storedCount(desktop);
    killKeptApp(app);
    ASSERT_EQ(left, 2) << "the kill came after the store was emptied";
    accounts.refuseChanges(false);
    if (kind == SignOut::user)
        accounts.renewToken(kKeptAnn, "token-ann-2");
}

// Ann's typed item, sent once with her new token, and the two stored.
void expectAnnsWorkSentOnce(Desktop &desktop, LoopbackService &service, AppProcess &app)
{
    expectKeptCreationSentOnce(desktop, service, app, kKeptAnn, kKeptNewFormula, "token-ann-2");
    EXPECT_TRUE(keptFiles(desktop).isEmpty());
}

// Ann's typed item, which her own sign-out's question said would be lost:
// two listings with her new token, and it is neither sent nor stored.
void expectAnnsLostWorkNeverSent(Desktop &desktop, LoopbackService &service, AppProcess &app)
{
    ASSERT_TRUE(waitUntil([&] { return keptSentWith(service, "GET", "/v1/trovs", "token-ann-2").size() >= 2; }, 60s))
        << app.output().toStdString();
    EXPECT_TRUE(keptSentWith(service, "POST", "/v1/trovs/text", "token-ann-2").empty());
    EXPECT_TRUE(waitUntil([&] { return storedIds(desktop) == QStringList{QStringLiteral("ann-1")}; }, 30s))
        << storedIds(desktop).join(' ').toStdString();
    EXPECT_TRUE(storeRows(desktop, QStringLiteral("SELECT \"id\" FROM \"ManagedTrov\" WHERE \"createdLocalOnly\";")).isEmpty());
    EXPECT_TRUE(keptFiles(desktop).isEmpty());
}

} // namespace

// Ann's sign-out killed before its store was emptied, then the next start
// with the sign-in of the account given.
class KilledSignOutEndToEnd : public KeptChangesEndToEnd {
protected:
    std::unique_ptr<AppProcess> signInAfterAKilledSignOut(const QString &email, const std::string &token,
                                                          SignOut kind = SignOut::forced)
    {
        accounts.addAccount(kKeptAnn, "token-ann-1", QStringLiteral("ann"), false);
        accounts.addAccount(kKeptBea, "token-bea-1", QStringLiteral("bea"), false);
        accounts.addItem("token-ann-1", QStringLiteral("\\(x^{2}\\)"), kKeptOldFormula);
        accounts.addItem("token-bea-1", QStringLiteral("y_1"));
        killAnnsSignOutBeforeTheStoreIsEmptied(desktop, service, accounts, *frequentPasses, kind);
        if (HasFatalFailure())
            return nullptr;
        auto app = std::make_unique<AppProcess>(desktop, *frequentPasses);
        EXPECT_TRUE(app->start());
        signIn(desktop, *app, service, email, token, false);
        if (HasFatalFailure())
            return nullptr;
        return app;
    }

    void expectAnotherAccountToGetNothingOfIt(SignOut kind);

    AccountService accounts{service};
    std::unique_ptr<TestResources> frequentPasses = resourcesWith({{QStringLiteral("TestIntervalScale"), 0.1}});
};

// Bea: her own item only, in the store and in the history; none of Ann's
// sent. Then her session ends, and Ann's next sign-in sends her typed item
// once after the service's sign-out, and never after her own, whose
// question said it would be lost.
void KilledSignOutEndToEnd::expectAnotherAccountToGetNothingOfIt(SignOut kind)
{
    const auto app = signInAfterAKilledSignOut(kKeptBea, "token-bea-1", kind);
    if (!app)
        return;
    ASSERT_TRUE(waitUntil([&] { return keptSentWith(service, "GET", "/v1/trovs", "token-bea-1").size() >= 2; }, 60s))
        << app->output().toStdString();
    EXPECT_EQ(storedIds(desktop), QStringList{QStringLiteral("bea-1")});
    EXPECT_TRUE(keptSentWith(service, "POST", "/v1/trovs/text", "token-bea-1").empty());
    EXPECT_EQ(keptFiles(desktop).size(), kind == SignOut::forced ? 1 : 0);
    if (openPopover(desktop, *app)) {
        EXPECT_FALSE(desktop.screenshot(kind == SignOut::forced ? QStringLiteral("e2e-kept-changes-killed-other-account")
                                                                 : QStringLiteral("e2e-kept-changes-killed-user-other-account"))
                         .isEmpty());
    }
    desktop.key(QStringLiteral("Escape"));
    endBeasSessionThenSignAnnIn(desktop, service, accounts, *app);
    if (HasFatalFailure())
        return;
    if (kind == SignOut::forced)
        expectAnnsWorkSentOnce(desktop, service, *app);
    else
        expectAnnsLostWorkNeverSent(desktop, service, *app);
    EXPECT_TRUE(app->isRunning());
}

TEST_F(KilledSignOutEndToEnd, AnotherAccountGetsNothingOfWhatTheServicesSignOutLeft)
{
    expectAnotherAccountToGetNothingOfIt(SignOut::forced);
}

TEST_F(KilledSignOutEndToEnd, AnotherAccountGetsNothingOfWhatTheUsersSignOutLeft)
{
    expectAnotherAccountToGetNothingOfIt(SignOut::user);
}

// Her own sign-out, killed while the store was being cleared: her next
// sign-in finishes the clearing, and what she chose to lose stays lost.
TEST_F(KilledSignOutEndToEnd, TheSameAccountsOwnSignOutIsFinishedAtItsNextSignIn)
{
    const auto app = signInAfterAKilledSignOut(kKeptAnn, "token-ann-2", SignOut::user);
    if (!app)
        return;
    expectAnnsLostWorkNeverSent(desktop, service, *app);
    if (openPopover(desktop, *app)) {
        EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-kept-changes-killed-user-same-account")).isEmpty());
    }
    EXPECT_TRUE(app->isRunning());
}

TEST_F(KilledSignOutEndToEnd, TheSameAccountLosesNothing)
{
    const auto app = signInAfterAKilledSignOut(kKeptAnn, "token-ann-2");
    if (!app)
        return;
    expectAnnsWorkSentOnce(desktop, service, *app);
    EXPECT_TRUE(storedIds(desktop).contains(QStringLiteral("ann-1"))) << storedIds(desktop).join(' ').toStdString();
    if (openPopover(desktop, *app)) {
        EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-kept-changes-killed-same-account")).isEmpty());
    }
    EXPECT_TRUE(app->isRunning());
}
