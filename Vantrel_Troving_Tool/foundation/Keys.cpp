/*
 * Translates between the forms in which a key and its modifiers appear: Carbon codes and masks,
 * Key cases, names, Qt modifiers and stored maps. Two constant tables hold the key data, and
 * kByCode is computed from kCases, so lookups by code and by case cannot disagree. KeyCombo keeps
 * raw Carbon numbers and converts them through Key and the mask functions. A route through the
 * Carbon mask keeps four modifiers and loses every other flag.
 */
#include "foundation/Keys.h"

#include <QMetaType>
#include <QStringList>
#include <utility>

#include "platform/CarbonKeys.h"
#include "platform/KeyboardLayout.h"

namespace vtt {
namespace {

struct CaseInfo {
    std::uint32_t code;
    const char *name;
};

// Indexed by Key::Case.
constexpr std::array<CaseInfo, Key::caseCount> kCases{{
    {0, "a"}, {1, "s"}, {2, "d"}, {3, "f"}, {4, "h"}, {5, "g"}, {6, "z"}, {7, "x"}, {8, "c"}, {9, "v"},
    {11, "b"}, {12, "q"}, {13, "w"}, {14, "e"}, {15, "r"}, {16, "y"}, {17, "t"}, {18, "one"}, {19, "two"},
    {20, "three"}, {21, "four"}, {22, "six"}, {23, "five"}, {24, "equal"}, {25, "nine"}, {26, "seven"},
    {27, "minus"}, {28, "eight"}, {29, "zero"}, {30, "rightBracket"}, {31, "o"}, {32, "u"},
    {33, "leftBracket"}, {34, "i"}, {35, "p"}, {37, "l"}, {38, "j"}, {39, "quote"}, {40, "k"},
    {41, "semicolon"}, {42, "backslash"}, {43, "comma"}, {44, "slash"}, {45, "n"}, {46, "m"},
    {47, "period"}, {50, "grave"}, {65, "keypadDecimal"}, {67, "keypadMultiply"}, {69, "keypadPlus"},
    {71, "keypadClear"}, {75, "keypadDivide"}, {76, "keypadEnter"}, {78, "keypadMinus"},
    {81, "keypadEquals"}, {82, "keypad0"}, {83, "keypad1"}, {84, "keypad2"}, {85, "keypad3"},
    {86, "keypad4"}, {87, "keypad5"}, {88, "keypad6"}, {89, "keypad7"}, {91, "keypad8"}, {92, "keypad9"},
    {36, "return"}, {48, "tab"}, {49, "space"}, {51, "delete"}, {53, "escape"}, {55, "command"},
    {56, "shift"}, {57, "capsLock"}, {58, "option"}, {59, "control"}, {54, "rightCommand"},
    {60, "rightShift"}, {61, "rightOption"}, {62, "rightControl"}, {63, "function"}, {64, "f17"},
    {72, "volumeUp"}, {73, "volumeDown"}, {74, "mute"}, {79, "f18"}, {80, "f19"}, {90, "f20"}, {96, "f5"},
    {97, "f6"}, {98, "f7"}, {99, "f3"}, {100, "f8"}, {101, "f9"}, {103, "f11"}, {105, "f13"}, {106, "f16"},
    {107, "f14"}, {109, "f10"}, {111, "f12"}, {113, "f15"}, {114, "help"}, {115, "home"}, {116, "pageUp"},
    {117, "forwardDelete"}, {118, "f4"}, {119, "end"}, {120, "f2"}, {121, "pageDown"}, {122, "f1"},
    {123, "leftArrow"}, {124, "rightArrow"}, {125, "downArrow"}, {126, "upArrow"},
}};

// Marks a code without a key. Case positions end at 112, so 0xff cannot be mistaken for one.
constexpr std::uint8_t kNoCase = 0xff;

// Code 0 ... 126 to its case, the exact inverse of kCases.
constexpr std::array<std::uint8_t, 127> kByCode = [] {
    std::array<std::uint8_t, 127> table{};
    // Codes that no row mentions, such as 10 or 52, must keep the marker; a zero there would read
    // as Key::a.
    table.fill(kNoCase);
    // The row position is the case value, so kCases must follow the enum's order exactly. Code 10
    // has no row, so b, with code 11, sits at position 10 and table[11] becomes 10.
    for (std::size_t i = 0; i < kCases.size(); ++i)
        table[kCases[i].code] = static_cast<std::uint8_t>(i);
    return table;
}();

// The characters that name keys besides their case names.
constexpr std::array<std::pair<char, Key::Case>, 21> kCharacters{{
    {'0', Key::zero}, {'1', Key::one}, {'2', Key::two}, {'3', Key::three}, {'4', Key::four},
    {'5', Key::five}, {'6', Key::six}, {'7', Key::seven}, {'8', Key::eight}, {'9', Key::nine},
    {'=', Key::equal}, {'-', Key::minus}, {'"', Key::quote}, {';', Key::semicolon},
    {'\\', Key::backslash}, {',', Key::comma}, {'/', Key::slash}, {'.', Key::period},
    {'\r', Key::return_}, {'\t', Key::tab}, {' ', Key::space},
}};

} // namespace

// Translates flag by flag, so nothing depends on the two sides using the same bits. command, shift
// and capsLock together give cmdKey | shiftKey; converting back returns command and shift alone.
std::uint32_t carbonModifierMask(ModifierFlags flags)
{
    std::uint32_t mask = 0;
    if (flags.testFlag(ModifierFlag::command))
        mask |= CarbonKeys::cmdKey;
    if (flags.testFlag(ModifierFlag::shift))
        mask |= CarbonKeys::shiftKey;
    if (flags.testFlag(ModifierFlag::option))
        mask |= CarbonKeys::optionKey;
    if (flags.testFlag(ModifierFlag::control))
        mask |= CarbonKeys::controlKey;
    return mask;
}

ModifierFlags modifierFlagsFromCarbonModifierMask(std::uint32_t carbonModifiers)
{
    ModifierFlags flags;
    if (carbonModifiers & CarbonKeys::cmdKey)
        flags |= ModifierFlag::command;
    if (carbonModifiers & CarbonKeys::shiftKey)
        flags |= ModifierFlag::shift;
    if (carbonModifiers & CarbonKeys::optionKey)
        flags |= ModifierFlag::option;
    if (carbonModifiers & CarbonKeys::controlKey)
        flags |= ModifierFlag::control;
    return flags;
}

ModifierFlags modifierFlagsFromQt(Qt::KeyboardModifiers modifiers)
{
    ModifierFlags flags = modifierFlagsFromCarbonModifierMask(CarbonKeys::carbonModifiersForQt(modifiers));
    // The mask conversion above can return four flags only, so the keypad flag has to be added
    // after it.
    if (modifiers.testFlag(Qt::KeypadModifier))
        flags |= ModifierFlag::numericPad;
    return flags;
}

std::uint32_t Key::carbonKeyCode() const
{
    return kCases[m_case].code;
}

QString Key::caseName() const
{
    return QString::fromLatin1(kCases[m_case].name);
}

std::optional<Key> Key::initFromCarbonKeyCode(std::uint32_t code)
{
    // The size test comes first because code is the index: 127 and above stop there, while 10 is
    // in range but holds the marker.
    if (code >= kByCode.size() || kByCode[code] == kNoCase)
        return std::nullopt;
    return Key(static_cast<Case>(kByCode[code]));
}

// Tries the case names first, both sides lowered because names such as pageUp contain capitals,
// then single characters. "7" matches no name and is found in kCharacters as seven. Empty or
// unknown text gives no key.
std::optional<Key> Key::initFromString(const QString &text)
{
    const QString lower = text.toLower();
    for (std::size_t i = 0; i < kCases.size(); ++i)
        if (lower == QLatin1String(kCases[i].name).toString().toLower())
            return Key(static_cast<Case>(i));
    if (lower.size() == 1)
        for (const auto &[character, key] : kCharacters)
            if (lower.at(0) == QLatin1Char(character))
                return Key(key);
    return std::nullopt;
}

const std::array<Key, Key::caseCount> &Key::allCases()
{
    // Expands the positions 0 to 112 into one Key each at compile time, which relies on the enum
    // having no gaps. The array is static, so the returned reference stays valid.
    static constexpr auto cases = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<Key, caseCount>{Key(static_cast<Case>(I))...};
    }(std::make_index_sequence<caseCount>{});
    return cases;
}

// Flags outside the Carbon mask drop out here, so a combo made with capsLock set equals one made
// without it.
KeyCombo KeyCombo::initWithKey(Key key, ModifierFlags modifiers)
{
    return KeyCombo(key.carbonKeyCode(), carbonModifierMask(modifiers));
}

std::optional<Key> KeyCombo::key() const
{
    return Key::initFromCarbonKeyCode(carbonKeyCode);
}

void KeyCombo::setKey(std::optional<Key> key)
{
    carbonKeyCode = key ? key->carbonKeyCode() : 0;
}

ModifierFlags KeyCombo::cocoaModifierFlags() const
{
    return modifierFlagsFromCarbonModifierMask(carbonModifiers);
}

void KeyCombo::setCocoaModifierFlags(ModifierFlags flags)
{
    carbonModifiers = carbonModifierMask(flags);
}

// Signed 64-bit numbers hold the whole unsigned 32-bit range and are a kind that unsigned32
// accepts on reading.
QVariantMap KeyCombo::dictionaryRepresentation() const
{
    return {{QStringLiteral("keyCode"), QVariant::fromValue<qlonglong>(carbonKeyCode)},
            {QStringLiteral("modifiers"), QVariant::fromValue<qlonglong>(carbonModifiers)}};
}

namespace {

// Looks at the stored kind before converting, since QVariant would also turn the text "12" or a
// boolean into a number. An absent entry is an invalid QVariant and ends in the default branch.
std::optional<std::uint32_t> unsigned32(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar: {
        const qlonglong n = value.toLongLong();
        // Refuses -1 and 4294967296, which the cast would otherwise wrap to 4294967295 and 0.
        if (n < 0 || n > 0xffffffffLL)
            return std::nullopt;
        return static_cast<std::uint32_t>(n);
    }
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const qulonglong n = value.toULongLong();
        if (n > 0xffffffffULL)
            return std::nullopt;
        return static_cast<std::uint32_t>(n);
    }
    default:
        return std::nullopt; // texts, floating point, booleans, absent
    }
}

} // namespace

std::optional<KeyCombo> KeyCombo::initFromDictionary(const QVariantMap &dictionary)
{
    const auto code = unsigned32(dictionary.value(QStringLiteral("keyCode")));
    const auto modifiers = unsigned32(dictionary.value(QStringLiteral("modifiers")));
    // One bad entry rejects the whole combo. A code that no Key has still passes, and key() then
    // gives none.
    if (!code || !modifiers)
        return std::nullopt;
    return KeyCombo(*code, *modifiers);
}

QString keyCharacterForKeyCode(std::uint16_t carbonKeyCode)
{
    return KeyboardLayout::characterForCarbonKeyCode(carbonKeyCode);
}

QString modifierNames(ModifierFlags flags)
{
    QStringList names;
    // The array order sets the order of the names, whatever the bit values. numericPad and help
    // have no entry and add nothing.
    const std::pair<ModifierFlag, const char *> order[] = {
        {ModifierFlag::shift, "Shift"},       {ModifierFlag::command, "Ctrl"},
        {ModifierFlag::option, "Alt"},        {ModifierFlag::control, "Super"},
        {ModifierFlag::function, "Fn"},       {ModifierFlag::capsLock, "Caps Lock"},
    };
    for (const auto &[flag, name] : order) {
        if (flags.testFlag(flag))
            names << QString::fromLatin1(name);
    }
    return names.join(QLatin1Char('+'));
}

// Code 46 with the command and control bits gives "Ctrl+Super+M" in a layout where that key types
// m. Without modifiers the key stands alone, with no leading plus.
QString shortcutName(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers)
{
    const QString modifiers = modifierNames(modifierFlagsFromCarbonModifierMask(carbonModifiers));
    const QString key = keyCharacterForKeyCode(std::uint16_t(carbonKeyCode)).toUpper();
    return modifiers.isEmpty() ? key : modifiers + QLatin1Char('+') + key;
}

// Shift, Caps Lock and Fn do not count by themselves, so Shift with a letter gives false.
bool hasShortcutModifier(ModifierFlags flags)
{
    return flags & (ModifierFlag::command | ModifierFlag::option | ModifierFlag::control);
}

} // namespace vtt
