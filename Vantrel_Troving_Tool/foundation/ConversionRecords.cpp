/*
 * Translates between the service's conversion JSON and the records used here.
 * Conversion::initFromResponseData makes one output from each member of "conversion_status",
 * pairing it with the route of the same key in "output_formats" once acceptedServiceRoute has let
 * it through. Keys and status texts become enum values on the way, and completedRoute then
 * searches the resulting list. In the other direction requestFormatsObject names the wanted
 * formats for a request. The names come from two tables indexed by enum value.
 */
#include "foundation/ConversionRecords.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>

#include "foundation/JsonValues.h"

namespace vtt {

namespace {
struct FormatRow {
    ConversionFormat format;
    const char *key;
    const char *title;
    const char *extension;
    const char *savedType;
};
// The rows must stand in the order of ConversionFormat, because rowOf uses the enum's number as
// the index: `tex` is 4 and takes the fifth row. A new format needs its row at the same position,
// or later formats get the wrong names or read past the end.
const FormatRow kFormats[] = {
    {ConversionFormat::originalPdf, "pdf", "Original PDF", "pdf", "pdf"},
    {ConversionFormat::vmd, "vmd", "Vantrel Markdown", "vmd", "md"},
    {ConversionFormat::docx, "docx", "DOCX", "docx", "docx"},
    {ConversionFormat::xlsx, "xlsx", "XLSX (Tables only)", "xlsx", "xlsx"},
    {ConversionFormat::tex, "tex", "LaTeX", "tex.zip", "zip"},
    {ConversionFormat::md, "md", "Markdown", "md", "md"},
    {ConversionFormat::html, "html", "HTML", "html", "html"},
    {ConversionFormat::linesVmdJson, "lines.vmd.json", "Lines VMD", "lines.vmd.json", "md"},
    {ConversionFormat::unknown, "unknown", "Unknown", "unknown", "tmp"},
    {ConversionFormat::mdZip, "md.zip", "Markdown (with images)", "md.zip", "zip"},
    {ConversionFormat::vmdZip, "vmd.zip", "Vantrel Markdown (with images)", "vmd.zip", "zip"},
};
const FormatRow &rowOf(ConversionFormat format) { return kFormats[static_cast<int>(format)]; }

// Same order as ConversionStatus; the number of a status is its index here, in both directions of
// the translation.
const char *const kStatusTexts[] = {"loading", "completed", "processing", "pending", "error", "undetermined"};
} // namespace

namespace ConversionFormats {
QString apiKey(ConversionFormat format) { return QString::fromUtf8(rowOf(format).key); }
QString title(ConversionFormat format) { return QString::fromUtf8(rowOf(format).title); }
QString fileExtension(ConversionFormat format) { return QString::fromUtf8(rowOf(format).extension); }
// Differs from fileExtension for some formats: `tex` has the extension "tex.zip" but the saved
// type "zip", and `vmd` is saved as "md".
QString savedFileType(ConversionFormat format) { return QString::fromUtf8(rowOf(format).savedType); }

// Both "tex" and "tex.zip" lead to `tex`, so either spelling in an answer is understood. The match
// is case-sensitive, and a key outside the map gives `unknown`.
ConversionFormat initFromApiKey(const QString &key)
{
    static const QHash<QString, ConversionFormat> keys = {
        {QStringLiteral("pdf"), ConversionFormat::originalPdf}, {QStringLiteral("html"), ConversionFormat::html},
        {QStringLiteral("md"), ConversionFormat::md},           {QStringLiteral("vmd"), ConversionFormat::vmd},
        {QStringLiteral("docx"), ConversionFormat::docx},       {QStringLiteral("xlsx"), ConversionFormat::xlsx},
        {QStringLiteral("md.zip"), ConversionFormat::mdZip},    {QStringLiteral("vmd.zip"), ConversionFormat::vmdZip},
        {QStringLiteral("tex"), ConversionFormat::tex},         {QStringLiteral("tex.zip"), ConversionFormat::tex},
    };
    return keys.value(key, ConversionFormat::unknown);
}

QJsonObject requestFormatsObject(const QList<ConversionFormat> &formats)
{
    QJsonObject object;
    // LaTeX is requested under "tex.zip" although its apiKey is "tex": [tex, docx] becomes an
    // object with "tex.zip" and "docx" set to true. A format listed twice still gives one member.
    for (ConversionFormat format : formats)
        object.insert(format == ConversionFormat::tex ? QStringLiteral("tex.zip") : apiKey(format), true);
    return object;
}
} // namespace ConversionFormats

QString conversionStatusText(ConversionStatus status)
{
    return QString::fromLatin1(kStatusTexts[static_cast<int>(status)]);
}

ConversionStatus conversionStatusFromText(const QString &text)
{
    // The limit must equal the number of entries in kStatusTexts. A text that matches none of them
    // exactly, the empty one included, ends as `undetermined`.
    for (int i = 0; i < 6; ++i)
        if (text == QLatin1String(kStatusTexts[i]))
            return static_cast<ConversionStatus>(i);
    return ConversionStatus::undetermined;
}

std::optional<QString> acceptedServiceRoute(const QString &route)
{
    // A leading "//" would make the next part a host name, and some URL readers treat a backslash
    // as a slash.
    if (route.isEmpty() || route.startsWith(QLatin1String("//")) || route.contains(QLatin1Char('\\')))
        return std::nullopt;
    const QUrl url(route, QUrl::StrictMode);
    if (!url.isValid() || !url.scheme().isEmpty() || !url.authority().isEmpty())
        return std::nullopt;
    // The path is decoded before the comparison, so "/v1/%2e%2e/x" is refused like "/v1/../x".
    // Only whole segments count: "/v1/a..b" passes.
    const QStringList segments = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'));
    if (segments.contains(QStringLiteral("..")) || segments.contains(QStringLiteral(".")))
        return std::nullopt;
    return route;
}

// None is returned only when the body is not a JSON object, has no "conversion" object or lacks a
// string id. Other gaps are tolerated: {"conversion": {"id": "a1"}} gives a record with the id a1
// and no outputs.
std::optional<Conversion> Conversion::initFromResponseData(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = json::parseServiceJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue record = document.object().value(QStringLiteral("conversion"));
    if (!record.isObject())
        return std::nullopt;
    const auto id = json::string(record.toObject().value(QStringLiteral("id")));
    if (!id)
        return std::nullopt;

    Conversion conversion;
    conversion.id = *id;
    const QJsonValue statuses = record.toObject().value(QStringLiteral("conversion_status"));
    const QJsonValue routesValue = record.toObject().value(QStringLiteral("output_formats"));
    // With an empty object in place of unusable routes, each output below gets the route built
    // from its key.
    const QJsonObject routes = json::isStringObject(routesValue) ? routesValue.toObject() : QJsonObject();
    if (!statuses.isObject())
        return conversion;
    const QJsonObject members = statuses.toObject();
    for (auto it = members.begin(); it != members.end(); ++it) {
        // These values stay when the member has no usable status object; the output is still
        // listed, as `undetermined`.
        QString statusText = QStringLiteral("undetermined");
        QString message;
        if (json::isStringObject(it.value()) && it.value().toObject().contains(QStringLiteral("status"))) {
            const QJsonObject status = it.value().toObject();
            statusText = status.value(QStringLiteral("status")).toString();
            message = status.value(QStringLiteral("message")).toString();
            if (message.isEmpty())
                message = status.value(QStringLiteral("error")).toString();
        }
        std::optional<QString> route;
        if (routes.contains(it.key()))
            route = acceptedServiceRoute(routes.value(it.key()).toString());
        // Id "a1" and key "docx" give "/v1/conversions/a1/docx". Encoding keeps a slash inside
        // either value from starting a new segment. Both values go into one arg() call because an
        // encoded "%2F" contains "%2", which a second call would take for its place marker.
        if (!route)
            route = QStringLiteral("/v1/conversions/%1/%2")
                        .arg(QString::fromUtf8(QUrl::toPercentEncoding(*id)),
                             QString::fromUtf8(QUrl::toPercentEncoding(it.key())));
        conversion.outputFormats.append(
            {ConversionFormats::initFromApiKey(it.key()), *route, conversionStatusFromText(statusText), message});
    }
    return conversion;
}

std::optional<QString> Conversion::completedRoute(ConversionFormat format,
                                                  const QList<OutputConversionFormat> &outputs)
{
    // A format can occur twice, as "tex" and "tex.zip" become the same one, so the search goes on
    // past an entry that is not completed.
    for (const OutputConversionFormat &output : outputs)
        if (output.format == format && output.status == ConversionStatus::completed)
            return output.route;
    return std::nullopt;
}

} // namespace vtt
