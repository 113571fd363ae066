/*
 * Describes the first settings layout as plain nested values: the settings hold LaTeX and data
 * rows, and a row holds a format and the types it supports. Each fromJson gives either a complete
 * value or a failure, and there is no counterpart for writing.
 */
#pragma once

#include <QJsonValue>
#include <QList>

#include "foundation/LatexDelimiters.h"
#include "foundation/Trov.h"
#include "platform/Result.h"
#include "rendering/FormatSettingsFields.h"

namespace vtt {

// The first layout of the output-format settings, only ever read (from the
// legacy user-defaults entry) and converted.
struct TrovOutputFormatV1 {
    // These numbers are the stored form and must not change, whatever the order of the names:
    // mathMLWord is 15 although it stands before mathML, which is 9.
    enum class FormatType {
        latex = 0, text = 1, latexBlock = 2, latexBlockNumbered = 3, originImage = 4, renderedImage = 5,
        urlRaw = 6, urlMarkdown = 7, urlHTML = 8, mathMLWord = 15, mathML = 9, asciiMath = 10, svg = 11,
        html = 12, tsv = 13, resolve = 14, research = 16,
    };
    FormatType type = FormatType::latex;
    LatexDelimiter delimiter = LatexDelimiter::Default;
    QString data; // not stored

    static Result<TrovOutputFormatV1> fromJson(const QJsonValue &value);
    bool operator==(const TrovOutputFormatV1 &other) const
    {
        // data is left out of the comparison, as it does not survive storing.
        return type == other.type && delimiter == other.delimiter;
    }
};

struct LatexFormatRowV1 {
    qint64 index = 0;
    bool isEnabled = true; // rows 0 and 1 always read back enabled
    TrovOutputFormatV1 format;
    QList<LatexDelimiter> availableDelimiters;
    QList<TrovType> supportTypes;
    static Result<LatexFormatRowV1> fromJson(const QJsonValue &value);
};

struct DataFormatRowV1 {
    // Serves as the position in the target list during conversion, where a row outside the list is
    // skipped.
    qint64 index = 0;
    bool isEnabled = true;
    TrovOutputFormatV1 format;
    QList<TrovType> supportTypes;
    static Result<DataFormatRowV1> fromJson(const QJsonValue &value);
};

struct FormatSettingsV1 : FormatSettingsFields<LatexFormatRowV1, DataFormatRowV1> {
    static Result<FormatSettingsV1> fromJson(const QJsonValue &value);
};

} // namespace vtt
