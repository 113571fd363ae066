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

// Error codes of kErrorDomain.
enum ErrorCode {
    MalformedXml = 1,     // not well-formed XML, or content after </plist>
    UnknownElement = 2,   // an element that is not part of the format
    InvalidValue = 3,     // an integer, real, date, data or boolean that does not parse
    DuplicateKey = 4,     // a dict names the same key twice
    InvalidStructure = 5, // no <plist> root, a key without value, text where none belongs
    UnsupportedType = 6,  // write(): a value that has no property-list form
    FileError = 7,        // the file cannot be read or written
};

// Integers read as qint64, reals as double, dates as UTC QDateTime.
Result<QVariant> read(const QByteArray &xml);
Result<QVariant> readFile(const QString &path);
// The standard XML form: declaration, DOCTYPE, tab indentation. Fails on a
// value of another type and on texts holding characters XML cannot carry.
// Dates are written to the second.
Result<QByteArray> write(const QVariant &value);
// True when write() can carry the text: no control character other than
// tab, line feed and carriage return, no lone surrogate, no U+FFFE or U+FFFF.
bool canHoldText(const QString &text);
// Atomic: a temporary file beside the target, then a rename; creates the folder.
Result<void> writeFile(const QString &path, const QVariant &value);

} // namespace vtt::PropertyList
