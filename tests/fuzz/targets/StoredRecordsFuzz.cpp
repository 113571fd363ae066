// Smaller records the application keeps on disk and reads back: the
// recognition feedback of an item, the image export presets and the queued
// usage events, and the unsynced changes a forced sign-out keeps aside.
#include "FuzzJson.h"
#include "FuzzTarget.h"
#include "analytics/VantrelEvent.h"
#include "foundation/ImageExportPreset.h"
#include "foundation/OCRFeedback.h"
#include "store/KeptChanges.h"

using namespace vtt;

VTT_FUZZ_TARGET(stored_records)
{
    if (const auto feedback = OCRFeedback::initFromData(input)) {
        const auto again = OCRFeedback::initFromData(feedback.value().encode());
        VTT_FUZZ_CHECK(again.isSuccess() && again.value() == feedback.value());
    }
    if (const auto kept = KeptChanges::decode(input)) {
        const QByteArray encoded = kept->encode();
        const auto again = KeptChanges::decode(encoded);
        VTT_FUZZ_CHECK(again.has_value() && again->encode() == encoded);
    }
    const auto document = fuzz::jsonDocument(input);
    if (!document)
        return;
    if (const auto preset = ImageExportPreset::fromJson(*document)) {
        const auto again = ImageExportPreset::fromJson(preset->toJson());
        VTT_FUZZ_CHECK(again.has_value() && again->encode() == preset->encode());
    }
    if (const auto event = VantrelEventv2::fromJson(*document)) {
        const auto again = VantrelEventv2::fromJson(event->toJson());
        VTT_FUZZ_CHECK(again.has_value() && *again == *event);
    }
    if (const auto event = VantrelEventv1::fromJson(*document)) {
        const auto again = VantrelEventv1::fromJson(event->toJson());
        VTT_FUZZ_CHECK(again.has_value() && *again == *event);
    }
}
