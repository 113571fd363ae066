// An item of the account whose service answer carries "latex_styled" beside
// "latex", edited in the real application: Return on the OCR tab opens the
// LaTeX editor, the saved formula is what the LaTeX row copies and what the
// service receives with the next pass; then the text row's Markdown editor
// saves plain text, and the service receives the text without any formula.
#include <QJsonDocument>
#include <QJsonObject>

#include "FakeTrovService.h"
#include "support/Fixture.h"
#include "support/HistoryItems.h"
#include "support/QtPrinters.h"
#include "support/ResultScreens.h"

namespace {

const QString kOldFormula = QStringLiteral("x^{2}");
const QString kNewFormula = QStringLiteral("y^{3}+1");
const QString kNewText = QStringLiteral("plain words");

QJsonObject bodyOf(const LoopbackService::Request &request)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}

} // namespace

using LatexEditEndToEnd = SignedInEndToEndTest;

TEST_F(LatexEditEndToEnd, EditedFormulaAndTextAreShownAndSentWithoutTheStyledOldFormula)
{
    FakeTrovService items(service);
    items.setImageBaseUrl(service.baseUrl());
    const QString id = items.addItem(QStringLiteral("\\(x^{2}\\)"), 0, kOldFormula);
    service.route("GET", "/images/", [&](const LoopbackService::Request &request) { return itemImage(items, request.path); },
                  LoopbackService::Match::Prefix);
    const std::string path = "/v1/trovs/" + id.toStdString();
    // Passes ten times as often, so that one after each save comes soon.
    const auto frequentPasses = resourcesWith({{QStringLiteral("TestIntervalScale"), 0.1}});

    AppProcess app(desktop, *frequentPasses);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(waitUntil([&] { return !desktop.trayIconsOf(app.pid()).isEmpty(); }, 20s)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == 1; }, 60s)) << app.output().toStdString();
    desktop.waitUntilQuiet();

    // The item opens in the result window on the OCR tab, the LaTeX row
    // chosen (the first start's preference).
    ASSERT_TRUE(openNewestHistoryItem(desktop, app)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return clipboard(desktop).contains(kOldFormula); }, 30s))
        << clipboard(desktop).toStdString() << app.output().toStdString();

    // Return opens the LaTeX editor on the formula; the new one replaces it.
    desktop.waitForChangeAfter([&] { desktop.key(QStringLiteral("Return")); });
    desktop.key(QStringLiteral("ctrl+a"));
    desktop.run(QStringLiteral("xdotool"),
                {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), kNewFormula});
    desktop.key(QStringLiteral("shift+Return"));
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("PATCH", path).empty(); }, 60s)) << app.output().toStdString();
    const QJsonObject latexChange = bodyOf(service.requestsTo("PATCH", path).front());
    EXPECT_EQ(latexChange.value("latex").toString(), kNewFormula) << service.requestsTo("PATCH", path).front().body;
    desktop.waitUntilQuiet();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-latex-edit-saved")).isEmpty());

    // What the item shows: the text row (Down) and the LaTeX row (Up) copy
    // the new formula, never the old one.
    desktop.key(QStringLiteral("Down"));
    EXPECT_TRUE(waitUntil([&] { return clipboard(desktop).contains(QStringLiteral("$") + kNewFormula); }, 10s))
        << clipboard(desktop).toStdString();
    desktop.key(QStringLiteral("Up"));
    EXPECT_TRUE(waitUntil([&] { return clipboard(desktop) == kNewFormula; }, 10s)) << clipboard(desktop).toStdString();

    // The text row chosen, Return opens the Markdown editor: the saved text
    // goes to the service with no "latex" at all.
    desktop.key(QStringLiteral("Down"));
    ASSERT_TRUE(waitUntil([&] { return clipboard(desktop).startsWith(QLatin1Char('$')); }, 10s))
        << clipboard(desktop).toStdString();
    desktop.waitForChangeAfter([&] { desktop.key(QStringLiteral("Return")); });
    desktop.key(QStringLiteral("ctrl+a"));
    desktop.run(QStringLiteral("xdotool"),
                {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), kNewText});
    desktop.key(QStringLiteral("shift+Return"));
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("PATCH", path).size() >= 2; }, 60s)) << app.output().toStdString();
    const QJsonObject textChange = bodyOf(service.requestsTo("PATCH", path).back());
    EXPECT_EQ(textChange.value("text").toString(), kNewText) << service.requestsTo("PATCH", path).back().body;
    EXPECT_FALSE(textChange.contains("latex")) << service.requestsTo("PATCH", path).back().body;
    EXPECT_TRUE(waitUntil([&] {
        const auto stored = items.item(id);
        return stored && stored->text == kNewText && stored->latex.isEmpty();
    }, 30s));
    desktop.waitUntilQuiet();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-markdown-edit-saved")).isEmpty());
    EXPECT_TRUE(app.isRunning());
}
