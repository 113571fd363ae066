#pragma once

#include <QFlags>
#include <QString>
#include <QVariantMap>
#include <Qt>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace vtt {

// Modifier flags of a key event, with the bit values of the other desktop's
// event flags. On Linux, command is Ctrl, control is Super, option is Alt.
enum class ModifierFlag : std::uint32_t {
    capsLock = 1u << 16,
    shift = 1u << 17,
    control = 1u << 18,
    option = 1u << 19,
    command = 1u << 20,
    numericPad = 1u << 21,
    help = 1u << 22,
    function = 1u << 23,
};
Q_DECLARE_FLAGS(ModifierFlags, ModifierFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(ModifierFlags)

// The Carbon mask of the four modifiers in the flags (every other flag is
// dropped), and the flags of the four modifier bits of a Carbon mask.
std::uint32_t carbonModifierMask(ModifierFlags flags);
ModifierFlags modifierFlagsFromCarbonModifierMask(std::uint32_t carbonModifiers);
// The flags of a Qt key event: Ctrl is command, Meta (Super) is control, Alt
// is option; the keypad flag becomes numericPad.
ModifierFlags modifierFlagsFromQt(Qt::KeyboardModifiers modifiers);

// A physical key, by the Carbon virtual key code it stands for.
class Key {
public:
    // In the order of Carbon's list of virtual key codes. `return` and
    // `delete` carry a trailing underscore, being C++ keywords.
    enum Case : std::uint8_t {
        a, s, d, f, h, g, z, x, c, v, b, q, w, e, r, y, t, one, two, three, four, six, five, equal, nine,
        seven, minus, eight, zero, rightBracket, o, u, leftBracket, i, p, l, j, quote, k, semicolon,
        backslash, comma, slash, n, m, period, grave, keypadDecimal, keypadMultiply, keypadPlus,
        keypadClear, keypadDivide, keypadEnter, keypadMinus, keypadEquals, keypad0, keypad1, keypad2,
        keypad3, keypad4, keypad5, keypad6, keypad7, keypad8, keypad9, return_, tab, space, delete_,
        escape, command, shift, capsLock, option, control, rightCommand, rightShift, rightOption,
        rightControl, function, f17, volumeUp, volumeDown, mute, f18, f19, f20, f5, f6, f7, f3, f8, f9,
        f11, f13, f16, f14, f10, f12, f15, help, home, pageUp, forwardDelete, f4, end, f2, pageDown, f1,
        leftArrow, rightArrow, downArrow, upArrow,
    };
    static constexpr std::size_t caseCount = 113;

    constexpr Key(Case value) : m_case(value) {}
    constexpr Case value() const { return m_case; }
    constexpr bool operator==(const Key &) const = default;

    std::uint32_t carbonKeyCode() const;
    // The case name as written above (without the underscore).
    QString caseName() const;

    static std::optional<Key> initFromCarbonKeyCode(std::uint32_t code);
    // A case name or the character the key types, in any letter case.
    static std::optional<Key> initFromString(const QString &text);
    static const std::array<Key, caseCount> &allCases();

private:
    Case m_case;
};

// One key code with one Carbon modifier mask: the identity of a shortcut.
struct KeyCombo {
    std::uint32_t carbonKeyCode = 0;
    std::uint32_t carbonModifiers = 0;

    constexpr KeyCombo() = default;
    constexpr KeyCombo(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers)
        : carbonKeyCode(carbonKeyCode), carbonModifiers(carbonModifiers) {}
    static KeyCombo initWithKey(Key key, ModifierFlags modifiers);

    constexpr bool operator==(const KeyCombo &) const = default;

    std::optional<Key> key() const;
    void setKey(std::optional<Key> key); // no key stores 0
    ModifierFlags cocoaModifierFlags() const;
    void setCocoaModifierFlags(ModifierFlags flags);

    // {"keyCode": code, "modifiers": mask}
    QVariantMap dictionaryRepresentation() const;
    // Both entries must be integers from 0 to 4294967295.
    static std::optional<KeyCombo> initFromDictionary(const QVariantMap &dictionary);
};

// The character the key with that Carbon code types in the current keyboard
// layout without modifiers; empty when it types none.
QString keyCharacterForKeyCode(std::uint16_t carbonKeyCode);

// The names Linux desktops give the modifiers of the flags, joined by "+" in
// the order "Shift", "Ctrl", "Alt", "Super" (then "Fn", "Caps Lock"); empty
// when none is present.
QString modifierNames(ModifierFlags flags);
// A shortcut as Linux desktops write it: "Ctrl+Super+M".
QString shortcutName(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers);
// True when the flags hold Ctrl, Alt or Super: only such a combination may be
// grabbed from every program, so plain typing is never taken.
bool hasShortcutModifier(ModifierFlags flags);

} // namespace vtt

template <>
struct std::hash<vtt::Key> {
    std::size_t operator()(const vtt::Key &key) const noexcept { return std::hash<int>()(key.value()); }
};
