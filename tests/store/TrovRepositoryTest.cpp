// The repository's own operations: search and its navigation, changes and
// removals of searched items, delete-all, the count of items not uploaded.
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

TEST_F(TrovRepositoryTest, NavigationThroughSearchedItems)
{
    h.loopback.route("POST", "/v1/search/trovs", Response::json(searchAnswer({{"s1", 3}, {"s2", 2}, {"s3", 1}})));
    const QList<Trov> found = search("q");
    ASSERT_EQ(found.size(), 3);
    struct Case {
        int from;
        Direction direction;
        bool toEnd;
        std::optional<QString> expected;
        qsizetype forward, backward;
    };
    const Case cases[] = {
        {0, Direction::backward, false, "s2", 1, 1}, {2, Direction::forward, true, "s1", 0, 2},
        {0, Direction::backward, true, "s3", 2, 0},  {2, Direction::forward, false, "s2", 1, 1},
        {2, Direction::backward, false, std::nullopt, 0, 0}, {0, Direction::forward, false, std::nullopt, 0, 0},
    };
    for (const Case &c : cases) {
        std::optional<Trov> neighbour;
        std::optional<HistoryPosition> position;
        repository().adjacentTrov(found[c.from], c.direction, c.toEnd, [&](const Trov &trov, const HistoryPosition &p) {
            neighbour = trov;
            position = p;
        });
        ASSERT_EQ(neighbour.has_value(), c.expected.has_value()) << c.from;
        if (!neighbour)
            continue;
        EXPECT_EQ(neighbour->id, *c.expected);
        EXPECT_EQ(position->first.count, c.forward);
        EXPECT_EQ(position->second.count, c.backward);
    }
    std::optional<HistoryPosition> third;
    repository().historyPosition(found[2], [&](const Trov &, const HistoryPosition &p) { third = p; });
    ASSERT_TRUE(third);
    EXPECT_EQ(third->first.count, 2);
    EXPECT_EQ(third->second.count, 0);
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
