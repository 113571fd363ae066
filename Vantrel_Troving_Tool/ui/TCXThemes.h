#pragma once

#include "ui/TCXStyle.h"

namespace vtt {

// Greys for TCXSafariStyle; system font at the system size.
struct TCXSafariTheme : TCXTheme {
    TCXSafariTheme();

    struct DefaultTabButtonTheme;
    struct SelectedTabButtonTheme;
    struct UnselectableTabButtonTheme;
    struct DefaultTabsControlTheme;
};

// Greys for TCXChromeStyle; system font 14.
struct TCXChromeTheme : TCXTheme {
    TCXChromeTheme();

    struct DefaultTabButtonTheme;
    struct SelectedTabButtonTheme;
    struct UnselectableTabButtonTheme;
    struct DefaultTabsControlTheme;
};

// The result window's tabs: the palette's light tint for tabs, white for the
// selected tab and the strip, IBM Plex Sans 12.
struct TCXTrovResultTheme : TCXTheme {
    TCXTrovResultTheme();

    struct DefaultTabButtonTheme;
    struct SelectedTabButtonTheme;
    struct UnsectableTabButtonTheme;
    struct UnselectableTabButtonTheme;
    struct DefaultTabsControlTheme;
};

} // namespace vtt
