/*
 * Text and address utilities: regular-expression search, masking an address for display, clipped
 * replacement, a test for internal addresses, rewriting one URL query item and strict integer
 * parsing. The functions keep no state between calls and report unusable input through their
 * return value: a failure result, an empty optional, false or the unchanged URL. Only the
 * one-argument isInternalEmail reads the settings; it passes the two values on to the overload
 * that does the test.
 */
#include "foundation/TextHelpers.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include "foundation/AppSettings.h"

namespace vtt {

// Only the whole match is collected, so capture groups in the pattern don't show up in the list:
// "\d+" over "a1b22" gives "1" and "22". A valid pattern that matches nothing is a success with an
// empty list.
Result<QStringList> matches(const QString &string, const QString &pattern)
{
    const QRegularExpression re(pattern);
    if (!re.isValid()) {
        Error error;
        error.domain = QString::fromLatin1(kRegularExpressionErrorDomain);
        error.code = 1;
        error.description = QStringLiteral("The pattern does not compile at offset %1: %2")
                                .arg(re.patternErrorOffset())
                                .arg(re.errorString());
        return Result<QStringList>::failure(error);
    }
    QStringList found;
    auto it = re.globalMatch(string);
    while (it.hasNext())
        found.append(it.next().captured(0));
    return Result<QStringList>::success(found);
}

QString maskedEmail(const QString &email)
{
    // The number of stars is fixed, so the mask doesn't reveal how long the hidden part is: "john"
    // before the "@" becomes "j******n".
    static const QString stars = QStringLiteral("******");
    qsizetype end = email.indexOf(QLatin1Char('@'));
    if (end < 0)
        end = email.size();
    const QString head = email.left(end);
    const QString rest = email.mid(end);

    // Characters as a reader sees them, so a letter made of several code
    // units is kept or masked whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
    const qsizetype firstEnd = finder.toNextBoundary();
    // An empty head gives no boundary above 0, and a single character ends at head.size(). Without
    // this return that one character would be shown twice, as first and as last.
    if (firstEnd <= 0 || firstEnd >= head.size())
        return head + stars + rest; // none or one character before the "@"
    finder.toEnd();
    const qsizetype lastStart = finder.toPreviousBoundary();
    return head.left(firstEnd) + stars + head.mid(lastStart) + rest;
}

QString replacingSubrange(const QString &string, qsizetype position, qsizetype length,
                          const QString &replacement)
{
    const qsizetype end = length > 0 ? position + length : position;
    // Both ends are clipped separately after the end is worked out, so a negative position
    // shortens the range: position -2 with length 4 replaces units 0 to 2. For "hello", position 3
    // and length 10 replace "lo". The lower bound `from` keeps the count from going negative, and
    // a length of 0 or less makes this an insertion.
    const qsizetype from = std::clamp<qsizetype>(position, 0, string.size());
    const qsizetype to = std::clamp<qsizetype>(end, from, string.size());
    QString result = string;
    result.replace(from, to - from, replacement);
    return result;
}

bool isInternalEmail(const QString &email, const QString &mailDomain, const QString &reviewAccountEmail)
{
    if (mailDomain.isEmpty())
        return false;
    // Escaping makes the dots of the domain literal, and \A and \z tie the pattern to both ends of
    // the address. The domain must follow the "@" directly, so a subdomain of it doesn't match.
    const QRegularExpression re(QStringLiteral("\\A[A-Z0-9a-z._%+-]+@") + QRegularExpression::escape(mailDomain)
                                + QStringLiteral("\\z"));
    if (!re.match(email).hasMatch())
        return false;
    return email != reviewAccountEmail;
}

bool isInternalEmail(const QString &email)
{
    return isInternalEmail(email, AppSettings::selectedString(QStringLiteral("InternalEmailDomain")),
                           AppSettings::selectedString(QStringLiteral("ReviewAccountEmail")));
}

QUrl settingExpectedEmail(const QUrl &url, const std::optional<QString> &email)
{
    if (!email)
        return url;
    const QString trimmed = email->trimmed();
    if (trimmed.isEmpty() || !url.isValid())
        return url;

    // Only the unreserved characters stay; every other byte of the UTF-8 form
    // becomes %XX with upper-case digits.
    const QByteArray encoded = QUrl::toPercentEncoding(trimmed);

    QStringList items;
    if (url.hasQuery()) {
        const QString query = url.query(QUrl::FullyEncoded);
        // Splitting an empty query would give one empty item and leave a stray "&" in front of the
        // new one.
        if (!query.isEmpty()) {
            for (const QString &item : query.split(QLatin1Char('&'))) {
                // Earlier expected_email items are dropped, however many there are, so
                // "a=1&expected_email=x&b=2" keeps "a=1" and "b=2" and the new item goes last.
                const QString name = item.section(QLatin1Char('='), 0, 0);
                if (name != QLatin1String("expected_email"))
                    items.append(item);
            }
        }
    }
    items.append(QStringLiteral("expected_email=") + QString::fromLatin1(encoded));

    QUrl result = url;
    // The items are already percent-encoded, so strict mode takes them as they are instead of
    // repairing them.
    result.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    if (!result.isValid())
        return url;
    return result;
}

std::optional<qint64> strictDecimalInteger(const QString &text)
{
    int start = 0;
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')))
        start = 1;
    // Catches both the empty text and a sign with nothing after it.
    if (start == text.size())
        return std::nullopt;
    // The digits are checked by hand because toLongLong ignores surrounding white space and would
    // accept " 12".
    for (int i = start; i < text.size(); ++i)
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    // QString::toLongLong takes a leading "+" and refuses an overflow.
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace vtt
