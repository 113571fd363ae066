// The result window's toolbar in the real application over a history of
// six items the service made in one second: the keys and the history
// buttons move through them one at a time, each labelled by its place among
// the six, the shown item is edited (the service gets the change from the
// next pass) and deleted after its confirmation (the service hears the
// DELETE from the next pass), and a thumbs-down opens the report form.
#include <QImage>
#include <QRegularExpression>

#include "FakeTrovService.h"
#include "support/Fixture.h"
#include "support/HistoryItems.h"
#include "support/ResultScreens.h"

namespace {

using Response = LoopbackService::Response;

constexpr int kHistoryItems = 6;

} // namespace

using ResultHistoryEndToEnd = SignedInEndToEndTest;

TEST_F(ResultHistoryEndToEnd, KeysAndButtonsMoveThroughTheHistoryEditStoresDeleteAsksAndThumbsDownReports)
{
    FakeTrovService items(service);
    // After the item service's routes, so this one wins.
    service.route("GET", "/v1/user/settings", Response::json(R"({"improve_vantrel":true})"));
    items.setImageBaseUrl(service.baseUrl());
    std::vector<QString> ids; // oldest first, all in one second
    for (int i = 1; i <= kHistoryItems; ++i) {
        ids.push_back(items.addItem(QStringLiteral("item %1").arg(i)));
        items.holdClock(true);
    }
    service.route("GET", "/images/", [&](const LoopbackService::Request &request) { return itemImage(items, request.path); },
                  LoopbackService::Match::Prefix);

    AppProcess app(desktop, resources);
    // On the accessibility bus, where the history's labels are read.
    app.setEnvironmentValue(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(waitUntil([&] { return !desktop.trayIconsOf(app.pid()).isEmpty(); }, 20s)) << app.output().toStdString();
    // The history shows the items once the download is stored: before, it
    // shows its empty state, whose click starts a capture.
    ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == kHistoryItems; }, 60s)) << app.output().toStdString();
    desktop.waitUntilQuiet();

    // The tray icon opens the history; the newest item opens in the result window.
    const QRect icon = desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first());
    desktop.click(icon.center());
    ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 10s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    QRect popover = desktop.windowGeometry(largestWindow(desktop, app).value_or(0));
    desktop.waitForChangeAfter([&] { desktop.click(QPoint(popover.left() + 180, popover.top() + 250)); });
    popover = desktop.windowGeometry(largestWindow(desktop, app).value_or(0));
    const QString newest = desktop.screenshot(QStringLiteral("e2e-result-toolbar"));
    ASSERT_FALSE(newest.isEmpty());

    // The settings button under the pointer shows its hover image.
    const QPoint settings(popover.right() - 26, popover.top() + 24);
    desktop.run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(settings.x()), QString::number(settings.y())});
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-result-toolbar-hover")).isEmpty());
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(popover.center().x()),
                                            QString::number(popover.center().y())});

    // Through the history: from item 6 (6/6) Left goes down one at a time
    // to the oldest (1/6), the forward button climbs back to 6/6, Shift-Left
    // jumps to the oldest and the last-item button to the newest, and the
    // back button shows item 5. Any missed move reads another label.
    const QPoint back(popover.left() + 55, popover.top() + 24);
    const QPoint forward(popover.left() + 151, popover.top() + 24);
    const QPoint rewindForward(popover.left() + 180, popover.top() + 24);
    const auto key = [&](const char *name) { return [this, name] { desktop.key(QString::fromLatin1(name)); }; };
    const auto click = [&](const QPoint &point) { return [this, point] { desktop.click(point); }; };
    QString fourth;
    const QStringList walked = historyWalk(
        desktop, app,
        {key("Left"), key("Left"),
         [&] {
             fourth = desktop.screenshot(QStringLiteral("e2e-result-history-fourth-of-six"));
             desktop.key(QStringLiteral("Left"));
         },
         key("Left"), key("Left"), click(forward), click(forward), click(forward), click(forward), click(forward),
         key("shift+Left"), click(rewindForward), click(back)});
    EXPECT_EQ(walked, downAndUp(kHistoryItems) + QStringList({"1/6", "6/6", "5/6"})) << app.output().toStdString();
    EXPECT_NE(QImage(fourth).copy(popover), QImage(newest).copy(popover));
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-result-history-fifth")).isEmpty());

    // Return opens the shown item (5) in the editor with its preview; the
    // saved text is stored and reaches the service with the next pass.
    desktop.waitForChangeAfter([&] { desktop.key(QStringLiteral("Return")); });
    desktop.key(QStringLiteral("ctrl+a"));
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
                                            QStringLiteral("x^{2}+1")});
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-result-editor")).isEmpty());
    desktop.key(QStringLiteral("shift+Return"));
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto stored = items.item(ids[4]);
            return stored && stored->text.contains(QStringLiteral("x^{2}+1"));
        },
        60s))
        << "the service's text: " << (items.item(ids[4]) ? items.item(ids[4])->text.toStdString() : "(none)") << "\n"
        << app.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-result-edited")).isEmpty());

    // The delete button asks first; confirming deletes the shown item (5),
    // which the next pass removes on the service.
    desktop.click(QPoint(popover.right() - 60, popover.top() + 24));
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-result-delete-confirmation")).isEmpty());
    const std::string fifth = "/v1/trovs/" + ids[4].toStdString();
    for (const QString &id : ids)
        EXPECT_EQ(requestsOf(service, "DELETE", "/v1/trovs/" + id.toStdString()), 0);
    desktop.click(popover.center());
    EXPECT_TRUE(waitUntil([&] { return requestsOf(service, "DELETE", fifth) == 1; }, 60s))
        << app.output().toStdString();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i == 4)
            continue;
        EXPECT_EQ(requestsOf(service, "DELETE", "/v1/trovs/" + ids[i].toStdString()), 0) << i;
    }
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-result-after-delete")).isEmpty());

    // Back on the history: the newest item again, and its thumbs-down opens
    // the report form in a window of its own.
    if (app.visibleWindows().isEmpty()) {
        desktop.click(icon.center());
        ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 10s));
        desktop.waitUntilQuiet();
    }
    popover = desktop.windowGeometry(largestWindow(desktop, app).value_or(0));
    desktop.waitForChangeAfter([&] { desktop.click(QPoint(popover.left() + 180, popover.top() + 250)); });
    popover = desktop.windowGeometry(largestWindow(desktop, app).value_or(0));
    const int windowsBefore = app.visibleWindows().size();
    desktop.click(QPoint(popover.left() + 62, popover.bottom() - 22));
    ASSERT_TRUE(waitUntil([&] { return requestsOf(service, "GET", "/v1/user/settings") >= 1; }, 15s))
        << app.output().toStdString();
    const auto reportShows = [&] {
        for (quint64 window : app.visibleWindows())
            if (desktop.windowName(window) == QLatin1String("Report an issue"))
                return true;
        return false;
    };
    EXPECT_TRUE(waitUntil(reportShows, 15s)) << app.output().toStdString();
    EXPECT_GT(app.visibleWindows().size(), windowsBefore);
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-result-thumbs-down-report")).isEmpty());
    EXPECT_TRUE(app.isRunning());
    EXPECT_FALSE(app.output().contains(QStringLiteral("token-e2e")));
}
