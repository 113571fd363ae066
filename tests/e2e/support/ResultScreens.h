#pragma once

// What the end-to-end cases of the result window share: the service's
// answers for an item, a capture driven through the selection overlay, and
// finding the result window and its parts on a screenshot.
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPair>
#include <QRect>
#include <QRegularExpression>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "support/AccessibilityBus.h"
#include "support/AppSession.h"
#include "support/Desktop.h"
#include "support/LoopbackService.h"
#include "support/WaitUntil.h"

namespace vtt::test::e2e {

using namespace std::chrono_literals;

inline std::string originalImage()
{
    QImage image(240, 60, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

inline std::string itemJson(const LoopbackService &service, const std::string &id, const std::string &fields)
{
    const std::string url = service.baseUrl().toStdString() + "/images/" + id + ".png";
    return R"({"id":")" + id + R"(","is_pending":false,"confidence":0.93,)" + fields +
           R"(,"images":{"original":{"fullsize":{"url":")" + url + R"(","width":240,"height":60}}}})";
}

// The service's fields of a recognised formula, x^2 + y^2 = z^2.
inline const std::string kPythagorasFields =
    R"json("latex":"x^{2}+y^{2}=z^{2}","text":"\\( x^{2}+y^{2}=z^{2} \\)")json";

// The rows of the screen inside `area` that cross the filled blue of a
// selected format row (#0093FF) for at least 200 pixels: the selected row
// as the user sees it.
inline QList<int> selectedRowLines(const QImage &screen, const QRect &area)
{
    QList<int> rows;
    const QRect inside = area.intersected(screen.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        int blue = 0;
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            blue += c.red() < 30 && std::abs(c.green() - 147) < 25 && c.blue() > 230;
        }
        if (blue >= 200)
            rows << y;
    }
    return rows;
}

inline QString clipboard(const Desktop &desktop)
{
    const CommandResult result = desktop.run(
        QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}, 5s);
    return result.exitCode == 0 ? QString::fromUtf8(result.output) : QString();
}

// Pixels of the screenshot inside the rectangle that are clearly dark (text
// and drawn formulas), out of every 2nd pixel.
inline int darkPixels(const QString &screenshot, const QRect &area)
{
    const QImage image(screenshot);
    if (image.isNull())
        return -1;
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); y += 2)
        for (int x = inside.left(); x <= inside.right(); x += 2)
            if (qGray(image.pixel(x, y)) < 110)
                ++count;
    return count;
}

// Drags a region on the selection overlay that the capture key brings up.
inline bool capture(const Desktop &desktop, const AppProcess &app, const LoopbackService &service, std::size_t before)
{
    bool overlay = false;
    for (int press = 0; press < 10 && !overlay; ++press) {
        desktop.key(QStringLiteral("ctrl+super+m"));
        overlay = waitUntil(
            [&] {
                for (quint64 window : app.visibleWindows())
                    if (desktop.windowGeometry(window).width() >= 1200)
                        return true;
                return false;
            },
            2s);
    }
    if (!overlay)
        return false;
    desktop.waitUntilQuiet();
    dragRegion(desktop);
    return waitUntil([&] { return service.requestsTo("POST", "/v1/trovs-multipart").size() > before; }, 15s);
}

// The tray icon opens the history; its newest item opens in the result
// window (on the OCR tab, its preferred row chosen). False when no window
// came.
inline bool openNewestHistoryItem(const Desktop &desktop, const AppProcess &app)
{
    const QRect icon = desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first());
    desktop.click(icon.center());
    if (!waitUntil([&] { return !app.visibleWindows().isEmpty(); }, std::chrono::seconds(10)))
        return false;
    desktop.waitUntilQuiet();
    const QRect popover = desktop.windowGeometry(largestWindow(desktop, app).value_or(0));
    desktop.waitForChangeAfter([&] { desktop.click(QPoint(popover.left() + 180, popover.top() + 250)); });
    return true;
}

// The result window: the process's one mapped window at least 700 wide.
inline std::optional<QRect> resultWindow(const Desktop &desktop, const AppProcess &app)
{
    for (quint64 window : app.visibleWindows()) {
        const QRect frame = desktop.windowGeometry(window);
        if (frame.width() >= 700 && frame.width() < 1200)
            return frame;
    }
    return std::nullopt;
}

// The failure view: the popover at the view's width of 340.
inline std::optional<QRect> failureView(const Desktop &desktop, const AppProcess &app)
{
    for (quint64 window : app.visibleWindows()) {
        const QRect frame = desktop.windowGeometry(window);
        if (std::abs(frame.width() - 340) <= 2)
            return frame;
    }
    return std::nullopt;
}

// The result window's history label ("3/4") as a screen reader reads it on
// the accessibility bus; empty while none shows.
inline QString historyLabel(const Desktop &desktop, const AppProcess &app)
{
    static const QRegularExpression position(QStringLiteral("^\\d+/\\d+$"));
    for (const QString &label : busLabels(desktop, app))
        if (position.match(label).hasMatch())
            return label;
    return {};
}

// The history labels of a walk: the shown one, then the one each action
// (a key or a click) leads to, read once the label has changed.
inline QStringList historyWalk(const Desktop &desktop, const AppProcess &app,
                               const QList<std::function<void()>> &actions)
{
    QString label;
    waitUntil([&] { return !(label = historyLabel(desktop, app)).isEmpty(); }, 20s);
    QStringList labels{label};
    for (const auto &act : actions) {
        const QString before = label;
        act();
        waitUntil([&] { return (label = historyLabel(desktop, app)) != before; }, 10s);
        labels << label;
    }
    return labels;
}

// What a walk of `n` items in the window's history reads when it starts at
// the newest, goes down with Previous to the oldest and up with Next again:
// "n/n", ..., "1/n", ..., "n/n".
inline QStringList downAndUp(int n)
{
    QStringList labels;
    for (int i = n; i >= 1; --i)
        labels << QStringLiteral("%1/%2").arg(i).arg(n);
    for (int i = 2; i <= n; ++i)
        labels << QStringLiteral("%1/%2").arg(i).arg(n);
    return labels;
}

// The original images of the items, for every path under /images/.
inline void routeOriginalImages(LoopbackService &service)
{
    LoopbackService::Response image;
    image.body = originalImage();
    image.contentType = "image/png";
    service.route("GET", "/images/", image, LoopbackService::Match::Prefix);
}

// The full-width separator lines of the OCR tab (light grey across the
// window), top to bottom, in screen coordinates.
inline QList<int> separatorRows(const QImage &screen, const QRect &window)
{
    QList<int> rows;
    const int left = window.left() + 30;
    const int right = window.right() - 30;
    for (int y = window.top() + 30; y < window.bottom(); ++y) {
        int grey = 0;
        for (int x = left; x < right; x += 3) {
            const QColor c = screen.pixelColor(x, y);
            grey += c.red() > 215 && c.red() < 245 && std::abs(c.red() - c.green()) < 6 && c.blue() >= c.red()
                    && c.blue() - c.red() < 12;
        }
        if (grey * 3 > (right - left) * 9 / 10 && (rows.isEmpty() || rows.last() + 1 < y))
            rows << y;
    }
    return rows;
}

// The stretches of a horizontal band of the screen (rows y - 6 ... y + 6)
// that hold dark pixels, gaps narrower than `gap` closed: one stretch per
// button title with its icon.
inline QList<QPair<int, int>> darkStretches(const QImage &screen, int y, int left, int right, int gap = 9)
{
    QList<QPair<int, int>> stretches;
    int lastDark = -1000;
    for (int x = left; x <= right; ++x) {
        bool dark = false;
        for (int dy = -6; dy <= 6 && !dark; ++dy)
            dark = qGray(screen.pixel(x, y + dy)) < 160;
        if (!dark)
            continue;
        if (x - lastDark > gap || stretches.isEmpty())
            stretches.append({x, x});
        else
            stretches.last().second = x;
        lastDark = x;
    }
    return stretches;
}

// The two button bars of the OCR tab, each between two separators less
// than 40 apart: the rendered image's (upper) and the copies' and exports'
// (lower); the middle row of each.
inline std::optional<QPair<int, int>> buttonBars(const QImage &screen, const QRect &window)
{
    const QList<int> rows = separatorRows(screen, window);
    QList<int> bars;
    for (qsizetype i = 1; i < rows.size(); ++i)
        if (rows.at(i) - rows.at(i - 1) < 40)
            bars << (rows.at(i) + rows.at(i - 1)) / 2;
    if (bars.size() < 2)
        return std::nullopt;
    return QPair<int, int>(bars.at(bars.size() - 2), bars.last());
}

} // namespace vtt::test::e2e
