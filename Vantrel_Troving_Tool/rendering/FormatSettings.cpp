/*
 * Converts the output-format settings to and from JSON, builds the default rows, answers queries
 * over them and checks row changes. Reading goes bottom up: item kinds and delimiters, then rows,
 * then the version 2 fields, and version 3 adds its one extra field on top. The first failure ends
 * a read and is passed up, so no half-filled settings come back as a success. Row changes replace
 * an existing row at its index and never add or remove one, so a row's index must equal its
 * position in its list.
 */
#include "rendering/FormatSettings.h"

#include <QJsonArray>

#include "foundation/JsonValues.h"

namespace vtt {

namespace {
using DT = LatexDelimiters::DelimiterType;

// Builds a failed result of the wanted type around a decoding error, so each reader can reject its
// input in one line.
template <typename T>
Result<T> fail(const QString &what)
{
    return Result<T>::failure(decodingError(what));
}

// Writes each item kind as its enum number, the form trovTypesFromJson reads back; renumbering the
// enum would change the meaning of stored settings.
QJsonArray typesToJson(const QList<TrovType> &types)
{
    QJsonArray array;
    for (TrovType type : types)
        array.append(static_cast<int>(type));
    return array;
}

// QJsonValue::toBool gives false for a value of another type, so the type is tested first. A
// missing or mistyped flag thus stays distinct from a stored false.
std::optional<bool> boolean(const QJsonValue &value)
{
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

// List order is kept, which matters because row updates address rows by position.
template <typename Row>
QJsonArray rowsToJson(const QList<Row> &rows)
{
    QJsonArray array;
    for (const Row &row : rows)
        array.append(row.toJson());
    return array;
}


// The last item kind names a row's group. An empty list gives nullopt, and two nullopts compare
// equal, so rows without kinds form a group of their own.
std::optional<TrovType> lastOf(const QList<TrovType> &types)
{
    if (types.isEmpty())
        return std::nullopt;
    return types.last();
}

TrovOutputFormatV2 formatOf(FormatType type, DT delimiter = DT::Default)
{
    return TrovOutputFormatV2(type, LatexDelimiters(delimiter));
}
} // namespace

// One bad element rejects the whole list, while an empty array is accepted and gives an empty
// list.
Result<QList<TrovType>> trovTypesFromJson(const QJsonValue &value)
{
    if (!value.isArray())
        return fail<QList<TrovType>>(QStringLiteral("supportTypes: not an array"));
    QList<TrovType> types;
    for (const QJsonValue &element : value.toArray()) {
        const auto raw = json::integer(element);
        // The range check has to come before the cast, since only 0 to 3 are accepted as kinds; 4
        // or -1 fails here instead of becoming an enum value without a name.
        if (!raw || *raw < 0 || *raw > 3)
            return fail<QList<TrovType>>(QStringLiteral("supportTypes: unknown item kind"));
        types.append(static_cast<TrovType>(*raw));
    }
    return Result<QList<TrovType>>::success(types);
}

// --- rows -------------------------------------------------------------------

LatexFormatRowV2::LatexFormatRowV2(qint64 index, bool isEnabled, TrovOutputFormatV2 format,
                                   QList<LatexDelimiters> available, QList<TrovType> types)
    : rowIndex(index), enabled(isEnabled), rowFormat(std::move(format)), availableDelimiters(std::move(available)),
      supportTypes(std::move(types))
{
}

QJsonObject LatexFormatRowV2::toJson() const
{
    QJsonArray delimiters;
    for (const LatexDelimiters &d : availableDelimiters)
        delimiters.append(d.toJson());
    return QJsonObject{{QStringLiteral("index"), rowIndex},
                       {QStringLiteral("isEnabled"), enabled},
                       {QStringLiteral("format"), rowFormat.toJson()},
                       {QStringLiteral("availableDelimiters"), delimiters},
                       {QStringLiteral("supportTypes"), typesToJson(supportTypes)}};
}

// Reads the fields in turn and returns the first error met. The delimiters and item kinds may be
// empty arrays, but neither key may be missing.
Result<LatexFormatRowV2> LatexFormatRowV2::fromJson(const QJsonValue &value)
{
    using R = Result<LatexFormatRowV2>;
    // On a value that is no object this gives an empty object, so the lookups below find nothing
    // and the isObject test can wait until after them.
    const QJsonObject object = value.toObject();
    const auto index = json::integer(object.value(QStringLiteral("index")));
    const auto enabled = boolean(object.value(QStringLiteral("isEnabled")));
    if (!value.isObject() || !index || !enabled)
        return fail<LatexFormatRowV2>(QStringLiteral("latex row: missing index or isEnabled"));
    auto format = TrovOutputFormatV2::fromJson(object.value(QStringLiteral("format")));
    if (format.isFailure())
        return R::failure(format.error());
    const QJsonValue available = object.value(QStringLiteral("availableDelimiters"));
    if (!available.isArray())
        return fail<LatexFormatRowV2>(QStringLiteral("latex row: missing availableDelimiters"));
    QList<LatexDelimiters> delimiters;
    for (const QJsonValue &element : available.toArray()) {
        auto d = LatexDelimiters::fromJson(element);
        if (d.isFailure())
            return R::failure(d.error());
        delimiters.append(d.value());
    }
    auto types = trovTypesFromJson(object.value(QStringLiteral("supportTypes")));
    if (types.isFailure())
        return R::failure(types.error());
    // The first two LaTeX rows are always on.
    const bool isEnabled = (*index == 0 || *index == 1) ? true : *enabled;
    // A stored row with index 1 and isEnabled false comes back enabled, whereas index 2 keeps its
    // false. The flag must still be present and boolean for the first two rows, because it is
    // checked before being overridden.
    return R::success(LatexFormatRowV2(*index, isEnabled, format.value(), delimiters, types.value()));
}

bool LatexFormatRowV2::operator==(const LatexFormatRowV2 &other) const
{
    // The delimiter strings are compared on their own besides the format, so two rows with the
    // same delimiter type but different opening or closing text count as different.
    return rowIndex == other.rowIndex && enabled == other.enabled && rowFormat == other.rowFormat
           && availableDelimiters == other.availableDelimiters && supportTypes == other.supportTypes
           && rowFormat.delimiters.openDelimiter == other.rowFormat.delimiters.openDelimiter
           && rowFormat.delimiters.closeDelimiter == other.rowFormat.delimiters.closeDelimiter;
}

DataFormatRowV2::DataFormatRowV2(qint64 index, bool isEnabled, TrovOutputFormatV2 format, QList<TrovType> types)
    : rowIndex(index), enabled(isEnabled), rowFormat(std::move(format)), supportTypes(std::move(types))
{
}

QJsonObject DataFormatRowV2::toJson() const
{
    return QJsonObject{{QStringLiteral("index"), rowIndex},
                       {QStringLiteral("isEnabled"), enabled},
                       {QStringLiteral("format"), rowFormat.toJson()},
                       {QStringLiteral("supportTypes"), typesToJson(supportTypes)}};
}

// Works as the LaTeX row reader does, without delimiter styles and without forcing any row on: the
// stored enabled flag is kept for every index.
Result<DataFormatRowV2> DataFormatRowV2::fromJson(const QJsonValue &value)
{
    using R = Result<DataFormatRowV2>;
    const QJsonObject object = value.toObject();
    const auto index = json::integer(object.value(QStringLiteral("index")));
    const auto enabled = boolean(object.value(QStringLiteral("isEnabled")));
    if (!value.isObject() || !index || !enabled)
        return fail<DataFormatRowV2>(QStringLiteral("data row: missing index or isEnabled"));
    auto format = TrovOutputFormatV2::fromJson(object.value(QStringLiteral("format")));
    if (format.isFailure())
        return R::failure(format.error());
    auto types = trovTypesFromJson(object.value(QStringLiteral("supportTypes")));
    if (types.isFailure())
        return R::failure(types.error());
    return R::success(DataFormatRowV2(*index, *enabled, format.value(), types.value()));
}

bool DataFormatRowV2::operator==(const DataFormatRowV2 &other) const
{
    return rowIndex == other.rowIndex && enabled == other.enabled && rowFormat == other.rowFormat
           && supportTypes == other.supportTypes
           && rowFormat.delimiters.openDelimiter == other.rowFormat.delimiters.openDelimiter
           && rowFormat.delimiters.closeDelimiter == other.rowFormat.delimiters.closeDelimiter;
}

// --- version 2 ---------------------------------------------------------------

QJsonObject FormatSettingsV2::toJson() const
{
    return QJsonObject{{QStringLiteral("latexRows"), rowsToJson(latexRows)},
                       {QStringLiteral("dataRows"), rowsToJson(dataRows)},
                       {QStringLiteral("version"), version},
                       {QStringLiteral("ocrVersion"), ocrVersion},
                       {QStringLiteral("removeSpaces"), removeSpaces},
                       {QStringLiteral("removeMathFonts"), removeMathFonts}};
}

// Every field is required here. The version may be any integer; the version 3 reader, which calls
// this one first, is where its value is checked.
Result<FormatSettingsV2> FormatSettingsV2::fromJson(const QJsonValue &value)
{
    using R = Result<FormatSettingsV2>;
    if (!value.isObject())
        return fail<FormatSettingsV2>(QStringLiteral("settings: not an object"));
    const QJsonObject object = value.toObject();
    auto latexRows = rowsFromJson<LatexFormatRowV2>(object.value(QStringLiteral("latexRows")), "latexRows");
    if (latexRows.isFailure())
        return R::failure(latexRows.error());
    auto dataRows = rowsFromJson<DataFormatRowV2>(object.value(QStringLiteral("dataRows")), "dataRows");
    if (dataRows.isFailure())
        return R::failure(dataRows.error());
    const auto version = json::integer(object.value(QStringLiteral("version")));
    const auto ocrVersion = json::integer(object.value(QStringLiteral("ocrVersion")));
    const auto removeSpaces = boolean(object.value(QStringLiteral("removeSpaces")));
    const auto removeMathFonts = boolean(object.value(QStringLiteral("removeMathFonts")));
    if (!version || !ocrVersion || !removeSpaces || !removeMathFonts)
        return fail<FormatSettingsV2>(QStringLiteral("settings: missing or mistyped field"));
    // The settings are filled only after all fields have passed, so the optionals can be
    // dereferenced without further tests.
    FormatSettingsV2 settings;
    settings.version = *version;
    settings.latexRows = latexRows.value();
    settings.dataRows = dataRows.value();
    settings.ocrVersion = *ocrVersion;
    settings.removeSpaces = *removeSpaces;
    settings.removeMathFonts = *removeMathFonts;
    return R::success(settings);
}

// --- version 3 ---------------------------------------------------------------

FormatSettingsV3 FormatSettingsV3::makeDefault()
{
    // The constructor has already set both version numbers to 2, so only the rows are filled in;
    // the remaining fields keep their declared defaults.
    FormatSettingsV3 s;
    // The order inside these lists matters: the last kind decides the group in updateLatexRow.
    // Swapping the two would put every default row into the mixed group.
    const QList<TrovType> mixedLatex = {TrovType::mixed, TrovType::latex};
    const QList<TrovType> mixedText = {TrovType::mixed, TrovType::text};
    const auto styles = [](std::initializer_list<DT> types) {
        QList<LatexDelimiters> list;
        for (DT t : types)
            list.append(LatexDelimiters(t));
        return list;
    };
    // Each index equals the row's position, as updateLatexRow requires, and each row's current
    // delimiter is among the styles it offers. Row 1 is the only one in the text group; the other
    // four share the latex group, where the custom row starts switched off.
    s.latexRows = {
        LatexFormatRowV2(0, true, formatOf(FormatType::latex), styles({DT::Default}), mixedLatex),
        LatexFormatRowV2(1, true, formatOf(FormatType::text, DT::Dollars), styles({DT::Dollars, DT::Brackets}), mixedText),
        LatexFormatRowV2(2, true, formatOf(FormatType::latexBlock, DT::TwiceDollars),
                         styles({DT::TwiceDollars, DT::SquareBrackets, DT::AsterixEquation, DT::AsterixAlign}), mixedLatex),
        LatexFormatRowV2(3, true, formatOf(FormatType::latexBlockNumbered, DT::Equation),
                         styles({DT::Equation, DT::Align}), mixedLatex),
        LatexFormatRowV2(4, false, formatOf(FormatType::latex, DT::Custom), styles({DT::Custom}), mixedLatex),
    };
    const FormatType dataTypes[] = {FormatType::mathMLWord, FormatType::mathML, FormatType::asciiMath, FormatType::svg,
                                    FormatType::html, FormatType::tsv, FormatType::csv};
    // Counts from 0 to 6 along the seven types, so each index matches the row's place in dataRows.
    qint64 index = 0;
    for (FormatType type : dataTypes)
        s.dataRows.append(DataFormatRowV2(index++, true, formatOf(type), mixedLatex));
    return s;
}

// The enabled flag is not consulted, so a switched-off text row is still found.
std::optional<TrovOutputFormatV2> FormatSettingsV3::textRowFormat() const
{
    for (const LatexFormatRowV2 &row : latexRows)
        if (row.rowFormat.type == FormatType::text)
            return row.rowFormat;
    return std::nullopt;
}

// Searches the styles a row offers, not the one it currently uses. With the default rows this
// finds row 2, and if that row has been changed to SquareBrackets, it is still found and its
// format is returned with SquareBrackets.
std::optional<TrovOutputFormatV2> FormatSettingsV3::blockMathRowFormat() const
{
    for (const LatexFormatRowV2 &row : latexRows)
        for (const LatexDelimiters &d : row.availableDelimiters)
            if (d.type() == DT::TwiceDollars)
                return row.rowFormat;
    return std::nullopt;
}

// Keeps row order. With the default rows, mixed gives the formats of rows 0 to 3, latex those of
// rows 0, 2 and 3, and text only that of row 1.
QList<TrovOutputFormatV2> FormatSettingsV3::enabledLatexFormats(TrovType type) const
{
    QList<TrovOutputFormatV2> formats;
    for (const LatexFormatRowV2 &row : latexRows)
        if (row.enabled && row.supportTypes.contains(type))
            formats.append(row.rowFormat);
    return formats;
}

QList<TrovOutputFormatV2> FormatSettingsV3::enabledDataFormats() const
{
    QList<TrovOutputFormatV2> formats;
    for (const DataFormatRowV2 &row : dataRows)
        if (row.enabled)
            formats.append(row.rowFormat);
    // These six have no row in the default settings and are added whatever the rows say, so they
    // cannot be switched off through them. The defaults therefore give 7 + 6 = 13 formats.
    for (FormatType type : {FormatType::smiles, FormatType::cxsmiles, FormatType::tableMarkdown, FormatType::mol,
                            FormatType::inchi, FormatType::inchi_key})
        formats.append(formatOf(type));
    return formats;
}

// Returns copies, so a changed row takes effect only once it is passed to update. Of the default
// rows, 1, 2 and 3 qualify, with 2, 4 and 2 styles.
QList<LatexFormatRowV2> FormatSettingsV3::latexRowsWithDelimiterChoice() const
{
    QList<LatexFormatRowV2> rows;
    for (const LatexFormatRowV2 &row : latexRows)
        if (row.availableDelimiters.size() > 1)
            rows.append(row);
    return rows;
}

QList<TrovOutputFormatV2> FormatSettingsV3::urlFormats()
{
    return {formatOf(FormatType::urlRaw), formatOf(FormatType::urlMarkdown), formatOf(FormatType::urlHTML)};
}

// Dispatches on the row's concrete type. A row of any other kind changes nothing and still reports
// success.
Result<void, FormatSettingsError> FormatSettingsV3::update(const FormatRow &row)
{
    if (const auto *latex = dynamic_cast<const LatexFormatRowV2 *>(&row))
        return updateLatexRow(*latex);
    if (const auto *data = dynamic_cast<const DataFormatRowV2 *>(&row))
        return updateDataRow(*data);
    return Result<void, FormatSettingsError>::success();
}

// All checks run before the single assignment at the end, which is what leaves the settings
// untouched on failure.
Result<void, FormatSettingsError> FormatSettingsV3::updateLatexRow(const LatexFormatRowV2 &row)
{
    using R = Result<void, FormatSettingsError>;
    if (row.rowIndex < 0 || row.rowIndex >= latexRows.size())
        return R::failure({FormatSettingsError::Kind::outOfBounds, {}, {}});
    // Looks for another enabled row in the same group, so that switching a row off cannot leave
    // its group without an enabled one. Among the default rows, disabling row 1 is refused because
    // no other row ends in text, while disabling row 2 passes because rows 0 and 3 are on.
    bool othersEnabled = false;
    for (const LatexFormatRowV2 &other : latexRows)
        if (other.rowIndex != row.rowIndex && other.enabled && lastOf(other.supportTypes) == lastOf(row.supportTypes))
            othersEnabled = true;
    // Refusing to switch off the last enabled row of a group reports the same outOfBounds kind as
    // a bad index, so callers cannot tell the two apart by kind.
    if (!othersEnabled && !row.enabled)
        return R::failure({FormatSettingsError::Kind::outOfBounds, {}, {}});
    // Only the delimiter type has to match an offered style; the opening and closing strings are
    // not compared. Giving default row 1 the type TwiceDollars fails with wrongFormat, since it
    // offers Dollars and Brackets.
    const bool offered = std::any_of(row.availableDelimiters.begin(), row.availableDelimiters.end(),
                                     [&](const LatexDelimiters &d) { return d.type() == row.rowFormat.delimiters.type(); });
    if (!offered)
        return R::failure({FormatSettingsError::Kind::wrongFormat, {}, {}});
    latexRows[row.rowIndex] = row;
    return R::success();
}

// Only the index is checked: unlike LaTeX rows, all data rows may be switched off.
Result<void, FormatSettingsError> FormatSettingsV3::updateDataRow(const DataFormatRowV2 &row)
{
    using R = Result<void, FormatSettingsError>;
    if (row.rowIndex < 0 || row.rowIndex >= dataRows.size())
        return R::failure({FormatSettingsError::Kind::outOfBounds, {}, {}});
    dataRows[row.rowIndex] = row;
    return R::success();
}

// Uses the version 2 keys plus one more, which is why fromJson can hand the same object to the
// version 2 reader.
QJsonObject FormatSettingsV3::toJson() const
{
    return QJsonObject{{QStringLiteral("latexRows"), rowsToJson(latexRows)},
                       {QStringLiteral("dataRows"), rowsToJson(dataRows)},
                       {QStringLiteral("version"), version},
                       {QStringLiteral("ocrVersion"), ocrVersion},
                       {QStringLiteral("removeSpaces"), removeSpaces},
                       {QStringLiteral("removeMathFonts"), removeMathFonts},
                       {QStringLiteral("idiomaticEquationArrays"), idiomaticEquationArrays}};
}

// Reads the shared fields through the version 2 reader, then the extra flag, and judges the
// version last.
Result<FormatSettingsV3, FormatSettingsV3::ReadError> FormatSettingsV3::fromJson(const QJsonValue &value)
{
    using R = Result<FormatSettingsV3, ReadError>;
    auto base = FormatSettingsV2::fromJson(value);
    if (base.isFailure())
        return R::failure(base.error());
    const QJsonValue idiomatic = value.toObject().value(QStringLiteral("idiomaticEquationArrays"));
    // The key may be absent, but a value present with another type, null included, is an error.
    if (!idiomatic.isUndefined() && !idiomatic.isBool())
        return R::failure(decodingError(QStringLiteral("settings: idiomaticEquationArrays is not a boolean")));
    FormatSettingsV3 settings;
    // Assigns just the shared base part, since the two settings types are otherwise unrelated.
    // This also replaces the version set by the constructor with the stored one, so the check
    // below sees what was read.
    static_cast<FormatSettingsFields<LatexFormatRowV2, DataFormatRowV2> &>(settings) = base.value();
    // Records written without this key count as having the option on.
    settings.idiomaticEquationArrays = idiomatic.isUndefined() ? true : idiomatic.toBool();
    // Tested only after everything is filled in, because the error carries the full record. A
    // malformed record of another version therefore fails as a decoding error instead.
    if (settings.version != 2)
        return R::failure(FormatSettingsError{FormatSettingsError::Kind::unsupportedConfiguration, std::nullopt,
                                              std::make_shared<const FormatSettingsV3>(settings)});
    return R::success(settings);
}

// Rows are compared in order, so the same rows in a different order make the settings unequal.
bool FormatSettingsV3::operator==(const FormatSettingsV3 &other) const
{
    return version == other.version && latexRows == other.latexRows && dataRows == other.dataRows
           && ocrVersion == other.ocrVersion && removeSpaces == other.removeSpaces
           && removeMathFonts == other.removeMathFonts && idiomaticEquationArrays == other.idiomaticEquationArrays;
}

} // namespace vtt

// --- titles of the delimiter rows ----------------------------------------------

#include "foundation/ApplicationController.h"

namespace vtt {

namespace {
// Looks up the key through the application's localization, passing the English text along. The key
// is read as Latin-1, the text as UTF-8.
QString localizedText(const char *key, const char *english)
{
    return ApplicationController::localization().localized(QString::fromLatin1(key), QString::fromUtf8(english));
}
} // namespace

// Both block types share one title; types without a delimiter section give an empty string.
QString FormatSettingsV3::delimiterSectionTitle(FormatType type)
{
    switch (type) {
    case FormatType::text:
        return localizedText("inline_math_delimiters", "Inline math delimiters");
    case FormatType::latexBlock:
    case FormatType::latexBlockNumbered:
        return localizedText("block_math_delimiters", "Block math delimiters");
    default:
        return QString();
    }
}

// Tells apart the two block rows, which share a section title. Any other type gives an empty
// string.
QString FormatSettingsV3::numberingTitle(FormatType type)
{
    switch (type) {
    case FormatType::latexBlockNumbered:
        return localizedText("numbered", "Numbered");
    case FormatType::latexBlock:
        return localizedText("not_numbered", "Not numbered");
    default:
        return QString();
    }
}

} // namespace vtt
