/*
 * Checks which processes are listed as running instances, by starting this test executable again
 * on chosen displays. Each child runs only the ChildWaits case and sleeps until its Child object
 * kills it, while the parent looks for its process id in the list. Reading the display out of a
 * raw environment block is checked separately from a table.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include "platform/Bundle.h"
#include "platform/DesktopSession.h"
#include "platform/RunningApplications.h"
#include "support/WaitUntil.h"

using namespace vtt;

namespace {

// Set only for children; without it ChildWaits skips, so an ordinary run does not sleep for two
// minutes.
constexpr char kChildVariable[] = "VTT_RUNNING_APPLICATIONS_CHILD";

// Another process of this executable, on the desktop named.
struct Child {
    explicit Child(const QString &display)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        // The child starts from a copy of this process's environment, so having no display means
        // removing the variable.
        if (display.isEmpty())
            environment.remove(QStringLiteral("DISPLAY"));
        else
            environment.insert(QStringLiteral("DISPLAY"), display);
        process.setProcessEnvironment(environment);
        // The filter also keeps a child from running the cases that start children.
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=RunningApplications.ChildWaits")});
        process.waitForStarted(10000);
    }
    ~Child()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    bool listed() const
    {
        // Matched by process id, since this process and both children run the same executable.
        for (const RunningApplication &found : RunningApplications::withBundleIdentifier(Bundle::main().bundleIdentifier()))
            if (found.processIdentifier == process.processId())
                return true;
        return false;
    }
    QProcess process;
};

} // namespace

// The process the cases below start; stands still until it is killed.
TEST(RunningApplications, ChildWaits)
{
    if (qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP() << "only as the child of another case";
    QThread::sleep(120);
}

TEST(RunningApplications, TheDisplayIsReadFromAProcessEnvironment)
{
    // The lengths are given because the blocks contain NUL bytes, where a plain C string would
    // end. A value may end at a NUL or with the block, and XDISPLAY must not match.
    const struct {
        QByteArray environment;
        QByteArray display;
    } cases[] = {
        {QByteArray("HOME=/h\0DISPLAY=:3\0PATH=/bin\0", 28), ":3"},
        {QByteArray("DISPLAY=:0.1", 12), ":0.1"},
        {QByteArray("XDISPLAY=:9\0HOME=/h\0", 20), ""},
        {QByteArray("DISPLAY=\0", 9), ""},
        {QByteArray(), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunningApplications::displayInEnvironment(c.environment), c.display) << c.environment.toStdString();
}

TEST(RunningApplications, OnlyInstancesOnTheSameDesktopAreListed)
{
    const QString display = qEnvironmentVariable("DISPLAY");
    Child here(display);
    // Gives a name other than ours: ":0" becomes ":0:9".
    Child elsewhere(display + QStringLiteral(":9"));
    // A child that failed to start would be missing from the list too, and the check on elsewhere
    // would pass for nothing.
    ASSERT_EQ(here.process.state(), QProcess::Running);
    ASSERT_EQ(elsewhere.process.state(), QProcess::Running);
    // The child's environment can be read once it has executed.
    EXPECT_TRUE(test::waitUntil([&] { return here.listed(); }));
    EXPECT_FALSE(elsewhere.listed());
    // ":0" and ":0.0" name one display.
    if (display.contains(QLatin1Char(':'))) {
        // Normalized first, as adding the suffix directly would turn ":0.0" into ":0.0.0".
        const QString screenZero = QString::fromLatin1(DesktopSession::normalizedDisplay(display.toLatin1())) + QStringLiteral(".0");
        Child withScreen(screenZero);
        EXPECT_TRUE(test::waitUntil([&] { return withScreen.listed(); })) << screenZero.toStdString();
    }
    for (const RunningApplication &found : RunningApplications::withBundleIdentifier(Bundle::main().bundleIdentifier()))
        EXPECT_NE(found.processIdentifier, elsewhere.process.processId());
}
