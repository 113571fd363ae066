// A forced sign-out keeps the account's unsynced changes aside and its next
// sign-in sends them: the repository with its store and the real item
// endpoints against the fake item service, on a manual clock.
#include <gtest/gtest.h>

#include <QCborMap>
#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <sqlite3.h>
#include <sys/stat.h>

#include "SyncHarness.h"
#include "foundation/ApplicationController.h"
#include "platform/AtomicFile.h"
#include "platform/FileLocations.h"
#include "store/KeptChanges.h"

using namespace vtt;
using namespace vtt::test;
using Fault = FakeTrovService::Fault;

namespace {

const QString kAnn = QStringLiteral("ann@example.com");
const QString kBob = QStringLiteral("bob@example.com");

Trov typedTrov(const QString &text)
{
    auto trov = Trov::initFromContent(TrovContent{std::nullopt, text});
    EXPECT_TRUE(trov.isSuccess());
    return trov.value();
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The files beside the account's kept copy that were moved aside.
QStringList setAsideFor(const QString &email)
{
    const QString name = QFileInfo(KeptChanges::pathFor(email)).completeBaseName();
    QStringList found;
    for (const QString &entry : QDir(KeptChanges::folder()).entryList({name + QStringLiteral(".unreadable-*.cbor")}, QDir::Files))
        found << KeptChanges::folder() + u'/' + entry;
    return found;
}

// The service makes what is sent and loses the answer; the listing that
// would look for it fails.
Fault answersLostUnlisted(const LoopbackService::Request &request)
{
    if (request.method == "GET")
        return request.path == "/v1/trovs" ? Fault::dropConnection : Fault::none;
    return Fault::lostAnswer;
}

QJsonObject bodyOf(const LoopbackService::Request &request)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}

// The repository's steps of a sign-out and a sign-in, and what it told.
struct KeptChangesSteps {
    SyncHarness h;

    KeptChangesOutcome forcedSignOut(const QString &email)
    {
        std::optional<KeptChangesOutcome> outcome;
        h.repository->removeAllLocalDataKeeping(email, [&](const KeptChangesOutcome &o) { outcome = o; });
        EXPECT_TRUE(h.runUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(KeptChangesOutcome{});
    }
    KeptChangesOutcome signIn(const QString &email)
    {
        std::optional<KeptChangesOutcome> outcome;
        h.repository->restoreKeptChanges(email, [&](const KeptChangesOutcome &o) { outcome = o; });
        EXPECT_TRUE(h.runUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(KeptChangesOutcome{});
    }
    // The requests that change something on the service.
    std::vector<LoopbackService::Request> changeRequests() const
    {
        std::vector<LoopbackService::Request> found;
        for (const auto &request : h.loopback.requests())
            if (request.method != "GET")
                found.push_back(request);
        return found;
    }
    // While no pass runs: the stored item's text changed, and (given) a new
    // item typed.
    void editOffline(const QString &id, const QString &text, const std::optional<QString> &created = std::nullopt)
    {
        h.offline([&] {
            Trov edit = *h.storedTrov(id);
            edit.applyEditedContent(std::nullopt, text, std::nullopt);
            h.repository->updateTrov(edit);
            if (created)
                h.repository->createTrov(typedTrov(*created));
        });
    }
    // The errors the repository told since the last look.
    QStringList toldSince()
    {
        QStringList told;
        for (std::size_t i = m_told; i < h.errors->errors.size(); ++i)
            told << h.errors->errors[i].description;
        m_told = h.errors->errors.size();
        return told;
    }
    std::size_t m_told = 0;
    std::vector<LoopbackService::Request> requestsTo(const std::string &method, const std::string &path) const
    {
        std::vector<LoopbackService::Request> found;
        for (const auto &request : changeRequests())
            if (request.method == method && request.path == path)
                found.push_back(request);
        return found;
    }
};

class KeptChangesTest : public ::testing::Test, protected KeptChangesSteps {};

} // namespace

// An unsynced creation, an edit, a removal and a verdict, and a creation
// whose answer was lost, then the session ends: another account's sign-in
// neither gets nor sends them; the same account's (its address written
// otherwise) gets them back with their flags, and its pass sends each once,
// the lost creation looked for, not posted again.
TEST_F(KeptChangesTest, TheSameAccountsNextSignInSendsWhatAForcedSignOutKept)
{
    const QString removed = h.service.addItem("A");
    const QString edited = h.service.addItem("B");
    const QString judged = h.service.addItem("C");
    ASSERT_TRUE(h.runPass());

    // The service takes nothing of it, but makes the "lost" item and loses
    // the answer; the listing that would look for it fails.
    bool refusing = true;
    h.service.setFaultPolicy([&](const LoopbackService::Request &request) {
        if (!refusing)
            return Fault::none;
        if (request.method == "GET")
            return request.path == "/v1/trovs" ? Fault::dropConnection : Fault::none;
        if (request.path == "/v1/trovs/text" && bodyOf(request).value("text") == "lost")
            return Fault::lostAnswer;
        return Fault::serverError;
    });
    h.offline([&] {
        h.repository->removeTrov(*h.storedTrov(removed));
        Trov edit = *h.storedTrov(edited);
        edit.applyEditedContent(std::nullopt, QStringLiteral("B changed"), std::nullopt);
        h.repository->updateTrov(edit);
        Trov verdict = *h.storedTrov(judged);
        verdict.ocrFeedback = OCRFeedback{judged, OCRFeedback::Accuracy::inaccurate, std::nullopt, QStringLiteral("x"), true};
        h.repository->addOCRFeedback(verdict);
        h.repository->createTrov(typedTrov("new"));
        h.repository->createTrov(typedTrov("lost"));
    });
    ASSERT_TRUE(h.runPass());
    ASSERT_EQ(h.service.appliedCreationsWithLostAnswer(), 1);
    refusing = false;

    const KeptChangesOutcome kept = forcedSignOut(kAnn);
    EXPECT_EQ(kept.items, 5);
    EXPECT_FALSE(kept.failure);
    EXPECT_TRUE(h.storedRecords().empty());
    EXPECT_FALSE(UserDefaults::standard().contains(QString(DefaultsKey::uncertainTrovCreationsKey)));
    const QString file = KeptChanges::pathFor(kAnn);
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(KeptChanges::folder()), 0700u);
    const std::size_t sentBefore = changeRequests().size();

    // Another account: nothing of Ann's in its store, nothing sent for her.
    EXPECT_EQ(signIn(kBob).items, 0);
    ASSERT_TRUE(h.runPass());
    for (const auto &record : h.storedRecords()) {
        EXPECT_FALSE(record.createdLocalOnly || record.updatedLocally || record.deletedLocally) << record.id.toStdString();
        EXPECT_NE(record.text, QStringLiteral("new"));
    }
    EXPECT_EQ(changeRequests().size(), sentBefore);
    std::optional<bool> cleared;
    h.repository->removeAllLocalData([&] { cleared = true; });
    ASSERT_TRUE(h.runUntil([&] { return cleared.has_value(); }));
    EXPECT_TRUE(QFileInfo::exists(file));

    // Ann again, her address in capitals this time.
    EXPECT_EQ(signIn(QStringLiteral("Ann@Example.COM")).items, 5);
    EXPECT_FALSE(QFileInfo::exists(file));
    int flagged = 0;
    for (const auto &record : h.storedRecords())
        flagged += record.createdLocalOnly + record.updatedLocally + record.deletedLocally;
    EXPECT_EQ(flagged, 4);
    for (int pass = 0; pass < 3; ++pass)
        ASSERT_TRUE(h.runPass());

    const auto posts = requestsTo("POST", "/v1/trovs/text");
    const auto postsOf = [&](const char *text) {
        return std::count_if(posts.begin(), posts.end(), [&](const auto &r) { return bodyOf(r).value("text") == text; });
    };
    EXPECT_EQ(postsOf("new"), 2);  // refused once, then sent once
    EXPECT_EQ(postsOf("lost"), 1); // made by the request whose answer was lost, and found
    const auto patches = requestsTo("PATCH", ("/v1/trovs/" + edited).toStdString());
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(bodyOf(patches.back()).value("text"), "B changed");
    EXPECT_EQ(requestsTo("DELETE", ("/v1/trovs/" + removed).toStdString()).size(), 2u);
    const auto verdicts = requestsTo("POST", "/v1/user/ocr_feedback");
    ASSERT_EQ(verdicts.size(), 2u);
    EXPECT_EQ(bodyOf(verdicts.back()).value("trov_id"), judged);
    EXPECT_EQ(bodyOf(verdicts.back()).value("comment"), "x");

    EXPECT_EQ(h.service.feedbacks(), QStringList{judged});
    EXPECT_TRUE(h.service.item(removed)->deleted);
    EXPECT_EQ(h.service.item(edited)->text, "B changed");
    int made = 0;
    for (const auto &item : h.service.items())
        made += item.text == "new" || item.text == "lost";
    EXPECT_EQ(made, 2);
    for (const auto &record : h.storedRecords())
        EXPECT_FALSE(record.createdLocalOnly || record.updatedLocally || record.deletedLocally) << record.id.toStdString();
    EXPECT_FALSE(UserDefaults::standard().contains(QString(DefaultsKey::uncertainTrovCreationsKey)));
}

// A restore that ended before its kept copy went (the process killed right
// after the store's save) runs again at the next start: nothing is stored,
// or sent, twice.
TEST_F(KeptChangesTest, ARestoreThatRunsTwiceStoresNothingTwice)
{
    const QString edited = h.service.addItem("B");
    ASSERT_TRUE(h.runPass());
    h.service.setFaultPolicy([](const LoopbackService::Request &request) {
        return request.method == "GET" ? Fault::none : Fault::serverError;
    });
    editOffline(edited, QStringLiteral("B changed"), QStringLiteral("new"));
    ASSERT_EQ(forcedSignOut(kAnn).items, 2);
    QFile file(KeptChanges::pathFor(kAnn));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray keptBytes = file.readAll();
    file.close();

    ASSERT_EQ(signIn(kAnn).items, 2);
    ASSERT_TRUE(AtomicFile::write(KeptChanges::pathFor(kAnn), keptBytes, AtomicFile::Access::Private).isSuccess());
    EXPECT_EQ(signIn(kAnn).items, 2);
    EXPECT_EQ(h.storedRecords().size(), 2u);

    h.service.setFaultPolicy({});
    ASSERT_TRUE(h.runPass());
    EXPECT_EQ(requestsTo("POST", "/v1/trovs/text").size(), 1u);
    EXPECT_EQ(requestsTo("PATCH", ("/v1/trovs/" + edited).toStdString()).size(), 1u);
}

// Kept changes the account has not taken back yet (its restore failed) are
// not lost by its next forced sign-out: both sets are kept.
TEST_F(KeptChangesTest, ASecondForcedSignOutKeepsWhatTheFirstOneKept)
{
    h.signedIn = false;
    h.repository->createTrov(typedTrov("first"));
    h.settle();
    ASSERT_EQ(forcedSignOut(kAnn).items, 1);
    h.repository->createTrov(typedTrov("second"));
    h.settle();
    ASSERT_EQ(forcedSignOut(kAnn).items, 1);

    EXPECT_EQ(signIn(kAnn).items, 2);
    QStringList texts;
    for (const auto &record : h.storedRecords())
        texts << record.text.value_or(QString());
    texts.sort();
    EXPECT_EQ(texts, QStringList({"first", "second"}));
}

// Changes that cannot be written aside are said, not hidden; the session's
// data is cleared all the same.
TEST_F(KeptChangesTest, ChangesThatCannotBeWrittenAsideAreSaid)
{
    h.signedIn = false;
    h.repository->createTrov(typedTrov("new"));
    h.settle();
    // Something that is not a folder stands where the kept copies go.
    ASSERT_TRUE(AtomicFile::write(KeptChanges::folder(), "x").isSuccess());

    const KeptChangesOutcome kept = forcedSignOut(kAnn);
    EXPECT_EQ(kept.items, 1);
    ASSERT_TRUE(kept.failure);
    EXPECT_FALSE(kept.failure->isEmpty());
    EXPECT_TRUE(h.storedRecords().empty());
}

// What a cut-short sign-out left in the store, cleared when another account
// has signed in since: the first account's unsynced changes are kept for it,
// the store, its look-up records and its synchronisation keys go, and the
// stored session (the second account's) stays.
TEST_F(KeptChangesTest, ClearingWhatAnUnfinishedSignOutLeftKeepsItsChangesAndTheNewSession)
{
    h.service.addItem("A");
    ASSERT_TRUE(h.runPass());
    h.service.setFaultPolicy(answersLostUnlisted);
    h.offline([&] { h.repository->createTrov(typedTrov("new")); });
    ASSERT_TRUE(h.runPass());
    UserDefaults &defaults = UserDefaults::standard();
    ASSERT_TRUE(defaults.contains(QString(DefaultsKey::uncertainTrovCreationsKey)));
    ASSERT_TRUE(defaults.contains(QString(DefaultsKey::lastSyncUpdateDateKey)));
    h.service.setFaultPolicy({});
    // Bob has signed in meanwhile.
    defaults.setString(QString(DefaultsKey::userEmailKey), kBob);
    defaults.synchronize();

    std::optional<KeptChangesOutcome> kept;
    h.repository->removeAllLocalDataKeeping(kAnn, [&](const KeptChangesOutcome &o) { kept = o; },
                                            TrovRepository::StoredSession::keep);
    ASSERT_TRUE(h.runUntil([&] { return kept.has_value(); }));
    EXPECT_EQ(kept->items, 1);
    EXPECT_TRUE(h.storedRecords().empty());
    EXPECT_TRUE(QFileInfo::exists(KeptChanges::pathFor(kAnn)));
    EXPECT_EQ(defaults.string(QString(DefaultsKey::userEmailKey)), std::optional<QString>(kBob));
    for (const auto key : {DefaultsKey::uncertainTrovCreationsKey, DefaultsKey::lastSyncUpdateDateKey,
                           DefaultsKey::areTrovsRefreshedKey})
        EXPECT_FALSE(defaults.contains(QString(key))) << QString(key).toStdString();

    // Bob's pass sends nothing of Ann's; her sign-in gets it back and sends it once.
    const std::size_t sent = changeRequests().size();
    ASSERT_TRUE(h.runPass());
    EXPECT_EQ(changeRequests().size(), sent);
    EXPECT_EQ(signIn(kAnn).items, 1);
    ASSERT_TRUE(h.runPass());
    ASSERT_TRUE(h.runPass());
    int made = 0;
    for (const auto &item : h.service.items())
        made += item.text == "new";
    EXPECT_EQ(made, 1);
}

// A kept file that does not read (damaged, of another format version, of
// another account) is never overwritten nor read again: it is moved aside
// beside it (0600, a time in its name) and the account's sign-in says once
// where it is, whether that sign-in found it or a forced sign-out moved it
// first (then the new changes are written fresh and come back).
TEST_F(KeptChangesTest, AKeptFileThatDoesNotReadIsMovedAsideAndToldAtTheSignIn)
{
    KeptChanges otherFormat;
    otherFormat.email = kAnn;
    QCborMap newer = QCborValue::fromCbor(otherFormat.encode()).toMap();
    newer.insert(QStringLiteral("format"), 2);
    KeptChanges othersFile;
    othersFile.email = kBob;
    const struct {
        const char *why;
        QByteArray bytes;
        bool forcedSignOutFirst;
    } rows[] = {
        {"damaged, at the sign-in", QByteArray("\xa5\x01garbage", 9), false},
        {"of another format, at the sign-in", QCborValue(newer).toCbor(), false},
        {"another account's, at the sign-in", othersFile.encode(), false},
        {"damaged, then a forced sign-out", QByteArray("\xa5\x01garbage", 9), true},
        {"of another format, then a forced sign-out", QCborValue(newer).toCbor(), true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.why);
        QDir(KeptChanges::folder()).removeRecursively();
        ASSERT_TRUE(FileLocations::makePrivateDirectory(KeptChanges::folder()));
        ASSERT_TRUE(AtomicFile::write(KeptChanges::pathFor(kAnn), row.bytes, AtomicFile::Access::Private).isSuccess());
        toldSince();
        if (row.forcedSignOutFirst) {
            h.signedIn = false;
            h.repository->createTrov(typedTrov("new"));
            h.settle();
            const KeptChangesOutcome kept = forcedSignOut(kAnn);
            EXPECT_EQ(kept.items, 1);
            EXPECT_FALSE(kept.failure);
            ASSERT_EQ(setAsideFor(kAnn).size(), 1);
            EXPECT_TRUE(toldSince().isEmpty()); // said at Ann's sign-in, not to whoever sees the login screen
        }
        const KeptChangesOutcome restored = signIn(kAnn);
        EXPECT_EQ(restored.items, row.forcedSignOutFirst ? 1 : 0);
        const QStringList aside = setAsideFor(kAnn);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(contentsOf(aside.front()), row.bytes);
        EXPECT_EQ(modeOf(aside.front()), 0600u);
        EXPECT_FALSE(QFileInfo::exists(KeptChanges::pathFor(kAnn)));
        EXPECT_EQ(toldSince(), QStringList{QStringLiteral("The changes kept for this account could not be read. The file is kept at ")
                                           + aside.front() + u'.'});
        EXPECT_EQ(h.storedRecords().size(), row.forcedSignOutFirst ? 1u : 0u);
        // Said once: the next sign-in finds nothing to say.
        EXPECT_EQ(signIn(kAnn).items, 0);
        EXPECT_TRUE(toldSince().isEmpty());
        EXPECT_EQ(setAsideFor(kAnn), aside);
        std::optional<bool> cleared;
        h.repository->removeAllLocalData([&] { cleared = true; });
        ASSERT_TRUE(h.runUntil([&] { return cleared.has_value(); }));
    }
}

// A restore the store refuses (a full disk at the sign-in) is told once,
// keeps the kept copy and is tried again before each pass, also while the
// store stays so, until it goes in, before the pass lists the items; then
// its changes are sent once. Likewise for another refusal.
TEST(KeptChangesRestore, ARestoreTheStoreRefusesIsToldOnceAndTriedAgain)
{
    const struct {
        const char *why;
        int refusal;
        const char *reason;
    } rows[] = {
        {"a full disk", SQLITE_FULL, "the disk is full"},
        {"a store that cannot be written", SQLITE_READONLY, "the local store cannot be written"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.why);
        KeptChangesSteps t;
        SyncHarness &h = t.h;
        const QString edited = h.service.addItem("B");
        ASSERT_TRUE(h.runPass());
        t.editOffline(edited, QStringLiteral("B changed"), QStringLiteral("new"));
        ASSERT_EQ(t.forcedSignOut(kAnn).items, 2);
        const QString file = KeptChanges::pathFor(kAnn);
        ASSERT_TRUE(QFileInfo::exists(file));
        t.toldSince();
        {
            ScopedWriteFailure refused(row.refusal);
            const KeptChangesOutcome outcome = t.signIn(kAnn);
            EXPECT_TRUE(outcome.failure.has_value());
            EXPECT_EQ(t.toldSince(), QStringList{QStringLiteral("The changes kept for this account could not be put back: ")
                                                 + QString::fromUtf8(row.reason)
                                                 + QStringLiteral(". They stay kept and are tried again before the "
                                                                  "next synchronisation.")});
            for (int pass = 0; pass < 2; ++pass)
                ASSERT_TRUE(h.runPass());
            EXPECT_TRUE(t.toldSince().isEmpty());
            EXPECT_TRUE(QFileInfo::exists(file));
            EXPECT_TRUE(t.changeRequests().empty());
        }
        // The store takes writes again: the retry before the next pass puts
        // them back, the pass sends each once, and the kept copy goes.
        ASSERT_TRUE(h.runPass());
        EXPECT_FALSE(QFileInfo::exists(file));
        ASSERT_TRUE(h.runPass());
        EXPECT_EQ(t.requestsTo("POST", "/v1/trovs/text").size(), 1u);
        EXPECT_EQ(t.requestsTo("PATCH", ("/v1/trovs/" + edited).toStdString()).size(), 1u);
        EXPECT_EQ(h.service.item(edited)->text, "B changed");
        EXPECT_TRUE(t.toldSince().isEmpty());
    }
}

// The kept copy goes only once the look-up records of its creations reach
// the settings file. While the settings cannot be written, only those
// records stay kept (not the edit the store took), and each sign-in puts
// them back harmlessly, even into an emptied store: nothing is stored or
// sent twice.
TEST_F(KeptChangesTest, TheKeptCopyStaysUntilItsLookUpRecordsAreWritten)
{
    const QString edited = h.service.addItem("A");
    ASSERT_TRUE(h.runPass());
    h.service.setFaultPolicy(answersLostUnlisted);
    h.offline([&] { h.repository->createTrov(typedTrov("lost")); });
    ASSERT_TRUE(h.runPass());
    h.service.setFaultPolicy({});
    editOffline(edited, QStringLiteral("A changed"));
    ASSERT_EQ(forcedSignOut(kAnn).items, 2);
    const QString file = KeptChanges::pathFor(kAnn);

    // The settings file's place is taken by a folder: no write reaches it.
    const QString settings = UserDefaults::standard().filePath();
    QFile::remove(settings);
    ASSERT_TRUE(QDir().mkpath(settings));
    ASSERT_FALSE(UserDefaults::standard().synchronize());
    EXPECT_EQ(signIn(kAnn).items, 2);
    ASSERT_TRUE(QFileInfo::exists(file));
    const auto narrowed = KeptChanges::read(kAnn);
    ASSERT_TRUE(narrowed.has_value());
    EXPECT_TRUE(narrowed->isEmpty());
    EXPECT_EQ(narrowed->uncertainCreations.size(), 1);
    for (int pass = 0; pass < 2; ++pass)
        ASSERT_TRUE(h.runPass());
    // The next sign-ins, the store kept or emptied, put nothing back twice.
    EXPECT_EQ(signIn(kAnn).items, 0);
    ASSERT_TRUE(h.runPass());
    std::optional<bool> cleared;
    h.repository->removeAllLocalData([&] { cleared = true; });
    ASSERT_TRUE(h.runUntil([&] { return cleared.has_value(); }));
    EXPECT_EQ(signIn(kAnn).items, 0);
    for (int pass = 0; pass < 2; ++pass)
        ASSERT_TRUE(h.runPass());
    int made = 0;
    for (const auto &item : h.service.items())
        made += item.text == "lost";
    EXPECT_EQ(made, 1);
    EXPECT_EQ(requestsTo("POST", "/v1/trovs/text").size(), 1u);
    EXPECT_EQ(requestsTo("PATCH", ("/v1/trovs/" + edited).toStdString()).size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(file));

    // Once the settings take them, the kept copy goes.
    QDir(settings).removeRecursively();
    EXPECT_EQ(signIn(kAnn).items, 0);
    EXPECT_FALSE(QFileInfo::exists(file));
}
