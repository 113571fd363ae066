// The repository over a store whose disk refuses writes (the file layer of
// support/FailingWritesVfs under the harness's store): the user's edits and
// new items are kept and told about, the synchronisation moves its watermark
// only over what was stored; and stores made anew start with a full listing.
#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <QTemporaryDir>
#include <map>
#include <sqlite3.h>

#include "SyncHarness.h"
#include "platform/NotificationCenter.h"
#include "platform/persistence/StoreCoordinator.h"
#include "store/TrovSyncPassRunner.h"
#include "store/TrovsObserver.h"

using namespace vtt;
using namespace vtt::test;

namespace {

const QString kDiskFull =
    QStringLiteral("Your change could not be saved: the disk is full. It is kept while the application runs and saved as "
                   "soon as the disk takes it.");

// The items the store's file holds, by id (with their text): not what a
// context keeps unwritten.
std::map<QString, QString> itemsInFile(const CoreDataStack &stack)
{
    auto file = std::make_shared<persistence::StoreCoordinator>(stack.persistentStoreCoordinator().modelPointer());
    persistence::StoreOptions readOnly;
    readOnly.readOnly = true;
    std::map<QString, QString> items;
    if (file->addStore(stack.storeURL(), readOnly).isFailure())
        return items;
    NotificationCenter center;
    persistence::ObjectContext reader(file, {}, &center);
    reader.performAndWait([&] {
        for (const auto &record : ManagedTrov::fetch(reader, ManagedTrov::fetchRequest())) {
            const auto trov = record->trov();
            items[record->id().value_or(QString())] = trov ? trov->text().value_or(QString()) : QString();
        }
    });
    return items;
}

std::optional<Trov> inStore(SyncHarness &h, const QString &id)
{
    std::optional<Trov> trov;
    h.stack->primaryContext()->performAndWait([&] {
        if (auto record = ManagedTrov::fetchById(*h.stack->primaryContext(), id))
            trov = record->trov();
    });
    return trov;
}

Trov serviceTrov(const SyncHarness &h, const QString &id)
{
    auto trov = Trov::initFromDictionary(h.service.json(*h.service.item(id)));
    EXPECT_TRUE(trov.has_value());
    return *trov;
}

bool watermarkRefreshed()
{
    return UserDefaults::standard().boolean(DefaultsKey::areTrovsRefreshedKey);
}

double watermarkDate()
{
    return UserDefaults::standard().real(DefaultsKey::lastSyncUpdateDateKey);
}

// Saves the edit through the repository: the item it hands back as kept.
std::optional<Trov> saveEdit(SyncHarness &h, const Trov &edited)
{
    std::optional<Trov> kept;
    h.repository->updateTrov(edited, [&](const Trov &trov) { kept = trov; });
    h.settle();
    return kept;
}

QStringList historyTexts(const SyncHarness &h)
{
    QStringList texts;
    for (const Trov &trov : h.repository->trovsObserver().cachedTrovs())
        texts << trov.text().value_or(QString());
    return texts;
}

} // namespace

// Written by the next pass, the next save of any change, or the quit, the
// edit then reaches the service once.
TEST(StoreWriteFailure, AnEditTheDiskRefusesIsKeptShownAndSentOnceWritten)
{
    for (const char *writtenBy : {"the next pass", "the next save", "the quit"}) {
        SCOPED_TRACE(writtenBy);
        SyncHarness h;
        const QString id = h.service.addItem(QStringLiteral("as made"));
        const QString other = h.service.addItem(QStringLiteral("other"));
        ASSERT_TRUE(h.runPass());
        Trov edited = *inStore(h, id);
        edited.applyEditedContent(std::nullopt, QStringLiteral("edited here"), std::nullopt);

        const std::size_t listings = h.loopback.requestsTo("GET", "/v1/trovs").size();
        {
            ScopedWriteFailure full(SQLITE_FULL);
            const auto kept = saveEdit(h, edited);
            ASSERT_TRUE(kept.has_value());
            EXPECT_EQ(kept->text(), QStringLiteral("edited here"));
            ASSERT_EQ(h.errors->errors.size(), 1u);
            EXPECT_EQ(h.errors->errors[0].description, kDiskFull);
            // Shown as it is kept; not in the file yet.
            EXPECT_TRUE(historyTexts(h).contains(QStringLiteral("edited here"))) << historyTexts(h).join(", ").toStdString();
            EXPECT_EQ(itemsInFile(*h.stack)[id], QStringLiteral("as made"));
            // While the disk refuses, a pass neither sends nor lists.
            ASSERT_TRUE(h.runPass());
            EXPECT_TRUE(h.api->callsOf("update").empty());
            EXPECT_EQ(h.loopback.requestsTo("GET", "/v1/trovs").size(), listings);
        }

        if (QString(writtenBy) == "the next save") {
            Trov second = *inStore(h, other);
            second.applyEditedContent(std::nullopt, QStringLiteral("other, edited"), std::nullopt);
            h.signedIn = false; // the pass cannot write it first
            h.repository->updateTrov(second);
            h.settle();
            h.signedIn = true;
        } else if (QString(writtenBy) == "the quit") {
            h.repository->savePendingChanges();
        } else {
            ASSERT_TRUE(h.runPass());
        }
        EXPECT_EQ(itemsInFile(*h.stack)[id], QStringLiteral("edited here"));

        ASSERT_TRUE(h.runPass());
        ASSERT_TRUE(h.runPass());
        const auto updates = h.api->callsOf("update");
        EXPECT_EQ(std::count_if(updates.begin(), updates.end(), [&](const CountingApi::Call &call) { return call.id == id; }), 1);
        EXPECT_EQ(h.service.item(id)->text, QStringLiteral("edited here"));
        EXPECT_FALSE(h.stored(id)->updatedLocally);
        EXPECT_EQ(h.errors->errors.size(), 1u);
    }
}

// Any other failure rolls the edit back: the caller and the windows get the
// stored item again, and nothing is sent.
TEST(StoreWriteFailure, AnEditTheStoreRefusesForAnotherReasonGivesTheStoredItemBack)
{
    SyncHarness h;
    const QString id = h.service.addItem(QStringLiteral("as made"));
    ASSERT_TRUE(h.runPass());
    Trov edited = *inStore(h, id);
    edited.applyEditedContent(std::nullopt, QStringLiteral("edited here"), std::nullopt);
    QList<Trov> toldUpdated;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        didChangeTrovsNotificationName,
        [&](const Notification &n) { toldUpdated << n.userInfo.value("updated").value<QList<Trov>>(); });
    {
        ScopedWriteFailure readOnly(SQLITE_READONLY);
        const auto kept = saveEdit(h, edited);
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->text(), QStringLiteral("as made"));
        ASSERT_EQ(h.errors->errors.size(), 1u);
        EXPECT_EQ(h.errors->errors[0].description,
                  QStringLiteral("Your change could not be saved: the local store cannot be written."));
    }
    NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_FALSE(toldUpdated.isEmpty());
    EXPECT_EQ(toldUpdated.last().text(), QStringLiteral("as made"));
    EXPECT_EQ(inStore(h, id)->text(), QStringLiteral("as made"));
    ASSERT_TRUE(h.runPass());
    EXPECT_TRUE(h.api->callsOf("update").empty());
}

// A recognised item (the service has it) that cannot be written is told
// about and kept where the history shows it; once the disk takes it, the
// store holds it once, with its listed copy.
TEST(StoreWriteFailure, ANewItemTheDiskRefusesIsKeptAndStoredOnce)
{
    SyncHarness h;
    ASSERT_TRUE(h.runPass());
    const QString id = h.service.addItem(QStringLiteral("recognised"));
    const Trov recognised = serviceTrov(h, id);
    {
        ScopedWriteFailure full(SQLITE_FULL);
        std::optional<bool> stored;
        h.repository->createTrov(recognised, nullptr, [&](const Trov &, bool written, bool, bool) { stored = written; });
        h.settle();
        ASSERT_EQ(stored, std::optional<bool>(false));
        ASSERT_EQ(h.errors->errors.size(), 1u);
        EXPECT_EQ(h.errors->errors[0].description,
                  QStringLiteral("The new item could not be saved: the disk is full. It is kept while the application "
                                 "runs and saved as soon as the disk takes it."));
        std::optional<HistoryPosition> position;
        h.repository->historyPosition(recognised, [&](const Trov &, const HistoryPosition &p) { position = p; });
        h.settle();
        ASSERT_TRUE(position.has_value());
        EXPECT_EQ(position->first.count, 0);
        EXPECT_EQ(position->second.count, 0);
        EXPECT_TRUE(itemsInFile(*h.stack).empty());
        ASSERT_TRUE(h.runPass());
    }
    ASSERT_TRUE(h.runPass());
    ASSERT_TRUE(h.runPass());
    EXPECT_EQ(h.storedRecords().size(), 1u);
    EXPECT_EQ(itemsInFile(*h.stack).size(), 1u);
    EXPECT_EQ(itemsInFile(*h.stack)[id], QStringLiteral("recognised"));
    EXPECT_TRUE(h.api->callsOf("create").empty());
}

// A creation the service made whose local write the store did not keep (a
// full disk still full at the quit, or a write rolled back), also one whose
// answer was lost and which a listing found: the next pass finds the
// service's item instead of sending the creation again.
TEST(StoreWriteFailure, ACreationWhoseStoredAnswerIsLostIsLookedForNotSentAgain)
{
    const struct {
        const char *why;
        int sqliteCode;
        bool restart;
        bool answerLost;
    } rows[] = {
        {"refused by a full disk, lost at the quit", SQLITE_FULL, true, false},
        {"rolled back", SQLITE_READONLY, false, false},
        {"its answer lost, found by a listing, refused by a full disk, lost at the quit", SQLITE_FULL, true, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.why);
        SyncHarness h;
        ASSERT_TRUE(h.runPass());
        h.offline([&] { h.repository->createTrov(editorTrov(QStringLiteral("typed here"))); });
        ASSERT_EQ(h.storedRecords().size(), 1u);

        // The service makes the item; its answer comes (or the listing
        // finds the item) while the disk refuses.
        if (row.answerLost) {
            h.service.setFaultPolicy([&](const LoopbackService::Request &request) {
                if (request.method != "POST")
                    return FakeTrovService::Fault::none;
                FailingWritesVfs::failWrites(row.sqliteCode);
                return FakeTrovService::Fault::lostAnswer;
            });
        } else {
            h.api->holdCreationAnswers(true);
        }
        h.repository->remoteDataSource().startUpdates();
        ASSERT_TRUE(h.runUntil([&] { return row.answerLost || h.api->heldAnswers() == 1; }));
        {
            ScopedWriteFailure refused(row.sqliteCode);
            h.api->holdCreationAnswers(false);
            h.api->releaseHeld();
            ASSERT_TRUE(h.runUntil([&] { return !h.repository->remoteDataSource().inProcessing(); }));
            h.service.setFaultPolicy({});
            if (row.restart) {
                EXPECT_TRUE(h.repository->savePendingChanges().has_value());
                h.close();
            }
        }
        if (row.restart)
            h.open();
        ASSERT_TRUE(h.runPass());
        ASSERT_TRUE(h.runPass());

        EXPECT_EQ(h.loopback.requestsTo("POST", "/v1/trovs/text").size(), 1u);
        int made = 0;
        for (const auto &item : h.service.items())
            made += item.text == QStringLiteral("typed here");
        EXPECT_EQ(made, 1);
        const auto records = h.storedRecords();
        EXPECT_EQ(records.size(), 1u);
        for (const auto &record : records) {
            EXPECT_FALSE(record.createdLocalOnly);
            EXPECT_TRUE(h.service.item(record.id).has_value()) << record.id.toStdString();
        }
    }
}

// The first listing and a later one: what a refused save did not store is
// listed again by the next pass.
TEST(StoreWriteFailure, APassWhoseDownloadCannotBeSavedMovesNeitherTheDateNorTheFlag)
{
    for (bool earlierListing : {false, true}) {
        SCOPED_TRACE(earlierListing ? "a later listing" : "the first listing");
        SyncHarness h;
        if (earlierListing) {
            h.service.addItem(QStringLiteral("listed before"));
            ASSERT_TRUE(h.runPass());
        }
        const double date = watermarkDate();
        const QString id = h.service.addItem(QStringLiteral("new on the service"));
        {
            ScopedWriteFailure full(SQLITE_FULL);
            ASSERT_TRUE(h.runPass());
            EXPECT_GT(h.loopback.requestsTo("GET", "/v1/trovs").size(), 0u);
        }
        EXPECT_EQ(watermarkRefreshed(), earlierListing);
        EXPECT_EQ(watermarkDate(), date);
        EXPECT_FALSE(h.stored(id).has_value());

        ASSERT_TRUE(h.runPass());
        EXPECT_TRUE(h.stored(id).has_value());
        EXPECT_TRUE(watermarkRefreshed());
        EXPECT_GT(watermarkDate(), date);
    }
}

// A store made anew (or another one put in place) holds nothing the
// watermark describes: the next pass lists everything. A restart keeps it.
TEST(StoreIdentity, AStoreMadeAnewIsListedInFullAndARestartKeepsTheWatermark)
{
    for (const char *store : {"missing file", "0-byte file", "reset", "another store file put in place", "restart"}) {
        SCOPED_TRACE(store);
        const QString row = QString::fromLatin1(store);
        SyncHarness h;
        h.service.addItem(QStringLiteral("one"));
        h.service.addItem(QStringLiteral("two"));
        ASSERT_TRUE(h.runPass());
        ASSERT_TRUE(watermarkRefreshed());
        const QString path = h.stack->storeURL();
        const auto model = h.stack->persistentStoreCoordinator().modelPointer();

        if (row == "reset") {
            bool cleared = false;
            h.repository->removeAllLocalData([&] { cleared = true; });
            ASSERT_TRUE(h.runUntil([&] { return cleared; }));
        } else {
            h.close();
            if (row == "missing file") {
                ASSERT_TRUE(QFile::remove(path));
            } else if (row == "0-byte file") {
                ASSERT_TRUE(QFile(path).resize(0));
            } else if (row == "another store file put in place") {
                QTemporaryDir elsewhere;
                {
                    persistence::StoreCoordinator another(model);
                    ASSERT_TRUE(another.addStore(elsewhere.filePath("Other.sqlite")).isSuccess());
                }
                ASSERT_TRUE(QFile::remove(path));
                ASSERT_TRUE(QFile::copy(elsewhere.filePath("Other.sqlite"), path));
            }
            h.open();
        }
        const std::size_t listings = h.loopback.requestsTo("GET", "/v1/trovs").size();
        ASSERT_TRUE(h.runPass());
        const auto requests = h.loopback.requestsTo("GET", "/v1/trovs");
        ASSERT_GT(requests.size(), listings);
        EXPECT_EQ(requests[listings].queryValue("modified_after").has_value(), row == "restart");
        EXPECT_EQ(h.storedRecords().size(), 2u);
        EXPECT_TRUE(watermarkRefreshed());
    }
}

// A change the disk refused is kept; a later save that fails for another
// reason takes out only what it brought. Where that cannot be, because
// the kept changes are what failed, they go and the person is told.
TEST(StoreWriteFailure, AnotherFailureAfterAFullDiskTakesOutOnlyItsOwnChange)
{
    const QString keptText = QStringLiteral("kept for the disk");
    const struct {
        const char *why;
        const char *second; // "other item", "same item", "the quit"
        bool keptSurvives;
        const char *secondError;
    } rows[] = {
        {"another item's edit refused by a constraint", "other item", true,
         "Your change could not be saved: the local store refused it."},
        {"the same item edited again, refused by a constraint", "same item", true,
         "Your change could not be saved: the local store refused it."},
        {"the kept edit itself refused by a constraint at the quit", "the quit", false,
         "The changes kept until the disk takes them could not be saved: the local store refused it. They are lost."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.why);
        SyncHarness h;
        const QString id = h.service.addItem(QStringLiteral("as made"));
        const QString other = h.service.addItem(QStringLiteral("other"));
        ASSERT_TRUE(h.runPass());
        Trov edited = *inStore(h, id);
        edited.applyEditedContent(std::nullopt, keptText, std::nullopt);
        {
            ScopedWriteFailure full(SQLITE_FULL);
            ASSERT_EQ(saveEdit(h, edited)->text(), keptText);
        }
        std::optional<Trov> given;
        {
            // This one save is refused; no pass runs meanwhile.
            h.signedIn = false;
            ScopedWriteFailure constraint(SQLITE_CONSTRAINT);
            const QString second = QString(row.second) == "other item" ? other : id;
            Trov change = *inStore(h, second);
            change.applyEditedContent(std::nullopt, QStringLiteral("refused"), std::nullopt);
            if (QString(row.second) == "the quit")
                EXPECT_EQ(h.repository->savePendingChanges(), std::nullopt);
            else
                given = saveEdit(h, change);
            h.settle();
        }
        h.signedIn = true;
        ASSERT_EQ(h.errors->errors.size(), 2u);
        EXPECT_EQ(h.errors->errors[1].description, QString::fromUtf8(row.secondError));
        if (given) { // the caller gets what the store keeps of that item
            EXPECT_EQ(given->text(), QString(row.second) == "same item" ? keptText : QStringLiteral("other"));
        }
        EXPECT_EQ(inStore(h, id)->text(), row.keptSurvives ? keptText : QStringLiteral("as made"));
        EXPECT_EQ(inStore(h, other)->text(), QStringLiteral("other"));
        EXPECT_EQ(historyTexts(h).contains(keptText), row.keptSurvives) << historyTexts(h).join(", ").toStdString();
        EXPECT_FALSE(historyTexts(h).contains(QStringLiteral("refused"))) << historyTexts(h).join(", ").toStdString();

        // The disk takes writes again: the next pass writes what is kept and
        // sends it once; the refused change never goes.
        ASSERT_TRUE(h.runPass());
        ASSERT_TRUE(h.runPass());
        EXPECT_EQ(itemsInFile(*h.stack)[id], row.keptSurvives ? keptText : QStringLiteral("as made"));
        EXPECT_EQ(itemsInFile(*h.stack)[other], QStringLiteral("other"));
        const auto updates = h.api->callsOf("update");
        EXPECT_EQ(updates.size(), row.keptSurvives ? 1u : 0u);
        EXPECT_EQ(h.service.item(id)->text, row.keptSurvives ? keptText : QStringLiteral("as made"));
        EXPECT_EQ(h.service.item(other)->text, QStringLiteral("other"));
        EXPECT_EQ(h.errors->errors.size(), 2u);
    }
}
