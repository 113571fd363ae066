/*
 * Checks how keys and modifiers convert to and from their Carbon, Qt, XKB, text and dictionary
 * forms. Tables drive many of the checks: a row pairs an input with its expected result, and
 * std::nullopt, an empty string or a zero mask stands for an input without a counterpart. The
 * Carbon key code links the parts, since a combo stores it and the XKB, Qt and layout lookups
 * translate to or from it. Modifiers travel apart from the key, in a Carbon mask that carries four
 * of the flags. The last test changes an environment variable of the whole process and clears it
 * again.
 */
#include <gtest/gtest.h>

#include <QSet>
#include <set>

#include "foundation/Keys.h"
#include "platform/CarbonKeys.h"

using namespace vtt;

TEST(Key, EveryCaseRoundTripsThroughItsCarbonCodeInDeclarationOrder)
{
    const auto &cases = Key::allCases();
    // Codes run from 0 to 126, which is 127 values, and 14 of them are gaps: 127 - 14 = 113 keys.
    // A new key would change this count, the set size below and the gap list together.
    ASSERT_EQ(cases.size(), 113u);
    std::set<std::uint32_t> codes;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The enumerators have to count up from 0 without holes in the order of allCases(),
        // because the index is cast straight to Key::Case.
        EXPECT_EQ(cases[i].value(), static_cast<Key::Case>(i));
        const std::uint32_t code = cases[i].carbonKeyCode();
        EXPECT_LE(code, 126u);
        EXPECT_EQ(Key::initFromCarbonKeyCode(code), cases[i]) << code;
        codes.insert(code);
    }
    // The set drops duplicates, so a size equal to the number of cases shows that no two keys
    // share a code.
    EXPECT_EQ(codes.size(), 113u);

    const std::set<std::uint32_t> gaps{10, 52, 66, 68, 70, 77, 93, 94, 95, 102, 104, 108, 110, 112};
    // The loop runs past 126 so that the upper edge is covered: 127 to 130 are not in the gap list
    // and must still give no key.
    for (std::uint32_t code = 0; code <= 130; ++code)
        EXPECT_EQ(Key::initFromCarbonKeyCode(code).has_value(), code <= 126 && !gaps.count(code)) << code;
    EXPECT_EQ(Key::initFromCarbonKeyCode(0xffffffffu), std::nullopt);
}

TEST(Key, SpotCodesAndNames)
{
    // return_ and delete_ end in an underscore because the bare words are C++ keywords, and
    // caseName() leaves it out. delete_ (51) and forwardDelete (117) are different keys; the Qt
    // table further down reaches them from Backspace and Delete.
    const std::vector<std::tuple<Key, std::uint32_t, const char *>> table{
        {Key::a, 0, "a"},           {Key::b, 11, "b"},             {Key::m, 46, "m"},
        {Key::return_, 36, "return"}, {Key::delete_, 51, "delete"}, {Key::escape, 53, "escape"},
        {Key::keypadEnter, 76, "keypadEnter"}, {Key::rightCommand, 54, "rightCommand"},
        {Key::function, 63, "function"}, {Key::forwardDelete, 117, "forwardDelete"},
        {Key::f1, 122, "f1"},       {Key::upArrow, 126, "upArrow"}, {Key::grave, 50, "grave"},
    };
    for (const auto &[key, code, name] : table) {
        EXPECT_EQ(key.carbonKeyCode(), code);
        EXPECT_EQ(key.caseName(), QLatin1String(name));
    }
}

TEST(Key, InitFromString)
{
    // Names match in any letter case, and some keys also match the character they type, such as
    // "\r" or ";". The backtick, the brackets and the apostrophe are not accepted as characters,
    // though "grave" and "leftbracket" work as names and the double quote gives Key::quote. Input
    // is not trimmed ("escape " fails), and the C++ spelling "delete_" is no name.
    const std::vector<std::pair<QString, std::optional<Key>>> table{
        {"Escape", Key::escape},        {"1", Key::one},             {"CapsLock", Key::capsLock},
        {"F5", Key::f5},                {"a", Key::a},               {"A", Key::a},
        {"keypadDecimal", Key::keypadDecimal}, {"UPARROW", Key::upArrow}, {"return", Key::return_},
        {"\r", Key::return_},           {"\t", Key::tab},            {" ", Key::space},
        {"=", Key::equal},              {"-", Key::minus},           {"\"", Key::quote},
        {";", Key::semicolon},          {"\\", Key::backslash},      {",", Key::comma},
        {"/", Key::slash},              {".", Key::period},          {"0", Key::zero},
        {"9", Key::nine},               {"grave", Key::grave},       {"leftbracket", Key::leftBracket},
        {"`", std::nullopt},            {"[", std::nullopt},         {"]", std::nullopt},
        {"'", std::nullopt},            {"", std::nullopt},          {"escape ", std::nullopt},
        {"f21", std::nullopt},          {"delete_", std::nullopt},
    };
    for (const auto &[text, key] : table)
        EXPECT_EQ(Key::initFromString(text), key) << text.toStdString();
}

TEST(ModifierConversion, FourModifiersBothWaysOthersDropped)
{
    // 2304 is command 256 plus option 2048; 4608 on the next line is control 4096 plus shift 512.
    EXPECT_EQ(carbonModifierMask(ModifierFlag::command | ModifierFlag::option), 2304u);
    EXPECT_EQ(modifierFlagsFromCarbonModifierMask(4608), ModifierFlag::control | ModifierFlag::shift);
    const std::vector<std::pair<ModifierFlag, std::uint32_t>> table{
        {ModifierFlag::command, 256}, {ModifierFlag::shift, 512}, {ModifierFlag::option, 2048},
        {ModifierFlag::control, 4096}, {ModifierFlag::capsLock, 0}, {ModifierFlag::function, 0},
        {ModifierFlag::numericPad, 0}, {ModifierFlag::help, 0},
    };
    for (const auto &[flag, mask] : table) {
        EXPECT_EQ(carbonModifierMask(flag), mask);
    }
    const ModifierFlags all = ModifierFlag::command | ModifierFlag::shift | ModifierFlag::option |
                              ModifierFlag::control | ModifierFlag::capsLock | ModifierFlag::function;
    // Going to Carbon and back loses capsLock and function, as their mask is 0, so the round trip
    // is exact just for the other four flags.
    EXPECT_EQ(modifierFlagsFromCarbonModifierMask(carbonModifierMask(all)),
              ModifierFlag::command | ModifierFlag::shift | ModifierFlag::option | ModifierFlag::control);
    // Bits beyond the four are ignored (1024 is caps lock in a Carbon mask).
    EXPECT_EQ(modifierFlagsFromCarbonModifierMask(1024 | 1 | 256), ModifierFlags(ModifierFlag::command));
    // The flags have bit positions of their own: command is bit 20 here but bit 8 (256) in a
    // Carbon mask, and control is bit 18 against bit 12 (4096). The distances differ, 12 and 6, so
    // neither a cast nor one common shift can convert between them.
    EXPECT_EQ(static_cast<std::uint32_t>(ModifierFlag::command), 1u << 20);
    EXPECT_EQ(static_cast<std::uint32_t>(ModifierFlag::control), 1u << 18);
}

TEST(ModifierConversion, LinuxModifiersFollowTheCommandIsCtrlConvention)
{
    // Qt's Control counts as command and Qt's Meta as control. In Carbon terms, two lines further
    // down, the pair gives 256 + 4096 = 4352.
    EXPECT_EQ(modifierFlagsFromQt(Qt::ControlModifier | Qt::MetaModifier),
              ModifierFlag::command | ModifierFlag::control);
    EXPECT_EQ(modifierFlagsFromQt(Qt::AltModifier | Qt::ShiftModifier | Qt::KeypadModifier),
              ModifierFlag::option | ModifierFlag::shift | ModifierFlag::numericPad);
    EXPECT_EQ(CarbonKeys::carbonModifiersForQt(Qt::ControlModifier | Qt::MetaModifier), 4352u);
    EXPECT_EQ(CarbonKeys::qtModifiersForCarbon(4352 | 512 | 2048),
              Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier | Qt::AltModifier);
}

TEST(KeyCombo, FieldsKeyAndFlags)
{
    // Key a has code 0, so a zero key code is a real key. The mask is 256 because capsLock adds
    // nothing to it.
    const KeyCombo combo = KeyCombo::initWithKey(Key::a, ModifierFlag::command | ModifierFlag::capsLock);
    EXPECT_EQ(combo.carbonKeyCode, 0u);
    EXPECT_EQ(combo.carbonModifiers, 256u);

    KeyCombo capture(46, 4352);
    EXPECT_EQ(capture.key(), Key::m);
    EXPECT_EQ(capture.cocoaModifierFlags(), ModifierFlag::command | ModifierFlag::control);
    EXPECT_EQ(KeyCombo(46, 4352), capture);
    EXPECT_NE(KeyCombo(46, 256), capture);

    // Clearing the key stores code 0, which is also the code of a. The combo keeps no separate "no
    // key" state, so key() then answers Key::a.
    capture.setKey(std::nullopt);
    EXPECT_EQ(capture.carbonKeyCode, 0u);
    EXPECT_EQ(capture.key(), Key::a);
    capture.setKey(Key::escape);
    EXPECT_EQ(capture.carbonKeyCode, 53u);

    // Code 10 is one of the gaps: the combo holds it, but key() has no case for it. The mask
    // carries the extra bits 1 and 1024, which the setter below has to drop, leaving shift alone.
    KeyCombo odd(10, 4352 | 1 | 1024);
    EXPECT_EQ(odd.key(), std::nullopt);
    odd.setCocoaModifierFlags(ModifierFlag::shift | ModifierFlag::function);
    EXPECT_EQ(odd.carbonModifiers, 512u); // replaced whole
}

TEST(KeyCombo, DictionaryForm)
{
    const KeyCombo combo(46, 4352);
    const QVariantMap dict = combo.dictionaryRepresentation();
    EXPECT_EQ(dict.size(), 2);
    EXPECT_EQ(dict.value("keyCode").toLongLong(), 46);
    EXPECT_EQ(dict.value("modifiers").toLongLong(), 4352);
    EXPECT_EQ(KeyCombo::initFromDictionary(dict), combo);

    // Both entries must be present and be integers: a string, a double or a bool is refused, even
    // where its value would fit. The range is that of an unsigned 32-bit number, so -1 and
    // 4294967296 fail while 4294967295 passes. Signed and unsigned integers are both taken, and
    // unknown entries are ignored.
    const std::vector<std::pair<QVariantMap, std::optional<KeyCombo>>> table{
        {{{"keyCode", 46}}, std::nullopt},
        {{{"keyCode", 46}, {"modifiers", "4352"}}, std::nullopt},
        {{{"keyCode", 46}, {"modifiers", -1}}, std::nullopt},
        {{{"keyCode", 46}, {"modifiers", 4.0}}, std::nullopt},
        {{{"keyCode", true}, {"modifiers", 1}}, std::nullopt},
        {{{"keyCode", QVariant::fromValue<qlonglong>(4294967296LL)}, {"modifiers", 0}}, std::nullopt},
        {{{"keyCode", QVariant::fromValue<qlonglong>(4294967295LL)}, {"modifiers", 0u}}, KeyCombo(4294967295u, 0)},
        {{{"keyCode", 0}, {"modifiers", 0}, {"extra", "x"}}, KeyCombo(0, 0)},
    };
    for (const auto &[input, expected] : table)
        EXPECT_EQ(KeyCombo::initFromDictionary(input), expected);
}

TEST(CarbonKeyTable, EveryKeyButFnHasAPositionAndBack)
{
    for (const Key key : Key::allCases()) {
        const QString name = CarbonKeys::xkbKeyName(key.carbonKeyCode());
        // The fn key has no XKB name, so it is left out of the round trip that the other keys must
        // pass.
        if (key == Key::function) {
            EXPECT_TRUE(name.isEmpty());
            continue;
        }
        ASSERT_FALSE(name.isEmpty()) << key.caseName().toStdString();
        EXPECT_EQ(CarbonKeys::carbonKeyCodeForXkbKeyName(name), key.carbonKeyCode()) << name.toStdString();
    }
    EXPECT_TRUE(CarbonKeys::xkbKeyName(10).isEmpty());
    EXPECT_EQ(CarbonKeys::carbonKeyCodeForXkbKeyName("LMTA"), 59u);
    EXPECT_EQ(CarbonKeys::carbonKeyCodeForXkbKeyName("ZZZZ"), std::nullopt);
}

TEST(CarbonKeyTable, QtKeyValues)
{
    // The keypad modifier separates keys that share a Qt value: Key_1 is 18, or 83 on the keypad.
    // Key_Enter is 76 with or without it, while Key_Plus has a code on the keypad alone. 'm' (109)
    // and Key_M (77) both give 46, so lower-case letters are accepted as well.
    const std::vector<std::tuple<int, Qt::KeyboardModifiers, std::optional<std::uint32_t>>> table{
        {Qt::Key_Return, {}, 36},        {Qt::Key_Enter, Qt::KeypadModifier, 76}, {Qt::Key_Enter, {}, 76},
        {Qt::Key_Backspace, {}, 51},     {Qt::Key_Delete, {}, 117},  {Qt::Key_Left, {}, 123},
        {Qt::Key_Right, {}, 124},        {Qt::Key_Down, {}, 125},    {Qt::Key_Up, {}, 126},
        {Qt::Key_M, {}, 46},             {'m', {}, 46},              {Qt::Key_1, {}, 18},
        {Qt::Key_1, Qt::KeypadModifier, 83}, {Qt::Key_Escape, {}, 53}, {Qt::Key_F1, {}, 122},
        {Qt::Key_Plus, {}, std::nullopt}, {Qt::Key_Plus, Qt::KeypadModifier, 69}, {Qt::Key_F21, {}, std::nullopt},
    };
    for (const auto &[key, modifiers, code] : table)
        EXPECT_EQ(CarbonKeys::carbonKeyCodeForQtKey(key, modifiers), code) << key;
}

// Offscreen there is no X server: the default XKB layout (US) names the keys.
TEST(KeyCharacter, NamesKeysThroughTheLayout)
{
    qputenv("XKB_DEFAULT_LAYOUT", "us");
    // Keys that type no character, such as F1 (122) and Left (123), give an empty string, and so
    // do the gap 10 and the out-of-range 500. Keypad 1 (83) types the same "1" as key 18.
    const std::vector<std::pair<std::uint16_t, QString>> table{
        {0, "a"}, {46, "m"}, {18, "1"}, {29, "0"}, {50, "`"}, {42, "\\"}, {39, "'"}, {36, "\r"}, {48, "\t"},
        {49, " "}, {83, "1"}, {67, "*"}, {122, ""}, {123, ""}, {63, ""}, {10, ""}, {500, ""},
    };
    for (const auto &[code, character] : table)
        EXPECT_EQ(keyCharacterForKeyCode(code), character) << code;
    // The new layout must take effect on the next call, so a keymap kept from the calls above may
    // not be reused unchecked.
    qputenv("XKB_DEFAULT_LAYOUT", "de");
    EXPECT_EQ(keyCharacterForKeyCode(6), "y"); // the Z position types y on a German keyboard
    // EXPECT failures do not leave the test, so this line still runs after one and later tests do
    // not inherit the German layout.
    qunsetenv("XKB_DEFAULT_LAYOUT");
}
