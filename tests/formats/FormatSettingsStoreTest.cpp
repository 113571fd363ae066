/*
 * Runs the settings store against a real preferences file and real user defaults in a temporary
 * home. Most tests put a record on disk, either in the file or under the legacy defaults key, call
 * restart() to drop everything held in memory and load again, and then compare the held settings
 * with what the record should give. Saving is checked the other way round, from the store to the
 * bytes and value types in the file. The store and the defaults are shared by the whole process,
 * so they are reset before and after each test.
 */
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "support/QtPrinters.h"
#include "support/TempHome.h"

#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "rendering/FormatSettingsStorage.h"

using namespace vtt;
using DT = LatexDelimiters::DelimiterType;

namespace {
class FormatSettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { restart(); }
    void TearDown() override
    {
        FormatSettingsStore::resetForTesting();
        UserDefaults::resetStandardForTesting();
    }
    // A new process: nothing held, defaults reloaded from disk, launch load.
    void restart()
    {
        // Both resets come before the load, because the load looks at the preferences file and
        // also at the legacy entry in the user defaults. Anything still held would hide what is
        // really on disk.
        FormatSettingsStore::resetForTesting();
        UserDefaults::resetStandardForTesting();
        FormatSettingsStore::loadFromPreferencesFile();
    }
    void writeFile(const QJsonObject &settings)
    {
        // Writes past the store, so nothing is held or announced until restart() loads the file. A
        // failed assertion only leaves this helper; the test itself goes on.
        ASSERT_TRUE(PropertyList::writeFile(FormatSettingsStore::fileURL(), settings.toVariantMap()).isSuccess());
    }
    test::TempHome home;
};

// The record is partial on purpose: it names LaTeX rows 1 and 3 and data rows 0 and 9 only, so the
// remaining rows have to come from the defaults. It also lacks idiomaticEquationArrays, which is
// expected to end up true.
const char *kV1 = R"({"version":1,"ocrVersion":1,"removeSpaces":false,"removeMathFonts":true,
 "latexRows":[{"index":1,"isEnabled":false,"format":{"type":1,"delimiter":8},"availableDelimiters":[7,8],"supportTypes":[0,1]},
              {"index":3,"isEnabled":false,"format":{"type":3,"delimiter":4},"availableDelimiters":[4,3],"supportTypes":[0,2]}],
 "dataRows":[{"index":0,"isEnabled":false,"format":{"type":15,"delimiter":0},"supportTypes":[0,2]},
             {"index":9,"isEnabled":true,"format":{"type":9,"delimiter":0},"supportTypes":[0,2]}]})";
} // namespace

TEST_F(FormatSettingsStoreTest, NoFileGivesDefaultsAndWritesNothing)
{
    EXPECT_EQ(currentFormatSettings(), FormatSettingsV3::makeDefault());
    EXPECT_FALSE(QFile::exists(FormatSettingsStore::fileURL()));
}

TEST_F(FormatSettingsStoreTest, SaveWritesThePropertyListAndPosts)
{
    int posted = 0;
    // The observer counts in a local variable, so it is removed before the test ends.
    auto token = NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kFormatSettingsChangedNotification), [&](const Notification &) { ++posted; });
    FormatSettingsV3 s = FormatSettingsV3::makeDefault();
    s.removeMathFonts = true;
    s.latexRows[2].rowFormat = TrovOutputFormatV2(FormatType::latexBlock, LatexDelimiters(DT::SquareBrackets));
    ASSERT_TRUE(FormatSettingsStore::save(s).isSuccess());
    EXPECT_EQ(posted, 1);
    NotificationCenter::defaultCenter().removeObserver(token);

    QFile file(FormatSettingsStore::fileURL());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray xml = file.readAll();
    EXPECT_TRUE(xml.contains("<key>idiomaticEquationArrays</key>"));
    // Checks the key together with the value after it, so a number or flag stored under another
    // key cannot satisfy it.
    EXPECT_TRUE(xml.contains("<key>version</key>\n\t<integer>2</integer>"));
    EXPECT_TRUE(xml.contains("<key>removeMathFonts</key>\n\t<true/>"));
    const QVariantMap top = PropertyList::readFile(FormatSettingsStore::fileURL()).value().toMap();
    EXPECT_EQ(top.keys(), (QStringList{"dataRows", "idiomaticEquationArrays", "latexRows", "ocrVersion",
                                       "removeMathFonts", "removeSpaces", "version"}));
    const QVariantMap row = top.value("latexRows").toList().at(2).toMap();
    EXPECT_EQ(row.keys(), (QStringList{"availableDelimiters", "format", "index", "isEnabled", "supportTypes"}));
    // The types are checked as well as the keys: the index has to read back as an integer and the
    // flag as a boolean, not as a number.
    EXPECT_EQ(row.value("index").metaType(), QMetaType::fromType<qint64>());
    EXPECT_EQ(row.value("isEnabled").metaType(), QMetaType::fromType<bool>());

    restart();
    EXPECT_EQ(currentFormatSettings(), s);
}

TEST_F(FormatSettingsStoreTest, OlderOrNewerRecordsMergeIntoDefaults)
{
    FormatSettingsV3 stored = FormatSettingsV3::makeDefault();
    // The current layout is version 2 with ocrVersion 2. With 3 and 9 the record counts as
    // foreign, so it is merged into the defaults and its own version numbers are not kept.
    stored.version = 3;
    stored.ocrVersion = 9;
    stored.removeSpaces = false;
    stored.removeMathFonts = true;
    stored.idiomaticEquationArrays = false;
    stored.latexRows[1].enabled = false;
    stored.latexRows[2].rowFormat = TrovOutputFormatV2(FormatType::latexBlock, LatexDelimiters(DT::SquareBrackets));
    stored.latexRows[3].rowFormat = TrovOutputFormatV2(FormatType::latexBlockNumbered, LatexDelimiters(DT::Align));
    stored.latexRows[3].availableDelimiters = {LatexDelimiters(DT::Equation)}; // align no longer offered
    stored.dataRows.append(DataFormatRowV2(9, false, TrovOutputFormatV2(FormatType::svg), {}));
    std::swap(stored.latexRows[0], stored.latexRows[4]); // another order
    writeFile(stored.toJson());
    restart();

    const FormatSettingsV3 held = currentFormatSettings();
    EXPECT_EQ(held.version, 2);
    EXPECT_EQ(held.ocrVersion, 2);
    EXPECT_TRUE(held.latexRows[1].isEnabled());
    EXPECT_EQ(held.latexRows[2].format().delimiters.type(), DT::SquareBrackets);
    // The stored style was Align, which the record's own list for that row no longer offers, so
    // Equation is held instead. Row 2 keeps its SquareBrackets.
    EXPECT_EQ(held.latexRows[3].format().delimiters.type(), DT::Equation);
    EXPECT_EQ(held.dataRows.size(), 7);
    EXPECT_FALSE(held.removeSpaces);
    EXPECT_TRUE(held.removeMathFonts);
    EXPECT_FALSE(held.idiomaticEquationArrays);
}

TEST_F(FormatSettingsStoreTest, DamagedFilesFallBackWithoutBeingOverwritten)
{
    QJsonObject noOcr = FormatSettingsV3::makeDefault().toJson();
    noOcr.remove("ocrVersion");
    for (const QByteArray &content : {QByteArray("not a property list"), QByteArray()}) {
        QFile file(FormatSettingsStore::fileURL());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        // Closing flushes the buffered bytes; without it the load could see an empty file in both
        // rounds.
        file.close();
        restart();
        EXPECT_EQ(currentFormatSettings(), FormatSettingsV3::makeDefault());
        QFile again(FormatSettingsStore::fileURL());
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        // Falling back must not write the defaults over the damaged file, so its bytes are
        // compared and not just its existence.
        EXPECT_EQ(again.readAll(), content);
    }
    // This one is a valid property list that merely lacks a required key, so it gets past the
    // parser and is turned down when the settings are read.
    writeFile(noOcr);
    restart();
    EXPECT_EQ(currentFormatSettings(), FormatSettingsV3::makeDefault());
}

TEST_F(FormatSettingsStoreTest, TheFirstTwoLatexRowsReadBackOnWhateverTheFileSays)
{
    // A record of today's layout whose LaTeX rows are all off: rows 0 and 1
    // come back on, the others as stored.
    FormatSettingsV3 stored = FormatSettingsV3::makeDefault();
    QJsonObject file = stored.toJson();
    QJsonArray rows = file.value(QStringLiteral("latexRows")).toArray();
    for (int i = 0; i < rows.size(); ++i) {
        QJsonObject row = rows[i].toObject();
        row[QStringLiteral("isEnabled")] = false;
        // toObject() gave a copy, so the changed row has to be stored back into the array, and the
        // array into the record below.
        rows[i] = row;
    }
    file[QStringLiteral("latexRows")] = rows;
    writeFile(file);
    restart();

    const FormatSettingsV3 held = currentFormatSettings();
    ASSERT_EQ(held.latexRows.size(), 5);
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(held.latexRows[row].isEnabled(), row <= 1) << row;
}

TEST_F(FormatSettingsStoreTest, LegacyEntriesAreConvertedSavedAndRemoved)
{
    // Version-1 layout.
    UserDefaults::standard().setData(kLegacyFormatSettingsKey, QByteArray(kV1));
    // restart() drops the defaults held in memory, so the entry must be on disk before that.
    UserDefaults::standard().synchronize();
    restart();
    FormatSettingsV3 held = currentFormatSettings();
    EXPECT_EQ(held.latexRows[1].format().delimiters.type(), DT::Brackets);
    EXPECT_TRUE(held.latexRows[1].isEnabled());
    EXPECT_FALSE(held.latexRows[3].isEnabled());
    EXPECT_EQ(held.latexRows[3].format().delimiters.type(), DT::Equation);
    EXPECT_FALSE(held.dataRows[0].isEnabled());
    EXPECT_EQ(held.dataRows.size(), 7);
    EXPECT_TRUE(held.removeMathFonts);
    EXPECT_FALSE(held.removeSpaces);
    EXPECT_TRUE(held.idiomaticEquationArrays);
    EXPECT_FALSE(UserDefaults::standard().contains(kLegacyFormatSettingsKey));
    // The legacy entry is gone by now, so equal settings after a second start can only come from
    // the converted file.
    restart();
    EXPECT_EQ(currentFormatSettings(), held); // survived the restart

    // Version-2 layout: rows taken as they are.
    FormatSettingsV2 v2;
    v2.version = 2;
    v2.ocrVersion = 1;
    v2.removeSpaces = true;
    v2.removeMathFonts = true;
    v2.latexRows = FormatSettingsV3::makeDefault().latexRows;
    // A sixth row, one more than the defaults have, tells the two paths apart: rows taken as they
    // are stay six, rows fitted into the defaults would not.
    v2.latexRows.append(LatexFormatRowV2(5, false, TrovOutputFormatV2(FormatType::latex), {LatexDelimiters()}, {}));
    v2.dataRows = FormatSettingsV3::makeDefault().dataRows;
    UserDefaults::standard().setData(kLegacyFormatSettingsKey, QJsonDocument(v2.toJson()).toJson());
    UserDefaults::standard().synchronize();
    restart();
    EXPECT_EQ(currentFormatSettings().latexRows.size(), 6);
    restart();
    EXPECT_EQ(currentFormatSettings().latexRows.size(), 6);
    EXPECT_FALSE(UserDefaults::standard().contains(kLegacyFormatSettingsKey));

    // Neither layout: logged, unchanged, removed.
    const FormatSettingsV3 before = currentFormatSettings();
    UserDefaults::standard().setData(kLegacyFormatSettingsKey, QByteArray("{\"x\":1}"));
    UserDefaults::standard().synchronize();
    restart();
    // The held settings still have the six rows from the file, so an entry that cannot be read
    // neither replaces them nor brings the defaults back.
    EXPECT_EQ(currentFormatSettings(), before);
    EXPECT_FALSE(UserDefaults::standard().contains(kLegacyFormatSettingsKey));
}

TEST_F(FormatSettingsStoreTest, FailedSaveReportsAndKeepsThePreviousFile)
{
    ASSERT_TRUE(FormatSettingsStore::save(FormatSettingsV3::makeDefault()).isSuccess());
    QFile file(FormatSettingsStore::fileURL());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    // A tiny file-size limit makes the write fail even for root.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    struct rlimit tiny = old;
    tiny.rlim_cur = 64;
    // By default this signal ends the process when a write passes the limit. Ignored, the write
    // simply fails with an error that the store can report.
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &tiny);
    FormatSettingsV3 changed = FormatSettingsV3::makeDefault();
    changed.removeMathFonts = true;
    const auto result = FormatSettingsStore::save(changed);
    // Restored before any check, so that neither the test's own output nor later tests run into
    // the limit.
    setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_TRUE(result.isFailure());
    EXPECT_EQ(currentFormatSettings(), changed); // held for the rest of the run
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The earlier save left a complete file; identical bytes show that the failed write neither
    // shortened nor replaced it.
    EXPECT_EQ(file.readAll(), before);
}
