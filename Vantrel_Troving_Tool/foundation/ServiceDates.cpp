/*
 * Converts between service timestamps and QDateTime values through two ISO 8601 formatters;
 * reading may use either, while writing uses only the first.
 */
#include "foundation/ServiceDates.h"

#include "foundation/DateFormatters.h"

namespace vtt {

std::optional<QDateTime> readServiceDate(const QString &text)
{
    if (auto date = iso8601DateFormatter().date(text))
        return date;
    return iso8601FractionalDateFormatter().date(text);
}

QDateTime readServiceDateOrNow(const QString &text)
{
    return readServiceDate(text).value_or(QDateTime::currentDateTimeUtc());
}

QString trovISODateText(const QDateTime &date)
{
    return iso8601DateFormatter().string(date);
}

} // namespace vtt
