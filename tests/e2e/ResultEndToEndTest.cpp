// The result window of the real application: a capture recognised as a
// formula opens the window on the OCR tab with the rendered formula and its
// formats, the preferred format lands on the X clipboard, the arrow keys
// move between the formats and Shift with the arrows between the tabs, and
// a second capture recognised as a table shows the table.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QThread>

#include "support/Desktop.h"
#include "support/LoopbackService.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace vtt::test;
using namespace vtt::test::e2e;
using namespace std::chrono_literals;

namespace {

using Response = LoopbackService::Response;

const QString kBundle = QStringLiteral("com.vantrel.troving-tool");
const QString kFormula = QStringLiteral("x^{2}+y^{2}=z^{2}");

void settle(std::chrono::milliseconds time = 1000ms)
{
    QThread::msleep(static_cast<unsigned long>(time.count()));
}

std::string originalImage()
{
    QImage image(240, 60, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

std::string itemJson(const LoopbackService &service, const std::string &id, const std::string &fields)
{
    const std::string url = service.baseUrl().toStdString() + "/images/" + id + ".png";
    return R"({"id":")" + id + R"(","is_pending":false,"confidence":0.93,)" + fields +
           R"(,"images":{"original":{"fullsize":{"url":")" + url + R"(","width":240,"height":60}}}})";
}

QString clipboard(const Desktop &desktop)
{
    const CommandResult result = desktop.run(
        QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}, 5s);
    return result.exitCode == 0 ? QString::fromUtf8(result.output) : QString();
}

// Pixels of the screenshot inside the rectangle that are clearly dark (text
// and drawn formulas), out of every 2nd pixel.
int darkPixels(const QString &screenshot, const QRect &area)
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
bool capture(const Desktop &desktop, const AppProcess &app, const LoopbackService &service, std::size_t before)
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
    settle(500ms);
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("200"),
                                            QStringLiteral("mousedown"), QStringLiteral("1")});
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("260")});
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("420"), QStringLiteral("320"),
                                            QStringLiteral("mouseup"), QStringLiteral("1")});
    return waitUntil(
        [&] {
            std::size_t posts = 0;
            for (const auto &request : service.requests())
                posts += request.method == "POST" && request.path == "/v1/trovs-multipart";
            return posts > before;
        },
        15s);
}

// The result window: the process's one mapped window at least 700 wide.
std::optional<QRect> resultWindow(const Desktop &desktop, const AppProcess &app)
{
    for (quint64 window : app.visibleWindows()) {
        const QRect frame = desktop.windowGeometry(window);
        if (frame.width() >= 700 && frame.width() < 1200)
            return frame;
    }
    return std::nullopt;
}

} // namespace

using ResultEndToEnd = EndToEndTest;

TEST_F(ResultEndToEnd, RecognisedFormulaShowsInItsTabsAndCopies)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.failure().toStdString();
    LoopbackService service;
    service.route("*", "/", Response::json("{}"), LoopbackService::Match::Prefix);
    service.route("GET", "/v1/trovs", Response::json(R"({"trovs":[]})"));
    const std::string formula = itemJson(service, "svc-formula", R"json("latex":"x^{2}+y^{2}=z^{2}","text":"\\( x^{2}+y^{2}=z^{2} \\)")json");
    const std::string table = itemJson(
        service, "svc-table", R"json("text":"\\begin{tabular}{|l|l|}\n\\hline Name & Value \\\\\n\\hline Alpha & 1 \\\\\n\\hline Beta & 2 \\\\\n\\hline\n\\end{tabular}")json");
    service.route("POST", "/v1/trovs-multipart", std::vector<Response>{Response::json(formula), Response::json(table)});
    Response image;
    image.body = originalImage();
    image.contentType = "image/png";
    service.route("GET", "/images/", image, LoopbackService::Match::Prefix);
    TestResources resources(service.baseUrl());
    ASSERT_TRUE(resources.isValid());
    const CommandResult stored = desktop.run(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("printf %s token-e2e | secret-tool store --label=vtt service ") + kBundle
                                   + QStringLiteral(" account accessToken xdg:schema vtt.GenericPassword")});
    ASSERT_EQ(stored.exitCode, 0);

    AppProcess app(desktop, resources);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(waitUntil([&] { return !desktop.trayIconsOf(app.pid()).isEmpty(); }, 20s)) << app.output().toStdString();
    settle(1500ms);

    // A formula: the window opens on the OCR tab, and the OCR tab's preferred
    // format (LaTeX on a first start) is on the clipboard once the formats are in.
    ASSERT_TRUE(capture(desktop, app, service, 0)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return resultWindow(desktop, app).has_value(); }, 20s)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return clipboard(desktop).contains(kFormula); }, 30s))
        << clipboard(desktop).toStdString() << app.output().toStdString();
    const QString firstCopy = clipboard(desktop);
    settle(1500ms);
    const QRect window = *resultWindow(desktop, app);
    // The rendered formula under the tab strip, the formats listed below it;
    // the web engine paints the formula in its own time, which under load
    // can be seconds after the formats are in.
    const QRect rendering(window.left(), window.top() + 30, window.width(), 80);
    const QRect formats(window.left() + 10, window.top() + 150, window.width() - 20, window.height() - 160);
    QString ocrShot;
    waitUntil([&] {
        ocrShot = desktop.screenshot(QStringLiteral("e2e-result-ocr-tab"));
        return darkPixels(ocrShot, rendering) > 15 && darkPixels(ocrShot, formats) > 200;
    }, 30s);
    ASSERT_FALSE(ocrShot.isEmpty());
    EXPECT_GT(darkPixels(ocrShot, rendering), 15);
    EXPECT_GT(darkPixels(ocrShot, formats), 200);

    // Down moves to the next format, which is copied in its turn.
    desktop.key(QStringLiteral("Down"));
    ASSERT_TRUE(waitUntil([&] {
        const QString now = clipboard(desktop);
        return now != firstCopy && now.contains(kFormula);
    }, 10s)) << clipboard(desktop).toStdString();

    // Shift-Up wraps to the last tab, Original: its preferred format, the
    // image address, is copied there.
    desktop.key(QStringLiteral("shift+Up"));
    const QString address = service.baseUrl() + QStringLiteral("/images/svc-formula.png");
    ASSERT_TRUE(waitUntil([&] { return clipboard(desktop).contains(address); }, 10s)) << clipboard(desktop).toStdString();
    settle(1500ms);
    const QString originShot = desktop.screenshot(QStringLiteral("e2e-result-original-tab"));
    ASSERT_FALSE(originShot.isEmpty());
    EXPECT_NE(QImage(originShot).copy(window), QImage(ocrShot).copy(window));
    // Shift-Down wraps back to the OCR tab, which copies its choice again.
    desktop.key(QStringLiteral("shift+Down"));
    ASSERT_TRUE(waitUntil([&] { return clipboard(desktop).contains(kFormula); }, 10s)) << clipboard(desktop).toStdString();

    // A table: a second capture shows the table in the OCR tab.
    ASSERT_TRUE(capture(desktop, app, service, 1)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return clipboard(desktop).contains(QStringLiteral("Alpha")); }, 30s))
        << clipboard(desktop).toStdString() << app.output().toStdString();
    settle(1500ms);
    ASSERT_TRUE(waitUntil([&] { return resultWindow(desktop, app).has_value(); }, 10s));
    const QString tableShot = desktop.screenshot(QStringLiteral("e2e-result-table"));
    ASSERT_FALSE(tableShot.isEmpty());
    EXPECT_GT(darkPixels(tableShot, *resultWindow(desktop, app)), 300);
    EXPECT_TRUE(app.isRunning());
}
