// The resolution field's input filter.
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "export/DPIValueFormatter.h"

using namespace vtt;

TEST(DPIValueFormatterTest, PartialTexts)
{
    // The limit is on characters, sign included: "-999" has four and passes, "+1000" has five and
    // fails. Leading zeros count too, and a sign needs a digit after it.
    struct Case {
        QString text;
        bool accepted;
    } cases[] = {
        {"", true},       {"7", true},      {"72", true},     {"0072", true},   {"2000", true},
        {"9999", true},   {"10000", false}, {"+72", true},    {"-5", true},     {"-999", true},
        {"+1000", false}, {"-1000", false}, {"+", false},     {"-", false},     {" 72", false},
        {"72 ", false},   {"7.2", false},   {"1e3", false},   {"7a", false},    {"+-7", false},
        {QString::fromUtf8("\u0667\u0662"), false}, // Arabic-Indic digits
        {QString::fromUtf8("7\u0301"), false},      // a digit with a combining mark
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DPIValueFormatter::isPartialStringValid(c.text), c.accepted) << c.text.toStdString();
        // validate() takes its text by non-const reference, so it gets a copy.
        QString text = c.text;
        int pos = 0;
        DPIValueFormatter formatter;
        EXPECT_EQ(formatter.validate(text, pos) == QValidator::Acceptable, c.accepted) << c.text.toStdString();
    }
}

// Goes further than the table above, which only tells Acceptable from the rest: a line edit drops
// a keystroke only when the validator answers Invalid, while Intermediate would let it in.
TEST(DPIValueFormatterTest, AFifthCharacterCannotBeTyped)
{
    QLineEdit field;
    field.setValidator(new DPIValueFormatter(&field));
    QTest::keyClicks(&field, QStringLiteral("20001"));
    EXPECT_EQ(field.text(), QStringLiteral("2000"));
    field.clear();
    // The refused letter leaves the field as it was, so the 2 lands right after the 7.
    QTest::keyClicks(&field, QStringLiteral("7a2"));
    EXPECT_EQ(field.text(), QStringLiteral("72"));
}
