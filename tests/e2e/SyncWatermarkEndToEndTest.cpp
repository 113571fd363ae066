// Items that another device adds to the account while the real application
// is signed in, one between each two synchronisation passes (a pass a
// second), each dated one whole second after the one before, and now and
// then a second item dated in the same whole second as one a pass has
// already listed: every one of them reaches the store, none is fetched
// twice.
#include <QSet>

#include "FakeTrovService.h"
#include "support/Fixture.h"
#include "support/HistoryItems.h"

namespace {

constexpr int kAdded = 30;
constexpr int kSameSecondEvery = 10; // after items 10, 20 and 30

} // namespace

using SyncWatermarkEndToEnd = SignedInEndToEndTest;

TEST_F(SyncWatermarkEndToEnd, ItemsAddedOneASecondWhileSignedInAreAllFetched)
{
    FakeTrovService items(service);
    // A pass every second: the foreground's ten seconds scaled by a tenth.
    const auto frequentPasses = resourcesWith({{QStringLiteral("TestIntervalScale"), 0.1}});
    AppProcess app(desktop, *frequentPasses);
    launchSignedIn(desktop, app);
    ASSERT_TRUE(waitUntil([&] { return requestsOf(service, "GET", "/v1/trovs") >= 1; }, 30s))
        << app.output().toStdString();

    // Waits for the next `count` listings to begin.
    const auto nextListings = [&](int count) {
        const int listings = requestsOf(service, "GET", "/v1/trovs");
        return waitUntil([&] { return requestsOf(service, "GET", "/v1/trovs") >= listings + count; }, 30s);
    };
    QStringList added, sameSecond;
    for (int i = 1; i <= kAdded; ++i) {
        // After the next listing, so that each item comes between two passes.
        ASSERT_TRUE(nextListings(1)) << "item " << i << "\n" << app.output().toStdString();
        added << items.addItem(QStringLiteral("added %1").arg(i));
        if (i % kSameSecondEvery == 0) {
            // Once a whole listing has answered with that item, another
            // one in its second.
            ASSERT_TRUE(nextListings(2)) << "item " << i << "\n" << app.output().toStdString();
            items.holdClock(true);
            sameSecond << items.addItem(QStringLiteral("added %1, same second").arg(i));
            items.holdClock(false);
            ASSERT_EQ(items.item(sameSecond.last())->modified, items.item(added.last())->modified);
        }
    }
    const int total = kAdded + int(sameSecond.size());
    const int listings = requestsOf(service, "GET", "/v1/trovs");
    waitUntil([&] { return storedCount(desktop) == total; }, 30s);
    // Two more passes, so that a late or doubled fetch would show.
    EXPECT_TRUE(waitUntil([&] { return requestsOf(service, "GET", "/v1/trovs") >= listings + 2; }, 30s));

    const QStringList stored = storedIds(desktop);
    QStringList missing;
    const auto fetchedOf = [&](const QStringList &ids) {
        int fetched = 0;
        for (const QString &id : ids) {
            if (stored.contains(id))
                ++fetched;
            else
                missing << id;
        }
        return fetched;
    };
    const int fetched = fetchedOf(added);
    const int fetchedInTheSameSecond = fetchedOf(sameSecond);
    std::printf("[sync watermark] %d of %d items added while signed in were fetched\n", fetched, kAdded);
    std::printf("[sync watermark] %d of %d items added in the second of an item already listed were fetched\n",
                fetchedInTheSameSecond, int(sameSecond.size()));
    EXPECT_EQ(fetched, kAdded);
    EXPECT_EQ(fetchedInTheSameSecond, sameSecond.size());
    EXPECT_TRUE(missing.isEmpty()) << "missing: " << missing.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(stored.size(), total);
    EXPECT_EQ(QSet<QString>(stored.begin(), stored.end()).size(), total);
    EXPECT_TRUE(app.isRunning());
}
