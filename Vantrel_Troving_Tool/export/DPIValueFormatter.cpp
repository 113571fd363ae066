/*
 * Accepts or refuses the whole text after each edit, by its visible length and then its
 * characters.
 */
#include "export/DPIValueFormatter.h"

#include <QTextBoundaryFinder>

namespace vtt {
namespace {

// Characters as the user sees them (grapheme clusters).
int visibleLength(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool isDecimalInteger(const QString &text)
{
    qsizetype start = 0;
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')))
        start = 1;
    // Refuses a sign with no digit after it.
    if (start >= text.size())
        return false;
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Compares with the ASCII range because QChar::isDigit would also accept digits of other
        // scripts.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

DPIValueFormatter::DPIValueFormatter(QObject *parent) : QValidator(parent) {}

bool DPIValueFormatter::isPartialStringValid(const QString &text)
{
    if (text.isEmpty())
        return true;
    // The sign counts: "-300" has four characters and passes, "-1200" has five and is refused.
    if (visibleLength(text) > 4)
        return false;
    return isDecimalInteger(text);
}

QValidator::State DPIValueFormatter::validate(QString &input, int &) const
{
    // Intermediate is not used, so an empty field counts as acceptable input.
    return isPartialStringValid(input) ? Acceptable : Invalid;
}

} // namespace vtt
