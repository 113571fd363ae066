// The result window of the real application: a capture recognised as a
// formula opens the window on the OCR tab with the rendered formula and its
// formats, the preferred format lands on the X clipboard, the arrow keys
// move between the formats and Shift with the arrows between the tabs, and
// a second capture recognised as a table shows the table; "Open DOCX" of
// the OCR tab exports through the conversions into Downloads.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <cstdlib>

#include "support/Desktop.h"
#include "support/LoopbackService.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace vtt::test;
using namespace vtt::test::e2e;
using namespace std::chrono_literals;

namespace {

using Response = LoopbackService::Response;

const QString kFormula = QStringLiteral("x^{2}+y^{2}=z^{2}");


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

// The routes every case answers alike: any other request, the empty item
// list and the original images.
void routeBasics(LoopbackService &service)
{
    service.route("*", "/", Response::json("{}"), LoopbackService::Match::Prefix);
    service.route("GET", "/v1/trovs", Response::json(R"({"trovs":[]})"));
    Response image;
    image.body = originalImage();
    image.contentType = "image/png";
    service.route("GET", "/images/", image, LoopbackService::Match::Prefix);
}

} // namespace

using ResultEndToEnd = EndToEndTest;

TEST_F(ResultEndToEnd, RecognisedFormulaShowsInItsTabsAndCopies)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.failure().toStdString();
    LoopbackService service;
    routeBasics(service);
    const std::string formula = itemJson(service, "svc-formula", R"json("latex":"x^{2}+y^{2}=z^{2}","text":"\\( x^{2}+y^{2}=z^{2} \\)")json");
    const std::string table = itemJson(
        service, "svc-table", R"json("text":"\\begin{tabular}{|l|l|}\n\\hline Name & Value \\\\\n\\hline Alpha & 1 \\\\\n\\hline Beta & 2 \\\\\n\\hline\n\\end{tabular}")json");
    service.route("POST", "/v1/trovs-multipart", std::vector<Response>{Response::json(formula), Response::json(table)});
    TestResources resources(service.baseUrl());
    ASSERT_TRUE(resources.isValid());
    ASSERT_TRUE(desktop.storeAccessToken());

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

namespace {

// The full-width separator lines of the OCR tab (light grey across the
// window), top to bottom, in screen coordinates.
QList<int> separatorRows(const QImage &screen, const QRect &window)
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

// The middle of "Open DOCX": on the bar of the item's copies and exports
// (the lower of the two button bars, each between two separators less than
// 40 apart), left of the help mark at the bar's right end.
std::optional<QPoint> docxButton(const QString &screenshot, const QRect &window)
{
    const QImage screen(screenshot);
    const QList<int> rows = separatorRows(screen, window);
    std::optional<int> bar;
    for (qsizetype i = 1; i < rows.size(); ++i)
        if (rows.at(i) - rows.at(i - 1) < 40)
            bar = (rows.at(i) + rows.at(i - 1)) / 2;
    if (!bar)
        return std::nullopt;
    const int y = *bar;
    for (int x = window.right() - 5; x > window.left() + window.width() / 2; --x) {
        bool dark = false;
        for (int dy = -6; dy <= 6 && !dark; ++dy)
            dark = qGray(screen.pixel(x, y + dy)) < 150;
        if (dark)
            return QPoint(x - 50, y); // the help mark's right edge; the title lies left of it
    }
    return std::nullopt;
}

} // namespace

TEST_F(ResultEndToEnd, OcrTabExportsDocxIntoDownloads)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.failure().toStdString();
    LoopbackService service;
    routeBasics(service);
    service.route("POST", "/v1/trovs-multipart",
                  Response::json(itemJson(service, "svc-docx",
                                          R"json("latex":"x^{2}+y^{2}=z^{2}","text":"\\( x^{2}+y^{2}=z^{2} \\)")json")));
    const auto conversion = [](const std::string &status, const std::string &route = {}) {
        std::string body = R"({"conversion":{"id":"c-e2e","conversion_status":{"docx":{"status":")" + status + R"("}})";
        if (!route.empty())
            body += R"(,"output_formats":{"docx":")" + route + R"("})";
        return Response::json(body + "}}");
    };
    service.route("POST", "/v1/conversions", conversion("processing"));
    // The first status answer takes a while, so the running export can be seen.
    Response slow = conversion("processing");
    slow.delay = 3s;
    service.route("GET", "/v1/conversions/c-e2e",
                  std::vector<Response>{slow, conversion("completed", "/v1/files/c-e2e.docx")});
    Response docx;
    docx.body = std::string("PK\x03\x04 e2e document", 16);
    docx.contentType = "application/octet-stream";
    service.route("GET", "/v1/files/c-e2e.docx", docx);
    TestResources resources(service.baseUrl());
    ASSERT_TRUE(resources.isValid());
    ASSERT_TRUE(desktop.storeAccessToken());

    AppProcess app(desktop, resources);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(waitUntil([&] { return !desktop.trayIconsOf(app.pid()).isEmpty(); }, 20s)) << app.output().toStdString();
    settle(1500ms);
    ASSERT_TRUE(capture(desktop, app, service, 0)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return resultWindow(desktop, app).has_value(); }, 20s)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return clipboard(desktop).contains(kFormula); }, 30s)) << app.output().toStdString();
    settle(2000ms);
    const QRect window = *resultWindow(desktop, app);
    const QString before = desktop.screenshot(QStringLiteral("e2e-ocr-tab-before-docx"));
    const std::optional<QPoint> button = docxButton(before, window);
    ASSERT_TRUE(button.has_value()) << before.toStdString();
    desktop.click(*button);

    // The conversion is asked for; while it runs the button waits.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto &request : service.requests())
                if (request.method == "POST" && request.path == "/v1/conversions")
                    return true;
            return false;
        },
        15s))
        << app.output().toStdString();
    settle(800ms);
    desktop.screenshot(QStringLiteral("e2e-ocr-tab-exporting-docx"));

    // The file lands in Downloads.
    const QDir downloads(desktop.home() + QStringLiteral("/Downloads"));
    ASSERT_TRUE(waitUntil([&] { return !downloads.entryList({QStringLiteral("*.docx")}, QDir::Files).isEmpty(); }, 30s))
        << app.output().toStdString();
    const QStringList files = downloads.entryList({QStringLiteral("*.docx")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().startsWith(QStringLiteral("Doc-svc-docx-")));
    QFile written(downloads.filePath(files.first()));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().startsWith("PK\x03\x04"));
    settle(1000ms);
    desktop.screenshot(QStringLiteral("e2e-ocr-tab-exported-docx"));
    EXPECT_TRUE(app.isRunning());
}
