// The OCR tab's buttons (titles, images, hover), its arrow keys between the
// copy targets, the original-image area, the exports and their enabling,
// the DOCX help popover; and the image menu and the floating window.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ResultTabsTestSupport.h"
#include "export/TrovExportCoordinator.h"
#include "foundation/ApplicationController.h"
#include "platform/Pasteboard.h"
#include "foundation/ContainerTabsCarrier.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/ImageExportPreset.h"
#include "foundation/VantrelLocalization.h"
#include "platform/Bundle.h"
#include "platform/Images.h"
#include "platform/NotificationCenter.h"
#include "platform/Popover.h"
#include "platform/ProgressIndicator.h"
#include "platform/Scheduler.h"
#include "platform/Storyboard.h"
#include "platform/UserDefaults.h"
#include "rendering/DataFormatsViewController.h"
#include "result/ImageMenuViewController.h"
#include "result/ResultScenes.h"
#include "result/tabs/ExportDocxHelpViewController.h"
#include "result/tabs/TrovOCRResultViewController.h"
#include "ui/ButtonImages.h"
#include "ui/TitledButton.h"

using namespace vtt;
using namespace vtt::test;

namespace {

using Type = TrovOutputFormatV2::FormatType;
using Target = TrovOCRResultViewController::CopyTarget;

// Draws the icon at a fixed 16 by 16 so that two icons can be compared as images, since QIcon
// itself has no equality operator.
QImage pixels(const QIcon &icon)
{
    return icon.pixmap(QSize(16, 16)).toImage();
}

// Whether the button shows the bundle image of that name.
bool shows(QPushButton *button, const QString &image)
{
    // The null check has to come first: two null images compare equal, so a missing bundle image
    // would otherwise match a button that has no icon at all.
    const QIcon expected = Images::named(image);
    return !expected.isNull() && pixels(button->icon()) == pixels(expected);
}

std::optional<QColor> titleColor(TitledButton *button)
{
    // The colour is optional because a title can carry none. An empty result then compares unequal
    // to the expected colour instead of matching by accident.
    return button->attributedTitle().color;
}

// Stands in for the source of the image export preset. It starts without a preset, and the tab
// holds it through a shared pointer, so a test can assign one later and the tab reads the new
// value.
class FixedPreset final : public ActiveImageExportPresetProviding {
public:
    std::optional<ImageExportPreset> preset;
    std::optional<ImageExportPreset> activePreset() const override { return preset; }
};

// A formula (no table): DOCX and its help, no CSV, TSV or XLSX.
Trov formulaOnly(const QString &id = QStringLiteral("formula-2"), bool withOriginal = true)
{
    Trov trov = formulaWithData(id, withOriginal);
    // Replaces the whole list that formulaWithData filled, so whatever table formats it had are
    // gone. DOCX is offered because of the MS Word MathML entry, not because of an entry of its
    // own.
    trov.dataFormats.formats = {formatOf(Type::mathMLWord, QStringLiteral("<mml:math/>")),
                                formatOf(Type::mathML, QStringLiteral("<math/>"))};
    return trov;
}

Trov withTypes(Trov trov, const QList<Type> &types)
{
    // Works on the by-value copy, so the caller's item keeps its formats. The data text contains
    // the number of the type, which makes the entries distinguishable; an empty list of types
    // leaves an item without formats.
    trov.dataFormats.formats.clear();
    for (Type type : types)
        trov.dataFormats.formats.append(formatOf(type, QStringLiteral("data of %1").arg(int(type))));
    return trov;
}

// Builds a fresh tab for each test, with the image loader, the export coordinator and the preset
// replaced by doubles that the test controls. The container records what the tab hands to its
// delegate. The services are shared pointers, so test and tab look at the same objects, while the
// delegate is a plain pointer to a member of the fixture.
class OcrTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to be in place before the tab is built, because the images are looked up by name in
        // this bundle. It is set anew for each test since the translation test points it at a
        // temporary directory that is deleted afterwards.
        Bundle::setMainBundlePath(qEnvironmentVariable("VTT_RESOURCES_DIR"));
        UserDefaults::resetStandardForTesting();
        // The original area's choice is written through to the file: every
        // test starts without it.
        ApplicationController::userDefaults().removeObject(QString(DefaultsKey::showOriginalImageOCRTabKey));
        ApplicationController::userDefaults().synchronize();
        // The carrier is shared by the whole process, so a preferred format left by one test would
        // decide where the arrow keys of the next one start.
        ContainerTabsCarrier::shared().formatsPriority.clear();
        ResultTabServices services;
        services.images = images;
        services.exports = exports;
        services.presets = presets;
        tab = std::make_unique<TrovOCRResultViewController>(services);
        tab->setDelegate(&container);
        // A fixed height keeps the limit on the original area independent of the machine's screen.
        // OriginalAreaHeightsFollowTheScreen shows the effect: at most 200 for a screen of 900, at
        // most 70 for one of 700.
        tab->setScreenHeightForLayout(900);
        tab->view()->resize(800, 700);
    }
    void TearDown() override
    {
        // The tab goes first, while the carrier, the defaults and the container it points to as
        // its delegate still exist.
        tab.reset();
        ContainerTabsCarrier::shared().formatsPriority.clear();
        UserDefaults::resetStandardForTesting();
    }
    // Presents the item and lets its data formats and rendered image arrive.
    void showFully(const Trov &trov)
    {
        // The order is item, rendered image, data formats. The 300 by 60 picture is put into a
        // copy, so the first and last calls still pass the caller's item with its own rendered
        // size; OriginalAreaHeightsFollowTheScreen relies on that for its tall item.
        tab->present(trov);
        Trov rendered = trov;
        rendered.renderedResultImage = sampleOriginal(300, 60);
        rendered.renderedResultImageSize = QSizeF(300, 60);
        tab->updateRenderedImage(rendered);
        tab->updateDataFormats(trov);
    }
    void hover(const QString &name, bool entered)
    {
        // Calls the tab's handlers directly with the tracking dictionary instead of sending mouse
        // events, so neither the pointer position nor the visibility of the button matters.
        const QVariantMap info = buttonTrackingUserInfo(name);
        entered ? tab->mouseEntered(info) : tab->mouseExited(info);
    }
    QStringList actionLines() const { return container.lines(); }

    ScopedManualClock time;
    RecordingContainer container;
    std::shared_ptr<ManualImageLoader> images = std::make_shared<ManualImageLoader>();
    std::shared_ptr<RecordingExportCoordinator> exports = std::make_shared<RecordingExportCoordinator>();
    std::shared_ptr<FixedPreset> presets = std::make_shared<FixedPreset>();
    std::unique_ptr<TrovOCRResultViewController> tab;
};

} // namespace

// --- titles, images and hover ------------------------------------------------------------------

TEST_F(OcrTabTest, TitlesFollowTheActivePresetAndTheOriginalArea)
{
    // No preset is set yet, and the titles of the rendered image then fall back to PNG.
    showFully(formulaOnly());
    EXPECT_EQ(tab->copyRenderedButton()->text(), QStringLiteral("Copy PNG"));
    EXPECT_EQ(tab->openRenderedButton()->text(), QStringLiteral("Open PNG"));
    EXPECT_EQ(tab->copyTSVButton()->text(), QStringLiteral("Copy TSV"));
    EXPECT_EQ(tab->exportCSVButton()->text(), QStringLiteral("Export CSV"));
    EXPECT_EQ(tab->copyMathMLWordButton()->text(), QStringLiteral("Copy MS Word"));
    EXPECT_EQ(tab->exportDocxButton()->text(), QStringLiteral("Open DOCX"));
    EXPECT_EQ(tab->exportXLSXButton()->text(), QStringLiteral("Open XLSX"));
    EXPECT_EQ(titleColor(tab->copyTSVButton()), kTabTitleColor);
    EXPECT_EQ(tab->copyTSVButton()->attributedAlternateTitle()->color, kTabAlternateTitleColor);
    EXPECT_EQ(tab->exportImageSettingsButton()->toolTip(), QStringLiteral("Export Image Settings"));

    ImageExportPreset tiff;
    tiff.fileType = ImageExportPreset::FileType::tiff;
    presets->preset = tiff;
    // The preset is assigned before the notification is posted, so a tab that reads the provider
    // in response already finds TIFF. Posting first would leave the PNG titles in place.
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(ApplicationController::exportImageSettingsChangedNotificationName));
    EXPECT_EQ(tab->copyRenderedButton()->text(), QStringLiteral("Copy TIFF"));
    EXPECT_EQ(tab->openRenderedButton()->text(), QStringLiteral("Open TIFF"));

    // Collapsed: "Show Original " with the carrot down; open: "Hide Original ".
    EXPECT_TRUE(tab->isOriginalHidden());
    EXPECT_EQ(tab->showOriginalButton()->text(), QStringLiteral("Show Original "));
    EXPECT_TRUE(shows(tab->showOriginalButton(), QStringLiteral("carrot_down")));
    tab->onShowHideOriginal();
    EXPECT_EQ(tab->showOriginalButton()->text(), QStringLiteral("Hide Original "));
    EXPECT_TRUE(shows(tab->showOriginalButton(), QStringLiteral("carrot_up")));
    // The pressed look lives in the alternate icon, which shows() does not look at, so the pixels
    // are compared directly.
    EXPECT_EQ(pixels(tab->showOriginalButton()->alternateIcon()), pixels(Images::named(QStringLiteral("carrot_up_pressed"))));
}

// One row per tracked button: the name under which the tab tracks it, its bundle images at rest
// and under the pointer, and two flags for how it reacts.
struct HoverCase {
    const char *name;
    const char *normal;
    const char *hovered;
    // True when a disabled button ignores the pointer. The switch for the original area, the image
    // settings and the help button have false here and change their image even while disabled.
    bool onlyWhenEnabled;
    // True when the title changes colour together with the image. For the rows with false the
    // title colour is not checked at all.
    bool recoloured;
};

class OcrTabHover : public OcrTabTest, public ::testing::WithParamInterface<HoverCase> {};

TEST_P(OcrTabHover, EnteringAndLeaving)
{
    const HoverCase c = GetParam();
    showFully(formulaOnly());
    TitledButton *button = nullptr;
    // The button is found through the tab's own list of tracked names rather than through an
    // accessor, so the test also proves that the name in the table is the one the tab registered.
    for (const auto &[name, tracked] : tab->trackedButtons())
        if (name == QLatin1String(c.name))
            button = tracked;
    ASSERT_NE(button, nullptr);
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        // Both rounds use the same button. The second can start right away because leaving has
        // just restored the normal image and colour.
        button->setEnabled(enabled);
        hover(QString::fromLatin1(c.name), true);
        // For copyTSVButtonName, enabled gives true and expects copy_hover, while disabled gives
        // false and expects copy_normal. For helpSolverButtonName the second operand is true, so
        // question_mark_hover is expected in both rounds.
        const bool changes = enabled || !c.onlyWhenEnabled;
        EXPECT_TRUE(shows(button, QString::fromLatin1(changes ? c.hovered : c.normal)));
        if (c.recoloured) {
            EXPECT_EQ(titleColor(button), changes ? kTabHoverTitleColor : kTabTitleColor);
        }
        hover(QString::fromLatin1(c.name), false);
        EXPECT_TRUE(shows(button, QString::fromLatin1(c.normal)));
        if (c.recoloured) {
            EXPECT_EQ(titleColor(button), kTabTitleColor);
        }
    }
}

// The tracking name also becomes the suffix of the test name, so it must be unique and made of
// letters, digits or underscores. The original area is collapsed when the tests start, hence
// carrot_down and not carrot_up.
INSTANTIATE_TEST_SUITE_P(
    Buttons, OcrTabHover,
    ::testing::Values(HoverCase{"openRenderedButtonName", "open_normal", "open_hover", true, true},
                      HoverCase{"copyRenderedButtonName", "copy_normal", "copy_hover", true, true},
                      HoverCase{"copyTSVButtonName", "copy_normal", "copy_hover", true, true},
                      HoverCase{"copyMathMLButtonName", "copy_mathml_normal", "copy_mathml_hover", true, true},
                      HoverCase{"exportCSVButtonName", "export_icon", "export_icon_hover", true, true},
                      HoverCase{"exportDocxButtonName", "open_normal", "open_hover", true, true},
                      HoverCase{"exportXLSXButtonName", "open_normal", "open_hover", true, true},
                      HoverCase{"showHideOriginalButtonName", "carrot_down", "carrot_down_hover", false, true},
                      HoverCase{"exportImageSettingsButtonName", "options-horizontal-outline",
                                "options-horizontal-outline_hover", false, false},
                      HoverCase{"helpSolverButtonName", "question_mark", "question_mark_hover", false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(OcrTabTest, HoverIgnoresOtherNamesAndValues)
{
    // The three calls cover a well-formed name that belongs to no button here, a value that is not
    // text, and a dictionary without the key.
    showFully(formulaOnly());
    tab->mouseEntered(buttonTrackingUserInfo(QStringLiteral("zoomInButtonName")));
    tab->mouseEntered(QVariantMap{{QStringLiteral("btnName"), 42}});
    tab->mouseEntered({});
    for (const auto &[name, button] : tab->trackedButtons()) {
        // The switch for the original area is left out because its image depends on whether the
        // area is open, so it has no single normal image to compare with.
        if (button->isEnabled() && name != QLatin1String("showHideOriginalButtonName")) {
            EXPECT_TRUE(shows(button, ToolbarButton::initFromButtonName(name)->normalImageName().value()))
                << name.toStdString();
        }
    }
}

TEST_F(OcrTabTest, TranslatedTitlesStayWhenTheFormatsArrive)
{
    // Removes the directory when the test ends, so nothing loaded from it may be relied on
    // afterwards.
    QTemporaryDir bundle;
    QDir(bundle.path()).mkpath(QStringLiteral("locales/de"));
    QFile file(bundle.path() + QStringLiteral("/locales/de/translation.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"copy": "Kopieren"})");
    // Closing flushes the text to disk, so that the localization finds the complete file when it
    // reads it.
    file.close();
    Bundle::setMainBundlePath(bundle.path());
    // The cached texts must go before the language changes, or strings loaded from the earlier
    // bundle could still be used. The notification comes last, once path, cache and language are
    // all in place.
    VantrelLocalization::clearCache();
    ApplicationController::userDefaults().setString(QString(DefaultsKey::vantrelLocalizationKey), QStringLiteral("de"));
    NotificationCenter::defaultCenter().post(VantrelLocalization::didChangeLanguageNotificationName);
    EXPECT_EQ(tab->copyTSVButton()->text(), QStringLiteral("Kopieren TSV"));
    showFully(formulaOnly());
    // The same title is checked again because the arrival of the formats updates the buttons, and
    // that must not bring back the English text.
    EXPECT_EQ(tab->copyTSVButton()->text(), QStringLiteral("Kopieren TSV"));
    EXPECT_EQ(titleColor(tab->copyTSVButton()), kTabTitleColor);
    // Keeps the strings of the temporary bundle from reaching later tests in the same process.
    VantrelLocalization::clearCache();
}

// --- arrow keys --------------------------------------------------------------------------------

struct KeyCase {
    const char *name;
    // The format the arrow key starts from. It is put into the carrier as the preferred format
    // just before the key is pressed, and it may also be a plain row such as latex.
    Type inEffect;
    bool hasTSV;
    bool hasWord;
    bool up;
    // "previous" means the tab asks the container to move on, and "list" means the format rows
    // take over. The other three name the copy target on which the key lands.
    const char *outcome; // "tsv", "mathMLWord", "renderedImage", "previous", "list"
};

class OcrTabKeys : public OcrTabTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(OcrTabKeys, MoveBetweenTheCopyTargets)
{
    const KeyCase c = GetParam();
    // MathML is in the list in all cases, so there is a row that is not itself one of the copy
    // targets.
    QList<Type> types{Type::mathML};
    if (c.hasTSV)
        types << Type::tsv;
    if (c.hasWord)
        types << Type::mathMLWord;
    showFully(withTypes(formulaOnly(), types));
    // Drops whatever was recorded while the item was being shown, so that the checks below see the
    // effect of the key alone.
    container.moves.clear();
    // Set after the item is shown, so that nothing done to the preferred format while showing can
    // replace the starting point.
    ContainerTabsCarrier::shared().setPreferredFormat(ContainerTabItemType::result, formatOf(c.inEffect));
    QKeyEvent key(QEvent::KeyPress, c.up ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier);
    QKeyEvent *passed = c.up ? tab->upArrowDidPressWithEvent(&key) : tab->downArrowDidPressWithEvent(&key);
    // A null result means the tab has used the key up. ArrowsWithoutAnItemArePassedOn shows the
    // opposite, where the same event comes back.
    EXPECT_EQ(passed, nullptr);
    const QString outcome = QString::fromLatin1(c.outcome);
    if (outcome == QLatin1String("previous")) {
        EXPECT_EQ(container.moves, QStringList{QStringLiteral("previous")});
        EXPECT_FALSE(tab->isKeyMonitorRunning());
    } else if (outcome == QLatin1String("list")) {
        EXPECT_TRUE(container.moves.isEmpty());
        EXPECT_FALSE(tab->isKeyMonitorRunning());
        EXPECT_EQ(tab->copiedTarget(), std::nullopt);
    } else {
        const Target expected = outcome == QLatin1String("tsv")          ? Target::tsv
                                : outcome == QLatin1String("mathMLWord") ? Target::mathMLWord
                                                                         : Target::renderedImage;
        EXPECT_EQ(tab->copiedTarget(), std::optional(expected));
        // The key monitor runs while a copy target has the selection and is stopped once the
        // selection leaves for the rows or the container.
        EXPECT_TRUE(tab->isKeyMonitorRunning());
        EXPECT_TRUE(container.moves.isEmpty());
    }
}

// From top to bottom the stops are TSV, MS Word, rendered image and then the rows. A stop the item
// lacks is stepped over: Up from the image with TSV but no Word lands on TSV, and with neither it
// leaves for the previous place. Down from the image, the last stop, goes to the rows.
INSTANTIATE_TEST_SUITE_P(
    Table, OcrTabKeys,
    ::testing::Values(KeyCase{"UpFromTsv", Type::tsv, true, true, true, "previous"},
                      KeyCase{"UpFromWordWithTsv", Type::mathMLWord, true, true, true, "tsv"},
                      KeyCase{"UpFromWordWithoutTsv", Type::mathMLWord, false, true, true, "previous"},
                      KeyCase{"UpFromImageWithWord", Type::renderedImage, true, true, true, "mathMLWord"},
                      KeyCase{"UpFromImageWithTsvOnly", Type::renderedImage, true, false, true, "tsv"},
                      KeyCase{"UpFromImageAlone", Type::renderedImage, false, false, true, "previous"},
                      KeyCase{"UpFromARow", Type::latex, true, true, true, "list"},
                      KeyCase{"DownFromTsvWithWord", Type::tsv, true, true, false, "mathMLWord"},
                      KeyCase{"DownFromTsvWithoutWord", Type::tsv, true, false, false, "renderedImage"},
                      KeyCase{"DownFromWord", Type::mathMLWord, false, true, false, "renderedImage"},
                      KeyCase{"DownFromImage", Type::renderedImage, false, false, false, "list"},
                      KeyCase{"DownFromARow", Type::asciiMath, true, true, false, "list"}),
    [](const auto &info) { return std::string(info.param.name); });

// An item too large to draw has no image: the arrows and the preferred
// format skip the image's stop, and an image copy asked for before that was
// known stops saying COPIED.
TEST_F(OcrTabTest, AnItemTooLargeToDrawHasNoImageToCopy)
{
    const QString image = QStringLiteral("copy %1").arg(int(Type::renderedImage));
    Trov trov = withTypes(formulaOnly(), {Type::mathML, Type::mathMLWord});
    ContainerTabsCarrier::shared().setPreferredFormat(ContainerTabItemType::result, formatOf(Type::renderedImage));
    tab->present(trov);
    tab->updateDataFormats(trov);
    tab->copyRenderedImage(); // before the renderer has said anything
    ASSERT_EQ(tab->copiedTarget(), std::optional(Target::renderedImage));
    Trov undrawn = trov;
    // This flag is how the tab learns that no picture will come. The copy accepted a moment ago
    // then has nothing to deliver, so its target is cleared.
    undrawn.isTooLargeToDraw = true;
    tab->updateRenderedImage(undrawn);
    EXPECT_EQ(tab->copiedTarget(), std::nullopt);

    // The early image copy may already have been recorded, so the list is emptied before checking
    // that no further one is raised.
    container.actions.clear();
    container.moves.clear();
    // With a drawable image, Down from MS Word would stop at the image, as in the DownFromWord
    // case. Here the same key has to pass it.
    ContainerTabsCarrier::shared().setPreferredFormat(ContainerTabItemType::result, formatOf(Type::mathMLWord));
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    EXPECT_EQ(tab->downArrowDidPressWithEvent(&down), nullptr);
    EXPECT_EQ(tab->copiedTarget(), std::nullopt); // on to the rows
    EXPECT_FALSE(tab->isKeyMonitorRunning());
    // Asking directly, without the arrow keys, must be refused as well: no target is marked and no
    // copy action reaches the container.
    tab->copyRenderedImage();
    EXPECT_EQ(tab->copiedTarget(), std::nullopt);
    EXPECT_FALSE(actionLines().contains(image)) << actionLines().join(QLatin1Char('|')).toStdString();

    tab->didSelectPreviousBeforeFirstRow(); // Up from the first row: past the image to the Word copy
    EXPECT_EQ(tab->copiedTarget(), std::optional(Target::mathMLWord));
    EXPECT_TRUE(container.moves.isEmpty());
}

TEST_F(OcrTabTest, ACopyElsewhereEndsWhatCopiedSays)
{
    Trov trov = withTypes(formulaOnly(), {Type::tsv, Type::mathMLWord});
    tab->present(trov);
    tab->updateDataFormats(trov);
    tab->updateRenderedImage(trov);
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Runs the same check for the three copy targets in turn. Each round ends with no target, so
    // the assertion after the next copy really tests that copy.
    for (const auto &[copy, target] : std::vector<std::pair<std::function<void()>, Target>>{
             {[&] { tab->copyRenderedImage(); }, Target::renderedImage},
             {[&] { tab->copyTSV(); }, Target::tsv},
             {[&] { tab->copyMathMLWord(); }, Target::mathMLWord}}) {
        copy();
        ASSERT_EQ(tab->copiedTarget(), std::optional(target));
        // The application's own write keeps it; a copy in a text field or
        // another program ends it (a picture still drawn is dropped then).
        Pasteboard::general().writeString(QStringLiteral("ours"));
        EXPECT_EQ(tab->copiedTarget(), std::optional(target));
        clipboard->setText(QStringLiteral("copied elsewhere"));
        EXPECT_EQ(tab->copiedTarget(), std::nullopt) << int(target);
    }
}

TEST_F(OcrTabTest, ArrowsWithoutAnItemArePassedOn)
{
    // One event serves for both calls because the handlers are called directly and hand it back;
    // its key code plays no part without an item.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    EXPECT_EQ(tab->upArrowDidPressWithEvent(&key), &key);
    EXPECT_EQ(tab->downArrowDidPressWithEvent(&key), &key);
    EXPECT_TRUE(container.moves.isEmpty());
}

// --- the original image ------------------------------------------------------------------------

TEST_F(OcrTabTest, TheOriginalAreaIsRememberedForTheNextItem)
{
    showFully(formulaOnly(QStringLiteral("a")));
    EXPECT_TRUE(tab->isOriginalHidden());
    EXPECT_EQ(tab->originContainerHeight(), 0);
    // While the area is hidden no original is requested, so an item whose area is never opened
    // costs no load.
    EXPECT_TRUE(images->requests.isEmpty());

    tab->onShowHideOriginal();
    EXPECT_TRUE(ApplicationController::userDefaults().boolean(QString(DefaultsKey::showOriginalImageOCRTabKey)));
    EXPECT_FALSE(tab->isOriginalHidden());
    // The list holds the requests still waiting. Answering one takes it out, which is why the list
    // is empty further down although a load did happen.
    ASSERT_EQ(images->requests.size(), 1);
    EXPECT_TRUE(tab->originSpinner()->isAnimating());
    images->answer(sampleOriginal());
    EXPECT_FALSE(tab->originImageView()->image().isNull());
    // The loaded picture is also stored in the tab's item. Reopening the area can use it instead
    // of loading again.
    EXPECT_FALSE(tab->trov()->originImage.isNull());
    EXPECT_FALSE(tab->retryOriginButton()->isVisibleTo(tab->view()));

    // Closing and opening again asks for nothing more.
    tab->onShowHideOriginal();
    EXPECT_TRUE(tab->isOriginalHidden());
    tab->onShowHideOriginal();
    EXPECT_TRUE(images->requests.isEmpty());

    // The next item opens with the area shown once its formats are in.
    tab->present(formulaOnly(QStringLiteral("b")));
    // Presenting alone does not open the area, even with the stored choice. The data formats have
    // to arrive first.
    EXPECT_TRUE(tab->isOriginalHidden());
    tab->updateDataFormats(formulaOnly(QStringLiteral("b")));
    EXPECT_FALSE(tab->isOriginalHidden());
    ASSERT_EQ(images->requests.size(), 1);
    EXPECT_EQ(images->requests.first().trov.id, QStringLiteral("b"));

    // An item without an original image: no switch, the area stays closed.
    const Trov bare = formulaOnly(QStringLiteral("c"), false);
    showFully(bare);
    EXPECT_FALSE(tab->showOriginalButton()->isVisibleTo(tab->view()));
    EXPECT_TRUE(tab->isOriginalHidden());
    // The one request is still the unanswered one for item b, so item c has added none.
    EXPECT_EQ(images->requests.size(), 1);
}

TEST_F(OcrTabTest, OriginalAreaHeightsFollowTheScreen)
{
    // Stored before any item is shown, so the area opens by itself when the formats arrive and no
    // press of the switch is needed.
    ApplicationController::userDefaults().setBool(QString(DefaultsKey::showOriginalImageOCRTabKey), true);
    struct Case {
        double screen;
        // The upper limit for the height of the area on that screen. The test allows less but
        // requires more than 0.
        double most;
    };
    for (const Case c : {Case{900, 200}, Case{700, 70}}) {
        SCOPED_TRACE(c.screen);
        tab->setScreenHeightForLayout(c.screen);
        tab->reset();
        Trov tall = formulaOnly(QStringLiteral("tall-%1").arg(c.screen));
        // A picture much taller than the limits, so the height has to be cut down rather than
        // follow the picture.
        tall.renderedResultImageSize = QSizeF(600, 900);
        showFully(tall);
        EXPECT_GT(tab->originContainerHeight(), 0);
        EXPECT_LE(tab->originContainerHeight(), c.most);
        // The picture gets 16 less than its container, but never a negative height: a container of
        // 70 gives 54, and one of 10 would give 0.
        EXPECT_EQ(tab->originImageViewHeight(), std::max(tab->originContainerHeight() - 16, 0.0));
        EXPECT_EQ(tab->originSeparatorHeight(), 1);
    }
    // Nothing to render: the area stays 0 high even when shown.
    tab->reset();
    Trov empty = emptyItem(QStringLiteral("nothing"));
    tab->present(empty);
    tab->updateDataFormats(empty);
    // The choice to show the area still holds here. Hidden and 0 high are separate states, and the
    // separator goes to 0 together with the height.
    EXPECT_FALSE(tab->isOriginalHidden());
    EXPECT_EQ(tab->originContainerHeight(), 0);
    EXPECT_EQ(tab->originSeparatorHeight(), 0);
}

TEST_F(OcrTabTest, AFailedLoadOffersARetryThatAsksAgain)
{
    showFully(formulaOnly());
    tab->onShowHideOriginal();
    ASSERT_EQ(images->requests.size(), 1);
    // A null image is how the loader reports a failed load.
    images->answer(QImage());
    EXPECT_FALSE(tab->originSpinner()->isAnimating());
    EXPECT_TRUE(tab->retryOriginButton()->isVisibleTo(tab->view()));
    tab->retryOriginButton()->click();
    EXPECT_FALSE(tab->retryOriginButton()->isVisibleTo(tab->view()));
    // The failed request was taken out when it was answered, so this single entry is the new one
    // raised by the retry.
    ASSERT_EQ(images->requests.size(), 1);
    EXPECT_EQ(images->requests.first().trov.id, tab->trov()->id);
    // An answer for an item no longer shown changes nothing.
    tab->present(formulaOnly(QStringLiteral("next")));
    // The retry is still unanswered when the next item is presented, so this picture belongs to
    // the earlier item and must not appear under the new one.
    images->answer(sampleOriginal());
    EXPECT_TRUE(tab->originImageView()->image().isNull());
}

// --- exports -----------------------------------------------------------------------------------

TEST_F(OcrTabTest, ButtonsFollowTheItemsDataFormats)
{
    showFully(formulaOnly());
    // The page is never shown in this test, so isVisible would be false throughout. isVisibleTo
    // tells whether a button would appear if the page did.
    QWidget *page = tab->view();
    EXPECT_TRUE(tab->exportDocxButton()->isVisibleTo(page));
    EXPECT_TRUE(tab->helpExportDocxButton()->isVisibleTo(page));
    EXPECT_FALSE(tab->exportXLSXButton()->isVisibleTo(page));
    EXPECT_FALSE(tab->exportCSVButton()->isVisibleTo(page));
    EXPECT_TRUE(tab->copyMathMLWordButton()->isVisibleTo(page));
    EXPECT_FALSE(tab->copyTSVButton()->isVisibleTo(page));

    // Shown on the same tab without a reset, so the buttons must also turn off what the formula
    // had turned on.
    showFully(formulaWithData(QStringLiteral("table"))); // TSV, CSV and MS Word
    EXPECT_FALSE(tab->exportDocxButton()->isVisibleTo(page));
    EXPECT_FALSE(tab->helpExportDocxButton()->isVisibleTo(page));
    EXPECT_TRUE(tab->exportXLSXButton()->isVisibleTo(page));
    EXPECT_TRUE(tab->exportCSVButton()->isVisibleTo(page));
    EXPECT_TRUE(tab->copyTSVButton()->isVisibleTo(page));
    ASSERT_TRUE(tab->exportCSVButton()->format.has_value());
    EXPECT_EQ(tab->exportCSVButton()->format->data, QStringLiteral("x,2\ny,1"));
}

TEST_F(OcrTabTest, ExportButtonsRaiseExports)
{
    showFully(formulaWithData(QStringLiteral("table")));
    // Showing an item may already have recorded actions. Clearing them makes positions 0 to 2
    // below the three exports, and the list is not cleared again when the second item is shown.
    container.actions.clear();
    tab->exportXLSXButton()->click();
    tab->exportCSV();
    showFully(formulaOnly());
    tab->exportDocxButton()->click();
    tab->exportCSV(); // no CSV for a formula: nothing
    EXPECT_EQ(actionLines(), (QStringList{QStringLiteral("export %1").arg(int(Type::xlsx)),
                                          QStringLiteral("export %1").arg(int(Type::csv)),
                                          QStringLiteral("export %1").arg(int(Type::docxMSWord))}));
    EXPECT_EQ(container.actions.at(1).format()->data, QStringLiteral("x,2\ny,1"));
    // The CSV export brings its data along, while the DOCX export names just the type and leaves
    // the data empty.
    EXPECT_TRUE(container.actions.at(2).format()->data.isEmpty());
    EXPECT_EQ(container.actions.at(2).trov()->id, QStringLiteral("formula-2"));
    // Without a delegate nothing leaves.
    tab->setDelegate(nullptr);
    tab->exportDocxButton()->click();
    // Still the three from before: the click without a delegate added nothing.
    EXPECT_EQ(container.actions.size(), 3);
}

TEST_F(OcrTabTest, ExportButtonsFollowTheRunningExports)
{
    const Trov trov = formulaOnly(QStringLiteral("shown"));
    // The export is already running before the item is shown, so no start notification will come
    // for it. The tab has to ask the coordinator when it shows the item.
    exports->exportingDocx.insert(QStringLiteral("shown"));
    showFully(trov);
    EXPECT_FALSE(tab->exportDocxButton()->isEnabled());
    EXPECT_TRUE(tab->exportXLSXButton()->isEnabled());
    exports->exportingDocx.clear();

    NotificationCenter &center = NotificationCenter::defaultCenter();
    // The item's id travels in the info dictionary under trovID; the sender is left empty.
    const auto post = [&](const QString &name, const QVariantMap &info) { center.post(name, QVariant(), info); };
    const QVariantMap shown{{QStringLiteral("trovID"), QStringLiteral("shown")}};
    post(TrovExportCoordinator::didFinishExportDocxOperationNotificationName, shown);
    EXPECT_TRUE(tab->exportDocxButton()->isEnabled());
    // Another item, no id, an id that is no text: nothing changes.
    post(TrovExportCoordinator::didStartExportDocxOperationNotificationName,
         {{QStringLiteral("trovID"), QStringLiteral("other")}});
    post(TrovExportCoordinator::didStartExportDocxOperationNotificationName, {});
    post(TrovExportCoordinator::didStartExportDocxOperationNotificationName, {{QStringLiteral("trovID"), 7}});
    EXPECT_TRUE(tab->exportDocxButton()->isEnabled());
    // The coordinator double reports no running export at this point, so the button is disabled by
    // the notification itself.
    post(TrovExportCoordinator::didStartExportDocxOperationNotificationName, shown);
    EXPECT_FALSE(tab->exportDocxButton()->isEnabled());
    post(TrovExportCoordinator::didStartExportXLSXOperationNotificationName, shown);
    EXPECT_FALSE(tab->exportXLSXButton()->isEnabled());
    post(TrovExportCoordinator::didFinishExportXLSXOperationNotificationName, shown);
    EXPECT_TRUE(tab->exportXLSXButton()->isEnabled());
    // Without an item both are enabled.
    tab->reset();
    // DOCX was still disabled by its start notification, so this shows that the reset enables it
    // again.
    EXPECT_TRUE(tab->exportDocxButton()->isEnabled());
    EXPECT_TRUE(tab->exportXLSXButton()->isEnabled());
}

// --- the DOCX help -----------------------------------------------------------------------------

TEST_F(OcrTabTest, TheDocxHelpOpensInAPopoverAndClosesOnAPressInTheWindow)
{
    // The help's view controller is created from a registered scene, so registration has to come
    // before the click.
    result::registerScenes();
    showFully(formulaOnly());
    tab->view()->show();
    tab->helpExportDocxButton()->click();
    Popover *popover = tab->helpPopover();
    ASSERT_NE(popover, nullptr);
    auto *help = qobject_cast<ExportDocxHelpViewController *>(popover->contentViewController());
    ASSERT_NE(help, nullptr);
    EXPECT_FALSE(help->messageText().isEmpty());
    // A press inside the popover keeps it; one elsewhere in the tab's window closes it.
    QMouseEvent inside(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
    // sendEvent delivers the press at once, and processEvents then runs any closing that was
    // queued. Without it the check could pass before the popover had a chance to close.
    QApplication::sendEvent(popover->window(), &inside);
    QCoreApplication::processEvents();
    EXPECT_NE(tab->helpPopover(), nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The confidence indicator merely serves as a widget in the tab's window that lies outside the
    // popover.
    QApplication::sendEvent(tab->confidenceIndicator(), &press);
    QCoreApplication::processEvents();
    // The tab gives up the popover when it closes, so the pointer taken earlier must not be used
    // from here on.
    EXPECT_EQ(tab->helpPopover(), nullptr);
}

// --- registered scenes -------------------------------------------------------------------------

TEST(ResultScenesForOcr, TheTabTheMenuTheWindowAndTheHelpAreRegistered)
{
    // The popover test registers the scenes too, so in a shared process this call can be a repeat
    // and has to be harmless.
    result::registerScenes();
    Storyboard *result = Storyboard::named(QStringLiteral("Result"));
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result->instantiateAs<TrovOCRResultViewController>(QStringLiteral("TrovOCRResultViewController")), nullptr);
    EXPECT_NE(result->instantiateAs<ImageMenuViewController>(QStringLiteral("ImageMenuViewController")), nullptr);
    EXPECT_NE(result->instantiateAs<OCRWindow>(QStringLiteral("OCRWindow")), nullptr);
    Storyboard *supplementary = Storyboard::named(QStringLiteral("Supplementary"));
    ASSERT_NE(supplementary, nullptr);
    EXPECT_NE(supplementary->instantiateAs<ExportDocxHelpViewController>(QStringLiteral("ExportDocxHelpViewController")),
              nullptr);
}

// --- image menu and floating window ------------------------------------------------------------

namespace {

// Records the chosen entries in order and keeps the plain, non-owning pointer to the menu that the
// delegate interface asks for.
class RecordingMenuDelegate final : public ImageMenuViewControllerDelegate {
public:
    QList<ImageMenuViewTrackingItem> selected;
    ImageMenuViewController *menu = nullptr;
    ImageMenuViewController *imageMenu() const override { return menu; }
    void setImageMenu(ImageMenuViewController *m) override { menu = m; }
    void imageMenuDidSelect(ImageMenuViewTrackingItem item) override { selected.append(item); }
};

} // namespace

TEST(ImageMenu, RowSizeButtonsAndClicks)
{
    Bundle::setMainBundlePath(qEnvironmentVariable("VTT_RESOURCES_DIR"));
    ImageMenuViewController menu;
    RecordingMenuDelegate delegate;
    menu.setDelegate(&delegate);
    menu.reloadButtons();
    // These are the measures of an empty row, and they are the base for the width checked below.
    EXPECT_EQ(menu.contentWidth(), 30);
    EXPECT_EQ(menu.contentHeight(), 45);
    EXPECT_TRUE(menu.arrangedButtons().isEmpty());

    menu.items = {ImageMenuViewTrackingItem::copy, ImageMenuViewTrackingItem::open};
    EXPECT_TRUE(menu.arrangedButtons().isEmpty()); // until the next appearance
    menu.view()->show();                           // appearing rebuilds the row
    ASSERT_EQ(menu.arrangedButtons().size(), 2);
    // Two buttons of 25 add 50 to the 30 of the empty row, which gives 80.
    EXPECT_EQ(menu.contentWidth(), 80);
    EXPECT_EQ(menu.arrangedButtons().at(0)->size(), QSize(25, 30));
    EXPECT_TRUE(shows(menu.arrangedButtons().at(0), QStringLiteral("copy_normal")));
    EXPECT_EQ(pixels(menu.arrangedButtons().at(1)->alternateIcon()), pixels(Images::named(QStringLiteral("open_pressed"))));
    menu.arrangedButtons().at(1)->click();
    EXPECT_EQ(delegate.selected, QList<ImageMenuViewTrackingItem>{ImageMenuViewTrackingItem::open});
    // A sender that is none of the menu's buttons stands for no entry, so the delegate hears
    // nothing and the count stays at 1.
    QObject stranger;
    menu.onActionWithSender(&stranger);
    EXPECT_EQ(delegate.selected.size(), 1);
}

TEST(ImageMenu, HoverFindsTheFirstButtonOfTheEntry)
{
    Bundle::setMainBundlePath(qEnvironmentVariable("VTT_RESOURCES_DIR"));
    ImageMenuViewController menu;
    // Copy appears twice on purpose: hovering goes by name, and one name then matches two buttons.
    menu.items = {ImageMenuViewTrackingItem::open, ImageMenuViewTrackingItem::copy, ImageMenuViewTrackingItem::copy};
    menu.reloadButtons();
    // The list is taken once and used to the end, which works because hovering changes the images
    // of existing buttons and does not rebuild the row.
    const QList<TitledButton *> buttons = menu.arrangedButtons();
    ASSERT_EQ(buttons.size(), 3);
    menu.mouseEntered(buttonTrackingUserInfo(QStringLiteral("copyButtonName")));
    EXPECT_TRUE(shows(buttons.at(1), QStringLiteral("copy_hover")));
    EXPECT_TRUE(shows(buttons.at(2), QStringLiteral("copy_normal")));
    menu.mouseExited(buttonTrackingUserInfo(QStringLiteral("copyButtonName")));
    EXPECT_TRUE(shows(buttons.at(1), QStringLiteral("copy_normal")));
    // Unknown names and values that are no text change nothing.
    menu.mouseEntered(buttonTrackingUserInfo(QStringLiteral("somethingElse")));
    menu.mouseEntered(QVariantMap{{QStringLiteral("btnName"), 3}});
    EXPECT_TRUE(shows(buttons.at(0), QStringLiteral("open_normal")));
    EXPECT_EQ(ImageMenuViewController::itemForTrackingName(QStringLiteral("openButtonName")),
              ImageMenuViewTrackingItem::open);
    // The full tracking name is required. The bare word gives unknown and not a partial match.
    EXPECT_EQ(ImageMenuViewController::itemForTrackingName(QStringLiteral("open")), ImageMenuViewTrackingItem::unknown);
}

TEST(OCRWindowLevel, FloatsAtThePopUpMenuLevel)
{
    OCRWindow window(QRect(10, 20, 300, 200));
    // The level is a number the window reports, while Qt acts on the stay-on-top flag, so both are
    // checked.
    EXPECT_EQ(window.level(), 101);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window.geometry(), QRect(10, 20, 300, 200));
}
