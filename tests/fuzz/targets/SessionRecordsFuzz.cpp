// The records of a signed-in session as the user defaults keep them and as
// the service reports the account.
#include "FuzzJson.h"
#include "FuzzTarget.h"
#include "foundation/SessionRecords.h"

using namespace vtt;
using namespace vtt::SessionRecords;

namespace {

// What decodes encodes to a record that decodes to the same value.
template <typename Record>
void checkRoundTrip(const QJsonValue &value)
{
    const auto record = Record::fromJson(value);
    if (!record)
        return;
    const auto again = Record::fromJson(record->toJson());
    VTT_FUZZ_CHECK(again.has_value() && *again == *record);
}

} // namespace

VTT_FUZZ_TARGET(session_records)
{
    const auto document = fuzz::jsonDocument(input);
    if (!document)
        return;
    checkRoundTrip<RemoteSettings>(*document);
    checkRoundTrip<LocalSettings>(*document);
    checkRoundTrip<WorksheetInfo>(*document);
    checkRoundTrip<Info>(*document);
    if (document->isObject()) {
        const auto decoded = Info::decode(document->toObject());
        VTT_FUZZ_CHECK(decoded.isSuccess() == Info::fromJson(*document).has_value());
    }
}
