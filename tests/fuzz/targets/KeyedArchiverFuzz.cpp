// The item store's archive reader: the archived service JSON of every item.
#include "FuzzTarget.h"
#include "platform/KeyedArchiver.h"

using namespace vtt;

VTT_FUZZ_TARGET(keyed_archiver)
{
    const auto value = KeyedArchiver::unarchive(input);
    if (!value)
        return;
    // An archive that reads is lossless: archiving the value and reading
    // it again gives the same value.
    const auto archived = KeyedArchiver::archive(value.value());
    VTT_FUZZ_CHECK(archived.isSuccess());
    if (!archived)
        return;
    const auto again = KeyedArchiver::unarchive(archived.value());
    VTT_FUZZ_CHECK(again.isSuccess() && again.value() == value.value());
}
