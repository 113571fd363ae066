// The drawing document decoder: a handwritten drawing with its strokes,
// their samples and pen settings.
#include <QImage>
#include <QJsonArray>

#include "FuzzJson.h"
#include "FuzzTarget.h"
#include "capture/DrawnStackV3Image.h"
#include "foundation/DrawnStackV3.h"

using namespace vtt;

VTT_FUZZ_TARGET(drawing)
{
    const auto document = fuzz::jsonDocument(input);
    if (!document)
        return;
    const auto drawing = DrawnStackV3::decode(*document);
    if (!drawing)
        return;
    // What decodes encodes to a document that decodes to the same drawing.
    const QJsonObject encoded = drawing.value().encode();
    const auto again = DrawnStackV3::decode(encoded);
    VTT_FUZZ_CHECK(again.isSuccess());
    if (again)
        VTT_FUZZ_CHECK(again.value().encode() == encoded);
    // The two forms a drawing leaves in: coordinates for the service and
    // the image beside them.
    const QJsonObject coordinates = drawing.value().strokeCoordinates();
    VTT_FUZZ_CHECK(coordinates.value(QStringLiteral("x")).toArray().size()
                   == coordinates.value(QStringLiteral("y")).toArray().size());
    const QImage image = renderDrawnStackImage(drawing.value());
    if (!image.isNull()) {
        VTT_FUZZ_CHECK(image.width() <= int(drawing.value().size.width()) + 1);
        VTT_FUZZ_CHECK(image.height() <= int(drawing.value().size.height()) + 1);
    }
}
