#include "foundation/ServiceDates.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace vtt {

namespace {
// Internet date-time with whole seconds: 2024-03-05T14:07:09Z or ...+01:00.
std::optional<QDateTime> readWholeSeconds(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

// yyyy-MM-dd'T'HH:mm:ss.SSSZZZZZ: milliseconds and a zone of "Z" or +hh:mm.
std::optional<QDateTime> readFractional(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})\\.(\\d{3})(Z|[+-]\\d{2}:\\d{2})$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QDateTime date = QDateTime::fromString(match.captured(1) + match.captured(3), Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC().addMSecs(match.captured(2).toInt());
}
} // namespace

std::optional<QDateTime> readServiceDate(const QString &text)
{
    if (auto date = readWholeSeconds(text))
        return date;
    return readFractional(text);
}

QDateTime readServiceDateOrNow(const QString &text)
{
    return readServiceDate(text).value_or(QDateTime::currentDateTimeUtc());
}

QString trovISODateText(const QDateTime &date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

} // namespace vtt
