#pragma once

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
};

} // namespace vtt
