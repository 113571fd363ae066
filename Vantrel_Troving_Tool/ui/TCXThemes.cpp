/*
 * Defines three colour and font sets for the tab strip, each a theme whose constructor bundles
 * four small parts: normal, selected and unselectable tabs, and the strip itself. The parts hold
 * no state of their own beyond an embedded base part, and work out a colour or font on every call.
 * Where a part has a base, it forwards the values it shares and overrides the rest, so a change to
 * the base reaches it as well; literals repeated in separate parts have to be changed one by one.
 */
#include "ui/TCXThemes.h"

#include "foundation/Color.h"
#include "ui/Fonts.h"

namespace vtt {

namespace {

using TCXSystemColors::white;

// The system font at the desktop's usual size.
constexpr double kSystemFontSize = 13;

// Takes components from 0 to 255 and gives an opaque colour; QColor turns invalid when one is out
// of range.
QColor rgb255(int red, int green, int blue)
{
    return QColor(red, green, blue);
}

} // namespace

// --- Safari -----------------------------------------------------------------

struct TCXSafariTheme::DefaultTabButtonTheme : TCXTabButtonTheme {
    QColor backgroundColor() const override { return white(0.72); }
    QColor borderColor() const override { return white(0.61); }
    QColor titleColor() const override { return white(0.38); }
    QFont titleFont() const override { return systemFont(kSystemFontSize); }
};

// Shares nothing with the normal tab: even the border differs, 0.64 against 0.61, so a change to
// one does not carry over.
struct TCXSafariTheme::SelectedTabButtonTheme : TCXTabButtonTheme {
    QColor backgroundColor() const override { return white(0.79); }
    QColor borderColor() const override { return white(0.64); }
    QColor titleColor() const override { return white(0.08); }
    QFont titleFont() const override { return systemFont(kSystemFontSize); }
};

// Looks like the normal tab except for its title, 0.94 instead of 0.38.
struct TCXSafariTheme::UnselectableTabButtonTheme : TCXTabButtonTheme {
    DefaultTabButtonTheme base;

    QColor backgroundColor() const override { return base.backgroundColor(); }
    QColor borderColor() const override { return base.borderColor(); }
    QColor titleColor() const override { return white(0.94); }
    QFont titleFont() const override { return base.titleFont(); }
};

// Repeats the normal tab's 0.72 and 0.61 as its own literals. To keep strip and tabs alike, change
// both places.
struct TCXSafariTheme::DefaultTabsControlTheme : TCXTabsControlTheme {
    QColor backgroundColor() const override { return white(0.72); }
    QColor borderColor() const override { return white(0.61); }
};

TCXSafariTheme::TCXSafariTheme()
    : TCXTheme{std::make_shared<DefaultTabButtonTheme>(), std::make_shared<SelectedTabButtonTheme>(),
               std::make_shared<UnselectableTabButtonTheme>(), std::make_shared<DefaultTabsControlTheme>()}
{
}

// --- Chrome -----------------------------------------------------------------

struct TCXChromeTheme::DefaultTabButtonTheme : TCXTabButtonTheme {
    // The levels here are exact steps of 1/256: 0.84375 is 216/256 and 0.59375 is 152/256.
    QColor backgroundColor() const override { return white(0.84375); }
    QColor borderColor() const override { return white(0.59375); }
    QColor titleColor() const override { return TCXSystemColors::controlText(); }
    QFont titleFont() const override { return systemFont(14); }
};

// Only the background differs from the normal tab, 245/256 instead of 216/256; border, title and
// font follow the base.
struct TCXChromeTheme::SelectedTabButtonTheme : TCXTabButtonTheme {
    DefaultTabButtonTheme base;

    QColor backgroundColor() const override { return white(0.95703125); }
    QColor borderColor() const override { return base.borderColor(); }
    QColor titleColor() const override { return base.titleColor(); }
    QFont titleFont() const override { return base.titleFont(); }
};

// Only the title colour differs from the normal tab.
struct TCXChromeTheme::UnselectableTabButtonTheme : TCXTabButtonTheme {
    DefaultTabButtonTheme base;

    QColor backgroundColor() const override { return base.backgroundColor(); }
    QColor borderColor() const override { return base.borderColor(); }
    QColor titleColor() const override { return TCXSystemColors::lightGray(); }
    QFont titleFont() const override { return base.titleFont(); }
};

struct TCXChromeTheme::DefaultTabsControlTheme : TCXTabsControlTheme {
    QColor backgroundColor() const override { return white(0.84375); }
    QColor borderColor() const override { return white(0.59375); }
};

TCXChromeTheme::TCXChromeTheme()
    : TCXTheme{std::make_shared<DefaultTabButtonTheme>(), std::make_shared<SelectedTabButtonTheme>(),
               std::make_shared<UnselectableTabButtonTheme>(), std::make_shared<DefaultTabsControlTheme>()}
{
}

// --- result window ----------------------------------------------------------

namespace {
// One source for the title font of all tab states in this theme, so that they cannot drift apart
// in face or size.
QFont resultTitleFont()
{
    return namedFont(QStringLiteral("IBMPlexSans-Regular"), 12);
}
} // namespace

struct TCXTrovResultTheme::DefaultTabButtonTheme : TCXTabButtonTheme {
    QColor backgroundColor() const override { return ColorPalette::vantrelDark2Alpha10(); }
    QColor borderColor() const override { return ColorPalette::vantrelDark2Alpha30Opaque(); }
    QColor titleColor() const override { return rgb255(70, 70, 71); }
    QFont titleFont() const override { return resultTitleFont(); }
};

// A selected tab stands out by its background alone, which is the same white the strip uses below.
struct TCXTrovResultTheme::SelectedTabButtonTheme : TCXTabButtonTheme {
    DefaultTabButtonTheme base;

    QColor backgroundColor() const override { return TCXSystemColors::whiteColor(); }
    QColor borderColor() const override { return base.borderColor(); }
    QColor titleColor() const override { return base.titleColor(); }
    QFont titleFont() const override { return base.titleFont(); }
};

// Serves as the base of UnselectableTabButtonTheme and is not handed to the theme directly. It
// matches the normal tab except for the lighter title, 154, 154, 157 instead of 70, 70, 71.
struct TCXTrovResultTheme::UnsectableTabButtonTheme : TCXTabButtonTheme {
    QColor backgroundColor() const override { return ColorPalette::vantrelDark2Alpha10(); }
    QColor borderColor() const override { return ColorPalette::vantrelDark2Alpha30Opaque(); }
    QColor titleColor() const override { return rgb255(154, 154, 157); }
    QFont titleFont() const override { return resultTitleFont(); }
};

// Forwards every value unchanged, so edits to the look of unselectable tabs belong in the base.
struct TCXTrovResultTheme::UnselectableTabButtonTheme : TCXTabButtonTheme {
    UnsectableTabButtonTheme base;

    QColor backgroundColor() const override { return base.backgroundColor(); }
    QColor borderColor() const override { return base.borderColor(); }
    QColor titleColor() const override { return base.titleColor(); }
    QFont titleFont() const override { return base.titleFont(); }
};

// The border is the same palette colour as the tabs' border, but named separately here.
struct TCXTrovResultTheme::DefaultTabsControlTheme : TCXTabsControlTheme {
    QColor backgroundColor() const override { return TCXSystemColors::whiteColor(); }
    QColor borderColor() const override { return ColorPalette::vantrelDark2Alpha30Opaque(); }
};

TCXTrovResultTheme::TCXTrovResultTheme()
    : TCXTheme{std::make_shared<DefaultTabButtonTheme>(), std::make_shared<SelectedTabButtonTheme>(),
               std::make_shared<UnselectableTabButtonTheme>(), std::make_shared<DefaultTabsControlTheme>()}
{
}

} // namespace vtt
