/*
 * Checks how VantrelLocalization loads, caches and looks up translations, using files written into
 * a temporary bundle. Constructing an instance loads its language into a cache shared by the whole
 * process, and cacheEntry() shows the outcome as table, noTable or absent. localized() answers
 * from that cache, or reads the file itself when the language is absent. A test must therefore
 * write a file before constructing the instance that should cache it, and the fixture resets both
 * the cache and the main bundle path around each test.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "foundation/VantrelLocalization.h"
#include "platform/Bundle.h"

using namespace vtt;
using Locale = VantrelLocalization::Locale;
using Entry = VantrelLocalization::CacheEntry;

namespace {

class Localization : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The cache outlives a test, so a table loaded from an earlier bundle could otherwise
        // answer for this one.
        VantrelLocalization::clearCache();
        Bundle::setMainBundlePath(bundle.path());
    }
    void TearDown() override
    {
        VantrelLocalization::clearCache();
        // Points the process back at the folder named by the environment, as this test's temporary
        // bundle is about to be deleted.
        Bundle::setMainBundlePath(qEnvironmentVariable("VTT_RESOURCES_DIR"));
    }
    void write(const QString &code, const QByteArray &json)
    {
        // mkpath creates the missing parent folders and also succeeds when the folder exists, so
        // one test can write the same language repeatedly.
        QDir(bundle.path()).mkpath("locales/" + code);
        QFile file(bundle.path() + "/locales/" + code + "/translation.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is closed when it goes out of scope at the end of write(), so the text is on
        // disk before the next lookup reads it.
        file.write(json);
    }
    void remove(const QString &code) { QFile::remove(bundle.path() + "/locales/" + code + "/translation.json"); }

    QTemporaryDir bundle;
};

} // namespace

TEST(LocalizationLocale, FourteenCodesExactly)
{
    // The order counts too, since each code is compared with the entry of allLocales at the same
    // index.
    const QStringList codes{"en", "bn", "de", "es", "fr", "hi", "it", "ja", "ko", "pt", "ru", "ur", "vi", "zh"};
    // An assertion, so that a size other than fourteen stops the test before the loop indexes past
    // the end.
    ASSERT_EQ(VantrelLocalization::allLocales.size(), 14u);
    for (int i = 0; i < codes.size(); ++i) {
        EXPECT_EQ(VantrelLocalization::rawValue(VantrelLocalization::allLocales[i]), codes[i]);
        EXPECT_EQ(VantrelLocalization::localeFromRawValue(codes[i]), VantrelLocalization::allLocales[i]);
    }
    for (const char *other : {"EN", "en-US", "", "pl", " en"})
        EXPECT_EQ(VantrelLocalization::localeFromRawValue(QString::fromLatin1(other)), std::nullopt) << other;
}

TEST_F(Localization, SectionsAndTopLevel)
{
    // "title" exists both at the top and inside "menu" with different texts, so each result shows
    // which level answered.
    write("en", R"({"title": "Top", "menu": {"title": "Menu title", "count": 3},
                    "labels": "not an object", "number": 5})");
    const VantrelLocalization en(Locale::en);
    EXPECT_EQ(VantrelLocalization::cacheEntry(Locale::en), Entry::table);
    struct Case {
        QString key;
        std::optional<QString> section;
        QString expected;
    };
    const std::vector<Case> cases{
        {"title", std::nullopt, "Top"},
        {"title", "menu", "Menu title"},
        {"missing", "menu", "default"},
        {"count", "menu", "default"},         // not a text
        {"title", "labels", "Top"},           // the section is a text: top level answers
        {"title", "nowhere", "Top"},          // no such section: top level answers
        {"number", std::nullopt, "default"},
        {"menu", std::nullopt, "default"},
        {"placeholder_value", std::nullopt, "default"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(en.localized(c.key, "default", c.section), c.expected) << c.key.toStdString();
    // The table above has no such key, so the caller's default comes back.
    EXPECT_EQ(en.localized(VantrelLocalization::placeholderKey, "Scan"), "Scan");
}

TEST_F(Localization, MissingFileIsLookedForAgain)
{
    const VantrelLocalization en(Locale::en);
    EXPECT_EQ(VantrelLocalization::cacheEntry(Locale::en), Entry::absent);
    EXPECT_EQ(en.localized("title", "Default"), "Default");
    write("en", R"({"title": "Found"})");
    EXPECT_EQ(en.localized("title", "Default"), "Found"); // read again at the lookup
    EXPECT_EQ(VantrelLocalization::cacheEntry(Locale::en), Entry::absent); // but not cached by it
    // Constructing an instance now finds the file and caches its table, which the lookup above did
    // not do.
    VantrelLocalization again(Locale::en);
    EXPECT_EQ(VantrelLocalization::cacheEntry(Locale::en), Entry::table);
}

TEST_F(Localization, MalformedTableIsRememberedAsNoTable)
{
    // A valid array, text that is not JSON and an empty file all count as a present file without a
    // usable table, so the entry is noTable and not absent.
    for (const QByteArray &bad : {QByteArray(R"(["title", "Array"])"), QByteArray("{not json"), QByteArray("")}) {
        // Makes each bad file start from an empty cache instead of the previous round's entry.
        VantrelLocalization::clearCache();
        write("en", bad);
        const VantrelLocalization en(Locale::en);
        EXPECT_EQ(VantrelLocalization::cacheEntry(Locale::en), Entry::noTable) << bad.constData();
        write("en", R"({"title": "Now valid"})");
        EXPECT_EQ(en.localized("title", "Default"), "Default"); // not read again
    }
    // A lookup of an uncached malformed language gives the default at once.
    write("fr", "[1, 2]");
    const VantrelLocalization en(Locale::en);
    EXPECT_EQ(en.localized("title", "Default", std::nullopt, Locale::fr), "Default");
}

TEST_F(Localization, LoadingAnotherLanguageEvictsTheFirst)
{
    write("en", R"({"title": "English"})");
    write("de", R"({"title": "Deutsch"})");
    const VantrelLocalization en(Locale::en);
    const VantrelLocalization de(Locale::de);
    EXPECT_EQ(VantrelLocalization::cacheEntry(Locale::de), Entry::table);
    // The cache keeps a single loaded language, so constructing the German instance has dropped
    // the English table.
    EXPECT_EQ(VantrelLocalization::cacheEntry(Locale::en), Entry::absent);
    EXPECT_EQ(de.localized("title", "x"), "Deutsch");
    // English is read from its file again, through the locale argument.
    write("en", R"({"title": "English again"})");
    EXPECT_EQ(de.localized("title", "x", std::nullopt, Locale::en), "English again");
    // An instance keeps no table of its own: en was constructed when the file said "English", yet
    // it now gives the new text.
    EXPECT_EQ(en.localized("title", "x"), "English again");

    // A language without a file does not disturb the cache.
    const VantrelLocalization ja(Locale::ja);
    // Only a successful load replaces the cached language; the failed one for Japanese leaves the
    // German table in place.
    EXPECT_EQ(VantrelLocalization::cacheEntry(Locale::de), Entry::table);
    EXPECT_EQ(ja.localized("title", "Japanese default"), "Japanese default");
}

TEST(ShippedTranslation, EnglishTableIsAnObjectWithoutThePlaceholderKey)
{
    QFile file(qEnvironmentVariable("VTT_RESOURCES_DIR") + "/locales/en/translation.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    // An assertion, because object() on any other document is empty and the check below would then
    // pass without testing anything.
    ASSERT_TRUE(document.isObject());
    // A text under the shared key would replace every default that uses it.
    EXPECT_FALSE(document.object().contains(VantrelLocalization::placeholderKey));
}
