// Two devices on one account, in the real application: the LaTeX editor
// holds typing not saved yet when the other device changes the item or
// deletes it, and the next pass brings that from the loopback service's
// listing. The typing stays: over the changed copy Save sends it (the last
// writer wins); over the deleted item it can be copied, not saved, and Back
// goes to the history.
#include <QJsonDocument>
#include <QJsonObject>

#include "FakeTrovService.h"
#include "support/Fixture.h"
#include "support/HistoryItems.h"
#include "support/QtPrinters.h"
#include "support/ResultScreens.h"

namespace {

const QString kOverSyncOldFormula = QStringLiteral("x^{2}");
const QString kOverSyncTyped = QStringLiteral(" + MINE2");
const QString kOverSyncOtherFormula = QStringLiteral("x^{3}");

} // namespace

class EditorOverSyncEndToEnd : public SignedInEndToEndTest {
protected:
    void SetUp() override
    {
        SignedInEndToEndTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        items.setImageBaseUrl(service.baseUrl());
        id = items.addItem(QStringLiteral("\\(") + kOverSyncOldFormula + QStringLiteral("\\)"), 0, kOverSyncOldFormula);
        path = "/v1/trovs/" + id.toStdString();
        service.route("GET", "/images/",
                      [this](const LoopbackService::Request &request) { return itemImage(items, request.path); },
                      LoopbackService::Match::Prefix);
    }

    // The item opened in the LaTeX editor (Return on its OCR tab) and typed
    // after, nothing saved.
    void startAndType(AppProcess &app)
    {
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(waitUntil([&] { return !desktop.trayIconsOf(app.pid()).isEmpty(); }, 20s)) << app.output().toStdString();
        ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == 1; }, 60s)) << app.output().toStdString();
        desktop.waitUntilQuiet();
        ASSERT_TRUE(openNewestHistoryItem(desktop, app)) << app.output().toStdString();
        ASSERT_TRUE(waitUntil([&] { return clipboard(desktop).contains(kOverSyncOldFormula); }, 30s))
            << clipboard(desktop).toStdString() << app.output().toStdString();
        desktop.waitForChangeAfter([&] { desktop.key(QStringLiteral("Return")); });
        desktop.key(QStringLiteral("ctrl+End"));
        desktop.run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), kOverSyncTyped});
        desktop.waitUntilQuiet();
        ASSERT_EQ(editorText().toStdString(), (kOverSyncOldFormula + kOverSyncTyped).toStdString());
    }
    // What the editor's text box holds, as its Copy gives it.
    QString editorText()
    {
        xclipClear();
        desktop.key(QStringLiteral("ctrl+a"));
        desktop.key(QStringLiteral("ctrl+c"));
        QString text;
        waitUntil([&] { return !(text = clipboard(desktop)).isEmpty(); }, 10s);
        desktop.key(QStringLiteral("ctrl+End"));
        return text;
    }
    void xclipClear()
    {
        desktop.run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("printf '' | xclip -i -selection clipboard")});
    }
    // Two passes begun after now: the second listed what changed before it.
    bool waitForPasses()
    {
        const int before = requestsOf(service, "GET", "/v1/trovs");
        return waitUntil([&] { return requestsOf(service, "GET", "/v1/trovs") >= before + 2; }, 60s);
    }

    FakeTrovService items{service};
    QString id;
    std::string path;
    // Passes ten times as often, so that the next one comes soon.
    std::unique_ptr<TestResources> frequentPasses = resourcesWith({{QStringLiteral("TestIntervalScale"), 0.1}});
};

TEST_F(EditorOverSyncEndToEnd, AChangeOnTheOtherDeviceLeavesTheTypingAndTheSaveSendsIt)
{
    AppProcess app(desktop, *frequentPasses);
    ASSERT_NO_FATAL_FAILURE(startAndType(app));

    items.modifyItem(id, QStringLiteral("\\(") + kOverSyncOtherFormula + QStringLiteral("\\)"), kOverSyncOtherFormula);
    ASSERT_TRUE(waitForPasses()) << app.output().toStdString();
    desktop.waitUntilQuiet();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-editor-changed-elsewhere")).isEmpty());
    EXPECT_EQ(editorText().toStdString(), (kOverSyncOldFormula + kOverSyncTyped).toStdString());
    EXPECT_TRUE(service.requestsTo("PATCH", path).empty());

    desktop.key(QStringLiteral("shift+Return"));
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("PATCH", path).empty(); }, 60s)) << app.output().toStdString();
    const QJsonObject sent =
        QJsonDocument::fromJson(QByteArray::fromStdString(service.requestsTo("PATCH", path).front().body)).object();
    EXPECT_EQ(sent.value("latex").toString().toStdString(), (kOverSyncOldFormula + kOverSyncTyped).toStdString());
    EXPECT_EQ(items.item(id)->latex.toStdString(), (kOverSyncOldFormula + kOverSyncTyped).toStdString());
    desktop.waitUntilQuiet();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-editor-changed-elsewhere-saved")).isEmpty());
    EXPECT_TRUE(app.isRunning());
}

TEST_F(EditorOverSyncEndToEnd, ADeletionOnTheOtherDeviceLeavesTheTypingToCopyAndBackGoesToTheHistory)
{
    AppProcess app(desktop, *frequentPasses);
    ASSERT_NO_FATAL_FAILURE(startAndType(app));

    items.deleteItem(id);
    ASSERT_TRUE(waitForPasses()) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        return storeRows(desktop, QStringLiteral("SELECT count(*) FROM \"ManagedTrov\" WHERE \"deletedOnCloud\" = 1;"))
               == QStringList{QStringLiteral("1")};
    }, 30s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-editor-deleted-elsewhere")).isEmpty());
    const std::optional<QRect> window = resultWindow(desktop, app);
    ASSERT_TRUE(window.has_value());

    // The text is copied; typing and the save keys change nothing.
    EXPECT_EQ(editorText().toStdString(), (kOverSyncOldFormula + kOverSyncTyped).toStdString());
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("zz")});
    desktop.key(QStringLiteral("shift+Return"));
    ASSERT_TRUE(waitForPasses());
    EXPECT_EQ(editorText().toStdString(), (kOverSyncOldFormula + kOverSyncTyped).toStdString());
    EXPECT_TRUE(service.requestsTo("PATCH", path).empty());
    EXPECT_TRUE(resultWindow(desktop, app).has_value());

    // Back (the toolbar's first button) goes to the history, now empty.
    desktop.waitForChangeAfter([&] { desktop.click(QPoint(window->left() + 25, window->top() + 34)); });
    desktop.waitUntilQuiet();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-editor-deleted-elsewhere-back")).isEmpty());
    // The history's popover has its own size (its picture: the empty list).
    EXPECT_NE(desktop.windowGeometry(largestWindow(desktop, app).value_or(0)), *window);
    EXPECT_TRUE(service.requestsTo("PATCH", path).empty());
    EXPECT_TRUE(app.isRunning());
}
