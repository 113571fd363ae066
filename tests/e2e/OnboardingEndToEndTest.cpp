// The about window as a signed-out user reaches it: from the status menu of
// the login popover, closed and opened again.
#include <gtest/gtest.h>

#include "support/Desktop.h"
#include "support/LoopbackService.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace vtt::test;
using namespace vtt::test::e2e;
using namespace std::chrono_literals;

namespace {

using Response = LoopbackService::Response;

// Opens the login popover's status menu and picks its fourth entry, About.
void chooseAbout(const Desktop &desktop, const QRect &popover)
{
    desktop.click(loginMenuButton(popover));
    settle(700ms);
    for (int i = 0; i < 4; ++i)
        desktop.key(QStringLiteral("Down"));
    desktop.key(QStringLiteral("Return"));
}

} // namespace

using OnboardingEndToEnd = EndToEndTest;

TEST_F(OnboardingEndToEnd, TheAboutWindowOpensFromTheSignedOutStatusMenu)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.failure().toStdString();
    LoopbackService service;
    service.route("*", "/", Response::json("{}"), LoopbackService::Match::Prefix);
    TestResources resources(service.baseUrl());
    ASSERT_TRUE(resources.isValid());
    AppProcess app(desktop, resources);
    ASSERT_TRUE(app.start());

    ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 20s)) << app.output().toStdString();
    settle(700ms);
    const QRect popover = desktop.windowGeometry(app.visibleWindows().first());
    chooseAbout(desktop, popover);

    const QString title = QStringLiteral("About Vantrel Troving Tool");
    ASSERT_TRUE(waitUntil([&] { return windowNamed(desktop, app, title).has_value(); }, 15s))
        << app.output().toStdString() << desktop.screenshot(QStringLiteral("e2e-about-missing")).toStdString();
    const quint64 about = *windowNamed(desktop, app, title);
    settle(700ms);
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-about-window")).isEmpty());
    EXPECT_FALSE(app.output().contains(QStringLiteral("not available yet")));
    const QRect frame = desktop.windowGeometry(about);
    EXPECT_GE(frame.width(), 300);
    EXPECT_GE(frame.height(), 200);

    // Closed and asked for again: it comes back, once.
    desktop.key(QStringLiteral("alt+F4"));
    ASSERT_TRUE(waitUntil([&] { return !windowNamed(desktop, app, title).has_value(); }, 10s));
    // The status item brings the popover back.
    const QList<quint64> icons = desktop.trayIconsOf(app.pid());
    ASSERT_FALSE(icons.isEmpty());
    desktop.click(desktop.windowGeometry(icons.first()).center());
    ASSERT_TRUE(waitUntil([&] { return app.visibleWindows().size() == 1; }, 10s));
    settle(700ms);
    chooseAbout(desktop, desktop.windowGeometry(app.visibleWindows().first()));
    ASSERT_TRUE(waitUntil([&] { return windowNamed(desktop, app, title).has_value(); }, 15s))
        << desktop.screenshot(QStringLiteral("e2e-about-again")).toStdString();
    int aboutWindows = 0;
    for (quint64 window : app.visibleWindows())
        aboutWindows += desktop.windowName(window) == title ? 1 : 0;
    EXPECT_EQ(aboutWindows, 1);
    settle(700ms);
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-about-window-again")).isEmpty());
}
