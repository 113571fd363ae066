// The account holds an item whose text is not valid UTF-8: the real
// application stores it with U+FFFD in place of the bad bytes, beside the
// page's other item, shows it in the history, and its next listings ask
// only for what changed after them.
#include <cstdio>

#include "support/Fixture.h"
#include "support/SignInSteps.h"

namespace {

const QByteArray kBadBytes("\xff\xfe\xc0\xaf\xed\xa0\x80");

QByteArray listedItem(const QByteArray &id, const QByteArray &text, const QByteArray &date)
{
    return R"({"id":")" + id + R"(","text":")" + text + R"(","created_at":")" + date + R"(","modified_at":")" + date +
           R"(","status":"completed","is_pending":false})";
}

} // namespace

using LenientListingEndToEnd = SignedInEndToEndTest;

TEST_F(LenientListingEndToEnd, AnItemWithInvalidUtf8IsStoredAndTheSyncGoesOn)
{
    const QByteArray page = R"({"trovs":[)" + listedItem("bad-1", "before " + kBadBytes + " after", "2026-03-01T08:00:02Z") +
                            "," + listedItem("good-1", "fine", "2026-03-01T08:00:01Z") + "]}";
    // The whole account at first; nothing new after that.
    service.route("GET", "/v1/trovs", [page](const LoopbackService::Request &request) {
        return request.queryValue("modified_after") ? Response::json(R"({"trovs":[]})")
                                                    : Response::json(page.toStdString());
    });
    const auto frequentPasses = resourcesWith({{QStringLiteral("TestIntervalScale"), 0.1}});
    AppProcess app(desktop, *frequentPasses);
    launchSignedIn(desktop, app);

    const bool stored = waitUntil([&] { return storedCount(desktop) == 2; }, 30s);
    int full = 0, after = 0;
    for (const auto &request : service.requestsTo("GET", "/v1/trovs"))
        ++(request.queryValue("modified_after") ? after : full);
    std::printf("[lenient listing] %d items stored; %d full listings, %d listings of later changes\n",
                storedCount(desktop), full, after);
    ASSERT_TRUE(stored) << app.output().toStdString();
    const QStringList ids = storeRows(desktop, QStringLiteral("SELECT \"id\" FROM \"ManagedTrov\" ORDER BY \"id\";"));
    EXPECT_EQ(ids, QStringList({"bad-1", "good-1"}));
    // Seven U+FFFD (EF BF BD) for the seven bad bytes, in the stored data.
    EXPECT_EQ(storeRows(desktop, QStringLiteral("SELECT instr(hex(\"data\"), '") + QString("EFBFBD").repeated(7) +
                                     QStringLiteral("') > 0 FROM \"ManagedTrov\" WHERE \"id\" = 'bad-1';")),
              QStringList{QStringLiteral("1")});
    // The passes after it go on from the newest change (one second before
    // it, as every download does).
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &request : service.requestsTo("GET", "/v1/trovs"))
            if (request.queryValue("modified_after").value_or("").rfind("2026-03-01T08:00:01", 0) == 0)
                return true;
        return false;
    }, 30s)) << app.output().toStdString();

    // The item opens from the history with its text as read.
    const std::optional<QRect> history = openPopover(desktop, app);
    ASSERT_TRUE(history) << app.output().toStdString();
    desktop.waitForChangeAfter([&] { desktop.click(QPoint(history->left() + 180, history->top() + 250)); });
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-lenient-listing-item")).isEmpty());
    EXPECT_TRUE(app.isRunning());
}
