/*
 * Each build goes from the stored item through a mode-specific builder into three public lists
 * that callers read afterwards. The list `formats` holds output formats only, while `contentRows`
 * holds the same formats in the same order plus title strings, so an index into one is not valid
 * for the other once a title exists. Section attributes count in `formats` positions, but the row
 * queries at the end take `contentRows` positions. Changing the item alone rebuilds nothing, so a
 * builder has to run after it.
 */
#include "rendering/FormatsContentController.h"

#include "rendering/FormatSettingsStorage.h"

namespace vtt {
namespace {

bool hasDataFormats(const std::optional<Trov> &trov)
{
    return trov && !trov->dataFormats.formats.isEmpty();
}

// Returns null for a title. The pointer refers into the row itself, so it must not outlive a
// change to the list holding that row.
const TrovOutputFormatV2 *formatOfRow(const FormatsContentController::ContentRow &row)
{
    return std::get_if<TrovOutputFormatV2>(&row);
}

} // namespace

// `formats` and `contentRows` still describe the previous item until a builder runs.
void FormatsContentController::setTrov(std::optional<Trov> trov)
{
    m_trov = std::move(trov);
    sectionsAttributesArray.clear();
}

// The item must be stored before the switch, because the builders take no arguments and read
// `m_trov`.
void FormatsContentController::configure(std::optional<Trov> trov, PresentationMode newMode)
{
    mode = newMode;
    setTrov(std::move(trov));
    switch (mode) {
    case PresentationMode::ocr:
        makeOCRRows();
        break;
    case PresentationMode::ocrChemistry:
        makeChemistryRows();
        break;
    case PresentationMode::tableMarkdown:
        makeTableMarkdownRows();
        break;
    case PresentationMode::data:
        makeDataRows();
        break;
    case PresentationMode::url:
        makeURLRows();
        break;
    }
}

// Builders that may return early call this first, so rows of an earlier item can't linger. The
// item and the mode stay.
void FormatsContentController::clear()
{
    formats.clear();
    contentRows.clear();
    sectionsAttributesArray.clear();
}

// Without an item the enabled rows for the mixed type still appear, with empty data.
void FormatsContentController::makeOCRRows()
{
    const TrovType type = m_trov ? m_trov->type() : TrovType::mixed;
    const QString text = m_trov ? m_trov->text().value_or(QString()) : QString();
    const QString latex = m_trov ? m_trov->latex().value_or(QString()) : QString();
    formats.clear();
    contentRows.clear();
    for (const TrovOutputFormatV2 &format : currentFormatSettings().enabledLatexFormats(type)) {
        // The settings supply only type and delimiters; the data comes from the item, with every
        // type other than text receiving the LaTeX string.
        const TrovOutputFormatV2 row(format.type, format.delimiters, format.type == FormatType::text ? text : latex);
        formats.append(row);
        contentRows.append(row);
    }
    // One run spans all rows even when their types differ, and with no enabled formats it is a
    // single run of length 0.
    sectionsAttributesArray = {SectionAttributes{0, formats.size()}};
}

void FormatsContentController::makeURLRows()
{
    std::optional<QString> url;
    if (m_trov)
        url = TrovImage::init(m_trov->originFullsizeImage()).url;
    formats.clear();
    contentRows.clear();
    // Without an address the three rows are there, empty.
    for (const TrovOutputFormatV2 &format : FormatSettingsV3::urlFormats()) {
        const TrovOutputFormatV2 row(format.type, LatexDelimiters(), url.value_or(QString()));
        formats.append(row);
        contentRows.append(row);
    }
    sectionsAttributesArray = {SectionAttributes{0, formats.size()}};
}

// Input order survives only within a type. Rows whose type is not in `order` are dropped, so a new
// type must be added there as well as in the caller's switch.
void FormatsContentController::appendGroups(const QList<FormatType> &order, const QList<TrovOutputFormatV2> &rows)
{
    for (FormatType type : order) {
        QList<TrovOutputFormatV2> group;
        for (const TrovOutputFormatV2 &row : rows)
            if (row.type == type)
                group.append(row);
        if (group.isEmpty())
            continue;
        contentRows.append(group.last().listTitle());
        for (const TrovOutputFormatV2 &row : group) {
            formats.append(row);
            contentRows.append(row);
        }
    }
}

void FormatsContentController::makeDataRows()
{
    clear();
    if (!hasDataFormats(m_trov))
        return;
    QList<TrovOutputFormatV2> rows;
    const QList<TrovOutputFormatV2> &dataFormats = m_trov->dataFormats.formats;
    const bool hasCsv = std::any_of(dataFormats.begin(), dataFormats.end(),
                                    [](const TrovOutputFormatV2 &f) { return f.type == FormatType::csv; });
    if (hasCsv)
        rows.append(TrovOutputFormatV2(FormatType::xlsx));
    // Added for any item with at least one data format, whereas the xlsx row also needs a csv
    // format. An item with csv and html thus yields xlsx, docxMSWord, csv and html, each under its
    // own title.
    rows.append(TrovOutputFormatV2(FormatType::docxMSWord));
    for (const TrovOutputFormatV2 &format : dataFormats) {
        switch (format.type) {
        case FormatType::mathMLWord:
        case FormatType::mathML:
        case FormatType::asciiMath:
        case FormatType::svg:
        case FormatType::html:
        case FormatType::tsv:
            rows.append(format);
            break;
        case FormatType::csv:
            rows.append(TrovOutputFormatV2(FormatType::csv, LatexDelimiters(), format.data));
            break;
        default:
            break;
        }
    }
    appendGroups({FormatType::xlsx, FormatType::docxMSWord, FormatType::csv, FormatType::mathMLWord,
                  FormatType::mathML, FormatType::asciiMath, FormatType::svg, FormatType::html, FormatType::tsv},
                 rows);
    makeSectionsAttributes();
}

void FormatsContentController::makeChemistryRows()
{
    clear();
    if (!hasDataFormats(m_trov))
        return;
    // A copy, so appending the text row leaves the stored item unchanged.
    QList<TrovOutputFormatV2> source = m_trov->dataFormats.formats;
    if (const auto textRow = currentFormatSettings().textRowFormat())
        source.append(*textRow);
    const QString text = m_trov->text().value_or(QString());
    QList<TrovOutputFormatV2> rows;
    for (const TrovOutputFormatV2 &format : source) {
        switch (format.type) {
        case FormatType::text:
            rows.append(TrovOutputFormatV2(format.type, format.delimiters, text));
            break;
        case FormatType::smiles:
        case FormatType::cxsmiles:
        case FormatType::mol:
        case FormatType::inchi:
        case FormatType::inchi_key:
            rows.append(format);
            break;
        default:
            break;
        }
    }
    // The text row was appended last to the source, but this order puts it first.
    appendGroups({FormatType::text, FormatType::smiles, FormatType::cxsmiles, FormatType::mol, FormatType::inchi,
                  FormatType::inchi_key},
                 rows);
    makeSectionsAttributes();
}

void FormatsContentController::makeTableMarkdownRows()
{
    // An item without data formats loses the OCR rows too, not just the tables.
    if (!hasDataFormats(m_trov)) {
        clear();
        return;
    }
    makeOCRRows();
    appendTableRows();
    // The table runs follow the OCR pair.
    const QList<SectionAttributes> ocr = sectionsAttributesArray;
    // This call clears the array, hence the copy of the OCR run taken beforehand.
    makeSectionsAttributes();
    sectionsAttributesArray = ocr + sectionsAttributesArray;
}

// Dereferences `m_trov` unchecked, so the caller must have established that an item exists.
void FormatsContentController::appendTableRows()
{
    QList<TrovOutputFormatV2> tables;
    for (const TrovOutputFormatV2 &format : m_trov->dataFormats.formats)
        if (format.type == FormatType::tableMarkdown)
            tables.append(format);
    if (tables.isEmpty())
        return;
    formats.append(tables);
    contentRows.append(tables.last().listTitle());
    for (const TrovOutputFormatV2 &table : tables)
        contentRows.append(table);
}

// Scans for neighbours of equal type: xlsx, docxMSWord, csv, csv gives {0,1}, {1,1}, {2,2}. Equal
// types must already be adjacent, which `appendGroups` ensures.
void FormatsContentController::makeSectionsAttributes()
{
    sectionsAttributesArray.clear();
    for (qsizetype i = 0; i < formats.size();) {
        qsizetype end = i + 1;
        while (end < formats.size() && formats[end].type == formats[i].type)
            ++end;
        sectionsAttributesArray.append(SectionAttributes{i, end - i});
        i = end;
    }
}

bool FormatsContentController::isFormatRow(qsizetype index) const
{
    return index >= 0 && index < contentRows.size() && formatOfRow(contentRows[index]);
}

// Judged by neighbouring rows, not by the section attributes. In title, csv, csv, title, html,
// rows 1 and 4 are first, rows 2 and 4 are last.
bool FormatsContentController::isFirstRowInSection(qsizetype index) const
{
    return isFormatRow(index) && (index == 0 || !isFormatRow(index - 1));
}

bool FormatsContentController::isLastRowInSection(qsizetype index) const
{
    return isFormatRow(index) && (index == contentRows.size() - 1 || !isFormatRow(index + 1));
}

// Titles count towards the result: for title, csv, title, html, the html row is 3 although it is
// entry 1 in `formats`.
std::optional<qsizetype> FormatsContentController::indexOfFormatType(FormatType type) const
{
    for (qsizetype i = 0; i < contentRows.size(); ++i)
        if (const TrovOutputFormatV2 *format = formatOfRow(contentRows[i]); format && format->type == type)
            return i;
    return std::nullopt;
}

// Since data is ignored, a format remembered from an earlier build can still be found after the
// item changes. Among several matches the first wins.
std::optional<qsizetype> FormatsContentController::indexOfFormat(const TrovOutputFormatV2 &wanted) const
{
    for (qsizetype i = 0; i < contentRows.size(); ++i)
        if (const TrovOutputFormatV2 *format = formatOfRow(contentRows[i]);
            format && format->type == wanted.type && format->delimiters.type() == wanted.delimiters.type())
            return i;
    return std::nullopt;
}

} // namespace vtt
