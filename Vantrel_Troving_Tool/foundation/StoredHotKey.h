#pragma once

#include <QtGlobal>

namespace vtt {

// A configurable shortcut as the settings store keeps it: the Carbon key
// code and the Carbon modifier mask (Command 256, Shift 512, Option 2048,
// Control 4096). A global hot key is made from these two numbers.
struct StoredHotKey {
    quint32 carbonKeyCode = 0;
    quint32 carbonModifiers = 0;

    bool operator==(const StoredHotKey &) const = default;
};

} // namespace vtt
