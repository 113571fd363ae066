// The first layout of the format settings, read only to convert an old
// user-defaults entry: what reads, what refuses the whole value.
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "rendering/FormatSettingsV1.h"

namespace vtt {
namespace {

// A record template that becomes valid JSON once both placeholders are replaced. %EXTRA% directly
// follows a number, so a non-empty replacement has to begin with its own comma. The "index" values
// 1 and 3 are not list positions; these rows sit at positions 0 and 1.
constexpr const char *kV1Record = R"({"version":1,"ocrVersion":1,"removeSpaces":false,"removeMathFonts":true,
 "latexRows":[{"index":1,"isEnabled":false,"format":{"type":1,"delimiter":7},"availableDelimiters":[7,8],"supportTypes":[0,1]},
              {"index":3,"isEnabled":false,"format":{"type":3,"delimiter":4},"availableDelimiters":[4,3],"supportTypes":[0,2]}],
 "dataRows":[{"index":0,"isEnabled":false,"format":{"type":%TYPE%,"delimiter":0%EXTRA%},"supportTypes":[0,2]}]})";

// Builds one variant of the record and reads it. The delimiter and ocrVersion changes search for
// exact pieces of the template; if its spacing or values are edited, the replacement silently does
// nothing and the unchanged record is read. Text that is not valid JSON would reach fromJson as an
// empty object.
Result<FormatSettingsV1> readV1(QString type = QStringLiteral("15"), QString extra = {}, QString delimiter = {},
                                bool withOcrVersion = true)
{
    QString text = QString::fromLatin1(kV1Record).replace(QStringLiteral("%TYPE%"), type).replace(QStringLiteral("%EXTRA%"), extra);
    if (!delimiter.isEmpty())
        text.replace(QStringLiteral(R"("format":{"type":1,"delimiter":7})"),
                     QStringLiteral(R"("format":{"type":1,"delimiter":%1})").arg(delimiter));
    if (!withOcrVersion)
        text.replace(QStringLiteral(R"("ocrVersion":1,)"), QString());
    return FormatSettingsV1::fromJson(QJsonDocument::fromJson(text.toUtf8()).object());
}

TEST(FormatSettingsV1Reading, WhatReadsAndWhatRefusesTheWholeValue)
{
    const auto read = readV1();
    ASSERT_TRUE(read.isSuccess());
    const FormatSettingsV1 &settings = read.value();
    ASSERT_EQ(settings.latexRows.size(), 2);
    // The record stores false for both rows, so the true here comes from the reader, which goes by
    // the row's index.
    EXPECT_TRUE(settings.latexRows[0].isEnabled) << "index 1 is always on";
    EXPECT_FALSE(settings.latexRows[1].isEnabled) << "index 3 keeps its flag";
    EXPECT_EQ(settings.latexRows[0].format.delimiter, static_cast<LatexDelimiter>(7)) << "dollars";
    ASSERT_EQ(settings.dataRows.size(), 1);
    EXPECT_EQ(settings.dataRows[0].format.type, TrovOutputFormatV1::FormatType::mathMLWord);

    // An extra "data" entry of a format is read past; the text stays empty.
    const auto withData = readV1(QStringLiteral("15"), QStringLiteral(R"(,"data":"x^2")"));
    ASSERT_TRUE(withData.isSuccess());
    EXPECT_EQ(withData.value().dataRows[0].format.data, QString());

    struct Refused {
        const char *name;
        // Each record is read while the array is being initialised; the loop merely checks the
        // results, with the name telling which one failed.
        Result<FormatSettingsV1> read;
    } refused[] = {
        {"format type 17", readV1(QStringLiteral("17"))},
        {"delimiter 9", readV1(QStringLiteral("15"), {}, QStringLiteral("9"))},
        {"no ocrVersion", readV1(QStringLiteral("15"), {}, {}, false)},
    };
    for (const Refused &r : refused)
        EXPECT_TRUE(r.read.isFailure()) << r.name;
}

} // namespace
} // namespace vtt
