/*
 * Collects registered actions into the open group and moves closed groups between an undo and a
 * redo stack. perform() takes the top group off one stack, runs it with a flag set, and stores
 * what those actions register on the other. The nesting level decides when a group closes.
 */
#include "capture/UndoManager.h"

#include <utility>

namespace vtt {

UndoManager::UndoManager(QObject *parent) : QObject(parent) {}

void UndoManager::registerUndo(Action action)
{
    if (!action)
        return;
    // Leaves before the clear below, so a redo keeps the groups still waiting on the redo stack.
    if (m_undoing || m_redoing) {
        if (!m_open)
            m_open = Group{};
        m_open->append(std::move(action)); // the group perform() collects
        return;
    }
    m_redoStack.clear();
    if (m_level == 0) {
        if (!m_groupsByEvent) {
            // Without a group the action forms a group of its own.
            m_undoStack.append(Group{std::move(action)});
            emit checkpoint();
            return;
        }
        // Raises the level to 1, so later registrations in the same event skip this block and join
        // the group.
        beginUndoGrouping();
        m_eventGroup = true;
    }
    m_open->append(std::move(action));
}

void UndoManager::beginUndoGrouping()
{
    if (m_level == 0)
        m_open = Group{};
    ++m_level;
}

void UndoManager::endUndoGrouping()
{
    if (m_level == 0)
        return;
    // Nested pairs make one group: begin, begin, end, end gives levels 1, 2, 1, 0, and only 0
    // closes it.
    --m_level;
    if (m_level == 0)
        closeGroup();
}

void UndoManager::closeGroup()
{
    Group group = m_open ? std::move(*m_open) : Group{};
    m_open.reset();
    m_eventGroup = false;
    if (!group.isEmpty()) {
        if (m_undoing)
            m_redoStack.append(std::move(group));
        else
            m_undoStack.append(std::move(group));
    }
    emit checkpoint();
}

void UndoManager::endEventGroup()
{
    // At level 2 an explicit group is still open inside the event group, so nothing is closed.
    if (m_eventGroup && m_level == 1 && !m_undoing && !m_redoing)
        endUndoGrouping();
}

bool UndoManager::canUndo() const
{
    if (!m_undoStack.isEmpty())
        return true;
    return m_open && !m_open->isEmpty() && !m_undoing && !m_redoing;
}

bool UndoManager::canRedo() const
{
    return !m_redoStack.isEmpty();
}

void UndoManager::undo()
{
    endEventGroup();
    if (m_level > 0 || m_undoing || m_redoing || m_undoStack.isEmpty())
        return;
    perform(m_undoStack, true);
}

void UndoManager::redo()
{
    endEventGroup();
    if (m_level > 0 || m_undoing || m_redoing || m_redoStack.isEmpty())
        return;
    perform(m_redoStack, false);
}

void UndoManager::perform(QVector<Group> &from, bool undoing)
{
    Group group = from.takeLast();
    (undoing ? m_undoing : m_redoing) = true;
    m_open = Group{};
    // Level 1 lets a balanced begin/end pair inside an action return to 1 without reaching
    // closeGroup().
    m_level = 1;
    // Newest first: a group A, B runs B then A. Their inverses are collected as B', A', so the
    // opposite operation runs A' then B'.
    for (auto it = group.rbegin(); it != group.rend(); ++it)
        (*it)();
    Group inverse = m_open ? std::move(*m_open) : Group{};
    m_open.reset();
    m_level = 0;
    (undoing ? m_undoing : m_redoing) = false;
    if (!inverse.isEmpty())
        (undoing ? m_redoStack : m_undoStack).append(std::move(inverse));
    emit checkpoint();
}

void UndoManager::removeAllActions()
{
    m_undoStack.clear();
    m_redoStack.clear();
    // The group is emptied but stays open, so the pending end call still matches the level.
    if (m_open)
        m_open->clear();
}

} // namespace vtt
