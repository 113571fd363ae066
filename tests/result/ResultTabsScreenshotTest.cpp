// The Data and Empty-result tabs on a real X server with fixture items,
// each saved as a screen image (VTT_SNAPSHOT_DIR, else the temporary
// folder) for a person to look at.
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "ResultTabsTestSupport.h"
#include "foundation/ContainerTabsCarrier.h"
#include "platform/UserDefaults.h"
#include "rendering/FormatSettingsStorage.h"
#include "result/tabs/TrovDataResultViewController.h"
#include "result/tabs/TrovEmptyResultViewController.h"
#include "support/WaitUntil.h"
#include "ui/Fonts.h"

using namespace vtt;
using namespace vtt::test;

namespace {

// Holds what the tabs need from outside: a carrier, a delegate, an image loader answered by hand
// and a plain window. Each test moves one tab from state to state and saves a picture at the
// states worth looking at.
class TabsOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerApplicationFonts();
        UserDefaults::resetStandardForTesting();
        FormatSettingsStore::resetForTesting();
        // With no remembered format, selecting the preferred one falls back to the tab's built-in
        // choice, so the pictures do not depend on earlier picks.
        carrier.formatsPriority.clear();
    }
    ResultTabServices services()
    {
        ResultTabServices s;
        s.images = images;
        s.exports = exports;
        s.carrier = &carrier;
        // Stands in for measuring the content: 720 wide and at most 110 high. A limit of 80 gives
        // 80, a limit of 200 gives 110.
        s.contentLayout = [](const Trov &, double limit) { return QSizeF(720, std::min(limit, 110.0)); };
        return s;
    }
    // Call it once per test, since a widget takes only one layout. A failed wait ends this helper,
    // not the test that called it.
    void show(QWidget *tabView, const QString &title, QSize size)
    {
        window.setWindowTitle(title);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(tabView);
        window.setGeometry(30, 30, size.width(), size.height());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    ContainerTabsCarrier carrier;
    RecordingContainer container;
    std::shared_ptr<ManualImageLoader> images = std::make_shared<ManualImageLoader>();
    std::shared_ptr<RecordingExportCoordinator> exports = std::make_shared<RecordingExportCoordinator>();
    QWidget window;
};

} // namespace

TEST_F(TabsOnScreen, TheDataTabWithAFormulaItsOriginalAndASelectedRow)
{
    TrovDataResultViewController tab(nullptr, services());
    tab.setDelegate(&container);
    Trov trov = formulaWithData();
    show(tab.tabView(), QStringLiteral("Data tab"), QSize(760, 760));
    tab.present(trov);
    tab.setContentView(renderedStandIn());
    // Taken before any formats have arrived, so the picture shows the cover.
    saveScreen(QStringLiteral("data_tab_covered.png"));
    trov.renderedResultImage = sampleOriginal(300, 80);
    trov.renderedResultImageSize = QSizeF(300, 80);
    tab.updateRenderedImage(trov);
    tab.updateDataFormats(trov);
    tab.onShowHideOriginal();
    // Switching the original on asks for its image; the loader can be answered only once that
    // request is there.
    ASSERT_EQ(images->requests.size(), 1);
    images->answer(sampleOriginal());
    tab.selectPreferredFormat();
    EXPECT_FALSE(tab.isCovered());
    saveScreen(QStringLiteral("data_tab.png"));
    // Scrolled to the end of the list, with the last row selected.
    tab.selectLastRow();
    saveScreen(QStringLiteral("data_tab_last_row.png"));
}

TEST_F(TabsOnScreen, TheEmptyTabWithItsOriginalAndTheCopiedBadge)
{
    TrovEmptyResultViewController tab(nullptr, services());
    tab.setDelegate(&container);
    const Trov trov = emptyItem();
    show(tab.tabView(), QStringLiteral("Empty tab"), QSize(760, 560));
    tab.present(trov);
    tab.updateDataFormats(trov);
    // Showing the tab starts the load. The loader has not been answered yet, so the next picture
    // catches the loading state.
    tab.setContentView(nullptr);
    saveScreen(QStringLiteral("empty_tab_loading.png"));
    images->answer(sampleOriginal(420, 120));
    tab.onCopyOrigin();
    EXPECT_TRUE(tab.isCopiedBadgeVisible());
    QTest::qWait(300); // the copy's pulse is over
    saveScreen(QStringLiteral("empty_tab.png"));

}
