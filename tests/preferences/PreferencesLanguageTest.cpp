// A language change while the preferences window is open: the tab labels
// and every pane's texts take the new language at once, from the keys each
// text is looked up under; the window title at the next tab selection.
#include <QTabBar>
#include <QTabWidget>
#include <gtest/gtest.h>

#include "export/ImageExportSettingsViewController.h"
#include "pdf/PDFExportSettingsViewController.h"
#include "pdf/PDFScenes.h"
#include "platform/EventMonitor.h"
#include "platform/Storyboard.h"
#include "settings/AdvancedSettingsViewController.h"
#include "settings/MainSettingsViewController.h"
#include "settings/PreferencesScenes.h"
#include "settings/PrefsWindowController.h"
#include "support/QtPrinters.h"
#include "support/ScopedLanguage.h"
#include "ui/RoundedColoredButton.h"

using namespace vtt;

namespace {

// One text per key the window's texts are looked up under.
QJsonObject preferencesTable()
{
    // "placholder_value" and "placeholder_value" are two separate keys, one letter apart. Their
    // texts differ, "Übersetzt" and "Ersetzt", so an expectation shows which of the two a pane
    // looked up. Keep the spelling of both as it is.
    return QJsonObject{
        {"general", "Allgemein"},
        {"placholder_value", "Übersetzt"},
        {"advanced_options", "Erweitert"},
        {"account", "Konto"},
        {"save", "Sichern"},
        {"cancel", "Abbrechen"},
        {"include_diagrams", "Diagramme"},
        {"include_diagrams_description_mockup", "Daten aus Diagrammen"},
        {"itemize_lists", "Listen"},
        {"itemize_lists_description", "Listen als itemize"},
        {"placeholder_value", "Ersetzt"},
    };
}

// Gives each test a freshly built, visible preferences window with the first tab selected. The
// tests reach the panes through the tab controller, and TearDown takes down both the window and
// the storyboard registrations.
class PreferencesLanguage : public ::testing::Test {
protected:
    // The order matters: scenes are registered, two are taken out again, and only then is the
    // window instantiated from what remains. A failed ASSERT_TRUE here makes GoogleTest skip the
    // test body but still run TearDown.
    void SetUp() override
    {
        pdf::registerScenes();
        // The callback hands out a null flow, so the panes work here without a signed-in flow
        // behind them.
        PreferencesScenes::registerScenes([] { return std::shared_ptr<AppFlow>(); });
        // Only the scenes go, not their tabs: the tests still expect six labels, with Formatting
        // at index 1 and Account at index 5.
        Storyboard::registry("Preferences").removeScene("FormatSettingsViewController");
        Storyboard::registry("Preferences").removeScene("AccountSettingsViewController");
        window = Storyboard::named("Preferences")->instantiateAs<PrefsWindowController>("PrefsWindowController");
        ASSERT_TRUE(window);
        window->selectTab(0);
        window->showWindow();
        tabs = window->tabViewController();
    }
    // The window goes before the storyboard it was made from. Removing "Preferences" lets the next
    // SetUp start from a new registration, including the two scenes it removes again.
    void TearDown() override
    {
        window.reset();
        Storyboard::remove("Preferences");
    }
    // Labels are collected in tab order, so comparing the list checks positions as well as texts.
    QStringList labels() const
    {
        QStringList out;
        for (int index = 0; index < tabs->tabView()->count(); ++index)
            out << tabs->tabView()->tabText(index);
        return out;
    }
    template <typename Pane>
    Pane *pane(int index) const
    {
        // The cast gives null when the pane at this index is of another class, so a changed tab
        // order shows up as a null pointer.
        return qobject_cast<Pane *>(tabs->paneAt(index));
    }

    std::unique_ptr<PrefsWindowController> window;
    // A raw pointer taken from the window; use it only while the window exists.
    ResizableTabViewController *tabs = nullptr;
};

} // namespace

TEST_F(PreferencesLanguage, TabsAndPanesTakeTheNewLanguageAtOnce)
{
    auto *general = pane<MainSettingsViewController>(0);
    auto *image = pane<ImageExportSettingsViewController>(2);
    auto *pdf = pane<PDFExportSettingsViewController>(3);
    auto *advanced = pane<AdvancedSettingsViewController>(4);
    ASSERT_TRUE(general && image && pdf && advanced);
    // These tabs have not been selected, so their views are requested before the language changes.
    // The texts checked later then have to come from the update, not from a first build in German.
    // The general pane is already on the selected tab.
    for (ViewController *each : {static_cast<ViewController *>(image), static_cast<ViewController *>(pdf),
                                 static_cast<ViewController *>(advanced)})
        each->view();
    // The general pane records a row while the language changes.
    general->recordLatexEditorShortcutButton->click();
    ASSERT_EQ(general->mode(), MainSettingsViewController::RecordingMode::latexEditor);
    // Counted while recording is under way, so the later comparison covers the recording's own
    // monitor.
    const std::size_t monitors = EventMonitor::monitorCount();
    EXPECT_EQ(window->window()->windowTitle(), "General");

    // The table applies for the lifetime of this object; announce() is a separate step and has to
    // come after it.
    test::ScopedLanguage german(QStringLiteral("de"), preferencesTable());
    test::ScopedLanguage::announce();

    // Tabs 1 to 3 share the key "placholder_value" and so read the same; the first and the last
    // two have keys of their own.
    EXPECT_EQ(labels(), (QStringList{"Allgemein", "Übersetzt", "Übersetzt", "Übersetzt", "Erweitert", "Konto"}));

    // General: every title and checkbox under "placholder_value", the save
    // buttons under "save"; the recording row's button reads "Cancel" in the
    // new language, the others stay disabled; one monitor. Once the row is
    // done, every record button reads the record title of the new language.
    for (QLabel *title : {general->getLatexShortcutTitle.data(), general->openEditorLatexShortcutTitle.data(),
                          general->openEditorMarkdownShortcutTitle.data(), general->openAppShortcutTitle.data(),
                          general->startAtLoginTitle.data(), general->behaviorHeadLabel.data()})
        EXPECT_EQ(title->text(), "Übersetzt") << title->objectName().toStdString();
    for (QCheckBox *box : {general->hideWindowOnScreenCaptureCheckbox.data(), general->popUpWindowOnNewResultCheckbox.data(),
                           general->alwaysOnTopInDetachedModeCheckbox.data()})
        EXPECT_EQ(box->text(), "Übersetzt");
    for (QPushButton *save : {general->saveGetLatexShortcutButton.data(), general->saveLatexEditorShortcutButton.data(),
                              general->saveMarkdownEditorShortcutButton.data(), general->saveOpenAppShortcutButton.data()})
        EXPECT_EQ(save->text(), "Sichern");
    // Retranslating must not end the recording or start it again: a second monitor would raise the
    // count and a dropped one would lower it.
    EXPECT_EQ(general->mode(), MainSettingsViewController::RecordingMode::latexEditor);
    EXPECT_EQ(general->recordLatexEditorShortcutButton->text(), "Abbrechen");
    EXPECT_FALSE(general->recordGetLatexShortcutButton->isEnabled());
    EXPECT_FALSE(general->saveLatexEditorShortcutButton->isHidden());
    EXPECT_EQ(EventMonitor::monitorCount(), monitors);
    EXPECT_TRUE(general->hasKeyMonitor());
    // The button now reads as cancel, so this click ends the recording and the row gets its record
    // title back.
    general->recordLatexEditorShortcutButton->click();
    for (QPushButton *record : {general->recordGetLatexShortcutButton.data(), general->recordLatexEditorShortcutButton.data(),
                                general->recordMarkdownEditorShortcutButton.data(), general->recordOpenAppShortcutButton.data()})
        EXPECT_EQ(record->text(), "Übersetzt");

    // Image export: the labels with their suffixes, the buttons' titles.
    for (QLabel *label : {image->fileTypeHeadLabel.data(), image->imageOptimizedTitleLabel.data(),
                          image->fontSizeTitleLabel.data(), image->fontColorTitleLabel.data(),
                          image->backgroundTitleLabel.data()})
        EXPECT_EQ(label->text(), "Übersetzt:") << label->objectName().toStdString();
    // The table holds plain "Übersetzt"; the "#:" is added after the lookup and has to survive the
    // update.
    EXPECT_EQ(image->fontColorHEXLabel->text(), "Übersetzt#:");
    EXPECT_EQ(image->backgroundColorHEXLabel->text(), "Übersetzt#:");
    EXPECT_EQ(image->saveCustomPresetButton->text(), "Übersetzt");
    EXPECT_EQ(image->selectFontColorButton->text(), "Übersetzt");
    EXPECT_EQ(image->selectBackgroundColorButton->text(), "Übersetzt");

    // PDF export: its four texts under "placeholder_value".
    for (QLabel *label : {pdf->locationTitle.data(), pdf->askSaveEachFileTitle.data(), pdf->showDownloadsTitle.data()})
        EXPECT_EQ(label->text(), "Ersetzt");
    EXPECT_EQ(pdf->changeLocationButton->text(), "Ersetzt");

    // Advanced: a key of its own for each of the four texts.
    EXPECT_EQ(advanced->enhancedDiagramDataTitle->text(), "Diagramme");
    EXPECT_EQ(advanced->enhancedDiagramDataSubtitle->text(), "Daten aus Diagrammen");
    EXPECT_EQ(advanced->itemizeListsTitle->text(), "Listen");
    EXPECT_EQ(advanced->itemizeListsSubtitle->text(), "Listen als itemize");

    // The title follows at the next selection.
    tabs->tabView()->setCurrentIndex(4);
    // QTabWidget signals only a change of index. Tab 0 was current until now, so moving to 4 is a
    // real change and the title takes that tab's label.
    EXPECT_EQ(window->window()->windowTitle(), "Erweitert");
}

TEST_F(PreferencesLanguage, BackInALanguageWithoutTheKeysTheEnglishTextsReturn)
{
    auto *advanced = pane<AdvancedSettingsViewController>(4);
    advanced->view();
    {
        // The inner block ends the German table before the French one is set up, so the two never
        // overlap.
        test::ScopedLanguage german(QStringLiteral("de"), preferencesTable());
        test::ScopedLanguage::announce();
        // Without this check the test could pass with labels that had stayed English all along.
        ASSERT_EQ(labels().first(), "Allgemein");
    }
    // An empty table leaves each lookup without a result, so the texts fall back to the built-in
    // English ones.
    test::ScopedLanguage empty(QStringLiteral("fr"), QJsonObject{});
    test::ScopedLanguage::announce();
    EXPECT_EQ(labels(), (QStringList{"General", "Formatting", "Image Export", "PDF Export", "Advanced Settings", "Account"}));
    EXPECT_EQ(advanced->itemizeListsTitle->text(), "Itemize lists");
    // The colon belongs to the English default here: the German text of this label is expected
    // without one, unlike the image export labels, which add theirs to any translation.
    EXPECT_EQ(pane<MainSettingsViewController>(0)->startAtLoginTitle->text(), "Start at Login:");
}
