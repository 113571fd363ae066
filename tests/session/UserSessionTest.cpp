/*
 * Drives a user session with a fake service, a counting storage and a clock that moves only on
 * command. A test lets a timer fire or calls a session method, takes the queued request, and
 * answers it by hand. It then checks three effects: the session's own values, the number of saves
 * or clears, and the notifications. Those are posted later through the event loop, so
 * drainMainQueue() has to run before they are counted.
 */
#include <QCoreApplication>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include "SessionFakes.h"
#include "foundation/UserSession.h"
#include "platform/NotificationCenter.h"
#include "platform/Scheduler.h"
#include "support/WaitUntil.h"

namespace vtt {
namespace {

using test::CountingStorage;
using test::FakeUserApi;
using ErrorType = VantrelApiError::ErrorType;

// Broken text becomes an empty object, which the session reads as a missing key and so as no
// consent.
QJsonObject sessionObject(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Sessions made in one test share the service and the storage, so a test that makes several must
// reset the tallies and the queue between them.
class UserSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The empty name subscribes to notifications of every name, so the callback keeps only the
        // session's own by their prefix.
        observer = NotificationCenter::defaultCenter().addObserver(
            QString(), [this](const Notification &n) {
                if (n.name.startsWith(QLatin1String("didChangeUser")))
                    posted.push_back(n);
            });
    }
    void TearDown() override
    {
        // The callback holds a pointer to this fixture, so it must be gone before the fixture is
        // destroyed.
        NotificationCenter::defaultCenter().removeObserver(observer);
        UserSession::setCurrent(nullptr);
    }

    // Creating a session also schedules its first refresh. Nothing is fetched until the clock is
    // advanced, even by 0, so a test that leaves the clock alone sees only the calls it makes
    // itself.
    std::shared_ptr<UserSession> makeSession(bool consent = false, std::optional<UserSession::Info> info = {})
    {
        return UserSession::create({QStringLiteral("ada@example.com"), QStringLiteral("tok-1")},
                                   UserSession::RemoteSettings{consent}, UserSession::LocalSettings{}, std::move(info),
                                   std::nullopt, std::nullopt, storage, api);
    }
    // Runs the queued notification posts.
    void drainMainQueue()
    {
        // Several passes, so that an event posted while another is handled gets delivered too.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Answers every pending call of the refresh so the next fire starts clean.
    void answerAll(const QString &kind, const std::optional<QJsonObject> &answer, const std::optional<ApiError> &error = {})
    {
        // take() removes the call before its handler runs. The loop ends only if an answer doesn't
        // lead straight to another request of the same kind.
        while (api->count(kind) > 0)
            api->take(kind).jsonCompletion(answer, error);
    }

    // Declared first, so it is in place before any session starts a timer and outlives the other
    // members.
    ScopedManualClock manual;
    std::shared_ptr<FakeUserApi> api = std::make_shared<FakeUserApi>();
    std::shared_ptr<CountingStorage> storage = std::make_shared<CountingStorage>();
    NotificationCenter::Token observer;
    std::vector<Notification> posted;
};

TEST_F(UserSessionTest, RefreshesSettingsAndInfoAtOnceAndEveryTwelveHours)
{
    auto session = makeSession();
    EXPECT_EQ(api->calls.size(), 0u);
    // Advancing by 0 runs what is already due without moving time.
    manual.clock.advance(0);
    // No call is taken in this test, so from here on count() works as a running total.
    EXPECT_EQ(api->count(QStringLiteral("fetchSettings")), 1);
    EXPECT_EQ(api->count(QStringLiteral("fetchUserInfo")), 1);
    EXPECT_EQ(api->calls.front().token, QStringLiteral("tok-1"));

    // Twelve hours are 12 * 3600 = 43200 seconds. One second short of that nothing happens, and
    // the next second brings the second round.
    manual.clock.advance(43199);
    EXPECT_EQ(api->count(QStringLiteral("fetchSettings")), 1);
    manual.clock.advance(1);
    EXPECT_EQ(api->count(QStringLiteral("fetchSettings")), 2);
    EXPECT_EQ(api->count(QStringLiteral("fetchUserInfo")), 2);

    session->invalidateTimers();
    // Three more periods would have brought the total to 5; it stays at 2 because the timer is
    // gone.
    manual.clock.advance(3 * 43200);
    EXPECT_EQ(api->count(QStringLiteral("fetchSettings")), 2);

    // Restarting (after a refused sign-out) fires at once again.
    session->startRefreshTimer();
    manual.clock.advance(0);
    EXPECT_EQ(api->count(QStringLiteral("fetchSettings")), 3);
}

TEST_F(UserSessionTest, ReleasedSessionStopsItsTimersAndDropsLateAnswers)
{
    auto session = makeSession();
    // Starts the short timer too, so that both kinds are running when the session is released.
    session->startUserInfoRefresh(10, 60);
    manual.clock.advance(0);
    // Takes the timer's own request out of the way, so the next take() returns the one made by the
    // explicit call below.
    const auto pending = api->take(QStringLiteral("fetchSettings"));
    bool called = false;
    session->fetchUserSettings([&](std::optional<bool>, const std::optional<SessionError> &) { called = true; });
    auto late = api->take(QStringLiteral("fetchSettings"));
    // This must be the last owner. If a timer or a waiting handler held the session strongly, it
    // would live on and the checks below would fail.
    session.reset();

    const auto before = api->calls.size();
    // Long enough for the twelve-hour timer and for 720 periods of the 60-second one.
    manual.clock.advance(43200);
    EXPECT_EQ(api->calls.size(), before);
    // The handler is still called after the session is gone, so it has to notice that and neither
    // report to the caller nor save.
    late.jsonCompletion(sessionObject(R"({"improve_vantrel":true})"), std::nullopt);
    EXPECT_FALSE(called);
    EXPECT_EQ(storage->saves, 0);
}

// A save and a notification happen only if the value read differs from the one held. With consent
// already true, an answer of true reports true but saves nothing; an answer without the key reads
// as false, which is a change, so it saves once and posts once.
TEST_F(UserSessionTest, SettingsAnswersChangeConsentOnlyWhenItDiffers)
{
    struct Case {
        const char *why;
        bool consentBefore;
        const char *answer;
        bool consentAfter;
        bool changes;
    };
    const Case cases[] = {
        {"turned on", false, R"({"improve_vantrel":true})", true, true},
        {"same value", true, R"({"improve_vantrel":true})", true, false},
        {"missing key reads false", true, R"({"other":1})", false, true},
        {"non-Bool reads false", true, R"({"improve_vantrel":"yes"})", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // The notifications, saves and queued calls are shared by all the cases, so each round
        // starts them from zero.
        posted.clear();
        storage->saves = 0;
        auto session = makeSession(c.consentBefore);
        std::optional<bool> reported;
        bool completed = false;
        session->fetchUserSettings([&](std::optional<bool> value, const std::optional<SessionError> &error) {
            completed = true;
            reported = value;
            EXPECT_FALSE(error.has_value());
        });
        api->take(QStringLiteral("fetchSettings")).jsonCompletion(sessionObject(c.answer), std::nullopt);
        ASSERT_TRUE(completed);
        // An empty optional doesn't equal a bool, so a missing value fails here as well.
        EXPECT_EQ(reported, c.consentAfter);
        EXPECT_EQ(session->remoteSettings().isImproveVantrel, c.consentAfter);
        EXPECT_EQ(storage->saves, c.changes ? 1 : 0);
        // Posted later on the main queue, not during the answer.
        EXPECT_TRUE(posted.empty());
        drainMainQueue();
        ASSERT_EQ(posted.size(), c.changes ? 1u : 0u);
        if (c.changes) {
            EXPECT_EQ(posted[0].name, QStringLiteral("didChangeUserSettingsNotificationName"));
            // No sender is attached; the new settings travel as a typed value under their own key.
            EXPECT_FALSE(posted[0].object.isValid());
            EXPECT_EQ(posted[0].userInfo.value(QStringLiteral("remote_settings")).value<UserSession::RemoteSettings>(),
                      UserSession::RemoteSettings{c.consentAfter});
        }
        api->calls.clear();
    }
}

TEST_F(UserSessionTest, FailedSettingsFetchReportsTheErrorAndKeepsTheSession)
{
    // Consent starts as true because false is also the reading of a missing key; a failure wrongly
    // treated as an empty answer would show.
    auto session = makeSession(true);
    std::optional<SessionError> reported;
    bool completed = false;
    session->fetchUserSettings([&](std::optional<bool> value, const std::optional<SessionError> &error) {
        completed = true;
        EXPECT_FALSE(value.has_value());
        reported = error;
    });
    api->take(QStringLiteral("fetchSettings")).jsonCompletion(std::nullopt, ApiError(NetworkError::connectionLost()));
    ASSERT_TRUE(completed);
    // The network error reaches the caller unchanged inside the session's wider error type.
    EXPECT_EQ(reported, SessionError(NetworkError::connectionLost()));
    EXPECT_TRUE(session->remoteSettings().isImproveVantrel);
    EXPECT_EQ(storage->saves, 0);
}

TEST_F(UserSessionTest, UpdatingConsentStoresTheRequestedValue)
{
    auto session = makeSession(false);
    std::optional<bool> reported;
    session->updateRemoteSettings(true, [&](std::optional<bool> value, const std::optional<SessionError> &) {
        reported = value;
    });
    auto call = api->take(QStringLiteral("updateSettings"));
    // Only the consent flag is sent.
    EXPECT_EQ(call.body, sessionObject(R"({"improve_vantrel":true})"));
    // The answer's own content does not decide.
    call.jsonCompletion(sessionObject(R"({"improve_vantrel":false})"), std::nullopt);
    // Asked for true and answered false, the session still keeps true: success alone confirms the
    // requested value.
    EXPECT_EQ(reported, true);
    EXPECT_TRUE(session->remoteSettings().isImproveVantrel);
    EXPECT_EQ(storage->saves, 1);
    drainMainQueue();
    ASSERT_EQ(posted.size(), 1u);
}

// A failed update changes and saves nothing, yet it is announced. A listener that already shows
// the new choice can use the old value in the notification to go back.
TEST_F(UserSessionTest, FailedConsentUpdatePostsTheOldValue)
{
    auto session = makeSession(false);
    std::optional<SessionError> reported;
    session->updateRemoteSettings(true, [&](std::optional<bool> value, const std::optional<SessionError> &error) {
        EXPECT_FALSE(value.has_value());
        reported = error;
    });
    const VantrelApiError failure(std::nullopt, QStringLiteral("Unexpected server error"), ErrorType::unexpectedServerError);
    api->take(QStringLiteral("updateSettings")).jsonCompletion(std::nullopt, ApiError(failure));
    EXPECT_EQ(reported, SessionError(failure));
    EXPECT_FALSE(session->remoteSettings().isImproveVantrel);
    EXPECT_EQ(storage->saves, 0);
    drainMainQueue();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].userInfo.value(QStringLiteral("remote_settings")).value<UserSession::RemoteSettings>(),
              UserSession::RemoteSettings{false});
}

TEST_F(UserSessionTest, LocalSettingsChangeIsStoredAndAnnouncedOnce)
{
    auto session = makeSession();
    // Equal to the settings the session was created with, so nothing is saved or posted.
    session->updateLocalSettings(UserSession::LocalSettings{true, true});
    EXPECT_EQ(storage->saves, 0);
    session->updateLocalSettings(UserSession::LocalSettings{false, true});
    EXPECT_EQ(storage->saves, 1);
    // Both updates are made before the queue runs, so the single notification covers the pair and
    // must come from the second.
    drainMainQueue();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].userInfo.value(QStringLiteral("local_settings")).value<UserSession::LocalSettings>(),
              (UserSession::LocalSettings{false, true}));
}

TEST_F(UserSessionTest, AccountAnswersReplaceInfoOnlyWhenValidAndDifferent)
{
    auto session = makeSession();
    const auto answer = sessionObject(R"({"email":"ada@example.com","username":"ada","trov_count":3,"subscription_plan":"pro-plan"})");

    std::optional<UserSession::Info> reported;
    session->fetchUserInfo([&](const std::optional<UserSession::Info> &info, const std::optional<SessionError> &) {
        reported = info;
    });
    api->take(QStringLiteral("fetchUserInfo")).jsonCompletion(answer, std::nullopt);
    ASSERT_TRUE(reported.has_value());
    // The caller is handed the same information that the session now holds.
    EXPECT_EQ(session->userInfo(), reported);
    EXPECT_EQ(storage->saves, 1);
    drainMainQueue();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, QStringLiteral("didChangeUserInfoNotificationName"));
    EXPECT_EQ(posted[0].userInfo.value(QStringLiteral("user_info")).value<UserSession::Info>(), *reported);

    // The same information again: nothing saved, nothing posted.
    session->fetchUserInfo();
    api->take(QStringLiteral("fetchUserInfo")).jsonCompletion(answer, std::nullopt);
    drainMainQueue();
    EXPECT_EQ(storage->saves, 1);
    EXPECT_EQ(posted.size(), 1u);

    // An unknown plan rejects the whole answer; the old information stays.
    std::optional<SessionError> error;
    // Apart from the plan this answer is valid, so a reader that merely skipped the unknown plan
    // would replace the name and the count.
    session->fetchUserInfo([&](const std::optional<UserSession::Info> &info, const std::optional<SessionError> &e) {
        EXPECT_FALSE(info.has_value());
        error = e;
    });
    api->take(QStringLiteral("fetchUserInfo"))
        .jsonCompletion(sessionObject(R"({"email":"x","username":"y","trov_count":9,"subscription_plan":"gold-plan"})"),
                        std::nullopt);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(std::holds_alternative<DecodingError>(*error));
    // This is still the value from the first fetch, since the later handlers don't write to it.
    EXPECT_EQ(session->userInfo(), reported);
    EXPECT_EQ(storage->saves, 1);
}

TEST_F(UserSessionTest, UserInfoRefreshFetchesTheGivenNumberOfTimes)
{
    auto session = makeSession();
    manual.clock.advance(0);
    // Ends the request from the session's own refresh with neither data nor error. The queue is
    // then emptied, so the counts below start at zero.
    answerAll(QStringLiteral("fetchUserInfo"), std::nullopt);
    api->calls.clear();

    // Ten fetches, 60 seconds apart, with the first one due at once.
    session->startUserInfoRefresh(10, 60);
    manual.clock.advance(0);
    EXPECT_EQ(api->count(QStringLiteral("fetchUserInfo")), 1);
    // One fetch at the start and four more after 240 seconds make 5.
    manual.clock.advance(60 * 4);
    EXPECT_EQ(api->count(QStringLiteral("fetchUserInfo")), 5);
    EXPECT_EQ(session->refreshQuantity(), 5);

    // Starting again while it runs starts the count over.
    session->startUserInfoRefresh(10, 60);
    manual.clock.advance(0);
    // Time for 20 more periods, but the new run stops after its ten fetches: 5 + 10 = 15. Had the
    // old count carried on, it would have stopped at 10. In all the clock moves 1440 seconds, too
    // little for the twelve-hour refresh to add a fetch of its own.
    manual.clock.advance(60 * 20);
    EXPECT_EQ(api->count(QStringLiteral("fetchUserInfo")), 15);
    EXPECT_FALSE(session->isUserInfoRefreshRunning());
    // The counter goes back to zero once the run is over and doesn't stay at 10.
    EXPECT_EQ(session->refreshQuantity(), 0);
}

// An empty answer stands for a sign-out that the server confirmed.
struct LogoutCase {
    const char *why;
    std::optional<ApiError> answer;
    bool clears;
};

// The parameter comes in through the interface class because the fixture already derives from the
// test base, which must not be inherited twice.
class LogoutOutcome : public UserSessionTest, public ::testing::WithParamInterface<LogoutCase> {};

TEST_P(LogoutOutcome, ClearsOrKeepsTheSession)
{
    auto session = makeSession();
    bool completed = false;
    std::optional<SessionError> reported;
    session->logout([&](const std::optional<SessionError> &error) {
        completed = true;
        reported = error;
    });
    auto call = api->take(QStringLiteral("logout"));
    EXPECT_EQ(call.token, QStringLiteral("tok-1"));
    call.completion(GetParam().answer);
    ASSERT_TRUE(completed);
    EXPECT_EQ(storage->clears, GetParam().clears ? 1 : 0);
    // An error is reported exactly when the session is kept. A rejected token, for example, clears
    // the session and the caller hears of no error, since the user is signed out either way.
    EXPECT_EQ(reported.has_value(), !GetParam().clears);
}

// The outcome depends on the type; the message is a filler.
VantrelApiError apiError(ErrorType type)
{
    return VantrelApiError(std::nullopt, QStringLiteral("m"), type);
}

// The same, answering a request that went without the session's token (a
// sign-out redirected to another host name): it says nothing of the token.
VantrelApiError withoutToken(ErrorType type)
{
    VantrelApiError error = apiError(type);
    // This flag alone turns the result around: a rejected token clears the session when the flag
    // is left as it was, and keeps it when the flag is false.
    error.sentWithSessionToken = false;
    return error;
}

// A session is cleared when the server confirms, when the gateway can't reach the service, or when
// the answer shows that the token sent is missing, rejected or still waiting for a second factor.
// It is kept after a network failure, a cancelled request, a server error or a rate limit, because
// the token may still be valid and the user can try again. A new error type needs a row here to
// fix which side it falls on.
INSTANTIATE_TEST_SUITE_P(
    UserSession, LogoutOutcome,
    ::testing::Values(LogoutCase{"confirmed", std::nullopt, true},
                      LogoutCase{"bad gateway after the retries", ApiError(apiError(ErrorType::apiCouldNotBeReached)), true},
                      LogoutCase{"second factor pending", ApiError(apiError(ErrorType::mfaRequired)), true},
                      LogoutCase{"token already rejected", ApiError(apiError(ErrorType::invalidAccessToken)), true},
                      LogoutCase{"token missing", ApiError(apiError(ErrorType::missingAccessToken)), true},
                      LogoutCase{"refused without the token", ApiError(withoutToken(ErrorType::invalidAccessToken)), false},
                      LogoutCase{"token missing where it went without", ApiError(withoutToken(ErrorType::missingAccessToken)), false},
                      LogoutCase{"second factor asked where it went without", ApiError(withoutToken(ErrorType::mfaRequired)), false},
                      LogoutCase{"offline", ApiError(NetworkError::notConnectedToInternet()), false},
                      LogoutCase{"timed out", ApiError(NetworkError::requestTimeout()), false},
                      LogoutCase{"connection lost", ApiError(NetworkError::connectionLost()), false},
                      LogoutCase{"host not found", ApiError(NetworkError::notReachedServer()), false},
                      LogoutCase{"roaming off", ApiError(NetworkError::internationalRoamingOff()), false},
                      LogoutCase{"server error", ApiError(apiError(ErrorType::unexpectedServerError)), false},
                      LogoutCase{"rate limited", ApiError(apiError(ErrorType::tooManyRequestsMinute)), false},
                      LogoutCase{"cancelled", ApiError(NetworkError::requestCanceled()), false}));

} // namespace
} // namespace vtt
