// The general pane offscreen: shortcuts recorded through its key monitor and
// handed to the signed-in flow's install operations, the refusal of a
// shortcut another program holds, the enable switches, the behaviour
// checkboxes and the start-at-login switch over the autostart entry.
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QFile>
#include <QKeyEvent>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "PreferencesTestSupport.h"
#include "foundation/DefaultsKeys.h"
#include "platform/HotKeyCenter.h"
#include "platform/KeyboardLayout.h"
#include "platform/NotificationCenter.h"
#include "platform/ToggleSwitch.h"
#include "settings/MainSettingsViewController.h"
#include "support/TempHome.h"

using namespace vtt;
using namespace vtt::test;

namespace {

// Where the desktop looks for autostart entries (Qt's test folders here).
QString configHome() { return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation); }

// The sum of two Carbon modifier bits: 256, Carbon's command bit, stands for Ctrl, and 4096, its
// control bit, stands for Super.
constexpr std::uint32_t kCommandControl = 4352; // Ctrl+Super here
// The Carbon code of the K position. Carbon codes number physical positions, not letters, which is
// why a layout can name the same code differently.
constexpr std::uint32_t kKeyK = 40;

// Puts the pane between two fakes: a signed-in flow that records each install, and a hot key
// centre that tells which combinations are grabbed. A test shows the pane with makePane or
// paneForCase, sends key presses to its window, and then compares the labels, the stored defaults,
// the flow's installs and the centre's grabs.
class GeneralSettingsPane : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake centre has to be current before installStored below, so that the stored
        // shortcuts are grabbed there.
        HotKeyCenter::setCurrent(&center);
        UserDefaults &defaults = ApplicationController::userDefaults();
        // Stored values would win over the registered ones. With all of these gone, each test
        // starts from the same shortcuts, switches and checkboxes.
        for (const auto key :
             {DefaultsKey::getLatexHotKeyKey, DefaultsKey::getLatexHotKeyModifiersKey, DefaultsKey::latexEditorHotKeyKey,
              DefaultsKey::latexEditorHotKeyModifiersKey, DefaultsKey::textEditorHotKeyKey,
              DefaultsKey::textEditorHotKeyModifiersKey, DefaultsKey::openAppHotKeyKey,
              DefaultsKey::openAppHotKeyModifiersKey, DefaultsKey::getLatexShortcutEnabledKey,
              DefaultsKey::latexEditorShortcutEnabledKey, DefaultsKey::markdownEditorShortcutEnabledKey,
              DefaultsKey::openAppShortcutEnabledKey, DefaultsKey::hideWindowOnScreenCaptureKey,
              DefaultsKey::popUpWindowOnNewResultKey, DefaultsKey::alwaysOnTopInDetachedStateKey})
            defaults.removeObject(QString(key));
        // Without a stored false the pane takes its opening for the first launch and switches
        // start at login on, which would write an autostart entry in every test.
        defaults.setBool(QString(DefaultsKey::firstLaunchKey), false);
        ApplicationController::registerDefaults();
        // Comes after registerDefaults, since it is the registered combinations that are to be
        // installed and grabbed.
        flow->installStored();
    }
    // Also called by hand from paneForCase, so it has to bear running more than once in a test.
    // The pane is destroyed while the fake centre is still the current one.
    void TearDown() override
    {
        pane.reset();
        flow.reset();
        HotKeyCenter::setCurrent(nullptr);
        // The environment belongs to the process: a layout left here would name the keys of the
        // next test.
        qunsetenv("XKB_DEFAULT_LAYOUT");
    }

    // One case of a table: a fresh flow and pane, named by that XKB layout
    // (offscreen, XKB's default layout stands for the server's).
    MainSettingsViewController &paneForCase(const char *layout = "us")
    {
        // Google Test runs TearDown and SetUp once for a test, not for each row of a table, so
        // they are repeated here. The new flow has to stand before SetUp, which calls
        // installStored on it, and its list of installs starts empty.
        TearDown();
        flow = std::make_shared<FakeSignedInFlow>();
        SetUp();
        // Set after TearDown, which unsets it, and before the pane is made, so that its labels are
        // named by this layout from the start.
        qputenv("XKB_DEFAULT_LAYOUT", layout);
        return makePane();
    }

    MainSettingsViewController &makePane()
    {
        std::shared_ptr<AppFlow> active = flow;
        // The pane gets a function, not the flow itself. It reads activeFlow at each call, so a
        // test can take the flow away from a pane that is already open.
        pane = std::make_unique<MainSettingsViewController>([this]() -> std::shared_ptr<AppFlow> { return activeFlow; });
        // Assigned before the view is shown, because showing the pane already calls on the flow.
        activeFlow = active;
        pane->view()->show();
        return *pane;
    }

    // A key press as it reaches the pane's window.
    void press(int key, Qt::KeyboardModifiers modifiers)
    {
        // A widget has a window handle once it has been shown, so makePane must have run. The
        // assertion leaves this helper only; the test itself goes on with the failure recorded.
        QWindow *window = pane->view()->window()->windowHandle();
        ASSERT_TRUE(window);
        // QTest gives the event no native scan code, so the pane has just the Qt key to go by.
        // Tests about physical positions use pressPhysical.
        QTest::keyPress(window, Qt::Key(key), modifiers);
    }

    // A key press as X delivers it: the key code of the physical key (its
    // native scan code) with the symbol and text the layout gives it.
    void pressPhysical(std::uint32_t scanCode, int key, const QString &text, Qt::KeyboardModifiers modifiers)
    {
        QWindow *window = pane->view()->window()->windowHandle();
        ASSERT_TRUE(window);
        // The two zeros are the native virtual key and the native modifiers; the scan code is the
        // one native value given. sendEvent delivers before it returns, so a label can be checked
        // on the next line.
        QKeyEvent event(QEvent::KeyPress, key, modifiers, scanCode, 0, 0, text);
        QCoreApplication::sendEvent(window, &event);
    }

    // Members are destroyed in reverse order, so the temporary home and the centre outlive the
    // flow and the pane that use them.
    TempHome home;
    FakeHotKeyCenter center;
    std::shared_ptr<FakeSignedInFlow> flow = std::make_shared<FakeSignedInFlow>();
    // What the pane is told is the current flow. A test resets it to stand for being signed out,
    // while flow above keeps the object for the checks.
    std::shared_ptr<AppFlow> activeFlow;
    std::unique_ptr<MainSettingsViewController> pane;
};

} // namespace

TEST_F(GeneralSettingsPane, ShowsTheStoredShortcutsSwitchesAndTexts)
{
    // Nothing is stored but the first-launch flag, so these are the registered defaults:
    // Ctrl+Super with M, L, N and O, and all four shortcuts enabled.
    MainSettingsViewController &p = makePane();
    EXPECT_EQ(p.getLatexShortcutLabel->text(), "Ctrl+Super+M");
    EXPECT_EQ(p.latexEditorShortcutLabel->text(), "Ctrl+Super+L");
    EXPECT_EQ(p.markdownEditorShortcutLabel->text(), "Ctrl+Super+N");
    EXPECT_EQ(p.openAppShortcutLabel->text(), "Ctrl+Super+O");
    EXPECT_EQ(p.getLatexShortcutTitle->text(), "Get LaTeX Shortcut:");
    EXPECT_EQ(p.openEditorMarkdownShortcutTitle->text(), "Open Editor (Markdown) Shortcut:");
    EXPECT_EQ(p.startAtLoginTitle->text(), "Start at Login:");
    EXPECT_EQ(p.behaviorHeadLabel->text(), "Widget Behavior");
    EXPECT_EQ(p.hideWindowOnScreenCaptureCheckbox->text(), "Hide widget on screen capture");
    EXPECT_EQ(p.popUpWindowOnNewResultCheckbox->text(), "Pop up on new Trov result");
    for (QPushButton *record : {p.recordGetLatexShortcutButton.data(), p.recordOpenAppShortcutButton.data()}) {
        EXPECT_EQ(record->text(), "Record Shortcut");
        EXPECT_TRUE(record->isEnabled());
    }
    // A row's Save button appears while that row is recording; its text is set before that.
    EXPECT_TRUE(p.saveGetLatexShortcutButton->isHidden());
    EXPECT_EQ(p.saveGetLatexShortcutButton->text(), "Save");
    for (ToggleSwitch *toggle : {p.getLatexEnabledSwitch.data(), p.openEditorLatexEnabledSwitch.data(),
                                 p.openEditorMarkdownEnabledSwitch.data(), p.openAppEnabledSwitch.data()})
        EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(p.hideWindowOnScreenCaptureCheckbox->isChecked());
    EXPECT_TRUE(p.popUpWindowOnNewResultCheckbox->isChecked());
    EXPECT_TRUE(p.alwaysOnTopInDetachedModeCheckbox->isHidden());
    EXPECT_FALSE(p.startAtLoginSwitch->isChecked());
    EXPECT_TRUE(p.messageLabel->isHidden());
    EXPECT_TRUE(p.recordingHintLabel->isHidden());
    // Opening the pane has the flow try the refused grabs again.
    EXPECT_EQ(flow->refusedRetries, 1);
}

// Recording is two things that can come apart: the mode, which says which row records, and the key
// monitor, which catches the presses. The test follows both through a start, a language change, a
// hidden tab and a cancel.
TEST_F(GeneralSettingsPane, OneRowRecordsAtATimeAndCancelEndsIt)
{
    MainSettingsViewController &p = makePane();
    p.recordLatexEditorShortcutButton->click();
    EXPECT_EQ(p.mode(), MainSettingsViewController::RecordingMode::latexEditor);
    EXPECT_TRUE(p.hasKeyMonitor());
    EXPECT_EQ(p.recordLatexEditorShortcutButton->text(), "Cancel");
    EXPECT_FALSE(p.recordGetLatexShortcutButton->isEnabled());
    EXPECT_FALSE(p.recordOpenAppShortcutButton->isEnabled());
    EXPECT_FALSE(p.saveLatexEditorShortcutButton->isHidden());
    EXPECT_TRUE(p.saveGetLatexShortcutButton->isHidden());
    // A combination another program holds never reaches the recorder: it says so while it waits.
    EXPECT_FALSE(p.recordingHintLabel->isHidden());
    EXPECT_EQ(p.recordingHintLabel->text(),
              "Nothing happens when you press it? Another program may be using that combination.");
    // The flow is told which row records by the name of that row's enabled key, and gets an empty
    // name when recording ends.
    EXPECT_EQ(flow->shortcutBeingRecorded, "latexEditorShortcutEnabledKey");

    // Another row's record button changes nothing; a language change keeps the one monitor.
    p.recordShortcutClicked(p.recordGetLatexShortcutButton);
    EXPECT_EQ(p.mode(), MainSettingsViewController::RecordingMode::latexEditor);
    // localize sets the texts of a row that is recording too. Comparing the count shows that doing
    // so did not start a second monitor.
    const std::size_t monitors = EventMonitor::monitorCount();
    p.localize();
    EXPECT_EQ(EventMonitor::monitorCount(), monitors);
    EXPECT_EQ(p.recordLatexEditorShortcutButton->text(), "Cancel");

    // Leaving the tab drops the monitor but keeps the row recording.
    p.view()->hide();
    EXPECT_FALSE(p.hasKeyMonitor());
    EXPECT_EQ(p.mode(), MainSettingsViewController::RecordingMode::latexEditor);
    p.view()->show();
    // The same button now reads "Cancel", so this click ends the recording instead of starting
    // one.
    p.recordLatexEditorShortcutButton->click();
    EXPECT_EQ(p.mode(), MainSettingsViewController::RecordingMode::none);
    EXPECT_FALSE(p.hasKeyMonitor());
    EXPECT_TRUE(p.recordGetLatexShortcutButton->isEnabled());
    EXPECT_TRUE(flow->installs.isEmpty());
    EXPECT_TRUE(p.recordingHintLabel->isHidden());
    EXPECT_EQ(flow->shortcutBeingRecorded, "");
}

// Each row presses one key while the first shortcut records, then saves. There are three outcomes:
// the combination is taken, it is refused with a message for want of a modifier, or, for Ctrl with
// Escape or Return, it is passed over without a message.
TEST_F(GeneralSettingsPane, RecordedKeysAreShownAndSavedByTheRules)
{
    struct Case {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        const char *shown;                       // the label after the press
        std::optional<StoredHotKey> saved;       // what Save hands to the flow
        bool refused;                            // the pane says a modifier is missing
    };
    // The modifiers are sums of Carbon bits: Alt is 2048, and Shift with Super is 512 + 4096 =
    // 4608. Shift alone does not count as a modifier that keeps typing free, so Shift+K is refused
    // like K.
    const Case cases[] = {
        {"ctrl+super+k", Qt::Key_K, Qt::ControlModifier | Qt::MetaModifier, "Ctrl+Super+K",
         StoredHotKey{kKeyK, kCommandControl}, false},
        {"alt+k", Qt::Key_K, Qt::AltModifier, "Alt+K", StoredHotKey{kKeyK, 2048}, false},
        {"shift+super+k", Qt::Key_K, Qt::ShiftModifier | Qt::MetaModifier, "Shift+Super+K", StoredHotKey{kKeyK, 4608},
         false},
        // Plain typing is never taken from every program.
        {"k alone", Qt::Key_K, Qt::NoModifier, "Ctrl+Super+M", std::nullopt, true},
        {"shift+k", Qt::Key_K, Qt::ShiftModifier, "Ctrl+Super+M", std::nullopt, true},
        {"f5 alone", Qt::Key_F5, Qt::NoModifier, "Ctrl+Super+M", std::nullopt, true},
        {"ctrl+escape", Qt::Key_Escape, Qt::ControlModifier, "Ctrl+Super+M", std::nullopt, false},
        {"ctrl+return", Qt::Key_Return, Qt::ControlModifier, "Ctrl+Super+M", std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MainSettingsViewController &p = paneForCase();
        p.recordGetLatexShortcutButton->click();
        press(c.key, c.modifiers);
        EXPECT_EQ(p.getLatexShortcutLabel->text(), QString::fromUtf8(c.shown));
        // Save is clicked just while the row still records; a press that has ended the recording
        // itself leaves nothing to save. Either way the mode must be none afterwards.
        if (p.mode() != MainSettingsViewController::RecordingMode::none)
            p.saveGetLatexShortcutButton->click();
        EXPECT_EQ(p.mode(), MainSettingsViewController::RecordingMode::none);
        // isVisible also needs the whole pane to be on show, which makePane has seen to.
        EXPECT_EQ(p.messageLabel->isVisible(), c.refused);
        if (c.refused) {
            EXPECT_EQ(p.messageLabel->text(), "A shortcut needs Ctrl, Alt or Super, so that typing in other programs is "
                                              "never taken. The previous shortcut is kept.");
        }
        if (c.saved) {
            ASSERT_EQ(flow->installs.size(), 1);
            EXPECT_EQ(flow->installs.first().row, "getLatex");
            EXPECT_EQ(flow->installs.first().combination, *c.saved);
            EXPECT_TRUE(flow->installs.first().rebuildMenu);
            EXPECT_EQ(ApplicationController::getLatexHotKey(), *c.saved);
            // The grab has moved: the new combination is held and the old one, code 46 for M, has
            // been let go. A change that only stored the new keys would fail here.
            EXPECT_TRUE(center.isGrabbed(c.saved->carbonKeyCode, c.saved->carbonModifiers));
            EXPECT_FALSE(center.isGrabbed(46, kCommandControl));
            // The label shows the stored shortcut again.
            EXPECT_EQ(p.getLatexShortcutLabel->text(),
                      MainSettingsViewController::shortcutText(c.saved->carbonKeyCode, c.saved->carbonModifiers));
        } else {
            // With nothing installed, the label has to fall back to the stored shortcut, also
            // where a message was shown.
            EXPECT_TRUE(flow->installs.isEmpty());
            EXPECT_EQ(p.getLatexShortcutLabel->text(), "Ctrl+Super+M");
        }
    }
}

// The key codes are those of an evdev keyboard, as Xvfb and Xorg give them.
TEST_F(GeneralSettingsPane, TheRecordedKeyIsThePhysicalKeyPressedAndTheLayoutNamesIt)
{
    struct Case {
        const char *layout;
        const char *name;
        std::uint32_t scanCode; // the X key code of the key pressed
        int key;                // what that layout makes it type
        const char *text;
        std::uint32_t code;     // the Carbon code of that key's position
    };
    // In the first row X key code 24 is the US Q position, which a French layout makes type "a".
    // What is saved is that position, Carbon code 12, and what is shown is Ctrl+Super+A. Going by
    // the letter would save 0, the code of the A position, as the "de A" row has it.
    const Case cases[] = {
        {"fr", "fr A (the US Q position)", 24, Qt::Key_A, "a", 12},
        {"fr", "fr Z (the US W position)", 25, Qt::Key_Z, "z", 13},
        {"fr", "fr M (the US semicolon position)", 47, Qt::Key_M, "m", 41},
        {"de", "de Z (the US Y position)", 29, Qt::Key_Z, "z", 16},
        {"de", "de A", 38, Qt::Key_A, "a", 0},
        {"de", "de M", 58, Qt::Key_M, "m", 46},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MainSettingsViewController &p = paneForCase(c.layout);
        p.recordGetLatexShortcutButton->click();
        pressPhysical(c.scanCode, c.key, QString::fromLatin1(c.text), Qt::ControlModifier | Qt::MetaModifier);
        const QString shown = QStringLiteral("Ctrl+Super+") + QString::fromLatin1(c.text).toUpper();
        EXPECT_EQ(p.getLatexShortcutLabel->text(), shown);
        p.saveGetLatexShortcutButton->click();
        // One install for one save; first() below would not be valid on an empty list.
        ASSERT_EQ(flow->installs.size(), 1);
        EXPECT_EQ(flow->installs.first().combination, (StoredHotKey{c.code, kCommandControl}));
        // The stored position is named the same way again.
        EXPECT_EQ(p.getLatexShortcutLabel->text(), shown);
    }
}

// The key beside left Shift on ISO keyboards and the JIS keys have no Carbon
// code: they are refused, never taken for a key that was not pressed.
TEST_F(GeneralSettingsPane, AKeyWithoutACarbonCodeIsRefusedAndNothingIsSaved)
{
    struct Case {
        const char *layout;
        const char *name;
        std::uint32_t scanCode;
        int key;
        const char *text;
    };
    // Both JIS keys arrive as Qt::Key_Backslash, as an ordinary backslash key does. The scan codes
    // 97 and 132 are what tells them apart from it, so a lookup by Qt key would take the wrong
    // position.
    const Case cases[] = {
        {"de", "ISO key beside left Shift", 94, Qt::Key_Less, "<"},
        {"jp", "JIS ro key", 97, Qt::Key_Backslash, "\\"},
        {"jp", "JIS yen key", 132, Qt::Key_Backslash, "\\"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MainSettingsViewController &p = paneForCase(c.layout);
        const QString before = p.getLatexShortcutLabel->text();
        p.recordGetLatexShortcutButton->click();
        // A valid combination is pending when the bad key comes. The refusal has to drop it too,
        // or Save below would install Ctrl+Super+A.
        pressPhysical(38, Qt::Key_A, "a", Qt::ControlModifier | Qt::MetaModifier); // a key that is taken first
        pressPhysical(c.scanCode, c.key, QString::fromLatin1(c.text), Qt::ControlModifier | Qt::MetaModifier);
        EXPECT_EQ(p.getLatexShortcutLabel->text(), before);
        EXPECT_FALSE(p.messageLabel->isHidden());
        EXPECT_EQ(p.messageLabel->text(), QStringLiteral("Ctrl+Super+") + QString::fromLatin1(c.text)
                                              + " uses a key that shortcuts cannot use, so it cannot be this "
                                                "shortcut. The previous shortcut is kept.");
        // A refused key does not end the recording, so the person can press another one. Save now
        // finds no key and stores nothing.
        EXPECT_EQ(p.mode(), MainSettingsViewController::RecordingMode::getLatex);
        p.saveGetLatexShortcutButton->click();
        EXPECT_TRUE(flow->installs.isEmpty());
        EXPECT_EQ(ApplicationController::getLatexHotKey(), (StoredHotKey{46, kCommandControl}));
    }
}

// A layout switch while the pane is open names the keys anew, the keys a
// row is recording included.
TEST_F(GeneralSettingsPane, ALayoutSwitchNamesTheShownKeysAnew)
{
    MainSettingsViewController &p = paneForCase("us");
    EXPECT_EQ(p.getLatexShortcutLabel->text(), "Ctrl+Super+M");
    p.recordOpenAppShortcutButton->click();
    // Key code 24 is recorded as Carbon code 12, which the US layout names Q.
    pressPhysical(24, Qt::Key_Q, "q", Qt::ControlModifier | Qt::MetaModifier);
    EXPECT_EQ(p.openAppShortcutLabel->text(), "Ctrl+Super+Q");

    qputenv("XKB_DEFAULT_LAYOUT", "fr");
    // Changing the variable alone tells the pane nothing; the notification is what makes it name
    // its keys again.
    NotificationCenter::defaultCenter().post(KeyboardLayout::didChangeNotification);
    // The positions stay and the names change: code 46 is M on a US keyboard and a comma on a
    // French one, and the pending code 12 turns from Q into A. L has the same place in both.
    EXPECT_EQ(p.getLatexShortcutLabel->text(), "Ctrl+Super+,");
    EXPECT_EQ(p.latexEditorShortcutLabel->text(), "Ctrl+Super+L");
    EXPECT_EQ(p.openAppShortcutLabel->text(), "Ctrl+Super+A");
    p.saveOpenAppShortcutButton->click();
    ASSERT_EQ(flow->installs.size(), 1);
    // Still 12, the position that was pressed before the switch, and not the code of a key named
    // A.
    EXPECT_EQ(flow->installs.first().combination, (StoredHotKey{12, kCommandControl}));
}

TEST_F(GeneralSettingsPane, SaveWithoutAKeyOrOnAnotherRowSavesNothing)
{
    MainSettingsViewController &p = makePane();
    // Save with no key pressed just ends the recording.
    p.recordOpenAppShortcutButton->click();
    p.saveOpenAppShortcutButton->click();
    EXPECT_EQ(p.mode(), MainSettingsViewController::RecordingMode::none);

    p.recordOpenAppShortcutButton->click();
    press(Qt::Key_K, Qt::ControlModifier);
    // Called directly, because the Save button of a row that is not recording is hidden. It ends
    // the recording and throws the pending Ctrl+K away rather than giving it to either row.
    p.saveShortcutClicked(p.saveGetLatexShortcutButton); // not the recording row's
    EXPECT_EQ(p.mode(), MainSettingsViewController::RecordingMode::none);
    EXPECT_TRUE(flow->installs.isEmpty());
    EXPECT_EQ(p.openAppShortcutLabel->text(), "Ctrl+Super+O");

    // Without the signed-in flow nothing is stored.
    activeFlow.reset();
    p.recordOpenAppShortcutButton->click();
    press(Qt::Key_K, Qt::ControlModifier);
    p.saveOpenAppShortcutButton->click();
    EXPECT_EQ(ApplicationController::openAppHotKey(), (StoredHotKey{31, kCommandControl}));
}

TEST_F(GeneralSettingsPane, AShortcutAnotherProgramHoldsIsRefusedAndTheOldOneStays)
{
    center.holdElsewhere(kKeyK, kCommandControl);
    MainSettingsViewController &p = makePane();
    p.recordGetLatexShortcutButton->click();
    press(Qt::Key_K, Qt::ControlModifier | Qt::MetaModifier);
    // The combination is shown as recorded although it is held elsewhere: the clash comes up at
    // Save, not at the press.
    EXPECT_EQ(p.getLatexShortcutLabel->text(), "Ctrl+Super+K");
    p.saveGetLatexShortcutButton->click();

    EXPECT_TRUE(flow->installs.isEmpty());
    EXPECT_EQ(ApplicationController::getLatexHotKey(), (StoredHotKey{46, kCommandControl}));
    // The old grab has to survive the failed attempt. Letting it go before the new one is known to
    // work would leave the row with no shortcut at all.
    EXPECT_TRUE(center.isGrabbed(46, kCommandControl));
    EXPECT_EQ(p.getLatexShortcutLabel->text(), "Ctrl+Super+M");
    EXPECT_FALSE(p.messageLabel->isHidden());
    EXPECT_TRUE(p.messageLabel->text().contains("Ctrl+Super+K")) << p.messageLabel->text().toStdString();
    EXPECT_TRUE(p.messageLabel->text().contains("another program"));
    // The old shortcut still fires.
    int fired = 0;
    // The handler is put on the hot key the flow installed at the start, so a press reaching it
    // shows that the same object is still in force.
    flow->hotKeys["getLatex"]->keyDownHandler = [&] { ++fired; };
    center.press(46, kCommandControl);
    EXPECT_EQ(fired, 1);

    // A combination another row of this application holds is shared, not refused;
    // the next recording clears the message.
    p.recordGetLatexShortcutButton->click();
    EXPECT_TRUE(p.messageLabel->isHidden());
    // Code 31 is already grabbed for the Open App row of this same application, which is not the
    // clash that holdElsewhere stands for.
    press(Qt::Key_O, Qt::ControlModifier | Qt::MetaModifier);
    p.saveGetLatexShortcutButton->click();
    ASSERT_EQ(flow->installs.size(), 1);
    EXPECT_EQ(flow->installs.first().combination, (StoredHotKey{31, kCommandControl}));
    EXPECT_TRUE(p.messageLabel->isHidden());
}

TEST_F(GeneralSettingsPane, EnableSwitchesStoreTheirFlagAndReinstallTheStoredShortcut)
{
    MainSettingsViewController &p = makePane();
    p.openEditorMarkdownEnabledSwitch->click();
    EXPECT_FALSE(ApplicationController::userDefaults().boolean(QString(DefaultsKey::markdownEditorShortcutEnabledKey)));
    // Switching off goes through the flow's install as well, with the stored combination
    // unchanged. The flag stored just before is what keeps it from being grabbed.
    ASSERT_EQ(flow->installs.size(), 1);
    EXPECT_EQ(flow->installs.first().row, "markdownEditor");
    EXPECT_EQ(flow->installs.first().combination, (StoredHotKey{45, kCommandControl}));
    EXPECT_FALSE(center.isGrabbed(45, kCommandControl));

    // On again while another program holds it: installed, and the pane says why it does nothing.
    center.holdElsewhere(45, kCommandControl);
    // Unlike a newly recorded combination, which is refused when another program holds it, the
    // stored one is kept and installed: the flag stays true and the message tells of the clash.
    p.openEditorMarkdownEnabledSwitch->click();
    EXPECT_TRUE(ApplicationController::userDefaults().boolean(QString(DefaultsKey::markdownEditorShortcutEnabledKey)));
    EXPECT_EQ(flow->installs.size(), 2);
    EXPECT_FALSE(p.messageLabel->isHidden());

    // A reset of the defaults elsewhere shows on the switch.
    ApplicationController::userDefaults().setBool(QString(DefaultsKey::openAppShortcutEnabledKey), false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(p.openAppEnabledSwitch->isChecked());
}

TEST_F(GeneralSettingsPane, BehaviourCheckboxesAreStored)
{
    MainSettingsViewController &p = makePane();
    // The checks read the stored setting, not the checkbox, so a box that only changed its own
    // look would fail. The second box is clicked twice to cover both directions.
    p.hideWindowOnScreenCaptureCheckbox->click();
    EXPECT_FALSE(ApplicationController::hideWindowOnScreenCapture());
    p.popUpWindowOnNewResultCheckbox->click();
    EXPECT_FALSE(ApplicationController::popUpWindowOnNewResult());
    p.popUpWindowOnNewResultCheckbox->click();
    EXPECT_TRUE(ApplicationController::popUpWindowOnNewResult());
}

TEST_F(GeneralSettingsPane, StartAtLoginWritesAndRemovesTheAutostartEntry)
{
    MainSettingsViewController &p = makePane();
    ASSERT_NE(p.loginItemComponent(), nullptr);
    const QString entry = configHome() + "/autostart/com.vantrel.troving-tool.desktop";
    EXPECT_EQ(p.loginItemComponent()->entryPath(), entry);
    // Holds because SetUp stored that this is not the first launch; otherwise opening the pane
    // would have written the entry already.
    EXPECT_FALSE(QFile::exists(entry));

    p.startAtLoginSwitch->click();
    EXPECT_TRUE(p.startAtLoginSwitch->isChecked());
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\nType=Application\n")) << text.toStdString();
    // The path is expected in quotes, since the Exec key splits at spaces and a folder name with a
    // space would otherwise break the command.
    EXPECT_TRUE(text.contains("Exec=\"" + QCoreApplication::applicationFilePath() + "\"")) << text.toStdString();
    file.close();

    p.startAtLoginSwitch->click();
    EXPECT_FALSE(p.startAtLoginSwitch->isChecked());
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_TRUE(p.messageLabel->isHidden());
}

TEST_F(GeneralSettingsPane, AnAutostartEntryThatCannotBeWrittenIsReportedAndTheSwitchStaysOff)
{
    // A plain file where the autostart folder belongs.
    ASSERT_TRUE(QDir().mkpath(configHome()));
    QFile blocker(configHome() + "/autostart");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    MainSettingsViewController &p = makePane();
    p.startAtLoginSwitch->click();
    // The click has already turned the switch on, so the pane must turn it back when the entry
    // cannot be written.
    EXPECT_FALSE(p.startAtLoginSwitch->isChecked());
    EXPECT_FALSE(p.messageLabel->isHidden());
    EXPECT_TRUE(p.messageLabel->text().startsWith("Start at login could not be changed"));
}

TEST_F(GeneralSettingsPane, TheFirstLaunchSwitchesStartAtLoginOn)
{
    // Takes back the false that SetUp stored. It must happen before the pane is made, as opening
    // the pane is what acts on the first launch.
    ApplicationController::userDefaults().removeObject(QString(DefaultsKey::firstLaunchKey));
    MainSettingsViewController &p = makePane();
    EXPECT_TRUE(p.startAtLoginSwitch->isChecked());
    EXPECT_TRUE(QFile::exists(p.loginItemComponent()->entryPath()));
}

// Takes one open pane through three states of the centre: keys grabbed directly, a desktop service
// that has bound some shortcuts, and a desktop that offers none. In the last two the pane adds a
// label with the keys or the commands, and the rule for refusing a clash no longer applies.
TEST_F(GeneralSettingsPane, ADesktopShortcutServiceShowsItsKeysOrTheCommandsToBindAndHoldsNoKeyAgainstUs)
{
    MainSettingsViewController &p = makePane();
    EXPECT_TRUE(p.desktopShortcutsLabel->isHidden()); // keys grabbed directly

    DesktopShortcuts bound;
    bound.state = DesktopShortcuts::State::bound;
    // Three cases in one list: "capture" is bound with a key, "open-app" is bound with an empty
    // trigger and so has no key yet, and the two editors are absent, which means not bound.
    bound.triggers = {{"capture", "Alt+C"}, {"open-app", ""}};
    bound.settingsPlace = "System Settings, Shortcuts";
    center.setDesktopShortcuts(bound);
    EXPECT_FALSE(p.desktopShortcutsLabel->isHidden());
    const QString keys = p.desktopShortcutsLabel->text();
    EXPECT_TRUE(keys.contains("(change them in System Settings, Shortcuts)")) << keys.toStdString();
    EXPECT_TRUE(keys.contains("Get LaTeX: Alt+C")) << keys.toStdString();
    EXPECT_TRUE(keys.contains("Open App: no key yet")) << keys.toStdString();
    // The editors' shortcuts are not listed, so not bound: their commands.
    EXPECT_TRUE(keys.contains("Open Editor (LaTeX): vantrel-troving-tool --latex-editor")) << keys.toStdString();
    EXPECT_TRUE(keys.contains("Open Editor (Markdown): vantrel-troving-tool --markdown-editor")) << keys.toStdString();
    // The rows show the triggers in force.
    EXPECT_EQ(p.getLatexShortcutLabel->text(), "Alt+C");
    EXPECT_EQ(p.openAppShortcutLabel->text(), "no key yet");
    // This row is not in the service's list, so it goes on showing its own stored combination.
    EXPECT_EQ(p.latexEditorShortcutLabel->text(), "Ctrl+Super+L");

    // A shortcut the desktop holds keeps the desktop's keys: nothing is
    // installed, and the pane says where to change them.
    p.recordGetLatexShortcutButton->click();
    press(Qt::Key_K, Qt::ControlModifier | Qt::MetaModifier);
    p.saveGetLatexShortcutButton->click();
    EXPECT_TRUE(flow->installs.isEmpty());
    // The label returns to the desktop's trigger, not to the stored Ctrl+Super+M, because the
    // trigger is what works now.
    EXPECT_EQ(p.getLatexShortcutLabel->text(), "Alt+C");
    EXPECT_TRUE(p.messageLabel->text().contains("Change them in System Settings, Shortcuts"))
        << p.messageLabel->text().toStdString();

    // One it does not hold is saved; the service settles clashes, so a
    // combination held elsewhere is no reason to refuse.
    center.holdElsewhere(kKeyK, kCommandControl);
    p.recordLatexEditorShortcutButton->click();
    press(Qt::Key_K, Qt::ControlModifier | Qt::MetaModifier);
    p.saveLatexEditorShortcutButton->click();
    ASSERT_EQ(flow->installs.size(), 1);
    EXPECT_EQ(flow->installs.first().combination, (StoredHotKey{kKeyK, kCommandControl}));
    EXPECT_TRUE(p.messageLabel->isHidden());

    DesktopShortcuts absent;
    absent.state = DesktopShortcuts::State::unavailable;
    absent.reason = "This desktop offers no global shortcuts to applications.";
    // Replaces the bound state on the same open pane, so whatever was shown for it has to go.
    center.setDesktopShortcuts(absent);
    const QString commands = p.desktopShortcutsLabel->text();
    EXPECT_TRUE(commands.startsWith(absent.reason)) << commands.toStdString();
    // All four commands are expected now, those of the two shortcuts that were bound before
    // included.
    for (const char *line : {"Get LaTeX: vantrel-troving-tool --capture",
                             "Open Editor (LaTeX): vantrel-troving-tool --latex-editor",
                             "Open Editor (Markdown): vantrel-troving-tool --markdown-editor",
                             "Open App: vantrel-troving-tool --open-app"})
        EXPECT_TRUE(commands.contains(line)) << line;
    // With no triggers in force the row goes back from Alt+C to its stored combination, which the
    // refused attempt above left untouched.
    EXPECT_EQ(p.getLatexShortcutLabel->text(), "Ctrl+Super+M");
}
