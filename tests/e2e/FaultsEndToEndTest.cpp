// The real application against a service that fails: nothing listens when
// it starts, the item listing drops its connection in the middle of a pass,
// answers 500 and bodies that do not read, and so do the creation and
// change uploads and the recognition of a capture. The user is told where
// a capture failed and nowhere else, the application keeps answering, and
// once the faults clear every local change is at the service once and the
// store holds exactly the account's items.
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>

#include "support/Faults.h"
#include "support/Fixture.h"
#include "support/LabelledImage.h"

namespace {

using Request = LoopbackService::Request;
using Response = LoopbackService::Response;

std::string compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

Response serverError()
{
    return Response::json(R"({"message":"Internal server error"})", 500);
}

// A 200 whose body breaks off.
Response malformedBody()
{
    return Response::json(R"({"id": "trunc)");
}

// The account's items on a loopback service: the listing (100 a page, newest
// change first, "modified_before" for the older pages, "modified_after" for
// the changes since), one item's read, the creation from text, the change
// and the recognition of an image. Faults are queued per endpoint and
// answered in turn before the endpoint works again. A fault changes nothing
// on the account, except a malformed body in answer to a change: its 200
// says the change was made.
class FaultyAccount {
public:
    enum Endpoint { firstPage, olderPage, creation, change, recognition };

    explicit FaultyAccount(LoopbackService &service)
    {
        service.route("*", "/", Response::json("{}"), LoopbackService::Match::Prefix);
        service.route("*", "^/v1/trovs.*", [this](const Request &request) { return handle(request); },
                      LoopbackService::Match::Regex);
    }

    QString add(const QString &text)
    {
        std::lock_guard lock(m_mutex);
        return addLocked(text);
    }
    // An item recognised from a picture: its original and rendered images
    // are at <base>/images/<id>-original.png and -rendered.png.
    QString addRecognised(const QString &text, const QString &base)
    {
        std::lock_guard lock(m_mutex);
        const QString id = addLocked(text);
        QJsonObject images;
        for (const char *kind : {"original", "rendered"}) {
            const QJsonObject picture{{"url", base + "/images/" + id + "-" + kind + ".png"}, {"width", 320}, {"height", 120}};
            images.insert(kind, QJsonObject{{"thumbnail", picture}, {"fullsize", picture}});
        }
        m_items[id].insert("images", images);
        return id;
    }
    // Entries of the first listing page that make no item (an id that is
    // not a text, an entry that is not an object); the others are kept.
    void addMalformedEntries(QJsonArray entries)
    {
        std::lock_guard lock(m_mutex);
        m_malformed = std::move(entries);
    }
    void inject(Endpoint endpoint, std::vector<Response> faults)
    {
        std::lock_guard lock(m_mutex);
        for (Response &fault : faults)
            m_faults[endpoint].push_back(std::move(fault));
    }

    QStringList ids() const
    {
        std::lock_guard lock(m_mutex);
        QStringList ids;
        for (const auto &[id, item] : m_items)
            ids << id;
        return ids;
    }
    QString text(const QString &id) const
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_items.find(id);
        return found == m_items.end() ? QString() : found->second.value(QStringLiteral("text")).toString();
    }
    int faultsInjected() const { return counter(m_injected); }
    int pendingFaults() const
    {
        std::lock_guard lock(m_mutex);
        std::size_t pending = 0;
        for (const auto &[endpoint, faults] : m_faults)
            pending += faults.size();
        return int(pending);
    }
    int creations() const { return counter(m_creations); }
    // The account's items of that text.
    int itemsWithText(const QString &text) const
    {
        std::lock_guard lock(m_mutex);
        int count = 0;
        for (const auto &[id, item] : m_items)
            count += item.value(QStringLiteral("text")).toString() == text;
        return count;
    }
    int changes() const { return counter(m_changes); }
    int recognitions() const { return counter(m_recognitions); }

private:
    int counter(const int &value) const
    {
        std::lock_guard lock(m_mutex);
        return value;
    }

    // Dates move on by a millisecond at least, so no two changes share one.
    QString nextDate()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        m_lastDate = std::max(now, m_lastDate + 1);
        return QDateTime::fromMSecsSinceEpoch(m_lastDate, Qt::UTC).toString(Qt::ISODateWithMs);
    }

    QString addLocked(const QString &text)
    {
        const QString id = QStringLiteral("srv-%1").arg(++m_nextId);
        const QString date = nextDate();
        QJsonObject item{{"id", id}, {"text", text}, {"created_at", date}, {"modified_at", date},
                         {"status", "completed"}, {"is_pending", false}, {"confidence", 0.93}};
        m_items[id] = item;
        return id;
    }

    std::optional<Response> takeFault(Endpoint endpoint)
    {
        auto &faults = m_faults[endpoint];
        if (faults.empty())
            return std::nullopt;
        Response fault = faults.front();
        faults.pop_front();
        ++m_injected;
        return fault;
    }

    Response handle(const Request &request)
    {
        std::lock_guard lock(m_mutex);
        const std::string &path = request.path;
        if (path == "/v1/trovs" && request.method == "GET") {
            const bool older = request.queryValue("modified_before").has_value();
            if (auto fault = takeFault(older ? olderPage : firstPage))
                return *fault;
            return listing(request);
        }
        if (path == "/v1/trovs/text" && request.method == "POST") {
            const auto fault = takeFault(creation);
            if (fault && !isAppliedThenDropped(fault))
                return *fault;
            ++m_creations;
            const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
            const Response made = Response::json(compact(m_items[addLocked(body.value("text").toString())]));
            return fault ? Response::close() : made;
        }
        if (path == "/v1/trovs-multipart" && request.method == "POST") {
            const auto fault = takeFault(recognition);
            if (fault && !isAppliedThenDropped(fault))
                return *fault;
            ++m_recognitions;
            const Response made = Response::json(compact(m_items[addLocked(QStringLiteral("Recognised line"))]));
            return fault ? Response::close() : made;
        }
        if (path.rfind("/v1/trovs/", 0) == 0) {
            const QString id = QString::fromStdString(path.substr(std::string("/v1/trovs/").size()));
            const auto found = m_items.find(id);
            if (found == m_items.end())
                return Response::json(R"({"errors":[{"id":"invalid_trov_id","message":"No such item"}]})", 404);
            if (request.method == "PATCH") {
                std::optional<Response> fault = takeFault(change);
                if (fault && (fault->status >= 300 || fault->closeConnection) && !isAppliedThenDropped(fault))
                    return *fault;
                ++m_changes;
                const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
                found->second.insert("text", body.value("text"));
                found->second.insert("modified_at", nextDate());
                return fault ? *fault : Response::json(compact(found->second));
            }
            return Response::json(compact(found->second));
        }
        return Response::json(R"({"message":"Not found"})", 404);
    }

    Response listing(const Request &request) const
    {
        const int limit = std::stoi(request.queryValue("limit").value_or("100"));
        const auto before = request.queryValue("modified_before");
        const auto after = request.queryValue("modified_after");
        auto date = [](const std::string &text) {
            return QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
        };
        auto modified = [](const QJsonObject &item) {
            return QDateTime::fromString(item.value("modified_at").toString(), Qt::ISODateWithMs);
        };
        std::vector<QJsonObject> selected;
        for (const auto &[id, item] : m_items) {
            if (before && !(modified(item) < date(*before)))
                continue;
            if (after && !(modified(item) > date(*after)))
                continue;
            selected.push_back(item);
        }
        std::sort(selected.begin(), selected.end(),
                  [&](const QJsonObject &a, const QJsonObject &b) { return modified(a) > modified(b); });
        QJsonArray trovs;
        const std::size_t count = std::min<std::size_t>(selected.size(), std::size_t(limit));
        for (std::size_t i = 0; i < count; ++i)
            trovs.append(selected[i]);
        if (!before)
            for (const QJsonValue &entry : m_malformed)
                trovs.append(entry);
        QJsonObject page{{"trovs", trovs}, {"remaining_trovs", 1000}};
        if (selected.size() > count)
            page.insert("pagination", QJsonObject{{"older_query", "modified_before=" +
                                                                      selected[count - 1].value("modified_at").toString()}});
        return Response::json(compact(page));
    }

    mutable std::mutex m_mutex;
    std::map<QString, QJsonObject> m_items;
    QJsonArray m_malformed;
    std::map<Endpoint, std::deque<Response>> m_faults;
    qint64 m_lastDate = 0;
    int m_nextId = 0;
    int m_injected = 0;
    int m_creations = 0;
    int m_changes = 0;
    int m_recognitions = 0;
};

QSet<QString> asSet(const QStringList &list)
{
    return QSet<QString>(list.begin(), list.end());
}

// The store holds the account's items, each once.
::testing::AssertionResult storeMatches(const Desktop &desktop, const FaultyAccount &account)
{
    const QStringList stored = storedIds(desktop);
    const QStringList expected = account.ids();
    if (stored.size() == expected.size() && asSet(stored) == asSet(expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << stored.size() << " stored (" << asSet(stored).size() << " distinct), "
                                         << expected.size() << " at the service";
}

// What a run did, for the record: `faults` names the faults when they did
// not go through the account (a service that was not there).
void printFigures(const char *run, const FaultyAccount &account, int storedBefore, const Desktop &desktop,
                  const LoopbackService &service, const QString &faults = {})
{
    int changeRequests = 0;
    for (const auto &request : service.requests())
        changeRequests += request.method == "PATCH";
    std::cout << "[figures] " << run << ": faults injected "
              << (faults.isEmpty() ? QString::number(account.faultsInjected()) : faults).toStdString()
              << ", items in store before " << storedBefore << " after " << storedCount(desktop)
              << ", items at the service " << account.ids().size() << ", creations applied " << account.creations()
              << " (requests " << service.requestsTo("POST", "/v1/trovs/text").size() << "), changes applied "
              << account.changes() << " (requests " << changeRequests << "), recognitions applied "
              << account.recognitions() << " (requests " << service.requestsTo("POST", "/v1/trovs-multipart").size()
              << ")" << std::endl;
}

// The capture hot key brings up the selection overlay (the process's window
// across the screen); a drag selects a region on it.
bool selectRegion(const Desktop &desktop, const AppProcess &app)
{
    auto overlay = [&] {
        for (quint64 window : app.visibleWindows())
            if (desktop.windowGeometry(window).width() >= 1200)
                return true;
        return false;
    };
    bool shown = false;
    for (int press = 0; press < 10 && !shown; ++press) {
        desktop.key(QStringLiteral("ctrl+super+m"));
        shown = waitUntil(overlay, 2s);
    }
    if (!shown)
        return false;
    desktop.waitUntilQuiet();
    dragRegion(desktop);
    return waitUntil([&] { return !overlay(); }, 10s);
}

// The popover that shows a failure: the process's one mapped window
// narrower than the screen.
std::optional<QRect> popover(const Desktop &desktop, const AppProcess &app)
{
    for (quint64 window : app.visibleWindows()) {
        const QRect frame = desktop.windowGeometry(window);
        if (frame.width() > 200 && frame.width() < 1200)
            return frame;
    }
    return std::nullopt;
}

// The editor's hot key opens the main window on the editor; the text typed
// into it is saved as a new item with Shift-Return.
void createInEditor(Desktop &desktop, AppProcess &app, const QString &text, int storedAfter)
{
    bool opened = false;
    for (int press = 0; press < 10 && !opened; ++press) {
        desktop.key(QStringLiteral("ctrl+super+n"));
        opened = waitUntil([&] { return popover(desktop, app).has_value(); }, 2s);
    }
    ASSERT_TRUE(opened) << app.output().toStdString();
    desktop.waitUntilQuiet();
    const QRect window = *popover(desktop, app);
    desktop.click(QPoint(window.left() + 200, window.top() + 120));
    desktop.waitUntilQuiet();
    desktop.type(text);
    desktop.waitUntilQuiet();
    desktop.key(QStringLiteral("shift+Return"));
    ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == storedAfter; }, 15s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
}

// A link's blue text around that point of the window (from its top left).
bool showsLinkAt(const Desktop &desktop, const std::optional<QRect> &window, const QPoint &point)
{
    if (!window)
        return false;
    const QImage screen = desktop.grab();
    const QPoint centre = window->topLeft() + point;
    for (int y = centre.y() - 6; y <= centre.y() + 6; ++y)
        for (int x = centre.x() - 30; x <= centre.x() + 30; ++x) {
            const QColor colour = screen.valid(x, y) ? screen.pixelColor(x, y) : QColor();
            if (colour.isValid() && colour.blue() > 200 && colour.red() < 120 && colour.green() < 200)
                return true;
        }
    return false;
}

// A click on the empty desktop closes the popover.
bool closePopover(const Desktop &desktop, const AppProcess &app)
{
    desktop.click(QPoint(150, 700));
    return waitUntil([&] { return !popover(desktop, app).has_value(); }, 15s);
}

// The tray icon still opens a window: the application answers.
::testing::AssertionResult answers(Desktop &desktop, const AppProcess &app)
{
    if (!app.isRunning())
        return ::testing::AssertionFailure() << "the application ended";
    if (!popover(desktop, app)) {
        const auto icons = desktop.trayIconsOf(app.pid());
        if (icons.isEmpty())
            return ::testing::AssertionFailure() << "no status item";
        desktop.click(desktop.windowGeometry(icons.first()).center());
    }
    if (!waitUntil([&] { return popover(desktop, app).has_value(); }, 15s))
        return ::testing::AssertionFailure() << "no window came up";
    return ::testing::AssertionSuccess();
}

} // namespace

// Each case but the first has the fixture's desktop and service; the
// service's items and faults are the case's own.
using FaultsEndToEnd = EndToEndTest;
using FaultsSignedOutEndToEnd = ServiceEndToEndTest;
using FaultsSignedInEndToEnd = SignedInEndToEndTest;

// Nothing listens on the service's port when the application starts: a new
// item is kept locally, a capture shows the network failure, and once the
// service comes up on that port the next passes upload the item once and
// bring the account's items.
TEST_F(FaultsEndToEnd, UnreachableAtStartKeepsTheLocalItemAndUploadsItOnceTheServiceIsUp)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.failure().toStdString();
    std::uint16_t port = 0;
    {
        LoopbackService probe;
        port = probe.port();
    } // nothing listens there any more
    TestResources resources(QStringLiteral("http://127.0.0.1:%1").arg(port));
    ASSERT_TRUE(resources.isValid());
    ASSERT_NO_FATAL_FAILURE(storeEarlierSession(desktop));

    AppProcess app(desktop, resources);
    QElapsedTimer downFor;
    downFor.start();
    ASSERT_NO_FATAL_FAILURE(launchSignedIn(desktop, app));
    ASSERT_NO_FATAL_FAILURE(createInEditor(desktop, app, QStringLiteral("Written while offline"), 1));
    const QStringList localIds = storedIds(desktop);
    ASSERT_EQ(localIds.size(), 1);
    desktop.screenshot(QStringLiteral("e2e-faults-offline-item"));

    // The capture fails: the popover shows the failure and closes by itself.
    EXPECT_TRUE(closePopover(desktop, app));
    ASSERT_TRUE(selectRegion(desktop, app)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return popover(desktop, app).has_value(); }, 20s)) << app.output().toStdString();
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-faults-unreachable-capture")).isEmpty());
    EXPECT_EQ(storedIds(desktop), localIds) << "the failed capture stores nothing, the new item stays";
    EXPECT_TRUE(waitUntil([&] { return !popover(desktop, app).has_value(); }, 20s)) << "the failure closes by itself";

    // The service comes up on that port with two items of the account.
    LoopbackService service(port);
    const qint64 downSeconds = downFor.elapsed() / 1000;
    FaultyAccount account(service);
    account.add(QStringLiteral("From another device"));
    account.add(QStringLiteral("Older note"));
    const int before = storedCount(desktop);
    ASSERT_TRUE(answers(desktop, app)); // an open window keeps the passes 10 s apart
    ASSERT_TRUE(waitUntil([&] { return account.creations() == 1 && bool(storeMatches(desktop, account)); }, 60s))
        << storeMatches(desktop, account).message() << app.output().toStdString();
    EXPECT_EQ(account.ids().size(), 3);
    EXPECT_FALSE(storedIds(desktop).contains(localIds.first())) << "the local item now has the service's id";
    const auto listings = service.requestsTo("GET", "/v1/trovs").size();
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("GET", "/v1/trovs").size() > listings; }, 70s));
    ASSERT_TRUE(desktop.waitUntilQuiet()); // the pass that listed has stored what it read
    EXPECT_EQ(service.requestsTo("POST", "/v1/trovs/text").size(), 1u) << "uploaded once";
    EXPECT_TRUE(storeMatches(desktop, account));
    desktop.screenshot(QStringLiteral("e2e-faults-unreachable-recovered"));
    printFigures("unreachable at start", account, before, desktop, service,
                 QStringLiteral("the service down for %1 s: 1 capture and every pass refused")
                     .arg(downSeconds));
    EXPECT_TRUE(app.isRunning());
}

// The listing fails on the first page with a 500 and then a body that does
// not read, and the second page drops its connection once: the user sees
// nothing of it, a window still answers, and after the later pass every
// item is stored once; the malformed entries of a page are skipped alone.
TEST_F(FaultsSignedInEndToEnd, ListingFaultsAreRetriedUntilEveryItemIsStoredOnce)
{
    FaultyAccount account(service);
    for (int i = 1; i <= 150; ++i)
        account.add(QStringLiteral("item %1").arg(i));
    account.addMalformedEntries(QJsonArray{QJsonObject{{"id", 7}, {"text", "an id that is a number"}}, "not an item"});
    account.inject(FaultyAccount::firstPage, {serverError(), malformedBody()});
    account.inject(FaultyAccount::olderPage, {Response::close()});

    AppProcess app(desktop, resources);
    ASSERT_NO_FATAL_FAILURE(launchSignedIn(desktop, app));
    // The first pass meets the 500: nothing is shown for it.
    ASSERT_TRUE(waitUntil([&] { return account.faultsInjected() >= 1; }, 30s)) << app.output().toStdString();
    ASSERT_TRUE(desktop.waitUntilQuiet()); // the pass has met the 500 and ended
    EXPECT_TRUE(app.visibleWindows().isEmpty()) << "a failed listing shows nothing";
    const int before = storedCount(desktop);
    // The user opens the main window: the application answers, and with a
    // window open the passes come every 10 s.
    ASSERT_TRUE(answers(desktop, app));
    // Room for the background cadence (60 s) as well, should the window
    // lose its activation on a loaded machine.
    ASSERT_TRUE(waitUntil([&] { return account.pendingFaults() == 0; }, 200s)) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return bool(storeMatches(desktop, account)); }, 60s))
        << storeMatches(desktop, account).message() << app.output().toStdString();
    const auto listings = service.requestsTo("GET", "/v1/trovs").size();
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("GET", "/v1/trovs").size() > listings; }, 70s));
    ASSERT_TRUE(desktop.waitUntilQuiet()); // the pass that listed has stored what it read
    EXPECT_TRUE(storeMatches(desktop, account)) << storeMatches(desktop, account).message();
    EXPECT_EQ(storedCount(desktop), 150);
    EXPECT_TRUE(answers(desktop, app));
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-faults-listing-recovered")).isEmpty());
    printFigures("listing: 500, malformed body, dropped second page; 2 entries of each first page make no item",
                 account, before, desktop, service);
    EXPECT_TRUE(service.requestsTo("POST", "/v1/trovs/text").empty());
}

// A creation upload, a capture's recognition and a change upload each meet
// a 500 and then a body that does not read: the two failed captures show
// their failure in the popover, the uploads show nothing and are sent again
// by the next passes, and in the end the new item and the change are each
// at the service once.
TEST_F(FaultsSignedInEndToEnd, UploadAndRecognitionFaultsAreShownWhereTheyShouldAndNothingIsLost)
{
    FaultyAccount account(service);
    account.add(QStringLiteral("Already there"));
    account.inject(FaultyAccount::creation, {serverError(), malformedBody()});
    account.inject(FaultyAccount::recognition, {serverError(), malformedBody()});

    AppProcess app(desktop, resources);
    ASSERT_NO_FATAL_FAILURE(launchSignedIn(desktop, app));
    ASSERT_TRUE(waitUntil([&] { return bool(storeMatches(desktop, account)); }, 30s)) << app.output().toStdString();
    const int before = storedCount(desktop);

    ASSERT_NO_FATAL_FAILURE(createInEditor(desktop, app, QStringLiteral("Typed note"), 2));
    EXPECT_TRUE(closePopover(desktop, app));

    // Two captures fail, each shown in the popover; the third is stored.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const auto recognitions = service.requestsTo("POST", "/v1/trovs-multipart").size();
        ASSERT_TRUE(waitUntil([&] { return !popover(desktop, app).has_value(); }, 20s));
        ASSERT_TRUE(selectRegion(desktop, app)) << app.output().toStdString();
        ASSERT_TRUE(waitUntil([&] { return service.requestsTo("POST", "/v1/trovs-multipart").size() > recognitions; },
                              20s))
            << app.output().toStdString();
        ASSERT_TRUE(waitUntil([&] { return popover(desktop, app).has_value(); }, 20s)) << app.output().toStdString();
        EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-faults-recognition-%1").arg(attempt)).isEmpty());
        if (attempt < 3) {
            EXPECT_TRUE(waitUntil([&] { return !popover(desktop, app).has_value(); }, 20s))
                << "a failure closes by itself";
        }
    }
    ASSERT_EQ(account.recognitions(), 1);
    const QString recognised = account.ids().last();
    ASSERT_TRUE(waitUntil([&] { return storedIds(desktop).contains(recognised); }, 20s)) << app.output().toStdString();

    // The new item reaches the service once, after the two failed uploads.
    ASSERT_TRUE(waitUntil([&] { return account.creations() == 1 && bool(storeMatches(desktop, account)); }, 200s))
        << storeMatches(desktop, account).message() << app.output().toStdString();

    // The recognised item, shown in the result window, is changed in its
    // editor: Return opens it, Shift-Return saves.
    account.inject(FaultyAccount::change, {serverError(), malformedBody()});
    ASSERT_TRUE(answers(desktop, app));
    desktop.waitUntilQuiet();
    desktop.key(QStringLiteral("Return"));
    desktop.waitUntilQuiet();
    desktop.key(QStringLiteral("ctrl+End"));
    desktop.type(QStringLiteral(" checked"));
    desktop.waitUntilQuiet();
    desktop.screenshot(QStringLiteral("e2e-faults-change-typed"));
    desktop.key(QStringLiteral("shift+Return"));
    ASSERT_TRUE(waitUntil([&] { return account.changes() == 1; }, 200s)) << app.output().toStdString();
    EXPECT_TRUE(account.text(recognised).endsWith(QStringLiteral(" checked"))) << account.text(recognised).toStdString();
    const auto listings = service.requestsTo("GET", "/v1/trovs").size();
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("GET", "/v1/trovs").size() > listings; }, 70s));
    ASSERT_TRUE(desktop.waitUntilQuiet()); // the pass that listed has stored what it read
    EXPECT_EQ(account.creations(), 1);
    EXPECT_EQ(account.changes(), 1);
    EXPECT_EQ(service.requestsTo("POST", "/v1/trovs/text").size(), 3u) << "two faults, then the one upload";
    EXPECT_TRUE(storeMatches(desktop, account)) << storeMatches(desktop, account).message();
    EXPECT_TRUE(answers(desktop, app));
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-faults-uploads-recovered")).isEmpty());
    printFigures("creation, recognition and change: 500 and malformed body each", account, before, desktop, service);
}

// Every upload that is not repeatable, twice: once its connection drops
// before the service acts on it (nothing made: the user or the next pass
// sends it again), once the service acts and the answer is lost (made once,
// and nothing follows that makes it twice). The figures of each are printed.
TEST_F(FaultsSignedInEndToEnd, DroppedConnectionsSendNothingTwiceAndMakeNoItemTwice)
{
    FaultyAccount account(service);
    account.add(QStringLiteral("Already there"));
    const auto scaled = resourcesWith({{QStringLiteral("TestIntervalScale"), 0.05}});

    AppProcess app(desktop, *scaled);
    ASSERT_NO_FATAL_FAILURE(launchSignedIn(desktop, app));
    ASSERT_TRUE(waitUntil([&] { return bool(storeMatches(desktop, account)); }, 30s)) << app.output().toStdString();
    auto listings = [&] { return service.requestsTo("GET", "/v1/trovs").size(); };
    // Two later passes have run (each lists the items).
    auto twoPassesLater = [&] {
        const auto seen = listings();
        return waitUntil([&] { return listings() >= seen + 2; }, 60s);
    };
    struct Figures {
        std::string request, fault;
        std::size_t sent;
        int applied, items;
    };
    std::vector<Figures> figures;

    // A capture's recognition: the failure is shown; after the drop the
    // user captures again.
    for (const bool applied : {false, true}) {
        const std::size_t sentBefore = service.requestsTo("POST", "/v1/trovs-multipart").size();
        const int appliedBefore = account.recognitions();
        const int itemsBefore = account.itemsWithText(QStringLiteral("Recognised line"));
        account.inject(FaultyAccount::recognition, {droppedConnection(applied)});
        for (int capture = 0; capture < (applied ? 1 : 2); ++capture) {
            const auto sent = service.requestsTo("POST", "/v1/trovs-multipart").size();
            if (popover(desktop, app)) {
                ASSERT_TRUE(closePopover(desktop, app));
            }
            ASSERT_TRUE(selectRegion(desktop, app)) << app.output().toStdString();
            ASSERT_TRUE(waitUntil([&] { return service.requestsTo("POST", "/v1/trovs-multipart").size() > sent; }, 20s))
                << app.output().toStdString();
            ASSERT_TRUE(waitUntil([&] { return popover(desktop, app).has_value(); }, 20s)) << app.output().toStdString();
            desktop.waitUntilQuiet();
            if (capture == 0) {
                EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-faults-dropped-recognition-%1")
                                                    .arg(applied ? QStringLiteral("applied") : QStringLiteral("before")))
                                 .isEmpty());
            }
        }
        ASSERT_TRUE(twoPassesLater()) << app.output().toStdString();
        figures.push_back({"recognition (capture)", applied ? "applied, answer dropped" : "dropped before applied",
                           service.requestsTo("POST", "/v1/trovs-multipart").size() - sentBefore,
                           account.recognitions() - appliedBefore,
                           account.itemsWithText(QStringLiteral("Recognised line")) - itemsBefore});
        EXPECT_EQ(figures.back().items, 1);
        EXPECT_EQ(figures.back().sent, applied ? 1u : 2u) << "one request per capture";
        ASSERT_TRUE(waitUntil([&] { return bool(storeMatches(desktop, account)); }, 30s))
            << storeMatches(desktop, account).message();
    }
    if (popover(desktop, app)) {
        ASSERT_TRUE(closePopover(desktop, app));
    }

    // A new item typed in the editor, uploaded by the passes: one whose
    // answer was lost is found among the listed items, not sent again.
    for (const bool applied : {false, true}) {
        const QString text = applied ? QStringLiteral("Typed, answer lost") : QStringLiteral("Typed, dropped");
        const std::size_t sentBefore = service.requestsTo("POST", "/v1/trovs/text").size();
        const int appliedBefore = account.creations();
        account.inject(FaultyAccount::creation, {droppedConnection(applied)});
        ASSERT_NO_FATAL_FAILURE(createInEditor(desktop, app, text, storedCount(desktop) + 1));
        EXPECT_TRUE(closePopover(desktop, app));
        ASSERT_TRUE(waitUntil([&] { return account.creations() > appliedBefore; }, 90s)) << app.output().toStdString();
        ASSERT_TRUE(twoPassesLater()) << app.output().toStdString();
        ASSERT_TRUE(waitUntil([&] { return bool(storeMatches(desktop, account)); }, 30s))
            << storeMatches(desktop, account).message();
        figures.push_back({"creation (POST /v1/trovs/text)", applied ? "applied, answer dropped" : "dropped before applied",
                           service.requestsTo("POST", "/v1/trovs/text").size() - sentBefore,
                           account.creations() - appliedBefore, account.itemsWithText(text)});
        EXPECT_EQ(figures.back().items, 1);
        EXPECT_EQ(figures.back().applied, 1);
        EXPECT_EQ(figures.back().sent, applied ? 1u : 2u);
    }

    // A change saved in the result window's editor, sent by the pass: one
    // dropped before the service acts on it goes out again with the next
    // pass; one whose answer was lost may go out again, which sets the same
    // text once more and makes no item.
    auto changeRequests = [&] {
        std::size_t sent = 0;
        for (const auto &request : service.requests())
            sent += request.method == "PATCH";
        return sent;
    };
    for (const bool applied : {false, true}) {
        const QString suffix = applied ? QStringLiteral(" kept") : QStringLiteral(" again");
        const std::size_t sentBefore = changeRequests();
        const int appliedBefore = account.changes();
        const int itemsBefore = static_cast<int>(account.ids().size());
        account.inject(FaultyAccount::change, {droppedConnection(applied)});
        ASSERT_TRUE(answers(desktop, app));
        desktop.waitUntilQuiet();
        desktop.key(QStringLiteral("Return"));
        desktop.waitUntilQuiet();
        desktop.key(QStringLiteral("ctrl+End"));
        desktop.type(suffix);
        desktop.waitUntilQuiet();
        desktop.key(QStringLiteral("shift+Return"));
        ASSERT_TRUE(waitUntil([&] { return account.changes() > appliedBefore; }, 90s)) << app.output().toStdString();
        ASSERT_TRUE(twoPassesLater()) << app.output().toStdString();
        ASSERT_TRUE(waitUntil([&] { return bool(storeMatches(desktop, account)); }, 30s))
            << storeMatches(desktop, account).message();
        int edited = 0;
        for (const QString &id : account.ids())
            edited += account.text(id).endsWith(suffix);
        figures.push_back({"change (PATCH /v1/trovs/<id>)", applied ? "applied, answer dropped" : "dropped before applied",
                           changeRequests() - sentBefore, account.changes() - appliedBefore, edited});
        EXPECT_EQ(edited, 1) << "the edit reached one item";
        EXPECT_EQ(static_cast<int>(account.ids().size()), itemsBefore) << "a change makes no item";
        if (!applied) {
            EXPECT_EQ(figures.back().applied, 1);
        }
        EXPECT_LE(figures.back().sent, 2u) << "one request per pass";
        if (popover(desktop, app)) {
            EXPECT_TRUE(closePopover(desktop, app));
        }
    }

    std::cout << "[figures] request | fault | sent | applied | items made" << std::endl;
    for (const Figures &f : figures)
        std::cout << "[figures] " << f.request << " | " << f.fault << " | " << f.sent << " | " << f.applied << " | "
                  << f.items << std::endl;
    EXPECT_TRUE(answers(desktop, app));
}

// The sign-in and the log-out, each once dropped before the service acts on
// it and once acted on with the answer lost: the try fails where the user
// sees it, nothing is sent again by itself, and the user's next try goes
// through. The figures of each are printed.
TEST_F(FaultsSignedOutEndToEnd, SignInAndLogOutGoOutOncePerTryOfTheUser)
{
    FaultyAccount account(service);
    account.add(QStringLiteral("Already there"));
    service.route("POST", "/v1/user/logins", Response::json(R"({"id":"process-e2e"})"));
    service.route("POST", "/v1/sso/check", Response::json(R"({"sso_enabled":false})"));
    const std::string token = "faults-token";
    FaultyEndpoint login(service, "/v1/user/login", Response::json(R"({"token":"faults-token"})"));
    FaultyEndpoint logout(service, "/v1/user/logout", Response::json("{}"));
    const auto scaled = resourcesWith({{QStringLiteral("TestIntervalScale"), 0.05}});
    AppProcess app(desktop, *scaled);
    ASSERT_TRUE(app.start());
    const auto signedIn = [&] { return desktop.secret(kBundle, QStringLiteral("accessToken")) == QString::fromStdString(token); };
    const auto signedOut = [&] { return !desktop.secret(kBundle, QStringLiteral("accessToken")).has_value(); };

    struct Figures {
        std::string request, fault;
        std::size_t sent;
        int applied;
    };
    std::vector<Figures> figures;
    for (const bool applied : {false, true}) {
        const std::string fault = applied ? "applied, answer dropped" : "dropped before applied";
        const std::string kind = applied ? "applied" : "before";

        // Sign-in: the address and password typed on the login popover.
        const std::size_t loginsBefore = service.requestsTo("POST", "/v1/user/login").size();
        const int signInsBefore = login.applied();
        login.inject(droppedConnection(applied));
        ASSERT_TRUE(waitUntil([&] { return popover(desktop, app).has_value(); }, 30s)) << app.output().toStdString();
        desktop.waitUntilQuiet();
        desktop.key(QStringLiteral("ctrl+a"));
        desktop.type(QStringLiteral("ada@example.com"));
        desktop.key(QStringLiteral("Tab"));
        desktop.key(QStringLiteral("ctrl+a"));
        desktop.type(QStringLiteral("correct horse"));
        desktop.key(QStringLiteral("Return"));
        ASSERT_TRUE(waitUntil([&] { return service.requestsTo("POST", "/v1/user/login").size() > loginsBefore; }, 20s))
            << app.output().toStdString();
        // The try has ended in the connection notice, with its link back.
        ASSERT_TRUE(waitUntil([&] { return showsLinkAt(desktop, popover(desktop, app), QPoint(179, 296)); }, 20s))
            << desktop.screenshot(QString::fromStdString("e2e-faults-sign-in-no-notice-" + kind)).toStdString();
        EXPECT_FALSE(desktop.screenshot(QString::fromStdString("e2e-faults-sign-in-" + kind)).isEmpty());
        EXPECT_EQ(service.requestsTo("POST", "/v1/user/login").size(), loginsBefore + 1) << "sent once, not again by itself";
        EXPECT_FALSE(signedIn());
        // The user goes back (the link under the connection notice), types
        // the password's last letter again (the button waits for an edit)
        // and tries again.
        const QRect window = *popover(desktop, app);
        desktop.click(window.topLeft() + QPoint(179, 296));
        desktop.waitUntilQuiet();
        desktop.click(window.topLeft() + QPoint(300, 195));
        desktop.key(QStringLiteral("End"));
        desktop.key(QStringLiteral("BackSpace"));
        desktop.type(QStringLiteral("e"));
        desktop.waitUntilQuiet();
        desktop.key(QStringLiteral("Return"));
        ASSERT_TRUE(waitUntil(signedIn, 20s))
            << service.requestsTo("POST", "/v1/user/login").size() - loginsBefore << " sent; "
            << desktop.screenshot(QString::fromStdString("e2e-faults-sign-in-again-" + kind)).toStdString();
        figures.push_back({"sign-in (POST /v1/user/login)", fault,
                           service.requestsTo("POST", "/v1/user/login").size() - loginsBefore,
                           login.applied() - signInsBefore});
        EXPECT_EQ(figures.back().sent, 2u) << "one request per try";
        ASSERT_TRUE(waitUntil([&] { return bool(storeMatches(desktop, account)); }, 30s))
            << storeMatches(desktop, account).message();

        // Log-out, from the popover's status menu (second from its bottom).
        const std::size_t logoutsBefore = service.requestsTo("POST", "/v1/user/logout").size();
        const int logOutsBefore = logout.applied();
        logout.inject(droppedConnection(applied));
        const auto logOut = [&] {
            ASSERT_TRUE(answers(desktop, app));
            desktop.waitUntilQuiet();
            const QRect window = *popover(desktop, app);
            desktop.click(QPoint(window.right() - 26, window.top() + 34));
            desktop.waitUntilQuiet();
            desktop.key(QStringLiteral("Up"));
            desktop.key(QStringLiteral("Up"));
            desktop.key(QStringLiteral("Return"));
        };
        ASSERT_NO_FATAL_FAILURE(logOut());
        ASSERT_TRUE(waitUntil([&] { return service.requestsTo("POST", "/v1/user/logout").size() > logoutsBefore; }, 20s))
            << app.output().toStdString();
        // The failure is told in the popover, in place of the menu's window.
        ASSERT_TRUE(waitUntil([&] {
            const auto shown = popover(desktop, app);
            return shown && shown->height() < 200;
        }, 20s)) << desktop.screenshot(QString::fromStdString("e2e-faults-log-out-no-failure-" + kind)).toStdString();
        EXPECT_FALSE(desktop.screenshot(QString::fromStdString("e2e-faults-log-out-" + kind)).isEmpty());
        EXPECT_EQ(service.requestsTo("POST", "/v1/user/logout").size(), logoutsBefore + 1) << "sent once, not again by itself";
        EXPECT_TRUE(signedIn()) << "a log-out that was not answered keeps the session";
        // The user closes what told them and logs out again.
        desktop.key(QStringLiteral("Return"));
        desktop.waitUntilQuiet();
        if (popover(desktop, app)) {
            ASSERT_TRUE(closePopover(desktop, app));
        }
        ASSERT_NO_FATAL_FAILURE(logOut());
        ASSERT_TRUE(waitUntil(signedOut, 20s)) << app.output().toStdString();
        figures.push_back({"log-out (POST /v1/user/logout)", fault,
                           service.requestsTo("POST", "/v1/user/logout").size() - logoutsBefore,
                           logout.applied() - logOutsBefore});
        EXPECT_EQ(figures.back().sent, 2u) << "one request per try";
    }
    std::cout << "[figures] request | fault | sent (two tries of the user) | applied" << std::endl;
    for (const Figures &f : figures)
        std::cout << "[figures] " << f.request << " | " << f.fault << " | " << f.sent << " | " << f.applied << std::endl;
    EXPECT_TRUE(answers(desktop, app));
}

// The support form, sent by a signed-out user, once dropped before the
// service acts on it and once acted on with the answer lost: the failure is
// shown, the form stays as it was, nothing is sent again by itself, and the
// user's second press of Send goes through.
TEST_F(FaultsSignedOutEndToEnd, TheSupportFormGoesOutOncePerPressOfSend)
{
    FaultyEndpoint form(service, "/send-email", Response::json(R"({"status":"sent"})"));
    const auto withFeedbackUrl = resourcesWith({{QStringLiteral("FeedbackEmailURL"), service.baseUrl() + "/send-email"}});
    AppProcess app(desktop, *withFeedbackUrl);
    ASSERT_TRUE(app.start());
    const QString title = QStringLiteral("Trov Support and Feedback");
    const auto sent = [&] { return service.requestsTo("POST", "/send-email").size(); };

    for (const bool applied : {false, true}) {
        const std::string kind = applied ? "applied" : "before";
        const std::size_t sentBefore = sent();
        const int appliedBefore = form.applied();
        form.inject(droppedConnection(applied));
        // The form from the login popover's status menu; name, address and
        // description typed; the keyboard goes from the description to
        // Cancel, then to Send.
        if (applied) { // the login popover again, from the tray icon
            ASSERT_TRUE(answers(desktop, app));
        }
        ASSERT_TRUE(openLoginStatusMenu(desktop, app)) << app.output().toStdString();
        desktop.key(QStringLiteral("Down"));
        desktop.key(QStringLiteral("Return"));
        ASSERT_TRUE(waitUntil([&] { return windowNamed(desktop, app, title).has_value(); }, 15s))
            << app.output().toStdString();
        desktop.waitUntilQuiet();
        desktop.type(QStringLiteral("Ada"));
        desktop.key(QStringLiteral("Tab"));
        desktop.type(QStringLiteral("ada@example.com"));
        desktop.key(QStringLiteral("Tab"));
        desktop.type(QStringLiteral("Sent once, please."));
        desktop.key(QStringLiteral("Tab"));
        desktop.key(QStringLiteral("Tab"));
        desktop.key(QStringLiteral("space"));
        ASSERT_TRUE(waitUntil([&] { return sent() > sentBefore; }, 15s)) << app.output().toStdString();
        ASSERT_TRUE(waitUntil([&] { return windowsNamed(desktop, app, title) == 2; }, 30s)) << "the result sheet";
        EXPECT_FALSE(desktop.screenshot(QString::fromStdString("e2e-faults-support-form-" + kind)).isEmpty());
        EXPECT_EQ(sent(), sentBefore + 1) << "sent once, not again by itself";
        EXPECT_TRUE(windowNamed(desktop, app, title).has_value()) << "the form stays for another try";
        // The failure's Ok, then a click on Send (at the form's bottom right).
        desktop.key(QStringLiteral("Return"));
        ASSERT_TRUE(waitUntil([&] { return windowsNamed(desktop, app, title) == 1; }, 10s));
        const QRect window = desktop.windowGeometry(*windowNamed(desktop, app, title));
        desktop.click(window.topLeft() + QPoint(454, 530));
        ASSERT_TRUE(waitUntil([&] { return sent() > sentBefore + 1; }, 15s))
            << desktop.screenshot(QString::fromStdString("e2e-faults-support-form-again-" + kind)).toStdString();
        ASSERT_TRUE(waitUntil([&] { return windowsNamed(desktop, app, title) == 2; }, 30s)) << "the result sheet";
        // The success's Ok closes the form.
        desktop.key(QStringLiteral("Return"));
        EXPECT_TRUE(waitUntil([&] { return !windowNamed(desktop, app, title).has_value(); }, 10s));
        EXPECT_EQ(sent(), sentBefore + 2);
        EXPECT_EQ(form.applied() - appliedBefore, applied ? 2 : 1);
        std::cout << "[figures] support form (POST /send-email) | "
                  << (applied ? "applied, answer dropped" : "dropped before applied") << " | " << sent() - sentBefore
                  << " sent in two presses of Send | " << form.applied() - appliedBefore << " applied" << std::endl;
    }
}

// A thumbs-up on a recognised item, its upload by the next pass once
// dropped before the service takes it and once taken with the answer lost.
// The service offers no way to ask whether it has a verdict, so one whose
// answer never came counts as sent: it is never sent twice, at the cost of
// the verdict the dropped connection lost.
TEST_F(FaultsSignedInEndToEnd, AnOCRVerdictWhoseAnswerWasLostIsNeverSentTwice)
{
    FaultyAccount account(service);
    account.addRecognised(QStringLiteral("Older line"), service.baseUrl());
    account.addRecognised(QStringLiteral("Newer line"), service.baseUrl());
    service.route("GET", "/images/", labelledImage(QColor(Qt::white), QStringLiteral("a+b")), LoopbackService::Match::Prefix);
    FaultyEndpoint verdicts(service, "/v1/user/ocr_feedback", Response::json("{}"));
    const auto scaled = resourcesWith({{QStringLiteral("TestIntervalScale"), 0.05}});
    AppProcess app(desktop, *scaled);
    ASSERT_NO_FATAL_FAILURE(launchSignedIn(desktop, app));
    ASSERT_TRUE(waitUntil([&] { return bool(storeMatches(desktop, account)); }, 30s)) << app.output().toStdString();
    const auto sent = [&] { return service.requestsTo("POST", "/v1/user/ocr_feedback").size(); };
    const auto listings = [&] { return service.requestsTo("GET", "/v1/trovs").size(); };

    // The newest item of the history in the popover.
    ASSERT_TRUE(answers(desktop, app));
    desktop.waitUntilQuiet();
    QRect window = *popover(desktop, app);
    desktop.click(QPoint(window.left() + 180, window.top() + 250));
    desktop.waitUntilQuiet();
    for (const bool applied : {false, true}) {
        const std::string kind = applied ? "applied" : "before";
        verdicts.inject(droppedConnection(applied));
        if (applied) { // the older item, with the toolbar's previous button
            desktop.click(QPoint(window.left() + 55, window.top() + 33));
            desktop.waitUntilQuiet();
        }
        ASSERT_TRUE(popover(desktop, app)) << app.output().toStdString();
        window = *popover(desktop, app);
        const std::size_t sentBefore = sent();
        const int appliedBefore = verdicts.applied();
        desktop.click(QPoint(window.left() + 29, window.bottom() - 21)); // thumbs-up
        // The question after a verdict, centred on the screen: yes.
        desktop.waitUntilQuiet();
        desktop.click(QPoint(779, 467));
        ASSERT_TRUE(waitUntil([&] { return sent() > sentBefore; }, 60s))
            << desktop.screenshot(QString::fromStdString("e2e-faults-verdict-" + kind)).toStdString();
        // Two later passes have run.
        const auto seen = listings();
        ASSERT_TRUE(waitUntil([&] { return listings() >= seen + 2; }, 60s)) << app.output().toStdString();
        EXPECT_EQ(sent(), sentBefore + 1) << "never sent twice";
        EXPECT_EQ(verdicts.applied() - appliedBefore, applied ? 1 : 0);
        std::cout << "[figures] OCR verdict (POST /v1/user/ocr_feedback) | "
                  << (applied ? "applied, answer dropped" : "dropped before applied") << " | " << sent() - sentBefore
                  << " sent | " << verdicts.applied() - appliedBefore << " applied" << std::endl;
    }
    EXPECT_TRUE(answers(desktop, app));
}
