#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace vtt {

// The current keyboard layout, read through XKB.
namespace KeyboardLayout {

// Posted on the main queue, once per turn, after the X server's keyboard
// layout changed (another keymap, or another of its groups chosen), for
// whoever names keys to name them again.
inline const QString didChangeNotification = QStringLiteral("vttKeyboardLayoutDidChangeNotification");
// Starts watching the X server for those changes (once; nothing without X).
void watchForChanges();

// The character the key with that Carbon key code types in the current
// layout (its active group) without modifiers; keypad keys give their digits.
// Empty for keys that type nothing (arrows, function keys). Without an X
// server the default XKB layout (as XKB_DEFAULT_LAYOUT or "us") answers.
QString characterForCarbonKeyCode(std::uint32_t carbonKeyCode);
// The XKB name of the symbol that key gives in that layout without
// modifiers ("m", "Return", "F5"); empty for codes without a key.
QString keysymNameForCarbonKeyCode(std::uint32_t carbonKeyCode);
// The Carbon key code of the physical key with that key code of the window
// system (QKeyEvent::nativeScanCode: the X key code, which Wayland's
// keyboards number alike), whatever the layout makes it type; none for a key
// the Carbon list lacks (the ISO key beside left Shift, the JIS keys) and
// for a key code the keymap does not know.
std::optional<std::uint32_t> carbonKeyCodeForScanCode(std::uint32_t scanCode);

} // namespace KeyboardLayout
} // namespace vtt
