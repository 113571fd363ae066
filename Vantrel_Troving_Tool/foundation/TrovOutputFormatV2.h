#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

#include "foundation/LatexDelimiters.h"
#include "platform/Result.h"

namespace vtt {

// One output format of an item: its kind, the delimiter style (used by the
// four LaTeX-like kinds) and, once filled, the format's text for one item.
class TrovOutputFormatV2 {
public:
    // Declaration order; the stored value is given explicitly and is not the
    // position.
    enum class FormatType {
        latex = 0,
        text = 1,
        latexBlock = 2,
        latexBlockNumbered = 3,
        originImage = 4,
        renderedImage = 5,
        urlRaw = 6,
        urlMarkdown = 7,
        urlHTML = 8,
        docxMSWord = 17,
        xlsx = 26,
        mathMLWord = 15,
        mathML = 9,
        asciiMath = 10,
        svg = 11,
        html = 12,
        tsv = 13,
        csv = 20,
        smiles = 18,
        cxsmiles = 25,
        tableMarkdown = 19,
        mol = 21,
        inchi = 22,
        inchi_key = 23,
        resolve = 14,
        research = 16,
        trovChat = 24,
    };
    // Every kind in declaration order.
    static const QList<FormatType> &allTypes();
    static std::optional<FormatType> typeFromStoredValue(qint64 value);
    static int storedValue(FormatType type) { return static_cast<int>(type); }

    explicit TrovOutputFormatV2(FormatType type = FormatType::latex, LatexDelimiters delimiters = LatexDelimiters(),
                                QString data = {});

    FormatType type;
    LatexDelimiters delimiters;
    QString data;

    QString title() const;
    QString listTitle() const;
    QString key() const;
    QString valueTemplate() const;
    QString displayTemplate() const;
    // Replaces every "TeX" of the template by the value in one pass; for
    // display, line breaks (LF, U+2028, U+2029, U+0085) are then removed.
    QString applyTemplate(const std::optional<QString> &value, bool forDisplay) const;
    // The line breaks display takes out.
    static bool isLineBreak(QChar c);
    // The name under which the renderer page reports this format.
    QString pageDisplayName() const;

    bool isLatexLike() const;

    // Equal when kinds and delimiter types are equal.
    bool operator==(const TrovOutputFormatV2 &other) const
    {
        return type == other.type && delimiters.type() == other.delimiters.type();
    }

    // {"type": stored value, "delimiter": {...}}; data is not coded.
    QJsonObject toJson() const;
    static Result<TrovOutputFormatV2> fromJson(const QJsonValue &value);
};

using FormatType = TrovOutputFormatV2::FormatType;

inline size_t qHash(TrovOutputFormatV2::FormatType type, size_t seed = 0)
{
    return ::qHash(static_cast<int>(type), seed);
}

} // namespace vtt
