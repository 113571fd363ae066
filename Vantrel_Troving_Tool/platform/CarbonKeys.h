#pragma once

#include <QString>
#include <Qt>
#include <cstdint>
#include <optional>

namespace vtt {

// Keys and modifiers are identified by Carbon virtual key codes and Carbon
// modifier masks throughout the application (that is what the stored
// shortcuts hold). This file maps them onto the keyboard of a Linux desktop:
// a key code names a physical key position, given here by its XKB key name
// ("AC01" is the position of A on a US keyboard), so it is independent of the
// layout and of the server's key numbering.
namespace CarbonKeys {

// Carbon modifier mask bits and how they map to Linux modifiers:
// Command is Ctrl, Control is Super, Option is Alt, Shift is Shift.
inline constexpr std::uint32_t cmdKey = 256;
inline constexpr std::uint32_t shiftKey = 512;
inline constexpr std::uint32_t alphaLock = 1024;
inline constexpr std::uint32_t optionKey = 2048;
inline constexpr std::uint32_t controlKey = 4096;

// The XKB key name of the physical key with that Carbon key code, or an empty
// string for codes without a key (and for the Fn key, which X11 cannot see).
QString xkbKeyName(std::uint32_t carbonKeyCode);
// The Carbon key code of the key with that XKB key name (aliases included).
std::optional<std::uint32_t> carbonKeyCodeForXkbKeyName(const QString &name);

// The Carbon key code of a Qt key value (as in QKeyEvent::key()); keypad
// digits and operators need Qt::KeypadModifier. No code for keys the Carbon
// list lacks.
std::optional<std::uint32_t> carbonKeyCodeForQtKey(int qtKey, Qt::KeyboardModifiers modifiers = {});

// Carbon mask of Qt modifiers and back (the four modifier bits only).
std::uint32_t carbonModifiersForQt(Qt::KeyboardModifiers modifiers);
Qt::KeyboardModifiers qtModifiersForCarbon(std::uint32_t carbonModifiers);

} // namespace CarbonKeys
} // namespace vtt
