// Items that another device adds to the account while the real application
// is signed in, one between each two synchronisation passes (a pass a
// second), each dated one whole second after the one before: every one of
// them reaches the store, none is fetched twice.
#include <QSet>

#include "FakeTrovService.h"
#include "support/Fixture.h"
#include "support/HistoryItems.h"

namespace {

constexpr int kAdded = 30;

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

    QStringList added;
    for (int i = 1; i <= kAdded; ++i) {
        // After the next listing, so that each item comes between two passes.
        const int listings = requestsOf(service, "GET", "/v1/trovs");
        ASSERT_TRUE(waitUntil([&] { return requestsOf(service, "GET", "/v1/trovs") > listings; }, 30s))
            << "item " << i << "\n" << app.output().toStdString();
        added << items.addItem(QStringLiteral("added %1").arg(i));
    }
    const int listings = requestsOf(service, "GET", "/v1/trovs");
    waitUntil([&] { return storedCount(desktop) == kAdded; }, 30s);
    // Two more passes, so that a late or doubled fetch would show.
    EXPECT_TRUE(waitUntil([&] { return requestsOf(service, "GET", "/v1/trovs") >= listings + 2; }, 30s));

    const QStringList stored = storedIds(desktop);
    int fetched = 0;
    QStringList missing;
    for (const QString &id : added) {
        if (stored.contains(id))
            ++fetched;
        else
            missing << id;
    }
    std::printf("[sync watermark] %d of %d items added while signed in were fetched\n", fetched, kAdded);
    EXPECT_EQ(fetched, kAdded) << "missing: " << missing.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(stored.size(), kAdded);
    EXPECT_EQ(QSet<QString>(stored.begin(), stored.end()).size(), kAdded);
    EXPECT_TRUE(app.isRunning());
}
