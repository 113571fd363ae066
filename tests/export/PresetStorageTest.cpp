// The preset store over the user defaults: the first run, names, choices,
// deriving, renaming and deleting custom presets, and a restart.
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "export/ExportTestSupport.h"
#include "export/ImageExportPresetStorage.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"

using namespace vtt;
using BT = ImageExportPreset::BuiltInType;
using FT = ImageExportPreset::FileType;

namespace {

// Keeps the order of the list, so comparing the result checks the sorting as well as the contents.
QStringList names(const QList<ImageExportPreset> &presets)
{
    QStringList list;
    for (const auto &preset : presets)
        list.append(preset.presetName);
    return list;
}

// Reads the defaults directly, past the store, and gives no value for a key that has not been
// written. This separates what was saved from what the store merely holds in memory.
std::optional<QString> stored(QLatin1StringView key)
{
    return ApplicationController::userDefaults().string(key);
}

// Counts "com.trov.exportImageSettingsChanged" with its objects.
struct ActiveLog {
    QStringList uids;
    // The initializer subscribes as soon as the log is created, after uids, which is declared
    // first. The lambda keeps a pointer to this object, so a log must stay where it was made and
    // not be copied.
    NotificationCenter::Token token = NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(ApplicationController::exportImageSettingsChangedNotificationName),
        [this](const Notification &n) { uids.append(n.object.toString()); });
    // The notification center outlives the log, so without this it would later call into a
    // destroyed object.
    ~ActiveLog() { NotificationCenter::defaultCenter().removeObserver(token); }
};

class PresetStorageTest : public test::DefaultsTest {};

} // namespace

TEST_F(PresetStorageTest, FirstRun)
{
    ImageExportPresetStorage store;
    ASSERT_EQ(store.allPresets.size(), 11);
    // The list holds the built-in kinds in enum order without the custom kind, so index i has type
    // i + 1. Other tests rely on these positions: 0 is the 12-point Office preset, 4 Github, 5
    // Typora and 7 Adobe Illustrator.
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(int(store.allPresets[i].builtInType), i + 1);
    ASSERT_TRUE(store.activePreset());
    EXPECT_EQ(store.activePreset()->builtInType, BT::microsoftOffice12font);
    EXPECT_EQ(store.selectedPresetUUIDForPNG, store.allPresets[0].uid);
    EXPECT_EQ(store.selectedPresetUUIDForTIFF, store.allPresets[7].uid);
    EXPECT_EQ(store.allPresets[7].presetName, QStringLiteral("Adobe Illustrator"));
    // The first run writes the list, so the new uids are kept, but not the three choices. Those
    // keys stay absent until a preset is selected.
    EXPECT_EQ(ApplicationController::imageExportPresets<ImageExportPreset>().size(), 11);
    EXPECT_FALSE(stored(DefaultsKey::selectedPNGImageExportPresetUIDKey));
    EXPECT_FALSE(stored(DefaultsKey::selectedTIFFImageExportPresetUIDKey));
    EXPECT_FALSE(stored(DefaultsKey::activeImageExportPresetUIDKey));
}

TEST_F(PresetStorageTest, PresetsOfAFileTypeAreSortedByName)
{
    ImageExportPresetStorage store;
    ImageExportPreset custom = ImageExportPreset::initCustomCopy(store.allPresets[0]);
    custom.isSaved = true;
    store.addPreset(custom);
    // "Custom" was added last but sorts first. Being a PNG preset, it is missing from the TIFF
    // names below.
    EXPECT_EQ(names(store.presetsForFileType(FT::png)),
              (QStringList{"Custom", "Github", "Google Docs", "Google Slides", "Microsoft Office - 12pt font",
                           "Microsoft Office - 16pt font", "Microsoft Office - 20pt font", "Typora"}));
    EXPECT_EQ(names(store.presetsForFileType(FT::tiff)),
              (QStringList{"Adobe Illustrator", "Google Slides", "Microsoft Office - 12pt font", "Microsoft PowerPoint"}));
    // The list itself keeps its order.
    EXPECT_EQ(store.allPresets.last().presetName, QStringLiteral("Custom"));
}

TEST_F(PresetStorageTest, UniqueNames)
{
    // A clash raises the number at the end of the name, or adds 1 when there is none. "Chart9"
    // becomes "Chart10", and "Shot007" becomes "Shot8" because leading zeros are lost. A number
    // too large to count up gets a 1 appended instead. Blanks around the name are trimmed, and an
    // empty result becomes "Custom".
    struct Case {
        QString name;
        QStringList taken;
        QString answer;
    } cases[] = {
        {"Custom", {"Custom"}, "Custom1"},
        {"Custom", {"Custom", "Custom1"}, "Custom2"},
        {"Custom 3", {"Custom 3"}, "Custom 4"},
        {"Chart9", {"Chart9"}, "Chart10"},
        {"Shot007", {"Shot007"}, "Shot8"},
        {"  Poster \n", {}, "Poster"},
        {"   ", {}, "Custom"},
        {"Big99999999999999999999", {"Big99999999999999999999"}, "Big999999999999999999991"},
    };
    for (const Case &c : cases) {
        ImageExportPresetStorage store;
        for (const QString &name : c.taken) {
            ImageExportPreset other = ImageExportPreset::initCustomCopy(store.allPresets[0]);
            other.presetName = name;
            // Appending to the list directly keeps the taken names exactly as given. addPreset
            // would number them where they clash.
            store.allPresets.append(other);
            // The same name in the other file type does not count.
            ImageExportPreset tiff = other;
            tiff.uid = ImageExportPreset::makeUid();
            tiff.fileType = FT::tiff;
            // The TIFF preset already has the expected answer as its name. If the search ignored
            // the file type, that answer would be taken and the case would fail.
            tiff.presetName = c.answer;
            store.allPresets.append(tiff);
        }
        ImageExportPreset preset = ImageExportPreset::initCustomCopy(store.allPresets[0]);
        preset.presetName = c.name;
        EXPECT_EQ(store.uniqueName(preset), c.answer) << c.name.toStdString();
    }
    // A preset keeps its own name.
    ImageExportPresetStorage store;
    // The list contains this very preset, so its own entry has to be left out of the search.
    // Otherwise a preset would be renamed whenever it is checked.
    EXPECT_EQ(store.uniqueName(store.allPresets[0]), store.allPresets[0].presetName);
}

TEST_F(PresetStorageTest, DeriveRenameDeleteAndRestart)
{
    // The log is created outside the blocks, so it goes on listening across both stores and the
    // restart.
    ActiveLog log;
    QString savedUid;
    {
        // The block destroys the store before the simulated restart, so nothing held in memory can
        // help the next one.
        ImageExportPresetStorage store;
        const ImageExportPreset github = store.allPresets[4];
        // Derive an unsaved copy and make it active.
        ImageExportPreset copy = ImageExportPreset::initCustomCopy(github);
        // Github has 150, so the 300 found after the restart must come from the stored copy and
        // not from the table.
        copy.dpiValue = 300;
        // The returned preset is the one in the list, with the name the store settled on. Later
        // calls should use it rather than the value passed in.
        const ImageExportPreset added = store.addPreset(copy);
        EXPECT_EQ(added.presetName, QStringLiteral("Custom"));
        // Selecting and updating return an error or nothing, so a false result means success.
        EXPECT_FALSE(store.selectPreset(added));
        EXPECT_EQ(store.activePreset()->uid, added.uid);
        EXPECT_EQ(ApplicationController::imageExportPresets<ImageExportPreset>().size(), 11); // unsaved: not stored

        // Save it under a name; a clash with another PNG preset is refused by renaming.
        ImageExportPreset saved = added;
        saved.presetName = QStringLiteral("Github");
        saved.isSaved = true;
        // The entry is found by its uid, which must therefore stay the same. The clash with the
        // built-in "Github" is not reported as an error, and the name is numbered instead.
        EXPECT_FALSE(store.updatePreset(saved));
        EXPECT_EQ(store.presetWithUid(added.uid)->presetName, QStringLiteral("Github1"));
        // The update moved the choices to the first PNG preset: select it again.
        EXPECT_EQ(store.activePreset()->builtInType, BT::microsoftOffice12font);
        EXPECT_FALSE(store.selectPreset(*store.presetWithUid(added.uid)));
        // Rename it to a free name.
        ImageExportPreset renamed = *store.presetWithUid(added.uid);
        renamed.presetName = QStringLiteral("Slides at 300");
        EXPECT_FALSE(store.updatePreset(renamed));
        EXPECT_FALSE(store.selectPreset(*store.presetWithUid(added.uid)));
        EXPECT_EQ(store.activePreset()->presetName, QStringLiteral("Slides at 300"));
        savedUid = added.uid;

        // A preset that is not in the list is refused without a change.
        ImageExportPreset stranger = ImageExportPreset::initCustomCopy(github);
        EXPECT_EQ(store.selectPreset(stranger), ImagePresetStorageError::presetIsMissing);
        EXPECT_EQ(store.updatePreset(stranger), ImagePresetStorageError::presetIsMissing);
        EXPECT_EQ(store.activePreset()->uid, savedUid);
        // Eleven built-in presets and the saved one. The stranger was not added by either refused
        // call.
        EXPECT_EQ(ApplicationController::imageExportPresets<ImageExportPreset>().size(), 12);
    }
    // The next start restores the custom preset, the choice and the built-in uids.
    test::DefaultsTest::restartProcess();
    QString builtInUid;
    {
        ImageExportPresetStorage store;
        ASSERT_EQ(store.allPresets.size(), 12);
        ASSERT_TRUE(store.activePreset());
        EXPECT_EQ(store.activePreset()->uid, savedUid);
        EXPECT_EQ(store.activePreset()->presetName, QStringLiteral("Slides at 300"));
        EXPECT_EQ(store.activePreset()->dpiValue, 300);
        EXPECT_EQ(store.selectedPresetUUIDForPNG, savedUid);
        builtInUid = store.allPresets[0].uid;

        // Deleting it moves the choice and the active preset to the first PNG preset.
        log.uids.clear();
        EXPECT_TRUE(store.removePreset(savedUid));
        EXPECT_EQ(store.activePreset()->uid, builtInUid);
        EXPECT_EQ(store.selectedPresetUUIDForPNG, builtInUid);
        // One announcement, carrying the uid of the new active preset, even though both the PNG
        // choice and the active preset moved.
        EXPECT_EQ(log.uids, QStringList{builtInUid});
        EXPECT_EQ(ApplicationController::imageExportPresets<ImageExportPreset>().size(), 11);
    }
    test::DefaultsTest::restartProcess();
    ImageExportPresetStorage store;
    EXPECT_EQ(store.allPresets.size(), 11);
    // Built-in uids are generated once and then read back from the defaults. A store that made new
    // ones at each start would break the stored choices that refer to them.
    EXPECT_EQ(store.allPresets[0].uid, builtInUid);
    EXPECT_EQ(store.activePreset()->uid, builtInUid);
}

TEST_F(PresetStorageTest, StoredBuiltInsKeepTheirUidButTakeTheTableValues)
{
    QString uid;
    {
        ImageExportPresetStorage store;
        uid = store.allPresets[5].uid; // Typora
    }
    // Edits the stored list behind the store's back, as a damaged or outdated file would. In this
    // test the local list hides the helper function stored().
    QList<ImageExportPreset> stored = ApplicationController::imageExportPresets<ImageExportPreset>();
    stored[5].dpiValue = 72;
    stored[5].presetName = QStringLiteral("Changed");
    ImageExportPreset duplicate = stored[5];
    duplicate.uid = ImageExportPreset::makeUid();
    stored.append(duplicate); // a second entry of a built-in kind is dropped
    ApplicationController::setImageExportPresets(stored);
    ApplicationController::userDefaults().setString(DefaultsKey::activeImageExportPresetUIDKey,
                                                    QStringLiteral("no-such-uid"));
    ApplicationController::userDefaults().setString(DefaultsKey::selectedTIFFImageExportPresetUIDKey, stored[8].uid);
    // The rest of the test means nothing unless the edits were written, so a failure stops it
    // here.
    ASSERT_TRUE(ApplicationController::userDefaults().synchronize());
    test::DefaultsTest::restartProcess();

    ImageExportPresetStorage store;
    ASSERT_EQ(store.allPresets.size(), 11);
    EXPECT_EQ(store.allPresets[5].uid, uid);
    // The stored 72 and "Changed" are replaced by the table's 600 and "Typora". Only the uid is
    // taken over from the stored entry, and the tip, which is not stored at all, comes from the
    // table too.
    EXPECT_EQ(store.allPresets[5].dpiValue, 600);
    EXPECT_EQ(store.allPresets[5].presetName, QStringLiteral("Typora"));
    ASSERT_TRUE(store.allPresets[5].proTip);
    // An unknown active uid falls back to the first PNG preset, even with a valid TIFF choice.
    EXPECT_EQ(store.activePreset()->uid, store.allPresets[0].uid);
    EXPECT_EQ(store.selectedPresetUUIDForTIFF, stored[8].uid);
    // The duplicate Typora entry is gone from the stored list as well, not just from the one in
    // memory.
    EXPECT_EQ(ApplicationController::imageExportPresets<ImageExportPreset>().size(), 11);

    // Unreadable stored data starts afresh.
    ApplicationController::userDefaults().setData(QString(DefaultsKey::imageExportPresetsKey), QByteArray("[{]"));
    ASSERT_TRUE(ApplicationController::userDefaults().synchronize());
    test::DefaultsTest::restartProcess();
    ImageExportPresetStorage fresh;
    EXPECT_EQ(fresh.allPresets.size(), 11);
    EXPECT_NE(fresh.allPresets[5].uid, uid);
}

TEST_F(PresetStorageTest, SelectingASavedPresetDropsUnsavedOnes)
{
    ImageExportPresetStorage store;
    const ImageExportPreset a = store.addPreset(ImageExportPreset::initCustomCopy(store.allPresets[0]));
    const ImageExportPreset b = store.addPreset(ImageExportPreset::initCustomCopy(store.allPresets[8]));
    EXPECT_EQ(b.presetName, QStringLiteral("Custom")); // another file type: no clash
    // Selecting an unsaved preset removes nothing, not even the other unsaved one, so 11 built-in
    // presets and two copies remain.
    EXPECT_FALSE(store.selectPreset(a));
    EXPECT_EQ(store.allPresets.size(), 13);
    // Selecting a saved preset removes both copies, although one is PNG and the other TIFF. Copies
    // stand at the end of the list, so index 8 still means the same preset afterwards.
    EXPECT_FALSE(store.selectPreset(store.allPresets[8]));
    EXPECT_EQ(store.allPresets.size(), 11);
    EXPECT_EQ(store.selectedPresetUUIDForTIFF, store.allPresets[8].uid);
    // A selection writes two keys: the choice for its file type and the active preset.
    EXPECT_EQ(stored(DefaultsKey::selectedTIFFImageExportPresetUIDKey), store.allPresets[8].uid);
    EXPECT_EQ(stored(DefaultsKey::activeImageExportPresetUIDKey), store.allPresets[8].uid);
}

TEST_F(PresetStorageTest, DeletingTheActiveTiffCustomPresetFallsBackOnce)
{
    ImageExportPresetStorage store;
    ImageExportPreset tiff = ImageExportPreset::initCustomCopy(store.allPresets[9]);
    tiff.isSaved = true;
    // Takes over the preset as the store holds it, since the name may have been changed on adding.
    tiff = store.addPreset(tiff);
    ImageExportPreset png = ImageExportPreset::initCustomCopy(store.allPresets[0]);
    png.isSaved = true;
    png = store.addPreset(png);
    // The order matters: both file types now have a custom choice, and the TIFF one, selected
    // last, is active.
    EXPECT_FALSE(store.selectPreset(png));
    EXPECT_FALSE(store.selectPreset(tiff));
    // Created after the selections, so it records only what the removals announce.
    ActiveLog log;
    EXPECT_TRUE(store.removePreset(tiff.uid));
    EXPECT_EQ(store.activePreset()->presetName, QStringLiteral("Adobe Illustrator"));
    // The removed preset was both the TIFF choice and the active one. Both move to the first TIFF
    // preset with a single announcement.
    EXPECT_EQ(store.selectedPresetUUIDForTIFF, store.allPresets[7].uid);
    EXPECT_EQ(log.uids.size(), 1);
    // Deleting the PNG choice while a TIFF preset is active moves only the PNG choice.
    log.uids.clear();
    EXPECT_TRUE(store.removePreset(png.uid));
    EXPECT_EQ(store.selectedPresetUUIDForPNG, store.allPresets[0].uid);
    EXPECT_EQ(store.activePreset()->presetName, QStringLiteral("Adobe Illustrator"));
    // The active preset did not change, so moving the PNG choice stays silent.
    EXPECT_TRUE(log.uids.isEmpty());
    // Adding a preset with a uid already in the list gives two entries.
    store.addPreset(store.allPresets[0]);
    // Both custom presets are gone, which leaves 11, and the repeated one makes 12. addPreset does
    // not look for an existing uid, so the caller has to keep uids unique.
    EXPECT_EQ(store.allPresets.size(), 12);
}
