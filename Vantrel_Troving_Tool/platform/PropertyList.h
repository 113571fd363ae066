#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include "platform/Result.h"

namespace vtt::PropertyList {

// The XML property-list form: dict (QVariantMap), array (QVariantList),
// string (QString), integer (qint64), real (double), true/false (bool),
// data (QByteArray) and date (QDateTime, UTC).
inline constexpr const char *kErrorDomain = "com.vantrel.propertyList";

Result<QVariant> read(const QByteArray &xml);
Result<QVariant> readFile(const QString &path);
Result<QByteArray> write(const QVariant &value); // fails on a value of another type
// Atomic: a temporary file beside the target, then a rename; creates the folder.
Result<void> writeFile(const QString &path, const QVariant &value);

} // namespace vtt::PropertyList
