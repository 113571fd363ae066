// A signed-in user converts local PDFs in the real application: the PDF
// button of the navigation bar opens the conversion screen, three files are
// dragged onto its drop zone from another program, the one the account
// holds already is flagged, all are converted to DOCX with the progress
// banner shown, the converted files land as one ZIP archive in the chosen
// folder, the row that failed is retried, and the history opens while a
// conversion runs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QThread>

#include "../pdf/PdfTestSupport.h"
#include "platform/UserDefaults.h"
#include "support/Desktop.h"
#include "support/LoopbackService.h"
#include "support/PdfConversionService.h"
#include "support/PointerDrag.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace vtt::test;
using namespace vtt::test::e2e;
using namespace std::chrono_literals;

namespace {

using Response = LoopbackService::Response;

int requestsTo(const LoopbackService &service, const std::string &method, const std::string &path)
{
    int count = 0;
    for (const auto &request : service.requests())
        count += request.method == method && request.path.rfind(path, 0) == 0;
    return count;
}

// The colour of a screen point in a fresh screenshot.
QColor colourAt(const Desktop &desktop, const QString &name, const QPoint &point)
{
    const QImage shot(desktop.screenshot(name));
    return shot.isNull() ? QColor() : shot.pixelColor(point);
}

// The drop zone's resting colour: the conversion screen is on show.
const QColor kDropZone(246, 246, 248);

} // namespace

using PdfConversionEndToEnd = EndToEndTest;

TEST_F(PdfConversionEndToEnd, DroppedPdfsAreConvertedIntoOneArchiveAndAFailedRowIsRetried)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.failure().toStdString();
    LoopbackService service;
    service.route("*", "/", Response::json("{}"), LoopbackService::Match::Prefix);
    service.route("GET", "/v1/trovs", Response::json(R"({"trovs":[]})"));
    PdfConversionService::Script script;
    script.known = {"beta"};
    script.failCreate = {"gamma"};
    script.downloadDelay = 2500ms; // long enough to look at the running conversion
    PdfConversionService pdfs(service, script);
    TestResources resources(service.baseUrl());
    ASSERT_TRUE(resources.isValid());
    ASSERT_TRUE(desktop.storeAccessToken());

    // The chosen folder, as the PDF export settings store it.
    const QString folder = desktop.home() + QStringLiteral("/Converted");
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        const QString id = QStringLiteral("com.vantrel.troving-tool");
        QDir().mkpath(desktop.configHome() + u'/' + id);
        UserDefaults defaults(desktop.configHome() + u'/' + id + u'/' + id + QStringLiteral(".plist"));
        defaults.setString(QStringLiteral("pdfExportLocationKey"), folder);
        defaults.setBool(QStringLiteral("shouldAskSaveEachFileKey"), false);
        defaults.setBool(QStringLiteral("shouldShowDownloadsKey"), false);
        ASSERT_TRUE(defaults.synchronize());
    }
    // Three PDFs in a folder of their own.
    const QString source = desktop.home() + QStringLiteral("/Papers");
    ASSERT_TRUE(QDir().mkpath(source));
    QStringList paths;
    for (const char *name : {"alpha", "beta", "gamma"}) {
        QFile file(source + u'/' + QLatin1String(name) + QStringLiteral(".pdf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("%PDF-1.4 ") + name);
        paths << file.fileName();
    }

    AppProcess app(desktop, resources);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(waitUntil([&] { return !desktop.trayIconsOf(app.pid()).isEmpty(); }, 20s)) << app.output().toStdString();
    QThread::msleep(1500);
    const QRect icon = desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first());
    desktop.click(icon.center());
    ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 10s)) << app.output().toStdString();
    QThread::msleep(500);
    const QRect popover = desktop.windowGeometry(app.visibleWindows().first());
    ASSERT_GE(popover.width(), 720);

    // The bar's PDF button (sixth icon) opens the list of the account's PDFs,
    // whose "Upload new PDF" button, top right, leads to the conversion screen.
    const QPoint pdfButton(popover.left() + 208, popover.top() + 24);
    const QPoint uploadNewPdf(popover.right() - 96, popover.top() + 93);
    const auto openConversion = [&] {
        desktop.click(pdfButton);
        QThread::msleep(700);
        desktop.click(uploadNewPdf);
    };
    const QPoint listButton(popover.left() + 172, popover.top() + 24);
    const int content = popover.top() + 53; // under the bar and its separator
    // The drop zone spans the screen's width 40 points under its top, 76 high.
    const QPoint dropZone(popover.left() + popover.width() / 2, content + 78);
    const QPoint zoneProbe(popover.left() + 100, content + 78);
    openConversion();
    ASSERT_TRUE(waitUntil([&] { return colourAt(desktop, QStringLiteral("e2e-pdf-conversion-empty"), zoneProbe) == kDropZone; }, 10s))
        << app.output().toStdString();
    // The list asked for its first page on the same address as the look-ups.
    const int listPages = requestsTo(service, "GET", "/v1/pdfs/");

    // Another program drags the three files onto the drop zone.
    QProcess dragSource;
    QProcessEnvironment dragEnvironment = desktop.environment();
    dragEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    dragSource.setProcessEnvironment(dragEnvironment);
    dragSource.start(QStringLiteral(VTT_DRAG_SOURCE), QStringList{QStringLiteral("40"), QStringLiteral("620")} + paths);
    ASSERT_TRUE(dragSource.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return dragSource.canReadLine() || !dragSource.readAllStandardOutput().isEmpty(); }, 15s));
    QThread::msleep(500);
    QRect sourceWindow;
    for (quint64 window : desktop.windowsOf(dragSource.processId()))
        sourceWindow = desktop.windowGeometry(window);
    ASSERT_FALSE(sourceWindow.isEmpty());
    dragWithPointer(desktop, sourceWindow.center(), dropZone, QStringLiteral("e2e-pdf-dragging"));
    ASSERT_TRUE(waitUntil([&] { return requestsTo(service, "GET", "/v1/pdfs/") >= listPages + 3; }, 15s))
        << dragSource.readAll().toStdString() << " " << dragSource.readAllStandardError().toStdString();
    dragSource.waitForFinished(5000);
    QThread::msleep(1000);
    EXPECT_EQ(requestsTo(service, "GET", "/v1/pdfs/"), listPages + 3);
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-pdf-conversion-added")).isEmpty());

    // Convert & Download, bottom right of the screen's controls.
    // Under the three rows (28 + 3 x 50 points) and their spacing.
    const QPoint convertButton(popover.right() - 124, content + 334);
    desktop.click(convertButton);
    ASSERT_TRUE(waitUntil([&] { return requestsTo(service, "POST", "/v1/conversions") >= 1; }, 20s))
        << app.output().toStdString();
    QThread::msleep(700);
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-pdf-conversion-running")).isEmpty());

    // The history opens while the conversion runs, and the way back keeps it.
    desktop.click(listButton);
    const QPoint underBanner(zoneProbe.x(), zoneProbe.y() + 70);
    EXPECT_TRUE(waitUntil([&] { return colourAt(desktop, QStringLiteral("e2e-pdf-history-during-conversion"), underBanner) != kDropZone; }, 5s));
    // ... while the batch is still on its way.
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.zip")}, QDir::Files).isEmpty());
    openConversion();
    EXPECT_TRUE(waitUntil([&] { return colourAt(desktop, QStringLiteral("e2e-pdf-conversion-back"), underBanner) == kDropZone; }, 5s));

    // Two converted files in one archive in the chosen folder; gamma failed.
    ASSERT_TRUE(waitUntil([&] { return !QDir(folder).entryList({QStringLiteral("*.zip")}, QDir::Files).isEmpty(); }, 60s))
        << app.output().toStdString();
    const QString zip = QDir(folder).filePath(QDir(folder).entryList({QStringLiteral("*.zip")}, QDir::Files).first());
    EXPECT_TRUE(zip.startsWith(QStringLiteral("%1/PDF_Export_").arg(folder))) << zip.toStdString();
    EXPECT_EQ(zipEntries(zip), (std::map<std::string, std::string>{{"alpha.docx", "converted alpha"},
                                                                   {"beta.docx", "converted beta"}}));
    // The file the account held already was not sent again.
    EXPECT_EQ(pdfs.uploaded(), (std::set<std::string>{"alpha", "gamma"}));
    QThread::msleep(1000);
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-pdf-conversion-after")).isEmpty());

    // The failed row's retry button, left of its "Failed" button.
    pdfs.setFailCreate({});
    pdfs.setDownloadDelay(0ms);
    // The third row, under the result banner (45 points).
    const QPoint retry(popover.right() - 142, content + 45 + 175 + 2 * 50);
    desktop.click(retry);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(folder + QStringLiteral("/gamma.docx")); }, 60s))
        << app.output().toStdString();
    QFile gamma(folder + QStringLiteral("/gamma.docx"));
    ASSERT_TRUE(gamma.open(QIODevice::ReadOnly));
    EXPECT_EQ(gamma.readAll(), "converted gamma");
    QThread::msleep(1200);
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-pdf-conversion-retried")).isEmpty());
    EXPECT_TRUE(app.isRunning());
}
