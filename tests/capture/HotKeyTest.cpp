/*
 * Drives hot keys through a fake center instead of a real keyboard. Making a HotKey registers it
 * with HotKeysController, which takes a grab from the current center, and destroying it gives the
 * grab back. Key plays go in through press and release, or as hand-built events straight into
 * handleCarbonEvent where the returned status matters. Hot keys for one combination share one
 * grab, which lasts until the last of them is gone.
 */
#include <gtest/gtest.h>

#include <memory>

#include "capture/HotKey.h"
#include "platform/HotKeyCenter.h"

using namespace vtt;

namespace {

// Each test gets a fresh fixture, so grabs start from none. Hot keys must be locals of the test
// body: those are destroyed before TearDown takes the center away, and so can still release their
// grabs through it.
class HotKeyTest : public ::testing::Test {
protected:
    void SetUp() override { HotKeyCenter::setCurrent(&center); }
    void TearDown() override { HotKeyCenter::setCurrent(nullptr); }

    // Skips the center and its grabs, so a test sees the status the controller returns for this
    // hot key.
    static std::int32_t send(const HotKey &hotKey, std::uint32_t kind)
    {
        CarbonHotKeyEvent event;
        event.kind = kind;
        event.signature = HotKeysController::signature;
        event.id = HotKeysController::boxForHotKey(hotKey)->carbonHotKeyID;
        return HotKeysController::handleCarbonEvent(&event);
    }

    FakeHotKeyCenter center;
    int downs = 0;
    int ups = 0;
};

constexpr auto pressed = CarbonHotKeyEvent::kEventHotKeyPressed;
constexpr auto released = CarbonHotKeyEvent::kEventHotKeyReleased;

} // namespace

TEST_F(HotKeyTest, RegistersWhileAliveAndRunsItsHandlers)
{
    // Key code 46 with modifiers 4352 is M with command and control, as the KeyCombo comparison at
    // the end shows.
    auto hotKey = std::make_unique<HotKey>(46, 4352, [&] { ++downs; }, [&] { ++ups; });
    EXPECT_TRUE(center.isGrabbed(46, 4352));
    const HotKeysController::HotKeyBox *box = HotKeysController::boxForHotKey(*hotKey);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->identifier, hotKey->identifier);
    EXPECT_NE(box->carbonEventHotKey, nullptr);
    EXPECT_EQ(HotKeysController::hotKeyForID(box->carbonHotKeyID), hotKey.get());
    EXPECT_EQ(box->carbonHotKeyID, HotKeysController::hotKeyCount());

    center.press(46, 4352);
    center.release(46, 4352);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);

    // Copied out first, because the box is not to be read once its hot key is gone.
    const std::uint32_t oldId = box->carbonHotKeyID;
    hotKey.reset();
    EXPECT_FALSE(center.isGrabbed(46, 4352));
    EXPECT_EQ(HotKeysController::hotKeyForID(oldId), nullptr);
    center.press(46, 4352);
    EXPECT_EQ(downs, 1);

    HotKey next(Key::m, ModifierFlag::command | ModifierFlag::control);
    EXPECT_GT(HotKeysController::boxForHotKey(next)->carbonHotKeyID, oldId); // ids are never reused
    EXPECT_EQ(next.keyCombo, KeyCombo(46, 4352));
}

TEST_F(HotKeyTest, EventStatuses)
{
    HotKey onlyDown(KeyCombo(37, 4352), [&] { ++downs; });
    HotKey noHandlers(KeyCombo(45, 4352));
    EXPECT_TRUE(center.isGrabbed(45, 4352)); // registered although it has no handlers

    EXPECT_EQ(HotKeysController::handleCarbonEvent(nullptr), HotKeysController::eventNotHandledErr);
    EXPECT_EQ(send(onlyDown, pressed), HotKeysController::noErr);
    EXPECT_EQ(send(onlyDown, released), HotKeysController::eventNotHandledErr);
    EXPECT_EQ(send(onlyDown, 7), HotKeysController::eventNotHandledErr);
    EXPECT_EQ(send(noHandlers, pressed), HotKeysController::eventNotHandledErr);
    EXPECT_EQ(downs, 1);

    CarbonHotKeyEvent foreign;
    // The id is a live one, so the signature alone must get the event turned down.
    foreign.signature = 0x41424344;
    foreign.id = HotKeysController::boxForHotKey(onlyDown)->carbonHotKeyID;
    EXPECT_EQ(HotKeysController::handleCarbonEvent(&foreign), HotKeysController::eventNotHandledErr);

    CarbonHotKeyEvent unknown;
    unknown.signature = HotKeysController::signature;
    unknown.id = HotKeysController::hotKeyCount() + 100;
    EXPECT_EQ(HotKeysController::handleCarbonEvent(&unknown), HotKeysController::eventNotHandledErr);

    // As a copy of the foreign event it would otherwise give eventNotHandledErr; getting -9870
    // back shows that a failed read is reported before the signature counts.
    CarbonHotKeyEvent unreadable = foreign;
    unreadable.parameterStatus = -9870;
    EXPECT_EQ(HotKeysController::handleCarbonEvent(&unreadable), -9870);

    onlyDown.isPaused = true;
    EXPECT_EQ(send(onlyDown, pressed), HotKeysController::eventNotHandledErr);
    EXPECT_TRUE(center.isGrabbed(37, 4352));
    onlyDown.isPaused = false;
    EXPECT_EQ(send(onlyDown, pressed), HotKeysController::noErr);
    EXPECT_EQ(downs, 2);
    EXPECT_EQ(HotKeysController::signature, 0x5152486bu);
}

TEST_F(HotKeyTest, RefusedCombinationStaysRegisteredAndNeverFires)
{
    // Has to come before the hot key is made, since the grab is tried during construction.
    center.holdElsewhere(31, 4352);
    auto hotKey = std::make_unique<HotKey>(31, 4352, [&] { ++downs; });
    const HotKeysController::HotKeyBox *box = HotKeysController::boxForHotKey(*hotKey);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->carbonEventHotKey, nullptr);
    center.press(31, 4352);
    EXPECT_EQ(downs, 0);
    hotKey.reset();
    EXPECT_EQ(center.grabCount(), 0u);
}

TEST_F(HotKeyTest, SecondHotKeyForTheSameCombinationSharesTheGrab)
{
    auto first = std::make_unique<HotKey>(46, 4352, [&] { ++downs; });
    const int grabs = center.grabCalls();
    {
        HotKey second(46, 4352); // as a settings read makes: no handlers
        EXPECT_EQ(center.grabCalls(), grabs); // not grabbed twice
        EXPECT_NE(HotKeysController::boxForHotKey(second)->carbonEventHotKey, nullptr);
        center.press(46, 4352);
        // The second has no handlers, yet the press still reaches the first one's.
        EXPECT_EQ(downs, 1);
    }
    EXPECT_TRUE(center.isGrabbed(46, 4352)); // dropping the second kept the first's grab
    center.press(46, 4352);
    EXPECT_EQ(downs, 2);

    // Replacing the first by a new one for the same keys (new before old
    // goes, as an assignment does) keeps the combination working.
    int newDowns = 0;
    first = std::make_unique<HotKey>(46, 4352, [&] { ++newDowns; });
    center.press(46, 4352);
    // The count standing still shows that the replaced hot key's handler no longer runs.
    EXPECT_EQ(downs, 2);
    EXPECT_EQ(newDowns, 1);
    first.reset();
    EXPECT_EQ(center.grabCount(), 0u);
}

TEST_F(HotKeyTest, HandlerMayDropItsOwnHotKey)
{
    std::unique_ptr<HotKey> hotKey;
    // The lambda holds the outer pointer by reference, so the reset destroys the very hot key
    // whose handler is running. Dispatch must therefore keep the handler alive during the call and
    // not touch the hot key after it.
    hotKey = std::make_unique<HotKey>(53, 0, [&] {
        ++downs;
        hotKey.reset();
    });
    center.press(53, 0);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(hotKey, nullptr);
    EXPECT_EQ(center.grabCount(), 0u);
}
