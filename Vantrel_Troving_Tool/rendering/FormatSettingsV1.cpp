/*
 * Decodes the first settings layout from JSON, going from the whole record through its rows to the
 * format and delimiter of each row. Decoding is all or nothing: the first missing, mistyped or
 * unknown field ends it with a failure, so a caller does not receive a half-filled record. This
 * lets the settings store try this layout first and move on to the next when it does not fit.
 */
#include "rendering/FormatSettingsV1.h"

#include <QJsonArray>
#include <QJsonObject>

#include "foundation/JsonValues.h"
#include "rendering/FormatSettings.h"

namespace vtt {

namespace {
template <typename T>
Result<T> failV1(const QString &what)
{
    return Result<T>::failure(decodingError(what));
}

// The stored numbers run from 0 to 16 without a gap, so a range check is enough to make the later
// cast to FormatType give a listed kind; -1 and 17 are refused.
bool isV1FormatType(qint64 raw) { return raw >= 0 && raw <= 16; }
} // namespace

Result<TrovOutputFormatV1> TrovOutputFormatV1::fromJson(const QJsonValue &value)
{
    // toObject() gives an empty object for any other kind of value, so the lookup may come before
    // the isObject() check and simply finds nothing.
    const QJsonObject object = value.toObject();
    const auto type = json::integer(object.value(QStringLiteral("type")));
    // The order of the tests matters: *type is read only after the optional is known to hold a
    // value.
    if (!value.isObject() || !type || !isV1FormatType(*type))
        return failV1<TrovOutputFormatV1>(QStringLiteral("v1 format: missing or unknown type"));
    auto delimiter = latexDelimiterFromJson(object.value(QStringLiteral("delimiter")));
    if (delimiter.isFailure())
        return Result<TrovOutputFormatV1>::failure(delimiter.error());
    TrovOutputFormatV1 format;
    format.type = static_cast<FormatType>(*type);
    format.delimiter = delimiter.value();
    return Result<TrovOutputFormatV1>::success(format);
}

Result<LatexFormatRowV1> LatexFormatRowV1::fromJson(const QJsonValue &value)
{
    using R = Result<LatexFormatRowV1>;
    const QJsonObject object = value.toObject();
    const auto index = json::integer(object.value(QStringLiteral("index")));
    const QJsonValue enabled = object.value(QStringLiteral("isEnabled"));
    // isBool() refuses a number such as 1. Without this check toBool() would silently turn it into
    // false.
    if (!value.isObject() || !index || !enabled.isBool())
        return failV1<LatexFormatRowV1>(QStringLiteral("v1 latex row: missing index or isEnabled"));
    auto format = TrovOutputFormatV1::fromJson(object.value(QStringLiteral("format")));
    if (format.isFailure())
        return R::failure(format.error());
    // An empty array passes; a missing or different value fails.
    const QJsonValue available = object.value(QStringLiteral("availableDelimiters"));
    if (!available.isArray())
        return failV1<LatexFormatRowV1>(QStringLiteral("v1 latex row: missing availableDelimiters"));
    LatexFormatRowV1 row;
    // One unreadable delimiter rejects the whole row instead of shortening the list.
    for (const QJsonValue &element : available.toArray()) {
        auto d = latexDelimiterFromJson(element);
        if (d.isFailure())
            return R::failure(d.error());
        row.availableDelimiters.append(d.value());
    }
    auto types = trovTypesFromJson(object.value(QStringLiteral("supportTypes")));
    if (types.isFailure())
        return R::failure(types.error());
    row.index = *index;
    // Rows 0 and 1 read back enabled even if false is stored, but the field must still be present
    // and a bool. latexRowFromV1 applies the same rule.
    row.isEnabled = (*index == 0 || *index == 1) ? true : enabled.toBool();
    row.format = format.value();
    row.supportTypes = types.value();
    return R::success(row);
}

Result<DataFormatRowV1> DataFormatRowV1::fromJson(const QJsonValue &value)
{
    using R = Result<DataFormatRowV1>;
    const QJsonObject object = value.toObject();
    const auto index = json::integer(object.value(QStringLiteral("index")));
    const QJsonValue enabled = object.value(QStringLiteral("isEnabled"));
    if (!value.isObject() || !index || !enabled.isBool())
        return failV1<DataFormatRowV1>(QStringLiteral("v1 data row: missing index or isEnabled"));
    auto format = TrovOutputFormatV1::fromJson(object.value(QStringLiteral("format")));
    if (format.isFailure())
        return R::failure(format.error());
    auto types = trovTypesFromJson(object.value(QStringLiteral("supportTypes")));
    if (types.isFailure())
        return R::failure(types.error());
    // The values follow the field order of DataFormatRowV1 and must change with it. Unlike LaTeX
    // rows, data rows 0 and 1 keep their stored state.
    return R::success(DataFormatRowV1{*index, enabled.toBool(), format.value(), types.value()});
}

Result<FormatSettingsV1> FormatSettingsV1::fromJson(const QJsonValue &value)
{
    using R = Result<FormatSettingsV1>;
    if (!value.isObject())
        return failV1<FormatSettingsV1>(QStringLiteral("v1 settings: not an object"));
    const QJsonObject object = value.toObject();
    auto latexRows = rowsFromJson<LatexFormatRowV1>(object.value(QStringLiteral("latexRows")), "v1 latexRows");
    if (latexRows.isFailure())
        return R::failure(latexRows.error());
    auto dataRows = rowsFromJson<DataFormatRowV1>(object.value(QStringLiteral("dataRows")), "v1 dataRows");
    if (dataRows.isFailure())
        return R::failure(dataRows.error());
    const auto version = json::integer(object.value(QStringLiteral("version")));
    const auto ocrVersion = json::integer(object.value(QStringLiteral("ocrVersion")));
    const QJsonValue removeSpaces = object.value(QStringLiteral("removeSpaces"));
    const QJsonValue removeMathFonts = object.value(QStringLiteral("removeMathFonts"));
    // The version number must be present but is not compared with anything, so the layout is
    // recognised by its fields and not by its number.
    if (!version || !ocrVersion || !removeSpaces.isBool() || !removeMathFonts.isBool())
        return failV1<FormatSettingsV1>(QStringLiteral("v1 settings: missing or mistyped field"));
    // The inner braces fill the FormatSettingsFields base, so the values have to stay in that
    // template's field order.
    return R::success(FormatSettingsV1{{*version, latexRows.value(), dataRows.value(), *ocrVersion,
                                        removeSpaces.toBool(), removeMathFonts.toBool()}});
}

} // namespace vtt
