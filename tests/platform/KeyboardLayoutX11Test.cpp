// The keyboard layout on a real X server: a layout switch (setxkbmap, as a
// desktop's layout switcher does) is told once the server has it, and keys
// are named in the new layout. The shared server gets its US layout back.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>

#include "platform/KeyboardLayout.h"
#include "platform/NotificationCenter.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace vtt::test;

TEST(KeyboardLayoutX11, ALayoutSwitchIsToldAndKeysAreNamedInTheNewLayout)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    KeyboardLayout::watchForChanges();
    KeyboardLayout::watchForChanges(); // a second call watches nothing twice
    int told = 0;
    const NotificationCenter::Token token = NotificationCenter::defaultCenter().addObserver(
        KeyboardLayout::didChangeNotification, [&](const Notification &) { ++told; });
    struct Restore {
        ~Restore() { QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("us")}); }
    } restore;

    // The US Q position types a on a French keyboard.
    EXPECT_EQ(KeyboardLayout::characterForCarbonKeyCode(12), "q");
    ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("fr")}), 0);
    EXPECT_TRUE(waitUntil([&] { return told > 0; }));
    EXPECT_EQ(KeyboardLayout::characterForCarbonKeyCode(12), "a");
    // The several notifies of one switch are told once.
    QCoreApplication::processEvents();
    EXPECT_EQ(told, 1);

    told = 0;
    ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("us")}), 0);
    EXPECT_TRUE(waitUntil([&] { return told > 0; }));
    EXPECT_EQ(KeyboardLayout::characterForCarbonKeyCode(12), "q");
    NotificationCenter::defaultCenter().removeObserver(token);
}
