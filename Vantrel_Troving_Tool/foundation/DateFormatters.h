#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace vtt {

// Something that reads a date from a text.
class DateFormatterProtocol {
public:
    virtual ~DateFormatterProtocol() = default;
    // The instant the text names, or none when the text does not have the
    // formatter's form.
    virtual std::optional<QDateTime> date(const QString &string) const = 0;
};

// The internet date-time form with whole seconds: "2024-03-05T14:07:09Z" or
// "2024-03-05T15:07:09+01:00". A text with fractions of a second is refused.
// Writes UTC with the "Z" suffix, to the second.
class ISO8601DateFormatter final : public DateFormatterProtocol {
public:
    std::optional<QDateTime> date(const QString &string) const override;
    // Empty for an invalid date-time.
    QString string(const QDateTime &date) const;
};

// The form "yyyy-MM-dd'T'HH:mm:ss.SSSZZZZZ": exactly three digits of
// milliseconds and a zone of "Z" or "+HH:MM"/"-HH:MM".
class ISO8601FractionalDateFormatter final : public DateFormatterProtocol {
public:
    std::optional<QDateTime> date(const QString &string) const override;
};

// The shared formatters, made once and never changed; safe from any thread.
const ISO8601DateFormatter &iso8601DateFormatter();
const DateFormatterProtocol &iso8601FractionalDateFormatter();

// A date as the logs print it: "2024-01-02 03:04:05 +0000".
QString logDescription(const QDateTime &date);

// Service timestamps are read with both, in this order: readServiceDate
// (foundation/ServiceDates.h).

} // namespace vtt
