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
    // The rewriting keeps a subsequence of what it was given, in order, and
    // a held back release only ever gets the version "0". Releases may share
    // a display version, so each one is matched with the first later release
    // it can have come from.
    const TrovAppUpdater::RolloutContext context{QStringLiteral("1.0.0"), 50, false, false, {}, {}};
    const auto rewritten = TrovAppUpdater::filterAppcastItems(read.value().items, context);
    VTT_FUZZ_CHECK(rewritten.size() <= read.value().items.size());
    const auto &given = read.value().items;
    qsizetype next = 0;
    for (const AppcastItem &item : rewritten) {
        const auto cameFrom = [&item](const AppcastItem &original) {
            return original.displayVersionString() == item.displayVersionString() &&
                   (item.versionString() == original.versionString() || item.versionString() == QStringLiteral("0"));
        };
        while (next < given.size() && !cameFrom(given[next]))
            ++next;
        VTT_FUZZ_CHECK(next < given.size());
        ++next;
    }
}
