// A keyring whose daemon stops answering after it unlocked (the process is
// stopped): the status item still comes up at once, the popover tells the
// user after the wait, a late answer signs in, a quit while a keyring call
// hangs ends the application, and a sign-in made meanwhile goes into the
// keyring once it answers.
#include <QElapsedTimer>
#include <csignal>
#include <cstdio>

#include "support/Fixture.h"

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
