// Settings that cannot be kept are said: the settings folder made read-only
// under the running application (a read-only bind mount; skipped where the
// run may not mount), a preference changed in the general pane, and the
// desktop's notifications read off its bus. No notification server answers
// on this desktop: the notice is shown in the failure view as well.
#include <QDir>
#include <QProcess>
#include <cstdio>

#include "support/Fixture.h"
#include "support/PreferencesWindow.h"
#include "support/ResultScreens.h"

namespace {

// Where "Pop up on new Trov result" sits, from the top left that xdotool
// gives for the preferences window.
const QPoint kPopUpOnNewResult(36, 281);

int settingsWritesCommand(const QString &program, const QStringList &arguments)
{
    QProcess process;
    return runProcess(process, program, arguments, std::chrono::seconds(60)).exitCode;
}

// A folder made read-only in place (a bind mount over itself) while it lives.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString &folder) : m_folder(folder)
    {
        m_mounted = settingsWritesCommand(QStringLiteral("mount"), {QStringLiteral("--bind"), folder, folder}) == 0;
        if (m_mounted)
            m_readOnly = settingsWritesCommand(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), folder}) == 0;
    }
    ~ReadOnlyFolder()
    {
        if (m_mounted)
            settingsWritesCommand(QStringLiteral("umount"), {QStringLiteral("-l"), m_folder});
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;
    bool readOnly() const { return m_readOnly; }

private:
    QString m_folder;
    bool m_mounted = false;
    bool m_readOnly = false;
};

} // namespace

using SettingsWritesEndToEnd = SignedInEndToEndTest;

TEST_F(SettingsWritesEndToEnd, APreferenceThatCannotBeKeptIsSaidOnce)
{
    QProcess monitor;
    monitor.setProcessEnvironment(desktop.environment());
    monitor.start(QStringLiteral("dbus-monitor"),
                  {QStringLiteral("--session"), QStringLiteral("interface='org.freedesktop.Notifications',member='Notify'")});
    ASSERT_TRUE(monitor.waitForStarted());
    QString notified;
    const auto notifications = [&] {
        notified += QString::fromUtf8(monitor.readAllStandardOutput());
        return notified;
    };

    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);
    const QString folder = desktop.configHome() + QLatin1Char('/') + kBundle;
    ASSERT_TRUE(QDir(folder).exists());
    // Read-only once the window is open and the application idle: the
    // popover the window is opened from writes the settings too (the
    // history's state), and its notice would come first, at a moment that
    // depends on how fast the menu is walked.
    const std::optional<quint64> window = openPreferencesFromTheStatusMenu(desktop, app);
    ASSERT_TRUE(window) << app.output().toStdString();
    desktop.waitUntilQuiet();
    ReadOnlyFolder readOnly(folder);
    if (!readOnly.readOnly())
        GTEST_SKIP() << "this run cannot mount a folder read-only";
    const QRect client = desktop.windowGeometry(*window);
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-settings-read-only-general")).isEmpty());
    desktop.click(client.topLeft() + kPopUpOnNewResult); // unticked
    const QString said = QStringLiteral("Your settings could not be saved in ") + folder
        + QStringLiteral(": Read-only file system. Changes last until you quit.");
    ASSERT_TRUE(waitUntil([&] { return notifications().contains(said); }, 20s))
        << notifications().toStdString() << app.output().toStdString();
    const QString shownInApp = QStringLiteral("notice shown in the application's window: ") + said;
    ASSERT_TRUE(waitUntil([&] { return app.output().contains(shownInApp) && failureView(desktop, app); }, 20s))
        << app.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-settings-read-only-said-in-the-application")).isEmpty());
    desktop.waitUntilQuiet();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-settings-read-only-unticked")).isEmpty());
    // The log names the cause; the folder is there, so nothing "cannot create" it.
    EXPECT_TRUE(app.output().contains(QStringLiteral("Read-only file system"))) << app.output().toStdString();
    EXPECT_FALSE(app.output().contains(QStringLiteral("cannot create"))) << app.output().toStdString();
    for (const QString &line : app.output().split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("UserDefaults:")))
            std::printf("[settings] %s\n", qPrintable(line));

    // The same cause again is not said again.
    desktop.click(client.topLeft() + kPopUpOnNewResult); // ticked
    desktop.waitUntilQuiet();
    desktop.click(client.topLeft() + kPopUpOnNewResult); // unticked
    desktop.waitUntilQuiet();
    EXPECT_EQ(notifications().count(QStringLiteral("Your settings could not be saved")), 1) << notifications().toStdString();
    EXPECT_EQ(app.output().count(shownInApp), 1) << app.output().toStdString();
    app.stop();
    endProcess(monitor);
}
