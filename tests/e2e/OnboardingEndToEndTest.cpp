// The about window as a signed-out user reaches it: from the status menu of
// the login popover, closed and opened again.
#include "support/Fixture.h"

namespace {

// Opens the login popover's status menu (a window of its own) and picks its
// fourth entry, About.
void chooseAbout(const Desktop &desktop, const AppProcess &app, const QRect &popover)
{
    const qsizetype shown = app.visibleWindows().size();
    desktop.click(loginMenuButton(popover));
    waitUntil([&] { return app.visibleWindows().size() > shown; }, 10s);
    desktop.waitUntilQuiet();
    for (int i = 0; i < 4; ++i)
        desktop.key(QStringLiteral("Down"));
    desktop.key(QStringLiteral("Return"));
}

} // namespace

using OnboardingEndToEnd = ServiceEndToEndTest;

TEST_F(OnboardingEndToEnd, TheAboutWindowOpensFromTheSignedOutStatusMenu)
{
    AppProcess app(desktop, resources);
    ASSERT_TRUE(app.start());

    ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 20s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    const QRect popover = desktop.windowGeometry(app.visibleWindows().first());
    chooseAbout(desktop, app, popover);

    const QString title = QStringLiteral("About Vantrel Troving Tool");
    ASSERT_TRUE(waitUntil([&] { return windowNamed(desktop, app, title).has_value(); }, 15s))
        << app.output().toStdString() << desktop.screenshot(QStringLiteral("e2e-about-missing")).toStdString();
    const quint64 about = *windowNamed(desktop, app, title);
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
    desktop.waitUntilQuiet();
    chooseAbout(desktop, app, desktop.windowGeometry(app.visibleWindows().first()));
    ASSERT_TRUE(waitUntil([&] { return windowNamed(desktop, app, title).has_value(); }, 15s))
        << desktop.screenshot(QStringLiteral("e2e-about-again")).toStdString();
    int aboutWindows = 0;
    for (quint64 window : app.visibleWindows())
        aboutWindows += desktop.windowName(window) == title ? 1 : 0;
    EXPECT_EQ(aboutWindows, 1);
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-about-window-again")).isEmpty());
}
