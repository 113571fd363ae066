// The result window of the real application: a capture recognised as a
// formula opens the window on the OCR tab with the rendered formula and its
// formats, the preferred format lands on the X clipboard, the arrow keys
// move between the formats and Shift with the arrows between the tabs, and
// a second capture recognised as a table shows the table; "Open DOCX" of
// the OCR tab exports through the conversions into Downloads.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <cstdlib>

#include "support/Fixture.h"
#include "support/ResultScreens.h"

namespace {

using Response = LoopbackService::Response;

const QString kFormula = QStringLiteral("x^{2}+y^{2}=z^{2}");

} // namespace

using ResultEndToEnd = SignedInEndToEndTest;

TEST_F(ResultEndToEnd, RecognisedFormulaShowsInItsTabsAndCopies)
{
    routeOriginalImages(service);
    const std::string formula = itemJson(service, "svc-formula", R"json("latex":"x^{2}+y^{2}=z^{2}","text":"\\( x^{2}+y^{2}=z^{2} \\)")json");
    const std::string table = itemJson(
        service, "svc-table", R"json("text":"\\begin{tabular}{|l|l|}\n\\hline Name & Value \\\\\n\\hline Alpha & 1 \\\\\n\\hline Beta & 2 \\\\\n\\hline\n\\end{tabular}")json");
    service.route("POST", "/v1/trovs-multipart", std::vector<Response>{Response::json(formula), Response::json(table)});

    AppProcess app(desktop, resources);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(waitUntil([&] { return !desktop.trayIconsOf(app.pid()).isEmpty(); }, 20s)) << app.output().toStdString();
    desktop.waitUntilQuiet();

    // A formula: the window opens on the OCR tab, and the OCR tab's preferred
    // format (LaTeX on a first start) is on the clipboard once the formats are in.
    ASSERT_TRUE(capture(desktop, app, service, 0)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return resultWindow(desktop, app).has_value(); }, 20s)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return clipboard(desktop).contains(kFormula); }, 30s))
        << clipboard(desktop).toStdString() << app.output().toStdString();
    const QString firstCopy = clipboard(desktop);
    desktop.waitUntilQuiet();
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
    desktop.waitUntilQuiet();
    ASSERT_TRUE(waitUntil([&] { return resultWindow(desktop, app).has_value(); }, 10s));
    const QString tableShot = desktop.screenshot(QStringLiteral("e2e-result-table"));
    ASSERT_FALSE(tableShot.isEmpty());
    EXPECT_GT(darkPixels(tableShot, *resultWindow(desktop, app)), 300);
    EXPECT_TRUE(app.isRunning());
}

namespace {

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
    routeOriginalImages(service);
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

    AppProcess app(desktop, resources);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(waitUntil([&] { return !desktop.trayIconsOf(app.pid()).isEmpty(); }, 20s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    ASSERT_TRUE(capture(desktop, app, service, 0)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return resultWindow(desktop, app).has_value(); }, 20s)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return clipboard(desktop).contains(kFormula); }, 30s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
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
    desktop.screenshot(QStringLiteral("e2e-ocr-tab-exported-docx"));
    EXPECT_TRUE(app.isRunning());
}
