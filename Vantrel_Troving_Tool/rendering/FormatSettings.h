#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <variant>

#include "foundation/LatexDelimiters.h"
#include "foundation/Trov.h"
#include "foundation/TrovOutputFormatV2.h"
#include "platform/Result.h"
#include "rendering/FormatSettingsFields.h"

namespace vtt {

// The common face of the two settings row kinds.
class FormatRow {
public:
    virtual ~FormatRow() = default;
    virtual qint64 index() const = 0;
    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual const TrovOutputFormatV2 &format() const = 0;
    virtual void setFormat(const TrovOutputFormatV2 &format) = 0;
};

// A LaTeX-family row: its format, the delimiter styles it offers and the
// item kinds it is offered for (the last one is its kind group).
struct LatexFormatRowV2 : FormatRow {
    qint64 rowIndex = 0;
    bool enabled = true;
    TrovOutputFormatV2 rowFormat;
    QList<LatexDelimiters> availableDelimiters;
    QList<TrovType> supportTypes;

    LatexFormatRowV2() = default;
    LatexFormatRowV2(qint64 index, bool isEnabled, TrovOutputFormatV2 format, QList<LatexDelimiters> available,
                     QList<TrovType> supportTypes);

    qint64 index() const override { return rowIndex; }
    bool isEnabled() const override { return enabled; }
    void setEnabled(bool value) override { enabled = value; }
    const TrovOutputFormatV2 &format() const override { return rowFormat; }
    void setFormat(const TrovOutputFormatV2 &format) override { rowFormat = format; }

    // {"index", "isEnabled", "format", "availableDelimiters", "supportTypes"};
    // rows 0 and 1 always read back enabled.
    QJsonObject toJson() const;
    static Result<LatexFormatRowV2> fromJson(const QJsonValue &value);
    bool operator==(const LatexFormatRowV2 &other) const;
};

// A data-format row.
struct DataFormatRowV2 : FormatRow {
    qint64 rowIndex = 0;
    bool enabled = true;
    TrovOutputFormatV2 rowFormat;
    QList<TrovType> supportTypes;

    DataFormatRowV2() = default;
    DataFormatRowV2(qint64 index, bool isEnabled, TrovOutputFormatV2 format, QList<TrovType> supportTypes);

    qint64 index() const override { return rowIndex; }
    bool isEnabled() const override { return enabled; }
    void setEnabled(bool value) override { enabled = value; }
    const TrovOutputFormatV2 &format() const override { return rowFormat; }
    void setFormat(const TrovOutputFormatV2 &format) override { rowFormat = format; }

    QJsonObject toJson() const; // {"index", "isEnabled", "format", "supportTypes"}
    static Result<DataFormatRowV2> fromJson(const QJsonValue &value);
    bool operator==(const DataFormatRowV2 &other) const;
};

// The second version of the settings, read only from legacy data.
struct FormatSettingsV2 : FormatSettingsFields<LatexFormatRowV2, DataFormatRowV2> {
    QJsonObject toJson() const;
    static Result<FormatSettingsV2> fromJson(const QJsonValue &value);
};

struct FormatSettingsV3;

struct FormatSettingsError {
    enum class Kind { incorrectVersion, unsupportedConfiguration, outOfBounds, wrongFormat };
    Kind kind = Kind::outOfBounds;
    std::optional<FormatSettingsV2> oldV2;             // incorrectVersion
    std::shared_ptr<const FormatSettingsV3> oldV3;     // unsupportedConfiguration
};

// The user's output-format configuration: the version-2 fields plus the
// choice of idiomatic equation arrays. A new configuration is of version 2
// and asks for the second OCR version.
struct FormatSettingsV3 : FormatSettingsFields<LatexFormatRowV2, DataFormatRowV2> {
    FormatSettingsV3()
    {
        version = 2;
        ocrVersion = 2;
    }
    bool idiomaticEquationArrays = true;

    static FormatSettingsV3 makeDefault();

    // The first row of kind `text`; none when the settings hold no such row.
    std::optional<TrovOutputFormatV2> textRowFormat() const;
    // The first row offering `twiceDollars`; none when there is none.
    std::optional<TrovOutputFormatV2> blockMathRowFormat() const;
    QList<TrovOutputFormatV2> enabledLatexFormats(TrovType type) const;
    QList<TrovOutputFormatV2> enabledDataFormats() const;
    QList<LatexFormatRowV2> latexRowsWithDelimiterChoice() const;
    static QList<TrovOutputFormatV2> urlFormats();
    static QString delimiterSectionTitle(FormatType type);
    static QString numberingTitle(FormatType type);

    // Row changes; on failure the settings are unchanged.
    Result<void, FormatSettingsError> update(const FormatRow &row);
    Result<void, FormatSettingsError> updateLatexRow(const LatexFormatRowV2 &row);
    Result<void, FormatSettingsError> updateDataRow(const DataFormatRowV2 &row);

    QJsonObject toJson() const;
    // A record whose version is not 2 fails with unsupportedConfiguration
    // carrying the record as read; other failures are decoding errors.
    using ReadError = std::variant<FormatSettingsError, Error>;
    static Result<FormatSettingsV3, ReadError> fromJson(const QJsonValue &value);

    bool operator==(const FormatSettingsV3 &other) const;
};

// Reads a list of TrovType raw values.
Result<QList<TrovType>> trovTypesFromJson(const QJsonValue &value);

// Reads an array of rows with Row::fromJson; the first failing row fails all.
template <typename Row>
Result<QList<Row>> rowsFromJson(const QJsonValue &value, const char *what)
{
    if (!value.isArray())
        return Result<QList<Row>>::failure(decodingError(QString::fromLatin1(what) + QStringLiteral(": not an array")));
    QList<Row> rows;
    for (const QJsonValue &element : value.toArray()) {
        auto row = Row::fromJson(element);
        if (row.isFailure())
            return Result<QList<Row>>::failure(row.error());
        rows.append(row.value());
    }
    return Result<QList<Row>>::success(rows);
}

} // namespace vtt
