/*
 * Converts attribute values to the form bound into SQLite statements, names the column type that
 * holds each attribute type, and compares strings and numbers. storageValue and columnType belong
 * together: a value is converted to what the column of its type holds. The functions keep no
 * state.
 */
#include "platform/persistence/StorageValues.h"

#include <QDateTime>

namespace vtt::persistence::detail {

QVariant storageValue(AttributeType type, const QVariant &value)
{
    // Absence is settled before the type, so an absent Boolean stays absent instead of turning
    // into 0.
    if (isAbsent(value))
        return QVariant();
    switch (type) {
    case AttributeType::Boolean:
        return QVariant(qlonglong(value.toBool() ? 1 : 0));
    case AttributeType::Integer:
        return QVariant(value.toLongLong());
    case AttributeType::Double:
        return QVariant(value.toDouble());
    case AttributeType::String:
        return QVariant(value.toString());
    case AttributeType::Date:
        return QVariant(qlonglong(value.toDateTime().toMSecsSinceEpoch()));
    case AttributeType::Binary:
        return QVariant(value.toByteArray());
    }
    return QVariant();
}

QString columnType(AttributeType type)
{
    switch (type) {
    case AttributeType::Boolean:
    case AttributeType::Integer:
    case AttributeType::Date:
        return QStringLiteral("INTEGER");
    case AttributeType::Double:
        return QStringLiteral("REAL");
    case AttributeType::String:
        return QStringLiteral("TEXT");
    case AttributeType::Binary:
        return QStringLiteral("BLOB");
    }
    return QStringLiteral("BLOB");
}

int compareCodePoints(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x == y)
            continue;
        // UTF-16 code units order surrogates (supplementary planes) below
        // U+E000..U+FFFF; code points order them above.
        auto fix = [](char16_t u) -> int {
            // Lifts surrogates over the rest: U+1F600 starts with 0xD83D, which becomes 0xF83D,
            // while U+FFFD drops to 0xF7FD and sorts first.
            if (u >= 0xD800 && u <= 0xDFFF)
                return int(u) + 0x2000;
            if (u >= 0xE000)
                return int(u) - 0x800;
            return int(u);
        };
        return fix(x) < fix(y) ? -1 : 1;
    }
    // After an equal common part the shorter string comes first, "ab" before "abc".
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

int compareNumbers(const QVariant &a, const QVariant &b)
{
    const bool aDouble = a.metaType().id() == QMetaType::Double;
    const bool bDouble = b.metaType().id() == QMetaType::Double;
    // One double makes both sides doubles, so 2 is less than 2.5; two whole numbers are compared
    // exactly in 64 bits.
    if (aDouble || bDouble) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    const qlonglong x = a.toLongLong();
    const qlonglong y = b.toLongLong();
    return x < y ? -1 : (y < x ? 1 : 0);
}

} // namespace vtt::persistence::detail
