// The image export settings pane, offscreen, over a store on fresh
// defaults; one test writes a screenshot of the pane.
#include <QColorDialog>
#include <QDir>
#include <QKeyEvent>
#include <QTest>
#include <cstdio>
#include <gtest/gtest.h>

#include "export/ExportTestSupport.h"
#include "export/ImageExportSettingsViewController.h"
#include "foundation/ApplicationController.h"
#include "ui/RoundedColoredButton.h"

using namespace vtt;
using BT = ImageExportPreset::BuiltInType;
using FT = ImageExportPreset::FileType;

namespace {

// Runs the real pane over a real store and counts the announcements about the export settings.
// Tests drive the controls or call the slots directly, then compare the store, the widgets and the
// counter.
class PaneTest : public test::DefaultsTest {
protected:
    std::shared_ptr<ImageExportPresetStorage> store;
    std::unique_ptr<ImageExportSettingsViewController> pane;
    // Tests compare exact totals, so an additional announcement counts as a failure just as a
    // missing one does.
    int announced = 0;
    NotificationCenter::Token token;

    // The base class goes first because the store reads the user defaults when it is built. The
    // observer is added last, so announcements made during construction are not counted and a test
    // starts from zero.
    void SetUp() override
    {
        test::DefaultsTest::SetUp();
        store = std::make_shared<ImageExportPresetStorage>();
        pane = std::make_unique<ImageExportSettingsViewController>(store);
        pane->view()->resize(640, 520);
        token = NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(ApplicationController::exportImageSettingsChangedNotificationName),
            [this](const Notification &) { ++announced; });
    }
    // The observer's lambda holds a pointer to this fixture, while the notification center
    // outlives it. Removing the observer first ensures that nothing posted during the rest of the
    // teardown reaches the counter.
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(token);
        pane.reset();
        test::DefaultsTest::TearDown();
    }
    // Returns a copy, so a test can keep it and compare it with the store's later state. There
    // must be an active preset, since the result is dereferenced unchecked.
    ImageExportPreset active() const { return *store->activePreset(); }
    QStringList popUpItems() const
    {
        QStringList items;
        for (int i = 0; i < pane->presetsPopUpButton->count(); ++i)
            items.append(pane->presetsPopUpButton->itemText(i));
        return items;
    }
    // Replaces the whole text and then presses Return, which is what makes the pane take a colour
    // or a resolution. The event goes straight to the field, so neither focus nor a visible window
    // is needed.
    void typeAndReturn(QLineEdit *field, const QString &text)
    {
        field->setText(text);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // sendEvent delivers at once and does not take ownership. The event may therefore live on
        // the stack, and the result can be checked as soon as the call returns.
        QCoreApplication::sendEvent(field, &press);
    }
    // The slot is called by hand because setting the index in code does not emit the combo box's
    // activated signal. The name must belong to the file type now shown, or findText gives -1 and
    // clears the selection.
    void choose(const QString &name)
    {
        pane->presetsPopUpButton->setCurrentIndex(pane->presetsPopUpButton->findText(name));
        pane->onSelectPreset();
    }
};

} // namespace

TEST_F(PaneTest, ShowsTheActivePreset)
{
    EXPECT_EQ(pane->settingsHeadLabel->text(), QStringLiteral("PNG Settings"));
    EXPECT_TRUE(pane->pngRadioButton->isChecked());
    EXPECT_EQ(pane->presetsPopUpButton->currentText(), QStringLiteral("Microsoft Office - 12pt font"));
    // Seven of the eleven built-in presets are PNG. The four TIFF ones are not listed until the
    // file type changes.
    EXPECT_EQ(popUpItems().size(), 7);
    EXPECT_EQ(pane->dpiLabel->text(), QStringLiteral("600"));
    EXPECT_EQ(pane->dpiStepper->integerValue(), 600);
    // Segment 0 stands for black in the font colour control and for a transparent background in
    // the other one. Segment 1 is white in both.
    EXPECT_EQ(pane->fontColorSegmentedControl->selectedSegment(), 0);
    EXPECT_EQ(pane->backgroundColorSegmentedControl->selectedSegment(), 0);
    // The tests ask isHidden rather than isVisible because the pane has not been shown, and
    // isVisible would be false for all its widgets. The font size control is hidden yet still has
    // its labels.
    EXPECT_TRUE(pane->fontSizeSegmentedControl->isHidden());
    EXPECT_EQ(pane->fontSizeSegmentedControl->label(0), QStringLiteral("12pt"));
    EXPECT_EQ(pane->fontSizeSegmentedControl->label(8), QStringLiteral("20pt"));
    EXPECT_FALSE(pane->proTipLabel->isHidden());
    EXPECT_TRUE(pane->proTipLabel->text().contains(QStringLiteral("Pro tip:")));
    EXPECT_TRUE(pane->proTipLabel->text().contains(QStringLiteral("<a href=")));
    EXPECT_TRUE(pane->customPresetNameTextField->isHidden());
    EXPECT_TRUE(pane->saveCustomPresetButton->isHidden());
    EXPECT_EQ(pane->fileTypeHeadLabel->text(), QStringLiteral("File type:"));
    EXPECT_EQ(pane->fontColorHEXLabel->text(), QStringLiteral("HEX Color#:"));
    EXPECT_EQ(pane->saveCustomPresetButton->text(), QStringLiteral("Save Custom Preset"));
}

TEST_F(PaneTest, AChangeOfABuiltInPresetMakesOneCustomCopy)
{
    const ImageExportPreset builtIn = active();
    // The built-in preset itself must not change. The pane derives an unsaved copy, applies white
    // to it and makes it active.
    pane->backgroundColorSegmentedControl->click(1);
    const ImageExportPreset custom = active();
    EXPECT_NE(custom.uid, builtIn.uid);
    EXPECT_EQ(custom.presetName, QStringLiteral("Custom"));
    EXPECT_FALSE(custom.isSaved);
    EXPECT_EQ(custom.backgroundColor, QColor(Qt::white));
    EXPECT_EQ(custom.fileType, FT::png);
    EXPECT_EQ(pane->presetsPopUpButton->currentText(), QStringLiteral("Custom"));
    EXPECT_FALSE(pane->customPresetNameTextField->isHidden());
    EXPECT_FALSE(pane->saveCustomPresetButton->isHidden());
    EXPECT_TRUE(pane->renameCustomPresetButton->isHidden());
    EXPECT_TRUE(pane->proTipLabel->isHidden());
    // The built-in entry in the store still has its transparent background, so the edit went to
    // the copy alone.
    EXPECT_EQ(store->presetWithUid(builtIn.uid)->backgroundColor.alpha(), 0);
    EXPECT_EQ(announced, 1);

    // A second change changes the same copy.
    pane->fontColorSegmentedControl->click(1);
    EXPECT_EQ(active().uid, custom.uid);
    EXPECT_EQ(active().fontColor, QColor(Qt::white));
    // Eleven built-in presets and one copy. A second copy would make 13.
    EXPECT_EQ(store->allPresets.size(), 12);
    EXPECT_EQ(announced, 3); // the fallback inside the update, then the copy again

    // The segment that already stands for the colour changes nothing.
    pane->fontColorSegmentedControl->click(1);
    EXPECT_EQ(announced, 3);
}

TEST_F(PaneTest, HexColoursAndTheirRejection)
{
    // No colour in a case means that the text must be rejected. "F00" is read as the number
    // 0x000F00, not as the three-digit shorthand for red, so it gives green 15. Surrounding blanks
    // and a leading # are accepted, while texts of four or five digits are refused.
    struct Case {
        QString text;
        std::optional<QColor> applied;
    } cases[] = {
        {"ff8800", QColor(255, 136, 0)},
        {"  #00FF00 ", QColor(0, 255, 0)},
        {"F00", QColor(0, 15, 0)},
        {"12345", std::nullopt},
        {"abcd", std::nullopt},
    };
    // The cases share one pane, so their order matters. The rejected texts come last, when the
    // background is the (0, 15, 0) left by "F00". No segment stands for that colour, and the field
    // must show it again.
    for (const Case &c : cases) {
        typeAndReturn(pane->backgroundColorValueTextField, c.text);
        if (c.applied) {
            // rgb() leaves the alpha out, so this compares red, green and blue only.
            EXPECT_EQ(active().backgroundColor.rgb(), c.applied->rgb()) << c.text.toStdString();
            EXPECT_EQ(pane->backgroundColorSegmentedControl->selectedSegment(), -1);
            EXPECT_EQ(pane->backgroundColorValueTextField->text(), ColorPalette::hexString(*c.applied));
        } else {
            // No segment stands for the colour: the field gets the colour back.
            EXPECT_EQ(pane->backgroundColorValueTextField->text(), ColorPalette::hexString(active().backgroundColor))
                << c.text.toStdString();
        }
    }
    // Opaque black: no segment, "000000", white text on a black field.
    typeAndReturn(pane->backgroundColorValueTextField, QStringLiteral("000000"));
    // The built-in transparent background also has zero in red, green and blue. Alpha alone keeps
    // opaque black from being taken for segment 0.
    EXPECT_EQ(pane->backgroundColorSegmentedControl->selectedSegment(), -1);
    EXPECT_EQ(pane->backgroundColorValueTextField->text(), QStringLiteral("000000"));
    EXPECT_EQ(pane->backgroundColorValueTextField->palette().color(QPalette::Text), QColor(Qt::white));
    EXPECT_EQ(pane->backgroundColorValueTextField->palette().color(QPalette::Base), QColor(Qt::black));
    // A rejected text while a segment stands for the colour empties the field.
    typeAndReturn(pane->fontColorValueTextField, QStringLiteral("zz"));
    // The font colour is still the black copied from the built-in preset, which segment 0
    // represents, so there is no custom value to put back.
    EXPECT_TRUE(pane->fontColorValueTextField->text().isEmpty());
    // Text typed without Return applies nothing.
    const QString uid = active().uid;
    pane->fontColorValueTextField->setText(QStringLiteral("123456"));
    pane->customPresetNameTextField->setFocus();
    EXPECT_EQ(active().fontColor, QColor(Qt::black));
    EXPECT_EQ(active().uid, uid);
}

TEST_F(PaneTest, ResolutionFieldAndStepper)
{
    // The accepted range is 72 to 2000 with both ends included, tested by the values on either
    // side of each limit. A leading plus sign is allowed, so "+300" gives 300.
    struct Case {
        QString text;
        std::optional<double> applied; // none: the current value comes back
    } cases[] = {{"72", 72}, {"2000", 2000}, {"71", std::nullopt}, {"2001", std::nullopt},
                 {"0", std::nullopt}, {"-5", std::nullopt}, {"+300", 300}};
    for (const Case &c : cases) {
        // The value carries over from the case before: the four rejected texts must all leave the
        // 2000 set by the second case.
        const double before = active().dpiValue;
        typeAndReturn(pane->dpiLabel, c.text);
        if (c.applied) {
            EXPECT_EQ(active().dpiValue, *c.applied) << c.text.toStdString();
        } else {
            EXPECT_EQ(active().dpiValue, before) << c.text.toStdString();
            EXPECT_EQ(pane->dpiLabel->text(), QString::number(int(before))) << c.text.toStdString();
        }
        // The stepper must agree with the preset after a rejection too, or its next step would
        // start from a wrong number.
        EXPECT_EQ(pane->dpiStepper->integerValue(), int(active().dpiValue));
    }
    // The current value itself changes nothing.
    const int before = announced;
    // The last case left the resolution at 300, so entering it again must not announce a change.
    typeAndReturn(pane->dpiLabel, QStringLiteral("300"));
    EXPECT_EQ(announced, before);
    // A fifth character cannot be typed.
    pane->dpiLabel->clear();
    // Simulated key strokes pass through the field's own input handling, where the length limit
    // applies. The resulting "1234" lies within the range but is not applied, because Return is
    // not pressed.
    QTest::keyClicks(pane->dpiLabel, QStringLiteral("12345"));
    EXPECT_EQ(pane->dpiLabel->text(), QStringLiteral("1234"));
    // The stepper applies any value it delivers.
    pane->dpiStepper->stepUp();
    EXPECT_EQ(active().dpiValue, 301);
    // Return in the name field does nothing.
    const QString uid = active().uid;
    // Unlike in the colour and resolution fields, Return does not apply the text here. A name is
    // taken by the save and rename actions.
    typeAndReturn(pane->customPresetNameTextField, QStringLiteral("Name"));
    EXPECT_EQ(active().uid, uid);
    EXPECT_EQ(active().presetName, QStringLiteral("Custom"));
}

TEST_F(PaneTest, SaveRenameDelete)
{
    pane->backgroundColorSegmentedControl->click(1);
    const QString uid = active().uid;
    // Save without a name stores it as "Custom".
    pane->onSaveCustomPreset();
    // Saving turns the unsaved copy into a saved preset under the same uid, so it adds no further
    // entry.
    EXPECT_EQ(active().uid, uid);
    EXPECT_TRUE(active().isSaved);
    EXPECT_EQ(active().presetName, QStringLiteral("Custom"));
    EXPECT_FALSE(pane->renameCustomPresetButton->isHidden());
    EXPECT_FALSE(pane->deleteCustomPresetButton->isHidden());
    EXPECT_TRUE(pane->saveCustomPresetButton->isHidden());

    // A change of a saved custom preset makes a new copy and keeps the saved one.
    pane->fontColorSegmentedControl->click(1);
    // A saved custom preset is protected like a built-in one. The new copy also starts as
    // "Custom", which the saved PNG preset already uses, so it becomes "Custom1".
    EXPECT_NE(active().uid, uid);
    EXPECT_EQ(active().presetName, QStringLiteral("Custom1"));
    EXPECT_EQ(store->presetWithUid(uid)->fontColor, QColor(Qt::black));
    pane->customPresetNameTextField->setText(QStringLiteral("Github"));
    pane->onSaveCustomPreset();
    EXPECT_EQ(active().presetName, QStringLiteral("Github1")); // the name of a built-in preset is taken
    EXPECT_TRUE(popUpItems().contains(QStringLiteral("Github1")));

    // Rename: an empty name changes nothing; a clash is refused by numbering.
    pane->onRenameCustomPreset();
    EXPECT_EQ(active().presetName, QStringLiteral("Github1"));
    pane->customPresetNameTextField->setText(QStringLiteral("Custom"));
    pane->onRenameCustomPreset();
    // "Custom" still belongs to the first saved preset. "Custom1" is free again since this preset
    // became "Github1".
    EXPECT_EQ(active().presetName, QStringLiteral("Custom1"));
    pane->customPresetNameTextField->setText(QStringLiteral("Poster"));
    pane->onRenameCustomPreset();
    EXPECT_EQ(active().presetName, QStringLiteral("Poster"));
    EXPECT_EQ(pane->presetsPopUpButton->currentText(), QStringLiteral("Poster"));

    // Delete falls back to the first PNG preset.
    pane->onDeleteCustomPreset();
    EXPECT_EQ(active().builtInType, BT::microsoftOffice12font);
    EXPECT_FALSE(popUpItems().contains(QStringLiteral("Poster")));
    // Eleven built-in presets and the first saved "Custom" remain in the defaults.
    EXPECT_EQ(ApplicationController::imageExportPresets<ImageExportPreset>().size(), 12);
    // A built-in preset is never deleted.
    pane->onDeleteCustomPreset();
    EXPECT_EQ(store->allPresets.size(), 12);
}

TEST_F(PaneTest, FileTypesAndPresetChoices)
{
    pane->tiffRadioButton->click();
    EXPECT_EQ(active().presetName, QStringLiteral("Adobe Illustrator"));
    EXPECT_EQ(pane->settingsHeadLabel->text(), QStringLiteral("TIFF Settings"));
    // The list is in name order, which differs from the order of the types in the store.
    EXPECT_EQ(popUpItems(), (QStringList{"Adobe Illustrator", "Google Slides", "Microsoft Office - 12pt font",
                                         "Microsoft PowerPoint"}));
    choose(QStringLiteral("Microsoft PowerPoint"));
    EXPECT_EQ(active().builtInType, BT::microsofPowerpointTiff);
    pane->pngRadioButton->click();
    EXPECT_EQ(active().builtInType, BT::microsoftOffice12font);
    pane->tiffRadioButton->click();
    EXPECT_EQ(active().builtInType, BT::microsofPowerpointTiff); // the TIFF choice is kept

    // An unsaved PNG copy is dropped when a TIFF preset becomes active.
    pane->pngRadioButton->click();
    pane->backgroundColorSegmentedControl->click(1);
    ASSERT_FALSE(active().isSaved);
    pane->tiffRadioButton->click();
    // Selecting a saved preset removes unsaved ones, so the count goes from 12 back to 11. The PNG
    // choice then has to fall back to the first PNG preset, as the next switch shows.
    EXPECT_EQ(store->allPresets.size(), 11);
    pane->pngRadioButton->click();
    EXPECT_EQ(active().builtInType, BT::microsoftOffice12font);

    // Choosing a preset closes the colour panel and detaches it.
    pane->onOpenColorPanel(pane->selectFontColorButton);
    QColorDialog *panel = ImageExportSettingsViewController::colorPanel();
    EXPECT_TRUE(panel->isVisible());
    // Changing the current colour in code makes the dialog report it, and the pane applies it at
    // once without waiting for the dialog to be accepted.
    panel->setCurrentColor(QColor(10, 20, 30));
    EXPECT_EQ(active().fontColor.rgb(), QColor(10, 20, 30).rgb());
    choose(QStringLiteral("Github"));
    EXPECT_FALSE(panel->isVisible());
    // The dialog still exists after closing and can still report colours. If the pane were still
    // attached, this would derive a custom copy from the Github preset.
    panel->setCurrentColor(QColor(200, 0, 0));
    EXPECT_EQ(active().builtInType, BT::github);
    EXPECT_EQ(active().fontColor, QColor(Qt::black));
    // A sender that is not the colour panel is ignored.
    pane->fontColorDidChange(pane->dpiLabel);
    EXPECT_EQ(active().builtInType, BT::github);
}

TEST_F(PaneTest, Screenshot)
{
    QWidget *view = pane->view();
    view->show();
    // Pending layout and paint events have to run before the grab, so that the picture shows the
    // finished pane.
    QCoreApplication::processEvents();
    // The pictures go to the folder named by the environment variable, or to the temporary folder
    // when it is unset. Saving fails if the folder does not exist. The files are left in place.
    QDir dir(qEnvironmentVariable("VTT_SCREENSHOT_DIR", QDir::tempPath()));
    const QString path = dir.filePath(QStringLiteral("image-export-settings-pane.png"));
    EXPECT_TRUE(view->grab().save(path));
    // The second picture shows the pane with a custom copy: a white background and the font colour
    // (51, 102, 204).
    pane->backgroundColorSegmentedControl->click(1);
    typeAndReturn(pane->fontColorValueTextField, QStringLiteral("3366CC"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->grab().save(dir.filePath(QStringLiteral("image-export-settings-pane-custom.png"))));
    std::printf("screenshots in %s\n", qPrintable(dir.path()));
}
