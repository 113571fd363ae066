#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <variant>

#include "foundation/Trov.h"
#include "foundation/TrovOutputFormatV2.h"

namespace vtt {

// Turns one item into the flat list of rows a result tab shows: section
// titles and output formats whose `data` holds the text the row stands for.
// Which rows, in which order and under which titles depends on the tab's
// presentation mode. Reads the current format settings at each build; draws
// nothing. Main thread only.
class FormatsContentController {
public:
    enum class PresentationMode { ocr, ocrChemistry, tableMarkdown, data, url };

    // A run of consecutive entries of one format type in `formats`.
    struct SectionAttributes {
        qint64 sectionOffset = 0;
        qint64 sectionLength = 0;
        bool operator==(const SectionAttributes &) const = default;
    };

    // A section title or a format row.
    using ContentRow = std::variant<QString, TrovOutputFormatV2>;

    PresentationMode mode = PresentationMode::ocr;
    QList<TrovOutputFormatV2> formats;
    QList<ContentRow> contentRows;
    QList<SectionAttributes> sectionsAttributesArray;

    const std::optional<Trov> &trov() const { return m_trov; }
    // Also forgets the section attributes; builds nothing.
    void setTrov(std::optional<Trov> trov);

    // Stores the mode and the item and runs the mode's builder.
    void configure(std::optional<Trov> trov, PresentationMode mode);

    void makeOCRRows();
    void makeChemistryRows();
    void makeTableMarkdownRows();
    void makeDataRows();
    void makeURLRows();

    bool isFirstRowInSection(qsizetype index) const;
    bool isLastRowInSection(qsizetype index) const;
    std::optional<qsizetype> indexOfFormatType(FormatType type) const;
    // Matches the format type and the delimiter type only.
    std::optional<qsizetype> indexOfFormat(const TrovOutputFormatV2 &format) const;

private:
    // Rows of the given types grouped by type in that order, each group
    // under the list title of its last row; empty groups are left out.
    void appendGroups(const QList<FormatType> &order, const QList<TrovOutputFormatV2> &rows);
    void appendTableRows();
    void makeSectionsAttributes();
    void clear();
    bool isFormatRow(qsizetype index) const;

    std::optional<Trov> m_trov;
};

} // namespace vtt
