#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "platform/Result.h"

namespace vtt {

inline constexpr const char *kDecodingErrorDomain = "com.vantrel.decoding";

// A decoding failure of a stored record (missing key, wrong kind, unknown
// stored value).
Error decodingError(const QString &description);

// The delimiter style of a LaTeX-family output format.
class LatexDelimiters {
public:
    // Stored by raw value; the raw value is the position 0..9.
    enum class DelimiterType {
        Default = 0,
        TwiceDollars = 1,
        SquareBrackets = 2,
        Align = 3,
        Equation = 4,
        AsterixAlign = 5,
        AsterixEquation = 6,
        Custom = 7,
        Dollars = 8,
        Brackets = 9,
    };
    static std::optional<DelimiterType> typeFromRawValue(qint64 raw);

    // The open/close texts of every value the application makes itself.
    static QString placeholderOpen() { return QStringLiteral("\\\\["); }
    static QString placeholderClose() { return QStringLiteral("\\\\]"); }

    explicit LatexDelimiters(DelimiterType type = DelimiterType::Default,
                             QString openDelimiter = placeholderOpen(),
                             QString closeDelimiter = placeholderClose());

    DelimiterType type() const { return m_type; }
    QString openDelimiter;
    QString closeDelimiter;

    QString description() const;    // label in lists and in the settings pane
    QString shortName() const;      // sent with analytics
    QString inlineExample() const;  // one-line template around "TeX"
    QString blockExample() const;   // three-line template around "TeX"

    // Equal when the types are equal; the texts take no part.
    bool operator==(const LatexDelimiters &other) const { return m_type == other.m_type; }

    QJsonObject toJson() const; // {"type", "openDelimiter", "closeDelimiter"}
    static Result<LatexDelimiters> fromJson(const QJsonValue &value);

    // The recognition options for the chosen types of the text row and the
    // display row: "math_inline_delimiters" and "math_display_delimiters",
    // each a pair [open, close], present only for the types that send one.
    static std::optional<QJsonArray> inlineDelimitersOption(DelimiterType textRowType);
    static std::optional<QJsonArray> displayDelimitersOption(DelimiterType displayRowType);

private:
    DelimiterType m_type;
};

// A delimiter style as the first settings layout stored it: the styles of
// DelimiterType in the same order but without the custom pair, so dollars
// and brackets are 7 and 8 (raw values 0..8).
enum class LatexDelimiter { Default = 0 };
Result<LatexDelimiter> latexDelimiterFromJson(const QJsonValue &value);
LatexDelimiters convertLatexDelimiter(LatexDelimiter legacy);

} // namespace vtt
