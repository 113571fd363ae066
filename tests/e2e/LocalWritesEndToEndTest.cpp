// What the real application keeps of the user's work when its store cannot
// be written or was lost. The data folder on a 16 MB tmpfs that is filled up
// (skipped where the run may not mount one): an edit saved in the result
// window's editor and a capture the service recognised, while the disk
// refuses every write, then the space comes back; a new item whose creation
// the service answers as the disk fills, and the quit's question. And a
// store file emptied to 0 bytes between two starts.
#include <QDir>
#include <QProcess>
#include <atomic>

#include "FakeTrovService.h"
#include "support/Fixture.h"
#include "support/HistoryItems.h"
#include "support/ResultScreens.h"
#include "support/SmallDisk.h"

namespace {

using Response = LoopbackService::Response;

const std::string kRecognised = R"({"id":"svc-full-1","text":"E = mc^2","latex":"E=mc^2","is_pending":false,)"
                                R"("created_at":"2026-01-01T12:00:00Z","modified_at":"2026-01-01T12:00:00Z"})";

} // namespace

// The data folder on the small disk, the passes ten times as often, and the
// desktop's notifications read off its bus.
class FullDiskEndToEnd : public SignedInEndToEndTest {
protected:
    void SetUp() override
    {
        SignedInEndToEndTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        disk = std::make_unique<SmallDisk>(desktop.dataHome() + QLatin1Char('/') + kBundle);
        if (!disk->mounted())
            GTEST_SKIP() << "this run cannot mount a tmpfs";
        ASSERT_TRUE(monitor.start(desktop));
    }
    void TearDown() override
    {
        disk.reset();
        SignedInEndToEndTest::TearDown();
    }
    // What the application's notifications said so far.
    QString notifications() { return monitor.text(); }

    std::unique_ptr<SmallDisk> disk;
    DesktopNotifications monitor;
    std::unique_ptr<TestResources> frequentPasses = resourcesWith({{QStringLiteral("TestIntervalScale"), 0.1}});
};

TEST_F(FullDiskEndToEnd, AnEditIsShownAsKeptToldAndSentOnceThereIsRoom)
{
    FakeTrovService items(service);
    items.setImageBaseUrl(service.baseUrl());
    const QString id = items.addItem(QStringLiteral("\\(x^{2}\\)"), 0, QStringLiteral("x^{2}"));
    service.route("GET", "/images/", [&](const LoopbackService::Request &request) { return itemImage(items, request.path); },
                  LoopbackService::Match::Prefix);
    const std::string path = "/v1/trovs/" + id.toStdString();

    AppProcess app(desktop, *frequentPasses);
    launchSignedIn(desktop, app);
    ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == 1; }, 60s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    ASSERT_TRUE(openNewestHistoryItem(desktop, app)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return clipboard(desktop) == QStringLiteral("x^{2}"); }, 30s));

    // Return opens the LaTeX row's editor; the saved edit cannot be written.
    disk->fill();
    desktop.waitForChangeAfter([&] { desktop.key(QStringLiteral("Return")); });
    desktop.key(QStringLiteral("ctrl+End"));
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
                                            QStringLiteral(" + FULL")});
    desktop.key(QStringLiteral("shift+Return"));
    ASSERT_TRUE(waitUntil([&] { return notifications().contains(QStringLiteral("Your change could not be saved: the disk is full.")); }, 30s))
        << notifications().toStdString();
    // The picture and the rows show the edit that is kept: the LaTeX row,
    // chosen again, copies it, and so does the text row below it.
    ASSERT_TRUE(waitUntil([&] { return clipboard(desktop) == QStringLiteral("x^{2} + FULL"); }, 30s))
        << clipboard(desktop).toStdString();
    desktop.waitUntilQuiet();
    desktop.key(QStringLiteral("Down"));
    EXPECT_TRUE(waitUntil([&] { return clipboard(desktop) == QStringLiteral("$x^{2} + FULL$"); }, 10s))
        << clipboard(desktop).toStdString();
    desktop.key(QStringLiteral("Up"));
    EXPECT_TRUE(waitUntil([&] { return clipboard(desktop) == QStringLiteral("x^{2} + FULL"); }, 10s))
        << clipboard(desktop).toStdString();
    desktop.waitUntilQuiet();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-full-disk-edit-kept")).isEmpty());
    EXPECT_TRUE(service.requestsTo("PATCH", path).empty());
    EXPECT_TRUE(storeRows(desktop, QStringLiteral("SELECT \"updatedLocally\" FROM \"ManagedTrov\";")) == QStringList{"0"});

    // With room again, the next pass writes it and sends it, once.
    disk->makeRoom();
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("PATCH", path).empty(); }, 60s)) << app.output().toStdString();
    EXPECT_NE(service.requestsTo("PATCH", path).front().body.find("\"latex\":\"x^{2} + FULL\""), std::string::npos)
        << service.requestsTo("PATCH", path).front().body;
    const std::size_t listings = service.requestsTo("GET", "/v1/trovs").size();
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("GET", "/v1/trovs").size() >= listings + 2; }, 60s));
    EXPECT_EQ(service.requestsTo("PATCH", path).size(), 1u);
    EXPECT_EQ(items.item(id)->latex, QStringLiteral("x^{2} + FULL"));
    EXPECT_EQ(storeRows(desktop, QStringLiteral("SELECT \"updatedLocally\" FROM \"ManagedTrov\";")), QStringList{"0"});
    desktop.waitUntilQuiet();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-full-disk-edit-sent")).isEmpty());
    EXPECT_TRUE(app.isRunning());
}

TEST_F(FullDiskEndToEnd, ACaptureIsShownToldAndStoredOnceThereIsRoom)
{
    service.route("POST", "/v1/trovs-multipart", Response::json(kRecognised));
    AppProcess app(desktop, *frequentPasses);
    launchSignedIn(desktop, app);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(storePath(desktop)); }, 30s));
    disk->fill();

    ASSERT_TRUE(openSelectionOverlay(desktop, app)) << app.output().toStdString();
    dragRegion(desktop);
    ASSERT_TRUE(waitUntil([&] { return notifications().contains(QStringLiteral("The new item could not be saved: the disk is full.")); }, 30s))
        << notifications().toStdString();
    // The answer is shown and its LaTeX copied, as for any capture.
    ASSERT_TRUE(waitUntil([&] { return clipboard(desktop) == QStringLiteral("E=mc^2"); }, 30s)) << clipboard(desktop).toStdString();
    EXPECT_FALSE(app.visibleWindows().isEmpty());
    desktop.waitUntilQuiet();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-full-disk-capture")).isEmpty());
    EXPECT_TRUE(storedIds(desktop).isEmpty());

    // With room again: stored once, though the listing brings it too.
    service.route("GET", "/v1/trovs", Response::json(R"({"trovs":[)" + kRecognised + "]}"));
    disk->makeRoom();
    ASSERT_TRUE(waitUntil([&] { return !storedIds(desktop).isEmpty(); }, 60s)) << app.output().toStdString();
    const std::size_t listings = service.requestsTo("GET", "/v1/trovs").size();
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("GET", "/v1/trovs").size() >= listings + 2; }, 60s));
    EXPECT_EQ(storedIds(desktop), QStringList{QStringLiteral("svc-full-1")});
    EXPECT_EQ(service.requestsTo("POST", "/v1/trovs-multipart").size(), 1u);
    EXPECT_TRUE(app.isRunning());
}

// A new item from the LaTeX editor whose creation the service answers while
// the disk fills up: the store keeps the answer unwritten. The quit asks;
// trying again once there is room writes it. A second one quit without room
// is lost here, and the next start finds it on the service instead of
// sending it again.
TEST_F(FullDiskEndToEnd, AQuitWhileTheDiskIsFullAsksAndNoCreationIsSentTwice)
{
    FakeTrovService items(service);
    std::atomic<bool> fillOnCreation{false};
    items.setFaultPolicy([&](const LoopbackService::Request &request) {
        if (request.method == "POST" && request.path == "/v1/trovs/text" && fillOnCreation.exchange(false))
            disk->fill();
        return FakeTrovService::Fault::none;
    });
    const auto postsOf = [&](const QString &formula) {
        int count = 0;
        for (const auto &request : service.requestsTo("POST", "/v1/trovs/text"))
            count += request.body.find(formula.toStdString()) != std::string::npos;
        return count;
    };
    auto app = std::make_unique<AppProcess>(desktop, *frequentPasses);
    launchSignedIn(desktop, *app);
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("GET", "/v1/trovs").empty(); }, 60s));

    // Typed and stored with room; its creation's answer comes on a full disk.
    const auto createWhileTheDiskFills = [&](const QString &formula) {
        fillOnCreation = true;
        ASSERT_TRUE(openWithHotKey(desktop, *app, QStringLiteral("ctrl+super+l"))) << app->output().toStdString();
        desktop.waitUntilQuiet();
        const QRect popover = desktop.windowGeometry(*largestWindow(desktop, *app));
        desktop.click(QPoint(popover.left() + 200, popover.top() + 120));
        desktop.waitUntilQuiet();
        desktop.type(formula);
        desktop.key(QStringLiteral("shift+Return"));
        ASSERT_TRUE(waitUntil([&] { return postsOf(formula) == 1; }, 60s)) << app->output().toStdString();
        // The pass lists the service's changes once the answer was handled.
        const std::size_t listings = service.requestsTo("GET", "/v1/trovs").size();
        ASSERT_TRUE(waitUntil([&] { return service.requestsTo("GET", "/v1/trovs").size() > listings; }, 60s));
        EXPECT_EQ(storeRows(desktop, QStringLiteral("SELECT count(*) FROM \"ManagedTrov\" WHERE \"createdLocalOnly\";")),
                  QStringList{QStringLiteral("1")});
    };
    const auto quitAndWaitForTheQuestion = [&](const QString &screenshot) {
        desktop.waitUntilQuiet();
        const qsizetype shown = app->visibleWindows().size();
        desktop.key(QStringLiteral("ctrl+q"));
        ASSERT_TRUE(waitUntil([&] { return app->visibleWindows().size() > shown; }, 20s))
            << "no question; running: " << app->isRunning() << app->output().toStdString();
        desktop.waitUntilQuiet();
        EXPECT_FALSE(desktop.screenshot(screenshot).isEmpty());
    };

    createWhileTheDiskFills(QStringLiteral("a+b=c"));
    if (HasFatalFailure())
        return;
    quitAndWaitForTheQuestion(QStringLiteral("e2e-full-disk-quit-question"));
    if (HasFatalFailure())
        return;
    // Tried again on a disk that is still full: asked again.
    desktop.key(QStringLiteral("Return"));
    settle(2s);
    ASSERT_TRUE(app->isRunning());
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-full-disk-quit-asked-again")).isEmpty());
    // With room: written, and the quit goes on.
    disk->makeRoom();
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(app->waitForExit(30s)) << app->output().toStdString();
    EXPECT_EQ(app->exitCode(), 0);
    EXPECT_EQ(storeRows(desktop, QStringLiteral("SELECT \"createdLocalOnly\" FROM \"ManagedTrov\";")),
              QStringList{QStringLiteral("0")});

    // The next one is quit without room: the answer is lost here.
    app = std::make_unique<AppProcess>(desktop, *frequentPasses);
    launchSignedIn(desktop, *app);
    createWhileTheDiskFills(QStringLiteral("c+d=e"));
    if (HasFatalFailure())
        return;
    quitAndWaitForTheQuestion(QStringLiteral("e2e-full-disk-quit-question-again"));
    if (HasFatalFailure())
        return;
    desktop.key(QStringLiteral("Tab"));
    desktop.waitUntilQuiet();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-full-disk-quit-anyway")).isEmpty());
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(app->waitForExit(30s)) << app->output().toStdString();
    disk->makeRoom();

    // The next start looks for it on the service, and sends neither again.
    app = std::make_unique<AppProcess>(desktop, *frequentPasses);
    launchSignedIn(desktop, *app);
    ASSERT_TRUE(waitUntil([&] {
        return storeRows(desktop, QStringLiteral("SELECT \"createdLocalOnly\" FROM \"ManagedTrov\";"))
            == QStringList({QStringLiteral("0"), QStringLiteral("0")});
    }, 60s)) << app->output().toStdString();
    const std::size_t listings = service.requestsTo("GET", "/v1/trovs").size();
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("GET", "/v1/trovs").size() >= listings + 2; }, 60s));
    EXPECT_EQ(postsOf(QStringLiteral("a+b=c")), 1);
    EXPECT_EQ(postsOf(QStringLiteral("c+d=e")), 1);
    EXPECT_EQ(items.items().size(), 2u);
    QStringList stored = storedIds(desktop);
    stored.sort();
    QStringList onService;
    for (const auto &item : items.items())
        onService << item.id;
    onService.sort();
    EXPECT_EQ(stored, onService);
    EXPECT_TRUE(app->isRunning());
}

using EmptiedStoreEndToEnd = SignedInEndToEndTest;

// SQLite reads a 0-byte file as an empty database: the start makes a new
// store in it, which the next pass fills with a full listing.
TEST_F(EmptiedStoreEndToEnd, AStoreFileEmptiedBetweenTwoStartsIsListedInFull)
{
    FakeTrovService items(service);
    for (int i = 1; i <= 3; ++i)
        items.addItem(QStringLiteral("item %1").arg(i));
    const auto frequentPasses = resourcesWith({{QStringLiteral("TestIntervalScale"), 0.1}});
    {
        AppProcess app(desktop, *frequentPasses);
        launchSignedIn(desktop, app);
        ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == 3; }, 60s)) << app.output().toStdString();
        // The second pass asks only for later changes: the first one is complete.
        ASSERT_TRUE(waitUntil([&] {
            const auto listings = service.requestsTo("GET", "/v1/trovs");
            return listings.size() >= 2 && listings.back().queryValue("modified_after").has_value();
        }, 60s));
        app.stop();
    }
    ASSERT_TRUE(QFile(storePath(desktop)).resize(0));

    const std::size_t listings = service.requestsTo("GET", "/v1/trovs").size();
    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);
    ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == 3; }, 60s)) << app.output().toStdString();
    const auto requests = service.requestsTo("GET", "/v1/trovs");
    ASSERT_GT(requests.size(), listings);
    EXPECT_FALSE(requests[listings].queryValue("modified_after").has_value())
        << *requests[listings].queryValue("modified_after");
}
