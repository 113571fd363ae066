/*
 * Holds the fixed texts and the JSON form of the delimiter styles. The descriptive methods read
 * one table row per style, except for Custom, whose texts are put together from the object's own
 * open and close strings. fromJson turns stored data into a value or a decoding error, with checks
 * that keep the table index in range. The option methods map a chosen style to a delimiter pair
 * for recognition, and the last two functions carry the first settings layout over to the present
 * types.
 */
#include "foundation/LatexDelimiters.h"

#include "foundation/JsonValues.h"
#include "platform/PropertyList.h"

namespace vtt {

// Failures made here share one domain and code, so only the description tells them apart.
Error decodingError(const QString &description)
{
    return Error{QString::fromLatin1(kDecodingErrorDomain), 4864, description, {}};
}

namespace {
using DelimiterKind = LatexDelimiters::DelimiterType;

struct Texts {
    const char *description;
    const char *shortName;
    const char *inlineExample;
    const char *open; // block template: open / "TeX" / close; null: one line "TeX"
    const char *close;
};

// The raw value is the row index, so rows must keep the order of DelimiterType. Row 7 is filled
// with null pointers to keep Dollars and Brackets at 8 and 9; callers deal with Custom before they
// come here.
const Texts &textsOf(DelimiterKind type)
{
    static const Texts table[] = {
        {"TeX", "", "TeX", nullptr, nullptr},
        {"$$ .. $$", "$$", "$$ TeX $$", "$$", "$$"},
        {"\\[ .. \\]", "\\[", "\\[ TeX \\]", "\\[", "\\]"},
        {"\\begin{align}..", "align", "\\begin{align} TeX \\end{align}", "\\begin{align}", "\\end{align}"},
        {"\\begin{equation}..", "equation", "\\begin{equation} TeX \\end{equation}", "\\begin{equation}",
         "\\end{equation}"},
        {"\\begin{align*}..", "align*", "\\begin{align*} TeX \\end{align*}", "\\begin{align*}", "\\end{align*}"},
        {"\\begin{equation*}..", "equation*", "\\begin{equation*} TeX \\end{equation*}", "\\begin{equation*}",
         "\\end{equation*}"},
        {nullptr, nullptr, nullptr, nullptr, nullptr}, // custom: built from the texts
        {"$ .. $", "$", "TeX", nullptr, nullptr},
        {"\\( .. \\)", "\\(", "TeX", nullptr, nullptr},
    };
    return table[static_cast<int>(type)];
}
} // namespace

std::optional<DelimiterKind> LatexDelimiters::typeFromRawValue(qint64 raw)
{
    // Checked before the cast because the type later indexes the table: 9 gives Brackets, 10 gives
    // no type.
    if (raw < 0 || raw > 9)
        return std::nullopt;
    return static_cast<DelimiterKind>(raw);
}

LatexDelimiters::LatexDelimiters(DelimiterType type, QString open, QString close)
    : openDelimiter(std::move(open)), closeDelimiter(std::move(close)), m_type(type)
{
}

// A custom pair of "<<" and ">>" reads "<< .. >>".
QString LatexDelimiters::description() const
{
    if (m_type == DelimiterKind::Custom)
        return openDelimiter + QStringLiteral(" .. ") + closeDelimiter;
    return QString::fromUtf8(textsOf(m_type).description);
}

QString LatexDelimiters::shortName() const
{
    if (m_type == DelimiterKind::Custom)
        return openDelimiter + QLatin1Char(' ') + closeDelimiter;
    return QString::fromUtf8(textsOf(m_type).shortName);
}

QString LatexDelimiters::inlineExample() const
{
    if (m_type == DelimiterKind::Custom)
        return openDelimiter + QStringLiteral(" TeX ") + closeDelimiter;
    return QString::fromUtf8(textsOf(m_type).inlineExample);
}

QString LatexDelimiters::blockExample() const
{
    if (m_type == DelimiterKind::Custom)
        return openDelimiter + QStringLiteral("\nTeX\n") + closeDelimiter;
    const Texts &t = textsOf(m_type);
    // Default, Dollars and Brackets have no block pair and show bare "TeX"; TwiceDollars gives
    // "$$", "TeX" and "$$" on three lines.
    if (!t.open)
        return QStringLiteral("TeX");
    return QString::fromUtf8(t.open) + QStringLiteral("\nTeX\n") + QString::fromUtf8(t.close);
}

// The texts are written for every style, not just Custom, because fromJson rejects an object that
// lacks either of them.
QJsonObject LatexDelimiters::toJson() const
{
    return QJsonObject{{QStringLiteral("type"), static_cast<qint64>(m_type)},
                       {QStringLiteral("openDelimiter"), openDelimiter},
                       {QStringLiteral("closeDelimiter"), closeDelimiter}};
}

Result<LatexDelimiters> LatexDelimiters::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return Result<LatexDelimiters>::failure(decodingError(QStringLiteral("delimiters: not an object")));
    const QJsonObject object = value.toObject();
    const auto raw = json::integer(object.value(QStringLiteral("type")));
    const auto open = json::string(object.value(QStringLiteral("openDelimiter")));
    const auto close = json::string(object.value(QStringLiteral("closeDelimiter")));
    // An empty delimiter string counts as present and passes; a missing or non-string one fails.
    if (!raw || !open || !close)
        return Result<LatexDelimiters>::failure(decodingError(QStringLiteral("delimiters: missing or mistyped key")));
    const auto type = typeFromRawValue(*raw);
    if (!type)
        return Result<LatexDelimiters>::failure(
            decodingError(QStringLiteral("delimiters: unknown type %1").arg(*raw)));
    // Settings are kept in a property list: a text it cannot hold would make
    // every later save of the settings fail.
    if (!PropertyList::canHoldText(*open) || !PropertyList::canHoldText(*close))
        return Result<LatexDelimiters>::failure(
            decodingError(QStringLiteral("delimiters: a character the settings file cannot hold")));
    return Result<LatexDelimiters>::success(LatexDelimiters(*type, *open, *close));
}

// A style without a pair gives no value rather than an empty array, so the caller can tell that
// there is no option to send.
std::optional<QJsonArray> LatexDelimiters::inlineDelimitersOption(DelimiterType textRowType)
{
    switch (textRowType) {
    case DelimiterKind::Dollars:
        return QJsonArray{QStringLiteral("$"), QStringLiteral("$")};
    case DelimiterKind::Brackets:
        return QJsonArray{QStringLiteral("\\("), QStringLiteral("\\)")};
    default:
        return std::nullopt;
    }
}

std::optional<QJsonArray> LatexDelimiters::displayDelimitersOption(DelimiterType displayRowType)
{
    // Puts a line break on both sides of each delimiter, so that it stands on a line of its own.
    const auto pair = [](const char *open, const char *close) {
        return QJsonArray{QStringLiteral("\n") + QString::fromUtf8(open) + QStringLiteral("\n"),
                          QStringLiteral("\n") + QString::fromUtf8(close) + QStringLiteral("\n")};
    };
    switch (displayRowType) {
    case DelimiterKind::TwiceDollars:
        return pair("$$", "$$");
    case DelimiterKind::SquareBrackets:
        return pair("\\[", "\\]");
    case DelimiterKind::AsterixAlign:
        return pair("\\begin{align*}", "\\end{align*}");
    case DelimiterKind::AsterixEquation:
        return pair("\\begin{equation*}", "\\end{equation*}");
    // Align and Equation end here, unlike their starred forms, and so do Default, Custom and the
    // two text row styles.
    default:
        return std::nullopt;
    }
}

Result<LatexDelimiter> latexDelimiterFromJson(const QJsonValue &value)
{
    const auto raw = json::integer(value);
    if (!raw || *raw < 0 || *raw > 8)
        return Result<LatexDelimiter>::failure(decodingError(QStringLiteral("legacy delimiter: unknown value")));
    // The enum names only Default; 1 to 8 travel as unnamed values, which a scoped enum may hold,
    // until convertLatexDelimiter maps them.
    return Result<LatexDelimiter>::success(static_cast<LatexDelimiter>(*raw));
}

// Raw 6 stays AsterixEquation, 7 becomes Dollars (8) and 8 becomes Brackets (9), so a checked
// value cannot turn into Custom. The texts take the placeholder defaults.
LatexDelimiters convertLatexDelimiter(LatexDelimiter legacy)
{
    const int raw = static_cast<int>(legacy);
    // dollars and brackets moved up by one to make room for the custom pair
    return LatexDelimiters(static_cast<DelimiterKind>(raw <= 6 ? raw : raw + 1));
}

} // namespace vtt
