// The update feed reader and the rewriting of its releases.
#include "FuzzTarget.h"
#include "platform/Appcast.h"
#include "settings/TrovAppUpdater.h"

using namespace vtt;

VTT_FUZZ_TARGET(appcast)
{
    const auto read = Appcast::read(input);
    if (!read)
        return;
    for (const AppcastItem &item : read.value().items) {
        // Every release the reader keeps names a version and an enclosure.
        VTT_FUZZ_CHECK(!item.versionString().isEmpty());
        VTT_FUZZ_CHECK(AppcastItem::enclosure(item.propertiesDictionary()).has_value());
        VTT_FUZZ_CHECK(!item.displayVersionString().isEmpty());
    }
    // The rewriting keeps at most what it was given, in order, and a held
    // back release only ever gets the version "0".
    const TrovAppUpdater::RolloutContext context{QStringLiteral("1.0.0"), 50, false, false, {}, {}};
    const auto rewritten = TrovAppUpdater::filterAppcastItems(read.value().items, context);
    VTT_FUZZ_CHECK(rewritten.size() <= read.value().items.size());
    qsizetype next = 0;
    for (const AppcastItem &item : rewritten) {
        while (next < read.value().items.size() &&
               read.value().items[next].displayVersionString() != item.displayVersionString())
            ++next;
        VTT_FUZZ_CHECK(next < read.value().items.size());
        if (next < read.value().items.size()) {
            const QString before = read.value().items[next].versionString();
            VTT_FUZZ_CHECK(item.versionString() == before || item.versionString() == QStringLiteral("0"));
            ++next;
        }
    }
}
