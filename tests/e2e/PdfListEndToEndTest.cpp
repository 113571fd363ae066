// A signed-in user's converted PDFs in the main window of the real
// application: the navigation bar's PDF button shows the list of the
// account's 60 PDFs, scrolling pages through them twenty at a time until the
// last page, and a PDF removed from its row's button is deleted on the
// service once the confirmation is answered, and is gone from the list; the
// next one downloads as its original PDF into the export folder.
#include <QDir>
#include <QFile>
#include <QImage>

#include "support/Fixture.h"
#include "support/PdfListService.h"

namespace {

using Response = LoopbackService::Response;

// The modification date the page requests asked to start before, in order.
std::vector<std::string> pageCursors(const LoopbackService &service)
{
    std::vector<std::string> cursors;
    for (const auto &request : service.requests())
        if (request.method == "GET" && request.path == "/v1/pdfs/" && !request.queryValue("input_file"))
            cursors.push_back(request.queryValue("modified_before").value_or(""));
    return cursors;
}

void moveTo(const Desktop &desktop, const QPoint &point)
{
    desktop.run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
}

// Moves the pointer into a row and along it, so the row lights up and
// shows its buttons.
void hoverRow(const Desktop &desktop, const QRect &popover, int rowY)
{
    moveTo(desktop, QPoint(popover.left() + 300, rowY + 4));
    desktop.waitUntilQuiet();
    moveTo(desktop, QPoint(popover.left() + 320, rowY));
    desktop.waitUntilQuiet();
}

void wheel(const Desktop &desktop, int button, int turns)
{
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(turns),
                                            QStringLiteral("--delay"), QStringLiteral("10"), QString::number(button)});
}

// The user's settings of PDF export, as the settings pane would have left them.
bool writeDefaults(const Desktop &desktop, const QString &exportFolder)
{
    const QString id = QStringLiteral("com.vantrel.troving-tool");
    const QString folder = desktop.configHome() + u'/' + id;
    if (!QDir().mkpath(folder))
        return false;
    QFile file(folder + u'/' + id + QStringLiteral(".plist"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString text =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                       "<plist version=\"1.0\"><dict>"
                       "<key>shouldAskSaveEachFileKey</key><false/>"
                       "<key>shouldShowDownloadsKey</key><false/>"
                       "<key>pdfExportLocationKey</key><string>%1</string>"
                       "</dict></plist>\n")
            .arg(exportFolder.toHtmlEscaped());
    return file.write(text.toUtf8()) > 0;
}

} // namespace

using PdfListEndToEnd = SignedInEndToEndTest;

TEST_F(PdfListEndToEnd, TheListPagesThroughSixtyPdfsAndDeletesOneAfterTheConfirmation)
{
    PdfListService pdfs(service, 60, 20);
    // Exports go straight into a folder of their own, without a save panel
    // and without opening the folder afterwards.
    const QString exports = desktop.home() + QStringLiteral("/exports");
    ASSERT_TRUE(QDir().mkpath(exports));
    ASSERT_TRUE(writeDefaults(desktop, exports));

    AppProcess app(desktop, resources);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(waitUntil([&] { return !desktop.trayIconsOf(app.pid()).isEmpty(); }, 20s)) << app.output().toStdString();
    desktop.waitUntilQuiet();

    // The tray icon opens the main window; the bar's PDF button (the sixth
    // icon from the left) shows the list, which asks for the newest page.
    const QRect icon = desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first());
    desktop.click(icon.center());
    ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 10s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    const QRect popover = desktop.windowGeometry(app.visibleWindows().first());
    EXPECT_GE(popover.width(), 720);
    const QPoint pdfButton(popover.left() + 12 + 5 * 36 + 16, popover.top() + 26);
    desktop.click(pdfButton);
    ASSERT_TRUE(waitUntil([&] { return pageCursors(service).size() >= 1; }, 10s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    EXPECT_EQ(pageCursors(service).size(), 1u);
    EXPECT_EQ(service.requestsTo("GET", "/v1/pdfs/").size(), 1u);
    const QString firstPage = desktop.screenshot(QStringLiteral("e2e-pdf-list-first-page"));
    EXPECT_FALSE(firstPage.isEmpty());

    // Scrolling down asks for the second and the third page, each starting
    // before the last PDF shown; the third is the last.
    const QPoint inList(popover.left() + 300, popover.top() + 400);
    moveTo(desktop, inList);
    for (int turn = 0; turn < 30 && pageCursors(service).size() < 3; ++turn) {
        wheel(desktop, 5, 15);
        desktop.waitUntilQuiet();
    }
    ASSERT_TRUE(waitUntil([&] { return pageCursors(service).size() >= 3; }, 15s)) << app.output().toStdString();
    for (int turn = 0; turn < 5; ++turn) {
        wheel(desktop, 5, 20);
        desktop.waitUntilQuiet();
    }
    desktop.waitUntilQuiet();
    const auto cursors = pageCursors(service);
    ASSERT_EQ(cursors.size(), 3u) << "no request after the last page";
    EXPECT_EQ(cursors[1], "2026-01-01T11:40:00.000Z"); // "Paper 20"
    EXPECT_EQ(cursors[2], "2026-01-01T11:20:00.000Z"); // "Paper 40"
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-pdf-list-last-page")).isEmpty());

    // Back at the top, the pointer over the first row shows its buttons;
    // the rightmost one asks whether to delete "Paper 01".
    for (int turn = 0; turn < 6; ++turn)
        wheel(desktop, 4, 30);
    desktop.waitUntilQuiet();
    // The screen starts under the bar (63 points from the window's top),
    // its rows under the upload button's 60 points.
    const int screenTop = popover.top() + 63;
    const int firstRowY = screenTop + 60 + 25;
    hoverRow(desktop, popover, firstRowY);
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-pdf-list-row-buttons")).isEmpty());
    // Right of it: the scroll bar, then the row's 16-point margin.
    desktop.click(QPoint(popover.right() - 15 - 16 - 10, firstRowY));
    const QString confirmation = desktop.screenshot(QStringLiteral("e2e-pdf-list-delete-confirmation"));
    ASSERT_FALSE(confirmation.isEmpty());
    EXPECT_EQ(service.requestsTo("DELETE", "/v1/pdfs/pdf-01").size(), 0u);

    // Its "Delete File" button: the question and the button are centred
    // under the close button's row (44 points), the button at their foot.
    const int underClose = screenTop + 44;
    desktop.click(QPoint(popover.left() + popover.width() / 2, underClose + (popover.bottom() - underClose) / 2 + 23));
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("DELETE", "/v1/pdfs/pdf-01").size() == 1u; }, 15s))
        << app.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return pdfs.isDeleted(PdfListService::idOf(1)); }, 5s));
    const QString afterDelete = desktop.screenshot(QStringLiteral("e2e-pdf-list-after-delete"));
    ASSERT_FALSE(afterDelete.isEmpty());
    EXPECT_NE(QImage(afterDelete).copy(popover), QImage(firstPage).copy(popover));
    // Nothing else was deleted, and the list was not asked for again.
    EXPECT_EQ(service.requestsTo("DELETE", "/v1/pdfs/pdf-02").size(), 0u);
    EXPECT_EQ(pageCursors(service).size(), 3u);

    // The new first row, "Paper 02", downloads as its original PDF: the
    // row's first button opens the menu of formats, whose first entry is
    // chosen with the keyboard; the file lands in the export folder.
    hoverRow(desktop, popover, firstRowY);
    desktop.click(QPoint(popover.right() - 15 - 16 - 10 - 2 * 34, firstRowY));
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-pdf-list-export-menu")).isEmpty());
    desktop.key(QStringLiteral("Down"));
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("GET", "/v1/pdfs/pdf-02/pdf").size() == 1u; }, 15s))
        << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !QDir(exports).entryList(QDir::Files).isEmpty(); }, 15s))
        << app.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-pdf-list-download-completed")).isEmpty());
    const QStringList saved = QDir(exports).entryList(QDir::Files);
    ASSERT_EQ(saved.size(), 1u);
    QFile file(QDir(exports).filePath(saved.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("%PDF-1.4"));
    EXPECT_TRUE(app.isRunning());
}
