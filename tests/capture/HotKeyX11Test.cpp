// Global hot keys against a real X server: grabs made through Qt's
// connection, keys played by a second client with XTest.
#include <gtest/gtest.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QtGui/qguiapplication_platform.h>
#include <cstdio>
#include <memory>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include "capture/HotKey.h"
#include "foundation/Keys.h"
#include "support/WaitUntil.h"

using namespace vtt;

namespace {

int s_lastError = 0;
int recordError(Display *, XErrorEvent *event)
{
    s_lastError = event->error_code;
    return 0;
}

// Counts the raw presses of one key code that reach the root window.
class PressCounter : public QAbstractNativeEventFilter {
public:
    explicit PressCounter(unsigned keycode) : m_keycode(keycode) { qApp->installNativeEventFilter(this); }
    ~PressCounter() override { qApp->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        auto *event = static_cast<xcb_generic_event_t *>(message);
        if (type == "xcb_generic_event_t" && (event->response_type & 0x7f) == XCB_KEY_PRESS &&
            reinterpret_cast<xcb_key_press_event_t *>(event)->detail == m_keycode)
            ++presses;
        return false;
    }
    int presses = 0;

private:
    unsigned m_keycode;
};

class HotKeyX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        int eventBase, errorBase, major, minor;
        ASSERT_TRUE(XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor));
        XSetErrorHandler(recordError);
        control = XKeysymToKeycode(display, XK_Control_L);
        super = XKeysymToKeycode(display, XK_Super_L);
        m = XKeysymToKeycode(display, XK_m);
        numLock = XKeysymToKeycode(display, XK_Num_Lock);
        // F12 without modifiers ends every played sequence: once its release
        // has arrived, every event before it has been handled.
        sentinel = std::make_unique<HotKey>(111, 0, nullptr, [this] { ++sentinels; });
    }

    void TearDown() override
    {
        sentinel.reset();
        if (display)
            XCloseDisplay(display);
    }

    void key(unsigned keycode, bool down)
    {
        XTestFakeKeyEvent(display, keycode, down, CurrentTime);
    }

    void pressCaptureCombo()
    {
        key(control, true);
        key(super, true);
        key(m, true);
    }
    void releaseCaptureCombo()
    {
        key(m, false);
        key(super, false);
        key(control, false);
    }

    // Plays the sentinel and waits until it has come through.
    void settle()
    {
        const int expected = sentinels + 1;
        const unsigned f12 = XKeysymToKeycode(display, XK_F12);
        key(f12, true);
        key(f12, false);
        XSync(display, False);
        ASSERT_TRUE(test::waitUntil([&] { return sentinels >= expected; }));
    }

    bool grabbableByAnotherClient(unsigned keycode, unsigned modifiers)
    {
        s_lastError = 0;
        XGrabKey(display, static_cast<int>(keycode), modifiers, DefaultRootWindow(display), False, GrabModeAsync,
                 GrabModeAsync);
        XSync(display, False);
        const bool grabbed = s_lastError == 0;
        XUngrabKey(display, static_cast<int>(keycode), modifiers, DefaultRootWindow(display));
        XSync(display, False);
        return grabbed;
    }

    Display *display = nullptr;
    unsigned control = 0, super = 0, m = 0, numLock = 0;
    std::unique_ptr<HotKey> sentinel;
    int sentinels = 0;
    int downs = 0;
    int ups = 0;
};

} // namespace

TEST_F(HotKeyX11, CtrlSuperMRunsKeyDownAndKeyUpOnce)
{
    HotKey hotKey(46, 4352, [&] { ++downs; }, [&] { ++ups; });
    ASSERT_NE(HotKeysController::boxForHotKey(hotKey)->carbonEventHotKey, nullptr);
    pressCaptureCombo();
    releaseCaptureCombo();
    settle();
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
    // Ctrl+M alone is not the combination.
    key(control, true);
    key(m, true);
    key(m, false);
    key(control, false);
    settle();
    EXPECT_EQ(downs, 1);
}

TEST_F(HotKeyX11, WorksWithNumLockAndCapsLockOn)
{
    HotKey hotKey(46, 4352, [&] { ++downs; }, [&] { ++ups; });
    const unsigned capsLock = XKeysymToKeycode(display, XK_Caps_Lock);
    for (unsigned lock : {numLock, capsLock}) {
        key(lock, true);
        key(lock, false);
        pressCaptureCombo();
        releaseCaptureCombo();
        key(lock, true); // off again
        key(lock, false);
    }
    settle();
    EXPECT_EQ(downs, 2);
    EXPECT_EQ(ups, 2);
}

TEST_F(HotKeyX11, HoldingTheKeysGivesOnePressAndOneRelease)
{
    HotKey hotKey(46, 4352, [&] { ++downs; }, [&] { ++ups; });
    PressCounter raw(m);
    XkbSetAutoRepeatRate(display, XkbUseCoreKbd, 20, 10); // repeat fast while held
    pressCaptureCombo();
    XSync(display, False);
    // Held until the server has repeated the key a few times.
    const bool repeated = test::waitUntil([&] { return raw.presses >= 4; });
    releaseCaptureCombo();
    settle();
    XkbSetAutoRepeatRate(display, XkbUseCoreKbd, 660, 40);
    XSync(display, False);
    EXPECT_TRUE(repeated);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
}

TEST_F(HotKeyX11, PausedKeyRunsNothingAndStaysGrabbed)
{
    HotKey hotKey(46, 4352, [&] { ++downs; }, [&] { ++ups; });
    hotKey.isPaused = true;
    pressCaptureCombo();
    releaseCaptureCombo();
    settle();
    EXPECT_EQ(downs + ups, 0);
    EXPECT_FALSE(grabbableByAnotherClient(m, ControlMask | Mod4Mask));
}

TEST_F(HotKeyX11, DroppingTheHotKeyUngrabsIt)
{
    auto hotKey = std::make_unique<HotKey>(46, 4352, [&] { ++downs; }, [&] { ++ups; });
    EXPECT_FALSE(grabbableByAnotherClient(m, ControlMask | Mod4Mask | Mod2Mask));
    hotKey.reset();
    pressCaptureCombo();
    releaseCaptureCombo();
    settle();
    EXPECT_EQ(downs + ups, 0);
    for (unsigned locks : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
        EXPECT_TRUE(grabbableByAnotherClient(m, ControlMask | Mod4Mask | locks)) << locks;
}

TEST_F(HotKeyX11, CombinationHeldByAnotherClientIsRefusedAndNeverFires)
{
    const Window root = DefaultRootWindow(display);
    XGrabKey(display, static_cast<int>(m), ControlMask | Mod4Mask, root, False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    {
        HotKey hotKey(46, 4352, [&] { ++downs; }, [&] { ++ups; });
        EXPECT_EQ(HotKeysController::boxForHotKey(hotKey)->carbonEventHotKey, nullptr);
        pressCaptureCombo();
        releaseCaptureCombo();
        settle();
        EXPECT_EQ(downs + ups, 0);
    }
    XUngrabKey(display, static_cast<int>(m), ControlMask | Mod4Mask, root);
    XSync(display, False);
    // The refused grab left none of its lock variants behind.
    EXPECT_TRUE(grabbableByAnotherClient(m, ControlMask | Mod4Mask | Mod2Mask));
}

// What the signed-in flow's retry does: the hot key made again while the
// other client holds one variant of the combination (Num Lock on) is
// refused again, and once the client lets go the next one has it all.
TEST_F(HotKeyX11, ACombinationAnotherClientLetsGoIsHadByTheNextTry)
{
    const Window root = DefaultRootWindow(display);
    XGrabKey(display, static_cast<int>(m), ControlMask | Mod4Mask | Mod2Mask, root, False, GrabModeAsync,
             GrabModeAsync);
    XSync(display, False);
    auto hotKey = std::make_unique<HotKey>(46, 4352, [&] { ++downs; }, [&] { ++ups; });
    EXPECT_EQ(HotKeysController::boxForHotKey(*hotKey)->carbonEventHotKey, nullptr);
    hotKey = std::make_unique<HotKey>(46, 4352, [&] { ++downs; }, [&] { ++ups; });
    EXPECT_EQ(HotKeysController::boxForHotKey(*hotKey)->carbonEventHotKey, nullptr);

    XUngrabKey(display, static_cast<int>(m), ControlMask | Mod4Mask | Mod2Mask, root);
    XSync(display, False);
    hotKey = std::make_unique<HotKey>(46, 4352, [&] { ++downs; }, [&] { ++ups; });
    ASSERT_NE(HotKeysController::boxForHotKey(*hotKey)->carbonEventHotKey, nullptr);
    pressCaptureCombo();
    releaseCaptureCombo();
    key(numLock, true); // the variant the other client held
    key(numLock, false);
    pressCaptureCombo();
    releaseCaptureCombo();
    key(numLock, true);
    key(numLock, false);
    settle();
    EXPECT_EQ(downs, 2);
    EXPECT_EQ(ups, 2);
    EXPECT_FALSE(grabbableByAnotherClient(m, ControlMask | Mod4Mask | Mod2Mask));
}

TEST_F(HotKeyX11, SecondHotKeyForAHeldCombinationLeavesTheFirstAlone)
{
    HotKey first(46, 4352, [&] { ++downs; }, [&] { ++ups; });
    {
        HotKey second(46, 4352);
        EXPECT_NE(HotKeysController::boxForHotKey(second)->carbonEventHotKey, nullptr);
    }
    pressCaptureCombo();
    releaseCaptureCombo();
    settle();
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
}

TEST_F(HotKeyX11, KeysAreNamedByTheServersLayout)
{
    EXPECT_EQ(keyCharacterForKeyCode(0), "a");
    EXPECT_EQ(keyCharacterForKeyCode(46), "m");
    EXPECT_EQ(keyCharacterForKeyCode(83), "1");
    EXPECT_EQ(keyCharacterForKeyCode(122), "");
}

namespace {

constexpr char kExitChild[] = "VTT_HOT_KEY_EXIT_CHILD";

// Whether a client of its own can grab Ctrl+Super+M now (nobody else holds it).
bool captureComboIsFree()
{
    Display *other = XOpenDisplay(nullptr);
    if (!other)
        return false;
    XSetErrorHandler(recordError);
    s_lastError = 0;
    const int m = XKeysymToKeycode(other, XK_m);
    XGrabKey(other, m, ControlMask | Mod4Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    const bool free = s_lastError == 0;
    XCloseDisplay(other);
    return free;
}

// Run when the application object is destroyed, after the ends of what was
// made after it was registered (Qt's post routines run newest first).
void reportGrabAtTheApplicationsEnd()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    const bool connected = x11 && x11->connection() && !xcb_connection_has_error(x11->connection());
    std::printf("at the application's end: application %s, grab %s\n", connected ? "connected" : "gone",
                captureComboIsFree() ? "released" : "held");
    std::fflush(stdout);
}

} // namespace

// The process HotKeyX11Exit starts: a hot key still grabbed when main returns.
TEST(HotKeyX11ExitChild, LeavesTheCaptureKeyGrabbed)
{
    if (qEnvironmentVariableIsEmpty(kExitChild))
        GTEST_SKIP() << "run by HotKeyX11Exit only";
    qAddPostRoutine(reportGrabAtTheApplicationsEnd); // before the hot key's center exists
    auto *held = new HotKey(46, 4352); // never destroyed, as a process-wide one
    ASSERT_NE(HotKeysController::boxForHotKey(*held)->carbonEventHotKey, nullptr);
}

// The X11 center gives its grabs back while the application object still
// exists, over Qt's connection that is still open; not among the static
// destructors, after that connection was closed and freed.
TEST(HotKeyX11Exit, AGrabHeldAtExitIsReleasedBeforeTheApplicationGoes)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kExitChild), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=HotKeyX11ExitChild.LeavesTheCaptureKeyGrabbed")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("at the application's end: application connected, grab released")))
        << output.toStdString() << QString::fromLocal8Bit(child.readAllStandardError()).toStdString();
}
