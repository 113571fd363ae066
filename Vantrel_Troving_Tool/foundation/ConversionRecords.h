#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace vtt {

// A document format of the service's conversions.
enum class ConversionFormat {
    originalPdf,
    vmd,
    docx,
    xlsx,
    tex,
    md,
    html,
    linesVmdJson,
    unknown,
    mdZip,
    vmdZip,
};

namespace ConversionFormats {
QString apiKey(ConversionFormat format);
ConversionFormat initFromApiKey(const QString &key);
QString title(ConversionFormat format);
QString fileExtension(ConversionFormat format);
QString savedFileType(ConversionFormat format);
// The "formats" object of a conversion request.
QJsonObject requestFormatsObject(const QList<ConversionFormat> &formats);
} // namespace ConversionFormats

enum class ConversionStatus { loading, completed, processing, pending, error, undetermined };
QString conversionStatusText(ConversionStatus status);
ConversionStatus conversionStatusFromText(const QString &text);

struct OutputConversionFormat {
    ConversionFormat format = ConversionFormat::unknown;
    QString route; // a relative path under the service's base address
    ConversionStatus status = ConversionStatus::undetermined;
    // The service's own words about the output ("message", else "error", of
    // its status object); empty when it gave none.
    QString message;
};

struct Conversion {
    QString id;
    QList<OutputConversionFormat> outputFormats;

    static std::optional<Conversion> initFromResponseData(const QByteArray &body);
    // The route of the first completed output of that kind.
    static std::optional<QString> completedRoute(ConversionFormat format,
                                                 const QList<OutputConversionFormat> &outputs);
};

// A route handed back by the service is used only when it is a relative path
// (no scheme, no authority, no ".." segment); otherwise none.
std::optional<QString> acceptedServiceRoute(const QString &route);

} // namespace vtt
