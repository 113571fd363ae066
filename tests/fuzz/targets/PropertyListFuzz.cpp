// The XML property-list reader: user defaults and the stored format settings.
#include "FuzzTarget.h"
#include "platform/PropertyList.h"

using namespace vtt;

VTT_FUZZ_TARGET(property_list)
{
    const auto read = PropertyList::read(input);
    if (!read)
        return;
    // Whatever was read and can be written again reads back as the same
    // value (the writer drops nothing but sub-second parts of dates).
    const auto written = PropertyList::write(read.value());
    if (!written)
        return;
    const auto again = PropertyList::read(written.value());
    VTT_FUZZ_CHECK(again.isSuccess());
    if (again) {
        const auto rewritten = PropertyList::write(again.value());
        VTT_FUZZ_CHECK(rewritten.isSuccess() && rewritten.value() == written.value());
    }
}
