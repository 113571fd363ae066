#pragma once

#include <QByteArray>
#include <QJsonValue>

#include "platform/Result.h"

namespace vtt::KeyedArchiver {

// Archives a JSON value to bytes and back, losslessly (integers stay
// integers, doubles keep every bit). The byte format is stored by the item
// store and must never change: CBOR (RFC 8949) of the value, prefixed by the
// self-describe tag 55799.
inline constexpr const char *kErrorDomain = "com.vantrel.keyedArchiver";

// Error codes of kErrorDomain.
enum ErrorCode {
    NotArchivable = 1, // archive(): an undefined value
    NotAnArchive = 2,  // unarchive(): invalid CBOR, trailing bytes or no self-describe tag
    ForeignValue = 3,  // unarchive(): CBOR that JSON cannot hold (byte strings, tags,
                       // undefined, simple values, non-text or repeated map keys)
};

Result<QByteArray> archive(const QJsonValue &value);
Result<QJsonValue> unarchive(const QByteArray &bytes);

} // namespace vtt::KeyedArchiver
