// The about window: its texts from the bundle's Info values and string table,
// and how the signed-in and the signed-out presenters open, reuse and drop it.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/SignedInPresenter.h"
#include "app/SignedOutPresenter.h"
#include "contracts/AppFlow.h"
#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "platform/Popover.h"
#include "platform/PropertyList.h"
#include "platform/Scheduler.h"
#include "platform/StatusItem.h"
#include "platform/Storyboard.h"
#include "settings/AboutViewController.h"
#include "settings/OnboardingScenes.h"
#include "ui/Fonts.h"

using namespace vtt;

namespace {

// A bundle with its own Info values and string table, for the main bundle's
// lifetime of the object.
class ScopedAboutBundle {
public:
    // The old path is saved in the initializer list, before the body switches the main bundle.
    // Both files are written before the switch, so the new bundle is complete when it becomes
    // current.
    ScopedAboutBundle(const QVariantMap &info, const QByteArray &strings) : m_previous(Bundle::main().resourcePath())
    {
        registerApplicationFonts();
        (void)PropertyList::writeFile(m_dir.path() + QStringLiteral("/Info.plist"), info);
        QFile table(m_dir.path() + QStringLiteral("/Localizable.json"));
        if (table.open(QIODevice::WriteOnly))
            table.write(strings);
        // Closing flushes the table to disk; reading it while still open could find it short.
        table.close();
        Bundle::setMainBundlePath(m_dir.path());
    }
    // Runs before the members are destroyed, so the main bundle no longer points at the temporary
    // directory when that is deleted. Nested objects must end in reverse order, because each
    // restores the path it found.
    ~ScopedAboutBundle() { Bundle::setMainBundlePath(m_previous); }

private:
    QString m_previous;
    QTemporaryDir m_dir;
};

const QVariantMap kInfo{{QStringLiteral("CFBundleName"), QStringLiteral("Vantrel Troving Tool")},
                        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.5")},
                        {QStringLiteral("CFBundleVersion"), QStringLiteral("310")},
                        {QStringLiteral("NSHumanReadableCopyright"), QStringLiteral("Copyright 2026 Vantrel")}};

// The first half ends in a comma without a space, which makes the way the halves are joined
// visible in the expected text.
const QByteArray kStrings = R"({"about.version": "Version", "about.quotes.first": "First half,",
                                "about.quotes.second": "second half.", "about.author": "An Author"})";

// Gives each test the bundle above and the registered scenes. The bundle is a member, so it is in
// place before SetUp runs and outlasts TearDown.
class AboutWindow : public ::testing::Test {
protected:
    void SetUp() override { onboarding::registerScenes({}); }
    void TearDown() override
    {
        // Storyboards are registered globally and would otherwise stay around for tests that run
        // later in the same process.
        Storyboard::remove(QStringLiteral("Tutorial"));
        Storyboard::remove(QStringLiteral("Supplementary"));
    }
    ScopedAboutBundle bundle{kInfo, kStrings};
};

// Gives null both for a missing controller and for one that shows something else, so a single
// ASSERT_TRUE covers both.
AboutViewController *aboutOf(WindowController *controller)
{
    return controller ? qobject_cast<AboutViewController *>(controller->contentViewController()) : nullptr;
}

// Supplies the status item that the signed-out presenter asks its host for; the flow switches do
// nothing, as no test here signs in or out through it.
struct Host final : AppFlowHost {
    StatusItem item;
    StatusItem &statusItem() override { return item; }
    void switchToSignedInFlow(bool) override {}
    void switchToSignedOutFlow() override {}
};

} // namespace

TEST_F(AboutWindow, ShowsNameVersionAndBuildQuotationAndCopyright)
{
    AboutWindowController window;
    AboutViewController *about = window.about();
    ASSERT_TRUE(about);
    // Asked for before the table below, which copies the label pointers as it is built.
    about->view();
    const struct {
        QLabel *label;
        QString text;
        const char *font;
        int size;
    } rows[] = {
        {about->appNameLabel(), QStringLiteral("Vantrel Troving Tool"), "Bold", 15},
        {about->versionLabel(), QStringLiteral("Version 2.5 (310)"), "Regular", 12},
        // The two halves meet with nothing between them.
        {about->quoteLabel(), QStringLiteral("First half,second half."), "Regular", 13},
        {about->quote2Label(), QString(), "Regular", 13},
        {about->authorLabel(), QStringLiteral("An Author"), "Regular", 13},
        {about->copyrightsLabel(), QStringLiteral("Copyright 2026 Vantrel"), "Regular", 11},
    };
    for (const auto &row : rows) {
        ASSERT_TRUE(row.label);
        EXPECT_EQ(row.label->text(), row.text) << row.label->objectName().toStdString();
        // Family and weight are compared with what namedFont returns for the same name, while the
        // pixel size is checked against the row's own number.
        const QFont expected = namedFont(QStringLiteral("IBMPlexSans-") + QString::fromLatin1(row.font), row.size);
        EXPECT_EQ(row.label->font().family(), expected.family());
        EXPECT_EQ(row.label->font().weight(), expected.weight()) << row.label->objectName().toStdString();
        EXPECT_EQ(row.label->font().pixelSize(), row.size);
    }
}

TEST_F(AboutWindow, AMissingOrMistypedInfoValueLeavesItsPartEmpty)
{
    ScopedAboutBundle odd({{QStringLiteral("CFBundleShortVersionString"), QVariantList{}},
                           {QStringLiteral("CFBundleVersion"), QStringLiteral("7")}},
                          kStrings);
    AboutWindowController window;
    window.about()->view();
    // The fixed parts of the text stay when a value is empty, which leaves two spaces between
    // "Version" and "(7)".
    EXPECT_EQ(window.about()->versionLabel()->text(), QStringLiteral("Version  (7)"));
    EXPECT_EQ(window.about()->appNameLabel()->text(), QString());
    EXPECT_EQ(window.about()->copyrightsLabel()->text(), QString());
}

TEST_F(AboutWindow, SignedInTheSameWindowComesBackUntilClosedThenANewOneLoads)
{
    ScopedManualClock time;
    StatusItem item;
    SignedInPresenter presenter(item);
    // No alert is expected, so one that appears fails the test with its text and is answered with
    // 0 instead of waiting for a user.
    ScopedAlertResponder noAlerts([](const Alert &alert) {
        ADD_FAILURE() << alert.messageText.toStdString();
        return 0;
    });
    presenter.showAbout();
    WindowController *first = presenter.aboutWindowController();
    ASSERT_TRUE(aboutOf(first));
    ASSERT_TRUE(first->window()->isVisible());
    EXPECT_EQ(aboutOf(first)->versionLabel()->text(), QStringLiteral("Version 2.5 (310)"));
    presenter.showAbout();
    EXPECT_EQ(presenter.aboutWindowController(), first);

    // The user closes it: the presenter lets it go, and the next request
    // loads a new window with freshly filled labels.
    first->window()->close();
    // Lets events queued by the close run before the presenter is asked. From here on `first` must
    // not be used, since the presenter has let it go.
    QCoreApplication::processEvents();
    EXPECT_EQ(presenter.aboutWindowController(), nullptr);
    presenter.showAbout();
    WindowController *second = presenter.aboutWindowController();
    ASSERT_TRUE(aboutOf(second));
    EXPECT_TRUE(second->window()->isVisible());
    EXPECT_EQ(aboutOf(second)->quoteLabel()->text(), QStringLiteral("First half,second half."));

    // Signing out closes and drops it.
    QPointer<QWidget> window(second->window());
    presenter.closeAuxiliaryWindows();
    EXPECT_EQ(presenter.aboutWindowController(), nullptr);
    EXPECT_TRUE(window.isNull());
}

TEST_F(AboutWindow, SignedOutTheOneWindowMadeWithTheSignInScreensIsShown)
{
    Host host;
    SignedOutPresenter presenter(host);
    ScopedAlertResponder noAlerts([](const Alert &alert) {
        ADD_FAILURE() << alert.messageText.toStdString();
        return 0;
    });
    // The controller exists before showAbout is called, unlike in the signed-in case.
    WindowController *about = presenter.aboutWindowController();
    ASSERT_TRUE(aboutOf(about));
    presenter.showAbout();
    EXPECT_FALSE(presenter.isPopoverShown());
    ASSERT_TRUE(about->window()->isVisible());
    about->window()->close();
    presenter.showAbout();
    // Closing only hides this window: the presenter keeps the controller, and the next request
    // shows the same one again.
    EXPECT_EQ(presenter.aboutWindowController(), about);
    EXPECT_TRUE(about->window()->isVisible());
}
