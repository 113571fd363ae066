/*
 * Checks the conversion between QVariant values and XML property lists in both directions, in
 * memory and through a file. Values pass through write to bytes and through read back to a
 * QVariant, and results are tested for success before their value is used. Two helpers supply the
 * data: one wraps a body in the expected header and footer, the other builds a map that covers the
 * supported types and their awkward values. Input that cannot be read or written has to end in a
 * specific error code. The cases share no state, so they can run in any order.
 */
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

#include "platform/PropertyList.h"
#include "support/RejectedInput.h"

using namespace vtt;

namespace {

// The body comes without a final newline, because the closing part starts with one. The header has
// to match the writer's output byte for byte, since the result is compared as a whole.
QByteArray document(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
        + body + "\n</plist>\n";
}

QVariantMap everyType()
{
    QVariantMap nested{{QStringLiteral("list"), QVariantList{qint64(1), QStringLiteral("two"), QVariantList{}}},
                       {QStringLiteral("empty"), QVariantMap{}}};
    // The strings hold what XML would alter if written raw: markup characters, and a carriage
    // return, which a parser turns into a line feed unless it is escaped. The byte array needs its
    // explicit length because its first byte is zero; 11 counts the ten bytes written plus the
    // literal's own closing zero.
    return {
        {QStringLiteral("string"), QStringLiteral("Grüße 数学 🙂 <&> \"quoted\" a\r\nb\tc")},
        {QStringLiteral("emptyString"), QString()},
        {QStringLiteral("max"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("min"), std::numeric_limits<qint64>::min()},
        {QStringLiteral("tenth"), 0.1},
        {QStringLiteral("negativeZero"), -0.0},
        {QStringLiteral("huge"), 1e300},
        {QStringLiteral("infinite"), HUGE_VAL},
        {QStringLiteral("yes"), true},
        {QStringLiteral("no"), false},
        {QStringLiteral("data"), QByteArray("\x00\x01\xff binary", 11)},
        {QStringLiteral("date"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc())},
        {QStringLiteral("nested"), nested},
        {QStringLiteral("key with <markup> & \r"), qint64(7)},
    };
}

} // namespace

TEST(PropertyList, EveryTypeRoundTripsExactly)
{
    const QVariantMap original = everyType();
    const auto bytes = PropertyList::write(original);
    ASSERT_TRUE(bytes) << bytes.error().description.toStdString();
    const auto back = PropertyList::read(bytes.value());
    ASSERT_TRUE(back) << back.error().description.toStdString();
    ASSERT_EQ(back.value().typeId(), QMetaType::QVariantMap);
    const QVariantMap map = back.value().toMap();
    // Equality alone is not enough: QVariant compares numbers across types, -0.0 equals 0.0, and
    // two QDateTime values are equal when they name the same instant. The checks that follow cover
    // the number types, the sign and the UTC marking.
    EXPECT_EQ(map, original);
    EXPECT_EQ(map.value(QStringLiteral("max")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(map.value(QStringLiteral("tenth")).typeId(), QMetaType::Double);
    EXPECT_TRUE(std::signbit(map.value(QStringLiteral("negativeZero")).toDouble()));
    EXPECT_EQ(map.value(QStringLiteral("date")).toDateTime().timeSpec(), Qt::UTC);

    // NaN is unequal even to itself, so it would break the map comparison and is tested alone. It
    // also shows that a bare number can be the root value.
    const auto nan = PropertyList::read(PropertyList::write(std::nan("")).value());
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(nan.value().toDouble()));
}

TEST(PropertyList, WritesTheStandardTabIndentedForm)
{
    // QVariantMap keeps its keys sorted, so the output order is fixed and can be compared as text.
    // The date carries 678 milliseconds that the expected text drops without rounding up:
    // 03:04:05.678 becomes 03:04:05Z.
    const QVariantMap value{{QStringLiteral("a"), QVariantList{true, qint64(-3)}},
                            {QStringLiteral("b"), QVariantMap{}},
                            {QStringLiteral("c"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678), QTimeZone::utc())},
                            {QStringLiteral("d"), QByteArray("hi")},
                            {QStringLiteral("e"), 2.5}};
    const auto bytes = PropertyList::write(value);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes.value().toStdString(), document("<dict>\n"
                                                    "\t<key>a</key>\n"
                                                    "\t<array>\n"
                                                    "\t\t<true/>\n"
                                                    "\t\t<integer>-3</integer>\n"
                                                    "\t</array>\n"
                                                    "\t<key>b</key>\n"
                                                    "\t<dict/>\n"
                                                    "\t<key>c</key>\n"
                                                    "\t<date>2026-01-02T03:04:05Z</date>\n"
                                                    "\t<key>d</key>\n"
                                                    "\t<data>aGk=</data>\n"
                                                    "\t<key>e</key>\n"
                                                    "\t<real>2.5</real>\n"
                                                    "</dict>")
                                               .toStdString());
}

TEST(PropertyList, ReadsDocumentsOfOtherWriters)
{
    // No DOCTYPE, comments, line-wrapped base64, white space around numbers.
    const auto read = PropertyList::read(
        "<?xml version=\"1.0\"?><!-- note --><plist version=\"1.0\"><dict>"
        "<key>n</key><integer> 42 </integer><key>r</key><real>-1.5e3</real>"
        "<key>d</key><data>\n\taGVs\n\tbG8=\n</data><key>s</key><string><![CDATA[<raw>]]>&amp;</string>"
        "</dict></plist><!-- end -->\n");
    ASSERT_TRUE(read) << read.error().description.toStdString();
    const QVariantMap map = read.value().toMap();
    EXPECT_EQ(map.value(QStringLiteral("n")), QVariant(qint64(42)));
    EXPECT_EQ(map.value(QStringLiteral("r")), QVariant(-1500.0));
    // The wrapped base64 is joined across its white space: aGVs gives "hel" and bG8= gives "lo".
    EXPECT_EQ(map.value(QStringLiteral("d")), QVariant(QByteArray("hello")));
    // The CDATA section and the escaped ampersand after it end up in one string.
    EXPECT_EQ(map.value(QStringLiteral("s")), QVariant(QStringLiteral("<raw>&")));
}

TEST(PropertyList, RejectsMalformedInput)
{
    using namespace PropertyList;
    // Text that is not well-formed XML, a second root element included, gives MalformedXml; the
    // other codes are for well-formed XML that is no valid property list. The integer that is too
    // large is one above the qint64 maximum. A repeated key is refused, so neither value silently
    // wins.
    const test::RejectedInput cases[] = {
        {"empty", "", MalformedXml},
        {"not xml", "hello", MalformedXml},
        {"unclosed", "<plist><dict><key>a</key><string>b</string>", MalformedXml},
        {"mismatched tags", "<plist><string>a</integer></plist>", MalformedXml},
        {"trailing element", "<plist><true/></plist><plist><true/></plist>", MalformedXml},
        {"trailing text", "<plist><true/></plist>garbage", MalformedXml},
        {"no plist root", "<dict/>", InvalidStructure},
        {"empty plist", "<plist/>", InvalidStructure},
        {"two values", "<plist><true/><false/></plist>", InvalidStructure},
        {"unknown element", "<plist><dict><key>a</key><float>1</float></dict></plist>", UnknownElement},
        {"text in dict", "<plist><dict>oops<key>a</key><true/></dict></plist>", InvalidStructure},
        {"key without value", "<plist><dict><key>a</key></dict></plist>", InvalidStructure},
        {"value without key", "<plist><dict><string>a</string></dict></plist>", InvalidStructure},
        {"element in string", "<plist><string>a<true/></string></plist>", InvalidStructure},
        {"duplicate key", "<plist><dict><key>a</key><true/><key>a</key><false/></dict></plist>", DuplicateKey},
        {"integer with letters", "<plist><integer>12ab</integer></plist>", InvalidValue},
        {"integer too large", "<plist><integer>9223372036854775808</integer></plist>", InvalidValue},
        {"integer empty", "<plist><integer></integer></plist>", InvalidValue},
        {"integer as real", "<plist><integer>1.5</integer></plist>", InvalidValue},
        {"real with letters", "<plist><real>1.5x</real></plist>", InvalidValue},
        {"bad base64", "<plist><data>@@@</data></plist>", InvalidValue},
        {"date not utc", "<plist><date>2026-01-02T03:04:05+01:00</date></plist>", InvalidValue},
        {"date impossible", "<plist><date>2026-13-40T03:04:05Z</date></plist>", InvalidValue},
        {"text in true", "<plist><true>yes</true></plist>", InvalidValue},
    };
    for (const auto &c : cases) {
        const auto result = read(c.input);
        // Stops the test when the helper fails fatally, so the next line does not ask for an error
        // that may not exist.
        ASSERT_NO_FATAL_FAILURE(test::expectRejected(result, kErrorDomain, c));
        EXPECT_FALSE(result.error().description.isEmpty()) << c.name;
    }
}

TEST(PropertyList, RefusesToWriteValuesWithoutAForm)
{
    // The list shows that one bad element fails the whole value. XML 1.0 has no place for the
    // control character U+0001, a lone surrogate cannot be encoded as UTF-8, and the quint64
    // maximum lies beyond the signed 64-bit range that integers are read into.
    const QVariant cases[] = {
        QVariant(),
        QVariant(QPoint(1, 2)),
        QVariant(QVariantList{qint64(1), QVariant(QPoint())}),
        QVariant(QStringLiteral("control \x01 character")),
        QVariant(QString(QChar(0xD800))), // lone surrogate
        QVariant(quint64(std::numeric_limits<quint64>::max())),
    };
    for (const QVariant &value : cases) {
        const auto result = PropertyList::write(value);
        ASSERT_TRUE(result.isFailure()) << value.typeName();
        EXPECT_EQ(result.error().code, PropertyList::UnsupportedType);
    }
}

TEST(PropertyList, WriteFileCreatesTheFolderAndReplacesAtomically)
{
    QTemporaryDir dir;
    // Neither a nor b exists yet, so the first write has to create both.
    const QString path = dir.path() + QStringLiteral("/a/b/settings.plist");
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{QStringLiteral("k"), 1}}));
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{QStringLiteral("k"), 2}}));
    const auto back = PropertyList::readFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back.value().toMap().value(QStringLiteral("k")), QVariant(qint64(2)));
    // Hidden files are listed too, so a temporary file left behind by either write would show up
    // here.
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/a/b")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("settings.plist")});

    EXPECT_EQ(PropertyList::readFile(dir.path() + QStringLiteral("/missing.plist")).error().code,
              PropertyList::FileError);
    // A value without a form leaves the file as it was.
    EXPECT_TRUE(PropertyList::writeFile(path, QVariant(QPoint())).isFailure());
    // Still 2 from the second write: the refused value neither emptied nor replaced the file.
    // Numbers written as int come back as qint64.
    EXPECT_EQ(PropertyList::readFile(path).value().toMap().value(QStringLiteral("k")), QVariant(qint64(2)));
}
