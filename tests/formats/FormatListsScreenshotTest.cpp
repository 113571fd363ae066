// The data formats view on a real X server: the filled list, a row under
// the pointer and the header's help popover, each saved as a screen image
// (VTT_SNAPSHOT_DIR, else the temporary folder) for a person to look at.
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "platform/Popover.h"
#include "rendering/DataFormatHeaderTableCellView.h"
#include "rendering/DataFormatsViewController.h"
#include "rendering/FormatSettingsStorage.h"
#include "support/WaitUntil.h"
#include "ui/Fonts.h"
#include "FormatListsTestSupport.h"

using namespace vtt;
using namespace vtt::test;
using namespace std::chrono_literals;

namespace {

QString shotPath(const QString &name)
{
    const QString dir = qEnvironmentVariable("VTT_SNAPSHOT_DIR", QDir::tempPath());
    return QDir(dir).filePath(name);
}

void saveScreen(const QString &name)
{
    QTest::qWait(150); // the last frame reaches the server
    QGuiApplication::primaryScreen()->grabWindow(0).save(shotPath(name));
}

} // namespace

TEST(FormatListsOnScreen, TheViewAHoveredRowAndTheHelp)
{
    registerApplicationFonts(); // as the application does at start
    FormatSettingsStore::resetForTesting();
    auto coordinator = std::make_shared<RecordingExportCoordinator>();
    const Trov formula = formulaItem();
    auto content = formulaContent(formula);
    // The table's spreadsheet rows below the formula's.
    const auto tableRows = dataContent(tableItem())->contentRows;
    content->contentRows.append(tableRows.mid(0, 2));
    content->contentRows.append(tableRows.mid(4));
    coordinator->exportingXlsx.insert(formula.id);

    DataFormatsViewController list(coordinator);
    list.setupContentController(content);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Data formats"));
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list.view());
    window.setGeometry(40, 40, 520, 480);
    window.setAutoFillBackground(true);
    QPalette p = window.palette();
    p.setColor(QPalette::Window, QColor(248, 249, 250));
    window.setPalette(p);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    list.reload();
    list.setCurrentTrovID(formula.id);
    list.updateLayoutWith(QSizeF(500, 34));
    list.selectCellAt(1, false);
    QTest::qWait(100);
    saveScreen(QStringLiteral("data-formats-view.png"));

    // The pointer over the MathML row.
    auto *math = dynamic_cast<ActionableFormatCell *>(list.tableView()->viewAtRow(6));
    ASSERT_NE(math, nullptr);
    QCursor::setPos(math->label()->mapToGlobal(QPoint(20, math->label()->height() / 2)));
    ASSERT_TRUE(test::waitUntil([&] { return textColor(math->label()) == FormatCellColors::hoverText(); }, 5s));
    saveScreen(QStringLiteral("data-formats-hovered.png"));

    // The help of the CSV header.
    DataFormatHeaderTableCellView *csvHeader = nullptr;
    for (int row = 0; row < list.tableView()->numberOfRows(); ++row)
        if (auto *h = dynamic_cast<DataFormatHeaderTableCellView *>(list.tableView()->viewAtRow(row)))
            if (h->helpDescription() == DataFormatsViewController::kCsvHelp)
                csvHeader = h;
    ASSERT_NE(csvHeader, nullptr);
    QTest::mouseClick(csvHeader->helpButton(), Qt::LeftButton);
    ASSERT_NE(csvHeader->helpPopover(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return csvHeader->helpPopover()->isShown(); }, 5s));
    QTest::qWait(200);
    saveScreen(QStringLiteral("data-formats-help.png"));
    // A click elsewhere closes it.
    QTest::mouseClick(list.tableView()->rowView(1), Qt::LeftButton);
    EXPECT_FALSE(csvHeader->helpPopover()->isShown());
    FormatSettingsStore::resetForTesting();
}
