// A keyring whose daemon stops answering after it unlocked (the process is
// stopped): the status item still comes up at once, the popover tells the
// user after the wait, a late answer signs in, a quit while a keyring call
// hangs ends the application, and a sign-in made meanwhile goes into the
// keyring once it answers.
#include <QElapsedTimer>
#include <csignal>
#include <cstdio>
#include <thread>

#include "support/Fixture.h"
#include "support/KeyringPrompter.h"

namespace {

// Stops the keyring daemon for its lifetime.
class StoppedKeyring {
public:
    explicit StoppedKeyring(qint64 pid) : m_pid(pid) { m_stopped = pid > 0 && ::kill(pid_t(pid), SIGSTOP) == 0; }
    ~StoppedKeyring() { resume(); }
    bool stopped() const { return m_stopped; }
    void resume()
    {
        if (m_stopped)
            ::kill(pid_t(m_pid), SIGCONT);
        m_stopped = false;
    }

private:
    qint64 m_pid;
    bool m_stopped = false;
};

} // namespace

using KeyringEndToEnd = SignedInEndToEndTest;

TEST_F(KeyringEndToEnd, AKeyringThatDoesNotAnswerHoldsUpNeitherTheStatusItemNorTheQuit)
{

    for (const bool lateAnswer : {false, true}) {
        SCOPED_TRACE(lateAnswer ? "the keyring answers late" : "the keyring never answers");
        service.clearRequests();
        StoppedKeyring keyring(desktop.keyringPid());
        ASSERT_TRUE(keyring.stopped());
        AppProcess app(desktop, resources);
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(waitUntil([&] { return !desktop.trayIconsOf(app.pid()).isEmpty(); }, 20s)) << app.output().toStdString();
        const qint64 toStatusItem = clock.elapsed();
        // After the wait the popover opens by itself and tells the user.
        ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 20s)) << app.output().toStdString();
        const qint64 toNotice = clock.elapsed();
        EXPECT_FALSE(desktop.screenshot(lateAnswer ? QStringLiteral("e2e-keyring-silent-before-late-answer")
                                                   : QStringLiteral("e2e-keyring-silent"))
                         .isEmpty());
        std::printf("[keyring] status item after %lld ms, notice after %lld ms\n", toStatusItem, toNotice);
        EXPECT_TRUE(service.requestsTo("GET", "/v1/trovs").empty()); // not signed in yet

        if (lateAnswer) {
            keyring.resume();
            // The stored session signs in: its synchronisation lists the items.
            ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("GET", "/v1/trovs").empty(); }, 20s))
                << app.output().toStdString();
            EXPECT_EQ(service.requestsTo("GET", "/v1/trovs").front().header("Authorization").value_or(""),
                      "Bearer token-e2e");
            EXPECT_TRUE(waitUntil([&] { return app.visibleWindows().isEmpty(); }, 10s)); // the login popover went
            continue;
        }
        // Exit from the status menu (its last entry) while the call hangs.
        ASSERT_TRUE(openLoginStatusMenu(desktop, app)) << app.output().toStdString();
        for (int i = 0; i < 5; ++i)
            desktop.key(QStringLiteral("Down"));
        desktop.key(QStringLiteral("Return"));
        clock.restart();
        ASSERT_TRUE(app.waitForExit(15s)) << app.output().toStdString();
        std::printf("[keyring] quit ended after %lld ms\n", clock.elapsed());
        EXPECT_EQ(app.exitCode(), 0);
    }
}

// A sign-in made while the keyring is silent stays in memory until the
// keyring answers; then it is written there (over the earlier run's
// session, which the late answer does not bring back), so the next start is
// signed in as that user.
TEST_F(KeyringEndToEnd, ASignInWhileTheKeyringIsSilentIsStoredOnceItAnswers)
{
    service.route("POST", "/v1/user/login", LoopbackService::Response::json(R"({"token":"token-typed"})"));
    const auto listedWith = [&](const std::string &token) {
        for (const auto &request : service.requestsTo("GET", "/v1/trovs"))
            if (request.header("Authorization").value_or("") == "Bearer " + token)
                return true;
        return false;
    };
    StoppedKeyring keyring(desktop.keyringPid());
    ASSERT_TRUE(keyring.stopped());
    {
        AppProcess app(desktop, resources);
        ASSERT_TRUE(app.start());
        // The login popover with the keyring's notice, after the wait.
        ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 20s)) << app.output().toStdString();
        desktop.waitUntilQuiet();
        desktop.type(QStringLiteral("ada@example.com"));
        desktop.key(QStringLiteral("Tab"));
        desktop.type(QStringLiteral("correct horse"));
        desktop.key(QStringLiteral("Return"));
        ASSERT_TRUE(waitUntil([&] { return listedWith("token-typed"); }, 20s)) << app.output().toStdString();

        keyring.resume();
        EXPECT_TRUE(waitUntil(
            [&] { return desktop.secret(kBundle, QStringLiteral("accessToken")) == QStringLiteral("token-typed"); }, 20s))
            << app.output().toStdString();
        // The late answer brought back nobody: no listing with the earlier token.
        EXPECT_FALSE(listedWith("token-e2e"));
        app.stop();
    }
    service.clearRequests();
    AppProcess restarted(desktop, resources);
    ASSERT_TRUE(restarted.start());
    EXPECT_TRUE(waitUntil([&] { return listedWith("token-typed"); }, 30s)) << restarted.output().toStdString();
    EXPECT_FALSE(listedWith("token-e2e"));
}

namespace {

// Locks the desktop's default keyring collection (as at a new login whose
// keyring the login did not unlock).
bool lockKeyring(const Desktop &desktop)
{
    const CommandResult alias = desktop.run(
        QStringLiteral("dbus-send"),
        {QStringLiteral("--session"), QStringLiteral("--print-reply=literal"), QStringLiteral("--dest=org.freedesktop.secrets"),
         QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service.ReadAlias"),
         QStringLiteral("string:default")});
    const QString collection = QString::fromUtf8(alias.output).trimmed();
    if (alias.exitCode != 0 || !collection.startsWith(QLatin1Char('/')))
        return false;
    return desktop
               .run(QStringLiteral("dbus-send"),
                    {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.secrets"),
                     QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                     QStringLiteral("array:objpath:") + collection})
               .exitCode
        == 0;
}

// Presses the key, again (at most three times) while the screen shows no
// sign of it.
bool pressUntilTheScreenChanges(const Desktop &desktop, const QString &key)
{
    for (int attempt = 0; attempt < 3; ++attempt)
        if (desktop.waitForChangeAfter([&] { desktop.key(key); }, 5s))
            return true;
    return false;
}

} // namespace

// A locked keyring at start: the application waits on its unlock prompt
// (no popover opens over it, however long it takes), and an unlock signs in
// without a restart. A dismissed prompt shows the locked notice, whose Try
// Again brings the prompt back and whose Log In Anyway shows the sign-in.
TEST_F(KeyringEndToEnd, ALockedKeyringWaitsForItsPromptAndIsNeverTakenForASignOut)
{
    const auto listedWithToken = [&] {
        for (const auto &request : service.requestsTo("GET", "/v1/trovs"))
            if (request.header("Authorization").value_or("") == "Bearer token-e2e")
                return true;
        return false;
    };
    for (const bool dismissFirst : {false, true}) {
        SCOPED_TRACE(dismissFirst ? "the prompt is dismissed first" : "the prompt unlocks it");
        service.clearRequests();
        KeyringPrompter prompter(QStringLiteral(VTT_KEYRING_PROMPTER), desktop.environment());
        ASSERT_TRUE(prompter.waitFor(QStringLiteral("ready")));
        ASSERT_TRUE(lockKeyring(desktop));
        AppProcess app(desktop, resources);
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(waitUntil([&] { return !desktop.trayIconsOf(app.pid()).isEmpty(); }, 20s)) << app.output().toStdString();
        ASSERT_TRUE(prompter.waitFor(QStringLiteral("prompt password"))) << app.output().toStdString();
        // Past the wait for a silent keyring: still nothing over the prompt.
        std::this_thread::sleep_for(std::chrono::milliseconds(int(1000 * 4.5)));
        EXPECT_TRUE(app.visibleWindows().isEmpty()) << app.output().toStdString();
        EXPECT_FALSE(listedWithToken());
        if (!dismissFirst) {
            EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-keyring-locked-waiting")).isEmpty());
        }

        if (dismissFirst) {
            prompter.tell(QStringLiteral("dismiss"));
            ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 20s)) << app.output().toStdString();
            desktop.waitUntilQuiet();
            EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-keyring-locked-notice")).isEmpty());
            // Try Again has the focus (a key is pressed again only when the
            // popover showed no sign of the one before: it may not have had
            // the keyboard yet).
            ASSERT_TRUE(pressUntilTheScreenChanges(desktop, QStringLiteral("space")));
            ASSERT_TRUE(prompter.waitFor(QStringLiteral("prompt password"))) << app.output().toStdString();
            EXPECT_TRUE(waitUntil([&] { return app.visibleWindows().isEmpty(); }, 10s)); // the popover went
            prompter.tell(QStringLiteral("dismiss"));
            ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 20s)) << app.output().toStdString();
            desktop.waitUntilQuiet();
            ASSERT_TRUE(pressUntilTheScreenChanges(desktop, QStringLiteral("Tab"))); // to Log In Anyway
            ASSERT_TRUE(desktop.waitForChangeAfter([&] { desktop.key(QStringLiteral("space")); }));
            EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-keyring-locked-log-in-anyway")).isEmpty());
            EXPECT_FALSE(app.visibleWindows().isEmpty()); // the sign-in, with the locked keyring's line
            EXPECT_FALSE(listedWithToken());
            app.stop();
            continue;
        }
        prompter.tell(QStringLiteral("password vtt-e2e"));
        // Signed in with the stored session, no restart: the listing carries its token.
        ASSERT_TRUE(waitUntil(listedWithToken, 20s)) << app.output().toStdString();
        EXPECT_TRUE(app.visibleWindows().isEmpty());
        app.stop();
    }
}
