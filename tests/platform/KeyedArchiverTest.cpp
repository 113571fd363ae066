/*
 * Round-trips JSON values through archive and unarchive, pins the exact bytes an archive has, and
 * checks which error code each kind of bad input gets. The round-trip test feeds its results to
 * expectIdentical, which walks two values in parallel and names the path where they differ. The
 * rejection test builds its raw input with hex. The tests share no state, so they can run in any
 * order.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <bit>
#include <cstdint>
#include <gtest/gtest.h>

#include "platform/KeyedArchiver.h"
#include "support/RejectedInput.h"

using namespace vtt;

namespace {

// Compares two JSON values exactly: integers and doubles are told apart and
// doubles compared bit for bit.
void expectIdentical(const QJsonValue &a, const QJsonValue &b, const std::string &where)
{
    // The type check comes first because toArray() and toObject() on a value of another type
    // quietly give an empty container. A failed ASSERT leaves only this call, so a caller's loop
    // still goes on to the sibling values.
    ASSERT_EQ(a.type(), b.type()) << where;
    switch (a.type()) {
    case QJsonValue::Double: {
        // QJsonValue reports integers and doubles alike as Double; the variant's type id is what
        // tells them apart. Doubles are then compared by bits, since == would take 0.0 and -0.0
        // for equal.
        const QVariant va = a.toVariant(), vb = b.toVariant();
        ASSERT_EQ(va.typeId(), vb.typeId()) << where << " integer/double kind";
        if (va.typeId() == QMetaType::LongLong)
            EXPECT_EQ(va.toLongLong(), vb.toLongLong()) << where;
        else
            EXPECT_EQ(std::bit_cast<std::uint64_t>(a.toDouble()), std::bit_cast<std::uint64_t>(b.toDouble())) << where;
        break;
    }
    case QJsonValue::Array: {
        const QJsonArray x = a.toArray(), y = b.toArray();
        ASSERT_EQ(x.size(), y.size()) << where;
        for (qsizetype i = 0; i < x.size(); ++i)
            expectIdentical(x.at(i), y.at(i), where + "[" + std::to_string(i) + "]");
        break;
    }
    case QJsonValue::Object: {
        const QJsonObject x = a.toObject(), y = b.toObject();
        ASSERT_EQ(x.keys(), y.keys()) << where;
        // The key lists are already known to be equal, so each lookup finds a value on both sides.
        // The path grows with each level, for example "$.nested.list[2][0].deep[1]".
        for (const QString &key : x.keys())
            expectIdentical(x.value(key), y.value(key), where + "." + key.toStdString());
        break;
    }
    default:
        EXPECT_EQ(a, b) << where;
    }
}

QByteArray hex(const char *text)
{
    // fromHex skips characters that are not hex digits without an error, so a typo in a literal
    // changes the bytes instead of failing.
    return QByteArray::fromHex(text);
}

} // namespace

TEST(KeyedArchiver, NestedJsonRoundTripsExactly)
{
    const QByteArray text = R"({
        "id": "abc", "unicode": "Grüße 数学 🙂 \u0000 end", "null": null, "yes": true, "no": false,
        "ints": [0, -1, 9007199254740993, -9223372036854775808, 9223372036854775807],
        "doubles": [0.1, -2.5, 1e-300, 1.7976931348623157e308, 4.9e-324],
        "nested": {"list": [[], {}, [{"deep": [1, 2.5, "x"]}]], "empty": ""}
    })";
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    QJsonObject object = document.object();
    object.insert(QStringLiteral("negativeZero"), -0.0);
    // The cast comes before the shift because 1 << 62 does not fit a 32-bit int.
    object.insert(QStringLiteral("built"), QJsonValue(qint64(1) << 62));

    // JSON text keeps 64-bit integers as integers.
    EXPECT_EQ(object.value(QStringLiteral("ints")).toArray().at(2).toInteger(), 9007199254740993LL);

    const auto bytes = KeyedArchiver::archive(object);
    ASSERT_TRUE(bytes);
    const auto back = KeyedArchiver::unarchive(bytes.value());
    ASSERT_TRUE(back) << back.error().description.toStdString();
    expectIdentical(back.value(), QJsonValue(object), "$");

    // An archive need not hold an object at its top. QJsonValue() is null here, not undefined, so
    // it can be stored.
    for (const QJsonValue &scalar : {QJsonValue(), QJsonValue(true), QJsonValue(QStringLiteral("s")),
                                    QJsonValue(0.1), QJsonValue(qint64(-7))}) {
        const auto again = KeyedArchiver::unarchive(KeyedArchiver::archive(scalar).value());
        ASSERT_TRUE(again);
        expectIdentical(again.value(), scalar, "scalar");
    }
}

TEST(KeyedArchiver, ByteFormatIsTaggedCbor)
{
    // These bytes are stored; they must never change.
    EXPECT_EQ(KeyedArchiver::archive(QJsonValue(1)).value().toHex(), QByteArray("d9d9f701"));
    EXPECT_EQ(KeyedArchiver::archive(QJsonObject{{QStringLiteral("a"), 0.1}}).value().toHex(),
              QByteArray("d9d9f7a16161fb3fb999999999999a"));
    // The smallest qint64 is written as a subtraction because 9223372036854775808 alone does not
    // fit a signed 64-bit literal.
    EXPECT_EQ(KeyedArchiver::archive(QJsonArray{QJsonValue(qint64(-9223372036854775807LL - 1)), QJsonValue()})
                  .value()
                  .toHex(),
              QByteArray("d9d9f7823b7ffffffffffffffff6"));
}

TEST(KeyedArchiver, RejectsForeignBytes)
{
    using namespace KeyedArchiver;
    // Input that fails as a whole, such as a cut or overlong archive, gives NotAnArchive. A
    // readable archive holding something JSON cannot express gives ForeignValue, also when that
    // value is nested.
    const test::RejectedInput cases[] = {
        {"empty", QByteArray(), NotAnArchive},
        {"json text", QByteArray("{\"a\":1}"), NotAnArchive},
        {"untagged cbor", hex("a1616101"), NotAnArchive},
        {"another tag", hex("c11a5f000000"), NotAnArchive},
        {"truncated", hex("d9d9f7a16161"), NotAnArchive},
        {"trailing bytes", hex("d9d9f70100"), NotAnArchive},
        {"byte string", hex("d9d9f7420102"), ForeignValue},
        {"undefined", hex("d9d9f7f7"), ForeignValue},
        {"simple value", hex("d9d9f7f0"), ForeignValue},
        {"nested tag", hex("d9d9f7a16161c11a5f000000"), ForeignValue},
        {"integer key", hex("d9d9f7a10101"), ForeignValue},
        {"repeated key", hex("d9d9f7a2616101616102"), ForeignValue},
        {"byte string in array", hex("d9d9f78201a1616140"), ForeignValue},
    };
    // A fatal failure inside the helper would only return from the helper; this macro makes it end
    // the test too.
    for (const auto &c : cases)
        ASSERT_NO_FATAL_FAILURE(test::expectRejected(unarchive(c.input), kErrorDomain, c));
    // The writing side has its own refusal: undefined is turned down, while null is archived in
    // the tests above.
    EXPECT_EQ(archive(QJsonValue(QJsonValue::Undefined)).error().code, NotArchivable);
}
