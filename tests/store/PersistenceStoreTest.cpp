/*
 * Exercises the life of a store file through StoreCoordinator: creating, reopening, removing,
 * migrating and writing it, and the errors given when one of these is refused. Tests attach a file
 * with addStore, send batches through write and read them back with countAll or allRows. What the
 * coordinator does not report, such as an index in the schema, is read by sqlValue on a separate
 * connection. Stores are often closed by letting a coordinator go out of scope, after which the
 * same path is opened again, sometimes with another model version.
 */
#include "PersistenceTestModel.h"

#include "platform/persistence/ObjectID.h"
#include "platform/persistence/PersistenceError.h"
#include "platform/persistence/StoreCoordinator.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace vtt;
using namespace vtt::persistence;
using namespace vtt::test;

namespace {

using Kind = StoreCoordinator::RowChange::Kind;

// Starts from the model's defaults, so done is false unless given, and then overwrites what the
// caller names. The loop counts attributes rather than properties, which leaves relationships as
// invalid QVariants; keys must therefore name attributes. A vector used for an update describes
// the whole row, so an attribute left out goes back to its default or to no value.
std::vector<QVariant> row(const EntityDescription &e, const QVariantMap &values)
{
    std::vector<QVariant> v(std::size_t(e.propertyCount()));
    for (int p = 0; p < int(e.attributes.size()); ++p)
        v[std::size_t(p)] = e.attribute(p).defaultValue;
    for (auto it = values.begin(); it != values.end(); ++it) {
        const int p = e.propertyIndex(it.key());
        v[std::size_t(p)] = *normalizedValue(e.attribute(p).type, it.value());
    }
    return v;
}

// Compiles a default Predicate, which matches every row. A failed count gives -1, so it cannot be
// mistaken for an empty table.
qint64 countAll(StoreCoordinator &c, const QString &entity)
{
    const EntityDescription &e = *c.model().entity(entity);
    return c.countRows(e, CompiledPredicate::compile(Predicate(), e).value(), {}).valueOr(-1);
}

std::vector<StoredRow> allRows(StoreCoordinator &c, const QString &entity)
{
    const EntityDescription &e = *c.model().entity(entity);
    return c.selectRows(e, CompiledPredicate::compile(Predicate(), e).value(), {}, {}, 0, 0).value();
}

// Reads one value with a connection of the test's own.
QString sqlValue(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    // Opened read-only, so a wrong path is an error instead of a new empty file. If opening,
    // preparing or stepping fails, the result stays an empty string, which differs from both "0"
    // and "1" expected by the callers.
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    QString result;
    // The text belongs to the statement and is gone once that is finalized, so it is copied into
    // the QString first. A statement left null by a failed prepare may still be finalized.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        result = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return result;
}

// Writes the items as one batch, so a single bad item keeps the others out as well. The ASSERT
// inside ends this helper and not the calling test, which goes on with the failure recorded.
void insertItems(StoreCoordinator &c, const std::vector<QVariantMap> &items)
{
    const EntityDescription &e = *c.model().entity("Item");
    std::vector<std::vector<QVariant>> values;
    for (const QVariantMap &m : items)
        values.push_back(row(e, m));
    // The changes hold pointers into values, so they are built in a second loop, when values no
    // longer grows.
    std::vector<StoreCoordinator::RowChange> changes;
    for (auto &v : values)
        changes.push_back({Kind::Insert, &e, c.newPrimaryKey(e), &v});
    auto written = c.write(changes);
    ASSERT_TRUE(written.isSuccess()) << written.error().description.toStdString();
}

} // namespace

TEST(PersistenceStore, CreatesAStoreWithTheRollbackJournalAndReopensIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Store.sqlite");
    {
        // The block ends the first coordinator before the file is opened again, so what follows is
        // read from disk.
        StoreCoordinator c(testModel());
        auto added = c.addStore(path);
        ASSERT_TRUE(added.isSuccess()) << added.error().description.toStdString();
        EXPECT_TRUE(c.hasStore());
        EXPECT_EQ(c.pragmaValue("journal_mode").valueOr(""), "delete");
        EXPECT_EQ(c.storeModelVersion(), 1);
        insertItems(c, {{{"title", "a"}, {"code", "A"}}, {{"title", "b"}, {"code", "B"}}});
        // With the delete journal mode a write leaves neither a write-ahead log nor a journal
        // beside the store.
        EXPECT_FALSE(QFile::exists(path + "-wal"));
        EXPECT_FALSE(QFile::exists(path + "-journal")); // deleted at commit
    }
    StoreCoordinator again(testModel());
    ASSERT_TRUE(again.addStore(path).isSuccess());
    EXPECT_EQ(countAll(again, "Item"), 2);
    // New keys continue after the stored ones.
    const EntityDescription &item = *again.model().entity("Item");
    // The two items took keys 1 and 2. A coordinator that counted from its own start would hand
    // out 1 again and collide with a stored row.
    EXPECT_EQ(again.newPrimaryKey(item), 3);
}

TEST(PersistenceStore, RemovedStoreCanBeMovedAsideAndAddedAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Store.sqlite");
    StoreCoordinator c(testModel());
    ASSERT_TRUE(c.addStore(path).isSuccess());
    insertItems(c, {{{"title", "a"}}});
    const QString firstIdentifier = c.storeIdentifier();

    // The refused second add must leave the attached store alone, which the removeStore after it
    // confirms by succeeding.
    EXPECT_EQ(c.addStore(path).error().code, int(PersistenceErrorCode::StoreAlreadyAttached));
    ASSERT_TRUE(c.removeStore().isSuccess());
    EXPECT_FALSE(c.hasStore());
    EXPECT_EQ(c.removeStore().error().code, int(PersistenceErrorCode::StoreNotAttached));
    const EntityDescription &item = *c.model().entity("Item");
    EXPECT_EQ(c.countRows(item, CompiledPredicate::compile(Predicate(), item).value(), {}).error().code,
              int(PersistenceErrorCode::StoreNotAttached));

    // The file is renamed after removeStore, when the coordinator has let go of it. With the path
    // free again, addStore creates a fresh store: no items, and an identifier of its own.
    ASSERT_TRUE(QFile::rename(path, path + ".broken-1"));
    ASSERT_TRUE(c.addStore(path).isSuccess());
    EXPECT_EQ(countAll(c, "Item"), 0);
    EXPECT_NE(c.storeIdentifier(), firstIdentifier);
}

TEST(PersistenceStore, AdditiveChangesMigrateInOneStepAndKeepTheRows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Store.sqlite");
    {
        // The version 1 store is written and closed here, so that the version 2 coordinator meets
        // an existing file with a row in it.
        StoreCoordinator v1(testModel(1));
        ASSERT_TRUE(v1.addStore(path).isSuccess());
        insertItems(v1, {{{"title", "kept"}, {"code", "K"}, {"rank", 7}}});
    }
    StoreCoordinator v2(testModel(2));
    auto added = v2.addStore(path);
    ASSERT_TRUE(added.isSuccess()) << added.error().description.toStdString();
    EXPECT_EQ(v2.storeModelVersion(), 2);
    const auto rows = allRows(v2, "Item");
    ASSERT_EQ(rows.size(), 1u);
    // Values are looked up through the version 2 model, because its property indexes are the ones
    // the returned rows follow.
    const EntityDescription &item = *v2.model().entity("Item");
    EXPECT_EQ(rows[0].values[std::size_t(item.propertyIndex("title"))], QVariant("kept"));
    EXPECT_EQ(rows[0].values[std::size_t(item.propertyIndex("rank"))], QVariant(qlonglong(7)));
    // The row was stored before priority existed, so the migration has to fill in the model's
    // default of 3.
    EXPECT_EQ(rows[0].values[std::size_t(item.propertyIndex("priority"))], QVariant(qlonglong(3)));
    EXPECT_EQ(countAll(v2, "Tag"), 0);
    // An index is named Z_, the entity, an underscore and the index name, so byRank on Item
    // becomes Z_Item_byRank.
    EXPECT_EQ(sqlValue(path, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'Z_Item_byRank'"), "1");
    ASSERT_TRUE(v2.removeStore().isSuccess());

    // Opening again with the same version migrates nothing.
    ASSERT_TRUE(v2.addStore(path).isSuccess());
    EXPECT_EQ(allRows(v2, "Item").size(), 1u);
}

TEST(PersistenceStore, StoresThatCannotBeOpenedGiveErrorValues)
{
    QTemporaryDir dir;
    // The coordinator ends with the lambda, so the returned path names a closed file. The codes
    // differ because byCode is unique, while both rows get the default false for done, which the
    // failing migration below relies on.
    auto makeStore = [&](const QString &name, int version) {
        const QString path = dir.filePath(name);
        StoreCoordinator c(testModel(version));
        EXPECT_TRUE(c.addStore(path).isSuccess());
        insertItems(c, {{{"title", "x"}, {"code", "X"}}, {{"title", "y"}, {"code", "X2"}}});
        return path;
    };
    const QString newer = makeStore("newer.sqlite", 2);
    const QString older = makeStore("older.sqlite", 1);

    const QString text = dir.filePath("text.sqlite");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Long enough to be read as a database page, but without the header SQLite expects.
        f.write(QByteArray(4096, 'x'));
    }
    const QString foreign = dir.filePath("foreign.sqlite");
    {
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(foreign).constData(), &db);
        // A valid database whose one table is not from any model, so it must be refused for its
        // content and not its format.
        sqlite3_exec(db, "CREATE TABLE other (a)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // Version 2 with "code" no longer an attribute: not additive.
    QJsonObject removedJson = testModelJson(2);
    {
        // Qt's JSON containers are values: toArray and toObject return copies. The edited
        // attributes therefore go back into the item, the item into entities and entities into the
        // document. Item is at index 0 because testModelJson appends it first.
        QJsonArray entities = removedJson["entities"].toArray();
        QJsonObject item = entities[0].toObject();
        QJsonArray attributes;
        for (const QJsonValue &a : item["attributes"].toArray()) {
            if (a.toObject()["name"].toString() != "score")
                attributes.append(a);
        }
        item["attributes"] = attributes;
        entities[0] = item;
        removedJson["entities"] = entities;
    }
    // Version 2 whose new unique index the stored rows break: the migration
    // fails and is rolled back.
    QJsonObject uniqueJson = testModelJson(2);
    {
        QJsonArray entities = uniqueJson["entities"].toArray();
        QJsonObject item = entities[0].toObject();
        QJsonArray indexes = item["indexes"].toArray();
        // The index covers done, which is false in both rows of the older store, so building it
        // meets a duplicate.
        indexes.append(QJsonObject{{"name", "uniqueTitle"}, {"attributes", QJsonArray{"done"}}, {"unique", true}});
        item["indexes"] = indexes;
        entities[0] = item;
        uniqueJson["entities"] = entities;
    }

    StoreOptions noMigration;
    noMigration.migrateAutomatically = false;
    // Three cases use the older store one after another, so each refusal has to leave it as it was
    // for the next one to mean anything. Opening a version 2 store with the version 1 model is
    // refused as newer, since migration goes forward only.
    const struct {
        const char *name;
        QString path;
        std::shared_ptr<const ObjectModel> model;
        StoreOptions options;
        PersistenceErrorCode code;
    } cases[] = {
        {"newer store", newer, testModel(1), {}, PersistenceErrorCode::NewerStore},
        {"not SQLite", text, testModel(1), {}, PersistenceErrorCode::NotADatabase},
        {"SQLite of another kind", foreign, testModel(1), {}, PersistenceErrorCode::IncompatibleStore},
        {"attribute removed", older, ObjectModel::fromJson(removedJson).value(), {}, PersistenceErrorCode::IncompatibleStore},
        {"migration not allowed", older, testModel(2), noMigration, PersistenceErrorCode::IncompatibleStore},
        {"migration fails", older, ObjectModel::fromJson(uniqueJson).value(), {}, PersistenceErrorCode::MigrationFailed},
        {"missing folder", dir.filePath("no/such/folder/s.sqlite"), testModel(1), {}, PersistenceErrorCode::StoreOpenFailed},
    };
    for (const auto &c : cases) {
        StoreCoordinator coordinator(c.model);
        auto added = coordinator.addStore(c.path, c.options);
        ASSERT_TRUE(added.isFailure()) << c.name;
        EXPECT_EQ(added.error().domain, kPersistenceErrorDomain) << c.name;
        EXPECT_EQ(added.error().code, int(c.code)) << c.name << ": " << added.error().description.toStdString();
        EXPECT_FALSE(added.error().description.isEmpty()) << c.name;
        // The path travels with the error, so a caller can tell which file was refused without
        // keeping it.
        EXPECT_EQ(added.error().userInfo.value("path").toString(), c.path) << c.name;
        EXPECT_FALSE(coordinator.hasStore()) << c.name;
    }

    // Nothing was changed by the failed attempts.
    StoreCoordinator v1(testModel(1));
    // Opening with the version 1 model is itself a check: had one of the migrations left its
    // version behind, this would fail as a newer store.
    ASSERT_TRUE(v1.addStore(older).isSuccess());
    EXPECT_EQ(v1.storeModelVersion(), 1);
    EXPECT_EQ(countAll(v1, "Item"), 2);
    EXPECT_EQ(sqlValue(older, "SELECT count(*) FROM sqlite_master WHERE name = 'Z_Item_uniqueTitle'"), "0");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(4096, 'x'));
}

TEST(PersistenceStore, WritesAreAllOrNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Store.sqlite");
    StoreCoordinator c(testModel());
    ASSERT_TRUE(c.addStore(path).isSuccess());
    insertItems(c, {{{"title", "first"}, {"code", "A"}}});
    const EntityDescription &item = *c.model().entity("Item");
    const auto before = allRows(c, "Item");

    // A batch whose last insert breaks the unique index on "code".
    std::vector<QVariant> ok = row(item, {{"title", "second"}, {"code", "B"}});
    std::vector<QVariant> changed = row(item, {{"title", "renamed"}, {"code", "A"}});
    std::vector<QVariant> clash = row(item, {{"title", "third"}, {"code", "B"}});
    // The insert of B and the renaming of the first row succeed on their own; the second insert of
    // B then breaks the index and must undo both. Afterwards there is one row, with its original
    // title and not "renamed".
    auto result = c.write({{Kind::Insert, &item, c.newPrimaryKey(item), &ok},
                           {Kind::Update, &item, before[0].primaryKey, &changed},
                           {Kind::Insert, &item, c.newPrimaryKey(item), &clash}});
    ASSERT_TRUE(result.isFailure());
    EXPECT_EQ(result.error().code, int(PersistenceErrorCode::ConstraintViolation));
    EXPECT_EQ(result.error().userInfo.value("entity").toString(), "Item");
    EXPECT_TRUE(result.error().userInfo.contains("sqliteCode"));
    const auto after = allRows(c, "Item");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].values, before[0].values);

    // Updating a row that is gone fails the whole batch as well.
    std::vector<QVariant> ghost = row(item, {{"title", "ghost"}});
    // The same insert of B is valid now, as its first attempt was rolled back. The update of key
    // 999 finds no row and takes the insert down with it, so the count stays at 1.
    result = c.write({{Kind::Insert, &item, c.newPrimaryKey(item), &ok}, {Kind::Update, &item, 999, &ghost}});
    EXPECT_EQ(result.error().code, int(PersistenceErrorCode::ObjectNotFound));
    EXPECT_EQ(countAll(c, "Item"), 1);
}

TEST(PersistenceStore, FullDiskAndReadOnlyStoresFailWithoutWriting)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Store.sqlite");
    {
        StoreCoordinator c(testModel());
        ASSERT_TRUE(c.addStore(path).isSuccess());
        insertItems(c, {{{"title", "first"}}});
    }
    StoreOptions full;
    // The limit is a number of pages. The small row may still fit, but the payload of 256 KiB
    // takes 64 pages at 4096 bytes each, so the batch fails at its second insert, after one change
    // has already been made.
    full.pragmas.push_back({"max_page_count", "12"}); // a disk with no room left
    StoreOptions readOnly;
    readOnly.readOnly = true;
    const struct {
        const char *name;
        StoreOptions options;
        PersistenceErrorCode code;
    } cases[] = {{"full", full, PersistenceErrorCode::DiskFull}, {"read-only", readOnly, PersistenceErrorCode::ReadOnly}};
    for (const auto &c : cases) {
        StoreCoordinator coordinator(testModel());
        auto added = coordinator.addStore(path, c.options);
        // Both stores open and can be read; the failure is expected from the write and not from
        // addStore.
        ASSERT_TRUE(added.isSuccess()) << c.name << added.error().description.toStdString();
        const EntityDescription &item = *coordinator.model().entity("Item");
        std::vector<QVariant> small = row(item, {{"title", "small"}});
        std::vector<QVariant> big = row(item, {{"payload", QByteArray(256 * 1024, 'p')}});
        auto result = coordinator.write(
            {{Kind::Insert, &item, coordinator.newPrimaryKey(item), &small},
             {Kind::Insert, &item, coordinator.newPrimaryKey(item), &big}});
        ASSERT_TRUE(result.isFailure()) << c.name;
        EXPECT_EQ(result.error().code, int(c.code)) << c.name << ": " << result.error().description.toStdString();
        // One row means that the small insert did not stay behind when the big one failed.
        EXPECT_EQ(countAll(coordinator, "Item"), 1) << c.name;
    }
}

TEST(PersistenceStore, PragmasMustBePlainWords)
{
    QTemporaryDir dir;
    StoreOptions hostile;
    hostile.pragmas = {{"journal_mode", "DELETE; DROP TABLE x"}};
    StoreCoordinator c(testModel());
    auto added = c.addStore(dir.filePath("s.sqlite"), hostile);
    ASSERT_TRUE(added.isFailure());
    EXPECT_EQ(added.error().code, int(PersistenceErrorCode::InvalidRequest));
    EXPECT_FALSE(QFile::exists(dir.filePath("s.sqlite")));
}
