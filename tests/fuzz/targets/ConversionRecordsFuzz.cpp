// The conversion records of the document service and the routes they name.
#include <QUrl>

#include "FuzzTarget.h"
#include "foundation/ConversionRecords.h"

using namespace vtt;

namespace {

// An accepted route stays under the service's base address.
void checkRoute(const QString &route)
{
    const auto accepted = acceptedServiceRoute(route);
    if (!accepted)
        return;
    const QUrl base(QStringLiteral("https://api.example.com/v1/"));
    // The route "pdf/7" resolves to the path /v1/pdf/7, while "//other/x" would replace the host
    // and fail the check below.
    const QUrl resolved = base.resolved(QUrl(*accepted));
    VTT_FUZZ_CHECK(resolved.scheme() == QStringLiteral("https"));
    VTT_FUZZ_CHECK(resolved.host() == QStringLiteral("api.example.com"));
    // QUrl gives port -1 when the address names none.
    VTT_FUZZ_CHECK(resolved.port() == -1 && resolved.userInfo().isEmpty());
}

} // namespace

VTT_FUZZ_TARGET(conversion_records)
{
    // The raw input is tried as a route by itself first, so the check runs even when the bytes
    // hold no conversion record.
    checkRoute(QString::fromUtf8(input));
    const auto conversion = Conversion::initFromResponseData(input);
    if (!conversion)
        return;
    for (const OutputConversionFormat &output : conversion->outputFormats) {
        checkRoute(output.route);
        (void)ConversionFormats::title(output.format);
        (void)ConversionFormats::fileExtension(output.format);
        (void)conversionStatusText(output.status);
        // The lookup goes by format over the whole list, so its route can differ from this entry's
        // own.
        if (const auto route = Conversion::completedRoute(output.format, conversion->outputFormats))
            checkRoute(*route);
    }
}
