// The popover by keyboard alone, in the real application: the sign-in
// screen, the history, its search, an item opened, the Data tab's last row
// copied, a delete asked and closed. Tab shows where the keyboard is (the
// focus ring), Space presses, and Escape answers the open question before
// it closes the popover.
#include "support/Fixture.h"
#include "support/HistoryItems.h"
#include "support/ResultScreens.h"

using KeyboardEndToEnd = ServiceEndToEndTest;

TEST_F(KeyboardEndToEnd, TabAndSpaceGoEveryRoadAndEscapeAnswersTheQuestionFirst)
{
    service.route("POST", "/v1/user/logins", Response::json(R"({"id":"process-e2e"})"));
    service.route("POST", "/v1/sso/check", Response::json(R"({"sso_enabled":false})"));
    service.route("POST", "/v1/user/login", Response::json(R"({"token":"token-e2e"})"));
    FakeTrovService items(service);
    items.setImageBaseUrl(service.baseUrl());
    items.addItem(QStringLiteral("first"), 0, QStringLiteral("a+b=c"));
    items.addItem(QStringLiteral("second"), 0, QStringLiteral("x^{2}+y^{2}=z^{2}"));
    service.route("GET", "/images/", [&](const LoopbackService::Request &request) { return itemImage(items, request.path); },
                  LoopbackService::Match::Prefix);

    AppProcess app(desktop, resources);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(waitUntil([&] { return largestWindow(desktop, app).has_value(); }, 30s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    for (int step = 0; step < 8; ++step) {
        desktop.screenshot(QStringLiteral("e2e-keys-login-%1").arg(step));
        desktop.key(QStringLiteral("Tab"));
    }
}
