/*
 * Describes each output format kind through one constant table and turns format values into text
 * and JSON. The title, key and template getters look up the row for the kind, and a null column
 * hands the answer to the delimiters instead. applyTemplate builds on the two template getters to
 * wrap an item's text for copying or for display. Reading JSON goes through typeFromStoredValue
 * before a kind is formed, which keeps the row lookup within the kinds the table knows.
 */
#include "foundation/TrovOutputFormatV2.h"

#include "foundation/JsonValues.h"

namespace vtt {

namespace {
using T = FormatType;

struct Row {
    T type;
    const char *title;     // null: by delimiters
    const char *listTitle; // null: by delimiters
    const char *key;
    const char *valueTemplate;   // null: block example of the delimiters
    const char *displayTemplate; // null: one-line example of the delimiters
    const char *pageName;        // null: the delimiter title
};

// Each kind needs exactly one row, and the row order is the order allTypes() hands out. An empty
// template differs from a null one: the image rows use "", so applyTemplate gives empty text for
// them, while null selects a delimiter example. Keys are not unique, since both image kinds share
// "png".
const Row kRows[] = {
    {T::latex, nullptr, "LaTeX", "latex", nullptr, nullptr, nullptr},
    {T::text, nullptr, "VMD", "text", nullptr, nullptr, nullptr},
    {T::latexBlock, nullptr, nullptr, "latex_block", nullptr, nullptr, nullptr},
    {T::latexBlockNumbered, nullptr, nullptr, "latex_block_numbered", nullptr, nullptr, nullptr},
    {T::originImage, "ORIGINAL PNG", "ORIGINAL PNG", "png", "", "", "ORIGINAL PNG"},
    {T::renderedImage, "RENDERED PNG", "RENDERED PNG", "png", "", "", "RENDERED PNG"},
    {T::urlRaw, "Raw URL", "Raw URL", "raw_url", "TeX", "TeX", "Raw URL"},
    {T::urlMarkdown, "Markdown URL", "Markdown URL", "markdown_url", "![](TeX)", "![](TeX)", "Markdown URL"},
    {T::urlHTML, "HTML URL", "HTML URL", "html_url", "<img src=\"TeX\" />", "<img src=\"TeX\" />", "HTML URL"},
    {T::docxMSWord, "DOCX (MS WORD)", "DOCX (MS WORD)", "docx_ms_word", "TeX", "Open DOCX", "DOCX (MS WORD)"},
    {T::xlsx, "XLSX", "XLSX", "xlsx", "TeX", "Open XLSX", "XLSX"},
    {T::mathMLWord, "MathML (MS Word)", "MathML (MS Word)", "mathml_word", "TeX", "TeX", "MathMLWord"},
    {T::mathML, "MathML", "MathML", "mathml", "TeX", "TeX", "MathML"},
    {T::asciiMath, "AsciiMath", "AsciiMath", "asciimath", "TeX", "TeX", "AsciiMath"},
    {T::svg, "SVG", "SVG", "svg", "TeX", "TeX", "SVG"},
    {T::html, "HTML (tables only)", "HTML", "html", "TeX", "TeX", "HTML"},
    {T::tsv, "TSV (tables only)", "TSV", "tsv", "TeX", "TeX", "TSV"},
    {T::csv, "CSV (tables only)", "CSV", "csv", "TeX", "Export to .csv file", "CSV"},
    {T::smiles, "Smiles", "SMILES", "smiles", "TeX", "TeX", "SMILES"},
    {T::cxsmiles, "CXSmiles", "CXSMILES", "cxsmiles", "TeX", "TeX", "CXSMILES"},
    {T::tableMarkdown, "Markdown", "Markdown tables", "table_markdown", "TeX", "TeX", "Table-Markdown"},
    {T::mol, "MOL", "MOL", "mol", "TeX", "TeX", "MOL"},
    {T::inchi, "Inchi", "INCHI", "inchi", "TeX", "TeX", "INCHI"},
    {T::inchi_key, "Inchi key", "INCHI KEY", "inchi_key", "TeX", "TeX", "INCHI_KEY"},
    {T::resolve, "Resolve", "RESOLVE", "solution", "TeX", "TeX", "RESOLVE"},
    {T::research, "Research", "RESEARCH", "search", "TeX", "TeX", "RESEARCH"},
    {T::trovChat, "TrovChat", "TROVCHAT", "trov_chat", "TeX", "TeX", "TROVCHAT"},
};

const Row &rowOf(T type)
{
    for (const Row &row : kRows)
        if (row.type == type)
            return row;
    // Reaching this point is undefined behaviour, so a new kind must get its row together with its
    // enumerator, and integers must be checked before they are cast to a kind.
    Q_UNREACHABLE();
}
} // namespace

const QList<FormatType> &TrovOutputFormatV2::allTypes()
{
    // Built once on first use and kept for the life of the process, so the returned reference
    // stays valid.
    static const QList<FormatType> types = [] {
        QList<FormatType> list;
        for (const Row &row : kRows)
            list.append(row.type);
        return list;
    }();
    return types;
}

std::optional<FormatType> TrovOutputFormatV2::typeFromStoredValue(qint64 value)
{
    // The stored values fill 0 to 26 without a gap, which is why a range check is enough. For
    // example 17 gives docxMSWord, while 27 and -1 give none. A new stored value must extend the
    // bound, and a gap would need a different test.
    if (value < 0 || value > 26)
        return std::nullopt;
    return static_cast<FormatType>(value);
}

TrovOutputFormatV2::TrovOutputFormatV2(FormatType type, LatexDelimiters delimiters, QString data)
    : type(type), delimiters(std::move(delimiters)), data(std::move(data))
{
}

// These are the same four kinds whose rows leave the title and both templates null, so the two
// lists have to change together.
bool TrovOutputFormatV2::isLatexLike() const
{
    return type == T::latex || type == T::text || type == T::latexBlock || type == T::latexBlockNumbered;
}

QString TrovOutputFormatV2::title() const
{
    const Row &row = rowOf(type);
    return row.title ? QString::fromUtf8(row.title) : delimiters.description();
}

// Differs from title() for latex and text: latex is listed under the fixed "LaTeX", while its
// title comes from the delimiters. Only the two block kinds fall back to the delimiters here.
QString TrovOutputFormatV2::listTitle() const
{
    const Row &row = rowOf(type);
    return row.listTitle ? QString::fromUtf8(row.listTitle) : delimiters.description();
}

QString TrovOutputFormatV2::key() const { return QString::fromUtf8(rowOf(type).key); }

QString TrovOutputFormatV2::valueTemplate() const
{
    const Row &row = rowOf(type);
    return row.valueTemplate ? QString::fromUtf8(row.valueTemplate) : delimiters.blockExample();
}

QString TrovOutputFormatV2::displayTemplate() const
{
    const Row &row = rowOf(type);
    return row.displayTemplate ? QString::fromUtf8(row.displayTemplate) : delimiters.inlineExample();
}

QString TrovOutputFormatV2::pageDisplayName() const
{
    const Row &row = rowOf(type);
    return row.pageName ? QString::fromUtf8(row.pageName) : delimiters.description();
}

QString TrovOutputFormatV2::applyTemplate(const std::optional<QString> &value, bool forDisplay) const
{
    // No value gives empty text, not the bare template; an empty value still gets the template
    // around it.
    if (!value)
        return QString();
    const QString templ = forDisplay ? displayTemplate() : valueTemplate();
    static const QString placeholder = QStringLiteral("TeX");
    QString result;
    result.reserve(templ.size() + value->size());
    qsizetype from = 0;
    // The search runs over the template and never over the result, so a value that itself contains
    // "TeX" is not expanded again. With "![](TeX)" and the value "u", the match is at 4, "![]("
    // and "u" are appended, from becomes 7, and the tail ")" completes "![](u)".
    for (qsizetype at = templ.indexOf(placeholder); at >= 0; at = templ.indexOf(placeholder, from)) {
        result += QStringView(templ).mid(from, at - from);
        result += *value;
        from = at + placeholder.size();
    }
    // Adds what follows the last placeholder. A template without one, such as "Open DOCX", is
    // copied whole here and the value does not appear.
    result += QStringView(templ).mid(from);
    // Breaks are dropped without a space in their place, so "a", LF, "b" shows as "ab". Text built
    // for copying keeps its breaks.
    if (forDisplay)
        result.removeIf(isLineBreak);
    return result;
}

bool TrovOutputFormatV2::isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == 0x2028 || u == 0x2029 || u == 0x0085;
}

QJsonObject TrovOutputFormatV2::toJson() const
{
    return QJsonObject{{QStringLiteral("type"), storedValue(type)},
                       {QStringLiteral("delimiter"), delimiters.toJson()}};
}

Result<TrovOutputFormatV2> TrovOutputFormatV2::fromJson(const QJsonValue &value)
{
    using R = Result<TrovOutputFormatV2>;
    if (!value.isObject())
        return R::failure(decodingError(QStringLiteral("format: not an object")));
    const QJsonObject object = value.toObject();
    const auto raw = json::integer(object.value(QStringLiteral("type")));
    if (!raw)
        return R::failure(decodingError(QStringLiteral("format: missing or mistyped type")));
    // The range check has to come before the value is used as a kind, because the row lookup has
    // no answer for an unknown one.
    const auto type = typeFromStoredValue(*raw);
    if (!type)
        return R::failure(decodingError(QStringLiteral("format: unknown type %1").arg(*raw)));
    // Checked separately so that an absent key gets its own message: {"type": 26} passes as xlsx
    // and then fails here.
    if (!object.contains(QStringLiteral("delimiter")))
        return R::failure(decodingError(QStringLiteral("format: missing delimiter")));
    auto delimiters = LatexDelimiters::fromJson(object.value(QStringLiteral("delimiter")));
    if (!delimiters)
        return R::failure(delimiters.error());
    // The data stays empty, as it is not part of the JSON, and has to be filled in afterwards.
    return R::success(TrovOutputFormatV2(*type, delimiters.value()));
}

} // namespace vtt
