// A signed-in user's history in the main window of the real application:
// the first synchronisation brings 250 items from the service, the tray icon
// opens the navigation bar over the history grid (newest first), scrolling
// to the end pages further, and an item deleted after its confirmation is
// removed on the service by the next pass.
#include <QRegularExpression>

#include "FakeTrovService.h"
#include "support/Fixture.h"
#include "support/HistoryItems.h"

namespace {

using Response = LoopbackService::Response;

constexpr int kItems = 250;

} // namespace

using HistoryEndToEnd = SignedInEndToEndTest;

TEST_F(HistoryEndToEnd, TheHistoryShowsTheAccountsItemsPagesAndDeletesOne)
{
    FakeTrovService items(service);
    items.setImageBaseUrl(service.baseUrl());
    std::vector<QString> ids;
    for (int i = 1; i <= kItems; ++i)
        ids.push_back(items.addItem(QStringLiteral("item %1").arg(i)));
    service.route("GET", "/images/", [&](const LoopbackService::Request &request) { return itemImage(items, request.path); },
                  LoopbackService::Match::Prefix);

    AppProcess app(desktop, resources);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(waitUntil([&] { return !desktop.trayIconsOf(app.pid()).isEmpty(); }, 20s)) << app.output().toStdString();
    // The first pass lists the whole account, 100 items a page.
    ASSERT_TRUE(waitUntil([&] { return requestsOf(service, "GET", "/v1/trovs") >= 3; }, 60s))
        << app.output().toStdString();
    desktop.waitUntilQuiet();

    // The tray icon opens the main window on the history.
    const QRect icon = desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first());
    desktop.click(icon.center());
    ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 10s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    const QRect popover = desktop.windowGeometry(app.visibleWindows().first());
    EXPECT_GE(popover.width(), 720);
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-history-grid")).isEmpty());

    // Scrolling down pages further: the cells of the second and third
    // hundred ask for their pictures.
    const QPoint inGrid(popover.left() + 360, popover.top() + 300);
    desktop.run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(inGrid.x()), QString::number(inGrid.y())});
    const std::string pastFirstPage = "/images/" + ids[kItems - 150].toStdString() + "-rendered.png";
    for (int turn = 0; turn < 20 && requestsOf(service, "GET", pastFirstPage) == 0; ++turn) {
        desktop.run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("40"),
                                                QStringLiteral("--delay"), QStringLiteral("10"), QStringLiteral("5")});
        desktop.waitUntilQuiet();
    }
    EXPECT_TRUE(waitUntil([&] { return requestsOf(service, "GET", pastFirstPage) > 0; }, 10s));
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-history-scrolled")).isEmpty());

    // Back at the top, the newest item's delete button asks first.
    for (int turn = 0; turn < 8; ++turn)
        desktop.run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("60"),
                                                QStringLiteral("--delay"), QStringLiteral("5"), QStringLiteral("4")});
    desktop.waitUntilQuiet();
    desktop.click(QPoint(popover.left() + 332, popover.top() + 391));
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-history-delete-confirmation")).isEmpty());
    const std::string newest = "/v1/trovs/" + ids.back().toStdString();
    EXPECT_EQ(requestsOf(service, "DELETE", newest), 0);
    // Its "Delete Trov" button.
    desktop.click(QPoint(popover.left() + 360, popover.top() + 276));
    // The next pass removes it on the service.
    EXPECT_TRUE(waitUntil([&] { return requestsOf(service, "DELETE", newest) == 1; }, 60s)) << app.output().toStdString();
    EXPECT_TRUE(items.item(ids.back()) && items.item(ids.back())->deleted);
    const QString afterDelete = desktop.screenshot(QStringLiteral("e2e-history-after-delete"));
    EXPECT_FALSE(afterDelete.isEmpty());

    // A click on the newest item left opens it in the result window, in place
    // of the grid.
    desktop.click(QPoint(popover.left() + 180, popover.top() + 250));
    const QString opened = desktop.screenshot(QStringLiteral("e2e-history-opened-item"));
    ASSERT_FALSE(opened.isEmpty());
    EXPECT_NE(QImage(opened).copy(popover), QImage(afterDelete).copy(popover));
    EXPECT_TRUE(app.isRunning());
}
