// A formula of 200,000 characters (beyond the characters the renderer page
// is given to draw), pasted into the real application's LaTeX editor and
// saved: the item is stored, and its OCR tab paints its rows and the line
// "This formula is too large to draw." on the screen (its LaTeX row copies
// the whole formula). Restarted, the application shows its history card,
// the item opened from it paints its rows and the line again, and an
// ordinary item recognised right after it is drawn.
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>

#include "support/Fixture.h"
#include "support/QtPrinters.h"
#include "support/ResultScreens.h"

namespace {

const QString kLine = QStringLiteral("This formula is too large to draw.");
const QString kOrdinaryLatex = QStringLiteral("x^{2}+y^{2}=z^{2}");

QString longFormula()
{
    QString formula;
    for (int i = 0; formula.size() < 200000; ++i)
        formula += QStringLiteral("\\frac{a_{%1}}{b_{%1}} + ").arg(i);
    return formula + QStringLiteral("z");
}

// Puts the text on this desktop's clipboard (xclip stays to serve it).
bool putOnClipboard(const Desktop &desktop, const QString &text)
{
    const QString path = desktop.home() + QStringLiteral("/clipboard.txt");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        return false;
    file.close();
    const QStringList arguments{QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i"), path};
    return desktop.run(QStringLiteral("xclip"), arguments).exitCode == 0
           && waitUntil([&] { return clipboard(desktop) == text; }, 10s);
}

// The width the line takes in the tabs' font (IBM Plex Sans, 13 pixels).
int lineWidth()
{
    static const int width = [] {
        const int id = QFontDatabase::addApplicationFont(qEnvironmentVariable("VTT_RESOURCES_DIR")
                                                         + QStringLiteral("/fonts/IBMPlexSans-Regular.woff2"));
        QFont font(QFontDatabase::applicationFontFamilies(id).value(0, QStringLiteral("IBM Plex Sans")));
        font.setPixelSize(13);
        return QFontMetrics(font).horizontalAdvance(kLine);
    }();
    return width;
}

// What the result window's OCR tab paints: the widest run of dark pixels in
// its rendering area (between the tab strip's line and the picture's button
// bar), its dark pixels there, and the dark pixels of its first three rows
// (under the copies' bar).
struct OcrScreen {
    int widestRun = 0;
    int pictureInk = 0;
    int rowsInk = 0;
};

std::optional<OcrScreen> ocrScreen(const Desktop &desktop, const AppProcess &app)
{
    const std::optional<QRect> window = resultWindow(desktop, app);
    const QImage screen = desktop.grab();
    if (!window || screen.isNull())
        return std::nullopt;
    const QList<int> rows = separatorRows(screen, *window);
    const std::optional<QPair<int, int>> bars = buttonBars(screen, *window);
    if (!bars)
        return std::nullopt;
    // The lines just above the picture's bar and above the area.
    int barTop = bars->first, areaTop = window->top() + 90;
    for (const int row : rows) {
        if (row < bars->first - 40)
            areaTop = row + 3;
        else if (row < bars->first)
            barTop = std::min(barTop, row);
    }
    OcrScreen seen;
    const int left = window->left() + 10, right = window->right() - 10;
    for (int y = areaTop + 6; y < barTop - 6; y += 3)
        for (const auto &run : darkStretches(screen, y, left, right))
            seen.widestRun = std::max(seen.widestRun, run.second - run.first + 1);
    const auto ink = [&screen](const QRect &area) {
        int count = 0;
        const QRect inside = area.intersected(screen.rect());
        for (int y = inside.top(); y <= inside.bottom(); y += 2)
            for (int x = inside.left(); x <= inside.right(); x += 2)
                count += qGray(screen.pixel(x, y)) < 110;
        return count;
    };
    seen.pictureInk = ink(QRect(left, areaTop, right - left, barTop - areaTop));
    seen.rowsInk = ink(QRect(left, bars->second + 20, right - left, 3 * 38));
    return seen;
}

// The line is on the screen: one run of dark pixels as wide as its text.
bool showsTheLine(const OcrScreen &seen)
{
    return std::abs(seen.widestRun - lineWidth()) <= 8;
}

// Until the OCR tab paints the rows and the line, or the application is gone.
bool waitForRowsAndLine(const Desktop &desktop, const AppProcess &app, const QString &name)
{
    std::optional<OcrScreen> seen;
    const bool shown = waitUntil([&] {
        seen = ocrScreen(desktop, app);
        return !app.isRunning() || (seen && showsTheLine(*seen) && seen->rowsInk > 200);
    }, 60s);
    desktop.screenshot(name);
    EXPECT_TRUE(shown && seen) << "not painted";
    if (seen) {
        EXPECT_TRUE(showsTheLine(*seen) && seen->rowsInk > 200)
            << "widest run " << seen->widestRun << " (the line is " << lineWidth() << "), rows " << seen->rowsInk;
    }
    return shown && app.isRunning();
}

} // namespace

using LongFormulaEndToEnd = SignedInEndToEndTest;

TEST_F(LongFormulaEndToEnd, AFormulaTooLargeToDrawPaintsItsRowsAndLineAndHoldsNoItemBack)
{
    routeOriginalImages(service);
    service.route("POST", "/v1/trovs-multipart",
                  Response::json(itemJson(service, "svc-ordinary",
                                          R"json("latex":"x^{2}+y^{2}=z^{2}","text":"\\( x^{2}+y^{2}=z^{2} \\)")json")));
    const QString formula = longFormula();
    {
        AppProcess app(desktop, resources);
        launchSignedIn(desktop, app);
        ASSERT_TRUE(openWithHotKey(desktop, app, QStringLiteral("ctrl+super+l"))) << app.output().toStdString();
        desktop.waitUntilQuiet();
        const QRect popover = desktop.windowGeometry(*largestWindow(desktop, app));
        desktop.click(QPoint(popover.left() + 200, popover.top() + 120));
        desktop.waitUntilQuiet();
        ASSERT_TRUE(putOnClipboard(desktop, formula));
        desktop.key(QStringLiteral("ctrl+v"));
        desktop.waitUntilQuiet(60s);
        EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-long-formula-pasted")).isEmpty());
        // The clipboard changes, so that the row's copy shows.
        ASSERT_TRUE(putOnClipboard(desktop, QStringLiteral("before the save")));
        desktop.key(QStringLiteral("shift+Return"));
        ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == 1 || !app.isRunning(); }, 60s))
            << app.output().toStdString();
        EXPECT_EQ(storedCount(desktop), 1);
        ASSERT_TRUE(waitForRowsAndLine(desktop, app, QStringLiteral("e2e-long-formula-saved")))
            << app.output().toStdString();
        // The preferred row, the LaTeX, copies the whole formula.
        EXPECT_TRUE(waitUntil([&] { return clipboard(desktop) == formula; }, 30s));
        ASSERT_TRUE(app.isRunning()) << app.exitCode() << app.output().toStdString();
    }

    // Restarted: the history shows the item's card, and the item opens.
    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);
    const QRect icon = desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first());
    desktop.click(icon.center());
    ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 10s)) << app.output().toStdString();
    desktop.waitUntilQuiet(60s);
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-long-formula-history")).isEmpty());
    ASSERT_TRUE(app.isRunning()) << app.exitCode() << app.output().toStdString();
    ASSERT_TRUE(putOnClipboard(desktop, QStringLiteral("before the opening")));
    const QRect popover = desktop.windowGeometry(largestWindow(desktop, app).value_or(0));
    desktop.click(QPoint(popover.left() + 180, popover.top() + 250));
    ASSERT_TRUE(waitForRowsAndLine(desktop, app, QStringLiteral("e2e-long-formula-opened"))) << app.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return clipboard(desktop) == formula; }, 30s));

    // An ordinary item recognised right after it is drawn, picture and rows.
    ASSERT_TRUE(capture(desktop, app, service, 0)) << app.output().toStdString();
    std::optional<OcrScreen> seen;
    EXPECT_TRUE(waitUntil([&] {
        seen = ocrScreen(desktop, app);
        return seen && !showsTheLine(*seen) && seen->pictureInk > 15 && seen->rowsInk > 100
               && clipboard(desktop) == kOrdinaryLatex;
    }, 60s)) << (seen ? seen->pictureInk : -1) << " " << clipboard(desktop).left(80).toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-long-formula-ordinary")).isEmpty());
    EXPECT_TRUE(app.isRunning()) << app.exitCode() << app.output().toStdString();
}
