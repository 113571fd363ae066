// A signed-in user types a new item in the real application: the Markdown
// editor's hot key (Ctrl+Super+N) opens the main window on the editor, the
// typed Markdown shows in the live preview, Shift-Return saves it as a new
// item, which lands in the store, opens in the result window and reaches
// the service with the next synchronisation. The LaTeX editor's empty
// preview is blank, and its text cleared with the bar's button comes back
// with Ctrl+Z.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "support/Fixture.h"
#include "support/QtPrinters.h"
#include "support/ResultScreens.h"

namespace {

const QString kTyped = QStringLiteral("# Circle\n\nThe area is $\\pi r^2$ and the length $2 \\pi r$.");

} // namespace

using EditorEndToEnd = SignedInEndToEndTest;

TEST_F(EditorEndToEnd, TypedMarkdownIsPreviewedSavedStoredOpenedAndUploaded)
{
    service.route("POST", "/v1/trovs/text", [](const LoopbackService::Request &request) {
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
        const QJsonObject item{{"id", "srv-e2e-1"},
                               {"text", body.value("text")},
                               {"created_at", "2026-12-17T10:00:00Z"},
                               {"modified_at", "2026-12-17T10:00:00Z"},
                               {"is_pending", false}};
        return Response::json(QJsonDocument(item).toJson(QJsonDocument::Compact).toStdString());
    });
    // Synchronisation passes ten times as often, so that one after the
    // upload comes soon.
    const auto frequentPasses = resourcesWith({{QStringLiteral("TestIntervalScale"), 0.1}});

    AppProcess app(desktop, *frequentPasses);
    launchSignedIn(desktop, app);

    ASSERT_TRUE(openWithHotKey(desktop, app, QStringLiteral("ctrl+super+n"))) << app.output().toStdString();
    desktop.waitUntilQuiet();
    const QRect popover = desktop.windowGeometry(app.visibleWindows().first());
    EXPECT_GE(popover.width(), 720);
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-editor-empty")).isEmpty());

    // Into the text box under the bar.
    desktop.click(QPoint(popover.left() + 200, popover.top() + 120));
    desktop.waitUntilQuiet();
    // Line by line: a line break is the Return key.
    const QStringList lines = kTyped.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            desktop.key(QStringLiteral("Return"));
        if (!lines.at(i).isEmpty())
            desktop.type(lines.at(i));
    }
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-editor-preview")).isEmpty());
    EXPECT_EQ(storedCount(desktop), 0) << "nothing is stored before the save";

    desktop.key(QStringLiteral("shift+Return"));
    ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == 1; }, 15s)) << app.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-editor-created")).isEmpty());

    // The next synchronisation pass uploads the new item once, as typed.
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("POST", "/v1/trovs/text").empty(); }, 40s))
        << app.output().toStdString();
    const auto creation = service.requestsTo("POST", "/v1/trovs/text").front();
    EXPECT_EQ(creation.header("Authorization").value_or(""), "Bearer token-e2e");
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(creation.body)).object();
    EXPECT_EQ(body.value("text").toString(), kTyped);
    EXPECT_FALSE(body.contains("latex"));
    EXPECT_EQ(body.value("metadata").toObject().value("input_type").toString(), QStringLiteral("text_markdown"));
    // Past another whole pass (the second listing from here begins after
    // the first pass has ended): no second creation.
    const std::size_t listings = service.requestsTo("GET", "/v1/trovs").size();
    EXPECT_TRUE(waitUntil([&] { return service.requestsTo("GET", "/v1/trovs").size() >= listings + 2; }, 60s));
    EXPECT_EQ(service.requestsTo("POST", "/v1/trovs/text").size(), 1u);
    EXPECT_EQ(storedCount(desktop), 1);
    EXPECT_TRUE(app.isRunning());
}

// The LaTeX editor (Ctrl+Super+L): its empty preview is blank, and the bar's
// clear button empties the typed formula as one step Ctrl+Z takes back.
TEST_F(EditorEndToEnd, TheEmptyLatexPreviewIsBlankAndTheClearedFormulaComesBackWithCtrlZ)
{
    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);
    ASSERT_TRUE(openWithHotKey(desktop, app, QStringLiteral("ctrl+super+l"))) << app.output().toStdString();
    desktop.waitUntilQuiet();
    const QRect popover = desktop.windowGeometry(*largestWindow(desktop, app));
    // The preview: under the text box, above the Save button's row.
    const QRect preview(popover.left() + 20, popover.top() + 372, popover.width() - 40, popover.height() - 372 - 70);
    const QString empty = desktop.screenshot(QStringLiteral("e2e-editor-latex-empty"));
    EXPECT_EQ(darkPixels(empty, preview), 0) << "no bare delimiters in the empty preview";

    desktop.click(QPoint(popover.left() + 200, popover.top() + 120));
    desktop.waitUntilQuiet();
    desktop.type(QStringLiteral("a+b=c"));
    const QString typed = desktop.screenshot(QStringLiteral("e2e-editor-latex-typed"));
    EXPECT_GT(darkPixels(typed, preview), 20);

    // The clear button, set apart right of the Markdown/LaTeX switch.
    desktop.click(QPoint(popover.left() + 449, popover.top() + 36));
    const QString cleared = desktop.screenshot(QStringLiteral("e2e-editor-latex-cleared"));
    EXPECT_EQ(darkPixels(cleared, preview), 0);
    desktop.key(QStringLiteral("ctrl+z"));
    const QString undone = desktop.screenshot(QStringLiteral("e2e-editor-latex-undone"));
    EXPECT_GT(darkPixels(undone, preview), 20) << "the formula is back";
    // The text is back too: Save is enabled again (full blue, not faded).
    const QPoint save(popover.right() - 40, popover.bottom() - 22);
    EXPECT_LT(QImage(cleared).pixelColor(save).red(), QImage(cleared).pixelColor(save).blue());
    EXPECT_GT(QImage(cleared).pixelColor(save).red(), 100) << "faded while empty";
    EXPECT_LT(QImage(undone).pixelColor(save).red(), 40) << QImage(undone).pixelColor(save).name().toStdString();
}
