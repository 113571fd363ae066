/*
 * Reads timestamps in two related forms into UTC date-times and writes them back as text. Both
 * formatter classes hand their text to parse() and differ only in the Fraction rule they pass, so
 * no text is accepted by both. A caller that may meet either form has to try one after the other.
 */
#include "foundation/DateFormatters.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace vtt {

namespace {

// Date, time and zone of both forms; the fraction group is optional here and
// each formatter decides whether it must or must not be there.
const QRegularExpression &timestampPattern()
{
    // \A and \z tie the match to the whole text, so even a trailing line break is refused. parse()
    // relies on the group numbers: 1 to 3 date, 4 to 6 time, 7 fraction digits, 8 zone.
    static const QRegularExpression re(QStringLiteral(
        "\\A([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\\.([0-9]+))?(Z|[+-][0-9]{2}:[0-9]{2})\\z"));
    return re;
}

enum class Fraction { Forbidden, ThreeDigits };

std::optional<QDateTime> parse(const QString &text, Fraction fraction)
{
    const QRegularExpressionMatch m = timestampPattern().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QString fractionText = m.captured(7);
    int milliseconds = 0;
    if (fraction == Fraction::Forbidden) {
        if (m.hasCaptured(7))
            return std::nullopt;
    } else {
        // A missing fraction is captured as an empty text and is refused here too; ".5" fails and
        // ".007" gives 7 milliseconds.
        if (fractionText.size() != 3)
            return std::nullopt;
        milliseconds = fractionText.toInt();
    }
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    const int second = m.captured(6).toInt();
    // The pattern checks digits, not ranges: February 30, hour 24 and second 60 are refused here.
    if (!day.isValid() || !QTime::isValid(hour, minute, second, milliseconds))
        return std::nullopt;

    int offsetSeconds = 0;
    const QString zone = m.captured(8);
    if (zone != QLatin1String("Z")) {
        const int zoneHours = zone.mid(1, 2).toInt();
        const int zoneMinutes = zone.mid(4, 2).toInt();
        if (zoneHours > 23 || zoneMinutes > 59)
            return std::nullopt;
        // The sign covers hours and minutes together: "-05:30" is -(18000 + 1800) = -19800
        // seconds. For "+01:00" the offset is 3600, so 15:07:09 becomes 14:07:09 UTC.
        offsetSeconds = (zoneHours * 3600 + zoneMinutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    const QDateTime local(day, QTime(hour, minute, second, milliseconds), QTimeZone(offsetSeconds));
    // An offset such as +23:00 passes the test above but lies outside what QTimeZone supports,
    // which leaves the date-time invalid.
    if (!local.isValid())
        return std::nullopt;
    return local.toUTC();
}

} // namespace

std::optional<QDateTime> ISO8601DateFormatter::date(const QString &string) const
{
    return parse(string, Fraction::Forbidden);
}

QString ISO8601DateFormatter::string(const QDateTime &date) const
{
    if (!date.isValid())
        return {};
    // The Z is literal text, so the conversion to UTC has to come first. Milliseconds are cut off,
    // not rounded.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QDateTime> ISO8601FractionalDateFormatter::date(const QString &string) const
{
    return parse(string, Fraction::ThreeDigits);
}

const ISO8601DateFormatter &iso8601DateFormatter()
{
    static const ISO8601DateFormatter formatter;
    return formatter;
}

const DateFormatterProtocol &iso8601FractionalDateFormatter()
{
    static const ISO8601FractionalDateFormatter formatter;
    return formatter;
}

QString logDescription(const QDateTime &date)
{
    // The suffix is fixed text and holds only because of toUTC().
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

} // namespace vtt
