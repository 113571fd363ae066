#pragma once

#include <QObject>
#include <QVector>
#include <functional>
#include <optional>

namespace vtt {

// An undo history of groups of actions, as the drawing view needs it:
// - an action registered while undoing lands on the redo stack, one
//   registered while redoing on the undo stack, so an undo action that
//   registers its inverse makes redo work without further bookkeeping;
// - a registration outside both clears the redo stack;
// - with grouping by event on, registrations outside an explicit group are
//   collected in one group that the owner closes at the end of the input
//   event (endEventGroup); undo and redo close it first as well;
// - checkpoint() is emitted whenever what canUndo or canRedo answer may have
//   changed by a closed group, an undo or a redo (not by removeAllActions).
// QUndoStack cannot express the first rule, hence this class.
class UndoManager : public QObject {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    explicit UndoManager(QObject *parent = nullptr);

    void registerUndo(Action action);

    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const { return m_level; }

    bool groupsByEvent() const { return m_groupsByEvent; }
    void setGroupsByEvent(bool on) { m_groupsByEvent = on; }
    // Closes the group opened automatically for the current event, if any.
    void endEventGroup();

    bool canUndo() const;
    bool canRedo() const;
    bool isUndoing() const { return m_undoing; }
    bool isRedoing() const { return m_redoing; }

    void undo();
    void redo();
    void removeAllActions();

signals:
    void checkpoint();

private:
    using Group = QVector<Action>;
    void perform(QVector<Group> &from, bool undoing);
    void closeGroup();

    QVector<Group> m_undoStack;
    QVector<Group> m_redoStack;
    std::optional<Group> m_open; // the group being collected
    int m_level = 0;
    bool m_eventGroup = false;   // m_open was opened for the current event
    bool m_groupsByEvent = true;
    bool m_undoing = false;
    bool m_redoing = false;
};

} // namespace vtt
