/*
 * Checks how settings are read from the production and staging property lists. The tests write
 * small lists into the bundle directory, look keys up through AppSettings, and compare both the
 * values and the captured log lines. The staging switch in the user defaults picks a list at each
 * lookup, but the lists themselves are read once and kept, so lookups see changed content only
 * after a reset. One test leaves the written lists aside and walks the shipped ones instead.
 */
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include "SettingsTestSupport.h"
#include "foundation/AppSettings.h"
#include "foundation/ApplicationController.h"
#include "foundation/TextHelpers.h"

using namespace vtt;

namespace {

// Puts raw plist XML inside the AppSettings dictionary that the loader looks for. Empty entries
// still make a valid list that loads without a log line, which suits a staging list that only has
// to exist.
QByteArray settingsList(const QByteArray &entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>AppSettings</key><dict>"
        + entries + "</dict></dict></plist>\n";
}

} // namespace

class AppSettingsTest : public vtt::test::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // The sink appends to a member of this fixture, so it must be taken out again before the
        // fixture is destroyed.
        AppSettings::setLogSink([this](const QString &line) { lines.append(line); });
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order. A sink left installed would write through a dangling
        // pointer in the next test that logs.
        AppSettings::setLogSink({});
        SettingsTest::TearDown();
    }
    // Messages in the order they were logged. Tests clear it between steps to tell the output of
    // one lookup from the next.
    QStringList lines;
};

TEST_F(AppSettingsTest, TheStagingSwitchChoosesAtEachLookup)
{
    writeBundleFile(QStringLiteral("Vantrel-Settings.plist"),
                    settingsList("<key>ServerBaseURL</key><string>https://api.vantrel.example</string>"));
    writeBundleFile(QStringLiteral("Vantrel-StagingSettings.plist"),
                    settingsList("<key>ServerBaseURL</key><string>https://api.staging.vantrel.example</string>"));

    EXPECT_EQ(AppSettings::selectedString(QStringLiteral("ServerBaseURL")), QStringLiteral("https://api.vantrel.example"));
    // Flipping the switch needs no reset: both lists differ only in the address, so the returned
    // value shows which one was consulted.
    defaults().setBool(DefaultsKey::useStagingApiKey, true);
    EXPECT_EQ(AppSettings::selectedString(QStringLiteral("ServerBaseURL")),
              QStringLiteral("https://api.staging.vantrel.example"));
    defaults().setBool(DefaultsKey::useStagingApiKey, false);
    EXPECT_EQ(AppSettings::selectedString(QStringLiteral("ServerBaseURL")), QStringLiteral("https://api.vantrel.example"));
    EXPECT_TRUE(lines.isEmpty());

    // Read once: a changed file is not seen.
    writeBundleFile(QStringLiteral("Vantrel-Settings.plist"),
                    settingsList("<key>ServerBaseURL</key><string>https://other.vantrel.example</string>"));
    EXPECT_EQ(AppSettings::selectedString(QStringLiteral("ServerBaseURL")), QStringLiteral("https://api.vantrel.example"));
}

TEST_F(AppSettingsTest, AMissingStagingListIsLoggedOnceAndEachMissingKey)
{
    writeBundleFile(QStringLiteral("Vantrel-Settings.plist"),
                    settingsList("<key>ServerBaseURL</key><string>https://api.vantrel.example</string>"));
    defaults().setBool(DefaultsKey::useStagingApiKey, true);

    // A missing staging list does not fall back to the production address; the lookup yields an
    // empty string although the production list has the key.
    EXPECT_EQ(AppSettings::selectedString(QStringLiteral("ServerBaseURL")), QString());
    EXPECT_EQ(AppSettings::selectedString(QStringLiteral("ServerBaseURL")), QString());
    // Decoded as UTF-8 because the message holds a dash outside ASCII.
    const QString missing = QString::fromUtf8("AppSettings: missing or mistyped 'ServerBaseURL' (expected String) \u2014 using default");
    // Two lookups give three lines: the load failure once, since the failed load is kept, then the
    // missing key once per lookup.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("AppSettings: could not load Vantrel-StagingSettings.plist[AppSettings]"),
                                  missing, missing}));
}

TEST_F(AppSettingsTest, AMistypedValueReadsAsTheDefault)
{
    writeBundleFile(QStringLiteral("Vantrel-Settings.plist"),
                    settingsList("<key>UpdateURL</key><integer>5</integer><key>TrovHomeURL</key><string></string>"));
    writeBundleFile(QStringLiteral("Vantrel-StagingSettings.plist"), settingsList(""));

    const AppSettings::Dictionaries pair = AppSettings::dictionaries();
    EXPECT_EQ(AppSettings::string(QStringLiteral("UpdateURL"), pair.production, QString()), QString());
    // Compared before the next lookup, which reads the same mistyped key again. The integer 5 is
    // not converted to "5".
    EXPECT_EQ(lines, QStringList{QString::fromUtf8("AppSettings: missing or mistyped 'UpdateURL' (expected String) \u2014 using default")});
    EXPECT_EQ(AppSettings::string(QStringLiteral("UpdateURL"), pair.production, QStringLiteral("fallback")),
              QStringLiteral("fallback"));
    // An empty string is a value.
    lines.clear();
    // The stored empty string wins over the default "x" and is not reported as missing.
    EXPECT_EQ(AppSettings::string(QStringLiteral("TrovHomeURL"), pair.production, QStringLiteral("x")), QString());
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(AppSettingsTest, UnusableListsLoadAsEmpty)
{
    // Each case breaks a different stage: parsing the XML, finding the entry, the entry's type and
    // the root's type. All of them must end in the same empty dictionary and the same message.
    const std::pair<const char *, QByteArray> files[] = {
        {"not a property list", "<plist><dict><key>AppSettings</key>"},
        {"no AppSettings entry", settingsList("").replace("AppSettings", "Other")},
        {"AppSettings of another type", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>AppSettings</key>"
                                        "<array/></dict></plist>"},
        {"root of another type", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
    };
    // The same file name is rewritten for every case, so load() has to read the file afresh and
    // log on each pass.
    for (const auto &[what, content] : files) {
        lines.clear();
        writeBundleFile(QStringLiteral("Broken.plist"), content);
        EXPECT_TRUE(AppSettings::load(QStringLiteral("Broken")).isEmpty()) << what;
        EXPECT_EQ(lines, QStringList{QStringLiteral("AppSettings: could not load Broken.plist[AppSettings]")}) << what;
    }
}

TEST_F(AppSettingsTest, InternalAddressesComeFromTheSettings)
{
    writeBundleFile(QStringLiteral("Vantrel-Settings.plist"),
                    settingsList("<key>InternalEmailDomain</key><string>vantrel.example</string>"
                                 "<key>ReviewAccountEmail</key><string>review@vantrel.example</string>"));
    writeBundleFile(QStringLiteral("Vantrel-StagingSettings.plist"), settingsList(""));
    EXPECT_TRUE(isInternalEmail(QStringLiteral("jane@vantrel.example")));
    // The address shares the internal domain, so only the ReviewAccountEmail setting can turn it
    // into an external one.
    EXPECT_FALSE(isInternalEmail(QStringLiteral("review@vantrel.example")));
    EXPECT_FALSE(isInternalEmail(QStringLiteral("jane@other.example")));
}

TEST_F(AppSettingsTest, TheShippedListsHoldEveryKey)
{
    // Has to come before the first dictionaries() call, because the lists are read once from the
    // bundle path in force then.
    Bundle::setMainBundlePath(qEnvironmentVariable("VTT_RESOURCES_DIR"));
    const AppSettings::Dictionaries pair = AppSettings::dictionaries();
    for (const char *key : {"ServerBaseURL", "AccountURL", "UpgradeAccountURL", "UpdateURL", "TrovHomeURL",
                            "AccountSiteURL", "SignUpURL", "ReferralsURL", "WebsiteURL", "DocumentationURL",
                            "PrivacyPolicyURL", "TermsURL", "WebAppURL", "MarkdownRendererProjectURL",
                            "MailingListURL", "InternalEmailDomain", "ReviewAccountEmail"}) {
        for (const AppSettings::Dictionary *d : {&pair.production, &pair.staging}) {
            // With an empty default, a missing key and an empty value both fail the check below.
            const QString value = AppSettings::string(QString::fromLatin1(key), *d, QString());
            EXPECT_FALSE(value.isEmpty()) << key;
            EXPECT_TRUE(value.contains(QLatin1String("vantrel.example"))) << key;
        }
    }
    EXPECT_TRUE(lines.isEmpty()) << lines.join(QLatin1Char('\n')).toStdString();
}

TEST_F(AppSettingsTest, TheIntervalScaleIsANumberUpToOneAndOneOtherwise)
{
    // Accepted values lie above 0 and at most 1. So 0.05 is used as it is, while 0, -0.5, 20 and
    // the string "0.05" all give 1.0.
    const std::pair<QByteArray, double> cases[] = {
        {"", 1.0},
        {"<key>TestIntervalScale</key><real>0.05</real>", 0.05},
        {"<key>TestIntervalScale</key><integer>1</integer>", 1.0},
        {"<key>TestIntervalScale</key><real>0</real>", 1.0},
        {"<key>TestIntervalScale</key><real>-0.5</real>", 1.0},
        {"<key>TestIntervalScale</key><real>20</real>", 1.0},
        {"<key>TestIntervalScale</key><string>0.05</string>", 1.0},
    };
    for (const auto &[entry, scale] : cases) {
        SCOPED_TRACE(entry.toStdString());
        writeBundleFile(QStringLiteral("Vantrel-Settings.plist"), settingsList(entry));
        writeBundleFile(QStringLiteral("Vantrel-StagingSettings.plist"), settingsList(""));
        // Drops the lists read in the previous pass; without it the later cases would still see
        // the first file.
        AppSettings::resetForTesting();
        EXPECT_DOUBLE_EQ(AppSettings::intervalScale(), scale);
    }
    // Unlike a string lookup, an absent, mistyped or out-of-range scale falls back without a log
    // line.
    EXPECT_TRUE(lines.isEmpty());
}
