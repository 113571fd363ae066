// The OCR tab's CSV button dragged out of the application onto another
// program's window, as a person drags a file onto a file manager or an
// editor: the receiver gets "result.csv" in the application's caches,
// written when it asked for it with the table's CSV, the same text as plain
// text, and a copy.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>

#include "support/ExportScreens.h"
#include "support/Fixture.h"
#include "support/PointerDrag.h"
#include "support/ResultScreens.h"

namespace {

const std::string kCsvDragTable =
    R"json("text":"\\begin{tabular}{|l|l|}\n\\hline Name & Value \\\\\n\\hline Alpha & 1 \\\\\n\\hline Beta & 2 \\\\\n\\hline\n\\end{tabular}")json";

} // namespace

using CsvDragEndToEnd = SignedInEndToEndTest;

TEST_F(CsvDragEndToEnd, TheCsvDroppedOnAnotherProgramIsAFileWrittenForItAndACopy)
{
    routeOriginalImages(service);
    service.route("POST", "/v1/trovs-multipart", Response::json(itemJson(service, "svc-drag", kCsvDragTable)));
    const QString written = desktop.cacheHome() + QStringLiteral("/com.vantrel.troving-tool/result.csv");

    // The other program, left of where the result window opens.
    QProcess receiver;
    QProcessEnvironment environment = desktop.environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    receiver.setProcessEnvironment(environment);
    receiver.start(QStringLiteral(VTT_DROP_TARGET), {QStringLiteral("40"), QStringLiteral("560")});
    ASSERT_TRUE(receiver.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return receiver.canReadLine(); }, 15s)) << receiver.readAllStandardError().toStdString();
    ASSERT_EQ(receiver.readLine().trimmed(), "ready");

    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);
    ASSERT_TRUE(capture(desktop, app, service, 0)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return resultWindow(desktop, app).has_value(); }, 30s)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return clipboard(desktop).contains(QStringLiteral("Alpha")); }, 30s))
        << app.output().toStdString();
    desktop.waitUntilQuiet();
    // Nothing is written before a receiver asks.
    EXPECT_FALSE(QFile::exists(written));

    // The copies' bar of the OCR tab ends with "Copy TSV", "Export CSV" and "Open XLSX".
    const QRect window = *resultWindow(desktop, app);
    const QString shot = desktop.screenshot(QStringLiteral("e2e-csv-drag-before"));
    const QImage screen(shot);
    const auto bars = buttonBars(screen, window);
    ASSERT_TRUE(bars.has_value()) << shot.toStdString();
    const QList<QPair<int, int>> buttons = darkStretches(screen, bars->second, window.center().x(), window.right() - 5);
    ASSERT_GE(buttons.size(), 3) << shot.toStdString();
    const QPair<int, int> csv = buttons.at(buttons.size() - 2);
    QRect target;
    for (quint64 id : desktop.windowsOf(receiver.processId()))
        target = desktop.windowGeometry(id);
    ASSERT_FALSE(target.isEmpty());

    dragWithPointer(desktop, QPoint((csv.first + csv.second) / 2, bars->second), target.center(),
                    QStringLiteral("e2e-csv-drag-held"));
    ASSERT_TRUE(waitUntil([&] { return receiver.canReadLine(); }, 30s))
        << receiver.readAllStandardError().toStdString() << app.output().toStdString();
    const QJsonObject arrived = QJsonDocument::fromJson(receiver.readLine()).object();
    receiver.waitForFinished(5000);

    const QByteArray table = "Name,Value\r\nAlpha,1\r\nBeta,2";
    EXPECT_EQ(arrived.value("urls").toArray(), QJsonArray{QUrl::fromLocalFile(written).toString()});
    EXPECT_EQ(arrived.value("files").toObject().value(written).toString().toUtf8(), table);
    EXPECT_EQ(arrived.value("text").toString().toUtf8(), table);
    EXPECT_EQ(arrived.value("proposed").toInt(), int(Qt::CopyAction));
    EXPECT_TRUE(arrived.value("possible").toInt() & int(Qt::CopyAction));
    // The file stays for the receiver; the application goes on.
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), table);
    EXPECT_TRUE(app.isRunning());
}
