/*
 * Tests two test helpers: TempHome, which points the XDG folders at its own home until it is
 * destroyed, and waitUntil, which runs the event loop until a condition holds or time runs out.
 */
#include <QDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "support/TempHome.h"
#include "support/WaitUntil.h"

#include <QTimer>

using namespace vtt::test;

TEST(TestSupport, TempHomeRedirectsAndRestoresXdgFolders)
{
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    {
        TempHome home;
        EXPECT_EQ(QString::fromUtf8(qgetenv("XDG_DATA_HOME")), home.dataHome());
        EXPECT_TRUE(QDir(home.configHome()).exists());
        EXPECT_NE(qgetenv("HOME"), QByteArray(qgetenv("USER").isEmpty() ? "/root" : "/home/" + qgetenv("USER")));
    }
    EXPECT_EQ(qgetenv("XDG_DATA_HOME"), before);
}

TEST(TestSupport, WaitUntilSpinsTheEventLoop)
{
    bool fired = false;
    // The timer fires only if the wait processes events.
    QTimer::singleShot(20, [&] { fired = true; });
    EXPECT_TRUE(waitUntil([&] { return fired; }));
    EXPECT_FALSE(waitUntil([] { return false; }, std::chrono::milliseconds(30)));
}
