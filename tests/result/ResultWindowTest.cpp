// The result window: the web-content layout, the container's tabs per item
// kind and saved priorities, keys between tabs and formats, updates in any
// order, the OCR tab's copies and the Original tab's image with its retry.
#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <QFile>
#include <QDir>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QPushButton>
#include <algorithm>

#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/VantrelLocalization.h"
#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "platform/NotificationCenter.h"
#include "platform/Scheduler.h"
#include "rendering/AsyncRenderQueue.h"
#include "rendering/DataFormatsViewController.h"
#include "rendering/DrawBound.h"
#include "result/WebContentLayout.h"
#include "result/tabs/TrovOCRResultViewController.h"
#include "result/tabs/TrovOriginResultViewController.h"
#include "support/AccessibleTree.h"
#include "support/WaitUntil.h"
#include "ui/ButtonImages.h"
#include "ResultWindowTestSupport.h"
#include "renderer/FakeRendererPages.h"

using namespace vtt;
using namespace vtt::test;
using Kind = ContainerTabItemType;
using Type = TrovOutputFormatV2::FormatType;
using Case = TrovResultAction::Case;

// --- web-content layout ------------------------------------------------------------------------

struct LayoutCase {
    const char *name;
    QSizeF rendered;
    double limit;
    ItemKind kind;
    QSizeF content;
    QSizeF container;
    double scale;
};

class WebContentLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(WebContentLayoutTest, SizesAndZoom)
{
    const LayoutCase &c = GetParam();
    Trov trov = makeItem(c.kind);
    trov.renderedResultImageSize = c.rendered;
    const WebContentLayout layout = webContentLayout(trov, c.limit);
    EXPECT_EQ(layout.contentSize, c.content);
    EXPECT_EQ(layout.containerSize, c.container);
    EXPECT_DOUBLE_EQ(layout.scale, c.scale);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebContentLayoutTest,
    ::testing::Values(LayoutCase{"zeroSize", {0, 0}, 500, ItemKind::text, {700, 60}, {720, 80}, 1.0},
                      LayoutCase{"wideText", {2000, 100}, 500, ItemKind::text, {1200, 140}, {1220, 160}, 0.8},
                      LayoutCase{"wideTable", {2000, 100}, 500, ItemKind::table, {1200, 140}, {1220, 160}, 0.9},
                      LayoutCase{"wideChemistry", {2000, 100}, 500, ItemKind::chemistry, {1200, 140}, {1220, 160}, 1.0},
                      LayoutCase{"tall", {500, 3000}, 600, ItemKind::formula, {700, 600}, {720, 620}, 0.8},
                      LayoutCase{"fits", {1000, 200}, 500, ItemKind::formula, {1040, 240}, {1060, 260}, 1.0},
                      LayoutCase{"lowScreen", {100, 10}, 40, ItemKind::formula, {700, 40}, {720, 60}, 0.8},
                      LayoutCase{"empty", {300, 40}, 500, ItemKind::empty, {0, 0}, {0, 0}, 1.0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WebContentLayout, HeightLimitDropsOnTallScreens)
{
    EXPECT_DOUBLE_EQ(webContentHeightLimit(750), 207);
    EXPECT_DOUBLE_EQ(webContentHeightLimit(751), 78);
    EXPECT_DOUBLE_EQ(webContentHeightLimit(900), 227);
    // Without a screen the height is taken as 1000.
    EXPECT_DOUBLE_EQ(visibleHeightOfScreen(nullptr), 1000);
}

// A screen lower than the allowances (800 x 500 points at twice the scale
// of a 1600 x 1000 desktop) still shows the picture: at least the lowest
// content height, the zoom doing the rest; screens taller than 750 points
// keep the exact limit.
TEST(WebContentLayout, ALowScreenKeepsAUsablePicture)
{
    struct Screen {
        double visibleHeight;
        double contentHeight;
        double scale;
    };
    Trov trov = Trov::initFromDictionary(QJsonObject{{QStringLiteral("id"), "low"}, {QStringLiteral("latex"), "x"}})
                    .value_or(Trov());
    trov.renderedResultImageSize = QSizeF(300, 40);
    for (const Screen &screen : {Screen{480, 60, 0.8}, Screen{540, 60, 0.8}, Screen{600, 60, 0.8},
                                 Screen{800, 80, 1.0}}) {
        SCOPED_TRACE(screen.visibleHeight);
        const double limit = webContentHeightLimit(screen.visibleHeight);
        const WebContentLayout layout = webContentLayout(trov, limit);
        EXPECT_GT(layout.contentSize.height(), 0);
        EXPECT_LE(layout.contentSize.height(), limit);
        EXPECT_DOUBLE_EQ(layout.contentSize.height(), screen.contentHeight);
        EXPECT_DOUBLE_EQ(layout.scale, screen.scale);
    }
    EXPECT_DOUBLE_EQ(webContentHeightLimit(800), 127);
    // A tall formula on a low screen is shrunk, as far as its floor.
    trov.renderedResultImageSize = QSizeF(300, 400);
    EXPECT_DOUBLE_EQ(webContentLayout(trov, webContentHeightLimit(480)).contentSize.height(), 60);
}

// --- the container -----------------------------------------------------------------------------

namespace {

class ResultContainerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetCarrier();
        ResultContainerParts parts;
        parts.webController = scriptedWebController;
        parts.data = [this] {
            auto tab = std::make_unique<RecordingTab>();
            data = tab.get();
            return tab;
        };
        parts.empty = [this] {
            auto tab = std::make_unique<RecordingTab>(false);
            empty = tab.get();
            return tab;
        };
        parts.origin = [this] {
            auto tab = std::make_unique<TrovOriginResultViewController>(images);
            origin = tab.get();
            return tab;
        };
        container = std::make_unique<TrovContainerResultViewController>(std::move(parts));
        container->setActionCompletion([this](const TrovResultAction &action) { actions.append(action); });
        container->view()->resize(800, 700);
        ocr = dynamic_cast<TrovOCRResultViewController *>(container->controllerForTab(Kind::result));
        ASSERT_NE(ocr, nullptr);
    }
    void TearDown() override { resetCarrier(); }

    QStringList titles() const
    {
        QStringList out;
        for (const ContainerTabItemPtr &item : container->tabItems())
            out << item->title;
        return out;
    }
    QList<Case> kinds() const
    {
        QList<Case> out;
        for (const TrovResultAction &action : actions)
            out << action.kind();
        return out;
    }
    QList<TrovResultAction> copies() const
    {
        QList<TrovResultAction> out;
        for (const TrovResultAction &action : actions)
            if (action.kind() == Case::copyToClipboard)
                out << action;
        return out;
    }
    // Presents the item and lets both updates arrive.
    void showFully(ItemKind kind, const Trov &trov) { presentFully(*container, time.clock, kind, trov); }
    QKeyEvent key(int k = Qt::Key_Down) { return QKeyEvent(QEvent::KeyPress, k, Qt::ShiftModifier); }

    ScopedManualClock time;
    std::shared_ptr<FakeImageLoader> images = std::make_shared<FakeImageLoader>();
    std::unique_ptr<TrovContainerResultViewController> container;
    RecordingTab *data = nullptr;
    RecordingTab *empty = nullptr;
    TrovOriginResultViewController *origin = nullptr;
    TrovOCRResultViewController *ocr = nullptr;
    QList<TrovResultAction> actions;
};

struct SetUpCase {
    const char *name;
    ItemKind kind;
    bool withOriginal;
    QList<Kind> stack; // oldest first
    QStringList before;  // tabs when presented
    QStringList after;   // tabs once the data formats arrived
    Kind selected;
};

class ResultContainerSetUp : public ResultContainerTest, public ::testing::WithParamInterface<SetUpCase> {};

const QList<Kind> kDefault = ContainerTabsCarrier::defaultPriorityStack();
const QList<Kind> kOriginTop{Kind::result, Kind::data, Kind::origin};
const QList<Kind> kDataTop{Kind::result, Kind::origin, Kind::data};

} // namespace

TEST_P(ResultContainerSetUp, TabsAndPreferredTab)
{
    const SetUpCase &c = GetParam();
    resetCarrier(c.stack);
    const Trov trov = makeItem(c.kind, {}, c.withOriginal);
    container->presentTrov(trov, std::nullopt, {});
    EXPECT_EQ(titles(), c.before);
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.first().kind(), Case::refreshData);
    EXPECT_EQ(actions.first().trov()->id, trov.id);

    container->updateDataFormats(withFormats(trov, c.kind));
    EXPECT_EQ(titles(), c.after);
    EXPECT_EQ(container->selectedTabKind(), std::optional<Kind>(c.selected));
    // Program selections leave the stack as it was.
    EXPECT_EQ(ContainerTabsCarrier::shared().priorityStack, c.stack);
    const bool servedByEmpty = c.kind == ItemKind::empty;
    EXPECT_EQ(container->embeddedTab(),
              servedByEmpty ? static_cast<TrovPresentable *>(empty) : container->controllerForTab(c.selected));
    // The shared web view sits in the OCR tab when it shows.
    if (c.selected == Kind::result) {
        EXPECT_EQ(ocr->contentView(), static_cast<QWidget *>(container->webController()->view()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ResultContainerSetUp,
    ::testing::Values(
        SetUpCase{"formulaFirstStart", ItemKind::formula, true, kDefault, {"OCR", "Original"}, {"OCR", "Data", "Original"}, Kind::result},
        SetUpCase{"formulaOriginLast", ItemKind::formula, true, kOriginTop, {"OCR", "Original"}, {"OCR", "Data", "Original"}, Kind::origin},
        SetUpCase{"formulaDataLast", ItemKind::formula, true, kDataTop, {"OCR", "Original"}, {"OCR", "Data", "Original"}, Kind::data},
        SetUpCase{"formulaNoOriginal", ItemKind::formula, false, kOriginTop, {"OCR"}, {"OCR", "Data"}, Kind::result},
        SetUpCase{"textDataLast", ItemKind::text, true, kDataTop, {"OCR", "Original"}, {"OCR", "Data", "Original"}, Kind::data},
        SetUpCase{"tableFirstStart", ItemKind::table, true, kDefault, {"OCR", "Original"}, {"OCR", "Data", "Original"}, Kind::result},
        SetUpCase{"chemistryDataLast", ItemKind::chemistry, true, kDataTop, {"OCR", "Original"}, {"OCR", "Original"}, Kind::result},
        SetUpCase{"chemistryOriginLast", ItemKind::chemistry, true, kOriginTop, {"OCR", "Original"}, {"OCR", "Original"}, Kind::origin},
        SetUpCase{"emptyFirstStart", ItemKind::empty, true, kDefault, {"Original"}, {"Original"}, Kind::origin},
        SetUpCase{"emptyDataLast", ItemKind::empty, true, kDataTop, {"Original"}, {"Original"}, Kind::origin}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ResultContainerTest, UpdatesInAnyOrderEndTheSame)
{
    for (bool renderedFirst : {true, false}) {
        SCOPED_TRACE(renderedFirst ? "rendered image first" : "data formats first");
        const Trov trov = makeItem(ItemKind::formula, renderedFirst ? QStringLiteral("f1") : QStringLiteral("f2"));
        actions.clear();
        container->presentTrov(trov, std::nullopt, {});
        EXPECT_TRUE(ocr->isCoverShown());
        EXPECT_FALSE(ocr->copyRenderedButton()->isEnabled());
        // Copies of another item, or without an image, change nothing.
        container->updateTrov(withRenderedImage(makeItem(ItemKind::formula, QStringLiteral("other"))));
        container->updateDataFormats(withFormats(makeItem(ItemKind::formula, QStringLiteral("other")), ItemKind::formula));
        // Nor do those of another text of this item (a version the shown one replaced).
        Trov replaced = trov;
        replaced.applyEditedContent(QStringLiteral("y+1"), std::nullopt, std::nullopt);
        ASSERT_FALSE(replaced.hasSameText(trov));
        container->updateTrov(withRenderedImage(replaced));
        container->updateDataFormats(withFormats(replaced, ItemKind::formula));
        container->updateTrov(trov);
        EXPECT_EQ(titles(), (QStringList{"OCR", "Original"}));
        EXPECT_TRUE(container->trov()->renderedResultImage.isNull());
        if (renderedFirst) {
            container->updateTrov(withRenderedImage(trov));
            container->updateDataFormats(withFormats(trov, ItemKind::formula));
        } else {
            container->updateDataFormats(withFormats(trov, ItemKind::formula));
            container->updateTrov(withRenderedImage(trov));
        }
        time.clock.advance(TrovContainerResultViewController::kPreferredFormatDelay);
        EXPECT_EQ(titles(), (QStringList{"OCR", "Data", "Original"}));
        EXPECT_FALSE(ocr->isCoverShown());
        EXPECT_TRUE(ocr->copyRenderedButton()->isEnabled());
        EXPECT_TRUE(ocr->copyMathMLWordButton()->isVisibleTo(ocr->view()));
        EXPECT_FALSE(ocr->copyTSVButton()->isVisibleTo(ocr->view()));
        EXPECT_EQ(container->trov()->dataFormats, formatsFor(ItemKind::formula));
        // The web view of a 320 x 60 picture on this 800-high screen: the
        // height limit is 800 - 253 - 220 - 200 = 127, the content 700 x
        // min(127, 60 + 40) = 700 x 100 in a container of 720 x 120; the
        // view is min(720 - 10, 700 + 10) = 710 wide and min(120 - 20, 100)
        // = 100 high.
        ASSERT_EQ(visibleScreenHeight(container->view()), 800);
        EXPECT_EQ(container->webContainerSize(), QSize(710, 100));
        // The preferred format of the OCR tab (LaTeX on a first start) is copied.
        const QList<TrovResultAction> copied = copies();
        ASSERT_EQ(copied.size(), 1);
        const auto &rows = ocr->contentController()->contentRows;
        const qsizetype row = ocr->contentController()->indexOfFormat(formatOf(Type::latex)).value_or(0);
        ASSERT_LT(row, rows.size());
        EXPECT_EQ(copied.first().format()->type, std::get<TrovOutputFormatV2>(rows.at(row)).type);
        EXPECT_TRUE(copied.first().format()->data.contains(QStringLiteral("x^{2}+1")));
    }
}

TEST_F(ResultContainerTest, TabTitlesComeFromTheLocalisation)
{
    showFully(ItemKind::formula, makeItem(ItemKind::formula));
    ASSERT_EQ(titles(), (QStringList{"OCR", "Data", "Original"}));
    QTemporaryDir bundle;
    QDir(bundle.path()).mkpath(QStringLiteral("locales/de"));
    QFile file(bundle.path() + QStringLiteral("/locales/de/translation.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"ocr": "Texterkennung", "data": "Daten", "original": "Vorlage"})");
    file.close();
    Bundle::setMainBundlePath(bundle.path());
    VantrelLocalization::clearCache();
    ApplicationController::userDefaults().setString(QString(DefaultsKey::vantrelLocalizationKey), QStringLiteral("de"));
    NotificationCenter::defaultCenter().post(VantrelLocalization::didChangeLanguageNotificationName);
    EXPECT_EQ(titles(), (QStringList{"Texterkennung", "Daten", "Vorlage"}));
    // The next item's tabs are titled in that language too.
    showFully(ItemKind::formula, makeItem(ItemKind::formula, QStringLiteral("f9")));
    EXPECT_EQ(titles(), (QStringList{"Texterkennung", "Daten", "Vorlage"}));

    ApplicationController::userDefaults().removeObject(QString(DefaultsKey::vantrelLocalizationKey));
    Bundle::setMainBundlePath(qEnvironmentVariable("VTT_RESOURCES_DIR"));
    VantrelLocalization::clearCache();
}

TEST_F(ResultContainerTest, ShiftArrowsWrapThroughTheTabsAndRecordTheChoice)
{
    showFully(ItemKind::formula, makeItem(ItemKind::formula));
    ASSERT_EQ(container->selectedTabKind(), std::optional<Kind>(Kind::result));
    QKeyEvent up = key(Qt::Key_Up);
    EXPECT_EQ(container->upArrowShiftDidPressWithEvent(&up), nullptr);
    EXPECT_EQ(container->selectedTabKind(), std::optional<Kind>(Kind::origin));
    EXPECT_EQ(ContainerTabsCarrier::shared().priorityStack.last(), Kind::origin);
    QKeyEvent down = key();
    container->downArrowShiftDidPressWithEvent(&down);
    EXPECT_EQ(container->selectedTabKind(), std::optional<Kind>(Kind::result));
    container->downArrowShiftDidPressWithEvent(&down);
    EXPECT_EQ(container->selectedTabKind(), std::optional<Kind>(Kind::data));
    EXPECT_EQ(ContainerTabsCarrier::shared().priorityStack.last(), Kind::data);
    EXPECT_EQ(ContainerTabsCarrier::shared().priorityStack.count(Kind::data), 1);
    // The data tab shows; the next item opens on it.
    showFully(ItemKind::text, makeItem(ItemKind::text));
    EXPECT_EQ(container->selectedTabKind(), std::optional<Kind>(Kind::data));
}

TEST_F(ResultContainerTest, ListEdgesMoveToTheNeighbouringTab)
{
    showFully(ItemKind::formula, makeItem(ItemKind::formula));
    // Down past the OCR tab's last row: the Data tab, on its first row.
    ocr->didSelectNextOverLastRow();
    EXPECT_EQ(container->selectedTabKind(), std::optional<Kind>(Kind::data));
    EXPECT_EQ(data->calls.last(), QStringLiteral("selectFirstRow"));
    // Up from the Data tab's first row: back to the OCR tab's last row.
    container->selectPreviousTab();
    EXPECT_EQ(container->selectedTabKind(), std::optional<Kind>(Kind::result));
    // Up past the OCR tab's first row copies the rendered image, the next up
    // MS Word above it, and one more goes to the last tab.
    ocr->didSelectPreviousBeforeFirstRow();
    EXPECT_EQ(ocr->copiedTarget(), std::optional(TrovOCRResultViewController::CopyTarget::renderedImage));
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    ocr->upArrowDidPressWithEvent(&up);
    EXPECT_EQ(ocr->copiedTarget(), std::optional(TrovOCRResultViewController::CopyTarget::mathMLWord));
    EXPECT_EQ(container->selectedTabKind(), std::optional<Kind>(Kind::result));
    ocr->upArrowDidPressWithEvent(&up);
    EXPECT_EQ(container->selectedTabKind(), std::optional<Kind>(Kind::origin));
    ASSERT_FALSE(images->requests.isEmpty());
    // Down past the Original tab's last row wraps to the OCR tab.
    origin->didSelectNextOverLastRow();
    EXPECT_EQ(container->selectedTabKind(), std::optional<Kind>(Kind::result));
}

TEST_F(ResultContainerTest, AnEmptyItemHasNoTabToMoveTo)
{
    showFully(ItemKind::empty, makeItem(ItemKind::empty));
    container->selectNextTab();
    container->selectPreviousTab();
    EXPECT_EQ(container->selectedTabKind(), std::optional<Kind>(Kind::origin));
    EXPECT_EQ(container->embeddedTab(), static_cast<TrovPresentable *>(empty));
    EXPECT_TRUE(empty->calls.contains(QStringLiteral("selectPreferredFormat")));
}

TEST_F(ResultContainerTest, HistoryKeysFollowTheHistoryPosition)
{
    showFully(ItemKind::formula, makeItem(ItemKind::formula)); // 0 newer, 2 older
    actions.clear();
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    EXPECT_EQ(container->rightArrowDidPressWithEvent(&right), nullptr);
    EXPECT_TRUE(actions.isEmpty());
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    EXPECT_EQ(container->leftArrowDidPressWithEvent(&left), nullptr);
    container->leftArrowShiftDidPressWithEvent(&left);
    EXPECT_EQ(kinds(), (QList<Case>{Case::historyBackward, Case::historyRewindBackward}));
    EXPECT_EQ(actions.first().trov()->id, QStringLiteral("formula"));
    // Return on the OCR tab asks for the editor; without one the window
    // says so and stays as it is.
    QStringList alerts;
    ScopedAlertResponder responder([&alerts](const Alert &alert) {
        alerts << alert.messageText;
        return 0;
    });
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(container->returnDidPressWithEvent(&enter), nullptr);
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().endsWith(QStringLiteral("is not available yet.")));
    EXPECT_EQ(container->mode(), ResultContainerMode::result);
}

TEST_F(ResultContainerTest, LinksBecomeActions)
{
    container->openLink(QStringLiteral("https://example.org/page"));
    container->sendAction(TrovResultAction::plain(Case::openEditor));
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions.at(0).kind(), Case::openURL);
    EXPECT_EQ(actions.at(1).kind(), Case::openEditor);
    container->setActionCompletion({});
    container->sendAction(TrovResultAction::plain(Case::openEditor));
    EXPECT_EQ(actions.size(), 2);
}

// --- the OCR tab's copies ----------------------------------------------------------------------

TEST_F(ResultContainerTest, OcrTabCopies)
{
    const Trov trov = makeItem(ItemKind::table);
    showFully(ItemKind::table, trov);
    ASSERT_EQ(container->selectedTabKind(), std::optional<Kind>(Kind::result));
    EXPECT_TRUE(ocr->copyTSVButton()->isVisibleTo(ocr->view()));
    actions.clear();

    // The rendered image: copied and remembered as the OCR tab's choice.
    ocr->copyRenderedButton()->click();
    ASSERT_EQ(copies().size(), 1);
    EXPECT_EQ(copies().first().format()->type, Type::renderedImage);
    EXPECT_EQ(ContainerTabsCarrier::shared().preferredFormat(Kind::result).type, Type::renderedImage);
    EXPECT_TRUE(ocr->isKeyMonitorRunning());

    // TSV: the Data tab selects its row (and copies it); nothing from here.
    actions.clear();
    ocr->copyTSVButton()->click();
    EXPECT_TRUE(copies().isEmpty());
    EXPECT_EQ(data->selectedTypes, (QList<Type>{Type::tsv}));
    EXPECT_EQ(ContainerTabsCarrier::shared().preferredFormat(Kind::result).type, Type::tsv);
    EXPECT_EQ(ocr->copiedTarget(), std::optional(TrovOCRResultViewController::CopyTarget::tsv));

    // A row the user selects: copied with its text, and remembered.
    const auto &rows = ocr->contentController()->contentRows;
    const auto rowOf = [&](Type type) {
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (const auto *f = std::get_if<TrovOutputFormatV2>(&rows.at(i)); f && f->type == type)
                return static_cast<int>(i);
        return -1;
    };
    const int markdownRow = rowOf(Type::tableMarkdown);
    ASSERT_GE(markdownRow, 0);
    ocr->didSelectCellAt(IndexPath{markdownRow, 0}, true);
    ASSERT_EQ(copies().size(), 1);
    EXPECT_EQ(copies().first().format()->type, Type::tableMarkdown);
    EXPECT_EQ(copies().first().format()->data, QStringLiteral("| a | b |"));
    EXPECT_EQ(ContainerTabsCarrier::shared().preferredFormat(Kind::result).type, Type::tableMarkdown);
    EXPECT_EQ(ocr->copiedTarget(), std::nullopt);
    EXPECT_FALSE(ocr->isKeyMonitorRunning());
    // A row chosen by the program copies without changing the choice.
    ContainerTabsCarrier::shared().setPreferredFormat(Kind::result, formatOf(Type::latex));
    ocr->didSelectCellAt(IndexPath{markdownRow, 0}, false);
    EXPECT_EQ(ContainerTabsCarrier::shared().preferredFormat(Kind::result).type, Type::latex);
    EXPECT_EQ(copies().size(), 2);
}

// A screen reader finds every control of the window by its name: the
// toolbar's, the tab strip's, the OCR tab's (the "?" beside Open DOCX too)
// and the Original tab's, for every kind of item.
TEST_F(ResultContainerTest, EveryControlHasANameOnTheAccessibilityTree)
{
    container->view()->show();
    for (const ItemKind kind : {ItemKind::formula, ItemKind::text, ItemKind::table, ItemKind::empty}) {
        showFully(kind, makeItem(kind, QStringLiteral("a11y-") + QString::fromLatin1(kindName(kind))));
        for (qsizetype tab = 0; tab < container->tabItems().size(); ++tab) {
            EXPECT_GT(actionableControls(container->view(), false).size(), 5) << kindName(kind);
            EXPECT_EQ(unnamedControls(container->view()), QStringList())
                << kindName(kind) << " " << titles().join(' ').toStdString() << " " << tab;
            container->selectNextTab();
        }
    }
}

TEST_F(ResultContainerTest, OcrTabSelectsThePreferredFormatWhenTheFormatsArrive)
{
    ContainerTabsCarrier::shared().setPreferredFormat(Kind::result, formatOf(Type::mathMLWord));
    showFully(ItemKind::formula, makeItem(ItemKind::formula));
    // MS Word is copied through the Data tab, which selects its row.
    EXPECT_EQ(data->selectedTypes, (QList<Type>{Type::mathMLWord}));
    EXPECT_EQ(ocr->copiedTarget(), std::optional(TrovOCRResultViewController::CopyTarget::mathMLWord));
    EXPECT_TRUE(copies().isEmpty());

    // Without such a format the row of the first format is selected.
    actions.clear();
    ContainerTabsCarrier::shared().setPreferredFormat(Kind::result, formatOf(Type::tsv));
    showFully(ItemKind::text, makeItem(ItemKind::text));
    ASSERT_EQ(copies().size(), 1);
    const auto &rows = ocr->contentController()->contentRows;
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(copies().first().format()->type, std::get<TrovOutputFormatV2>(rows.first()).type);
    EXPECT_EQ(copies().first().format()->data, QStringLiteral("Hello world"));
}

// An item too large to draw: the OCR tab shows its line in place of the web
// view and the spinner, keeps the picture's buttons off and lists its rows;
// the next item that is drawn shows its picture again.
TEST_F(ResultContainerTest, AnItemTooLargeToDrawShowsItsRowsAndSaysSo)
{
    const Trov trov = makeItem(ItemKind::formula);
    container->presentTrov(trov, HistoryPosition{{Direction::forward, 0}, {Direction::backward, 2}}, {});
    ASSERT_EQ(container->selectedTabKind(), std::optional<Kind>(Kind::result));
    QWidget *web = ocr->contentView();
    ASSERT_NE(web, nullptr);
    Trov undrawn = trov;
    undrawn.isTooLargeToDraw = true;
    container->updateTrov(undrawn);
    container->updateDataFormats(withFormats(undrawn, ItemKind::formula));
    time.clock.advance(TrovContainerResultViewController::kPreferredFormatDelay);

    EXPECT_TRUE(ocr->tooLargeLabel()->isVisibleTo(ocr->view()));
    EXPECT_EQ(ocr->tooLargeLabel()->text(), QStringLiteral("This formula is too large to draw."));
    EXPECT_FALSE(web->isVisibleTo(ocr->view()));
    EXPECT_FALSE(ocr->copyRenderedButton()->isEnabled());
    EXPECT_FALSE(ocr->openRenderedButton()->isEnabled());
    EXPECT_GE(ocr->contentController()->contentRows.size(), 3);
    EXPECT_FALSE(copies().isEmpty()) << "the preferred row is copied";
    // Shown again (another tab and back): still no web view.
    container->reloadCurrentTrov();
    EXPECT_TRUE(ocr->tooLargeLabel()->isVisibleTo(ocr->view()));
    EXPECT_FALSE(ocr->contentView()->isVisibleTo(ocr->view()));

    showFully(ItemKind::text, makeItem(ItemKind::text));
    EXPECT_FALSE(ocr->tooLargeLabel()->isVisibleTo(ocr->view()));
    ASSERT_NE(ocr->contentView(), nullptr);
    EXPECT_TRUE(ocr->contentView()->isVisibleTo(ocr->view()));
    EXPECT_TRUE(ocr->copyRenderedButton()->isEnabled());
}

// An item too large to draw, edited short in the item editor, shows its
// picture once the saved item is drawn, without being opened again: whether
// it is too large is decided afresh for the saved item, when it is shown (its
// characters) and by its render (the page's pixels). One over the character
// bound shows its rows and its line at once, the page never given its text.
TEST_F(ResultContainerTest, AnUndrawnItemEditedShortShowsItsPicture)
{
    FakeRendererPages pages;
    AsyncRenderQueue queue([&pages] { return pages.makeRenderer(); });
    pages.finishLoading();
    // What the signed-in flow does with the window's refresh request.
    container->setActionCompletion([&](const TrovResultAction &action) {
        actions.append(action);
        if (action.kind() != Case::refreshData || !action.trov())
            return;
        RendererTask task;
        task.trov = *action.trov();
        task.dataFormats = {formatOf(Type::mathML)};
        task.renderCompletion = [this](const std::optional<QImage> &image, const Trov &trov,
                                       const std::optional<WebViewRenderingError> &) {
            Trov rendered = trov;
            rendered.renderedResultImage = image.value_or(QImage());
            container->updateTrov(rendered);
        };
        task.formatsCompletion = [this](const std::optional<QImage> &, const Trov &trov,
                                        const std::optional<WebViewRenderingError> &) {
            container->updateDataFormats(trov);
        };
        queue.addTask(std::move(task));
    });
    QString longFormula;
    while (longFormula.size() <= kMaxDrawnLatexCharacters)
        longFormula += QStringLiteral("\\frac{a}{b} + ");
    struct Drawing {
        const char *name;
        QString latex;
        QSizeF pageAnswer;
    };
    for (const Drawing &c : {Drawing{"over the character bound", longFormula, QSizeF(300, 120)},
                             Drawing{"beyond the page's pixel bound", QStringLiteral("x^{2}+1"), QSizeF(300000, 60)}}) {
        SCOPED_TRACE(c.name);
        const qsizetype textsBefore = pages.texts().size();
        Trov item = makeItem(ItemKind::formula, QString::fromLatin1(c.name));
        item.applyEditedContent(c.latex, std::nullopt, std::nullopt);
        pages.contentSize = c.pageAnswer;
        container->presentTrov(item, std::nullopt, {});
        if (c.pageAnswer.width() < 1000) {
            // At once, before any render.
            EXPECT_TRUE(ocr->tooLargeLabel()->isVisibleTo(ocr->view()));
            EXPECT_FALSE(ocr->isCoverShown());
            ASSERT_FALSE(ocr->contentController()->contentRows.isEmpty());
            EXPECT_EQ(std::get<TrovOutputFormatV2>(ocr->contentController()->contentRows.first()).data, c.latex);
        }
        ASSERT_TRUE(waitUntil([&] { return ocr->tooLargeLabel()->isVisibleTo(ocr->view()) && !ocr->isCoverShown(); }));
        EXPECT_EQ(ocr->tooLargeLabel()->text(), QStringLiteral("This formula is too large to draw."));
        ASSERT_NE(ocr->contentView(), nullptr);
        EXPECT_FALSE(ocr->contentView()->isVisibleTo(ocr->view()));
        if (c.pageAnswer.width() < 1000) {
            EXPECT_EQ(pages.texts().size(), textsBefore) << "the page never gets the text";
        }

        // Edited short in the editor and saved: the shown item's copy goes.
        pages.contentSize = QSizeF(300, 120);
        Trov edited = *container->trov();
        edited.applyEditedContent(QStringLiteral("y^{3}"), std::nullopt, std::nullopt);
        container->didUpdate(edited);
        ASSERT_TRUE(waitUntil([&] { return ocr->copyRenderedButton()->isEnabled(); }));
        EXPECT_FALSE(ocr->tooLargeLabel()->isVisibleTo(ocr->view()));
        ASSERT_NE(ocr->contentView(), nullptr);
        EXPECT_TRUE(ocr->contentView()->isVisibleTo(ocr->view()));
        EXPECT_FALSE(container->trov()->isTooLargeToDraw);
    }
}

// The OCR or Data tab left for the Original tab before the item's picture,
// or its too-large answer, arrives: the shared web view, which no tab holds
// then, stays hidden (shown without a parent it was a window of its own).
TEST_F(ResultContainerTest, ALateAnswerAfterTheTabWasLeftLeavesTheWebViewHidden)
{
    for (const bool tooLarge : {false, true}) {
        for (const bool fromData : {false, true}) {
            SCOPED_TRACE(std::string(tooLarge ? "too large" : "drawn") + (fromData ? ", from Data" : ", from OCR"));
            const Trov trov = makeItem(ItemKind::formula, QStringLiteral("late-%1%2").arg(tooLarge).arg(fromData));
            container->presentTrov(trov, HistoryPosition{{Direction::forward, 0}, {Direction::backward, 2}}, {});
            container->updateDataFormats(withFormats(trov, ItemKind::formula));
            QWidget *web = container->webController()->view();
            QKeyEvent down = key();
            if (fromData) {
                container->downArrowShiftDidPressWithEvent(&down);
                ASSERT_EQ(container->selectedTabKind(), std::optional<Kind>(Kind::data));
            }
            QKeyEvent up = key(Qt::Key_Up);
            container->upArrowShiftDidPressWithEvent(&up);
            if (fromData)
                container->upArrowShiftDidPressWithEvent(&up);
            ASSERT_EQ(container->selectedTabKind(), std::optional<Kind>(Kind::origin));

            Trov late = withRenderedImage(trov);
            late.isTooLargeToDraw = tooLarge;
            container->updateTrov(late);
            time.clock.advance(TrovContainerResultViewController::kPreferredFormatDelay);
            EXPECT_FALSE(web->isWindow() && web->isVisible()) << "parent " << web->parentWidget();
            EXPECT_FALSE(web->isVisibleTo(container->view()));
            // Back on the OCR tab the view shows there as before.
            container->downArrowShiftDidPressWithEvent(&down);
            ASSERT_EQ(container->selectedTabKind(), std::optional<Kind>(Kind::result));
            EXPECT_EQ(ocr->contentView(), web);
            EXPECT_FALSE(web->isWindow());
            EXPECT_EQ(web->isVisibleTo(ocr->view()), !tooLarge);
        }
    }
}

// The attach button shows only while the popover is detached, in either
// mode, and asks to attach.
TEST_F(ResultContainerTest, TheAttachButtonShowsWhileThePopoverIsDetached)
{
    showFully(ItemKind::formula, makeItem(ItemKind::formula));
    QAbstractButton *attach = container->toolbar().attachWindowButton;
    EXPECT_TRUE(attach->isHidden());
    container->setPopoverDetached(true);
    EXPECT_FALSE(attach->isHidden());
    showFully(ItemKind::text, makeItem(ItemKind::text));
    EXPECT_FALSE(attach->isHidden());
    actions.clear();
    attach->click();
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.last().kind(), Case::attachWindow);
    container->setPopoverDetached(false);
    EXPECT_TRUE(attach->isHidden());
}

// --- the Original tab ---------------------------------------------------------------------------

TEST_F(ResultContainerTest, ATypedItemsOriginalTabHasNoAddressRowsUntilItsPictureHasAnAddress)
{
    // Typed in the editor: a picture made here, not uploaded yet.
    Trov typed = makeItem(ItemKind::formula, QStringLiteral("typed"), false);
    typed.originInternalImageSize = QSizeF(300, 80);
    origin->present(typed);
    origin->setContentView(nullptr);
    EXPECT_TRUE(origin->contentController()->contentRows.isEmpty());

    // The upload gives the picture its address: the three address rows show it.
    origin->present(makeItem(ItemKind::formula, QStringLiteral("typed")));
    ASSERT_EQ(origin->contentController()->contentRows.size(), 3);
    for (const auto &row : origin->contentController()->contentRows)
        EXPECT_FALSE(std::get<TrovOutputFormatV2>(row).data.isEmpty());
}

TEST_F(ResultContainerTest, OriginalTabLoadsWithRetry)
{
    resetCarrier(kOriginTop);
    const Trov trov = makeItem(ItemKind::formula);
    showFully(ItemKind::formula, trov);
    ASSERT_EQ(container->selectedTabKind(), std::optional<Kind>(Kind::origin));
    // Shown: the image is asked for once, the buttons wait for it.
    ASSERT_EQ(images->requests.size(), 1);
    EXPECT_EQ(images->requests.first().trov.id, trov.id);
    EXPECT_TRUE(origin->isLoading());
    EXPECT_FALSE(origin->copyOriginButton()->isEnabled());
    // Showing the tab again asks nothing more.
    QKeyEvent down = key();
    container->downArrowShiftDidPressWithEvent(&down);
    container->upArrowShiftDidPressWithEvent(&down);
    EXPECT_EQ(images->requests.size(), 1);

    images->answer(false);
    EXPECT_TRUE(origin->isRetryShown());
    EXPECT_FALSE(origin->isLoading());
    EXPECT_FALSE(origin->openOriginButton()->isEnabled());

    // A copy asked for before the image is there waits for it.
    actions.clear();
    origin->copyOriginImage();
    EXPECT_TRUE(copies().isEmpty());
    EXPECT_TRUE(images->requests.isEmpty()); // the failed item is not asked again by a copy
    origin->retryOriginButton()->click();
    ASSERT_EQ(images->requests.size(), 1);
    EXPECT_FALSE(origin->isRetryShown());
    images->answer(true);
    EXPECT_TRUE(origin->hasImage());
    EXPECT_TRUE(origin->openOriginButton()->isEnabled());
    ASSERT_EQ(copies().size(), 1);
    EXPECT_EQ(copies().first().format()->type, Type::originImage);
    EXPECT_TRUE(origin->isImageCopied());

    // Open and an address row.
    origin->openOriginButton()->click();
    EXPECT_EQ(actions.last().kind(), Case::openOrigin);
    origin->didSelectCellAt(IndexPath{0, 0}, true);
    EXPECT_EQ(copies().last().format()->type, Type::urlRaw);
    EXPECT_EQ(copies().last().format()->data, QStringLiteral("https://images.example/formula"));
    EXPECT_FALSE(origin->isImageCopied());
    EXPECT_EQ(ContainerTabsCarrier::shared().preferredFormat(Kind::origin).type, Type::urlRaw);
}

namespace {

QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(QSize(16, 16)).toImage();
}

} // namespace

// The Original tab's two buttons: the hover image and title colour only while
// a button can be pressed, the normal ones on leaving and for a new item; the
// tracking areas carry the buttons' names, and other names change nothing.
TEST_F(ResultContainerTest, OriginalTabButtonsHover)
{
    resetCarrier(kOriginTop);
    showFully(ItemKind::formula, makeItem(ItemKind::formula));
    TitledButton *copy = origin->copyOriginButton();
    TitledButton *open = origin->openOriginButton();
    const ToolbarButton copyKind(ToolbarButton::copyRendered);
    const ToolbarButton openKind(ToolbarButton::openRendered);
    ASSERT_NE(iconImage(copyKind.hoverImage()), iconImage(copyKind.normalImage()));
    const QVariantMap copyInfo{{QStringLiteral("btnName"), QStringLiteral("copyRenderedButtonName")}};
    const QVariantMap openInfo{{QStringLiteral("btnName"), QStringLiteral("openRenderedButtonName")}};
    const auto looks = [](TitledButton *button, const ToolbarButton &kind, bool hovered) {
        return iconImage(button->icon()) == iconImage(hovered ? kind.hoverImage() : kind.normalImage())
            && button->attributedTitle().color == (hovered ? kTabHoverTitleColor : kTabTitleColor);
    };

    // The image failed: disabled buttons do not light up, leaving restores.
    images->answer(false);
    ASSERT_FALSE(copy->isEnabled());
    origin->mouseEntered(copyInfo);
    EXPECT_TRUE(looks(copy, copyKind, false));
    origin->mouseExited(copyInfo);
    EXPECT_TRUE(looks(copy, copyKind, false));

    origin->retryOriginButton()->click();
    images->answer(true);
    ASSERT_TRUE(copy->isEnabled());
    // The pointer over the button itself reaches its tracking area.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(copy, &enter);
    EXPECT_TRUE(looks(copy, copyKind, true));
    EXPECT_TRUE(looks(open, openKind, false));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(copy, &leave);
    EXPECT_TRUE(looks(copy, copyKind, false));

    origin->mouseEntered(openInfo);
    EXPECT_TRUE(looks(open, openKind, true));
    // Other names, and user info without a text, are ignored.
    origin->mouseExited({{QStringLiteral("btnName"), QStringLiteral("copyOriginButtonName")}});
    origin->mouseExited({{QStringLiteral("btnName"), 3}});
    EXPECT_TRUE(looks(open, openKind, true));
    // A new item starts with the normal images.
    showFully(ItemKind::text, makeItem(ItemKind::text));
    EXPECT_TRUE(looks(open, openKind, false));
}

// Pressing the copy button presses the image in and lets it out again, and
// copies the image.
TEST_F(ResultContainerTest, OriginalTabCopyButtonAnimatesTheImage)
{
    resetCarrier(kOriginTop);
    showFully(ItemKind::formula, makeItem(ItemKind::formula));
    images->answer(true);
    actions.clear();
    TabImageView *image = origin->originImageView();
    origin->copyOriginButton()->click();
    ASSERT_EQ(copies().size(), 1);
    EXPECT_EQ(copies().first().format()->type, Type::originImage);
    // In over 0.2 s to fully pressed (0.6 alpha, 0.8 scale), out over 0.1 s.
    auto *group = image->findChild<QSequentialAnimationGroup *>();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->state(), QAbstractAnimation::Running);
    ASSERT_EQ(group->animationCount(), 2);
    auto *in = qobject_cast<QPropertyAnimation *>(group->animationAt(0));
    auto *out = qobject_cast<QPropertyAnimation *>(group->animationAt(1));
    ASSERT_TRUE(in && out);
    EXPECT_EQ(in->duration(), 200);
    EXPECT_EQ(in->endValue().toDouble(), 1.0);
    EXPECT_EQ(out->duration(), 100);
    EXPECT_EQ(out->endValue().toDouble(), 0.0);
    EXPECT_TRUE(waitUntil([&] { return !image->findChild<QSequentialAnimationGroup *>(); }));
    EXPECT_EQ(image->pulse(), 0.0);
}

TEST_F(ResultContainerTest, AnAnswerForAnotherItemChangesNothing)
{
    resetCarrier(kOriginTop);
    showFully(ItemKind::formula, makeItem(ItemKind::formula));
    ASSERT_EQ(images->requests.size(), 1);
    showFully(ItemKind::text, makeItem(ItemKind::text));
    ASSERT_EQ(images->requests.size(), 2);
    images->answer(true); // the first item's image arrives late
    EXPECT_FALSE(origin->hasImage());
    EXPECT_TRUE(origin->isLoading());
    images->answer(true);
    EXPECT_TRUE(origin->hasImage());
}
