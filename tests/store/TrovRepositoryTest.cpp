// The repository's own operations: search, the history's navigation (items
// of one second and a search's list), changes and removals of searched
// items, delete-all, the count of items not uploaded.
#include <gtest/gtest.h>

#include <future>

#include <QJsonArray>
#include <QJsonDocument>

#include "SyncHarness.h"
#include "foundation/ImageEncoding.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"

using namespace vtt;
using namespace vtt::test;
using Response = LoopbackService::Response;

namespace {

std::string searchAnswer(const std::vector<std::pair<QString, double>> &hits)
{
    QJsonArray list;
    for (const auto &[id, score] : hits)
        list.append(QJsonObject{{"_score", score},
                                {"_source", QJsonObject{{"id", id},
                                                        {"text", "hit " + id},
                                                        {"created_at", "2026-02-01T10:00:00Z"},
                                                        {"modified_at", "2026-02-01T10:00:00Z"}}}});
    return QJsonDocument(QJsonObject{{"hits", list}, {"max_score", 3.0}, {"results", int(hits.size())}})
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

QStringList repositoryIds(const QList<Trov> &trovs)
{
    QStringList ids;
    for (const Trov &trov : trovs)
        ids << trov.id;
    return ids;
}

class TrovRepositoryTest : public ::testing::Test {
protected:
    SyncHarness h;
    TrovRepository &repository() { return *h.repository; }

    // Searches and waits for the accepted answer.
    QList<Trov> search(const QString &query)
    {
        std::optional<QList<Trov>> result;
        repository().searchTrovs(query, 0, [&](const QString &, const std::optional<SearchTrovsResult> &,
                                               const QList<Trov> &trovs, const std::optional<TrovApiError> &) {
            result = trovs;
        });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(QList<Trov>{});
    }
};

} // namespace

TEST_F(TrovRepositoryTest, SearchHitsAreOrderedByScoreAndTheAnswerIsKeptAsGiven)
{
    h.loopback.route("POST", "/v1/search/trovs", Response::json(searchAnswer({{"x", 1.0}, {"y", 3.0}, {"z", 3.0}})));
    EXPECT_EQ(repositoryIds(search("q")), QStringList({"y", "z", "x"}));
    EXPECT_EQ(repositoryIds(repository().searchedTrovs()), QStringList({"y", "z", "x"}));
    ASSERT_TRUE(repository().lastSearch());
    QStringList kept;
    for (const auto &hit : repository().lastSearch()->hits)
        kept << hit.id;
    EXPECT_EQ(kept, QStringList({"x", "y", "z"}));
    for (const Trov &trov : repository().searchedTrovs()) {
        EXPECT_TRUE(trov.isSearched);
        EXPECT_EQ(trov.searchQuery, "q");
    }
}

TEST_F(TrovRepositoryTest, OnlyTheLatestQueryIsAnsweredAndAClearDropsTheRunningSearch)
{
    h.loopback.route("POST", "/v1/search/trovs", [](const LoopbackService::Request &request) {
        const bool slow = request.body.find("\"a\"") != std::string::npos;
        Response answer = Response::json(searchAnswer({{slow ? "a1" : "b1", 1.0}}));
        answer.delay = std::chrono::milliseconds(slow ? 200 : 0);
        return answer;
    });
    QStringList answered;
    auto record = [&](const QString &query, const std::optional<SearchTrovsResult> &, const QList<Trov> &,
                      const std::optional<TrovApiError> &) { answered << query; };
    repository().searchTrovs("a", 0, record);
    repository().searchTrovs("b", 0, record);
    ASSERT_TRUE(waitUntil([&] { return !answered.isEmpty(); }));
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(answered, QStringList({"b"}));

    answered.clear();
    repository().searchTrovs("a", 0, record);
    repository().clearSearch();
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(answered.isEmpty());
    EXPECT_TRUE(repository().searchedTrovs().isEmpty());
    EXPECT_FALSE(repository().currentSearchQuery());
}

namespace {

// An item and its history label as the result window writes it: the older
// items plus one, over all of them.
QString shown(const Trov &trov, const HistoryPosition &position)
{
    return QString("%1 %2/%3")
        .arg(trov.id)
        .arg(position.second.count + 1)
        .arg(position.first.count + position.second.count + 1);
}

// What a walk through `order` (the list as shown, first card first) must
// meet: each item once, labelled N/N down to 1/N.
QStringList expectedWalk(const QList<Trov> &order)
{
    QStringList walk;
    const auto n = order.size();
    for (qsizetype i = 0; i < n; ++i)
        walk << QString("%1 %2/%3").arg(order[i].id).arg(n - i).arg(n);
    return walk;
}

} // namespace

// Items that share their creation second, as pictures chosen together and a
// burst of another device's items arrive, each reached once by Previous and
// Next in the grid's order, labelled by the grid's own total; Last and First
// land on the grid's first and last cards. A search's list keeps the
// search's order.
TEST(TrovRepositoryHistory, ItemsOfOneSecondAreEachReachedOnceInTheGridsOrder)
{
    struct Case {
        const char *name;
        int older, together, newer;
        bool removeOneOfThem;
        int searched; // hits of one date instead of stored items
    };
    const Case cases[] = {
        {"two at the newest", 4, 2, 0, false, 0},
        {"six at the oldest", 0, 6, 3, false, 0},
        {"six in the middle, one removed", 2, 6, 2, true, 0},
        {"all in one second", 0, 5, 0, false, 0},
        {"a searched list", 0, 0, 0, false, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncHarness harness;
        TrovRepository &repository = *harness.repository;
        // The completions come on the main queue, and none when there is no neighbour.
        const auto step = [&](const Trov &from, Direction direction, bool toEnd) {
            std::optional<QString> reached;
            repository.adjacentTrov(from, direction, toEnd,
                                    [&](const Trov &trov, const HistoryPosition &p) { reached = shown(trov, p); });
            harness.settle();
            return reached;
        };
        const auto positionOf = [&](const Trov &trov) {
            std::optional<QString> label;
            repository.historyPosition(trov, [&](const Trov &item, const HistoryPosition &p) { label = shown(item, p); });
            harness.settle();
            return label.value_or("(no position)");
        };
        const auto neighbourAt = [](const QList<Trov> &order, const std::optional<QString> &reached) {
            for (const Trov &trov : order)
                if (reached && reached->startsWith(trov.id + ' '))
                    return trov;
            return Trov();
        };

        QList<Trov> order;
        if (c.searched > 0) {
            // Scores that put the hits out of the order of their ids.
            const double scores[] = {2, 6, 1, 5, 3, 4};
            std::vector<std::pair<QString, double>> hits;
            for (int i = 0; i < c.searched; ++i)
                hits.push_back({QString("s%1").arg(i + 1), scores[i]});
            harness.loopback.route("POST", "/v1/search/trovs", Response::json(searchAnswer(hits)));
            std::optional<QList<Trov>> found;
            repository.searchTrovs("q", 0, [&](const QString &, const std::optional<SearchTrovsResult> &,
                                               const QList<Trov> &trovs, const std::optional<TrovApiError> &) { found = trovs; });
            ASSERT_TRUE(waitUntil([&] { return found.has_value(); }));
            order = repository.searchedTrovs();
            ASSERT_EQ(repositoryIds(order), QStringList({"s2", "s4", "s6", "s5", "s1", "s3"}));
        } else {
            QStringList together;
            for (int i = 0; i < c.older; ++i)
                harness.service.addItem(QString("older %1").arg(i));
            for (int i = 0; i < c.together; ++i) {
                together << harness.service.addItem(QString("together %1").arg(i));
                harness.service.holdClock(true);
            }
            harness.service.holdClock(false);
            for (int i = 0; i < c.newer; ++i)
                harness.service.addItem(QString("newer %1").arg(i));
            ASSERT_TRUE(harness.runPass());
            if (c.removeOneOfThem) {
                repository.removeTrov(*harness.storedTrov(together[2]));
                harness.settle();
            }
            order = repository.trovsObserver().cachedTrovs();
            qint64 notDeleted = -1;
            harness.stack->primaryContext()->performAndWait(
                [&] { notDeleted = ManagedTrov::countNotDeleted(*harness.stack->primaryContext()); });
            ASSERT_EQ(order.size(), c.older + c.together + c.newer - (c.removeOneOfThem ? 1 : 0));
            ASSERT_EQ(order.size(), notDeleted);
            EXPECT_EQ(repositoryIds(order).contains(together.value(2)), !c.removeOneOfThem && c.together > 2);
        }
        const QStringList expected = expectedWalk(order);

        // Down from the first card with Previous, up from the last with Next.
        QStringList down{positionOf(order.first())};
        for (auto reached = step(order.first(), Direction::backward, false);
             reached && down.size() <= order.size(); reached = step(neighbourAt(order, reached), Direction::backward, false))
            down << *reached;
        EXPECT_EQ(down, expected);
        QStringList up{positionOf(order.last())};
        for (auto reached = step(order.last(), Direction::forward, false);
             reached && up.size() <= order.size(); reached = step(neighbourAt(order, reached), Direction::forward, false))
            up << *reached;
        QStringList reversed(expected.rbegin(), expected.rend());
        EXPECT_EQ(up, reversed);

        // Last lands on the first card, First on the last (from the ends of
        // the stored history there is nowhere further to go).
        EXPECT_EQ(step(order.last(), Direction::forward, true), expected.first());
        EXPECT_EQ(step(order.first(), Direction::backward, true), expected.last());
        if (c.searched == 0) {
            EXPECT_EQ(step(order.first(), Direction::forward, true), std::nullopt);
            EXPECT_EQ(step(order.last(), Direction::backward, true), std::nullopt);
        }
    }
}

TEST_F(TrovRepositoryTest, ChangingAndRemovingSearchedItemsEditsTheListInPlace)
{
    h.loopback.route("POST", "/v1/search/trovs", Response::json(searchAnswer({{"s1", 3}, {"s2", 2}, {"s1", 1}})));
    const QList<Trov> found = search("q");
    ASSERT_EQ(found.size(), 3);

    Trov changed = found[1];
    changed.applyEditedContent(std::nullopt, QStringLiteral("changed"), std::nullopt);
    repository().updateTrov(changed);
    EXPECT_EQ(repository().searchedTrovs()[1].text(), "changed"); // at once

    std::vector<QVariantMap> posted;
    NotificationCenter::defaultCenter().addObserver(
        TrovRepository::didDeleteSearchedTrovNotificationName,
        [&](const Notification &notification) { posted.push_back(notification.userInfo); }, {},
        NotificationCenter::Delivery::PostingThread, this);
    repository().removeTrov(found[0]);
    ASSERT_TRUE(waitUntil([&] { return !posted.empty(); }));
    h.settle();
    EXPECT_EQ(repositoryIds(repository().searchedTrovs()), QStringList({"s2"}));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].value("query").toString(), "q");
    EXPECT_EQ(posted[0].value("trov").value<Trov>().id, "s1");
    NotificationCenter::defaultCenter().removeObservers(this);
}

TEST_F(TrovRepositoryTest, DeleteAllRemovesOnlyWhatTheLastSynchronisationSaw)
{
    repository().createTrov(Trov::initFromContent(TrovContent{std::nullopt, QStringLiteral("local")}).value());
    h.settle();
    h.runUntil([&] { return !h.repository->remoteDataSource().inProcessing(); });
    const auto before = h.storedRecords().size();
    ASSERT_EQ(before, 1u);

    h.loopback.route("DELETE", "/v1/trovs", Response{500});
    std::optional<std::optional<TrovApiError>> answer;
    repository().deleteAllTrovs([&](const std::optional<TrovApiError> &error) { answer = error; });
    ASSERT_TRUE(h.runUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(answer->has_value());
    EXPECT_EQ(h.storedRecords().size(), before);

    // Without a stored date only records from before 2001 would go.
    UserDefaults::standard().removeObject(DefaultsKey::lastSyncUpdateDateKey);
    h.loopback.route("DELETE", "/v1/trovs", Response{204});
    answer.reset();
    repository().deleteAllTrovs([&](const std::optional<TrovApiError> &error) { answer = error; });
    ASSERT_TRUE(h.runUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(answer->has_value());
    EXPECT_EQ(h.storedRecords().size(), before);
}

// The local cut-off of a delete-all is one second after the newest change
// the synchronisation downloaded: a record changed in that second goes, a
// later one stays for the next pass.
TEST_F(TrovRepositoryTest, DeleteAllRemovesRecordsUpToOneSecondAfterTheNewestDownloadedChange)
{
    h.service.addItem("a");
    const QString b = h.service.addItem("b");
    ASSERT_TRUE(h.runPass());
    const QDateTime newest = FakeTrovService::dateOf(h.service.item(b)->modified);
    h.signedIn = false;
    for (const auto &[id, seconds] : {std::pair{"in-that-second", 1}, std::pair{"later", 2}}) {
        const QString date = newest.addSecs(seconds).toString(Qt::ISODate);
        repository().createTrov(*Trov::initFromDictionary(QJsonObject{
            {"id", id}, {"text", id}, {"created_at", date}, {"modified_at", date}, {"status", "completed"}}));
    }
    h.settle();
    ASSERT_EQ(h.storedRecords().size(), 4u);

    h.signedIn = true;
    std::optional<std::optional<TrovApiError>> answer;
    repository().deleteAllTrovs([&](const std::optional<TrovApiError> &error) { answer = error; });
    ASSERT_TRUE(h.runUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(answer->has_value());
    ASSERT_EQ(h.storedRecords().size(), 1u);
    EXPECT_EQ(h.storedRecords().front().id, QStringLiteral("later"));
}

// A downloaded page's results (all, inserted, updated, deleted) are recorded
// on the repository's own serial queue: while that queue is held, the pass
// cannot hand the page on and does not end.
TEST_F(TrovRepositoryTest, ThePagesResultsAreRecordedOnTheRepositorysQueue)
{
    EXPECT_EQ(repository().serialQueue().label(), QStringLiteral("com.troving-tool.repository.queue"));
    h.service.addItem("downloaded");
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    repository().serialQueue().async([released] { released.wait(); });

    repository().remoteDataSource().startUpdates();
    EXPECT_FALSE(h.runUntil([&] { return !h.repository->remoteDataSource().inProcessing(); }, 5));
    release->set_value();
    ASSERT_TRUE(h.runUntil([&] { return !h.repository->remoteDataSource().inProcessing(); }));
    EXPECT_EQ(h.storedRecords().size(), 1u);
}

// Copying an item's original image that is not in memory: the image cache
// loads it and copyOriginImageToClipboard writes it to the pasteboard; an
// item whose image cannot be had leaves the pasteboard as it was, and so
// does an image that arrives after the person copied something else.
TEST_F(TrovRepositoryTest, CopyingAnOriginImageLoadsItOntoThePasteboard)
{
    QImage picture(40, 30, QImage::Format_ARGB32);
    picture.fill(QColor(20, 140, 60));
    Response answer;
    answer.body = encodedData(picture, BitmapFileType::png, 1.0, 72).value_or(QByteArray()).toStdString();
    answer.contentType = "image/png";
    for (const char *path : {"/images/o-original.png", "/images/late-original.png"})
        h.loopback.route("GET", path, answer);
    const auto withImage = [&](const QString &id) {
        const QJsonObject image{{"url", h.loopback.baseUrl() + "/images/" + id + "-original.png"}, {"width", 40}, {"height", 30}};
        return *Trov::initFromDictionary(QJsonObject{
            {"id", id}, {"text", id}, {"images", QJsonObject{{"original", QJsonObject{{"fullsize", image}, {"thumbnail", image}}}}}});
    };
    Pasteboard &pasteboard = Pasteboard::general();

    pasteboard.writeString(QStringLiteral("before"));
    repository().copyOriginImage(withImage(QStringLiteral("missing")), pasteboard.beginCopy());
    h.settle();
    EXPECT_EQ(pasteboard.string(), QStringLiteral("before"));

    repository().copyOriginImage(withImage(QStringLiteral("late")), pasteboard.beginCopy());
    pasteboard.writeString(QStringLiteral("copied while it loaded"));
    // A load of the same image completes after the copy's.
    bool loaded = false;
    repository().loadOriginImage(withImage(QStringLiteral("late")), [&](const Trov &) { loaded = true; });
    ASSERT_TRUE(waitUntil([&] { return loaded; }));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("copied while it loaded"));
    EXPECT_TRUE(pasteboard.image().isNull());

    repository().copyOriginImage(withImage(QStringLiteral("o")), pasteboard.beginCopy());
    ASSERT_TRUE(waitUntil([&] { return !pasteboard.image().isNull(); }));
    const QImage copied = pasteboard.image().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(copied.size(), picture.size());
    EXPECT_EQ(copied.pixelColor(5, 5), picture.pixelColor(5, 5));
}

TEST_F(TrovRepositoryTest, CountsTheItemsNotUploadedYetAndLoadsOnePageAtATime)
{
    h.signedIn = false;
    for (const char *text : {"one", "two"})
        repository().createTrov(Trov::initFromContent(TrovContent{std::nullopt, QString::fromLatin1(text)}).value());
    h.settle();
    qint64 count = -1;
    repository().countNotUploadedTrovs([&](qint64 value) { count = value; });
    ASSERT_TRUE(waitUntil([&] { return count >= 0; }));
    EXPECT_EQ(count, 2);

    int loaded = 0;
    repository().loadNextPage([&] { ++loaded; });
    repository().loadNextPage([&] { ++loaded; }); // while the first runs: answered without loading
    ASSERT_TRUE(waitUntil([&] { return loaded == 2; }));
    EXPECT_FALSE(repository().trovsObserver().isUpdatingPageSize);
}
