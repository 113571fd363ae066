// Copies and exports of the result window on the real application, as a
// user makes them with the keyboard and the mouse: every format of the OCR
// and Data tabs of a formula and of a table lands on the X clipboard byte
// for byte, the rendered image as PNG; DOCX and XLSX come from the
// service's conversions into Downloads and CSV through the save panel,
// failed conversions tell the user and write nothing; the rendered and the
// original image are written into the caches and handed to the desktop's
// opener.
#include <QBuffer>
#include <QDir>
#include <cstdlib>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <map>
#include <mutex>
#include <memory>

#include "support/ExportScreens.h"
#include "support/Fixture.h"
#include "support/ResultScreens.h"

namespace {

using Response = LoopbackService::Response;

const QByteArray kFormula = "x^{2}+y^{2}=z^{2}";
const QByteArray kFormulaText = "\\( x^{2}+y^{2}=z^{2} \\)";
const std::string kFormulaFields = R"json("latex":"x^{2}+y^{2}=z^{2}","text":"\\( x^{2}+y^{2}=z^{2} \\)")json";
const QByteArray kTableText = "\\begin{tabular}{|l|l|}\n\\hline Name & Value \\\\\n\\hline Alpha & 1 \\\\\n\\hline Beta & 2 "
                              "\\\\\n\\hline\n\\end{tabular}";
const std::string kTableFields =
    R"json("text":"\\begin{tabular}{|l|l|}\n\\hline Name & Value \\\\\n\\hline Alpha & 1 \\\\\n\\hline Beta & 2 \\\\\n\\hline\n\\end{tabular}")json";

// One press and what it should leave on the clipboard: a text byte for
// byte, the rendered image (image/png), or nothing new (a row that only
// exports, a move to another tab).
struct Step {
    QString key;
    QString format; // empty: nothing is copied
    QByteArray text;
    bool image = false;
};

// Presses the keys in turn; after each that copies, waits for its content
// and enters the outcome into the table. The keys reach the application in
// order, so a press that copies nothing needs no wait of its own.
void walk(const Desktop &desktop, const QList<Step> &steps, ResultTable &table)
{
    for (const Step &step : steps) {
        if (!step.key.isEmpty())
            desktop.key(step.key);
        if (step.format.isEmpty()) {
            desktop.waitUntilQuiet();
            continue;
        }
        if (step.image) {
            QStringList targets;
            const bool offered = waitUntil(
                [&] { return (targets = clipboardTargets(desktop)).contains(QStringLiteral("image/png")); }, 60s);
            const QImage image = QImage::fromData(clipboardBytes(desktop, QStringLiteral("image/png")), "PNG");
            const bool passed = offered && !image.isNull();
            table.add(step.format, passed,
                      QStringLiteral("image/png %1 x %2 (targets: %3)")
                          .arg(image.width())
                          .arg(image.height())
                          .arg(targets.join(u' ')));
            EXPECT_TRUE(passed) << step.format.toStdString() << ": " << targets.join(u' ').toStdString();
            continue;
        }
        QByteArray copied;
        const bool same = waitUntil([&] { return (copied = clipboardBytes(desktop, QStringLiteral("UTF8_STRING"))) == step.text; }, 30s);
        table.add(step.format, same, shown(copied));
        EXPECT_EQ(copied.toStdString(), step.text.toStdString()) << step.format.toStdString();
    }
}

QByteArray imageAddress(const LoopbackService &service, const QString &id)
{
    return (service.baseUrl() + QStringLiteral("/images/") + id + QStringLiteral(".png")).toUtf8();
}

} // namespace

namespace {

// Clicks the tab strip's first tab, OCR (its title 40 right of the window's
// left edge and 72 below its top): a new item opens on the tab the user
// was last on.
void showOcrTab(const Desktop &desktop, const QRect &window)
{
    desktop.click(QPoint(window.left() + 40, window.top() + 72));
}

} // namespace

using ExportsEndToEnd = SignedInEndToEndTest;

namespace {

// The formula as the renderer page gives its data formats: each power as a
// superscript over a row of one number.
QByteArray mathML(const QByteArray &prefix, const QByteArray &root)
{
    QByteArray text;
    for (const char *base : {"x", "y", "z"}) {
        if (!text.isEmpty())
            text += "  <" + prefix + "mo>" + (qstrcmp(base, "z") == 0 ? "=" : "+") + "</" + prefix + "mo>\n";
        text += "  <" + prefix + "msup>\n    <" + prefix + "mi>" + base + "</" + prefix + "mi>\n    <" + prefix +
                "mrow data-mjx-texclass=\"ORD\">\n      <" + prefix + "mn>2</" + prefix + "mn>\n    </" + prefix +
                "mrow>\n  </" + prefix + "msup>\n";
    }
    return "<" + prefix + "math " + root + " display=\"block\">\n" + text + "</" + prefix + "math>";
}

const QByteArray kMathMLWord = mathML("mml:", "xmlns:mml=\"http://www.w3.org/1998/Math/MathML\"");
const QByteArray kMathML = mathML("", "xmlns=\"http://www.w3.org/1998/Math/MathML\"");

// Presses Down until the clipboard shows `last` (at most `presses` times)
// and gives every text it held on the way, in order. A row that only
// exports copies nothing, so each press waits a little for a change.
QList<QByteArray> copiesDownTo(const Desktop &desktop, const QByteArray &last, int presses)
{
    QList<QByteArray> seen{clipboardBytes(desktop, QStringLiteral("UTF8_STRING"))};
    // Each row of the walk copies: the next Down waits for this row's copy
    // (on a busy machine a table's HTML took more than 8 s, and the Down
    // pressed then went past it unseen).
    for (int press = 0; press < presses && seen.last() != last; ++press) {
        desktop.key(QStringLiteral("Down"));
        QByteArray now;
        if (waitUntil([&] { return (now = clipboardBytes(desktop, QStringLiteral("UTF8_STRING"))) != seen.last(); }, 30s))
            seen << now;
    }
    return seen;
}

} // namespace

TEST_F(ExportsEndToEnd, EveryFormatOfAFormulaAndATableIsCopied)
{
    routeOriginalImages(service);
    service.route("POST", "/v1/trovs-multipart",
                  std::vector<Response>{Response::json(itemJson(service, "svc-formula", kFormulaFields)),
                                        Response::json(itemJson(service, "svc-table", kTableFields))});
    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);
    ResultTable table(QStringLiteral("Copies from the result window"));

    // The formula: the OCR tab copies its first format, LaTeX, once the
    // formats are in; Down goes through its rows, on through the Data tab
    // (its first row, DOCX, only exports) and into the Original tab.
    ASSERT_TRUE(capture(desktop, app, service, 0)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return resultWindow(desktop, app).has_value(); }, 30s)) << app.output().toStdString();
    const QByteArray address = imageAddress(service, QStringLiteral("svc-formula"));
    walk(desktop,
         {
             {{}, QStringLiteral("formula: LaTeX (TeX)"), kFormula},
             {QStringLiteral("Down"), QStringLiteral("formula: VMD ($ .. $)"), kFormulaText},
             {QStringLiteral("Down"), QStringLiteral("formula: $$ .. $$"), "$$\n" + kFormula + "\n$$"},
             {QStringLiteral("Down"), QStringLiteral("formula: \\begin{equation}.."),
              "\\begin{equation}\n" + kFormula + "\n\\end{equation}"},
         },
         table);
    desktop.screenshot(QStringLiteral("e2e-exports-formula-ocr-tab"));
    walk(desktop,
         {
             {QStringLiteral("Down"), {}, {}},
             {QStringLiteral("Down"), QStringLiteral("formula: MathML (MS Word)"), kMathMLWord},
             {QStringLiteral("Down"), QStringLiteral("formula: MathML"), kMathML},
             {QStringLiteral("Down"), QStringLiteral("formula: AsciiMath"), "x^2+y^2=z^2"},
         },
         table);
    desktop.screenshot(QStringLiteral("e2e-exports-formula-data-tab"));
    // The SVG is MathJax's drawing of the glyphs: its frame is checked.
    desktop.key(QStringLiteral("Down"));
    QByteArray svg;
    const bool svgCopied = waitUntil([&] { return (svg = clipboardBytes(desktop, QStringLiteral("UTF8_STRING"))).startsWith("<svg "); }, 30s);
    const bool svgOk = svgCopied && svg.startsWith("<svg xmlns=\"http://www.w3.org/2000/svg\" ") && svg.endsWith("</svg>")
                       && svg.contains("<g data-mml-node=\"math\">") && svg.count("data-mml-node=\"msup\"") == 3;
    table.add(QStringLiteral("formula: SVG"), svgOk, QStringLiteral("%1 bytes, ").arg(svg.size()) + shown(svg.left(60)));
    EXPECT_TRUE(svgOk) << svg.toStdString();
    // The Original tab copies the original image, then its three addresses.
    walk(desktop,
         {
             {QStringLiteral("Down"), QStringLiteral("formula: ORIGINAL PNG"), {}, true},
             {QStringLiteral("Down"), QStringLiteral("formula: Raw URL"), address},
             {QStringLiteral("Down"), QStringLiteral("formula: Markdown URL"), "![](" + address + ")"},
             {QStringLiteral("Down"), QStringLiteral("formula: HTML URL"), "<img src=\"" + address + "\" />"},
         },
         table);
    desktop.screenshot(QStringLiteral("e2e-exports-formula-original-tab"));

    // The table: its text and its table formats in the OCR and Data tabs.
    ASSERT_TRUE(capture(desktop, app, service, 1)) << app.output().toStdString();
    const QByteArray tableAddress = imageAddress(service, QStringLiteral("svc-table"));
    // It opens on the Original tab, where the user was, and copies the
    // address format picked there last.
    ASSERT_TRUE(waitUntil([&] { return clipboardBytes(desktop, QStringLiteral("UTF8_STRING")).contains(tableAddress); }, 30s))
        << app.output().toStdString();
    desktop.waitUntilQuiet();
    showOcrTab(desktop, *resultWindow(desktop, app));
    ASSERT_TRUE(waitUntil([&] { return clipboard(desktop).contains(QStringLiteral("Alpha")); }, 30s))
        << app.output().toStdString();
    desktop.waitUntilQuiet();
    const QList<QByteArray> seen = copiesDownTo(desktop, tableAddress, 14);
    desktop.screenshot(QStringLiteral("e2e-exports-table-walked"));
    const auto expectCopied = [&](const QString &format, const QByteArray &expected) {
        const bool found = seen.contains(expected);
        table.add(format, found, shown(expected));
        EXPECT_TRUE(found) << format.toStdString() << ": " << expected.toStdString();
    };
    expectCopied(QStringLiteral("table: VMD ($ .. $)"), kTableText);
    expectCopied(QStringLiteral("table: Markdown tables"), "| Name | Value |\n| --- | --- |\n| Alpha | 1 |\n| Beta | 2 |");
    expectCopied(QStringLiteral("table: TSV"), "Name\tValue\nAlpha\t1\nBeta\t2");
    const auto html = std::find_if(seen.begin(), seen.end(), [](const QByteArray &text) { return text.startsWith("<table>"); });
    const QByteArray htmlText = html == seen.end() ? QByteArray() : *html;
    QByteArray cells = htmlText;
    cells.replace(" style=\"text-align: left\"", "");
    const bool htmlOk = cells == "<table><tr><td>Name</td><td>Value</td></tr><tr><td>Alpha</td><td>1</td></tr><tr><td>Beta</td>"
                                 "<td>2</td></tr></table>";
    table.add(QStringLiteral("table: HTML"), htmlOk, shown(htmlText));
    EXPECT_TRUE(htmlOk) << htmlText.toStdString();
    expectCopied(QStringLiteral("table: Raw URL"), tableAddress);

    // Copy PNG in the OCR tab: the rendered image goes on the clipboard as PNG.
    desktop.key(QStringLiteral("shift+Down"));
    desktop.waitUntilQuiet();
    ASSERT_TRUE(waitUntil([&] { return resultWindow(desktop, app).has_value(); }, 10s));
    const QRect window = *resultWindow(desktop, app);
    const QString shot = desktop.screenshot(QStringLiteral("e2e-exports-table-ocr-tab"));
    const QImage screen(shot);
    const auto bars = buttonBars(screen, window);
    ASSERT_TRUE(bars.has_value()) << shot.toStdString();
    const QList<QPair<int, int>> buttons = darkStretches(screen, bars->first, window.left() + 5, window.center().x());
    ASSERT_GE(buttons.size(), 1) << shot.toStdString();
    desktop.click(QPoint((buttons.at(0).first + buttons.at(0).second) / 2, bars->first));
    walk(desktop, {{{}, QStringLiteral("table: RENDERED PNG (Copy PNG)"), {}, true}}, table);
    desktop.screenshot(QStringLiteral("e2e-exports-table-copied-png"));
    EXPECT_TRUE(app.isRunning());
}

namespace {

// The service's document conversions for the exports case: per format, the
// creates answered in turn by the scripted answers (a conversion id, or an
// error status), each conversion's status answers and its file.
struct ConversionScript {
    std::shared_ptr<std::atomic<int>> docxCreates = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> xlsxCreates = std::make_shared<std::atomic<int>>(0);
};

Response conversion(const std::string &id, const std::string &key, const std::string &status,
                    const std::string &route = {})
{
    std::string body = R"({"conversion":{"id":")" + id + R"(","conversion_status":{")" + key + R"(":{"status":")" +
                       status + R"("}})";
    if (!route.empty())
        body += R"(,"output_formats":{")" + key + R"(":")" + route + R"("})";
    return Response::json(body + "}}");
}

Response file(const std::string &bytes)
{
    Response response;
    response.body = bytes;
    response.contentType = "application/octet-stream";
    return response;
}

const std::string kDocxBytes = std::string("PK\x03\x04 e2e document \x00\x01\xff", 22);
const std::string kXlsxBytes = std::string("PK\x03\x04 e2e workbook \x00\x02\xfe", 22);

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The failure screen has taken the result window's place: the popover at
// the failure view's width of 340 (the result window is at least 700 wide).
bool failureShown(const Desktop &desktop, const AppProcess &app)
{
    if (resultWindow(desktop, app).has_value())
        return false;
    for (quint64 window : app.visibleWindows())
        if (std::abs(desktop.windowGeometry(window).width() - 340) <= 2)
            return true;
    return false;
}

QStringList filesIn(const QString &folder, const QString &pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
}

} // namespace

TEST_F(ExportsEndToEnd, DocxXlsxAndCsvAreExportedAndFailedConversionsWriteNothing)
{
    StandInOpener opener(desktop);
    routeOriginalImages(service);
    service.route("POST", "/v1/trovs-multipart",
                  std::vector<Response>{Response::json(itemJson(service, "svc-table", kTableFields)),
                                        Response::json(itemJson(service, "svc-formula-2", kFormulaFields))});
    // The first DOCX and XLSX conversions complete; the second XLSX create
    // answers 500 and the service marks the second DOCX conversion failed.
    auto creates = std::make_shared<std::map<std::string, int>>();
    auto createsLock = std::make_shared<std::mutex>();
    service.route("POST", "/v1/conversions", [creates, createsLock](const LoopbackService::Request &request) {
        const QJsonObject formats =
            QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object().value(QStringLiteral("formats")).toObject();
        const std::string key = formats.contains(QStringLiteral("xlsx")) ? "xlsx" : "docx";
        int number = 0;
        {
            const std::lock_guard<std::mutex> lock(*createsLock);
            number = ++(*creates)[key];
        }
        if (key == "xlsx" && number > 1)
            return Response::json(R"({"message":"conversion service down"})", 500);
        return conversion("c-" + key + "-" + std::to_string(number), key, "processing");
    });
    service.route("GET", "/v1/conversions/c-docx-1",
                  std::vector<Response>{conversion("c-docx-1", "docx", "processing"),
                                        conversion("c-docx-1", "docx", "completed", "/v1/files/c-docx-1.docx")});
    service.route("GET", "/v1/conversions/c-xlsx-1",
                  std::vector<Response>{conversion("c-xlsx-1", "xlsx", "processing"),
                                        conversion("c-xlsx-1", "xlsx", "completed", "/v1/files/c-xlsx-1.xlsx")});
    service.route("GET", "/v1/conversions/c-docx-2", conversion("c-docx-2", "docx", "error"));
    service.route("GET", "/v1/files/c-docx-1.docx", file(kDocxBytes));
    service.route("GET", "/v1/files/c-xlsx-1.xlsx", file(kXlsxBytes));
    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);
    ResultTable table(QStringLiteral("Exports from the Data tab"));
    const QString downloads = desktop.home() + QStringLiteral("/Downloads");

    ASSERT_TRUE(capture(desktop, app, service, 0)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return resultWindow(desktop, app).has_value(); }, 30s)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return clipboard(desktop).contains(QStringLiteral("Alpha")); }, 30s))
        << app.output().toStdString();
    desktop.waitUntilQuiet();
    // Shift-Down opens the Data tab on its first row, XLSX; Return exports it.
    desktop.key(QStringLiteral("shift+Down"));
    desktop.screenshot(QStringLiteral("e2e-exports-data-tab"));
    desktop.key(QStringLiteral("Return"));
    const bool xlsx = waitUntil([&] { return filesIn(downloads, QStringLiteral("*.xlsx")).size() == 1; }, 60s);
    const QStringList xlsxFiles = filesIn(downloads, QStringLiteral("*.xlsx"));
    const QString xlsxPath = xlsxFiles.isEmpty() ? QString() : downloads + QLatin1Char('/') + xlsxFiles.first();
    const bool xlsxSame = xlsx && readAll(xlsxPath) == QByteArray::fromStdString(kXlsxBytes);
    table.add(QStringLiteral("XLSX"), xlsxSame && xlsxFiles.first().startsWith(QStringLiteral("Doc-svc-table-")),
              xlsxFiles.join(u' ') + QStringLiteral(" (%1 bytes)").arg(readAll(xlsxPath).size()));
    EXPECT_TRUE(xlsxSame) << app.output().toStdString();

    // Down to DOCX, Return.
    desktop.key(QStringLiteral("Down"));
    desktop.waitUntilQuiet();
    desktop.key(QStringLiteral("Return"));
    const bool docx = waitUntil([&] { return filesIn(downloads, QStringLiteral("*.docx")).size() == 1; }, 60s);
    const QStringList docxFiles = filesIn(downloads, QStringLiteral("*.docx"));
    const QString docxPath = docxFiles.isEmpty() ? QString() : downloads + QLatin1Char('/') + docxFiles.first();
    const bool docxSame = docx && readAll(docxPath) == QByteArray::fromStdString(kDocxBytes);
    table.add(QStringLiteral("DOCX"), docxSame && docxFiles.first().startsWith(QStringLiteral("Doc-svc-table-")),
              docxFiles.join(u' ') + QStringLiteral(" (%1 bytes)").arg(readAll(docxPath).size()));
    EXPECT_TRUE(docxSame) << app.output().toStdString();
    // Both were written for the item on screen, so both were opened.
    EXPECT_TRUE(waitUntil([&] { return opener.openedFiles().contains(docxPath); }, 20s)) << opener.openedFiles().join(u' ').toStdString();
    EXPECT_TRUE(opener.openedFiles().contains(xlsxPath)) << opener.openedFiles().join(u' ').toStdString();

    // Down to CSV, Return: the save panel proposes result.csv.
    desktop.key(QStringLiteral("Down"));
    desktop.waitUntilQuiet();
    desktop.key(QStringLiteral("Return"));
    std::optional<quint64> panel;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (quint64 window : app.visibleWindows())
                if (desktop.windowName(window).contains(QStringLiteral("Save")))
                    return (panel = window).has_value();
            return false;
        },
        30s))
        << app.output().toStdString();
    desktop.screenshot(QStringLiteral("e2e-exports-csv-save-panel"));
    const QString csvPath = downloads + QStringLiteral("/table.csv");
    desktop.key(QStringLiteral("ctrl+a"));
    desktop.type(csvPath);
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(csvPath); }, 30s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    const QByteArray csv = readAll(csvPath);
    const QByteArray expectedCsv = "Name,Value\r\nAlpha,1\r\nBeta,2";
    table.add(QStringLiteral("CSV"), csv == expectedCsv, shown(csv));
    EXPECT_EQ(csv.toStdString(), expectedCsv.toStdString());

    // XLSX once more: the create answers 500. The user is told, and no
    // second file appears.
    ASSERT_TRUE(waitUntil([&] { return resultWindow(desktop, app).has_value(); }, 10s));
    desktop.key(QStringLiteral("Up"));
    desktop.key(QStringLiteral("Up"));
    desktop.waitUntilQuiet();
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("POST", "/v1/conversions").size() >= 3; }, 30s))
        << app.output().toStdString();
    const bool xlsxFailureShown = waitUntil([&] { return failureShown(desktop, app); }, 30s);
    desktop.screenshot(QStringLiteral("e2e-exports-xlsx-failed"));
    const QStringList xlsxAfter = filesIn(downloads, QStringLiteral("*.xlsx"));
    table.add(QStringLiteral("XLSX, create answered 500"), xlsxFailureShown && xlsxAfter == xlsxFiles,
              QStringLiteral("message shown: %1; files: %2").arg(xlsxFailureShown).arg(xlsxAfter.join(u' ')));
    EXPECT_TRUE(xlsxFailureShown);
    EXPECT_EQ(xlsxAfter, xlsxFiles);

    // A second item's DOCX from the OCR tab's "Open DOCX": the service
    // marks the conversion failed.
    ASSERT_TRUE(waitUntil([&] { return app.visibleWindows().isEmpty(); }, 30s));
    ASSERT_TRUE(capture(desktop, app, service, 1)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return resultWindow(desktop, app).has_value(); }, 30s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    const QRect window = *resultWindow(desktop, app);
    showOcrTab(desktop, window);
    ASSERT_TRUE(waitUntil([&] { return clipboard(desktop).contains(QString::fromUtf8(kFormula)); }, 30s));
    const QString shot = desktop.screenshot(QStringLiteral("e2e-exports-second-item"));
    const QImage screen(shot);
    const auto bars = buttonBars(screen, window);
    ASSERT_TRUE(bars.has_value()) << shot.toStdString();
    // The copies' bar ends with "Open DOCX" and its help mark.
    const QList<QPair<int, int>> buttons = darkStretches(screen, bars->second, window.center().x(), window.right() - 5);
    ASSERT_GE(buttons.size(), 2) << shot.toStdString();
    const QPair<int, int> openDocx = buttons.at(buttons.size() - 2);
    desktop.click(QPoint((openDocx.first + openDocx.second) / 2, bars->second));
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("GET", "/v1/conversions/c-docx-2").size() >= 1; }, 30s))
        << app.output().toStdString();
    const bool docxFailureShown = waitUntil([&] { return failureShown(desktop, app); }, 30s);
    desktop.screenshot(QStringLiteral("e2e-exports-docx-failed"));
    const QStringList docxAfter = filesIn(downloads, QStringLiteral("*.docx"));
    table.add(QStringLiteral("DOCX, conversion marked failed"), docxFailureShown && docxAfter == docxFiles,
              QStringLiteral("message shown: %1; files: %2").arg(docxFailureShown).arg(docxAfter.join(u' ')));
    EXPECT_TRUE(docxFailureShown);
    EXPECT_EQ(docxAfter, docxFiles);
    // Three status answers in a row said failed: no polling on to the time-out.
    EXPECT_EQ(service.requestsTo("GET", "/v1/conversions/c-docx-2").size(), 3u);
    EXPECT_EQ(filesIn(downloads, QStringLiteral("*")).size(), 3);
    EXPECT_TRUE(app.isRunning());
}

namespace {

// What the opener was handed as a file: its type from the first bytes and
// its image.
struct OpenedImage {
    QString path;
    QByteArray format; // "png", "tiff" or empty
    QImage image;
};

OpenedImage openedImage(const QString &path)
{
    const QByteArray bytes = readAll(path);
    OpenedImage opened{path, {}, {}};
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        opened.format = "png";
    else if (bytes.startsWith(QByteArray("II*\0", 4)) || bytes.startsWith(QByteArray("MM\0*", 4)))
        opened.format = "tiff";
    if (!opened.format.isEmpty())
        opened.image = QImage::fromData(bytes, opened.format.constData());
    return opened;
}

// The screen region the capture drags over (support/AppSession.h): the
// original image of the item is what was captured there.
const QSize kRegion(220, 120);

int dotsPerInch(const QImage &image)
{
    return qRound(image.dotsPerMeterX() * 0.0254);
}

// "<path>: <type> <width> x <height>, <dpi> dpi" for the result table.
QString described(const OpenedImage &opened)
{
    return QStringLiteral("%1: %2 %3 x %4, %5 dpi")
        .arg(opened.path, QString::fromLatin1(opened.format))
        .arg(opened.image.width())
        .arg(opened.image.height())
        .arg(dotsPerInch(opened.image));
}

// The result window of the item just captured, once its copy is on the
// clipboard, and the bar under its rendered image: Copy PNG, Open PNG and
// the image export settings, as stretches of dark pixels at the bar's y.
struct RenderedImageBar {
    QRect window;
    int y = 0;
    QList<QPair<int, int>> buttons;
    QPoint button(int index) const { return QPoint((buttons.at(index).first + buttons.at(index).second) / 2, y); }
};

::testing::AssertionResult findRenderedImageBar(const Desktop &desktop, const AppProcess &app, const QString &shotName,
                                                RenderedImageBar &bar)
{
    if (!waitUntil([&] { return resultWindow(desktop, app).has_value(); }, 30s) ||
        !waitUntil([&] { return clipboard(desktop).contains(QString::fromUtf8(kFormula)); }, 30s))
        return ::testing::AssertionFailure() << "no result window with its copy\n" << app.output().toStdString();
    desktop.waitUntilQuiet();
    bar.window = *resultWindow(desktop, app);
    const QString shot = desktop.screenshot(shotName);
    const QImage screen(shot);
    const auto bars = buttonBars(screen, bar.window);
    if (!bars)
        return ::testing::AssertionFailure() << "no button bars in " << shot.toStdString();
    bar.y = bars->first;
    bar.buttons = darkStretches(screen, bar.y, bar.window.left() + 5, bar.window.center().x());
    if (bar.buttons.size() < 3)
        return ::testing::AssertionFailure() << "the image's buttons are not in " << shot.toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(ExportsEndToEnd, RenderedAndOriginalImagesAreWrittenIntoTheCachesAndOpened)
{
    StandInOpener opener(desktop);
    routeOriginalImages(service);
    service.route("POST", "/v1/trovs-multipart",
                  std::vector<Response>{Response::json(itemJson(service, "svc-image", kFormulaFields)),
                                        Response::json(itemJson(service, "svc-image-2", kFormulaFields))});
    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);
    ResultTable table(QStringLiteral("Images handed to the desktop's opener"));
    const QString caches = desktop.cacheHome() + QLatin1Char('/') + kBundle;

    ASSERT_TRUE(capture(desktop, app, service, 0)) << app.output().toStdString();
    RenderedImageBar bar;
    ASSERT_TRUE(findRenderedImageBar(desktop, app, QStringLiteral("e2e-exports-image-buttons"), bar));
    const QRect window = bar.window;
    // Open PNG.
    desktop.click(bar.button(1));
    ASSERT_TRUE(waitUntil([&] { return !opener.openedFiles().isEmpty(); }, 60s)) << app.output().toStdString();
    const OpenedImage rendered = openedImage(opener.openedFiles().last());
    const bool renderedOk = rendered.path == caches + QStringLiteral("/rendered_image.png") && rendered.format == "png"
                            && !rendered.image.isNull() && rendered.image.width() > rendered.image.height();
    table.add(QStringLiteral("Open PNG"), renderedOk, described(rendered));
    EXPECT_TRUE(renderedOk) << rendered.path.toStdString();
    EXPECT_EQ(dotsPerInch(rendered.image), 600);
    desktop.screenshot(QStringLiteral("e2e-exports-opened-png"));

    // Shift-Up wraps to the Original tab; its Open PNG writes the original.
    desktop.key(QStringLiteral("shift+Up"));
    const QByteArray address = imageAddress(service, QStringLiteral("svc-image"));
    ASSERT_TRUE(waitUntil([&] { return clipboardBytes(desktop, QStringLiteral("UTF8_STRING")) == address; }, 30s));
    const QString originShot = desktop.screenshot(QStringLiteral("e2e-exports-original-tab"));
    // The image's bar: 213 below the window's top edge, under the toolbar,
    // the tab strip and the image.
    const int originBar = window.top() + 213;
    const QList<QPair<int, int>> originButtons =
        darkStretches(QImage(originShot), originBar, window.left() + 5, window.center().x());
    ASSERT_GE(originButtons.size(), 2) << originShot.toStdString();
    const qsizetype openedBefore = opener.openedFiles().size();
    desktop.click(QPoint((originButtons.at(1).first + originButtons.at(1).second) / 2, originBar));
    ASSERT_TRUE(waitUntil([&] { return opener.openedFiles().size() > openedBefore; }, 60s)) << app.output().toStdString();
    const OpenedImage origin = openedImage(opener.openedFiles().last());
    const bool originOk = origin.path == caches + QStringLiteral("/origin_image.png") && origin.format == "png"
                          && std::abs(origin.image.width() - kRegion.width()) <= 4
                          && std::abs(origin.image.height() - kRegion.height()) <= 4 && dotsPerInch(origin.image) == 72;
    table.add(QStringLiteral("Open original (Original tab, Open PNG)"), originOk, described(origin));
    EXPECT_TRUE(originOk) << origin.path.toStdString();
    desktop.screenshot(QStringLiteral("e2e-exports-opened-original"));

    // The bar's third button opens the image export settings; TIFF there
    // makes the next item's button Open TIFF.
    showOcrTab(desktop, window);
    desktop.waitUntilQuiet();
    desktop.click(bar.button(2));
    std::optional<quint64> settings;
    ASSERT_TRUE(waitUntil([&] { return (settings = windowNamed(desktop, app, QStringLiteral("Image Export"))).has_value(); }, 30s));
    desktop.waitUntilQuiet();
    const QRect pane = desktop.windowGeometry(*settings);
    desktop.click(pane.topLeft() + QPoint(174, 33)); // the TIFF choice of "File type:"
    desktop.screenshot(QStringLiteral("e2e-exports-tiff-chosen"));
    desktop.click(QPoint(pane.right() - 10, pane.top() - 31)); // the frame's close button
    ASSERT_TRUE(waitUntil([&] { return !windowNamed(desktop, app, QStringLiteral("Image Export")).has_value(); }, 20s));
    ASSERT_TRUE(capture(desktop, app, service, 1)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return resultWindow(desktop, app).has_value(); }, 30s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    const QRect second = *resultWindow(desktop, app);
    showOcrTab(desktop, second);
    const QString tiffShot = desktop.screenshot(QStringLiteral("e2e-exports-open-tiff"));
    const QImage tiffScreen(tiffShot);
    const auto tiffBars = buttonBars(tiffScreen, second);
    ASSERT_TRUE(tiffBars.has_value()) << tiffShot.toStdString();
    const QList<QPair<int, int>> tiffButtons = darkStretches(tiffScreen, tiffBars->first, second.left() + 5, second.center().x());
    ASSERT_GE(tiffButtons.size(), 2) << tiffShot.toStdString();
    const qsizetype openedBeforeTiff = opener.openedFiles().size();
    desktop.click(QPoint((tiffButtons.at(1).first + tiffButtons.at(1).second) / 2, tiffBars->first));
    ASSERT_TRUE(waitUntil([&] { return opener.openedFiles().size() > openedBeforeTiff; }, 60s)) << app.output().toStdString();
    const OpenedImage tiff = openedImage(opener.openedFiles().last());
    const bool tiffOk = tiff.path == caches + QStringLiteral("/rendered_image.tiff") && tiff.format == "tiff"
                        && !tiff.image.isNull() && tiff.image.width() > tiff.image.height();
    table.add(QStringLiteral("Open TIFF"), tiffOk, described(tiff));
    EXPECT_TRUE(tiffOk) << tiff.path.toStdString();
    desktop.screenshot(QStringLiteral("e2e-exports-opened-tiff"));
    EXPECT_TRUE(app.isRunning());
}

// The desktop has no application for the file (xdg-open exits 3): the
// popover says so, naming the file and its folder, in place of a silent
// nothing; the file is written all the same.
TEST_F(ExportsEndToEnd, AnImageTheDesktopCannotOpenIsSaid)
{
    StandInOpener opener(desktop, 3);
    routeOriginalImages(service);
    service.route("POST", "/v1/trovs-multipart", Response::json(itemJson(service, "svc-image", kFormulaFields)));
    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);

    ASSERT_TRUE(capture(desktop, app, service, 0)) << app.output().toStdString();
    RenderedImageBar bar;
    ASSERT_TRUE(findRenderedImageBar(desktop, app, QStringLiteral("e2e-exports-unopened-buttons"), bar));
    // Open PNG.
    desktop.click(bar.button(1));
    ASSERT_TRUE(waitUntil([&] { return !opener.openedFiles().isEmpty(); }, 60s)) << app.output().toStdString();
    EXPECT_EQ(opener.openedFiles().last(), desktop.cacheHome() + QLatin1Char('/') + kBundle + QStringLiteral("/rendered_image.png"));
    EXPECT_TRUE(waitUntil([&] { return failureShown(desktop, app); }, 20s)) << app.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-exports-unopened-said")).isEmpty());
    EXPECT_TRUE(app.isRunning());
}

// The desktop has no web browser (xdg-open exits 3): the web app button of
// the history's bar says so in the popover, once, with the page's address
// (without the query that carries the e-mail address) to open by hand.
TEST_F(ExportsEndToEnd, AWebPageTheDesktopCannotOpenIsSaidWithItsAddress)
{
    StandInOpener opener(desktop, 3);
    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);

    const std::optional<QRect> popover = openPopover(desktop, app);
    ASSERT_TRUE(popover.has_value()) << app.output().toStdString();
    desktop.screenshot(QStringLiteral("e2e-exports-page-history"));
    // The globe near the right end of the bar: the web application.
    desktop.click(QPoint(popover->right() - 99, popover->top() + 36));
    ASSERT_TRUE(waitUntil([&] { return !opener.openedFiles().isEmpty(); }, 30s)) << app.output().toStdString();
    EXPECT_TRUE(opener.openedFiles().first().startsWith(QStringLiteral("http"))) << opener.openedFiles().first().toStdString();
    EXPECT_TRUE(waitUntil([&] { return failureShown(desktop, app); }, 20s))
        << desktop.screenshot(QStringLiteral("e2e-exports-page-not-said")).toStdString() << "\n"
        << app.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-exports-page-said")).isEmpty());
    EXPECT_EQ(opener.openedFiles().size(), 1);
    EXPECT_TRUE(app.isRunning());
}
