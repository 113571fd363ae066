#pragma once

namespace vtt {

// The application's node of the accessibility tree (what the AT-SPI bridge
// exports as the application's root) lists, besides the windows Qt lists,
// every open menu that belongs to no window: Qt leaves popups out of the
// application's children, so a menu popped up from the status area or a
// button was not on the bus while it was open and a screen reader walking
// the tree never found its entries. Installed once, before the first
// window; a later call changes nothing.
void installApplicationAccessibility();

} // namespace vtt
