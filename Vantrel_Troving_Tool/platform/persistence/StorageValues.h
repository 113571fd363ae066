#pragma once

// Conversions between the in-memory form of attribute values and the form
// the store keeps in SQLite. Internal to the persistence layer.

#include "platform/persistence/ObjectModel.h"

#include <QString>
#include <QStringView>
#include <QVariant>

namespace vtt::persistence::detail {

// In-memory value (already normalised) to the stored form: absent, qlonglong
// (booleans, integers, dates as milliseconds since 1970 UTC), double, QString
// or QByteArray.
QVariant storageValue(AttributeType type, const QVariant &value);

// SQLite column type of an attribute.
QString columnType(AttributeType type);

// Code point order of two strings (the order of SQLite's BINARY collation on
// UTF-8 text).
int compareCodePoints(QStringView a, QStringView b);

// Numeric comparison of two numbers held as bool, qlonglong or double.
int compareNumbers(const QVariant &a, const QVariant &b);

inline QString quoted(const QString &identifier)
{
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

} // namespace vtt::persistence::detail
