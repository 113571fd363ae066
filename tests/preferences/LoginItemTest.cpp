// The autostart entry behind "start at login": written in one step, read
// back, disabled entries count as off, a quoted program path.
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "platform/LoginItem.h"
#include "support/TempHome.h"

using namespace vtt;

namespace {

// A file that cannot be opened gives a null string, so a missing entry fails the text comparison
// instead of stopping the test.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// ASSERT_TRUE returns from this helper only; the calling test runs on after a failed open. The
// QFile closes on return, so the text is on disk before the caller reads the entry.
void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

} // namespace

TEST(LoginItem, WritesReadsAndRemovesItsEntry)
{
    test::TempHome home;
    // The program path holds a space and a dollar sign, both of which need quoting in an Exec
    // line.
    LoginItem item(QStringLiteral("org.example.tool"), QStringLiteral("Example Tool"),
                   QStringLiteral("/opt/My Tools/run$it"));
    EXPECT_EQ(item.entryPath(), QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                    + "/autostart/org.example.tool.desktop");
    EXPECT_FALSE(item.startAtLogin());
    ASSERT_TRUE(item.setStartAtLogin(true).isSuccess());
    EXPECT_TRUE(item.startAtLogin());
    // The four backslashes in this literal are two in the file. Reading the desktop entry value
    // halves them to one, and that one escapes the dollar sign inside the quotes, which gives
    // run$it again.
    EXPECT_EQ(readAll(item.entryPath()),
              "[Desktop Entry]\nType=Application\nName=Example Tool\nExec=\"/opt/My Tools/run\\\\$it\"\n"
              "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
    // Nothing is left beside it.
    EXPECT_EQ(QDir(QFileInfo(item.entryPath()).path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"org.example.tool.desktop"});

    ASSERT_TRUE(item.setStartAtLogin(false).isSuccess());
    EXPECT_FALSE(QFile::exists(item.entryPath()));
    EXPECT_FALSE(item.startAtLogin());
    // Turning it off with no entry on disk still has to succeed.
    EXPECT_TRUE(item.setStartAtLogin(false).isSuccess());
}

TEST(LoginItem, AnEntryDisabledInTheDesktopSettingsCountsAsOff)
{
    test::TempHome home;
    LoginItem item(QStringLiteral("org.example.tool"));
    // Switching on first also creates the autostart directory, which writeText needs because QFile
    // does not create directories.
    ASSERT_TRUE(item.setStartAtLogin(true).isSuccess());
    // A missing enabled key counts as on, and Hidden=true counts only in the [Desktop Entry]
    // group: the last case has it under another group and stays on.
    const struct {
        QByteArray text;
        bool on;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=x\n", true},
        {"[Desktop Entry]\nHidden=true\n", false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nExec=x\n[Desktop Action other]\nHidden=true\n", true},
    };
    for (const auto &c : cases) {
        // The same item is asked after each rewrite, so its answer has to come from the file and
        // not from the earlier setStartAtLogin(true).
        writeText(item.entryPath(), c.text);
        EXPECT_EQ(item.startAtLogin(), c.on) << c.text.toStdString();
    }
}
