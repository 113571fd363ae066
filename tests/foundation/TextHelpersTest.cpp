/*
 * Checks the date readers and writer and the text helpers, mostly through tables of inputs and
 * expected results. Each table is walked by a loop that prints the row's input on a failure, so a
 * broken row can be told from the others. The functions are called directly and the rows do not
 * depend on each other, so rows can be added or reordered freely.
 */
#include <QTimeZone>
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include "foundation/DateFormatters.h"
#include "foundation/ServiceDates.h"
#include "foundation/TextHelpers.h"

using namespace vtt;

namespace {

// Expected values are built in UTC, so a row with an offset states the converted time:
// 03:04:05+01:00 is expected as 02:04:05.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

} // namespace

TEST(DateFormatters, ReadOnlyTheirOwnForm)
{
    // No row fills both results: a text with exactly three fraction digits belongs to one reader,
    // a text without a fraction to the other, and anything else to neither.
    struct Case {
        const char *text;
        std::optional<QDateTime> whole;      // the internet date-time reader
        std::optional<QDateTime> fractional; // the milliseconds reader
    };
    const Case cases[] = {
        {"2024-01-02T03:04:05Z", utc(2024, 1, 2, 3, 4, 5), std::nullopt},
        {"2024-01-02T03:04:05+01:00", utc(2024, 1, 2, 2, 4, 5), std::nullopt},
        {"2024-01-02T03:04:05-02:30", utc(2024, 1, 2, 5, 34, 5), std::nullopt},
        {"2024-01-02T03:04:05.678+01:00", std::nullopt, utc(2024, 1, 2, 2, 4, 5, 678)},
        {"2024-01-02T03:04:05.000Z", std::nullopt, utc(2024, 1, 2, 3, 4, 5)},
        {"2024-12-31T23:30:00.001-01:00", std::nullopt, utc(2025, 1, 1, 0, 30, 0, 1)},
        {"2024-01-02T03:04:05.67Z", std::nullopt, std::nullopt},   // two digits
        {"2024-01-02T03:04:05.6789Z", std::nullopt, std::nullopt}, // four digits
        {"2024-02-30T00:00:00Z", std::nullopt, std::nullopt},      // no such day
        {"2024-01-02T24:00:00Z", std::nullopt, std::nullopt},
        {"2024-01-02 03:04:05Z", std::nullopt, std::nullopt},
        {"2024-01-02T03:04:05", std::nullopt, std::nullopt}, // no zone
        {"2024-01-02T03:04:05+0100", std::nullopt, std::nullopt},
        {" 2024-01-02T03:04:05Z", std::nullopt, std::nullopt},
        {"2024-01-02", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(iso8601DateFormatter().date(text), c.whole) << c.text;
        EXPECT_EQ(iso8601FractionalDateFormatter().date(text), c.fractional) << c.text;
        // readServiceDate() has to accept what either reader accepts. As no row has both values,
        // the order of the two in this expression does not affect the result.
        EXPECT_EQ(readServiceDate(text), c.whole ? c.whole : c.fractional) << c.text;
        if (auto d = iso8601FractionalDateFormatter().date(text)) {
            // QDateTime equality compares instants, so a result still carrying +01:00 would pass
            // the comparison above; the UTC form needs its own check.
            EXPECT_EQ(d->timeSpec(), Qt::UTC) << c.text;
        }
    }
}

TEST(DateFormatters, WriteUtcToTheSecond)
{
    // 12:20:30.999 at an offset of 3600 seconds is 11:20:30.999 in UTC. The milliseconds are cut
    // off, not rounded, or the text would end in 31.
    const QDateTime berlin(QDate(2024, 5, 1), QTime(12, 20, 30, 999), QTimeZone(3600));
    EXPECT_EQ(iso8601DateFormatter().string(berlin), QStringLiteral("2024-05-01T11:20:30Z"));
    EXPECT_EQ(iso8601DateFormatter().string(QDateTime()), QString());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto back = iso8601DateFormatter().date(iso8601DateFormatter().string(now));
    ASSERT_TRUE(back);
    // Compared in whole seconds because the written text has lost the milliseconds of now.
    EXPECT_EQ(back->toSecsSinceEpoch(), now.toSecsSinceEpoch());
}

TEST(TextHelpers, Matches)
{
    const auto digits = matches(QStringLiteral("a12b345"), QStringLiteral("[0-9]+"));
    ASSERT_TRUE(digits.isSuccess());
    EXPECT_EQ(digits.value(), (QStringList{QStringLiteral("12"), QStringLiteral("345")}));

    // Finding nothing is a success with an empty list. Failure is for a pattern that does not
    // compile, such as the lone "(" below.
    const auto none = matches(QStringLiteral("abc"), QStringLiteral("[0-9]+"));
    ASSERT_TRUE(none.isSuccess());
    EXPECT_TRUE(none.value().isEmpty());

    const auto broken = matches(QStringLiteral("a12"), QStringLiteral("("));
    ASSERT_TRUE(broken.isFailure());
    EXPECT_EQ(broken.error().domain, QString::fromLatin1(kRegularExpressionErrorDomain));
    EXPECT_FALSE(broken.error().description.isEmpty());
}

TEST(TextHelpers, MaskedEmail)
{
    // The mask is six asterisks whatever it replaces, so "john" and "ab" give the same length and
    // the result does not show how long the name was. A text without "@" is masked as if all of it
    // were the name.
    const std::pair<const char *, const char *> cases[] = {
        {"john@vantrel.example", "j******n@vantrel.example"},
        {"ab@x.example", "a******b@x.example"},
        {"abc", "a******c"},
        {"jo@hn@x.example", "j******o@hn@x.example"}, // the first "@" counts
        {"a@x.example", "a******@x.example"},         // one character: kept, then the mask
        {"@x.example", "******@x.example"},
        {"a", "a******"},
        {"", "******"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(maskedEmail(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    // A character outside the basic plane is kept whole.
    EXPECT_EQ(maskedEmail(QString::fromUtf8("\U0001F600bc\U0001F603@x")), QString::fromUtf8("\U0001F600******\U0001F603@x"));
}

TEST(TextHelpers, ReplacingSubrange)
{
    struct Case { qsizetype position, length; const char *replacement, *result; };
    // The range is cut to the text by its two ends, not by moving its start: position -3 with
    // length 4 ends at 1, so only "h" is replaced and "Jello" results. Moving the start to 0 and
    // keeping length 4 would give "Jo". A start past the end appends, and a negative length
    // inserts without removing anything.
    const Case cases[] = {
        {1, 3, "EY", "hEYo"},
        {0, 0, ">", ">hello"},
        {5, 0, "!", "hello!"},
        {4, 10, "!", "hell!"}, // clipped at the end
        {9, 1, "x", "hellox"},
        {-3, 4, "J", "Jello"},
        {2, -1, "-", "he-llo"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(replacingSubrange(QStringLiteral("hello"), c.position, c.length, QString::fromLatin1(c.replacement)),
                  QString::fromLatin1(c.result))
            << c.position << "," << c.length;
}

TEST(TextHelpers, IsInternalEmail)
{
    const QString domain = QStringLiteral("vantrel.example");
    const QString review = QStringLiteral("review@vantrel.example");
    // The row ending in a newline matters for a pattern match, since a "$" anchor also matches
    // just before a final newline. The last row holds a letter outside ASCII, written as its UTF-8
    // bytes.
    const std::pair<const char *, bool> cases[] = {
        {"jane.doe+tag_1%x-y@vantrel.example", true},
        {"jane@VANTREL.EXAMPLE", false},      // case-sensitive
        {"review@vantrel.example", false},    // the store-review account
        {"jane@vantrelXexample", false},      // the domain is literal text
        {"jane@sub.vantrel.example", false},
        {"jane@vantrel.example.org", false},
        {"ja ne@vantrel.example", false},
        {"jane@vantrel.example\n", false},
        {"@vantrel.example", false},
        {"j\xC3\xBC@vantrel.example", false},
    };
    for (const auto &[email, internal] : cases)
        EXPECT_EQ(isInternalEmail(QString::fromUtf8(email), domain, review), internal) << email;
    // With an empty domain, "jane@" would fit the shape of name, "@" and domain, so that case has
    // to be refused on its own.
    EXPECT_FALSE(isInternalEmail(QStringLiteral("jane@"), QString(), review)); // no domain configured
}

TEST(TextHelpers, SettingExpectedEmail)
{
    struct Case { const char *url; std::optional<const char *> email; const char *result; };
    // In the first row both old expected_email items go, plan stays, and the trimmed address is
    // added last. Its "+" becomes %2B, because form decoding reads a bare "+" as a space. The row
    // ending in a bare "?" must not gain a stray "&".
    const Case cases[] = {
        {"https://accounts.vantrel.example/upgrade?expected_email=old&plan=pro&expected_email=older",
         " \tjo+e@b.example\n", "https://accounts.vantrel.example/upgrade?plan=pro&expected_email=jo%2Be%40b.example"},
        {"https://vantrel.example/p", "jane@b.example", "https://vantrel.example/p?expected_email=jane%40b.example"},
        {"https://vantrel.example/p?", "jane@b.example", "https://vantrel.example/p?expected_email=jane%40b.example"},
        // items already encoded keep their encoding, the fragment stays
        {"https://vantrel.example/p?q=1%2B2%40x&flag#top", "a.b_c~d-e@b.example",
         "https://vantrel.example/p?q=1%2B2%40x&flag&expected_email=a.b_c~d-e%40b.example#top"},
        {"https://vantrel.example/p", "j\xC3\xBC rg@b.example", "https://vantrel.example/p?expected_email=j%C3%BC%20rg%40b.example"},
        {"https://vantrel.example/p?x=1", "   ", "https://vantrel.example/p?x=1"},
        {"https://vantrel.example/p?x=1", "", "https://vantrel.example/p?x=1"},
        {"https://vantrel.example/p?x=1", std::nullopt, "https://vantrel.example/p?x=1"},
    };
    for (const Case &c : cases) {
        const QUrl url(QString::fromUtf8(c.url));
        // Keeps a missing address apart from an empty one; both, like a blank one, must leave the
        // URL unchanged.
        const std::optional<QString> email = c.email ? std::optional<QString>(QString::fromUtf8(*c.email)) : std::nullopt;
        // The fully encoded form is compared so that differences in percent-encoding show up
        // instead of being decoded for display.
        EXPECT_EQ(settingExpectedEmail(url, email).toString(QUrl::FullyEncoded), QString::fromUtf8(c.result)) << c.url;
    }
    // An empty URL stays empty and does not turn into a bare query.
    EXPECT_EQ(settingExpectedEmail(QUrl(), QStringLiteral("a@b.example")), QUrl());
}
