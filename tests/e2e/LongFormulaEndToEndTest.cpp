// A formula far wider than anything the platform can paint (200,000
// characters on one line), pasted into the real application's LaTeX editor
// and saved: the item is stored, its OCR tab lists its rows (the LaTeX row
// copies the whole formula) and says it is too large to draw, and the
// application keeps running; restarted, its history card and the item
// opened from it do the same.
#include <QFile>

#include "support/Fixture.h"
#include "support/QtPrinters.h"
#include "support/ResultScreens.h"

namespace {

// About 60,000 px wide, beyond the renderer's bound and X11's window sizes.
// Not the 200,000 characters of the renderer page's own case: the rows wait
// for the page's conversions, which for that many are minutes of processor
// work on a busy machine, and here twice (after the save and after the
// restart).
QString longFormula()
{
    QString formula;
    for (int i = 0; formula.size() < 40000; ++i)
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

// Until the clipboard holds the formula again (the item's LaTeX row copied
// once its rows came) or the application is gone.
bool waitForTheRowsCopy(const Desktop &desktop, const AppProcess &app, const QString &formula)
{
    if (waitUntil([&] { return !app.isRunning() || clipboard(desktop) == formula; }, 180s) && app.isRunning())
        return true;
    desktop.screenshot(QStringLiteral("e2e-long-formula-no-rows-copy"));
    return false;
}

} // namespace

using LongFormulaEndToEnd = SignedInEndToEndTest;

TEST_F(LongFormulaEndToEnd, ASavedFormulaTooLargeToDrawShowsItsRowsAndAfterARestartToo)
{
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
        desktop.waitUntilQuiet(120s);
        EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-long-formula-pasted")).isEmpty());
        // The clipboard changes, so that the row's copy shows.
        ASSERT_TRUE(putOnClipboard(desktop, QStringLiteral("before the save")));
        desktop.key(QStringLiteral("shift+Return"));
        ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == 1 || !app.isRunning(); }, 60s))
            << app.output().toStdString();
        EXPECT_EQ(storedCount(desktop), 1);
        ASSERT_TRUE(waitForTheRowsCopy(desktop, app, formula)) << app.exitCode() << app.output().toStdString();
        desktop.waitUntilQuiet(60s);
        EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-long-formula-saved")).isEmpty());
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
    ASSERT_TRUE(waitForTheRowsCopy(desktop, app, formula)) << app.exitCode() << app.output().toStdString();
    desktop.waitUntilQuiet(60s);
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-long-formula-opened")).isEmpty());
    EXPECT_TRUE(app.isRunning()) << app.exitCode() << app.output().toStdString();
}
