#pragma once

#include <QString>

#include "foundation/StoredHotKey.h"

namespace vtt {

// The signed-in flow's side of the general settings pane: each operation
// stores the shortcut of one row in the settings, makes it that row's active
// global hot key when the row's enable flag is on (and drops the row's hot
// key when it is off), and rebuilds the status menu when asked. Main thread
// only.
class HotKeyInstalling {
public:
    virtual ~HotKeyInstalling() = default;
    virtual void installGetLatexHotKey(const StoredHotKey &combination, bool rebuildMenu) = 0;
    virtual void installLatexEditorHotKey(const StoredHotKey &combination, bool rebuildMenu) = 0;
    virtual void installMarkdownEditorHotKey(const StoredHotKey &combination, bool rebuildMenu) = 0;
    virtual void installOpenAppHotKey(const StoredHotKey &combination, bool rebuildMenu) = 0;
    // Tries again, now, the enabled hot keys whose grab another program
    // refused (the pane opens; the flow also tries on its own every few
    // seconds while one is refused).
    virtual void retryRefusedHotKeys() {}
    // Posted on the main thread when such a try got a refused hot key back.
    static inline const QString didRegainRefusedHotKeyNotification =
        QStringLiteral("didRegainRefusedHotKeyNotification");
    // The row the pane records now, by its enable flag's key ("" for none):
    // its old combination is not grabbed again while it is recorded.
    virtual void setShortcutBeingRecorded(const QString &enableKey) { (void)enableKey; }
};

} // namespace vtt
