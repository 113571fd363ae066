// The preferences window offscreen: its six tabs made from the "Preferences"
// scenes (a notice pane for a missing one), the title that follows the
// selected tab, the size that follows the selected pane, and the signed-in
// presenter's rules for opening, reusing and dropping the window.
#include <QApplication>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

#include "app/SignedInPresenter.h"
#include "export/ImageExportSettingsViewController.h"
#include "pdf/PDFExportSettingsViewController.h"
#include "pdf/PDFScenes.h"
#include "platform/Scheduler.h"
#include "platform/StatusItem.h"
#include "platform/Storyboard.h"
#include "settings/AdvancedSettingsViewController.h"
#include "settings/MainSettingsViewController.h"
#include "settings/PreferencesScenes.h"
#include "settings/PrefsWindowController.h"
#include "account/AccountScenes.h"
#include "rendering/RenderingScenes.h"
#include "support/AccessibleTree.h"
#include "support/WaitUntil.h"

using namespace vtt;

namespace {

class PreferencesWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        pdf::registerScenes();
        PreferencesScenes::registerScenes([] { return std::shared_ptr<AppFlow>(); });
        // The formatting and account panes are not part of this window's code.
        Storyboard::registry("Preferences").removeScene("FormatSettingsViewController");
        Storyboard::registry("Preferences").removeScene("AccountSettingsViewController");
    }
    void TearDown() override { Storyboard::remove("Preferences"); }

    static std::unique_ptr<PrefsWindowController> makeWindow()
    {
        return Storyboard::named("Preferences")->instantiateAs<PrefsWindowController>("PrefsWindowController");
    }

    // The shown preferences windows of the process.
    static QList<QWidget *> shownPreferencesWindows()
    {
        QList<QWidget *> found;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == "PrefsWindow" && widget->isVisible())
                found << widget;
        }
        return found;
    }
};

} // namespace

TEST_F(PreferencesWindow, SixTabsInOrderEachWithItsPane)
{
    const auto window = makeWindow();
    ASSERT_TRUE(window);
    ResizableTabViewController *tabs = window->tabViewController();
    ASSERT_EQ(tabs->tabView()->count(), 6);
    const QStringList labels{"General", "Formatting", "Image Export", "PDF Export", "Advanced Settings", "Account"};
    for (int index = 0; index < 6; ++index)
        EXPECT_EQ(tabs->tabView()->tabText(index), labels[index]);
    EXPECT_TRUE(qobject_cast<MainSettingsViewController *>(tabs->paneAt(0)));
    EXPECT_TRUE(qobject_cast<ImageExportSettingsViewController *>(tabs->paneAt(2)));
    EXPECT_TRUE(qobject_cast<PDFExportSettingsViewController *>(tabs->paneAt(3)));
    EXPECT_TRUE(qobject_cast<AdvancedSettingsViewController *>(tabs->paneAt(4)));
    // Scenes nobody registered: a plain notice in their place.
    for (int index : {1, 5}) {
        auto *notice = qobject_cast<UnavailableSettingsPane *>(tabs->paneAt(index));
        ASSERT_TRUE(notice) << index;
        EXPECT_EQ(notice->text(), labels[index] + " is not available yet.");
    }
    EXPECT_EQ(tabs->tabView()->tabBar()->font().pixelSize(), 8);
}

TEST_F(PreferencesWindow, TheTitleIsTheSelectedTabsLabelAndTheSizeTheSelectedPanes)
{
    const auto window = makeWindow();
    window->selectTab(0);
    window->showWindow();
    QWidget *frame = window->window();
    EXPECT_EQ(frame->windowTitle(), "General");
    const QSize general = frame->size();
    const struct {
        int index;
        const char *title;
    } cases[] = {{4, "Advanced Settings"}, {2, "Image Export"}, {5, "Account"}, {3, "PDF Export"}, {0, "General"}};
    QMap<int, QSize> sizes;
    for (const auto &c : cases) {
        window->tabViewController()->tabView()->setCurrentIndex(c.index);
        EXPECT_EQ(window->selectedTab(), c.index);
        EXPECT_EQ(frame->windowTitle(), c.title);
        sizes[c.index] = frame->size();
    }
    // The window follows the pane: back on General it has General's size again,
    // and the advanced pane is smaller.
    EXPECT_EQ(sizes[0], general);
    EXPECT_LT(sizes[4].height(), general.height());
    EXPECT_LT(sizes[5].height(), general.height());
    // Out of range: nothing changes.
    window->selectTab(9);
    EXPECT_EQ(window->selectedTab(), 0);
}

// A message the general pane shows while a row records takes room of its
// own: the window grows instead of pressing the rows together.
TEST_F(PreferencesWindow, APaneThatShowsAMessageGrowsTheWindowInsteadOfBeingSqueezed)
{
    const auto window = makeWindow();
    window->selectTab(0);
    window->showWindow();
    QWidget *frame = window->window();
    auto *pane = qobject_cast<MainSettingsViewController *>(window->tabViewController()->paneAt(0));
    ASSERT_TRUE(pane);
    const QSize before = frame->size();
    pane->recordGetLatexShortcutButton->click();
    QTest::keyPress(frame->windowHandle(), Qt::Key_K); // no modifier: the pane says one is needed
    QCoreApplication::processEvents();
    ASSERT_FALSE(pane->messageLabel->isHidden());
    EXPECT_GT(frame->height(), before.height());
    EXPECT_GE(pane->view()->height(), pane->view()->sizeHint().height());
}

TEST_F(PreferencesWindow, ATabBeyondTheSixthKeepsItsLabel)
{
    const auto window = makeWindow();
    ResizableTabViewController *tabs = window->tabViewController();
    tabs->tabView()->addTab(new QWidget, "Extra");
    tabs->localize();
    EXPECT_EQ(tabs->tabView()->tabText(6), "Extra");
    EXPECT_EQ(tabs->tabView()->tabText(4), "Advanced Settings");
}

TEST_F(PreferencesWindow, ThePresenterOpensOnTheAskedTabOnlyWhenItMakesTheWindow)
{
    ScopedManualClock time;
    StatusItem item;
    SignedInPresenter presenter(item);

    // The result window's image settings: a new window on the image-export tab.
    presenter.showPreferences(2);
    ASSERT_EQ(shownPreferencesWindows().size(), 1);
    QWidget *frame = shownPreferencesWindows().first();
    EXPECT_EQ(frame->windowTitle(), "Image Export");
    auto *tabs = frame->findChild<QTabWidget *>("ResizableTabViewController");
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->currentIndex(), 2);

    // The user moves to General; another request shows the same window where it is.
    tabs->setCurrentIndex(0);
    presenter.showPreferences(2);
    ASSERT_EQ(shownPreferencesWindows().size(), 1);
    EXPECT_EQ(shownPreferencesWindows().first(), frame);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(frame->windowTitle(), "General");

    // Closed by the user: dropped, so the next request opens a fresh window on its tab.
    QPointer<QWidget> closed(frame);
    frame->close();
    EXPECT_TRUE(test::waitUntil([&] { return closed.isNull(); }));
    presenter.showPreferences(4);
    ASSERT_EQ(shownPreferencesWindows().size(), 1);
    EXPECT_EQ(shownPreferencesWindows().first()->windowTitle(), "Advanced Settings");

    // Sign-out closes it.
    presenter.closeAuxiliaryWindows();
    QCoreApplication::processEvents();
    EXPECT_TRUE(shownPreferencesWindows().isEmpty());
}

// A screen reader finds every control of every pane by its name: the four
// shortcut switches, "Start at Login", the format switches, the fields.
TEST_F(PreferencesWindow, EveryControlOfEveryPaneHasANameOnTheAccessibilityTree)
{
    rendering::registerScenes();
    account::registerScenes();
    const auto window = makeWindow();
    window->showWindow();
    ResizableTabViewController *tabs = window->tabViewController();
    ASSERT_EQ(tabs->tabView()->count(), 6);
    for (int index = 0; index < 6; ++index) {
        window->selectTab(index);
        QApplication::processEvents();
        EXPECT_EQ(vtt::test::unnamedControls(window->window()), QStringList()) << tabs->tabView()->tabText(index).toStdString();
    }
    window->selectTab(0);
    const QStringList general = vtt::test::actionableControls(window->window(), false);
    EXPECT_GE(general.filter(QStringLiteral("CheckBox")).size(), 5) << general.join('\n').toStdString();
}
