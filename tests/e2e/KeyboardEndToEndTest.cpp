// The popover by keyboard alone, in the real application: the sign-in
// screen, the history, its search, an item opened, the Data tab's last row
// copied, a delete asked and closed. Tab shows where the keyboard is (the
// focus ring), Space presses, and Escape answers the open question before
// it closes the popover.
#include "support/AccountService.h"
#include "support/Fixture.h"
#include "support/ResultScreens.h"

using KeyboardEndToEnd = ServiceEndToEndTest;

TEST_F(KeyboardEndToEnd, TabAndSpaceGoEveryRoadAndEscapeAnswersTheQuestionFirst)
{
    AccountService accounts(service);
    accounts.addAccount(QStringLiteral("ada@example.com"), "token-e2e", QStringLiteral("ada"), false);
    accounts.addItem("token-e2e", QStringLiteral("\\( a+b=c \\)"));
    accounts.addItem("token-e2e", QStringLiteral("\\( x^{2}+y^{2}=z^{2} \\)"));

    AppProcess app(desktop, resources);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(waitUntil([&] { return largestWindow(desktop, app).has_value(); }, 30s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    desktop.type(QStringLiteral("ada@example.com"));
    desktop.key(QStringLiteral("Tab"));
    desktop.type(QStringLiteral("correct horse"));
    // Tab goes on to "Forgot?" with its ring; Shift+Tab comes back to the
    // password, where Return signs in.
    desktop.key(QStringLiteral("Tab"));
    desktop.waitUntilQuiet();
    desktop.screenshot(QStringLiteral("e2e-keys-login-forgot"));
    desktop.key(QStringLiteral("shift+Tab"));
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("POST", "/v1/user/login").size() == 1; }, 15s))
        << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == 2; }, 60s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    if (app.visibleWindows().isEmpty()) {
        ASSERT_TRUE(openWithHotKey(desktop, app, QStringLiteral("ctrl+super+o")));
    }
    desktop.waitUntilQuiet();
    const auto tabs = [&](int count, const char *keys = "Tab") {
        for (int step = 0; step < count; ++step)
            desktop.key(QString::fromLatin1(keys));
        desktop.waitUntilQuiet();
    };

    // The history: the bar's first button has the keyboard (no ring until
    // Tab is used); five more buttons, then the search field takes the typing.
    tabs(6);
    desktop.screenshot(QStringLiteral("e2e-keys-search-field"));
    desktop.type(QStringLiteral("x^"));
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("POST", "/v1/search/trovs").empty(); }, 15s))
        << desktop.screenshot(QStringLiteral("e2e-keys-no-search")).toStdString() << "\n" << app.output().toStdString();
    desktop.waitUntilQuiet();
    desktop.screenshot(QStringLiteral("e2e-keys-search"));
    // Escape empties the field and brings the history back; the popover stays.
    desktop.key(QStringLiteral("Escape"));
    desktop.waitUntilQuiet();
    ASSERT_FALSE(app.visibleWindows().isEmpty());

    // After the field: three buttons, the upgrade button, the list type's
    // switch (one stop), then the newest item's card: Space opens it, and
    // its LaTeX row is copied as it shows.
    tabs(6);
    desktop.screenshot(QStringLiteral("e2e-keys-card"));
    desktop.key(QStringLiteral("space"));
    ASSERT_TRUE(waitUntil([&] { return clipboard(desktop).contains(QStringLiteral("x^{2}")); }, 30s))
        << desktop.screenshot(QStringLiteral("e2e-keys-no-item")).toStdString() << "\n" << app.output().toStdString();
    desktop.waitUntilQuiet();
    desktop.screenshot(QStringLiteral("e2e-keys-item"));

    // The Data tab (Shift-Down, the window's own key) and Down to its last row.
    desktop.key(QStringLiteral("shift+Down"));
    desktop.waitUntilQuiet();
    bool lastRow = false;
    for (int press = 0; press < 8 && !lastRow; ++press) {
        const QString before = clipboard(desktop);
        desktop.key(QStringLiteral("Down"));
        waitUntil([&] { return clipboard(desktop) != before; }, 5s);
        lastRow = clipboard(desktop).startsWith(QStringLiteral("<svg"));
    }
    desktop.waitUntilQuiet();
    EXPECT_TRUE(lastRow) << "the Data tab's last row (SVG) was not copied: " << clipboard(desktop).left(200).toStdString();
    desktop.screenshot(QStringLiteral("e2e-keys-data-last-row"));

    // Delete asks; the close button has the keyboard, Tab goes to the
    // confirm button and back, Escape answers as the close button does and
    // the popover stays open. Asked again, Return on the close button closes it.
    const auto deletes = [&] {
        std::size_t count = 0;
        for (const auto &request : service.requests())
            count += request.method == "DELETE";
        return count;
    };
    const QImage beforeQuestion = desktop.grab();
    desktop.waitForChangeAfter([&] { desktop.key(QStringLiteral("BackSpace")); });
    desktop.screenshot(QStringLiteral("e2e-keys-question"));
    tabs(1);
    desktop.screenshot(QStringLiteral("e2e-keys-question-confirm-focused"));
    tabs(1, "shift+Tab");
    desktop.waitForChangeAfter([&] { desktop.key(QStringLiteral("Escape")); });
    ASSERT_FALSE(app.visibleWindows().isEmpty()) << "Escape closed the popover with the question up";
    desktop.screenshot(QStringLiteral("e2e-keys-question-closed"));
    desktop.waitForChangeAfter([&] { desktop.key(QStringLiteral("BackSpace")); });
    desktop.key(QStringLiteral("Return"));
    desktop.waitUntilQuiet();
    ASSERT_FALSE(app.visibleWindows().isEmpty());
    EXPECT_EQ(desktop.grab(), beforeQuestion) << desktop.screenshot(QStringLiteral("e2e-keys-not-back")).toStdString();
    // Closed, BackSpace is the window's again: a second question, closed with Space.
    desktop.waitForChangeAfter([&] { desktop.key(QStringLiteral("BackSpace")); });
    desktop.key(QStringLiteral("space"));
    desktop.waitUntilQuiet();
    settle(3s);
    EXPECT_EQ(deletes(), 0u);
    EXPECT_EQ(storedCount(desktop), 2);

    // Tab goes from the list into its selected row's buttons: the SVG row
    // offers Copy, which wears the focus ring; Space presses it, the row's
    // text is on the clipboard and the keyboard stays on the button.
    tabs(1);
    desktop.screenshot(QStringLiteral("e2e-keys-row-copy-focused"));
    desktop.key(QStringLiteral("space"));
    desktop.waitUntilQuiet();
    EXPECT_TRUE(clipboard(desktop).startsWith(QStringLiteral("<svg")));

    // The toolbar's list button, eight stops after the row's Copy (the
    // Original tab, the two history buttons that are on, four buttons),
    // opens the history; with no question up Escape closes the popover.
    tabs(8);
    desktop.screenshot(QStringLiteral("e2e-keys-list-button"));
    const QImage result = desktop.grab();
    desktop.waitForChangeAfter([&] { desktop.key(QStringLiteral("space")); });
    EXPECT_NE(desktop.grab(), result);
    desktop.screenshot(QStringLiteral("e2e-keys-history-again"));
    desktop.key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitUntil([&] { return app.visibleWindows().isEmpty(); }, 10s)) << app.output().toStdString();
    EXPECT_TRUE(app.isRunning());
}
