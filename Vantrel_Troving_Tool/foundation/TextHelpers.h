#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

#include "platform/Result.h"

namespace vtt {

inline constexpr const char *kRegularExpressionErrorDomain = "com.vantrel.regularExpression";

// Every match of the pattern (no options) over the whole text, in order. A
// pattern that does not compile is an error of kRegularExpressionErrorDomain
// whose description says why.
Result<QStringList> matches(const QString &string, const QString &pattern);

// The address for display: the first character and the last character before
// the first "@" (or before the end when there is none) with "******" between
// them, then the "@" and everything after it. With fewer than two characters
// before that point those there are are kept, followed by "******".
QString maskedEmail(const QString &email);

// The text with `length` UTF-16 units from `position` replaced; a range
// reaching outside the text is clipped to it.
QString replacingSubrange(const QString &string, qsizetype position, qsizetype length,
                          const QString &replacement);

// An address of the maker's own mail domain (the settings value
// "InternalEmailDomain", matched case-sensitively over the whole address)
// that is not the store-review account ("ReviewAccountEmail"). False while
// no domain is configured.
bool isInternalEmail(const QString &email);
// The same test against given values.
bool isInternalEmail(const QString &email, const QString &mailDomain, const QString &reviewAccountEmail);

// The URL with exactly one query item "expected_email" holding the trimmed,
// percent-encoded address (only RFC 3986 unreserved characters stay as they
// are), after the URL's other items in their order and encoding. The URL is
// returned unchanged for a missing or blank address or an invalid URL.
QUrl settingExpectedEmail(const QUrl &url, const std::optional<QString> &email);

// The whole text as a decimal integer (optional sign, digits only, no
// overflow); none otherwise.
std::optional<qint64> strictDecimalInteger(const QString &text);

} // namespace vtt
