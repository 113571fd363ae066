// Synchronisation passes end to end: the repository with its store and the
// real item endpoints against the fake item service, on a manual clock.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>
#include <set>

#include "SyncHarness.h"
#include "analytics/VantrelEvent.h"
#include "platform/NotificationCenter.h"
#include "foundation/APIClient.h"
#include "foundation/ApplicationController.h"
#include "store/TrovSyncPassRunner.h"
#include "store/TrovsObserver.h"

using namespace vtt;
using namespace vtt::test;
using Fault = FakeTrovService::Fault;

namespace {

struct FailureEvent {
    QString kind, trovId, errorName, disposition;
    bool operator==(const FailureEvent &) const = default;
};

std::vector<FailureEvent> failureEvents(const LogMessageRecorder &analytics)
{
    std::vector<FailureEvent> found;
    for (const VantrelEvent &event : analytics.events()) {
        if (event.type() != VantrelEventType::trovSyncFailure)
            continue;
        found.push_back({event.value(MetadataKey::dataKind).value_or(""), event.value(MetadataKey::dataTrovID).value_or(""),
                         event.value(MetadataKey::dataErrorType).value_or(""),
                         event.value(MetadataKey::dataDisposition).value_or("")});
    }
    return found;
}

double storedLastSyncDate()
{
    return UserDefaults::standard().real(DefaultsKey::lastSyncUpdateDateKey);
}

double expectedLastSyncDate(qint64 sequence)
{
    return double(syncReferenceDate().msecsTo(FakeTrovService::dateOf(sequence))) / 1000.0;
}

bool refreshed()
{
    return UserDefaults::standard().boolean(DefaultsKey::areTrovsRefreshedKey);
}

class SyncPassTest : public ::testing::Test {
protected:
    SyncHarness h;

    std::optional<Trov> storedTrov(const QString &id) { return h.storedTrov(id); }
    template <typename Block>
    void offline(Block &&block)
    {
        h.offline(std::forward<Block>(block));
    }
};

} // namespace

TEST_F(SyncPassTest, AFullPassUploadsRemovalsCreationsChangesAndFeedbacksThenDownloads)
{
    const QString a = h.service.addItem("A");
    const QString b = h.service.addItem("B");
    const QString c = h.service.addItem("C");
    int finishNotifications = 0;
    NotificationCenter::defaultCenter().addObserver(
        TrovSyncProgress::didFinishSyncronizationTaskNotification,
        [&](const Notification &) { ++finishNotifications; }, {}, NotificationCenter::Delivery::PostingThread, this);

    // The first pass lists the whole account.
    ASSERT_TRUE(h.runPass());
    EXPECT_EQ(h.storedRecords().size(), 3u);
    EXPECT_TRUE(refreshed());
    EXPECT_DOUBLE_EQ(storedLastSyncDate(), expectedLastSyncDate(h.service.item(c)->modified));

    offline([&] {
        h.repository->removeTrov(*storedTrov(a));
        Trov edited = *storedTrov(b);
        edited.applyEditedContent(std::nullopt, QStringLiteral("B changed"), std::nullopt);
        h.repository->updateTrov(edited);
        Trov withFeedback = *storedTrov(c);
        withFeedback.ocrFeedback = OCRFeedback{c, OCRFeedback::Accuracy::inaccurate, std::nullopt, QStringLiteral("x"), true};
        h.repository->addOCRFeedback(withFeedback);
        for (const char *text : {"E1", "E2", "E3"})
            h.repository->createTrov(editorTrov(QString::fromLatin1(text)));
    });
    h.api->clearCalls();
    finishNotifications = 0;

    ASSERT_TRUE(h.runPass());

    // Order of the steps: removal, spaced creations each confirmed, the
    // change with its confirmation, the feedback, then the listing.
    QStringList kinds;
    for (const auto &call : h.api->calls())
        kinds << call.kind;
    EXPECT_EQ(kinds.mid(0, 11), QStringList({"delete", "create", "get", "create", "get", "create", "get", "update",
                                             "get", "feedback", "list"}));
    const auto creates = h.api->callsOf("create");
    ASSERT_EQ(creates.size(), 3u);
    EXPECT_NEAR(creates[1].time - creates[0].time, 1.0, 1e-9);
    EXPECT_NEAR(creates[2].time - creates[0].time, 2.0, 1e-9);
    const auto gets = h.api->callsOf("get");
    EXPECT_NEAR(gets[0].time - creates[0].time, 0.2, 1e-9);

    // Afterwards: the removal is gone, the creations carry the service's ids,
    // the change and the feedback are on the service.
    EXPECT_FALSE(h.stored(a));
    EXPECT_TRUE(h.service.item(a)->deleted);
    int created = 0;
    for (const auto &record : h.storedRecords()) {
        EXPECT_FALSE(record.createdLocalOnly || record.updatedLocally || record.deletedLocally) << record.id.toStdString();
        EXPECT_TRUE(h.service.item(record.id)) << record.id.toStdString();
        if (record.text && record.text->startsWith('E'))
            ++created;
    }
    EXPECT_EQ(created, 3);
    EXPECT_EQ(h.storedRecords().size(), 5u);
    EXPECT_EQ(h.service.item(b)->text, "B changed");
    EXPECT_EQ(h.service.feedbacks(), QStringList{c});

    qint64 newest = 0;
    for (const auto &item : h.service.items(true))
        newest = std::max(newest, item.modified);
    EXPECT_DOUBLE_EQ(storedLastSyncDate(), expectedLastSyncDate(newest));
    EXPECT_TRUE(refreshed());
    EXPECT_GE(finishNotifications, 1);
    ASSERT_TRUE(h.repository->remoteDataSource().updateTimer());
    EXPECT_TRUE(h.repository->remoteDataSource().updateTimer()->isValid());
    EXPECT_EQ(h.repository->remoteDataSource().updateTimer()->interval(), 10.0);
    EXPECT_TRUE(h.errors->errors.empty());
    NotificationCenter::defaultCenter().removeObservers(this);
}

TEST_F(SyncPassTest, NothingToDoGoesStraightThroughAndArmsTheTimer)
{
    ASSERT_TRUE(h.runPass());
    // Only listings (the application's activation may ask for one more pass).
    ASSERT_FALSE(h.api->calls().empty());
    for (const auto &call : h.api->calls())
        EXPECT_EQ(call.kind, "list");
    EXPECT_TRUE(refreshed());
    EXPECT_EQ(storedLastSyncDate(), 0.0);
    EXPECT_TRUE(h.repository->remoteDataSource().updateTimer()->isValid());
    EXPECT_TRUE(UserDefaults::standard().boolean(DefaultsKey::firstTrovsSycningDoneKey));
}

TEST_F(SyncPassTest, APendingCreationIsReadFiveTimesWithBackOffThenStoredAsAnswered)
{
    h.service.setPendingReadsForCreations(100);
    offline([&] { h.repository->createTrov(editorTrov("P")); });
    h.api->clearCalls();
    ASSERT_TRUE(h.runPass());

    const auto creates = h.api->callsOf("create");
    const auto gets = h.api->callsOf("get");
    ASSERT_EQ(creates.size(), 1u);
    ASSERT_EQ(gets.size(), 5u);
    const double expected[] = {0.2, 0.6, 1.4, 3.0, 6.2};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(gets[i].time - creates[0].time, expected[i], 1e-9) << i;
    const auto records = h.storedRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, gets[0].id); // the service's id
    EXPECT_FALSE(records[0].createdLocalOnly);
}

TEST_F(SyncPassTest, ARecognisedPendingItemIsReadUntilCompletedAndReplaced)
{
    ASSERT_TRUE(h.runPass());
    const QString id = h.service.addItem("recognised", 2);
    Trov pending = *Trov::initFromDictionary(h.service.json(*h.service.item(id)));
    ASSERT_EQ(pending.status(), PdfStatus::pending);
    h.api->clearCalls();

    bool stored = false;
    h.repository->createTrov(pending, nullptr, [&](const Trov &, bool ok, bool, bool) { stored = ok; });
    ASSERT_TRUE(h.runUntil([&] { return h.api->callsOf("get").size() == 3; }));
    EXPECT_TRUE(stored);
    const auto gets = h.api->callsOf("get");
    EXPECT_NEAR(gets[1].time - gets[0].time, 0.4, 1e-9);
    EXPECT_NEAR(gets[2].time - gets[1].time, 0.8, 1e-9);
    ASSERT_TRUE(h.runUntil([&] { return !h.api->callsOf("list").empty(); }));
    ASSERT_TRUE(h.runUntil([&] { return !h.repository->remoteDataSource().inProcessing(); }));
    ASSERT_TRUE(storedTrov(id));
    EXPECT_EQ(storedTrov(id)->status(), PdfStatus::completed);
}

TEST_F(SyncPassTest, FailedUploadsAreKeptOrDroppedAsTheirErrorSays)
{
    const QString upd = h.service.addItem("U");
    const QString rem = h.service.addItem("R");
    const QString fb = h.service.addItem("F");
    const QString slow = h.service.addItem("S");
    ASSERT_TRUE(h.runPass());

    h.service.refuse("PATCH", upd, "invalid_trov_id", 404);
    h.service.refuse("PATCH", slow, "too_many_requests_minute", 429);
    h.service.refuse("POST", fb, "missing_text_and_latex", 422);
    h.service.setFaultPolicy([](const LoopbackService::Request &request) {
        return request.method == "DELETE" || request.path == "/v1/trovs/text" ? Fault::dropConnection : Fault::none;
    });
    Trov local = editorTrov("L");
    offline([&] {
        for (const QString &id : {upd, slow}) {
            Trov edited = *storedTrov(id);
            edited.applyEditedContent(std::nullopt, QStringLiteral("edited"), std::nullopt);
            h.repository->updateTrov(edited);
        }
        h.repository->removeTrov(*storedTrov(rem));
        Trov withFeedback = *storedTrov(fb);
        withFeedback.ocrFeedback = OCRFeedback{fb, OCRFeedback::Accuracy::accurate, std::nullopt, std::nullopt, true};
        h.repository->addOCRFeedback(withFeedback);
        h.repository->createTrov(local);
    });
    ASSERT_TRUE(h.runPass());

    // Critical refusals drop the local item or feedback; the rest waits.
    EXPECT_FALSE(h.stored(upd));
    ASSERT_TRUE(h.stored(slow));
    EXPECT_TRUE(h.stored(slow)->updatedLocally);
    ASSERT_TRUE(h.stored(rem));
    EXPECT_TRUE(h.stored(rem)->deletedLocally);
    ASSERT_TRUE(h.stored(local.id));
    EXPECT_TRUE(h.stored(local.id)->createdLocalOnly);
    ASSERT_TRUE(h.stored(fb));
    EXPECT_FALSE(storedTrov(fb)->ocrFeedback); // the feedback is gone, the item stays

    auto events = failureEvents(h.analytics);
    std::sort(events.begin(), events.end(), [](const auto &x, const auto &y) { return x.kind < y.kind; });
    const std::vector<FailureEvent> expected = {
        {"create_trov", local.id, "connection_lost", "retry"},
        {"ocr_feedback", fb, "api_missingTextAndLatex", "dropped"},
        {"remove_trov", rem, "connection_lost", "retry"},
        {"update_trov", upd, "api_invalidTrovId", "dropped"},
        {"update_trov", slow, "api_tooManyRequestsMinute", "retry"},
    };
    ASSERT_EQ(events.size(), expected.size());
    for (const FailureEvent &event : expected)
        EXPECT_NE(std::find(events.begin(), events.end(), event), events.end()) << event.kind.toStdString() << " "
                                                                                 << event.errorName.toStdString();
    EXPECT_TRUE(h.errors->errors.empty()); // nothing is shown

    // Once the service answers again, the next pass finishes the work.
    h.service.setFaultPolicy({});
    ASSERT_TRUE(h.runPass());
    EXPECT_FALSE(h.stored(rem));
    EXPECT_FALSE(h.stored(local.id));
    for (const auto &record : h.storedRecords())
        EXPECT_FALSE(record.createdLocalOnly || record.deletedLocally) << record.id.toStdString();
}

TEST_F(SyncPassTest, ARemovalWhoseAnswerWasLostEndsWhenTheListingShowsItRemoved)
{
    const QString rem = h.service.addItem("R");
    ASSERT_TRUE(h.runPass());

    // The service applies the removal but its answer is lost, and every try
    // after that fails; the same pass then lists the item as removed.
    int deletes = 0;
    h.service.setFaultPolicy([&](const LoopbackService::Request &request) {
        if (request.method != "DELETE")
            return Fault::none;
        return ++deletes == 1 ? Fault::lostAnswer : Fault::serverError;
    });
    offline([&] { h.repository->removeTrov(*storedTrov(rem)); });
    ASSERT_TRUE(h.runPass());
    ASSERT_TRUE(h.service.item(rem)->deleted);

    ASSERT_TRUE(h.stored(rem));
    EXPECT_TRUE(h.stored(rem)->deletedOnCloud);
    EXPECT_FALSE(h.stored(rem)->deletedLocally);

    h.service.setFaultPolicy({});
    h.api->clearCalls();
    ASSERT_TRUE(h.runPass());
    EXPECT_TRUE(h.api->callsOf("delete").empty());
    qint64 unsent = -1;
    h.repository->countNotUploadedTrovs([&](qint64 count) { unsent = count; });
    h.settle();
    EXPECT_EQ(unsent, 0);
}

// A creation carries no local id: one whose answer was lost is found among
// the listed items by its content, so the item is never made twice; one the
// service never took is sent again by the next pass.
TEST_F(SyncPassTest, ACreationWhoseAnswerWasLostIsFoundAndNotSentAgain)
{
    h.service.addItem("older");
    ASSERT_TRUE(h.runPass()); // the download has a lower bound from now on
    struct Case {
        const char *name;
        Fault fault;              // of the first creation
        int copies;               // identical items typed at once
        int failingListings;      // listings that fail after the fault
        int creations;            // sent in all
    } cases[] = {
        {"applied, answer lost", Fault::lostAnswer, 1, 0, 1},
        {"applied, answer unreadable", Fault::malformedJson, 1, 0, 1},
        {"applied, answer lost, found by a later pass", Fault::lostAnswer, 1, 3, 1},
        {"dropped before it was applied", Fault::dropConnection, 1, 0, 2},
        {"answered 500, not applied", Fault::serverError, 1, 0, 2},
        {"two alike, the first one's answer lost", Fault::lostAnswer, 2, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QString::fromLatin1(c.name);
        int posts = 0, listings = 0;
        h.service.setFaultPolicy([&](const LoopbackService::Request &request) {
            if (request.method == "POST" && request.path == "/v1/trovs/text")
                return ++posts == 1 ? c.fault : Fault::none;
            if (request.method == "GET" && request.path == "/v1/trovs" && posts > 0 && listings < c.failingListings) {
                ++listings;
                return Fault::dropConnection;
            }
            return Fault::none;
        });
        offline([&] {
            for (int copy = 0; copy < c.copies; ++copy)
                h.repository->createTrov(editorTrov(text));
        });
        for (int pass = 0; pass < 4; ++pass)
            ASSERT_TRUE(h.runPass());

        EXPECT_EQ(posts, c.creations);
        int made = 0, stored = 0;
        for (const auto &item : h.service.items())
            made += item.text == text;
        QSet<QString> ids;
        for (const auto &record : h.storedRecords()) {
            if (record.text == text) {
                ++stored;
                ids.insert(record.id);
                EXPECT_FALSE(record.createdLocalOnly);
                EXPECT_TRUE(h.service.item(record.id));
            }
        }
        EXPECT_EQ(made, c.copies);
        EXPECT_EQ(stored, c.copies);
        EXPECT_EQ(ids.size(), c.copies);
    }
    EXPECT_FALSE(UserDefaults::standard().contains(QString(DefaultsKey::uncertainTrovCreationsKey)));
}

// A creation the service did not take (a 503 after the client's own tries,
// a refusal its error table does not name) is not looked for as one that may
// have been made, which could take another device's item of the same text
// for it: the next pass sends it again.
TEST_F(SyncPassTest, ACreationTheServiceDidNotTakeIsSentAgainByTheNextPass)
{
    h.service.addItem("older");
    ASSERT_TRUE(h.runPass());
    for (const Fault fault : {Fault::serviceUnavailable, Fault::conflict}) {
        SCOPED_TRACE(FakeTrovService::faultName(fault));
        const QString text = QStringLiteral("not taken ") + FakeTrovService::faultName(fault);
        const QString otherDevices = h.service.addItem(text);
        bool faulty = true;
        h.service.setFaultPolicy([&](const LoopbackService::Request &request) {
            return faulty && request.method == "POST" && request.path == "/v1/trovs/text" ? fault : Fault::none;
        });
        const Trov local = editorTrov(text);
        offline([&] { h.repository->createTrov(local); });
        ASSERT_TRUE(h.runPass());
        EXPECT_FALSE(UserDefaults::standard().contains(QString(DefaultsKey::uncertainTrovCreationsKey)));
        faulty = false;
        ASSERT_TRUE(h.runPass());

        int made = 0;
        for (const auto &item : h.service.items())
            made += item.text == text;
        EXPECT_EQ(made, 2);
        EXPECT_FALSE(h.stored(local.id));
        QSet<QString> stored;
        for (const auto &record : h.storedRecords())
            if (record.text == text)
                stored.insert(record.id);
        EXPECT_EQ(stored.size(), 2);
        EXPECT_TRUE(stored.contains(otherDevices));
        std::vector<FailureEvent> events;
        for (const FailureEvent &event : failureEvents(h.analytics))
            if (event.trovId == local.id)
                events.push_back(event);
        EXPECT_EQ(events, (std::vector<FailureEvent>{{"create_trov", local.id, "api_unknownError", "retry"}}));
    }
}

// The look-up of a lost creation starts after the newest change the store
// had seen when it was sent: that item itself, of the same content, is not
// taken for what the creation made.
TEST_F(SyncPassTest, ALostCreationIsNotTakenForTheNewestItemTheStoreHadSeen)
{
    const QString existing = h.service.addItem("same words");
    ASSERT_TRUE(h.runPass());
    int posts = 0;
    h.service.setFaultPolicy([&](const LoopbackService::Request &request) {
        const bool creation = request.method == "POST" && request.path == "/v1/trovs/text";
        return creation && ++posts == 1 ? Fault::dropConnection : Fault::none;
    });
    const Trov local = editorTrov("same words");
    offline([&] { h.repository->createTrov(local); });
    for (int pass = 0; pass < 3; ++pass)
        ASSERT_TRUE(h.runPass());

    EXPECT_EQ(posts, 2);
    EXPECT_EQ(h.service.items().size(), 2u);
    ASSERT_EQ(h.storedRecords().size(), 2u);
    EXPECT_TRUE(h.stored(existing));
    for (const auto &record : h.storedRecords())
        EXPECT_FALSE(record.createdLocalOnly) << record.id.toStdString();
}

// The service offers no way to ask whether it has a verdict: one whose
// answer was lost counts as sent and is never sent twice; one the service
// did not take (its failure answer, a 503 after the client's own tries, a
// refusal its error table does not name) is sent again by the next pass,
// with one "retry" event.
TEST_F(SyncPassTest, AnOCRFeedbackWhoseAnswerWasLostIsNotSentAgain)
{
    struct Case {
        Fault fault;  // of every feedback request of the first pass
        int requests; // in three passes
        int received;
        const char *event; // the failure event's error type; none when empty
    } cases[] = {
        {Fault::lostAnswer, 1, 1, ""},
        {Fault::timeout, 1, 0, ""},
        {Fault::dropConnection, 1, 0, ""},
        {Fault::serverError, 2, 1, "api_unexpectedServerError"},
        {Fault::serviceUnavailable, 4, 1, "api_unknownError"}, // the client tries a 503 three times
        {Fault::conflict, 2, 1, "api_unknownError"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(FakeTrovService::faultName(c.fault));
        const QString id = h.service.addItem(QStringLiteral("verdict ") + FakeTrovService::faultName(c.fault));
        ASSERT_TRUE(h.runPass());
        int requests = 0;
        bool faulty = true;
        h.service.setFaultPolicy([&](const LoopbackService::Request &request) {
            if (request.path != "/v1/user/ocr_feedback")
                return Fault::none;
            ++requests;
            return faulty ? c.fault : Fault::none;
        });
        offline([&] {
            auto trov = storedTrov(id);
            ASSERT_TRUE(trov);
            trov->ocrFeedback = OCRFeedback{id, OCRFeedback::Accuracy::inaccurate, std::nullopt, std::nullopt, true};
            h.repository->addOCRFeedback(*trov);
        });
        ASSERT_TRUE(h.runPass(600)); // past the client's time-out
        faulty = false;
        for (int pass = 0; pass < 2; ++pass)
            ASSERT_TRUE(h.runPass(600));
        EXPECT_EQ(requests, c.requests);
        EXPECT_EQ(h.service.feedbacks().count(id), c.received);
        std::vector<FailureEvent> expected, seen;
        if (*c.event)
            expected.push_back({"ocr_feedback", id, c.event, "retry"});
        for (const FailureEvent &event : failureEvents(h.analytics))
            if (event.trovId == id)
                seen.push_back(event);
        EXPECT_EQ(seen, expected);
    }
}

namespace {

// A failed upload as the service client maps it: a transport failure, or an
// answer with this status and no body.
TrovApiError transportFailure(TransportError code)
{
    HttpFailure failure;
    failure.kind = HttpFailure::Kind::Underlying;
    failure.underlying = makeTransportError(code);
    return toTrovApiError(APIClient::mapError(std::nullopt, {}, std::nullopt, failure));
}

TrovApiError statusFailure(int status)
{
    HttpFailure failure;
    failure.kind = HttpFailure::Kind::StatusValidation;
    failure.statusCode = status;
    return toTrovApiError(APIClient::mapError(HttpResponse{status, {}, {}}, {}, std::nullopt, failure));
}

// The failures the verdict and the creation roads tell apart, and what each
// road makes of them: whether a verdict counts as sent (only where the
// service may have counted it) and whether a creation is looked for among
// the listed items before it is sent again (wherever it may have been made).
struct UploadFailure {
    const char *name;
    TrovApiError error;
    bool verdictSent;
    bool creationLookedFor;
};

std::vector<UploadFailure> uploadFailures()
{
    using T = TransportError;
    return {
        {"timed out", transportFailure(T::TimedOut), true, true},
        {"connection lost", transportFailure(T::NetworkConnectionLost), true, true},
        {"answer did not read", transportFailure(T::BadServerResponse), true, true},
        {"502", statusFailure(502), true, true},
        {"504", statusFailure(504), true, true},
        {"TLS handshake failed", transportFailure(T::SecureConnectionFailed), false, false},
        {"bad address", transportFailure(T::BadUrl), false, false},
        {"unsupported address", transportFailure(T::UnsupportedUrl), false, false},
        {"host not found", transportFailure(T::CannotFindHost), false, false},
        {"offline", transportFailure(T::NotConnectedToInternet), false, false},
        {"cancelled", transportFailure(T::Cancelled), false, false},
        {"another transport failure", transportFailure(T::Unknown), false, true},
        {"501", statusFailure(501), false, true},
        {"505", statusFailure(505), false, true},
        {"507", statusFailure(507), false, true},
        {"500", statusFailure(500), false, false},
        {"503", statusFailure(503), false, false},
        {"409", statusFailure(409), false, false},
    };
}

} // namespace

TEST_F(SyncPassTest, AnOCRVerdictCountsAsSentOnlyWhenTheServiceMayHaveTakenIt)
{
    for (const UploadFailure &c : uploadFailures()) {
        SCOPED_TRACE(c.name);
        const QString id = h.service.addItem(QStringLiteral("verdict ") + QString::fromLatin1(c.name));
        ASSERT_TRUE(h.runPass());
        h.api->failRequests(QStringLiteral("feedback"), c.error);
        offline([&] {
            auto trov = storedTrov(id);
            ASSERT_TRUE(trov);
            trov->ocrFeedback = OCRFeedback{id, OCRFeedback::Accuracy::accurate, std::nullopt, std::nullopt, true};
            h.repository->addOCRFeedback(*trov);
        });
        h.api->clearCalls();
        ASSERT_TRUE(h.runPass());
        h.api->failRequests(QStringLiteral("feedback"), std::nullopt);
        ASSERT_TRUE(h.runPass());
        EXPECT_EQ(h.api->callsOf(QStringLiteral("feedback")).size(), c.verdictSent ? 1u : 2u);
        EXPECT_EQ(h.service.feedbacks().count(id), c.verdictSent ? 0 : 1);
    }
}

TEST_F(SyncPassTest, ACreationIsLookedForAfterEveryFailureThatMayHaveMadeIt)
{
    h.service.addItem("older");
    ASSERT_TRUE(h.runPass()); // the look-up has a lower bound from now on
    h.api->clearCalls();
    ASSERT_TRUE(h.runPass());
    const std::size_t download = h.api->callsOf(QStringLiteral("list")).size();
    for (const UploadFailure &c : uploadFailures()) {
        SCOPED_TRACE(c.name);
        h.api->failRequests(QStringLiteral("create"), c.error);
        const Trov local = editorTrov(QStringLiteral("created ") + QString::fromLatin1(c.name));
        offline([&] { h.repository->createTrov(local); });
        h.api->clearCalls();
        ASSERT_TRUE(h.runPass());
        // The look-up is a listing of its own before the download's.
        EXPECT_EQ(h.api->callsOf(QStringLiteral("list")).size(), c.creationLookedFor ? 2 * download : download);

        // Looked for or not, the next pass makes it once.
        h.api->failRequests(QStringLiteral("create"), std::nullopt);
        for (int pass = 0; pass < 2; ++pass)
            ASSERT_TRUE(h.runPass());
        int made = 0;
        for (const auto &item : h.service.items())
            made += item.text == local.text();
        EXPECT_EQ(made, 1);
    }
}

TEST_F(SyncPassTest, AnUnreachableServiceSendsNoFailureEvent)
{
    Trov local = editorTrov("offline");
    offline([&] { h.repository->createTrov(local); });
    // Nothing listens on the address any more.
    ScopedSettingsResources unreachable(QVariantMap{{QStringLiteral("ServerBaseURL"), QStringLiteral("http://127.0.0.1:9")}});
    ASSERT_TRUE(h.runPass());
    EXPECT_TRUE(failureEvents(h.analytics).empty());
    ASSERT_TRUE(h.stored(local.id));
    EXPECT_TRUE(h.stored(local.id)->createdLocalOnly);
    EXPECT_FALSE(refreshed()); // the download could not be made either
}

TEST_F(SyncPassTest, ADownloadThatFailsPartWayKeepsItsPagesButNotTheDateOrTheFlag)
{
    for (int i = 0; i < 250; ++i)
        h.service.addItem(QStringLiteral("item %1").arg(i));
    auto lists = std::make_shared<std::atomic<int>>(0);
    h.service.setFaultPolicy([lists](const LoopbackService::Request &request) {
        if (request.path == "/v1/trovs" && request.method == "GET" && ++*lists == 2)
            return Fault::serverError;
        return Fault::none;
    });
    ASSERT_TRUE(h.runPass());
    EXPECT_EQ(h.storedRecords().size(), 100u); // the first page is saved
    EXPECT_FALSE(refreshed());
    EXPECT_EQ(storedLastSyncDate(), 0.0);
    EXPECT_FALSE(UserDefaults::standard().boolean(DefaultsKey::firstTrovsSycningDoneKey));
    EXPECT_TRUE(h.errors->errors.empty());
    EXPECT_TRUE(h.repository->remoteDataSource().updateTimer()->isValid());

    ASSERT_TRUE(h.runPass());
    EXPECT_EQ(h.storedRecords().size(), 250u);
    EXPECT_TRUE(refreshed());
    EXPECT_GT(storedLastSyncDate(), 0.0);
}

// A page whose list holds entries that make no item (not objects, an id
// that is not text): they are left out alone and the page's items stored;
// the pass counts the page as read, so a page dropped whole would be lost.
TEST_F(SyncPassTest, EntriesOfAPageThatMakeNoItemAreSkippedAlone)
{
    const QString first = h.service.addItem(QStringLiteral("first"));
    const QString second = h.service.addItem(QStringLiteral("second"));
    auto entry = [&](const QString &id) {
        return QJsonDocument(h.service.json(*h.service.item(id))).toJson(QJsonDocument::Compact).toStdString();
    };
    const std::string page = R"({"trovs":[)" + entry(second) + R"(,"broken",7,{"id":9,"text":"numbered"},)" +
                             entry(first) + R"(],"remaining_trovs":10})";
    h.loopback.route("GET", "/v1/trovs", LoopbackService::Response::json(page));
    ASSERT_TRUE(h.runPass());
    std::set<QString> stored;
    for (const auto &record : h.storedRecords())
        stored.insert(record.id);
    EXPECT_EQ(stored, (std::set<QString>{first, second}));
    EXPECT_TRUE(refreshed());
}

TEST_F(SyncPassTest, ARefusedTokenReachesTheErrorHandlerAndMovesNothing)
{
    ScopedSessionToken token(QStringLiteral("tok-9"));
    h.loopback.route("GET", "/v1/trovs", LoopbackService::Response::json(R"({"errors":[{"id":"invalid_access_token","message":"no"}]})", 401));
    ASSERT_TRUE(h.runPass());
    EXPECT_EQ(h.errors->errors.size(), 2u); // after the page and at the end
    EXPECT_FALSE(refreshed());
}

TEST_F(SyncPassTest, ARefusalOfAListingSentWithoutTheTokenIsNoSessionError)
{
    h.loopback.route("GET", "/v1/trovs", LoopbackService::Response::json(R"({"errors":[{"id":"invalid_access_token","message":"no"}]})", 401));
    ASSERT_TRUE(h.runPass());
    EXPECT_TRUE(h.errors->errors.empty());
    EXPECT_FALSE(refreshed());
}

TEST_F(SyncPassTest, NoPassRunsWithoutASession)
{
    h.signedIn = false;
    ASSERT_TRUE(h.runPass());
    EXPECT_TRUE(h.api->calls().empty());
    EXPECT_FALSE(refreshed());
    EXPECT_FALSE(UserDefaults::standard().boolean(DefaultsKey::firstTrovsSycningDoneKey));
    EXPECT_TRUE(h.errors->errors.empty());
    EXPECT_TRUE(h.repository->remoteDataSource().updateTimer()->isValid());
}

TEST_F(SyncPassTest, PendingItemsOfALaterDownloadWaitAndTheDateStays)
{
    h.service.addItem("first");
    ASSERT_TRUE(h.runPass());
    const double date = storedLastSyncDate();
    h.service.addItem("new");
    const QString pending = h.service.addItem("pending", 1000);
    int newUnpresented = 0;
    ASSERT_TRUE(h.runPass());
    EXPECT_FALSE(h.stored(pending));
    EXPECT_EQ(h.storedRecords().size(), 2u);
    EXPECT_EQ(storedLastSyncDate(), date);
    newUnpresented = int(UserDefaults::standard().integer(DefaultsKey::newUnpresentedTrovsKey));
    EXPECT_EQ(newUnpresented, 1);
}

// The service's dates are whole seconds and its listing is strictly after
// the date asked for: a change in the second after the newest one listed
// (another device's edit, a new item) is fetched by the next pass.
TEST_F(SyncPassTest, ChangesInTheSecondAfterTheNewestListedOneAreFetchedByTheNextPass)
{
    const QString a = h.service.addItem("A");
    const QString b = h.service.addItem("B");
    ASSERT_TRUE(h.runPass());
    ASSERT_EQ(h.storedRecords().size(), 2u);

    h.service.modifyItem(a, QStringLiteral("A changed"));
    ASSERT_EQ(FakeTrovService::dateOf(h.service.item(a)->modified).toSecsSinceEpoch(),
              FakeTrovService::dateOf(h.service.item(b)->modified).toSecsSinceEpoch() + 1);
    ASSERT_TRUE(h.runPass());
    ASSERT_TRUE(storedTrov(a));
    EXPECT_EQ(storedTrov(a)->text(), QStringLiteral("A changed"));

    const QString c = h.service.addItem("C");
    ASSERT_TRUE(h.runPass());
    EXPECT_TRUE(h.stored(c));
    EXPECT_EQ(h.storedRecords().size(), 3u);
    // The next pass asks from one second before the newest item, so that
    // item's second is listed again.
    ASSERT_TRUE(h.runPass());
    const auto listings = h.loopback.requestsTo("GET", "/v1/trovs");
    ASSERT_FALSE(listings.empty());
    const auto after = listings.back().queryValue("modified_after");
    ASSERT_TRUE(after);
    EXPECT_EQ(QDateTime::fromString(QString::fromStdString(*after), Qt::ISODate),
              FakeTrovService::dateOf(h.service.item(c)->modified).addSecs(-1));
}

// A download of more changes than one page: a removal on the service whose
// date puts it on an older page of the listing leaves the history too.
TEST_F(SyncPassTest, ARemovalOnAnOlderPageOfADownloadIsFetched)
{
    const QString removed = h.service.addItem("removed on another device");
    const QString kept = h.service.addItem("kept");
    ASSERT_TRUE(h.runPass());
    ASSERT_TRUE(h.stored(removed));

    h.service.deleteItem(removed);
    for (int i = 0; i < 150; ++i) // later changes fill the first page
        h.service.addItem(QStringLiteral("new %1").arg(i));
    const std::size_t listingsBefore = h.loopback.requestsTo("GET", "/v1/trovs").size();
    ASSERT_TRUE(h.runPass());

    const auto listings = h.loopback.requestsTo("GET", "/v1/trovs");
    ASSERT_GE(listings.size(), listingsBefore + 2); // the older page was asked for
    ASSERT_TRUE(h.stored(removed));
    EXPECT_TRUE(h.stored(removed)->deletedOnCloud);
    EXPECT_FALSE(h.stored(kept)->deletedOnCloud);
    EXPECT_EQ(h.storedRecords().size(), 152u);
}

// A change made on the service in the same whole second as the newest item
// a pass listed, after that listing, is neither after that item's date nor
// in any earlier listing: the next pass fetches it all the same, whatever
// the change is.
TEST_F(SyncPassTest, AChangeInTheSecondOfTheNewestListedItemIsFetchedByTheNextPass)
{
    h.service.addItem("older");
    ASSERT_TRUE(h.runPass()); // from now on each download asks from a date
    struct Case {
        const char *name;
        std::function<QString(const QString &newest)> change; // the id to look at
        std::function<bool(const QString &id)> fetched;
    } cases[] = {
        {"a new item", [&](const QString &) { return h.service.addItem("made in the same second"); },
         [&](const QString &id) { return h.stored(id) && !h.stored(id)->deletedOnCloud; }},
        {"the newest item changed again",
         [&](const QString &newest) {
             h.service.modifyItem(newest, QStringLiteral("changed in its second"));
             return newest;
         },
         [&](const QString &id) { return storedTrov(id) && storedTrov(id)->text() == QStringLiteral("changed in its second"); }},
        {"the newest item removed",
         [&](const QString &newest) {
             h.service.deleteItem(newest);
             return newest;
         },
         [&](const QString &id) { return h.stored(id) && h.stored(id)->deletedOnCloud; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString newest = h.service.addItem(QStringLiteral("newest before ") + c.name);
        ASSERT_TRUE(h.runPass());
        ASSERT_TRUE(h.stored(newest));

        h.service.holdClock(true);
        const QString id = c.change(newest);
        h.service.holdClock(false);
        ASSERT_EQ(h.service.item(id)->modified, h.service.item(newest)->modified);

        ASSERT_TRUE(h.runPass());
        EXPECT_TRUE(c.fetched(id));
    }
}

// The newest item is listed again by every pass. An edit of it that waits
// for upload (its change refused for now) stays as typed even when this
// machine's clock, which dates the edit, lags the service's, and goes up
// with the next pass.
TEST_F(SyncPassTest, AnEditWaitingForUploadIsNotReplacedByItsItemListedAgain)
{
    h.service.addItem("older");
    ASSERT_TRUE(h.runPass());
    const QString newest = h.service.addItem("as made");
    ASSERT_TRUE(h.runPass());
    ASSERT_TRUE(storedTrov(newest));

    Trov edited = *storedTrov(newest);
    edited.applyEditedContent(std::nullopt, QStringLiteral("edited here"), std::nullopt);
    // Dated as by a clock five seconds behind the service's.
    edited.adoptServiceIdentity(edited.id, edited.created,
                                FakeTrovService::dateOf(h.service.item(newest)->modified).addSecs(-5));
    offline([&] { h.repository->updateTrov(edited); });
    ASSERT_TRUE(h.stored(newest)->updatedLocally);

    h.service.setFaultPolicy([](const LoopbackService::Request &request) {
        return request.method == "PATCH" ? Fault::serverError : Fault::none;
    });
    const std::size_t listings = h.loopback.requestsTo("GET", "/v1/trovs").size();
    ASSERT_TRUE(h.runPass());
    ASSERT_GT(h.loopback.requestsTo("GET", "/v1/trovs").size(), listings) << "the pass listed the items";
    EXPECT_EQ(storedTrov(newest)->text(), QStringLiteral("edited here"));
    EXPECT_TRUE(h.stored(newest)->updatedLocally);

    h.service.setFaultPolicy({});
    ASSERT_TRUE(h.runPass());
    EXPECT_EQ(h.service.item(newest)->text, QStringLiteral("edited here"));
    EXPECT_FALSE(h.stored(newest)->updatedLocally);
}

// Each pass lists the newest second again: an item listed again unchanged
// changes nothing the user sees or the store holds. No change is posted to
// the windows, nothing counts as new, no image is fetched, nothing waits
// for upload, the stored record stays as it was and the defaults file is
// not rewritten.
TEST_F(SyncPassTest, AnUnchangedItemListedAgainChangesNothing)
{
    h.service.setImageBaseUrl(h.loopback.baseUrl());
    h.service.addItem("older");
    ASSERT_TRUE(h.runPass());
    h.service.addItem("another");
    const QString newest = h.service.addItem("newest");
    ASSERT_TRUE(h.runPass());
    ASSERT_TRUE(h.stored(newest));

    int changes = 0, newItems = 0, counts = 0;
    auto &center = NotificationCenter::defaultCenter();
    const auto delivery = NotificationCenter::Delivery::PostingThread;
    center.addObserver(didChangeTrovsNotificationName, [&](const Notification &) { ++changes; }, {}, delivery, this);
    center.addObserver(TrovRemoteDataSource::didGetNewTrovsNotificationName, [&](const Notification &) { ++newItems; },
                       {}, delivery, this);
    center.addObserver(QString::fromLatin1(ApplicationController::didUpdateNewUnpresentedTrovsCountNotificationName),
                       [&](const Notification &) { ++counts; }, {}, delivery, this);
    const auto storedData = [&](const QString &id) {
        std::optional<QByteArray> data;
        h.stack->primaryContext()->performAndWait([&] {
            if (auto record = ManagedTrov::fetchById(*h.stack->primaryContext(), id))
                data = record->data();
        });
        return data;
    };
    const auto images = [&] {
        std::size_t count = 0;
        for (const auto &request : h.loopback.requests())
            count += request.path.rfind("/images/", 0) == 0;
        return count;
    };

    // The newest item as it was made, then once it was removed on the service.
    for (const bool removal : {false, true}) {
        SCOPED_TRACE(removal ? "removed" : "completed");
        if (removal) {
            h.service.deleteItem(newest);
            ASSERT_TRUE(h.runPass());
            ASSERT_TRUE(h.stored(newest)->deletedOnCloud);
        }
        const QDateTime second = FakeTrovService::dateOf(h.service.item(newest)->modified);
        const std::optional<QByteArray> data = storedData(newest);
        const auto unpresented = UserDefaults::standard().integer(DefaultsKey::newUnpresentedTrovsKey);
        const std::size_t imagesBefore = images();
        const QDateTime defaultsWritten = QFileInfo(UserDefaults::standard().filePath()).lastModified();
        changes = newItems = counts = 0;
        const std::size_t listingsBefore = h.loopback.requestsTo("GET", "/v1/trovs").size();

        for (int pass = 0; pass < 3; ++pass)
            ASSERT_TRUE(h.runPass());

        // Each pass did list that item again.
        const auto listings = h.loopback.requestsTo("GET", "/v1/trovs");
        ASSERT_GE(listings.size(), listingsBefore + 3);
        const auto after = listings.back().queryValue("modified_after");
        ASSERT_TRUE(after);
        EXPECT_EQ(QDateTime::fromString(QString::fromStdString(*after), Qt::ISODate), second.addSecs(-1));

        EXPECT_EQ(changes, 0);
        EXPECT_EQ(newItems, 0);
        EXPECT_EQ(counts, 0);
        EXPECT_EQ(UserDefaults::standard().integer(DefaultsKey::newUnpresentedTrovsKey), unpresented);
        EXPECT_EQ(QFileInfo(UserDefaults::standard().filePath()).lastModified(), defaultsWritten); // not rewritten
        EXPECT_EQ(images(), imagesBefore);
        EXPECT_EQ(storedData(newest), data);
        for (const auto &record : h.storedRecords())
            EXPECT_FALSE(record.createdLocalOnly || record.updatedLocally || record.deletedLocally)
                << record.id.toStdString();
        qint64 unsent = -1;
        h.repository->countNotUploadedTrovs([&](qint64 count) { unsent = count; });
        h.settle();
        EXPECT_EQ(unsent, 0);
        EXPECT_EQ(h.storedRecords().size(), 3u);
    }
    center.removeObservers(this);
}

TEST_F(SyncPassTest, APauseEndsThePassButItsStartedWorkFinishesBeforeTheNextOne)
{
    offline([&] {
        for (const char *text : {"K1", "K2", "K3"})
            h.repository->createTrov(editorTrov(QString::fromLatin1(text)));
    });
    h.api->clearCalls();
    h.repository->remoteDataSource().startUpdates();
    ASSERT_TRUE(h.runUntil([&] { return h.api->callsOf("create").size() == 1; }));
    // A new item pauses synchronisation: the running pass sends no more.
    h.repository->createTrov(editorTrov("K4"));
    ASSERT_TRUE(h.runUntil([&] { return !h.repository->remoteDataSource().inProcessing(); }));
    // Every item was created exactly once on the service.
    QMap<QString, int> texts;
    for (const auto &item : h.service.items())
        texts[item.text]++;
    for (const char *text : {"K1", "K2", "K3", "K4"})
        EXPECT_EQ(texts.value(QString::fromLatin1(text)), 1) << text;
    for (const auto &record : h.storedRecords())
        EXPECT_FALSE(record.createdLocalOnly) << record.id.toStdString();
}
