/*
 * Translates between Carbon key codes, XKB key names, Qt key values and the modifier masks of both
 * sides. Everything rests on constant tables searched from the start, so there is no state and no
 * order of calls to keep. XKB names and modifiers are translated in both directions, while Qt keys
 * are only turned into Carbon codes. Since 0 is a real code (the A position), a failed lookup for
 * a code is reported as an empty optional and not as a number.
 */
#include "platform/CarbonKeys.h"

#include <array>
#include <utility>

namespace vtt::CarbonKeys {
namespace {

// One row of the position table, read in both directions. The codes rise from row to row without
// repeats, so a code matches at most one row. An empty name marks a code that is known but has no
// XKB key, as for 63.
struct KeyPosition {
    std::uint32_t carbonKeyCode;
    const char *xkbName;
};

// Every Carbon key code with a key, by the physical key's XKB name. The Mac
// modifier keys follow the modifier mapping: Command sits where Ctrl is,
// Control where Super is. Help is at the Insert position and keypad Clear at
// the Num Lock position, as on a Mac extended keyboard.
constexpr std::array kPositions{
    KeyPosition{0, "AC01"},   KeyPosition{1, "AC02"},   KeyPosition{2, "AC03"},   KeyPosition{3, "AC04"},
    KeyPosition{4, "AC06"},   KeyPosition{5, "AC05"},   KeyPosition{6, "AB01"},   KeyPosition{7, "AB02"},
    KeyPosition{8, "AB03"},   KeyPosition{9, "AB04"},   KeyPosition{11, "AB05"},  KeyPosition{12, "AD01"},
    KeyPosition{13, "AD02"},  KeyPosition{14, "AD03"},  KeyPosition{15, "AD04"},  KeyPosition{16, "AD06"},
    KeyPosition{17, "AD05"},  KeyPosition{18, "AE01"},  KeyPosition{19, "AE02"},  KeyPosition{20, "AE03"},
    KeyPosition{21, "AE04"},  KeyPosition{22, "AE06"},  KeyPosition{23, "AE05"},  KeyPosition{24, "AE12"},
    KeyPosition{25, "AE09"},  KeyPosition{26, "AE07"},  KeyPosition{27, "AE11"},  KeyPosition{28, "AE08"},
    KeyPosition{29, "AE10"},  KeyPosition{30, "AD12"},  KeyPosition{31, "AD09"},  KeyPosition{32, "AD07"},
    KeyPosition{33, "AD11"},  KeyPosition{34, "AD08"},  KeyPosition{35, "AD10"},  KeyPosition{36, "RTRN"},
    KeyPosition{37, "AC09"},  KeyPosition{38, "AC07"},  KeyPosition{39, "AC11"},  KeyPosition{40, "AC08"},
    KeyPosition{41, "AC10"},  KeyPosition{42, "BKSL"},  KeyPosition{43, "AB08"},  KeyPosition{44, "AB10"},
    KeyPosition{45, "AB06"},  KeyPosition{46, "AB07"},  KeyPosition{47, "AB09"},  KeyPosition{48, "TAB"},
    KeyPosition{49, "SPCE"},  KeyPosition{50, "TLDE"},  KeyPosition{51, "BKSP"},  KeyPosition{53, "ESC"},
    KeyPosition{54, "RCTL"},  KeyPosition{55, "LCTL"},  KeyPosition{56, "LFSH"},  KeyPosition{57, "CAPS"},
    KeyPosition{58, "LALT"},  KeyPosition{59, "LWIN"},  KeyPosition{60, "RTSH"},  KeyPosition{61, "RALT"},
    KeyPosition{62, "RWIN"},  KeyPosition{63, ""},      KeyPosition{64, "FK17"},  KeyPosition{65, "KPDL"},
    KeyPosition{67, "KPMU"},  KeyPosition{69, "KPAD"},  KeyPosition{71, "NMLK"},  KeyPosition{72, "VOL+"},
    KeyPosition{73, "VOL-"},  KeyPosition{74, "MUTE"},  KeyPosition{75, "KPDV"},  KeyPosition{76, "KPEN"},
    KeyPosition{78, "KPSU"},  KeyPosition{79, "FK18"},  KeyPosition{80, "FK19"},  KeyPosition{81, "KPEQ"},
    KeyPosition{82, "KP0"},   KeyPosition{83, "KP1"},   KeyPosition{84, "KP2"},   KeyPosition{85, "KP3"},
    KeyPosition{86, "KP4"},   KeyPosition{87, "KP5"},   KeyPosition{88, "KP6"},   KeyPosition{89, "KP7"},
    KeyPosition{90, "FK20"},  KeyPosition{91, "KP8"},   KeyPosition{92, "KP9"},   KeyPosition{96, "FK05"},
    KeyPosition{97, "FK06"},  KeyPosition{98, "FK07"},  KeyPosition{99, "FK03"},  KeyPosition{100, "FK08"},
    KeyPosition{101, "FK09"}, KeyPosition{103, "FK11"}, KeyPosition{105, "FK13"}, KeyPosition{106, "FK16"},
    KeyPosition{107, "FK14"}, KeyPosition{109, "FK10"}, KeyPosition{111, "FK12"}, KeyPosition{113, "FK15"},
    KeyPosition{114, "INS"},  KeyPosition{115, "HOME"}, KeyPosition{116, "PGUP"}, KeyPosition{117, "DELE"},
    KeyPosition{118, "FK04"}, KeyPosition{119, "END"},  KeyPosition{120, "FK02"}, KeyPosition{121, "PGDN"},
    KeyPosition{122, "FK01"}, KeyPosition{123, "LEFT"}, KeyPosition{124, "RGHT"}, KeyPosition{125, "DOWN"},
    KeyPosition{126, "UP"},
};
// Stops the build when a row is lost or added by accident; a deliberate change to the table has to
// change this number too.
static_assert(kPositions.size() == 113);

// Names some keymaps use for the same positions.
constexpr std::array<std::pair<const char *, const char *>, 4> kAliases{{
    {"LMTA", "LWIN"}, {"RMTA", "RWIN"}, {"ALGR", "RALT"}, {"KPPT", "KPDL"},
}};

// One row of the Qt tables. Several Qt keys may share a Carbon code, which is why these tables are
// only read from Qt to Carbon.
struct QtKey {
    int key;
    std::uint32_t carbonKeyCode;
};

// Used for keys without the keypad flag, and for keypad keys that the keypad table lacks. Tab and
// Backtab both give 48, because Shift+Tab arrives as a key value of its own but is the same
// physical key. Qt::Key_Control and Qt::Key_Shift give the left-hand codes 55 and 56; the
// right-hand codes 54 and 60 can be reached through their XKB names but not from here.
constexpr std::array kQtKeys{
    QtKey{Qt::Key_A, 0},          QtKey{Qt::Key_S, 1},           QtKey{Qt::Key_D, 2},
    QtKey{Qt::Key_F, 3},          QtKey{Qt::Key_H, 4},           QtKey{Qt::Key_G, 5},
    QtKey{Qt::Key_Z, 6},          QtKey{Qt::Key_X, 7},           QtKey{Qt::Key_C, 8},
    QtKey{Qt::Key_V, 9},          QtKey{Qt::Key_B, 11},          QtKey{Qt::Key_Q, 12},
    QtKey{Qt::Key_W, 13},         QtKey{Qt::Key_E, 14},          QtKey{Qt::Key_R, 15},
    QtKey{Qt::Key_Y, 16},         QtKey{Qt::Key_T, 17},          QtKey{Qt::Key_1, 18},
    QtKey{Qt::Key_2, 19},         QtKey{Qt::Key_3, 20},          QtKey{Qt::Key_4, 21},
    QtKey{Qt::Key_6, 22},         QtKey{Qt::Key_5, 23},          QtKey{Qt::Key_Equal, 24},
    QtKey{Qt::Key_9, 25},         QtKey{Qt::Key_7, 26},          QtKey{Qt::Key_Minus, 27},
    QtKey{Qt::Key_8, 28},         QtKey{Qt::Key_0, 29},          QtKey{Qt::Key_BracketRight, 30},
    QtKey{Qt::Key_O, 31},         QtKey{Qt::Key_U, 32},          QtKey{Qt::Key_BracketLeft, 33},
    QtKey{Qt::Key_I, 34},         QtKey{Qt::Key_P, 35},          QtKey{Qt::Key_L, 37},
    QtKey{Qt::Key_J, 38},         QtKey{Qt::Key_Apostrophe, 39}, QtKey{Qt::Key_K, 40},
    QtKey{Qt::Key_Semicolon, 41}, QtKey{Qt::Key_Backslash, 42},  QtKey{Qt::Key_Comma, 43},
    QtKey{Qt::Key_Slash, 44},     QtKey{Qt::Key_N, 45},          QtKey{Qt::Key_M, 46},
    QtKey{Qt::Key_Period, 47},    QtKey{Qt::Key_QuoteLeft, 50},  QtKey{Qt::Key_Return, 36},
    QtKey{Qt::Key_Tab, 48},       QtKey{Qt::Key_Backtab, 48},    QtKey{Qt::Key_Space, 49},
    QtKey{Qt::Key_Backspace, 51}, QtKey{Qt::Key_Escape, 53},     QtKey{Qt::Key_Control, 55},
    QtKey{Qt::Key_Shift, 56},     QtKey{Qt::Key_CapsLock, 57},   QtKey{Qt::Key_Alt, 58},
    QtKey{Qt::Key_Meta, 59},      QtKey{Qt::Key_Super_L, 59},    QtKey{Qt::Key_Super_R, 62},
    QtKey{Qt::Key_AltGr, 61},     QtKey{Qt::Key_F17, 64},        QtKey{Qt::Key_VolumeUp, 72},
    QtKey{Qt::Key_VolumeDown, 73}, QtKey{Qt::Key_VolumeMute, 74}, QtKey{Qt::Key_F18, 79},
    QtKey{Qt::Key_F19, 80},       QtKey{Qt::Key_F20, 90},        QtKey{Qt::Key_F5, 96},
    QtKey{Qt::Key_F6, 97},        QtKey{Qt::Key_F7, 98},         QtKey{Qt::Key_F3, 99},
    QtKey{Qt::Key_F8, 100},       QtKey{Qt::Key_F9, 101},        QtKey{Qt::Key_F11, 103},
    QtKey{Qt::Key_F13, 105},      QtKey{Qt::Key_F16, 106},       QtKey{Qt::Key_F14, 107},
    QtKey{Qt::Key_F10, 109},      QtKey{Qt::Key_F12, 111},       QtKey{Qt::Key_F15, 113},
    QtKey{Qt::Key_Help, 114},     QtKey{Qt::Key_Insert, 114},    QtKey{Qt::Key_Home, 115},
    QtKey{Qt::Key_PageUp, 116},   QtKey{Qt::Key_Delete, 117},    QtKey{Qt::Key_F4, 118},
    QtKey{Qt::Key_End, 119},      QtKey{Qt::Key_F2, 120},        QtKey{Qt::Key_PageDown, 121},
    QtKey{Qt::Key_F1, 122},       QtKey{Qt::Key_Left, 123},      QtKey{Qt::Key_Right, 124},
    QtKey{Qt::Key_Down, 125},     QtKey{Qt::Key_Up, 126},        QtKey{Qt::Key_Clear, 71},
    QtKey{Qt::Key_NumLock, 71},
};

// Keys that type differently on the keypad.
constexpr std::array kQtKeypadKeys{
    QtKey{Qt::Key_Period, 65},   QtKey{Qt::Key_Comma, 65}, QtKey{Qt::Key_Asterisk, 67},
    QtKey{Qt::Key_Plus, 69},     QtKey{Qt::Key_Slash, 75}, QtKey{Qt::Key_Enter, 76},
    QtKey{Qt::Key_Minus, 78},    QtKey{Qt::Key_Equal, 81}, QtKey{Qt::Key_0, 82},
    QtKey{Qt::Key_1, 83},        QtKey{Qt::Key_2, 84},     QtKey{Qt::Key_3, 85},
    QtKey{Qt::Key_4, 86},        QtKey{Qt::Key_5, 87},     QtKey{Qt::Key_6, 88},
    QtKey{Qt::Key_7, 89},        QtKey{Qt::Key_8, 91},     QtKey{Qt::Key_9, 92},
};

// The Carbon modifier bit of each Qt modifier, one table for both directions.
constexpr std::array<std::pair<Qt::KeyboardModifier, std::uint32_t>, 4> kModifiers{{
    {Qt::ControlModifier, cmdKey},
    {Qt::ShiftModifier, shiftKey},
    {Qt::AltModifier, optionKey},
    {Qt::MetaModifier, controlKey},
}};

// A template over the size, so that the same search serves both tables. The first matching row
// wins, so a second row for the same Qt key would have no effect.
template <std::size_t N>
std::optional<std::uint32_t> codeOfQtKey(const std::array<QtKey, N> &table, int qtKey)
{
    for (const QtKey &k : table)
        if (k.key == qtKey)
            return k.carbonKeyCode;
    return std::nullopt;
}

} // namespace

// A code without a row, such as 10 or 52, and code 63 with its empty name both give an empty
// string, so a caller cannot tell the two cases apart.
QString xkbKeyName(std::uint32_t carbonKeyCode)
{
    for (const KeyPosition &p : kPositions)
        if (p.carbonKeyCode == carbonKeyCode)
            return QString::fromLatin1(p.xkbName);
    return {};
}

// Replaces an alias by the name the position table uses, then searches that table: "ALGR" becomes
// "RALT" and gives 61. The comparison is exact, so case matters.
std::optional<std::uint32_t> carbonKeyCodeForXkbKeyName(const QString &name)
{
    QString canonical = name;
    // Compares the name as given, not the replaced one, so an alias never leads on to another
    // alias.
    for (const auto &[alias, target] : kAliases)
        if (name == QLatin1String(alias))
            canonical = QString::fromLatin1(target);
    // Without this check an empty name would match the empty entry of code 63 and be reported as
    // that key.
    if (canonical.isEmpty())
        return std::nullopt;
    for (const KeyPosition &p : kPositions)
        if (canonical == QLatin1String(p.xkbName))
            return p.carbonKeyCode;
    return std::nullopt;
}

// Tries the keypad table first when the keypad flag is set, then the general table. Qt::Key_5
// therefore gives 87 with the flag and 23 without it. Of the modifiers only the keypad flag
// matters here; the others are translated by carbonModifiersForQt().
std::optional<std::uint32_t> carbonKeyCodeForQtKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    if (qtKey == Qt::Key_Enter)
        return 76; // Enter is the keypad's, with or without the keypad flag
    // A miss here is not final. Qt::Key_Home with the keypad flag is not in the keypad table, so
    // it falls through to the general one and gives 115.
    if (modifiers.testFlag(Qt::KeypadModifier))
        if (auto code = codeOfQtKey(kQtKeypadKeys, qtKey))
            return code;
    // Letters arrive in either case depending on Shift and Caps Lock.
    if (qtKey >= 'a' && qtKey <= 'z')
        qtKey -= 'a' - 'A';
    // The table holds the Qt::Key_A to Qt::Key_Z values, which equal the capital letters. A
    // lowercase 'a' (97) has become 65 by now, which is Qt::Key_A, and gives code 0.
    return codeOfQtKey(kQtKeys, qtKey);
}

// Combines the bits of the modifiers found in the table: Ctrl with Shift gives 256 | 512 = 768.
// Flags without a row, such as the keypad flag, add nothing.
std::uint32_t carbonModifiersForQt(Qt::KeyboardModifiers modifiers)
{
    std::uint32_t mask = 0;
    for (const auto &[qt, carbon] : kModifiers)
        if (modifiers.testFlag(qt))
            mask |= carbon;
    return mask;
}

// The reverse of carbonModifiersForQt() for the four bits in the table. Other bits are dropped:
// 1280, which is cmdKey plus alphaLock, comes back as Qt::ControlModifier alone.
Qt::KeyboardModifiers qtModifiersForCarbon(std::uint32_t carbonModifiers)
{
    Qt::KeyboardModifiers modifiers;
    for (const auto &[qt, carbon] : kModifiers)
        if (carbonModifiers & carbon)
            modifiers |= qt;
    return modifiers;
}

} // namespace vtt::CarbonKeys
