// Web pages open in the browser through the workspace, with the signed-in
// user's e-mail where asked.
#include <QCoreApplication>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include "SessionFakes.h"
#include "app/VantrelURLOpener.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/UserSession.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "support/TestResources.h"

using namespace vtt;

namespace {

class WebPageOpenerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        UserSession::setCurrent(nullptr);
        UserDefaults::standard().removeObject(DefaultsKey::useStagingApiKey);
    }

    void signIn(const QString &email)
    {
        UserSession::setCurrent(UserSession::create({email, QStringLiteral("tok")}, {}, {}, std::nullopt, std::nullopt,
                                                    std::nullopt, std::make_shared<test::CountingStorage>(),
                                                    std::make_shared<test::FakeUserApi>()));
    }
    QStringList expectedEmails() const
    {
        return QUrlQuery(opened.last()).allQueryItemValues(QStringLiteral("expected_email"), QUrl::FullyEncoded);
    }

    ScopedManualClock clock; // the session's refresh timer never fires
    QList<QUrl> opened;
    ScopedWorkspaceOpener opener{[this](const QUrl &url) {
        opened.append(url);
        return true;
    }};
    test::ScopedSettingsResources resources{
        QVariantMap{{"UpgradeAccountURL", "https://accounts.vantrel.test/upgrade?plan=pro"},
                    {"WebsiteURL", "https://vantrel.test"},
                    {"WebAppURL", "https://app.vantrel.test"},
                    {"MarkdownRendererProjectURL", "https://code.vantrel.test/vantrel-markdown-it"}},
        QVariantMap{{"UpgradeAccountURL", "https://accounts.staging.vantrel.test/upgrade"},
                    {"WebsiteURL", "https://staging.vantrel.test"}}};
};

} // namespace

TEST_F(WebPageOpenerTest, FixedPagesAndPlainAddresses)
{
    VantrelURLOpener::open(QStringLiteral("not a url"));
    VantrelURLOpener::open(QString());
    EXPECT_TRUE(opened.isEmpty());

    UserDefaults::standard().setBool(DefaultsKey::useStagingApiKey, true); // the maker's pages ignore it
    VantrelURLOpener::open(QStringLiteral("https://example.test/a?b=1"));
    VantrelURLOpener::openTerms();
    VantrelURLOpener::openUserGuide();
    VantrelURLOpener::openMarkdownDocs();
    VantrelURLOpener::openWebApp();
    VantrelURLOpener::openMarkdownRendererProject();
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("https://example.test/a?b=1"), QUrl("https://vantrel.test/terms"),
                                   QUrl("https://vantrel.test/docs/trov/macos-overview"),
                                   QUrl("https://vantrel.test/docs/vantrel-markdown/overview"),
                                   QUrl("https://app.vantrel.test"),
                                   QUrl("https://code.vantrel.test/vantrel-markdown-it")}));
}

TEST_F(WebPageOpenerTest, ExpectedEmailComesFromTheSignedInUser)
{
    VantrelURLOpener::openWithExpectedEmail(QStringLiteral("https://accounts.vantrel.test/home?expected_email=old"));
    EXPECT_EQ(opened.last(), QUrl("https://accounts.vantrel.test/home?expected_email=old")) << "signed out: unchanged";

    signIn(QStringLiteral(" ada+pro@example.com "));
    VantrelURLOpener::openWithExpectedEmail(QStringLiteral("https://accounts.vantrel.test/home?expected_email=old&x=1"));
    EXPECT_EQ(expectedEmails(), QStringList{"ada%2Bpro%40example.com"});
    EXPECT_EQ(QUrlQuery(opened.last()).queryItemValue("x"), "1");
}

TEST_F(WebPageOpenerTest, OrganizationsPageSitsBesideTheUpgradePage)
{
    signIn(QStringLiteral("ada@example.com"));
    VantrelURLOpener::openOrganizations();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.last().host(), "accounts.vantrel.test");
    EXPECT_EQ(opened.last().path(), "/organizations");
    EXPECT_EQ(expectedEmails(), QStringList{"ada%40example.com"});

    UserDefaults::standard().setBool(DefaultsKey::useStagingApiKey, true);
    VantrelURLOpener::openOrganizations();
    EXPECT_EQ(opened.last().host(), "accounts.staging.vantrel.test");
    EXPECT_EQ(opened.last().path(), "/organizations");

    test::ScopedSettingsResources missing{QVariantMap{}};
    VantrelURLOpener::openOrganizations();
    EXPECT_EQ(opened.size(), 2) << "no upgrade address, nothing opened";
}

// A page the desktop does not open reaches the page-failure reporter once
// per road, the web app, help, account and upgrade pages alike.
TEST_F(WebPageOpenerTest, EveryPageTheDesktopDoesNotOpenIsToldOnce)
{
    signIn(QStringLiteral("ada@example.com"));
    ScopedWorkspaceOpener refusing{[this](const QUrl &url) {
        opened.append(url);
        return false;
    }};
    QList<QUrl> told;
    Workspace::setPageFailureReporter([&](const QUrl &url, Workspace::FileOpening outcome) {
        EXPECT_EQ(outcome, Workspace::FileOpening::failed);
        told.append(url);
    });
    VantrelURLOpener::openWebApp();
    VantrelURLOpener::openUserGuide();
    VantrelURLOpener::openWithExpectedEmail(QStringLiteral("https://accounts.vantrel.test/home"));
    VantrelURLOpener::openOrganizations();
    QCoreApplication::sendPostedEvents(); // the outcome comes on a later turn of the main queue
    QCoreApplication::processEvents();
    Workspace::setPageFailureReporter({});
    EXPECT_EQ(told, opened);
    EXPECT_EQ(told.size(), 4);
}
