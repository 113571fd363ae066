// A signed-in user converts local PDFs in the real application: the PDF
// button of the navigation bar opens the conversion screen, three files are
// dragged onto its drop zone from another program, the one the account
// holds already is flagged, all are converted to DOCX with the progress
// banner shown, the converted files land as one ZIP archive in the chosen
// folder, the row that failed is retried, and the history opens while a
// conversion runs. The screen's open panel starts in the home folder, then
// where a PDF was last chosen.
#include <QDir>
#include <QFile>

#include "../pdf/PdfTestSupport.h"
#include "support/Fixture.h"
#include "support/PdfConversionService.h"
#include "support/PdfConversionScreen.h"

namespace {

using Response = LoopbackService::Response;

int requestsTo(const LoopbackService &service, const std::string &method, const std::string &path)
{
    int count = 0;
    for (const auto &request : service.requests())
        count += request.method == method && request.path.rfind(path, 0) == 0;
    return count;
}

} // namespace

using PdfConversionEndToEnd = SignedInEndToEndTest;

TEST_F(PdfConversionEndToEnd, DroppedPdfsAreConvertedIntoOneArchiveAndAFailedRowIsRetried)
{
    PdfConversionService::Script script;
    script.known = {"beta"};
    script.failCreate = {"gamma"};
    script.downloadDelay = 2500ms; // long enough to look at the running conversion
    PdfConversionService pdfs(service, script);

    // The chosen folder, as the PDF export settings store it.
    const QString folder = desktop.home() + QStringLiteral("/Converted");
    ASSERT_TRUE(QDir().mkpath(folder));
    writeExportSettings(desktop, folder);
    const QStringList paths = writePdfs(desktop.home() + QStringLiteral("/Papers"), {"alpha", "beta", "gamma"});

    AppProcess app(desktop, resources);
    const std::optional<QRect> shown = startAndOpenPopover(desktop, app);
    ASSERT_TRUE(shown) << app.output().toStdString();
    const QRect popover = *shown;
    ASSERT_GE(popover.width(), 720);
    const ScreenPoints points(popover);
    const QPoint zoneProbe = points.zoneProbe;
    openConversion(desktop, points);
    ASSERT_TRUE(waitUntil([&] { return colourAt(desktop, QStringLiteral("e2e-pdf-conversion-empty"), zoneProbe) == kDropZone; }, 10s))
        << app.output().toStdString();
    // The list asked for its first page on the same address as the look-ups.
    const int listPages = requestsTo(service, "GET", "/v1/pdfs/");

    dragOnto(desktop, paths, points.dropZone);
    ASSERT_TRUE(waitUntil([&] { return requestsTo(service, "GET", "/v1/pdfs/") >= listPages + 3; }, 15s))
        << app.output().toStdString();
    desktop.waitUntilQuiet();
    EXPECT_EQ(requestsTo(service, "GET", "/v1/pdfs/"), listPages + 3);
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-pdf-conversion-added")).isEmpty());

    desktop.click(points.convertButton);
    ASSERT_TRUE(waitUntil([&] { return requestsTo(service, "POST", "/v1/conversions") >= 1; }, 20s))
        << app.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-pdf-conversion-running")).isEmpty());

    // The history opens while the conversion runs, and the way back keeps it.
    desktop.click(points.listButton);
    const QPoint underBanner(zoneProbe.x(), zoneProbe.y() + 70);
    EXPECT_TRUE(waitUntil([&] { return colourAt(desktop, QStringLiteral("e2e-pdf-history-during-conversion"), underBanner) != kDropZone; }, 5s));
    // ... while the batch is still on its way.
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.zip")}, QDir::Files).isEmpty());
    openConversion(desktop, points);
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
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-pdf-conversion-after")).isEmpty());

    // The failed row's retry button, left of its "Failed" button.
    pdfs.setFailCreate({});
    pdfs.setDownloadDelay(0ms);
    desktop.click(points.retryButton(2)); // the third row
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(folder + QStringLiteral("/gamma.docx")); }, 60s))
        << app.output().toStdString();
    QFile gamma(folder + QStringLiteral("/gamma.docx"));
    ASSERT_TRUE(gamma.open(QIODevice::ReadOnly));
    EXPECT_EQ(gamma.readAll(), "converted gamma");
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-pdf-conversion-retried")).isEmpty());
    EXPECT_TRUE(app.isRunning());
}

TEST_F(PdfConversionEndToEnd, ASaveThatFailsIsReportedAsAFailureNeverAsCompleted)
{
    PdfConversionService pdfs(service);
    // The export folder the settings name is one nothing can be written into.
    writeExportSettings(desktop, QStringLiteral("/proc"));
    const QStringList paths = writePdfs(desktop.home() + QStringLiteral("/Papers"), {"delta", "epsilon", "zeta"});

    AppProcess app(desktop, resources);
    const std::optional<QRect> popover = startAndOpenPopover(desktop, app);
    ASSERT_TRUE(popover) << app.output().toStdString();
    const ScreenPoints points(*popover);
    openConversion(desktop, points);
    ASSERT_TRUE(waitUntil([&] { return colourAt(desktop, QStringLiteral("e2e-pdf-save-failed-empty"), points.zoneProbe) == kDropZone; }, 10s))
        << app.output().toStdString();
    const int lookups = requestsTo(service, "GET", "/v1/pdfs/");
    dragOnto(desktop, paths, points.dropZone);
    ASSERT_TRUE(waitUntil([&] { return requestsTo(service, "GET", "/v1/pdfs/") >= lookups + 3; }, 15s))
        << app.output().toStdString();
    desktop.waitUntilQuiet();

    const int windowsBefore = int(app.visibleWindows().size());
    desktop.click(points.convertButton);
    ASSERT_TRUE(waitUntil([&] { return requestsTo(service, "POST", "/v1/conversions") >= 3; }, 30s))
        << app.output().toStdString();
    // The archive cannot be written: an alert says so, with the reason.
    ASSERT_TRUE(waitUntil([&] { return int(app.visibleWindows().size()) > windowsBefore; }, 30s))
        << app.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-pdf-save-failed-alert")).isEmpty());
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return int(app.visibleWindows().size()) == windowsBefore; }, 10s));
    desktop.waitUntilQuiet();
    // The screen after the failed save: no "Completed", no check mark.
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-pdf-save-failed")).isEmpty());
    EXPECT_TRUE(QDir(QStringLiteral("/proc")).entryList({QStringLiteral("PDF_Export_*")}).isEmpty());
    EXPECT_TRUE(app.isRunning());
}

// The conversion screen's open panel offers PDFs, opens in the home folder
// at first (a name typed there, relative to it, is found), and then in the
// folder a PDF was last chosen from.
TEST_F(PdfConversionEndToEnd, TheOpenPanelStartsAtHomeAndThenWhereAPdfWasLastChosen)
{
    PdfConversionService pdfs(service, PdfConversionService::Script{});
    writePdfs(desktop.home() + QStringLiteral("/Papers"), {"alpha", "beta"});

    AppProcess app(desktop, resources);
    const std::optional<QRect> shown = startAndOpenPopover(desktop, app);
    ASSERT_TRUE(shown) << app.output().toStdString();
    const ScreenPoints points(*shown);
    openConversion(desktop, points);
    ASSERT_TRUE(waitUntil([&] { return colourAt(desktop, QStringLiteral("e2e-pdf-conversion-empty"), points.zoneProbe) == kDropZone; }, 10s))
        << app.output().toStdString();

    const auto lookupOf = [&](const std::string &name) {
        for (const auto &request : service.requestsTo("GET", "/v1/pdfs/"))
            if (request.queryValue("input_file").value_or("") == name)
                return true;
        return false;
    };
    const auto choose = [&](const QString &typed, const QString &shot) {
        desktop.click(points.dropZone); // the whole zone is the add button
        if (!waitUntil([&] { return windowNamed(desktop, app, QStringLiteral("Open")).has_value(); }, 15s))
            return false;
        desktop.screenshot(shot);
        desktop.type(typed);
        desktop.waitUntilQuiet();
        desktop.key(QStringLiteral("Return"));
        return waitUntil([&] { return !windowNamed(desktop, app, QStringLiteral("Open")).has_value(); }, 5s);
    };
    ASSERT_TRUE(choose(QStringLiteral("Papers/alpha.pdf"), QStringLiteral("e2e-pdf-open-panel-home")))
        << "the panel did not find the name in the home folder";
    EXPECT_TRUE(waitUntil([&] { return lookupOf("alpha.pdf"); }, 15s));
    ASSERT_TRUE(choose(QStringLiteral("beta.pdf"), QStringLiteral("e2e-pdf-open-panel-again")))
        << "the panel did not open where the last PDF was chosen";
    EXPECT_TRUE(waitUntil([&] { return lookupOf("beta.pdf"); }, 15s));
    for (int press = 0; press < 3 && windowNamed(desktop, app, QStringLiteral("Open")); ++press)
        desktop.key(QStringLiteral("Escape"));
}
