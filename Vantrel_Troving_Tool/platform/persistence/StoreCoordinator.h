#pragma once

#include "platform/Result.h"
#include "platform/persistence/FetchRequest.h"
#include "platform/persistence/ObjectModel.h"
#include "platform/persistence/Predicate.h"

#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vtt::persistence {

// Options given each time a store is added.
struct StoreOptions {
    // Bring a store written by an earlier model version up to the current
    // one when the differences are additive (new entities, attributes,
    // relationships, indexes). All of it runs in one transaction.
    bool migrateAutomatically = true;
    // Work the migration out from the two schemas (the only kind of
    // migration there is); without it a store that needs migrating fails.
    bool inferMappingAutomatically = true;
    // SQLite pragmas applied on opening, in order. Names and values must be
    // plain words (letters, digits, "_", "-").
    std::vector<std::pair<QString, QString>> pragmas{{QStringLiteral("journal_mode"), QStringLiteral("DELETE")}};
    // Open the file for reading only; every save then fails.
    bool readOnly = false;
    // The SQLite VFS (file layer) the store's files go through, by its
    // registered name; empty: SQLite's default one.
    QString vfs;
};

// One row of an entity's table, values in property order and in-memory form
// (relationships as ObjectID, absent when empty).
struct StoredRow {
    qint64 primaryKey = 0;
    qint64 version = 0; // grows with every write of the row
    std::vector<QVariant> values; // empty when the reader did not want them
};

// Tells a select whether it needs the values of the row with this key and
// version (false: the caller holds them already; only key and version are
// read).
using RowValuesWanted = std::function<bool(qint64 primaryKey, qint64 version)>;

struct CompiledSort {
    int property = -1;
    AttributeType type = AttributeType::String;
    bool ascending = true;
};

// The coordinator between an object model and one SQLite store file. It
// owns the one connection to the file; every call is serialised by its lock
// and may come from any thread. Every statement binds its values.
class StoreCoordinator {
public:
    explicit StoreCoordinator(std::shared_ptr<const ObjectModel> model);
    ~StoreCoordinator();
    StoreCoordinator(const StoreCoordinator &) = delete;
    StoreCoordinator &operator=(const StoreCoordinator &) = delete;

    const ObjectModel &model() const { return *m_model; }
    const std::shared_ptr<const ObjectModel> &modelPointer() const { return m_model; }

    // Opens (or creates) the store file. A file that is not SQLite, a store
    // written by a newer model, a store that cannot be migrated, a failed
    // migration or an unreadable file each give an error value; the
    // coordinator then has no store.
    Result<void> addStore(const QString &path, const StoreOptions &options = {});
    // Closes the store; its files may then be moved or deleted.
    Result<void> removeStore();
    bool hasStore() const;
    QString storePath() const;
    // A random identifier written into the store when it is created.
    QString storeIdentifier() const;
    // Whether the attached store was made by its opening: the file was
    // missing or held no tables (an empty file, or one emptied to 0 bytes).
    bool isNewStore() const;
    // The model version recorded in the store.
    int storeModelVersion() const;
    // The current value of a pragma ("journal_mode" gives "delete").
    Result<QString> pragmaValue(const QString &name) const;

    // --- used by ObjectContext ---------------------------------------------
    static Result<std::vector<CompiledSort>> compileSorts(const EntityDescription &entity,
                                                          const std::vector<SortDescriptor> &sorts);
    // A new primary key for an inserted object of the entity.
    qint64 newPrimaryKey(const EntityDescription &entity);
    // Rows matching the predicate, not among `excluded`, sorted (ties by key),
    // at most `limit` (0: all) from `offset` on.
    Result<std::vector<StoredRow>> selectRows(const EntityDescription &entity, const CompiledPredicate &predicate,
                                              const std::vector<CompiledSort> &sorts,
                                              const std::vector<qint64> &excluded, int limit, int offset,
                                              const RowValuesWanted &wanted = {}) const;
    Result<qint64> countRows(const EntityDescription &entity, const CompiledPredicate &predicate,
                             const std::vector<qint64> &excluded) const;
    Result<std::vector<StoredRow>> rowsWithKeys(const EntityDescription &entity,
                                                const std::vector<qint64> &keys) const;

    struct RowChange {
        enum class Kind { Insert, Update, Delete };
        Kind kind = Kind::Insert;
        const EntityDescription *entity = nullptr;
        qint64 primaryKey = 0;
        const std::vector<QVariant> *values = nullptr; // inserts and updates
    };
    // Writes all changes in one transaction: all of them or none. Gives the
    // rows' new versions, in the order of the changes (0 for deletions).
    Result<std::vector<qint64>> write(const std::vector<RowChange> &changes);

private:
    struct Impl;
    std::shared_ptr<const ObjectModel> m_model;
    std::unique_ptr<Impl> d;
};

} // namespace vtt::persistence
