// The account pane of the preferences over a real session, its stored
// records and the account service on a loopback server: the checkboxes
// follow the session and write through it, the texts, the staging note and
// the privacy link.
#include <QDir>
#include <QJsonDocument>
#include <QTest>
#include <QVBoxLayout>
#include <cstdio>
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "account/AccountScenes.h"
#include "account/AccountSettingsViewController.h"
#include "account/UserApiService.h"
#include "foundation/ApplicationController.h"
#include "foundation/ApplicationControllerStorage.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/UserSession.h"
#include "foundation/VantrelLocalization.h"
#include "platform/NotificationCenter.h"
#include "platform/Scheduler.h"
#include "platform/SecureStore.h"
#include "platform/Storyboard.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "ui/Fonts.h"

using namespace vtt;
using namespace vtt::test;
using Response = LoopbackService::Response;

namespace {

// Drives the account pane with a real session, storage and HTTP client whose base URL points at
// the loopback service. A typical test sets the service's answers, signs in and opens the pane,
// which makes the pane ask for the settings; load leaves that request out. A click travels through
// the session to storage and, for the consent box, to the service, and results come back to the
// checkboxes later, so tests poll with waitUntil. The current session and the standard defaults
// outlive a fixture, so they are reset around each test.
class AccountSettingsPaneTest : public ::testing::Test {
protected:
    // Before a fixture points the bundle at its own settings lists.
    static void SetUpTestSuite() { registerApplicationFonts(); }
    void SetUp() override
    {
        UserDefaults::resetStandardForTesting();
        ApplicationController::registerDefaults();
    }
    void TearDown() override
    {
        window.reset();
        pane.reset();
        // The pane is already gone here, so clearing the session cannot reach it.
        UserSession::setCurrent(nullptr);
        UserDefaults::resetStandardForTesting();
    }

    // Signs in with improve as the consent value and showReport as the first local setting; the
    // second local setting starts as true. The records are saved before the session becomes
    // current, so storage and session agree from the start, and a newly made
    // ApplicationControllerStorage can later be used to see what was written.
    std::shared_ptr<UserSession> signIn(bool improve, bool showReport)
    {
        auto storage = std::make_shared<ApplicationControllerStorage>();
        auto session = UserSession::create({QStringLiteral("ada@example.com"), QStringLiteral("tok-7")}, {improve},
                                           {showReport, true}, std::nullopt, std::nullopt, std::nullopt, storage,
                                           std::make_shared<UserApiService>(&http));
        storage->save(*session);
        UserSession::setCurrent(session);
        return session;
    }
    // Makes the pane and loads its view without showing it.
    void load()
    {
        pane = std::make_unique<AccountSettingsViewController>();
        (void)pane->view();
    }
    // Makes the pane and shows it (which asks the service for the settings).
    void open()
    {
        load();
        window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("Account"));
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout makes the view a child of the window, so showing the window shows the pane.
        layout->addWidget(pane->view());
        window->resize(640, 220);
        window->show();
    }
    // Counts the requests since the fixture was made. The count does not restart within a test, so
    // a test with several rounds has to compare it with an earlier value.
    std::size_t requestsTo(const std::string &method, const std::string &path)
    {
        return service.requestsTo(method, path).size();
    }

    ScopedManualClock time;
    ScopedMemorySecureStore secrets;
    // Must be declared before resources, whose initializer asks it for the base URL.
    LoopbackService service;
    ScopedSettingsResources resources{QVariantMap{{QStringLiteral("ServerBaseURL"), service.baseUrl()},
                                                  {QStringLiteral("PrivacyPolicyURL"),
                                                   QStringLiteral("https://vantrel.example/privacy")}}};
    // Sessions from signIn use this client by pointer, so they must be gone before the fixture's
    // members are destroyed; TearDown drops the current one in time.
    HttpSession http;
    std::unique_ptr<AccountSettingsViewController> pane;
    std::unique_ptr<QWidget> window;
};

} // namespace

TEST_F(AccountSettingsPaneTest, WithoutASessionBothBoxesAreOffAndNothingIsAskedOrStored)
{
    open();
    QTest::qWait(20);
    EXPECT_FALSE(pane->improveVantrelCheckbox->isChecked());
    EXPECT_FALSE(pane->showOCRFeedbackModalCheckbox->isChecked());
    QTest::mouseClick(pane->improveVantrelCheckbox, Qt::LeftButton);
    QTest::mouseClick(pane->showOCRFeedbackModalCheckbox, Qt::LeftButton);
    // Leaves time for a stray request to arrive before the list is checked for being empty.
    QTest::qWait(20);
    EXPECT_FALSE(pane->improveVantrelCheckbox->isChecked());
    EXPECT_FALSE(pane->showOCRFeedbackModalCheckbox->isChecked());
    EXPECT_TRUE(service.requests().empty());
    ApplicationControllerStorage storage;
    // Compares with default-made settings, so a click that had stored a differing value would show
    // up here.
    EXPECT_EQ(storage.remoteSettings(), UserSession::RemoteSettings{});
    EXPECT_EQ(storage.localSettings(), UserSession::LocalSettings{});
}

TEST_F(AccountSettingsPaneTest, TheBoxesFollowTheSessionAndTheServicesValueOnAppear)
{
    // The service says true while the session starts with false, so the box can only turn on
    // through the service's answer.
    service.route("GET", "/v1/user/settings", Response::json(R"({"improve_vantrel":true})"));
    auto session = signIn(false, true);
    open();
    // Checked before waiting on the event loop, so the boxes still show the values the session was
    // made with.
    EXPECT_FALSE(pane->improveVantrelCheckbox->isChecked());
    EXPECT_TRUE(pane->showOCRFeedbackModalCheckbox->isChecked());

    // The service's value arrives through the session's notification.
    ASSERT_TRUE(waitUntil([&] { return pane->improveVantrelCheckbox->isChecked(); }));
    EXPECT_EQ(requestsTo("GET", "/v1/user/settings"), 1u);
    EXPECT_EQ(service.lastRequest()->header("Authorization").value_or(""), "Bearer tok-7");
    // Read through a new storage object, which shows that the answer was also saved and not just
    // displayed.
    EXPECT_TRUE(ApplicationControllerStorage().remoteSettings().isImproveVantrel);

    // A change made elsewhere (the feedback dialog) shows here too.
    session->updateLocalSettings({false, true});
    ASSERT_TRUE(waitUntil([&] { return !pane->showOCRFeedbackModalCheckbox->isChecked(); }));
}

TEST_F(AccountSettingsPaneTest, TheConsentBoxWritesThroughTheServiceAndTurnsBackOnFailure)
{
    // Not shown, so no settings read races the change.
    struct Case {
        const char *what;
        int status;
        bool shownAfter;
        bool storedAfter;
    } cases[] = {
        {"accepted", 200, true, true},
        {"refused", 500, false, false},
    };
    for (const Case &c : cases) {
        // Signing in again puts session and storage back to false, so the refused case does not
        // start from the true left by the accepted one.
        auto session = signIn(false, true);
        service.route("PATCH", "/v1/user/settings",
                      c.status == 200 ? Response::json(R"({"improve_vantrel":true})")
                                      : Response::json(R"({"errors":[{"id":"x","message":"down"}]})", c.status));
        load();
        // Requests add up over the cases: the first starts from 0 and the second from 1.
        const std::size_t before = requestsTo("PATCH", "/v1/user/settings");
        pane->improveVantrelCheckbox->click();
        ASSERT_TRUE(waitUntil([&] { return requestsTo("PATCH", "/v1/user/settings") == before + 1; })) << c.what;
        const auto patch = service.lastRequest();
        EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(patch->body)).object(),
                  (QJsonObject{{QStringLiteral("improve_vantrel"), true}}))
            << c.what;
        // Both halves are needed. When accepted, the click alone may already have turned the box
        // on, so the session value tells; when refused, the session value is false from the start,
        // so the box turning back off tells.
        ASSERT_TRUE(waitUntil([&] { return session->remoteSettings().isImproveVantrel == c.storedAfter
                                           && pane->improveVantrelCheckbox->isChecked() == c.shownAfter; }))
            << c.what;
        // Checks again after a pause, so a late update that flips the box once more is caught.
        QTest::qWait(20);
        EXPECT_EQ(pane->improveVantrelCheckbox->isChecked(), c.shownAfter) << c.what;
        EXPECT_EQ(ApplicationControllerStorage().remoteSettings().isImproveVantrel, c.storedAfter) << c.what;
        // Stays at 0 since load never shows the pane, and the settings are read on showing.
        EXPECT_EQ(requestsTo("GET", "/v1/user/settings"), 0u) << c.what;
        // Removed before the next case signs in, so the old pane does not follow the new session.
        pane.reset();
    }
}

TEST_F(AccountSettingsPaneTest, TheFeedbackBoxIsStoredOnThisMachineOnly)
{
    service.route("GET", "/v1/user/settings", Response::json(R"({"improve_vantrel":false})"));
    auto session = signIn(false, true);
    open();
    // Lets the read made on showing reach the service before the click.
    ASSERT_TRUE(waitUntil([&] { return requestsTo("GET", "/v1/user/settings") == 1; }));
    QTest::mouseClick(pane->showOCRFeedbackModalCheckbox, Qt::LeftButton);
    // Checked without waiting, as this setting needs no answer from the service.
    EXPECT_FALSE(pane->showOCRFeedbackModalCheckbox->isChecked());
    // Only the first field changes; the second keeps the true given by signIn.
    EXPECT_EQ(session->localSettings(), (UserSession::LocalSettings{false, true}));
    EXPECT_EQ(ApplicationControllerStorage().localSettings(), (UserSession::LocalSettings{false, true}));
    // Gives a wrongly sent PATCH time to arrive before the count is taken.
    QTest::qWait(20);
    EXPECT_EQ(requestsTo("PATCH", "/v1/user/settings"), 0u);
}

TEST_F(AccountSettingsPaneTest, TextsStagingNoteAndPrivacyLink)
{
    for (bool staging : {false, true}) {
        // Set before the pane is made, so that the new pane starts with this value.
        UserDefaults::standard().setBool(DefaultsKey::useStagingApiKey, staging);
        open();
        // A widget counts as visible only while its window is shown, so this needs open and not
        // load.
        EXPECT_EQ(pane->stagingApiLabel->isVisible(), staging);
        pane.reset();
        window.reset();
    }
    UserDefaults::standard().setBool(DefaultsKey::useStagingApiKey, false);
    open();
    EXPECT_EQ(pane->accountSettingsHeadLabel->text(), QStringLiteral("Account Settings:"));
    EXPECT_EQ(pane->feedbackOptionsHeadLabel->text(), QStringLiteral("Feedback Options:"));
    EXPECT_EQ(pane->privacyButton->text(), QStringLiteral("Privacy Policy"));
    // The text stops inside an open parenthesis because the link's words sit in a separate button.
    EXPECT_TRUE(pane->improveVantrelCheckbox->text().endsWith(QStringLiteral("(Read the Vantrel")));
    // A language change reads every text again.
    pane->accountSettingsHeadLabel->clear();
    // Both texts are emptied first, so they can only return if the pane sets them again. The
    // checks follow the post directly, so the update has to happen within that call.
    pane->privacyButton->setText(QString());
    NotificationCenter::defaultCenter().post(VantrelLocalization::didChangeLanguageNotificationName);
    EXPECT_EQ(pane->accountSettingsHeadLabel->text(), QStringLiteral("Account Settings:"));
    EXPECT_EQ(pane->privacyButton->text(), QStringLiteral("Privacy Policy"));

    QList<QUrl> opened;
    // Records the address in place of starting a browser; returning true reports it as opened.
    ScopedWorkspaceOpener opener([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    QTest::mouseClick(pane->privacyButton, Qt::LeftButton);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://vantrel.example/privacy"))});
}

TEST_F(AccountSettingsPaneTest, AnUnreadablePrivacyAddressOpensNothing)
{
    // Holds the privacy entry alone. No server address is needed, as nobody is signed in and the
    // pane then sends no request.
    ScopedSettingsResources broken{QVariantMap{{QStringLiteral("PrivacyPolicyURL"), QStringLiteral("no address")}}};
    open();
    QList<QUrl> opened;
    ScopedWorkspaceOpener opener([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    // Calls the handler directly, so the result does not depend on whether the button can be
    // clicked.
    pane->onPrivacyPolicy();
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(AccountSettingsPaneTest, RegisteredAsAPreferencesScene)
{
    // Has to run before the lookup below, which finds the pane by its scene name.
    account::registerScenes();
    EXPECT_TRUE(Storyboard::named(QStringLiteral("Preferences"))
                    ->instantiateAs<AccountSettingsViewController>(QStringLiteral("AccountSettingsViewController")));
}

TEST_F(AccountSettingsPaneTest, Screenshot)
{
    service.route("GET", "/v1/user/settings", Response::json(R"({"improve_vantrel":true})"));
    UserDefaults::standard().setBool(DefaultsKey::useStagingApiKey, true);
    signIn(false, true);
    open();
    // Waits for the service's answer, so the picture shows the consent box on although the session
    // began with false.
    ASSERT_TRUE(waitUntil([&] { return pane->improveVantrelCheckbox->isChecked(); }));
    const QString dir = qEnvironmentVariable("VTT_SNAPSHOT_DIR", QDir::tempPath());
    // Saving does not create the directory, so a VTT_SNAPSHOT_DIR that does not exist fails the
    // test.
    EXPECT_TRUE(window->grab().save(QDir(dir).filePath(QStringLiteral("account-settings-pane.png"))));
    std::printf("screenshot in %s\n", qPrintable(dir));
}
