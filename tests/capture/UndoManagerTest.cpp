#include <gtest/gtest.h>

#include "capture/UndoManager.h"

using namespace vtt;

namespace {

// A value with an undoable setter whose undo registers the inverse.
struct Register {
    UndoManager &manager;
    int value = 0;
    void set(int v)
    {
        const int old = value;
        value = v;
        manager.registerUndo([this, old] { set(old); });
    }
};

// A manager with a register on it; counts the manager's checkpoints.
class UndoManagerTest : public ::testing::Test {
protected:
    void SetUp() override { QObject::connect(&manager, &UndoManager::checkpoint, [this] { ++checkpoints; }); }

    // Sets 1, then 2, each in an event group of its own.
    void setOneThenTwoInTwoGroups()
    {
        reg.set(1);
        manager.endEventGroup();
        reg.set(2);
        manager.endEventGroup();
    }

    UndoManager manager;
    int checkpoints = 0;
    Register reg{manager};
};

} // namespace

TEST_F(UndoManagerTest, RegistrationDuringUndoGoesToRedo)
{
    setOneThenTwoInTwoGroups();
    EXPECT_EQ(checkpoints, 2);
    EXPECT_TRUE(manager.canUndo());
    EXPECT_FALSE(manager.canRedo());

    manager.undo();
    EXPECT_EQ(reg.value, 1);
    EXPECT_TRUE(manager.canRedo());
    manager.undo();
    EXPECT_EQ(reg.value, 0);
    EXPECT_FALSE(manager.canUndo());
    manager.redo();
    manager.redo();
    EXPECT_EQ(reg.value, 2);
    EXPECT_FALSE(manager.canRedo());
    manager.undo();
    EXPECT_EQ(reg.value, 1);
    EXPECT_EQ(checkpoints, 7);

    // A new registration drops what could be redone.
    reg.set(5);
    manager.endEventGroup();
    EXPECT_FALSE(manager.canRedo());
    manager.undo();
    EXPECT_EQ(reg.value, 1);
}

TEST_F(UndoManagerTest, GroupsByEvent)
{
    reg.set(1);
    reg.set(2); // same event
    EXPECT_TRUE(manager.canUndo());
    manager.endEventGroup();
    manager.undo();
    EXPECT_EQ(reg.value, 0);
    manager.redo();
    EXPECT_EQ(reg.value, 2);

    // Undo closes a group left open.
    reg.set(3);
    manager.undo();
    EXPECT_EQ(reg.value, 2);

    manager.setGroupsByEvent(false);
    manager.beginUndoGrouping();
    reg.set(7);
    reg.set(8);
    manager.endUndoGrouping();
    reg.set(9); // outside a group: a group of its own
    manager.undo();
    EXPECT_EQ(reg.value, 8);
    manager.undo();
    EXPECT_EQ(reg.value, 2);
}

TEST_F(UndoManagerTest, RemoveAllActions)
{
    setOneThenTwoInTwoGroups();
    manager.undo();
    checkpoints = 0;
    manager.removeAllActions();
    EXPECT_FALSE(manager.canUndo());
    EXPECT_FALSE(manager.canRedo());
    EXPECT_EQ(checkpoints, 0);
    manager.undo(); // nothing to do
    EXPECT_EQ(reg.value, 1);
}
