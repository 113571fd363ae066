// The result window's toolbar in the real application over a history of
// five items: the keys and the history buttons move through them, the
// shown item is edited (the service gets the change from the next pass) and
// deleted after its confirmation (the service hears the
// DELETE from the next pass), and a thumbs-down opens the report form.
#include <QImage>
#include <QRegularExpression>

#include "FakeTrovService.h"
#include "support/Fixture.h"
#include "support/HistoryItems.h"

namespace {

using Response = LoopbackService::Response;

constexpr int kHistoryItems = 5;

} // namespace

using ResultHistoryEndToEnd = SignedInEndToEndTest;

TEST_F(ResultHistoryEndToEnd, KeysAndButtonsMoveThroughTheHistoryEditStoresDeleteAsksAndThumbsDownReports)
{
    FakeTrovService items(service);
    // After the item service's routes, so this one wins.
    service.route("GET", "/v1/user/settings", Response::json(R"({"improve_vantrel":true})"));
    items.setImageBaseUrl(service.baseUrl());
    std::vector<QString> ids; // oldest first
    for (int i = 1; i <= kHistoryItems; ++i)
        ids.push_back(items.addItem(QStringLiteral("item %1").arg(i)));
    service.route("GET", "/images/", [&](const LoopbackService::Request &request) { return itemImage(items, request.path); },
                  LoopbackService::Match::Prefix);

    AppProcess app(desktop, resources);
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

    // Through the history: item 5, Left to 4, Left to 3, Shift-Left to the
    // oldest (1), the forward button to 2, the last-item button to 5, the
    // back button to 4. Any missed move leaves another item shown.
    const QPoint back(popover.left() + 55, popover.top() + 24);
    const QPoint forward(popover.left() + 151, popover.top() + 24);
    const QPoint rewindForward(popover.left() + 180, popover.top() + 24);
    desktop.key(QStringLiteral("Left"));
    desktop.waitUntilQuiet();
    desktop.key(QStringLiteral("Left"));
    const QString third = desktop.screenshot(QStringLiteral("e2e-result-history-third"));
    EXPECT_NE(QImage(third).copy(popover), QImage(newest).copy(popover));
    desktop.key(QStringLiteral("shift+Left"));
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-result-history-oldest")).isEmpty());
    desktop.click(forward);
    desktop.waitUntilQuiet();
    desktop.click(rewindForward);
    desktop.waitUntilQuiet();
    desktop.click(back);
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-result-history-fourth")).isEmpty());

    // Return opens the shown item (4) in the editor with its preview; the
    // saved text is stored and reaches the service with the next pass.
    desktop.waitForChangeAfter([&] { desktop.key(QStringLiteral("Return")); });
    desktop.key(QStringLiteral("ctrl+a"));
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
                                            QStringLiteral("x^{2}+1")});
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-result-editor")).isEmpty());
    desktop.key(QStringLiteral("shift+Return"));
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto stored = items.item(ids[3]);
            return stored && stored->text.contains(QStringLiteral("x^{2}+1"));
        },
        60s))
        << "the service's text: " << (items.item(ids[3]) ? items.item(ids[3])->text.toStdString() : "(none)") << "\n"
        << app.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-result-edited")).isEmpty());

    // The delete button asks first; confirming deletes the shown item (4),
    // which the next pass removes on the service.
    desktop.click(QPoint(popover.right() - 60, popover.top() + 24));
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-result-delete-confirmation")).isEmpty());
    const std::string fourth = "/v1/trovs/" + ids[3].toStdString();
    for (const QString &id : ids)
        EXPECT_EQ(requestsOf(service, "DELETE", "/v1/trovs/" + id.toStdString()), 0);
    desktop.click(popover.center());
    EXPECT_TRUE(waitUntil([&] { return requestsOf(service, "DELETE", fourth) == 1; }, 60s))
        << app.output().toStdString();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i == 3)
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
