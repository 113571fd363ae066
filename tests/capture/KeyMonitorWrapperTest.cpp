/*
 * Checks how a key press is matched to one of the wrapper's rules, how the rule picks a delegate
 * method, and whether the key then goes on to the focused widget. The delegate decides the last
 * step: returning the event passes the key on, returning null swallows it. The first two tests
 * call the wrapper directly, without windows. The others start it on a window, click keys there
 * and read the line edit's text and its returnPressed signal to see what got through. They set the
 * delegate and start the wrapper before the clicks, and also cover stopping it and losing either
 * side.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "capture/KeyMonitorWrapper.h"

using namespace vtt;
using Rule = KeyMonitorWrapper::Rule;

namespace {

// Records which method ran; swallows the key when told to.
class RecordingKeyDelegate : public QObject, public KeyMonitorWrapperDelegate {
public:
    QStringList calls;
    bool swallow = false;

    // Shared by the overrides, so the name is recorded whether or not the key is swallowed. With
    // swallow off the same event pointer goes back to the wrapper.
    QKeyEvent *note(const char *name, QKeyEvent *event)
    {
        calls << QString::fromLatin1(name);
        return swallow ? nullptr : event;
    }
    QKeyEvent *returnDidPressWithEvent(QKeyEvent *e) override { return note("return", e); }
    QKeyEvent *controlReturnDidPressWithEvent(QKeyEvent *e) override { return note("controlReturn", e); }
    QKeyEvent *shiftReturnDidPressWithEvent(QKeyEvent *e) override { return note("shiftReturn", e); }
    QKeyEvent *leftArrowDidPressWithEvent(QKeyEvent *e) override { return note("left", e); }
    QKeyEvent *leftArrowShiftDidPressWithEvent(QKeyEvent *e) override { return note("leftShift", e); }
    QKeyEvent *rightArrowDidPressWithEvent(QKeyEvent *e) override { return note("right", e); }
    QKeyEvent *rightArrowShiftDidPressWithEvent(QKeyEvent *e) override { return note("rightShift", e); }
    QKeyEvent *removeDidPressWithEvent(QKeyEvent *e) override { return note("remove", e); }
    QKeyEvent *upArrowShiftDidPressWithEvent(QKeyEvent *e) override { return note("upShift", e); }
    QKeyEvent *downArrowShiftDidPressWithEvent(QKeyEvent *e) override { return note("downShift", e); }
    QKeyEvent *upArrowDidPressWithEvent(QKeyEvent *e) override { return note("up", e); }
    QKeyEvent *downArrowDidPressWithEvent(QKeyEvent *e) override { return note("down", e); }
};

// Implements only the vertical arrows.
class ArrowsOnly : public KeyMonitorWrapperDelegate {
public:
    // Counts both arrows together. Both methods swallow, while the other operations keep what the
    // base class does.
    int calls = 0;
    QKeyEvent *upArrowDidPressWithEvent(QKeyEvent *) override { ++calls; return nullptr; }
    QKeyEvent *downArrowDidPressWithEvent(QKeyEvent *) override { ++calls; return nullptr; }
};

// A visible window with a focused line edit as the place where keys arrive. The field is a child
// of the widget, which deletes it; the pointer kept here does not own it.
struct MonitoredWindow {
    MonitoredWindow()
    {
        auto *layout = new QVBoxLayout(&widget);
        field = new QLineEdit(&widget);
        layout->addWidget(field);
        // Has to come before handle() is used, because windowHandle() is null until the native
        // window exists.
        widget.show();
        field->setFocus();
        field->setText("abc");
        // Behind the last letter, so a Backspace that gets through turns abc into ab and a typed
        // letter is appended.
        field->setCursorPosition(3);
    }
    QWindow *handle() const { return widget.windowHandle(); }
    QWidget widget;
    QLineEdit *field;
};

constexpr auto Ctrl = Qt::ControlModifier; // command
constexpr auto Super = Qt::MetaModifier;   // control
constexpr auto Alt = Qt::AltModifier;      // option
constexpr auto Shift = Qt::ShiftModifier;

} // namespace

TEST(KeyMonitorWrapper, TwelveRulesAndWhatMatchesNone)
{
    // Of the four modifiers the combination has to match exactly: Return with Control and Shift
    // together falls back neither to the Control rule nor to the Shift rule. The keypad flag is
    // ignored, so key code 36 with it is still a plain Return, while 76 has no rule.
    const std::vector<std::tuple<std::uint32_t, Qt::KeyboardModifiers, Rule>> table{
        {36, {}, Rule::returnPlain},
        {36, Super, Rule::returnControl},
        {36, Shift, Rule::returnShift},
        {123, {}, Rule::leftArrow},
        {123, Shift, Rule::leftArrowShift},
        {124, {}, Rule::rightArrow},
        {124, Shift, Rule::rightArrowShift},
        {51, {}, Rule::remove},
        {125, Shift, Rule::downArrowShift},
        {126, Shift, Rule::upArrowShift},
        {126, {}, Rule::upArrow},
        {125, {}, Rule::downArrow},
        {36, Qt::KeypadModifier, Rule::returnPlain}, // flags beyond the four do not count
        {36, Ctrl, Rule::none},                      // Command-Return
        {123, Alt, Rule::none},                      // Option-Left
        {36, Super | Shift, Rule::none},             // Control-Shift-Return
        {123, Super, Rule::none},
        {51, Shift, Rule::none},
        {126, Ctrl, Rule::none},
        {117, {}, Rule::none}, // forward delete
        {76, {}, Rule::none},  // keypad Enter
        {53, {}, Rule::none},
    };
    for (const auto &[code, modifiers, rule] : table)
        EXPECT_EQ(KeyMonitorWrapper::ruleFor(code, modifiers), rule) << code << " " << modifiers.toInt();
}

TEST(KeyMonitorWrapper, HandleKeyDownCallsTheRulesMethod)
{
    RecordingKeyDelegate delegate;
    KeyMonitorWrapper wrapper;
    wrapper.setDelegate(&delegate);
    // A null method name stands for a key that must not reach the delegate.
    const std::vector<std::tuple<int, Qt::KeyboardModifiers, const char *>> table{
        {Qt::Key_Return, {}, "return"},   {Qt::Key_Return, Super, "controlReturn"},
        {Qt::Key_Return, Shift, "shiftReturn"}, {Qt::Key_Left, {}, "left"},
        {Qt::Key_Left, Shift, "leftShift"}, {Qt::Key_Right, {}, "right"},
        {Qt::Key_Right, Shift, "rightShift"}, {Qt::Key_Backspace, {}, "remove"},
        {Qt::Key_Down, Shift, "downShift"}, {Qt::Key_Up, Shift, "upShift"},
        {Qt::Key_Up, {}, "up"},           {Qt::Key_Down, {}, "down"},
        {Qt::Key_Enter, Qt::KeypadModifier, nullptr}, {Qt::Key_Delete, {}, nullptr},
        {Qt::Key_Return, Ctrl, nullptr},  {Qt::Key_A, {}, nullptr},
    };
    for (const auto &[key, modifiers, method] : table) {
        delegate.calls.clear();
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        // The delegate does not swallow here, so the same event comes back whether a rule matched
        // or not. Only the recorded calls tell the two cases apart.
        EXPECT_EQ(wrapper.handleKeyDown(&event), &event);
        EXPECT_EQ(delegate.calls, method ? QStringList{method} : QStringList{}) << key;
    }
}

TEST(KeyMonitorWrapper, SwallowsOnlyInItsOwnWindowAndOnlyWhatTheDelegateSwallows)
{
    // Two equal windows, with the wrapper started on the first alone. The second shows what the
    // same keys do when nobody steps in.
    MonitoredWindow mine, other;
    RecordingKeyDelegate delegate;
    delegate.swallow = true;
    KeyMonitorWrapper wrapper;
    wrapper.setDelegate(&delegate);
    wrapper.start(&mine.widget);
    QSignalSpy mineReturns(mine.field, &QLineEdit::returnPressed);
    QSignalSpy otherReturns(other.field, &QLineEdit::returnPressed);

    QTest::keyClick(mine.handle(), Qt::Key_Return);
    QTest::keyClick(mine.handle(), Qt::Key_Backspace);
    EXPECT_EQ(delegate.calls, (QStringList{"return", "remove"}));
    EXPECT_EQ(mineReturns.count(), 0);
    EXPECT_EQ(mine.field->text(), "abc");

    QTest::keyClick(other.handle(), Qt::Key_Return);
    QTest::keyClick(other.handle(), Qt::Key_Backspace);
    // Still the two calls from the first window, although the delegate would have swallowed these
    // keys as well.
    EXPECT_EQ(delegate.calls.size(), 2);
    EXPECT_EQ(otherReturns.count(), 1);
    EXPECT_EQ(other.field->text(), "ab");

    // Keys no rule matches, and keys passed on, reach the field.
    QTest::keyClick(mine.handle(), Qt::Key_X);
    delegate.swallow = false;
    QTest::keyClick(mine.handle(), Qt::Key_Backspace);
    EXPECT_EQ(mine.field->text(), "abc");
    EXPECT_EQ(delegate.calls.last(), "remove");

    wrapper.stop();
    wrapper.stop(); // a second stop does nothing
    EXPECT_FALSE(wrapper.isStarted());
    // Turned on again so that, if the stopped wrapper still saw keys, the Return below would be
    // swallowed and the count would stay 0.
    delegate.swallow = true;
    QTest::keyClick(mine.handle(), Qt::Key_Return);
    EXPECT_EQ(mineReturns.count(), 1);
}

TEST(KeyMonitorWrapper, PartialDelegateLeavesOtherKeysAlone)
{
    MonitoredWindow window;
    // Not a QObject, so it cannot be tracked by a guarded pointer. Being declared before the
    // wrapper, it is destroyed after it.
    ArrowsOnly delegate;
    KeyMonitorWrapper wrapper;
    wrapper.setDelegate(&delegate);
    wrapper.start(&window.widget);
    QSignalSpy returns(window.field, &QLineEdit::returnPressed);
    QTest::keyClick(window.handle(), Qt::Key_Return);
    QTest::keyClick(window.handle(), Qt::Key_Backspace);
    QTest::keyClick(window.handle(), Qt::Key_Up);
    QTest::keyClick(window.handle(), Qt::Key_Down);
    // Return and Backspace have no override in this delegate and act on the field as usual; the
    // arrows account for the two calls.
    EXPECT_EQ(returns.count(), 1);
    EXPECT_EQ(window.field->text(), "ab");
    EXPECT_EQ(delegate.calls, 2);
}

TEST(KeyMonitorWrapper, GoneWrapperOrDelegatePassesKeysOn)
{
    MonitoredWindow window;
    QSignalSpy returns(window.field, &QLineEdit::returnPressed);
    // The count covers monitors beyond this wrapper, so the checks compare with the value found
    // here and not with zero.
    const std::size_t before = EventMonitor::monitorCount();
    {
        auto delegate = std::make_unique<RecordingKeyDelegate>();
        delegate->swallow = true;
        KeyMonitorWrapper wrapper;
        wrapper.setDelegate(delegate.get());
        wrapper.start(&window.widget);
        EXPECT_EQ(EventMonitor::monitorCount(), before + 1);
        // Destroyed while the wrapper is still started. The delegate was set to swallow, so the
        // Return that arrives next shows that it is no longer asked.
        delegate.reset(); // a QObject delegate is held weakly
        QTest::keyClick(window.handle(), Qt::Key_Return);
        EXPECT_EQ(returns.count(), 1);
    }
    EXPECT_EQ(EventMonitor::monitorCount(), before); // the wrapper's end removes its monitor
    QTest::keyClick(window.handle(), Qt::Key_Return);
    EXPECT_EQ(returns.count(), 2);
}
