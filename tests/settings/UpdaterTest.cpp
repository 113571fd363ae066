/*
 * Tests a feed-driven software updater, first as a whole and then in its parts. A loopback HTTP
 * service plays the update host, user defaults hold the rollout bucket, the staging switch and the
 * skipped version, and scoped responders answer alerts and page openings while recording them. The
 * fixture tests set the feed and the stored state first, build a SoftwareUpdater with a
 * TrovAppUpdater on top, give it a flow, let a check run to its end, and then read the recorded
 * offers, alerts and analytics. The later tests call the delegate methods, the release filter, the
 * version comparator and the feed reader directly, without a server.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "analytics/VantrelAnalytics.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "platform/Alerts.h"
#include "platform/HttpSession.h"
#include "platform/Scheduler.h"
#include "platform/SoftwareUpdater.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "settings/TrovAppUpdater.h"
#include "support/LoopbackService.h"
#include "support/RecordingAnalytics.h"
#include "support/TestResources.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace vtt::test;

namespace {

// A file that cannot be opened fails the test under its name but does not stop it: EXPECT_TRUE
// lets the function go on, and the caller then works with an empty byte array.
QByteArray fixture(const char *name)
{
    // VTT_SETTINGS_FIXTURES must expand to a string literal, because it is joined with the slash
    // at compile time.
    QFile file(QStringLiteral(VTT_SETTINGS_FIXTURES "/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Builds a complete release whose build is fixed at 7, so a test that later reads 0 from
// versionString knows that the filter rewrote it. Entries in extra go into the enclosure, beside
// the url and the two versions.
AppcastItem item(const QString &shortVersion, const QString &description, const QVariantMap &extra = {})
{
    QVariantMap enclosure{{QStringLiteral("url"), QStringLiteral("https://download.vantrel.example/troving-tool/a.tar.gz")},
                          {AppcastItem::kVersionAttribute, QStringLiteral("7")},
                          {AppcastItem::kShortVersionAttribute, shortVersion}};
    // insert replaces the value of a key that is already there, so extra can also override a
    // default such as the url.
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        enclosure.insert(it.key(), it.value());
    return *AppcastItem::fromProperties(
        {{QStringLiteral("description"), description}, {QStringLiteral("enclosure"), enclosure}});
}

// Reads an attribute back through the item's property dictionary, which shows what the filter
// wrote into the enclosure itself. The item must have an enclosure.
QString enclosureValue(const AppcastItem &item, const QString &key)
{
    return AppcastItem::enclosure(item.propertiesDictionary())->value(key);
}

// A flow with a result window that counts how often it was hidden.
struct FlowWithResultWindow final : AppFlow {
    void start() override {}
    void applicationDidBecomeActive() override {}
    void applicationWillResignActive() override {}
    void handleURL(const QUrl &) override {}
    // Returning true is what sets this flow apart from the next one: after an offer to the user,
    // the updater ends the user mark with this flow and keeps it with the other.
    bool hideResultWindowForUpdate() override
    {
        // A count rather than a flag, because one user check that finds an update is expected to
        // call this twice.
        ++hidden;
        return true;
    }
    int hidden = 0;
};

// A flow without one (the signed-out flow).
struct FlowWithoutResultWindow final : AppFlow {
    // hideResultWindowForUpdate is not overridden here, so the answer comes from AppFlow itself.
    void start() override {}
    void applicationDidBecomeActive() override {}
    void applicationWillResignActive() override {}
    void handleURL(const QUrl &) override {}
};

// The updater against the loopback service as the update host, with the
// alerts answered and the pages opened recorded.
class UpdaterFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stored defaults outlast a single test. A leftover staging switch would move the feed
        // address, and a leftover skipped version would silence automatic offers.
        ApplicationController::userDefaults().removeObject(QString::fromLatin1(DefaultsKey::useStagingApiKey));
        ApplicationController::userDefaults().removeObject(SoftwareUpdater::kSkippedVersionKey);
        // Tests that do not call setBucket themselves run with 50, whatever an earlier test
        // stored.
        setBucket(50);
    }
    void TearDown() override
    {
        // Removed again at the end because tests outside this fixture use the same userDefaults
        // object.
        ApplicationController::userDefaults().removeObject(QString::fromLatin1(DefaultsKey::useStagingApiKey));
        ApplicationController::userDefaults().removeObject(SoftwareUpdater::kSkippedVersionKey);
    }

    // The bucket is this installation's place in the rollout, between 1 and 100 in these tests. An
    // automatic check offers a newer release when its share is at least the bucket: a share of 30
    // reaches bucket 30 but not 31.
    static void setBucket(qint64 bucket)
    {
        ApplicationController::userDefaults().setInteger(QString::fromLatin1(DefaultsKey::distributionSubSetPercentageKey),
                                                         bucket);
    }
    // Routes the feed under the production path only, so a check with the staging switch on needs
    // a route of its own.
    void serve(const QByteArray &feed, int status = 200)
    {
        LoopbackService::Response response = LoopbackService::Response::text(feed.toStdString(), status);
        response.contentType = "application/rss+xml";
        service.route("GET", "/troving-tool/appcast.xml", response);
    }
    // Runs one check and waits until it has ended (an alert or a delegate
    // callback that ends a check).
    void runCheck(TrovAppUpdater &appUpdater, SoftwareUpdater &updater, bool userInitiated)
    {
        // Taken before the check starts, because several checks can run against one service and
        // the count goes on from one to the next.
        const std::size_t before = service.requestCount();
        if (userInitiated)
            appUpdater.checkForUpdates();
        else
            updater.checkForUpdatesInBackground();
        // Both conditions are needed: an idle session alone could be one that has not begun, and
        // an arrived request alone does not mean that the alert has been answered. A timeout ends
        // only this helper, so the test still goes on to its own expectations.
        ASSERT_TRUE(waitUntil([&] { return service.requestCount() > before && !updater.sessionInProgress(); }));
    }

    // Must stand before resources, whose addresses are built from baseUrl(); members are
    // initialised in the order of their declaration.
    LoopbackService service;
    // The first map holds the production settings and the second the staging ones. Both lead to
    // the same service and differ in the path, so the path of a request tells which was used.
    ScopedSettingsResources resources{
        {{QStringLiteral("UpdateURL"), service.baseUrl() + QStringLiteral("/troving-tool")}},
        {{QStringLiteral("UpdateURL"), service.baseUrl() + QStringLiteral("/staging-tool")}}};
    HttpSession session;
    ScopedRecordingAnalytics analytics;
    // Declared before the responder that captures it, and therefore destroyed after it. The same
    // order holds for alerts and opened below.
    QList<UpdateAlertContent> offers;
    // Read at the moment an alert is shown, so a test can change it between two checks. With
    // remindLater, a later automatic check offers the version again.
    UpdateAlertChoice answer = UpdateAlertChoice::remindLater;
    ScopedUpdateAlertResponder updateAlerts{[this](const UpdateAlertContent &content) {
        offers.append(content);
        return answer;
    }};
    QList<Alert> alerts;
    // Plain alerts are kept apart from the offers, so a test can tell an error or an up-to-date
    // message from an offered release.
    ScopedAlertResponder plainAlerts{[this](const Alert &alert) {
        alerts.append(alert);
        return 0;
    }};
    QList<QUrl> opened;
    // true reports the page as opened; the test for a refusal puts an opener that returns false in
    // its place.
    ScopedWorkspaceOpener opener{[this](const QUrl &url) {
        opened.append(url);
        return true;
    }};
};

struct FeedCase {
    const char *name;
    const char *feed;
    QString runningVersion;
    QString runningBuild;
    qint64 bucket;
    bool userInitiated;
    bool staging;
    std::optional<QString> offered; // the version the alert offers
    QString alertText;              // the plain alert shown instead, if any
};

// GoogleTest finds this function through the type of its argument and prints the case's name in
// messages, instead of the bytes of the struct.
void PrintTo(const FeedCase &value, std::ostream *os)
{
    *os << value.name;
}

class UpdaterFeedTable : public UpdaterFixture, public ::testing::WithParamInterface<FeedCase> {};

TEST_P(UpdaterFeedTable, OffersWhatTheFeedAndTheRolloutAllow)
{
    const FeedCase &c = GetParam();
    // SetUp has already removed the switch, so only the staging case has to write it.
    if (c.staging)
        ApplicationController::userDefaults().setBool(QString::fromLatin1(DefaultsKey::useStagingApiKey), true);
    setBucket(c.bucket);
    const QByteArray feed = fixture(c.feed);
    serve(feed);
    // Both addresses serve the same feed, so the content cannot reveal a wrong address; the path
    // asserted below does.
    LoopbackService::Response staged = LoopbackService::Response::text(feed.toStdString());
    service.route("GET", "/staging-tool/appcast.xml", staged);

    SoftwareUpdater updater(session, ApplicationController::userDefaults(),
                            {QStringLiteral("Vantrel Troving Tool"), c.runningVersion, c.runningBuild});
    TrovAppUpdater appUpdater(&updater);
    const auto flow = std::make_shared<FlowWithoutResultWindow>();
    appUpdater.setActiveFlow(flow);
    runCheck(appUpdater, updater, c.userInitiated);

    const auto request = service.lastRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->path, c.staging ? "/staging-tool/appcast.xml" : "/troving-tool/appcast.xml");
    // The update host is asked without credentials.
    EXPECT_FALSE(request->header("Authorization"));

    // Offer and plain alert are checked separately because a case can expect neither: an automatic
    // check that finds nothing stays silent.
    if (c.offered) {
        ASSERT_EQ(offers.size(), 1);
        EXPECT_EQ(offers.front().newVersion, *c.offered);
        EXPECT_EQ(offers.front().runningVersion, c.runningVersion);
    } else {
        EXPECT_TRUE(offers.isEmpty());
    }
    if (c.alertText.isEmpty()) {
        EXPECT_TRUE(alerts.isEmpty());
    } else {
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts.front().messageText, c.alertText);
    }
    // Every loaded feed is counted; a found release also names its version.
    int checked = 0, found = 0;
    // Each comparison adds 0 or 1, so the sums count the events of the two types and pass over
    // other events.
    for (const VantrelEvent &event : analytics.events()) {
        checked += event.type() == VantrelEventType::checkNewAppVersion;
        found += event.type() == VantrelEventType::foundNewAppVersion;
    }
    // Among the feeds in the table only the malformed one fails to load. For newer.xml without an
    // offer, checked is 1 and found is 0.
    const bool loaded = QByteArray(c.feed) != "malformed.xml";
    EXPECT_EQ(checked, loaded ? 1 : 0);
    EXPECT_EQ(found, c.offered ? 1 : 0);
    // The user mark may outlast the check only if a release was offered. In older_user nothing is
    // offered, so the mark must be gone; in newer_user it may stay, because this flow has no
    // result window to hide.
    EXPECT_FALSE(appUpdater.isUserInitiatedUpdate() && !c.offered);
}

// The apostrophe is the typographic U+2019. The alert text is compared exactly, so a plain ASCII
// apostrophe would fail the cases that use this.
const QString kUpToDate = QStringLiteral("You\u2019re up to date!");

// After the feed come running version, running build, bucket, user check, staging, offered version
// and plain alert. The staged.xml rows fix the edge of the rollout: bucket 30 gets the release and
// 31 does not, while a user check at 31 and staging at 100 get it regardless. The prototype row is
// offered 1.1.0 while running 412, so the offer does not rest on the display version. Case names
// must be unique and use letters, digits and underscores, since GoogleTest builds test names from
// them.
INSTANTIATE_TEST_SUITE_P(
    Feeds, UpdaterFeedTable,
    ::testing::Values(
        FeedCase{"newer", "newer.xml", "1.0.0", "1", 50, false, false, QStringLiteral("1.1.0"), {}},
        FeedCase{"newer_user", "newer.xml", "1.0.0", "1", 50, true, false, QStringLiteral("1.1.0"), {}},
        FeedCase{"older_automatic", "newer.xml", "2.0.0", "9", 50, false, false, std::nullopt, {}},
        FeedCase{"older_user", "newer.xml", "2.0.0", "9", 50, true, false, std::nullopt, kUpToDate},
        FeedCase{"equal", "newer.xml", "1.1.0", "5", 50, true, false, std::nullopt, kUpToDate},
        // A prototype build's integer version sorts after "1.1.0" as text:
        // the rollout never holds back for it.
        FeedCase{"prototype_version", "staged.xml", "412", "1", 100, false, false, QStringLiteral("1.1.0"), {}},
        FeedCase{"share_below_bucket_automatic", "staged.xml", "1.0.0", "1", 31, false, false, std::nullopt, {}},
        FeedCase{"share_below_bucket_user", "staged.xml", "1.0.0", "1", 31, true, false, QStringLiteral("1.1.0"), {}},
        FeedCase{"share_at_bucket", "staged.xml", "1.0.0", "1", 30, false, false, QStringLiteral("1.1.0"), {}},
        FeedCase{"share_above_bucket", "staged.xml", "1.0.0", "1", 1, false, false, QStringLiteral("1.1.0"), {}},
        FeedCase{"share_below_bucket_staging", "staged.xml", "1.0.0", "1", 100, false, true, QStringLiteral("1.1.0"), {}},
        // 3.10.0 is newer than 3.9.0 by number, so a share of 0 holds it back.
        FeedCase{"numeric_versions", "numeric.xml", "3.9.0", "39", 100, false, false, std::nullopt, {}},
        FeedCase{"malformed_automatic", "malformed.xml", "1.0.0", "1", 50, false, false, std::nullopt, {}},
        FeedCase{"malformed_user", "malformed.xml", "1.0.0", "1", 50, true, false, std::nullopt,
                 QStringLiteral("Update Error!")}),
    [](const ::testing::TestParamInfo<FeedCase> &info) { return std::string(info.param.name); });

TEST_F(UpdaterFixture, AMalformedFeedAbortsWithAnErrorThatReachesAnalytics)
{
    serve(fixture("malformed.xml"));
    SoftwareUpdater updater(session, ApplicationController::userDefaults(), {QStringLiteral("App"), "1.0.0", "1"});
    TrovAppUpdater appUpdater(&updater);
    appUpdater.setActiveFlow(std::make_shared<FlowWithoutResultWindow>());
    runCheck(appUpdater, updater, true);
    // An abort has to end the user mark too. Left set, it would let a later automatic check pass
    // the rollout hold-back.
    EXPECT_FALSE(appUpdater.isUserInitiatedUpdate());
    const QStringList messages = analytics.messages();
    ASSERT_EQ(messages.size(), 1);
    // Only the start and the code at the end are fixed; the error text between them is left open
    // and printed on failure.
    EXPECT_TRUE(messages.front().startsWith(QStringLiteral("Did abort update. Error: "))) << messages.front().toStdString();
    EXPECT_TRUE(messages.front().endsWith(QStringLiteral(". Error code: 1000")));
}

TEST_F(UpdaterFixture, AFeedThatCannotBeLoadedIsAnErrorForTheUser)
{
    // The host answers, but with status 404 and a body that is no feed. A check the user asked for
    // must then end in one critical alert and no offer.
    serve("gone", 404);
    SoftwareUpdater updater(session, ApplicationController::userDefaults(), {QStringLiteral("App"), "1.0.0", "1"});
    TrovAppUpdater appUpdater(&updater);
    appUpdater.setActiveFlow(std::make_shared<FlowWithoutResultWindow>());
    runCheck(appUpdater, updater, true);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.front().style, Alert::Style::critical);
    EXPECT_TRUE(offers.isEmpty());
}

TEST_F(UpdaterFixture, InstallingOpensTheReleasePageAndSkippingSilencesAutomaticChecks)
{
    // All four checks below read this one feed and differ in the answer and in who asks. Their
    // order matters, because the skip stored by the second decides the third and the fourth.
    serve(fixture("newer.xml"));
    SoftwareUpdater updater(session, ApplicationController::userDefaults(), {QStringLiteral("App"), "1.0.0", "1"});
    TrovAppUpdater appUpdater(&updater);
    appUpdater.setActiveFlow(std::make_shared<FlowWithoutResultWindow>());

    answer = UpdateAlertChoice::install;
    runCheck(appUpdater, updater, false);
    // Installing here means opening the release page. The running version stays 1.0.0, which is
    // why the next check offers 1.1.0 once more.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front(), QUrl(QStringLiteral("https://download.vantrel.example/troving-tool/1.1.0")));

    answer = UpdateAlertChoice::skipVersion;
    runCheck(appUpdater, updater, false);
    EXPECT_EQ(offers.size(), 2);
    EXPECT_TRUE(analytics.messages().contains(
        QStringLiteral("User did skip update to this version : display version - 1.1.0, version - 5")));
    // The feed is still loaded, since runCheck waits for a new request; just the offer is
    // withheld.
    runCheck(appUpdater, updater, false);
    EXPECT_EQ(offers.size(), 2) << "a skipped version is not offered automatically";
    runCheck(appUpdater, updater, true);
    EXPECT_EQ(offers.size(), 3) << "the user asking sees it again";
    // The answer is still skipVersion at the last offer, so the only page opened is the one from
    // installing.
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(UpdaterFixture, WhileTheAlertIsOpenNoSecondCheckStarts)
{
    serve(fixture("newer.xml"));
    SoftwareUpdater updater(session, ApplicationController::userDefaults(), {QStringLiteral("App"), "1.0.0", "1"});
    TrovAppUpdater appUpdater(&updater);
    appUpdater.setActiveFlow(std::make_shared<FlowWithoutResultWindow>());
    bool busyWhileOpen = false;
    // Takes the place of the fixture's responder while in scope. It runs inside the open session,
    // so the two checks it starts meet a busy updater.
    ScopedUpdateAlertResponder responder([&](const UpdateAlertContent &) {
        busyWhileOpen = updater.sessionInProgress();
        updater.checkForUpdatesInBackground();
        appUpdater.checkForUpdates();
        return UpdateAlertChoice::remindLater;
    });
    runCheck(appUpdater, updater, false);
    EXPECT_TRUE(busyWhileOpen);
    // A single request in total shows that neither of the nested checks reached the service.
    EXPECT_EQ(service.requestCount(), 1u);
    // The refused user check is logged only.
    EXPECT_TRUE(analytics.messages().isEmpty());
    // The refused user check must not leave its mark on the automatic session it ran into.
    EXPECT_FALSE(appUpdater.isUserInitiatedUpdate());
}

TEST_F(UpdaterFixture, APageTheDesktopRefusesIsAFailedDownload)
{
    serve(fixture("newer.xml"));
    SoftwareUpdater updater(session, ApplicationController::userDefaults(), {QStringLiteral("App"), "1.0.0", "1"});
    TrovAppUpdater appUpdater(&updater);
    appUpdater.setActiveFlow(std::make_shared<FlowWithoutResultWindow>());
    // Stands in for the fixture's opener until the end of the test, so opened records nothing
    // here.
    ScopedWorkspaceOpener refusing([](const QUrl &) { return false; });
    answer = UpdateAlertChoice::install;
    runCheck(appUpdater, updater, true);
    // Comparing the whole list also proves that the failure is reported once and that no other
    // message goes with it.
    EXPECT_EQ(analytics.messages(),
              QStringList{QStringLiteral("Failed to download update. Error: The download page could not be opened.")});
}

TEST_F(UpdaterFixture, AUserCheckThatFindsAnUpdateHidesTheResultWindowOnceAndEndsTheUserMark)
{
    serve(fixture("staged.xml"));
    // The staged feed's share does not reach bucket 90, so the offer below is owed to the check
    // being the user's.
    setBucket(90);
    SoftwareUpdater updater(session, ApplicationController::userDefaults(), {QStringLiteral("App"), "1.0.0", "1"});
    TrovAppUpdater appUpdater(&updater);
    const auto flow = std::make_shared<FlowWithResultWindow>();
    appUpdater.setActiveFlow(flow);
    runCheck(appUpdater, updater, true);
    EXPECT_EQ(offers.size(), 1);
    EXPECT_FALSE(appUpdater.isUserInitiatedUpdate());
    // Once when found, once more before the alert.
    EXPECT_EQ(flow->hidden, 2);
    // The next automatic check applies the hold-back again.
    runCheck(appUpdater, updater, false);
    // Had the user mark survived the first check, this one would have passed the hold-back and the
    // count would be 2.
    EXPECT_EQ(offers.size(), 1);
}

TEST_F(UpdaterFixture, WithTheSignedOutFlowAFoundUpdateKeepsTheUserMark)
{
    serve(fixture("newer.xml"));
    SoftwareUpdater updater(session, ApplicationController::userDefaults(), {QStringLiteral("App"), "1.0.0", "1"});
    TrovAppUpdater appUpdater(&updater);
    appUpdater.setActiveFlow(std::make_shared<FlowWithoutResultWindow>());
    runCheck(appUpdater, updater, true);
    EXPECT_EQ(offers.size(), 1);
    // The counterpart of the test before: this flow does not override hideResultWindowForUpdate,
    // and the mark stays set after the offer.
    EXPECT_TRUE(appUpdater.isUserInitiatedUpdate());
}

TEST_F(UpdaterFixture, AutomaticChecksRunOnTheScheduler)
{
    serve(fixture("newer.xml"));
    // Put in place before the updater is built, so that the timer the updater starts runs on
    // manual time.
    ScopedManualClock clock;
    // The last pair is the delay before the first check and the gap to the next. The advances show
    // it: 59 brings no request, one more brings the first, and another 86400 the second.
    SoftwareUpdater updater(session, ApplicationController::userDefaults(), {QStringLiteral("App"), "1.0.0", "1"},
                            {60, 86400});
    TrovAppUpdater appUpdater(&updater);
    appUpdater.setActiveFlow(std::make_shared<FlowWithoutResultWindow>());
    EXPECT_TRUE(updater.isStarted());
    clock.clock.advance(59);
    EXPECT_EQ(service.requestCount(), 0u);
    clock.clock.advance(1);
    // The clock is manual but the HTTP exchange is real. Without this wait the time of the second
    // check could pass while the first session is still busy, and that check would be refused.
    ASSERT_TRUE(waitUntil([&] { return offers.size() == 1; }));
    clock.clock.advance(86400);
    ASSERT_TRUE(waitUntil([&] { return offers.size() == 2; }));
    EXPECT_EQ(service.requestCount(), 2u);
}

// --- the delegate's answers ------------------------------------------------------------

TEST(TrovAppUpdaterCallbacks, AbortsReachAnalyticsOnlyForTheUpdatersOwnErrorsBut4002)
{
    ScopedRecordingAnalytics analytics;
    HttpSession session;
    SoftwareUpdater updater(session, ApplicationController::userDefaults(), {QStringLiteral("App"), "1.0.0", "1"});
    TrovAppUpdater appUpdater(&updater);
    // Each of these two errors breaks one condition: the first has the updater's domain but code
    // 4002, the second code 1002 in a foreign domain. The same 1002 in the updater's domain is
    // reported below, so there the domain decides.
    appUpdater.didAbortWithError(Error{SoftwareUpdater::kErrorDomain, 4002, QStringLiteral("busy"), {}});
    appUpdater.didAbortWithError(Error{QStringLiteral("URLErrorDomain"), 1002, QStringLiteral("other"), {}});
    EXPECT_TRUE(analytics.messages().isEmpty());
    appUpdater.didAbortWithError(Error{SoftwareUpdater::kErrorDomain, 1002, QStringLiteral("No feed"), {}});
    EXPECT_EQ(analytics.messages(), QStringList{QStringLiteral("Did abort update. Error: No feed. Error code: 1002")});
    // A failed download is reported even though its domain is not the updater's, unlike an abort.
    appUpdater.failedToDownloadUpdate(item(QStringLiteral("1.1.0"), {}),
                                      Error{QStringLiteral("any"), 1, QStringLiteral("refused"), {}});
    EXPECT_EQ(analytics.messages().last(), QStringLiteral("Failed to download update. Error: refused"));
}

TEST(TrovAppUpdaterCallbacks, TheFeedAddressFollowsTheStagingSwitch)
{
    ScopedSettingsResources resources({{QStringLiteral("UpdateURL"), QStringLiteral("https://p.example/u")}},
                                      {{QStringLiteral("UpdateURL"), QStringLiteral("https://s.example/u")}});
    EXPECT_EQ(TrovAppUpdater::feedURLString(false), QStringLiteral("https://p.example/u/appcast.xml"));
    EXPECT_EQ(TrovAppUpdater::feedURLString(true), QStringLiteral("https://s.example/u/appcast.xml"));
    // The inner resources replace the outer ones while in scope. A number is not accepted as an
    // address, so the base is empty and just the fixed file name remains.
    ScopedSettingsResources missing({{QStringLiteral("UpdateURL"), 3}});
    EXPECT_EQ(TrovAppUpdater::feedURLString(false), QStringLiteral("/appcast.xml"));
}

// --- rewriting the releases ----------------------------------------------------------

TEST(TrovAppUpdaterFilter, NewerReleasesCarryTheNotesOfEveryNewerReleaseSoFar)
{
    const QList<AppcastItem> items{item(QStringLiteral("3.4.0"), QStringLiteral("a")),
                                   item(QStringLiteral("3.5.0"), QStringLiteral("b")),
                                   item(QStringLiteral("3.6.0"), QStringLiteral("c"))};
    // The options hold the running version, the bucket, two switches of which the second is
    // staging, and the two address prefixes for the staging rewrite.
    const auto result = TrovAppUpdater::filterAppcastItems(items, {QStringLiteral("3.4.0"), 50, false, false, {}, {}});
    ASSERT_EQ(result.size(), 3);
    // 3.4.0 equals the running version and so is not newer; its notes stay as they were, without a
    // heading.
    EXPECT_EQ(result[0].itemDescription(), QStringLiteral("a"));
    EXPECT_EQ(result[1].itemDescription(), QStringLiteral("<h3>3.5.0</h3>\nb\n"));
    // The notes build up in feed order, so someone who moves from 3.4.0 straight to 3.6.0 also
    // reads what 3.5.0 brought.
    EXPECT_EQ(result[2].itemDescription(), QStringLiteral("<h3>3.5.0</h3>\nb\n<h3>3.6.0</h3>\nc\n"));
    // Numeric order for the notes: 3.10.0 is newer than 3.9.0.
    const auto numeric = TrovAppUpdater::filterAppcastItems({item(QStringLiteral("3.10.0"), QStringLiteral("n"))},
                                                            {QStringLiteral("3.9.0"), 50, false, false, {}, {}});
    EXPECT_EQ(numeric[0].itemDescription(), QStringLiteral("<h3>3.10.0</h3>\nn\n"));
}

TEST(TrovAppUpdaterFilter, ReleasesMissingAPartAreLeftOut)
{
    const QVariantMap enclosure{{QStringLiteral("url"), QStringLiteral("u")},
                                {AppcastItem::kVersionAttribute, QStringLiteral("2")},
                                {AppcastItem::kShortVersionAttribute, QStringLiteral("2.0")}};
    // Each call starts from a complete release and takes one part away, so a dropped item can be
    // blamed on that part alone.
    auto without = [&](const QString &key, bool inEnclosure) {
        QVariantMap attributes = enclosure;
        QVariantMap properties{{QStringLiteral("description"), QStringLiteral("d")}};
        if (inEnclosure)
            attributes.remove(key);
        else
            properties.remove(key);
        properties.insert(QStringLiteral("enclosure"), attributes);
        // fromProperties still yields an item when one of these parts is missing; leaving it out
        // of the list is the filter's work.
        return *AppcastItem::fromProperties(properties);
    };
    const QList<AppcastItem> items{without(QStringLiteral("url"), true),
                                   without(AppcastItem::kShortVersionAttribute, true),
                                   without(QStringLiteral("description"), false), item(QStringLiteral("2.0"), "kept")};
    const auto result = TrovAppUpdater::filterAppcastItems(items, {QStringLiteral("1.0"), 50, false, false, {}, {}});
    ASSERT_EQ(result.size(), 1);
    EXPECT_EQ(result[0].displayVersionString(), QStringLiteral("2.0"));
}

TEST(TrovAppUpdaterFilter, TheRolloutShareReadsAsADecimalIntegerOrAHundred)
{
    // A sign is accepted, but a percent sign, a leading blank or a number beyond the range of
    // qint64 makes the text unreadable. Unreadable and missing shares count as 100, which no
    // bucket from 1 to 100 exceeds, so such a release is offered widely rather than held back.
    const std::vector<std::pair<QString, qint64>> cases{
        {QStringLiteral("30"), 30},  {QStringLiteral("+30"), 30}, {QStringLiteral("-5"), -5},
        {QStringLiteral("0"), 0},    {QString(), 100},            {QStringLiteral("abc"), 100},
        {QStringLiteral("50%"), 100}, {QStringLiteral(" 50"), 100}, {QStringLiteral("99999999999999999999"), 100}};
    for (const auto &[text, share] : cases)
        EXPECT_EQ(TrovAppUpdater::rolloutShare(text), share) << text.toStdString();
}

TEST(TrovAppUpdaterFilter, HoldingBackSetsTheVersionToZeroAndStagingMovesTheAddress)
{
    const QVariantMap share30{{QStringLiteral("percent_distribution"), QStringLiteral("30")}};
    const QList<AppcastItem> items{item(QStringLiteral("3.5.0"), QStringLiteral("n"), share30)};
    for (qint64 bucket : {1, 30}) {
        const auto offered = TrovAppUpdater::filterAppcastItems(items, {QStringLiteral("3.4.0"), bucket, false, false, {}, {}});
        EXPECT_EQ(offered[0].versionString(), QStringLiteral("7")) << bucket;
    }
    // A held-back release stays in the list with its build set to 0, which ranks below a positive
    // running build.
    for (qint64 bucket : {31, 100}) {
        const auto held = TrovAppUpdater::filterAppcastItems(items, {QStringLiteral("3.4.0"), bucket, false, false, {}, {}});
        EXPECT_EQ(held[0].versionString(), QStringLiteral("0")) << bucket;
    }
    // Versions compare by number: 3.10.0 is newer than 3.9.0, so it is held back; 3.9.0 is older than 3.10.0.
    const auto newer = TrovAppUpdater::filterAppcastItems({item(QStringLiteral("3.10.0"), QStringLiteral("n"), share30)},
                                                          {QStringLiteral("3.9.0"), 100, false, false, {}, {}});
    EXPECT_EQ(newer[0].versionString(), QStringLiteral("0"));
    // Only a release newer than the running version is held back: bucket 100 lies beyond the share
    // of 30, yet 3.9.0 keeps its build 7 for someone running 3.10.0.
    const auto older = TrovAppUpdater::filterAppcastItems({item(QStringLiteral("3.9.0"), QStringLiteral("n"), share30)},
                                                          {QStringLiteral("3.10.0"), 100, false, false, {}, {}});
    EXPECT_EQ(older[0].versionString(), QStringLiteral("7"));
    // Staging lifts the hold-back, since bucket 100 would otherwise give 0, and swaps the
    // production prefix of the url for the staging one while keeping the path.
    const auto staged = TrovAppUpdater::filterAppcastItems(
        items, {QStringLiteral("3.4.0"), 100, false, true, QStringLiteral("https://download.vantrel.example"),
                QStringLiteral("https://staging.vantrel.example")});
    EXPECT_EQ(staged[0].versionString(), QStringLiteral("7"));
    EXPECT_EQ(enclosureValue(staged[0], QStringLiteral("url")),
              QStringLiteral("https://staging.vantrel.example/troving-tool/a.tar.gz"));
    // With no production prefix there is nothing to replace, so the url stays as it was although
    // staging is on.
    const auto unchanged = TrovAppUpdater::filterAppcastItems(
        items, {QStringLiteral("3.4.0"), 100, false, true, QString(), QStringLiteral("https://staging.vantrel.example")});
    EXPECT_EQ(enclosureValue(unchanged[0], QStringLiteral("url")),
              QStringLiteral("https://download.vantrel.example/troving-tool/a.tar.gz"));
}

TEST(VersionComparatorTest, ComparesRunsOfDigitsAsNumbers)
{
    using Order = VersionComparison::Order;
    const VersionComparator comparator;
    // Runs of digits compare by value: 9 is less than 10, so 3.9.0 comes before 3.10.0, and 01
    // equals 1. If one text ends while all before was equal, it is the lower one, as with 1.0 and
    // 1.0.0. 412 beats 3.5.0 on the first run alone.
    const std::vector<std::tuple<const char *, const char *, Order>> cases{
        {"3.9.0", "3.10.0", Order::ascending}, {"3.10.0", "3.9.0", Order::descending},
        {"1.0.0", "1.0.0", Order::same},       {"1.0", "1.0.0", Order::ascending},
        {"01", "1", Order::same},              {"1.0b2", "1.0b10", Order::ascending},
        {"", "1", Order::ascending},           {"412", "3.5.0", Order::descending}};
    for (const auto &[a, b, order] : cases)
        EXPECT_EQ(comparator.compareVersion(QString::fromLatin1(a), QString::fromLatin1(b)), order) << a << " " << b;
}

// --- reading the feed ----------------------------------------------------------------

TEST(AppcastReader, ReadsItemsWithTheirEnclosureAndRefusesBrokenFeeds)
{
    const auto read = Appcast::read(fixture("newer.xml"));
    ASSERT_TRUE(read.isSuccess());
    ASSERT_EQ(read.value().items.size(), 2);
    const AppcastItem &second = read.value().items[1];
    EXPECT_EQ(second.displayVersionString(), QStringLiteral("1.1.0"));
    EXPECT_EQ(second.versionString(), QStringLiteral("5"));
    EXPECT_EQ(second.itemDescription(), QStringLiteral("<ul><li>Faster captures.</li></ul>"));
    EXPECT_EQ(second.infoURL(), QStringLiteral("https://download.vantrel.example/troving-tool/1.1.0"));

    // Besides the malformed fixture these are empty input, a wrong root, an rss without a channel,
    // and a second root after a complete one. The last shows that reading goes on to the end of
    // the document instead of stopping after the channel.
    for (const QByteArray &broken : {fixture("malformed.xml"), QByteArray(), QByteArray("<html/>"),
                                     QByteArray("<rss version=\"2.0\"></rss>"),
                                     QByteArray("<rss><channel></channel></rss><rss/>")})
        EXPECT_FALSE(Appcast::read(broken).isSuccess()) << broken.toStdString();
    // An item without an enclosure is passed over and does not spoil the feed: the read succeeds
    // with an empty list.
    const auto empty = Appcast::read("<rss><channel><item><title>no enclosure</title></item></channel></rss>");
    ASSERT_TRUE(empty.isSuccess());
    EXPECT_TRUE(empty.value().items.isEmpty());
}

} // namespace
