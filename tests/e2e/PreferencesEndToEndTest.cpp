// The preferences window of the real application: opened from the status
// menu, a new capture shortcut recorded in the general pane that opens the
// selection overlay at once and again after a restart, the start-at-login
// switch writing and removing the autostart entry, and every tab looked at;
// shortcuts recorded on a French keyboard keep the keys pressed.
#include <QFile>

#include "platform/PropertyList.h"
#include "support/Fixture.h"
#include "support/PreferencesWindow.h"

namespace {

// Where the general pane's controls sit, from the top left that xdotool
// gives for its window (the tab bar above the pane).
const QPoint kRecordGetLatex(400, 35);
const QPoint kSaveGetLatex(512, 35);
const QPoint kStartAtLoginSwitch(257, 179);
const QPoint kRecordOpenApp(400, 145);
const QPoint kSaveOpenApp(512, 145);

// The capture shortcut brings up the selection overlay (the only window then).
// The keys are grabbed a moment after the icon shows: press until it opens.
bool overlayOpensWith(const Desktop &desktop, const AppProcess &app, const QString &keys)
{
    for (int press = 0; press < 8; ++press) {
        desktop.key(keys);
        if (waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 2s))
            return true;
    }
    return false;
}

void closeOverlay(const Desktop &desktop, const AppProcess &app)
{
    desktop.key(QStringLiteral("Escape"));
    waitUntil([&] { return app.visibleWindows().isEmpty(); }, 10s);
}

// The user-defaults file (empty when missing or unreadable).
QVariantMap recordedDefaults(const Desktop &desktop)
{
    const auto read = PropertyList::readFile(desktop.configHome() + u'/' + kBundle + u'/' + kBundle
                                             + QStringLiteral(".plist"));
    return read ? read.value().toMap() : QVariantMap();
}

} // namespace

using PreferencesEndToEnd = SignedInEndToEndTest;

TEST_F(PreferencesEndToEnd, ARecordedCaptureShortcutWorksAtOnceAndAfterARestartAndStartAtLoginWritesTheEntry)
{
    const QString autostart = desktop.configHome() + QStringLiteral("/autostart/") + kBundle + QStringLiteral(".desktop");

    {
        AppProcess app(desktop, resources);
        launchSignedIn(desktop, app);
        const std::optional<quint64> window =
            openPreferencesFromTheStatusMenu(desktop, app, QStringLiteral("e2e-preferences"));
        ASSERT_TRUE(window) << app.output().toStdString();
        EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-preferences-general")).isEmpty());

        // Every tab: the title follows (Ctrl+Tab moves to the next one).
        const QStringList titles{"Formatting", "Image Export", "PDF Export", "Advanced Settings", "Account", "General"};
        for (const QString &title : titles) {
            desktop.key(QStringLiteral("ctrl+Tab"));
            EXPECT_TRUE(waitUntil([&] { return desktop.windowName(*window) == title; }, 5s))
                << desktop.windowName(*window).toStdString();
            desktop.screenshot(QStringLiteral("e2e-preferences-tab-") + QString(title).replace(' ', '-').toLower());
            // The tallest pane scrolls, so its window fits the 800 pixels of the screen.
            const QRect shown = desktop.absoluteGeometry(*window);
            EXPECT_GE(shown.top(), 0) << title.toStdString();
            EXPECT_LE(shown.bottom(), 799) << title.toStdString();
        }
        // The tall formatting pane moved and resized the window: look again.
        const QRect client = desktop.windowGeometry(*window);

        // Record Ctrl+Alt+K for Get LaTeX and save it.
        desktop.click(client.topLeft() + kRecordGetLatex);
        desktop.waitUntilQuiet();
        desktop.key(QStringLiteral("ctrl+alt+k"));
        EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-preferences-recorded")).isEmpty());
        desktop.click(client.topLeft() + kSaveGetLatex);
        EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-preferences-saved")).isEmpty());

        // Start at login on, then off again.
        desktop.click(client.topLeft() + kStartAtLoginSwitch);
        EXPECT_TRUE(waitUntil([&] { return QFile::exists(autostart); }, 5s));
        QFile entry(autostart);
        ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"") + AppProcess::executable() + QStringLiteral("\"")))
            << text.toStdString();
        desktop.screenshot(QStringLiteral("e2e-preferences-start-at-login"));
        desktop.click(client.topLeft() + kStartAtLoginSwitch);
        EXPECT_TRUE(waitUntil([&] { return !QFile::exists(autostart); }, 5s));

        // Closed, and the new shortcut opens the overlay at once.
        desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowclose"), QString::number(*window)});
        ASSERT_TRUE(waitUntil([&] { return app.visibleWindows().isEmpty(); }, 10s)) << app.output().toStdString();
        ASSERT_TRUE(overlayOpensWith(desktop, app, QStringLiteral("ctrl+alt+k"))) << app.output().toStdString();
        EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-preferences-new-shortcut-overlay")).isEmpty());
        closeOverlay(desktop, app);
        app.stop();
    }

    // After a restart the stored shortcut is grabbed again; the old one is not.
    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);
    ASSERT_TRUE(overlayOpensWith(desktop, app, QStringLiteral("ctrl+alt+k"))) << app.output().toStdString();
    closeOverlay(desktop, app);
    desktop.key(QStringLiteral("ctrl+super+m"));
    // The shortcut that works opens the overlay within two seconds: a
    // bounded wait for an overlay that must not come.
    EXPECT_FALSE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 2s));
    EXPECT_TRUE(app.isRunning());
}

// On a French keyboard the keys typed A and M are the US Q and semicolon
// keys: what is recorded is the key pressed, shown as the layout names it,
// and that key triggers the shortcut (xdotool presses the key that types
// the symbol it is given in the current layout).
TEST_F(PreferencesEndToEnd, ShortcutsRecordedOnAFrenchKeyboardKeepTheKeysPressed)
{
    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);
    const std::optional<quint64> window = openPreferencesFromTheStatusMenu(desktop, app);
    ASSERT_TRUE(window) << app.output().toStdString();
    const QRect client = desktop.windowGeometry(*window);
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-preferences-us-default")).isEmpty());
    // Switched while the pane is open: the default stays on its key, which
    // the French layout names ",".
    ASSERT_EQ(desktop.run(QStringLiteral("setxkbmap"), {QStringLiteral("fr")}).exitCode, 0);
    desktop.waitUntilQuiet();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-preferences-fr-default")).isEmpty());

    // A row recorded with keys and saved: the key code its row stores.
    const auto record = [&](QPoint recordButton, const QString &keys, QPoint saveButton, const char *storedKey,
                            int expected, const QString &shot) {
        desktop.click(client.topLeft() + recordButton);
        desktop.waitUntilQuiet();
        desktop.key(keys);
        EXPECT_FALSE(desktop.screenshot(shot).isEmpty());
        desktop.click(client.topLeft() + saveButton);
        EXPECT_TRUE(waitUntil([&] { return recordedDefaults(desktop).value(storedKey).toInt() == expected; }, 10s))
            << storedKey << " " << recordedDefaults(desktop).value(storedKey).toInt();
    };
    record(kRecordGetLatex, QStringLiteral("ctrl+super+a"), kSaveGetLatex, "getLatexHotKeyKey", 12,
           QStringLiteral("e2e-preferences-fr-recorded-a"));
    EXPECT_EQ(recordedDefaults(desktop).value("getLatexHotKeyModifiersKey").toInt(), 4352);
    record(kRecordOpenApp, QStringLiteral("ctrl+super+m"), kSaveOpenApp, "openAppHotKeyKey", 41,
           QStringLiteral("e2e-preferences-fr-recorded-m"));
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-preferences-fr-saved")).isEmpty());

    // The key beside left Shift ("<" here, key code 94) has no Carbon code:
    // refused, and the recording goes on until it is cancelled.
    desktop.click(client.topLeft() + kRecordGetLatex);
    desktop.waitUntilQuiet();
    desktop.key(QStringLiteral("ctrl+super+94"));
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-preferences-fr-iso-key-refused")).isEmpty());
    desktop.click(client.topLeft() + kRecordGetLatex);
    desktop.waitUntilQuiet();
    EXPECT_EQ(recordedDefaults(desktop).value("getLatexHotKeyKey").toInt(), 12);

    // The keys pressed trigger them; Q (on the US A key) does nothing.
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowclose"), QString::number(*window)});
    ASSERT_TRUE(waitUntil([&] { return app.visibleWindows().isEmpty(); }, 10s)) << app.output().toStdString();
    desktop.key(QStringLiteral("ctrl+super+q"));
    EXPECT_FALSE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 2s));
    ASSERT_TRUE(overlayOpensWith(desktop, app, QStringLiteral("ctrl+super+a"))) << app.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-preferences-fr-overlay")).isEmpty());
    closeOverlay(desktop, app);
    ASSERT_TRUE(openWithHotKey(desktop, app, QStringLiteral("ctrl+super+m"))) << app.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-preferences-fr-open-app")).isEmpty());
    EXPECT_TRUE(app.isRunning());
}
