// A row that says COPIED after another program copied (xclip), on the real
// application: the copy elsewhere takes the row's mark off, a click on the
// row and then on its Copy button copy its LaTeX again, Down goes on from
// the row it was on, and Copy MS Word copies again after a copy elsewhere.
#include <QImage>
#include <optional>

#include "support/Fixture.h"
#include "support/ResultScreens.h"

namespace {

using Response = LoopbackService::Response;

const QString kRowFormula = QStringLiteral("x^{2}+y^{2}=z^{2}");
// The middle of a row's Copy button, from the right edge of the window
// (the rows' three buttons end 27 pixels before it, 30 apart).
constexpr int kCopyButtonFromRight = 99;
// The middle of "Copy MS Word", from the right edge of the window.
constexpr int kCopyMSWordFromRight = 180;

void copyElsewhere(const Desktop &desktop)
{
    desktop.run(QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("printf 'copied elsewhere' | xclip -selection clipboard -i")}, 5s);
    EXPECT_TRUE(waitUntil([&] { return clipboard(desktop) == QStringLiteral("copied elsewhere"); }, 10s));
    desktop.waitUntilQuiet();
}

} // namespace

using RowCopyEndToEnd = SignedInEndToEndTest;

TEST_F(RowCopyEndToEnd, TheRowAndItsCopyButtonCopyAgainAfterACopyElsewhere)
{
    routeOriginalImages(service);
    service.route("POST", "/v1/trovs-multipart",
                  Response::json(itemJson(service, "svc-row-copy", kPythagorasFields)));
    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);
    ASSERT_TRUE(capture(desktop, app, service, 0)) << app.output().toStdString();
    // The OCR tab's preferred row (LaTeX on a first start) is copied.
    ASSERT_TRUE(waitUntil([&] { return clipboard(desktop) == kRowFormula; }, 30s))
        << clipboard(desktop).toStdString() << app.output().toStdString();
    desktop.waitUntilQuiet();
    const std::optional<QRect> found = resultWindow(desktop, app);
    ASSERT_TRUE(found.has_value());
    const QRect window = *found;
    const QList<int> marked = selectedRowLines(desktop.grab(), window);
    ASSERT_GE(marked.size(), 20) << "no row says COPIED";
    const int rowY = (marked.first() + marked.last()) / 2;
    desktop.screenshot(QStringLiteral("e2e-row-copy-copied"));

    // Another program copies: the row's mark goes, and nothing is copied.
    copyElsewhere(desktop);
    desktop.screenshot(QStringLiteral("e2e-row-copy-copied-elsewhere"));
    EXPECT_TRUE(selectedRowLines(desktop.grab(), window).isEmpty()) << "the row still says COPIED";
    EXPECT_EQ(clipboard(desktop), QStringLiteral("copied elsewhere"));

    // A click on the row copies it again.
    desktop.click(QPoint(window.left() + 200, rowY));
    EXPECT_TRUE(waitUntil([&] { return clipboard(desktop) == kRowFormula; }, 10s)) << clipboard(desktop).toStdString();
    desktop.waitUntilQuiet();
    desktop.screenshot(QStringLiteral("e2e-row-copy-row-clicked"));
    EXPECT_FALSE(selectedRowLines(desktop.grab(), window).isEmpty()) << "the row does not say COPIED again";

    // Its Copy button (the first of the row's three, at its right end).
    copyElsewhere(desktop);
    desktop.click(QPoint(window.right() - kCopyButtonFromRight, rowY));
    EXPECT_TRUE(waitUntil([&] { return clipboard(desktop) == kRowFormula; }, 10s)) << clipboard(desktop).toStdString();
    desktop.waitUntilQuiet();
    desktop.screenshot(QStringLiteral("e2e-row-copy-button-clicked"));

    // Down goes on from the row it was on: the second row.
    copyElsewhere(desktop);
    desktop.key(QStringLiteral("Down"));
    EXPECT_TRUE(waitUntil([&] { return clipboard(desktop) == QStringLiteral("\\( x^{2}+y^{2}=z^{2} \\)"); }, 10s))
        << clipboard(desktop).toStdString();
    desktop.waitUntilQuiet();
    desktop.screenshot(QStringLiteral("e2e-row-copy-down"));

    // Copy MS Word, on the lower bar of the tab's buttons (between two lines
    // less than 40 apart), left of "Open DOCX": it copies again after a
    // copy elsewhere too.
    const QList<int> lines = separatorRows(desktop.grab(), window);
    std::optional<int> bar;
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (lines.at(i) - lines.at(i - 1) < 40)
            bar = (lines.at(i) + lines.at(i - 1)) / 2;
    ASSERT_TRUE(bar.has_value());
    const QPoint copyMSWord(window.right() - kCopyMSWordFromRight, *bar);
    desktop.click(copyMSWord);
    QString word;
    EXPECT_TRUE(waitUntil([&] { return (word = clipboard(desktop)).contains(QStringLiteral("math")); }, 10s))
        << word.toStdString();
    copyElsewhere(desktop);
    desktop.click(copyMSWord);
    EXPECT_TRUE(waitUntil([&] { return clipboard(desktop) == word; }, 10s)) << clipboard(desktop).toStdString();
    desktop.waitUntilQuiet();
    desktop.screenshot(QStringLiteral("e2e-row-copy-ms-word"));
    EXPECT_TRUE(app.isRunning());
}
