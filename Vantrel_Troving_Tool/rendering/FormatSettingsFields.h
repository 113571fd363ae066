#pragma once

#include <QList>

namespace vtt {

// The fields every layout of the output-format settings has; the layouts
// differ in their row types and in what they add.
template <typename LatexRow, typename DataRow>
struct FormatSettingsFields {
    qint64 version = 0;
    QList<LatexRow> latexRows;
    QList<DataRow> dataRows;
    qint64 ocrVersion = 0;
    bool removeSpaces = true;
    bool removeMathFonts = false;
};

} // namespace vtt
