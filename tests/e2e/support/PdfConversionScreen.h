#pragma once

// The PDF conversion screen of the signed-in popover as a person reaches
// it: the export settings that save straight into a folder, PDFs written to
// a folder, where the screen's parts sit, and files dragged onto its drop
// zone from another program (VTT_DRAG_SOURCE, the helper vtt_e2e_drag_source).
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <optional>

#include "platform/UserDefaults.h"
#include "support/Desktop.h"
#include "support/PointerDrag.h"
#include "support/WaitUntil.h"

namespace vtt::test::e2e {

using namespace std::chrono_literals;

// The colour of a screen point in a fresh screenshot.
inline QColor colourAt(const Desktop &desktop, const QString &name, const QPoint &point)
{
    const QImage shot(desktop.screenshot(name));
    return shot.isNull() ? QColor() : shot.pixelColor(point);
}

// The drop zone's resting colour: the conversion screen is on show.
inline const QColor kDropZone(246, 246, 248);

// The user's PDF export settings: save straight into `folder`.
inline void writeExportSettings(const Desktop &desktop, const QString &folder)
{
    const QString id = QStringLiteral("com.vantrel.troving-tool");
    QDir().mkpath(desktop.configHome() + u'/' + id);
    UserDefaults defaults(desktop.configHome() + u'/' + id + u'/' + id + QStringLiteral(".plist"));
    defaults.setString(QStringLiteral("pdfExportLocationKey"), folder);
    defaults.setBool(QStringLiteral("shouldAskSaveEachFileKey"), false);
    defaults.setBool(QStringLiteral("shouldShowDownloadsKey"), false);
    ASSERT_TRUE(defaults.synchronize());
}

// PDFs of those names in a folder of their own; their paths.
inline QStringList writePdfs(const QString &source, const QStringList &names)
{
    QDir().mkpath(source);
    QStringList paths;
    for (const QString &name : names) {
        QFile file(source + u'/' + name + QStringLiteral(".pdf"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("%PDF-1.4 ") + name.toUtf8());
        paths << file.fileName();
    }
    return paths;
}

// Where the conversion screen's parts are in the popover.
struct ScreenPoints {
    explicit ScreenPoints(const QRect &popover)
        : pdfButton(popover.left() + 208, popover.top() + 24), uploadNewPdf(popover.right() - 96, popover.top() + 93),
          listButton(popover.left() + 172, popover.top() + 24), content(popover.top() + 53),
          // The drop zone spans the screen's width 40 points under its top, 76 high.
          dropZone(popover.left() + popover.width() / 2, content + 78), zoneProbe(popover.left() + 100, content + 78),
          // Convert & Download, bottom right of the screen's controls, under
          // the rows (28 + n x 50 points) and their spacing.
          convertButton(popover.right() - 124, content + 334)
    {
    }
    // Convert & Download over that many rows.
    QPoint convertButtonOver(int rows) const { return QPoint(convertButton.x(), content + 184 + rows * 50); }
    // A row's retry button, left of its "Failed" button, under the result banner.
    QPoint retryButton(int row) const { return QPoint(convertButton.x() - 18, content + 45 + 175 + row * 50); }
    QPoint pdfButton, uploadNewPdf, listButton;
    int content;
    QPoint dropZone, zoneProbe, convertButton;
};

// The bar's PDF button (sixth icon) opens the list of the account's PDFs,
// whose "Upload new PDF" button, top right, leads to the conversion screen.
inline void openConversion(const Desktop &desktop, const ScreenPoints &points)
{
    desktop.click(points.pdfButton);
    desktop.waitUntilQuiet();
    desktop.click(points.uploadNewPdf);
}

// Another program drags the files onto the drop zone.
inline void dragOnto(const Desktop &desktop, const QStringList &paths, const QPoint &dropZone)
{
    QProcess dragSource;
    QProcessEnvironment dragEnvironment = desktop.environment();
    dragEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    dragSource.setProcessEnvironment(dragEnvironment);
    dragSource.start(QStringLiteral(VTT_DRAG_SOURCE), QStringList{QStringLiteral("40"), QStringLiteral("620")} + paths);
    ASSERT_TRUE(dragSource.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return dragSource.canReadLine() || !dragSource.readAllStandardOutput().isEmpty(); }, 15s));
    desktop.waitUntilQuiet();
    QRect sourceWindow;
    for (quint64 window : desktop.windowsOf(dragSource.processId()))
        sourceWindow = desktop.windowGeometry(window);
    ASSERT_FALSE(sourceWindow.isEmpty());
    dragWithPointer(desktop, sourceWindow.center(), dropZone, QStringLiteral("e2e-pdf-dragging"));
    dragSource.waitForFinished(5000);
}

// Starts the signed-in application and opens its popover; its frame.
inline std::optional<QRect> openPopover(const Desktop &desktop, AppProcess &app)
{
    if (!app.start() || !waitUntil([&] { return !desktop.trayIconsOf(app.pid()).isEmpty(); }, 20s))
        return std::nullopt;
    desktop.waitUntilQuiet();
    const QRect icon = desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first());
    desktop.click(icon.center());
    if (!waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 10s))
        return std::nullopt;
    desktop.waitUntilQuiet();
    return desktop.windowGeometry(app.visibleWindows().first());
}

} // namespace vtt::test::e2e
