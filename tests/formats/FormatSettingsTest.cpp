/*
 * Pins the behaviour of the format settings value: its defaults, its queries, the rules of
 * changing a row, its JSON form and the titles of delimiter rows. Tests start from makeDefault()
 * or a JSON object made from it, so they share no state. A row is edited as a copy and takes
 * effect when update() accepts it; update() finds the target by the index the row carries, and a
 * refusal leaves the settings as they were. Some cases write fields directly to reach states or
 * texts that update() is not asked about.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include "rendering/FormatSettings.h"

using namespace vtt;
using DT = LatexDelimiters::DelimiterType;
using Kind = FormatSettingsError::Kind;

namespace {
LatexFormatRowV2 latexRow(const FormatSettingsV3 &s, int index) { return s.latexRows.at(index); }

// Gives the error kind of a refused update and nullopt for an accepted one.
// EXPECT_FALSE(failure(...)) therefore means "accepted", and comparing with a Kind also fails when
// the update went through by mistake.
std::optional<Kind> failure(const Result<void, FormatSettingsError> &r)
{
    return r.isFailure() ? std::optional<Kind>(r.error().kind) : std::nullopt;
}

// Returns a changed copy; the settings passed in stay as they are until the caller hands the row
// to update().
LatexFormatRowV2 switched(const FormatSettingsV3 &s, int index, bool on)
{
    LatexFormatRowV2 row = latexRow(s, index);
    row.setEnabled(on);
    return row;
}
} // namespace

TEST(FormatSettingsV3, Defaults)
{
    const FormatSettingsV3 s = FormatSettingsV3::makeDefault();
    // The stored version number is 2 although the type is called V3; the Coding test relies on 1
    // and 3 being refused.
    EXPECT_EQ(s.version, 2);
    EXPECT_EQ(s.ocrVersion, 2);
    EXPECT_TRUE(s.removeSpaces);
    EXPECT_FALSE(s.removeMathFonts);
    EXPECT_TRUE(s.idiomaticEquationArrays);

    // Expected LaTeX rows, where the position in the array is also the row index. Rows 0 and 4
    // share FormatType::latex and differ in delimiter and enabled flag, so a type alone does not
    // identify a row.
    struct Row { FormatType type; DT chosen; bool enabled; QList<DT> available; QList<TrovType> support; };
    const QList<TrovType> ml = {TrovType::mixed, TrovType::latex};
    const Row rows[] = {
        {FormatType::latex, DT::Default, true, {DT::Default}, ml},
        {FormatType::text, DT::Dollars, true, {DT::Dollars, DT::Brackets}, {TrovType::mixed, TrovType::text}},
        {FormatType::latexBlock, DT::TwiceDollars, true, {DT::TwiceDollars, DT::SquareBrackets, DT::AsterixEquation, DT::AsterixAlign}, ml},
        {FormatType::latexBlockNumbered, DT::Equation, true, {DT::Equation, DT::Align}, ml},
        {FormatType::latex, DT::Custom, false, {DT::Custom}, ml},
    };
    ASSERT_EQ(s.latexRows.size(), 5);
    for (int i = 0; i < 5; ++i) {
        const LatexFormatRowV2 &row = s.latexRows[i];
        EXPECT_EQ(row.index(), i);
        EXPECT_EQ(row.format().type, rows[i].type);
        EXPECT_EQ(row.format().delimiters.type(), rows[i].chosen);
        // The literal is three characters, two backslashes and a bracket. It is the same for every
        // row, whatever delimiter type the row has chosen, so the type and the delimiter text are
        // separate pieces of data.
        EXPECT_EQ(row.format().delimiters.openDelimiter, QStringLiteral("\\\\["));
        EXPECT_EQ(row.isEnabled(), rows[i].enabled);
        QList<DT> available;
        for (const auto &d : row.availableDelimiters)
            available.append(d.type());
        EXPECT_EQ(available, rows[i].available);
        EXPECT_EQ(row.supportTypes, rows[i].support);
    }
    const QList<FormatType> data = {FormatType::mathMLWord, FormatType::mathML, FormatType::asciiMath, FormatType::svg,
                                    FormatType::html, FormatType::tsv, FormatType::csv};
    ASSERT_EQ(s.dataRows.size(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(s.dataRows[i].format().type, data[i]);
        EXPECT_TRUE(s.dataRows[i].isEnabled());
    }
}

TEST(FormatSettingsV3, Queries)
{
    FormatSettingsV3 s = FormatSettingsV3::makeDefault();
    const auto types = [](const QList<TrovOutputFormatV2> &formats) {
        QList<FormatType> list;
        for (const auto &f : formats)
            list.append(f.type);
        return list;
    };
    // A format is listed when its row is on and supports the asked kind. Row 1 alone supports
    // text. For latex, rows 0, 2 and 3 qualify, while row 4 supports it but is off by default. For
    // mixed, rows 0 to 3 give four.
    EXPECT_EQ(types(s.enabledLatexFormats(TrovType::text)), (QList<FormatType>{FormatType::text}));
    EXPECT_EQ(types(s.enabledLatexFormats(TrovType::latex)),
              (QList<FormatType>{FormatType::latex, FormatType::latexBlock, FormatType::latexBlockNumbered}));
    EXPECT_EQ(s.enabledLatexFormats(TrovType::mixed).size(), 4);
    EXPECT_TRUE(s.enabledLatexFormats(TrovType::empty).isEmpty());
    // Rows 1, 2 and 3 offer 2, 4 and 2 delimiters; rows 0 and 4 offer a single one, so there is
    // nothing to choose.
    EXPECT_EQ(s.latexRowsWithDelimiterChoice().size(), 3);
    EXPECT_EQ(types(FormatSettingsV3::urlFormats()),
              (QList<FormatType>{FormatType::urlRaw, FormatType::urlMarkdown, FormatType::urlHTML}));

    // Switching every data row off leaves the six fixed formats.
    for (int i = 0; i < 7; ++i) {
        DataFormatRowV2 row = s.dataRows[i];
        row.setEnabled(false);
        ASSERT_TRUE(s.update(row).isSuccess());
    }
    EXPECT_EQ(types(s.enabledDataFormats()),
              (QList<FormatType>{FormatType::smiles, FormatType::cxsmiles, FormatType::tableMarkdown, FormatType::mol,
                                 FormatType::inchi, FormatType::inchi_key}));

    // Block math row is found even when switched off.
    FormatSettingsV3 d = FormatSettingsV3::makeDefault();
    ASSERT_TRUE(d.update(switched(d, 0, false)).isSuccess());
    ASSERT_TRUE(d.update(switched(d, 2, false)).isSuccess());
    // Row 3, the numbered block row, is still on here, yet the answer is the format of the
    // switched-off row 2.
    EXPECT_EQ(d.blockMathRowFormat()->type, FormatType::latexBlock);

    // No qualifying row: none, not a crash.
    FormatSettingsV3 empty = FormatSettingsV3::makeDefault();
    // Clearing the list directly bypasses update(), since the aim is a state without any row to
    // find.
    empty.latexRows.clear();
    EXPECT_FALSE(empty.textRowFormat().has_value());
    EXPECT_FALSE(empty.blockMathRowFormat().has_value());
}

TEST(FormatSettingsV3, RowUpdateRules)
{
    FormatSettingsV3 s = FormatSettingsV3::makeDefault();
    // Row 1 holds the text format and cannot be switched off, even while all the other default
    // rows are still on.
    EXPECT_EQ(failure(s.update(switched(s, 1, false))), Kind::outOfBounds);
    EXPECT_TRUE(s.latexRows[1].isEnabled());

    // Besides row 1, one more row has to stay on. With 0 and 2 off and 4 off by default, row 3 is
    // the last one and its switch-off is refused. Once row 4 is on, the same request passes. The
    // order of these five calls is the test.
    EXPECT_FALSE(failure(s.update(switched(s, 0, false))));
    EXPECT_FALSE(failure(s.update(switched(s, 2, false))));
    EXPECT_EQ(failure(s.update(switched(s, 3, false))), Kind::outOfBounds);
    EXPECT_FALSE(failure(s.update(switched(s, 4, true))));
    EXPECT_FALSE(failure(s.update(switched(s, 3, false))));

    FormatSettingsV3 d = FormatSettingsV3::makeDefault();
    LatexFormatRowV2 align = latexRow(d, 2);
    // Align is offered by row 3 but not by row 2, whose list has AsterixAlign instead. The refusal
    // is about the delimiter, as the format type matches the row.
    align.setFormat(TrovOutputFormatV2(FormatType::latexBlock, LatexDelimiters(DT::Align)));
    EXPECT_EQ(failure(d.update(align)), Kind::wrongFormat);
    EXPECT_EQ(d.latexRows[2].format().delimiters.type(), DT::TwiceDollars);
    LatexFormatRowV2 brackets = latexRow(d, 2);
    brackets.setFormat(TrovOutputFormatV2(FormatType::latexBlock, LatexDelimiters(DT::SquareBrackets)));
    EXPECT_FALSE(failure(d.update(brackets)));
    EXPECT_EQ(d.blockMathRowFormat()->delimiters.type(), DT::SquareBrackets);

    LatexFormatRowV2 text = latexRow(d, 1);
    text.setFormat(TrovOutputFormatV2(FormatType::text, LatexDelimiters(DT::Brackets)));
    EXPECT_FALSE(failure(d.update(text)));
    EXPECT_EQ(d.textRowFormat()->delimiters.type(), DT::Brackets);

    for (int index : {5, -1}) {
        LatexFormatRowV2 row = latexRow(d, 0);
        // The copy is a valid row apart from its index: 5 is one past the last of the five rows,
        // -1 lies below the first.
        row.rowIndex = index;
        EXPECT_EQ(failure(d.update(row)), Kind::outOfBounds) << index;
    }
    DataFormatRowV2 data = d.dataRows[0];
    data.rowIndex = 7;
    EXPECT_EQ(failure(d.update(data)), Kind::outOfBounds);

    // Changing a row through the row interface touches only what it says.
    DataFormatRowV2 row = d.dataRows[3];
    // The reference is bound to the local copy, so the calls below change that copy and leave d
    // alone. The new format has another type, delimiter and text, yet index, flag and supported
    // kinds must stay.
    FormatRow &face = row;
    face.setFormat(TrovOutputFormatV2(FormatType::html, LatexDelimiters(DT::Custom, "<", ">"), QStringLiteral("ignored")));
    EXPECT_EQ(row.index(), 3);
    EXPECT_TRUE(row.isEnabled());
    EXPECT_EQ(row.supportTypes, (QList<TrovType>{TrovType::mixed, TrovType::latex}));
}

TEST(FormatSettingsV3, Coding)
{
    FormatSettingsV3 s = FormatSettingsV3::makeDefault();
    s.latexRows[4].rowFormat.delimiters.openDelimiter = QStringLiteral("<<");
    s.dataRows[2].rowFormat = TrovOutputFormatV2(FormatType::asciiMath, LatexDelimiters(DT::Custom, "[", "]"), "data");
    const auto back = FormatSettingsV3::fromJson(s.toJson());
    ASSERT_TRUE(back.isSuccess());
    // The two compare equal although the text "data" set above does not come back, so equality
    // takes no account of a format's data. That is why the emptiness of the data is checked on its
    // own.
    EXPECT_EQ(back.value(), s);
    EXPECT_EQ(back.value().dataRows[2].rowFormat.delimiters.openDelimiter, QStringLiteral("["));
    EXPECT_TRUE(back.value().dataRows[2].rowFormat.data.isEmpty());

    QJsonObject coded = s.toJson();
    coded.remove(QStringLiteral("idiomaticEquationArrays"));
    QJsonArray rows = coded.value("latexRows").toArray();
    // toArray() and toObject() hand out copies, so each changed row must be put back into the
    // array and the array back into the object, or the edit is lost.
    QJsonObject row0 = rows[0].toObject();
    row0["isEnabled"] = false;
    rows[0] = row0;
    QJsonObject row2 = rows[2].toObject();
    row2["isEnabled"] = false;
    rows[2] = row2;
    coded["latexRows"] = rows;
    coded["idiomaticEquationArrays"] = QJsonValue(QJsonValue::Undefined);
    coded.remove(QStringLiteral("idiomaticEquationArrays"));
    const auto read = FormatSettingsV3::fromJson(coded);
    ASSERT_TRUE(read.isSuccess());
    // A missing idiomaticEquationArrays key is tolerated and reads as true, the default.
    EXPECT_TRUE(read.value().idiomaticEquationArrays);
    // Both rows were stored as off. Row 0 comes back on, while row 2 keeps its flag, so reading
    // does not simply copy isEnabled. Note that update() does accept switching row 0 off.
    EXPECT_TRUE(read.value().latexRows[0].isEnabled());
    EXPECT_FALSE(read.value().latexRows[2].isEnabled());

    for (int version : {1, 3}) {
        QJsonObject other = s.toJson();
        other["version"] = version;
        const auto r = FormatSettingsV3::fromJson(other);
        ASSERT_TRUE(r.isFailure());
        // The reader's error is a variant, so the alternative has to be checked before its fields
        // are used. For a foreign version it still carries the decoded settings in oldV3, here
        // with all five LaTeX rows.
        const auto *error = std::get_if<FormatSettingsError>(&r.error());
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->kind, Kind::unsupportedConfiguration);
        EXPECT_EQ(error->oldV3->latexRows.size(), 5);
    }

    QJsonObject dataRow = s.dataRows[0].toJson();
    // supportTypes is required in a row, unlike the tolerated key above.
    dataRow.remove("supportTypes");
    EXPECT_TRUE(DataFormatRowV2::fromJson(dataRow).isFailure());
    dataRow = s.dataRows[0].toJson();
    // Kinds are stored as numbers, 1 for text and 0 for mixed, and the order of the array is kept.
    dataRow["supportTypes"] = QJsonArray{1, 0};
    EXPECT_EQ(DataFormatRowV2::fromJson(dataRow).value().supportTypes, (QList<TrovType>{TrovType::text, TrovType::mixed}));
    QJsonObject v2 = s.toJson();
    v2.remove("removeMathFonts");
    // The V2 reader refuses the whole value when removeMathFonts is missing.
    EXPECT_TRUE(FormatSettingsV2::fromJson(v2).isFailure());
}

TEST(FormatSettingsV3, DelimiterRowTitles)
{
    EXPECT_EQ(FormatSettingsV3::delimiterSectionTitle(FormatType::text), QStringLiteral("Inline math delimiters"));
    EXPECT_EQ(FormatSettingsV3::delimiterSectionTitle(FormatType::latexBlockNumbered), QStringLiteral("Block math delimiters"));
    // Formats without a delimiter section get an empty title. QString() compares equal to any
    // empty string, so a null and an empty title both pass.
    EXPECT_EQ(FormatSettingsV3::delimiterSectionTitle(FormatType::mathML), QString());
    EXPECT_EQ(FormatSettingsV3::numberingTitle(FormatType::latexBlockNumbered), QStringLiteral("Numbered"));
    EXPECT_EQ(FormatSettingsV3::numberingTitle(FormatType::latexBlock), QStringLiteral("Not numbered"));
    EXPECT_EQ(FormatSettingsV3::numberingTitle(FormatType::text), QString());
}
