#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace vtt {

// Reads a service timestamp: the shared ISO 8601 reader first, then the
// fractional-seconds reader; none when neither reads it.
std::optional<QDateTime> readServiceDate(const QString &text);
// The same, with the current instant when the text does not read.
QDateTime readServiceDateOrNow(const QString &text);
// The ISO 8601 text the application writes into items (whole seconds, "Z").
QString trovISODateText(const QDateTime &date);

} // namespace vtt
