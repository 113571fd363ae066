/*
 * Keeps the objects of a model in one SQLite database: opens or creates it, migrates its schema,
 * hands out primary keys, and reads, counts and writes rows. The state lives in Impl behind one
 * mutex, which a public method takes before it uses that state; Impl's own methods expect it to be
 * held already. Row queries and changes go through prepare, which caches statements, and run,
 * which binds and steps them, while transaction control goes through execOnce. addStore must
 * succeed before rows can be read or written. Failures come back as error values.
 */
#include "platform/persistence/StoreCoordinator.h"

#include "platform/persistence/ObjectID.h"
#include "platform/persistence/PersistenceError.h"
#include "platform/persistence/StorageValues.h"
#include "platform/persistence/StoreSchema.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <functional>
#include <mutex>
#include <sqlite3.h>

namespace vtt::persistence {

using detail::quoted;

namespace {

const QString kMetadataTable = QStringLiteral("Z_METADATA");
const QString kKeyColumn = QStringLiteral("Z_PK");
// A row starts at 1 in this column and write() adds 1 on each update, so a different number shows
// that the row was written again.
const QString kVersionColumn = QStringLiteral("Z_OPT");
// Statements are cached under their full SQL text, so queries of many shapes would pile up without
// a limit. Reaching it empties the whole cache rather than dropping one entry.
constexpr int kStatementCacheLimit = 96;

PersistenceErrorCode codeForSqlite(int code)
{
    // Extended result codes keep the primary code in the low byte: SQLITE_CONSTRAINT_UNIQUE is
    // 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT. Without the mask such codes would fall
    // through to the default.
    switch (code & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return PersistenceErrorCode::NotADatabase;
    case SQLITE_FULL:
        return PersistenceErrorCode::DiskFull;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return PersistenceErrorCode::ReadOnly;
    case SQLITE_IOERR:
        return PersistenceErrorCode::IOError;
    case SQLITE_CONSTRAINT:
        return PersistenceErrorCode::ConstraintViolation;
    case SQLITE_CANTOPEN:
        return PersistenceErrorCode::StoreOpenFailed;
    default:
        return PersistenceErrorCode::SQLiteError;
    }
}

QString textForCode(PersistenceErrorCode code)
{
    switch (code) {
    case PersistenceErrorCode::NotADatabase: return QStringLiteral("The file is not a database");
    case PersistenceErrorCode::DiskFull: return QStringLiteral("The database or disk is full");
    case PersistenceErrorCode::ReadOnly: return QStringLiteral("The store cannot be written");
    case PersistenceErrorCode::IOError: return QStringLiteral("The store file could not be read or written");
    case PersistenceErrorCode::ConstraintViolation: return QStringLiteral("A constraint of the store was violated");
    case PersistenceErrorCode::StoreOpenFailed: return QStringLiteral("The store file cannot be opened");
    default: return QStringLiteral("The store reported an error");
    }
}

bool isPlainWord(const QString &s)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return pattern.match(s).hasMatch();
}

QString columnList(const EntityDescription &e)
{
    // The order is fixed: key, version, then the properties in model order. queryRows reads
    // property p from column p + 2 and write() binds an insert in the same order, so a change here
    // has to be made in both.
    QStringList columns{quoted(kKeyColumn), quoted(kVersionColumn)};
    for (int i = 0; i < e.propertyCount(); ++i)
        columns << quoted(e.propertyName(i));
    return columns.join(QStringLiteral(", "));
}

QByteArray keysJson(const std::vector<qint64> &keys)
{
    // Gives [3,7] for the keys 3 and 7, and [] for none. Bound as one text and unpacked by
    // json_each, a list of any length needs a single parameter and leaves the SQL text, which is
    // the cache key, unchanged.
    QByteArray json("[");
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i)
            json += ',';
        json += QByteArray::number(keys[i]);
    }
    json += ']';
    return json;
}

} // namespace

struct StoreCoordinator::Impl {
    mutable std::mutex mutex;
    sqlite3 *db = nullptr;
    QString path;
    QString identifier;
    int storeVersion = 0;
    bool isNew = false; // the opening made the store
    // Owns the prepared statements. They belong to `db` and are finalized before it is closed; the
    // hash is mutable because const reads fill it too.
    mutable QHash<QString, sqlite3_stmt *> statements;
    // close() leaves these counters alone, so a key handed out earlier is not handed out again by
    // this coordinator when another store is attached.
    std::vector<qint64> nextKey; // per entity, in model order

    // Takes its message from sqlite3_errmsg, which tells of the latest failure on the connection,
    // so call it before another statement runs and before close(). Without a connection the
    // message is left out.
    Error sqliteError(int code, const QString &what) const
    {
        const PersistenceErrorCode mapped = codeForSqlite(code);
        QVariantMap info{{QStringLiteral("sqliteCode"), code}, {QStringLiteral("path"), path}};
        if (db)
            info.insert(QStringLiteral("sqliteMessage"), QString::fromUtf8(sqlite3_errmsg(db)));
        QString description = textForCode(mapped);
        if (!what.isEmpty())
            description += QStringLiteral(" (") + what + QLatin1Char(')');
        return persistenceError(mapped, description, info);
    }

    void finalizeAll() const
    {
        for (sqlite3_stmt *s : std::as_const(statements))
            sqlite3_finalize(s);
        statements.clear();
    }

    void close()
    {
        // Statements go first: sqlite3_close_v2 keeps a connection with open statements alive
        // until the last of them is finalized, and the cache would go on pointing at statements of
        // the old connection.
        finalizeAll();
        if (db)
            sqlite3_close_v2(db);
        db = nullptr;
        path.clear();
        identifier.clear();
        storeVersion = 0;
        isNew = false;
    }

    Result<sqlite3_stmt *> prepare(const QString &sql) const
    {
        // A cached statement still carries the values of its last use. The reset comes first,
        // because SQLite refuses to bind to a statement that is in the middle of a run; clearing
        // then sets its parameters to NULL.
        if (sqlite3_stmt *cached = statements.value(sql)) {
            sqlite3_reset(cached);
            sqlite3_clear_bindings(cached);
            return Result<sqlite3_stmt *>::success(cached);
        }
        // This ends the life of pointers returned by earlier calls, so a caller has to be done
        // with its statement before it prepares another.
        if (statements.size() >= kStatementCacheLimit)
            finalizeAll();
        sqlite3_stmt *stmt = nullptr;
        const QByteArray text = sql.toUtf8();
        const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr);
        if (rc != SQLITE_OK) {
            // After a failed prepare `stmt` is null, which sqlite3_finalize accepts, and nothing
            // enters the cache.
            sqlite3_finalize(stmt);
            return Result<sqlite3_stmt *>::failure(sqliteError(rc, QStringLiteral("prepare")));
        }
        statements.insert(sql, stmt);
        return Result<sqlite3_stmt *>::success(stmt);
    }

    static int bind(sqlite3_stmt *stmt, int index, const QVariant &value)
    {
        if (isAbsent(value))
            return sqlite3_bind_null(stmt, index);
        switch (value.metaType().id()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::Bool:
            return sqlite3_bind_int64(stmt, index, value.toLongLong());
        case QMetaType::Double:
            return sqlite3_bind_double(stmt, index, value.toDouble());
        case QMetaType::QString: {
            const QByteArray utf8 = value.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the text during the call. That is needed because
            // `utf8` is gone when this case ends, before the statement is stepped.
            return sqlite3_bind_text64(stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
        }
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // A null pointer would bind NULL whatever the length. The address of this byte with
            // length 0 binds an empty blob, which stays distinct from an absent value.
            static const char empty = 0;
            return sqlite3_bind_blob64(stmt, index, bytes.isEmpty() ? &empty : bytes.constData(),
                                       sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
        }
        default:
            return sqlite3_bind_null(stmt, index);
        }
    }

    // Runs a cached statement with its bindings, handing each row to
    // `onRow`; `what` names the work in the error of a failed step.
    Result<void> run(const QString &sql, const std::vector<QVariant> &bindings, const QString &what,
                     const std::function<void(sqlite3_stmt *)> &onRow) const
    {
        auto prepared = prepare(sql);
        if (prepared.isFailure())
            return Result<void>::failure(prepared.error());
        sqlite3_stmt *stmt = prepared.value();
        // SQLite numbers parameters from 1, so bindings[0] goes to parameter 1. The values must
        // stand in the order of the question marks in the SQL text.
        for (std::size_t i = 0; i < bindings.size(); ++i)
            bind(stmt, int(i) + 1, bindings[i]);
        int rc;
        // `onRow` runs with the row current and the mutex held. It has to copy what it wants to
        // keep, since the next step invalidates the column pointers, and it must not call a
        // locking method of the coordinator, because the mutex is not recursive.
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            if (onRow)
                onRow(stmt);
        }
        // The statement stays in the cache, so it is reset here even after an error; left in the
        // middle of a run it would keep its read of the database open.
        sqlite3_reset(stmt);
        if (rc != SQLITE_DONE)
            return Result<void>::failure(sqliteError(rc, what));
        return Result<void>::success();
    }

    // Runs a statement that returns no rows (or whose rows are ignored).
    Result<void> exec(const QString &sql, const std::vector<QVariant> &bindings = {}) const
    {
        return run(sql, bindings, QString(), nullptr);
    }

    // Runs a one-off statement (DDL, transaction control) without caching.
    Result<void> execOnce(const QString &sql) const
    {
        char *message = nullptr;
        const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message);
        // The message is released unread, since sqliteError takes the same text from the
        // connection. sqlite3_free accepts null, the case when nothing failed.
        sqlite3_free(message);
        if (rc != SQLITE_OK)
            return Result<void>::failure(sqliteError(rc, QString()));
        return Result<void>::success();
    }

    // Reverses what write() stores: milliseconds become a UTC date, and a nonzero integer becomes
    // true. A relationship column holds just a key, so the entity name of the ObjectID comes from
    // the model.
    static QVariant columnValue(sqlite3_stmt *stmt, int column, const EntityDescription &e, int property)
    {
        const int type = sqlite3_column_type(stmt, column);
        if (type == SQLITE_NULL)
            return QVariant();
        if (e.isRelationship(property))
            return QVariant::fromValue(ObjectID{e.relationship(property).destination, sqlite3_column_int64(stmt, column)});
        switch (e.attribute(property).type) {
        case AttributeType::Boolean:
            return QVariant(sqlite3_column_int64(stmt, column) != 0);
        case AttributeType::Integer:
            return QVariant(qlonglong(sqlite3_column_int64(stmt, column)));
        case AttributeType::Double:
            return QVariant(sqlite3_column_double(stmt, column));
        case AttributeType::String: {
            // The pointer is fetched before the size: sqlite3_column_text may convert the value,
            // and sqlite3_column_bytes then gives the length of the UTF-8 result.
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
            return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(stmt, column)));
        }
        case AttributeType::Date:
            return QVariant(QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(stmt, column), Qt::UTC));
        case AttributeType::Binary: {
            const void *blob = sqlite3_column_blob(stmt, column);
            const int size = sqlite3_column_bytes(stmt, column);
            // SQLite returns a null pointer for an empty blob. QByteArray("") is empty but not
            // null, unlike a default-constructed array, so empty data does not read back as
            // missing.
            return QVariant(size > 0 ? QByteArray(static_cast<const char *>(blob), size) : QByteArray(""));
        }
        }
        return QVariant();
    }

    Result<std::vector<StoredRow>> queryRows(const QString &sql, const std::vector<QVariant> &bindings,
                                             const EntityDescription &e, const RowValuesWanted &wanted = {}) const
    {
        using R = Result<std::vector<StoredRow>>;
        std::vector<StoredRow> rows;
        auto ran = run(sql, bindings, QStringLiteral("fetch"), [&](sqlite3_stmt *stmt) {
            StoredRow row;
            row.primaryKey = sqlite3_column_int64(stmt, 0);
            row.version = sqlite3_column_int64(stmt, 1);
            // A row that `wanted` turns down is still returned, with its key and version but with
            // empty `values`. The result thus keeps all rows in query order, and a caller has to
            // check before it indexes into `values`.
            if (wanted && !wanted(row.primaryKey, row.version)) {
                rows.push_back(std::move(row));
                return;
            }
            row.values.reserve(std::size_t(e.propertyCount()));
            for (int p = 0; p < e.propertyCount(); ++p)
                row.values.push_back(columnValue(stmt, p + 2, e, p));
            rows.push_back(std::move(row));
        });
        if (ran.isFailure())
            return R::failure(ran.error());
        return R::success(std::move(rows));
    }

    // Reads columns as text, numbers included, so callers parse them back, for example "12" with
    // toLongLong. NULL becomes a null QString, which toLongLong turns into 0.
    Result<std::vector<QStringList>> queryText(const QString &sql, const std::vector<QVariant> &bindings = {}) const
    {
        using R = Result<std::vector<QStringList>>;
        std::vector<QStringList> rows;
        auto ran = run(sql, bindings, QString(), [&](sqlite3_stmt *stmt) {
            QStringList row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                row << (text ? QString::fromUtf8(text, sqlite3_column_bytes(stmt, c)) : QString());
            }
            rows.push_back(row);
        });
        if (ran.isFailure())
            return R::failure(ran.error());
        return R::success(rows);
    }
};

StoreCoordinator::StoreCoordinator(std::shared_ptr<const ObjectModel> model)
    : m_model(std::move(model)), d(std::make_unique<Impl>())
{
    // Counting starts at 1 for each entity, so keys can be drawn before a store is attached.
    // addStore raises a counter when the file is further on.
    d->nextKey.assign(m_model->entities().size(), 1);
}

StoreCoordinator::~StoreCoordinator()
{
    std::lock_guard lock(d->mutex);
    d->close();
}

bool StoreCoordinator::hasStore() const
{
    std::lock_guard lock(d->mutex);
    return d->db != nullptr;
}

QString StoreCoordinator::storePath() const
{
    std::lock_guard lock(d->mutex);
    return d->path;
}

QString StoreCoordinator::storeIdentifier() const
{
    std::lock_guard lock(d->mutex);
    return d->identifier;
}

bool StoreCoordinator::isNewStore() const
{
    std::lock_guard lock(d->mutex);
    return d->isNew;
}

int StoreCoordinator::storeModelVersion() const
{
    std::lock_guard lock(d->mutex);
    return d->storeVersion;
}

Result<QString> StoreCoordinator::pragmaValue(const QString &name) const
{
    std::lock_guard lock(d->mutex);
    if (!d->db)
        return Result<QString>::failure(
            persistenceError(PersistenceErrorCode::StoreNotAttached, QStringLiteral("No store is attached")));
    if (!isPlainWord(name))
        return Result<QString>::failure(
            persistenceError(PersistenceErrorCode::InvalidRequest, QStringLiteral("Invalid pragma name")));
    auto rows = d->queryText(QStringLiteral("PRAGMA ") + name);
    if (rows.isFailure())
        return Result<QString>::failure(rows.error());
    return Result<QString>::success(rows.value().empty() ? QString() : rows.value().front().value(0));
}

Result<void> StoreCoordinator::addStore(const QString &path, const StoreOptions &options)
{
    using R = Result<void>;
    std::lock_guard lock(d->mutex);
    if (d->db)
        return R::failure(persistenceError(PersistenceErrorCode::StoreAlreadyAttached,
                                           QStringLiteral("A store is already attached"),
                                           {{QStringLiteral("path"), d->path}}));
    const QVariantMap where{{QStringLiteral("path"), path}};
    for (const auto &[name, value] : options.pragmas) {
        if (!isPlainWord(name) || !isPlainWord(value))
            return R::failure(persistenceError(PersistenceErrorCode::InvalidRequest,
                                               QStringLiteral("Invalid store pragma"), where));
    }

    // A read-only open goes without SQLITE_OPEN_CREATE, so a missing file is an error instead of a
    // new empty database.
    const int flags = (options.readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))
        | SQLITE_OPEN_FULLMUTEX;
    // Set before the open so that sqliteError can name the file; close() clears it again if
    // attaching fails.
    d->path = path;
    const QByteArray vfs = options.vfs.toUtf8();
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &d->db, flags,
                             options.vfs.isEmpty() ? nullptr : vfs.constData());
    // Undoes a partial attach so that addStore can be called again. Callers build the error first,
    // while the connection can still supply its message; close() wipes the stored path, so it is
    // put in from the argument. sqlite3_open_v2 can hand back a connection even when it fails, and
    // that one is closed here as well.
    auto fail = [&](Error e) {
        d->close();
        e.userInfo.insert(QStringLiteral("path"), path);
        return R::failure(std::move(e));
    };
    if (rc != SQLITE_OK)
        return fail(d->sqliteError(rc, QStringLiteral("open")));
    sqlite3_extended_result_codes(d->db, 1);
    // A lock held by another connection is waited for up to 5000 ms before a statement fails with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(d->db, 5000);

    // The first read of the file tells whether it is a database at all.
    auto tables = d->queryText(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
    if (tables.isFailure())
        return fail(tables.error());
    for (const auto &[name, value] : options.pragmas) {
        auto answer = d->queryText(QStringLiteral("PRAGMA %1 = %2").arg(name, value));
        if (answer.isFailure())
            return fail(answer.error());
        // SQLite reports no error when it cannot switch the journal mode; it answers with the mode
        // in force. If WAL was asked for and "delete" comes back, attaching stops here. No answer
        // counts as a refusal too.
        if (name.compare(QLatin1String("journal_mode"), Qt::CaseInsensitive) == 0
            && (answer.value().empty() || answer.value().front().value(0).compare(value, Qt::CaseInsensitive) != 0))
            return fail(persistenceError(PersistenceErrorCode::StoreOpenFailed,
                                         QStringLiteral("The store refused the journal mode ") + value));
    }

    QSet<QString> tableNames;
    for (const QStringList &row : tables.value())
        tableNames.insert(row.value(0));

    const ObjectModel &model = *m_model;
    const QString schemaText = QString::fromUtf8(QJsonDocument(model.schemaJson()).toJson(QJsonDocument::Compact));

    // A file that was missing or is zero bytes long reads as a database without tables and is set
    // up as a new store. A database with tables of some other kind takes the else branch and is
    // refused there for want of the metadata table.
    if (tableNames.isEmpty()) {
        if (options.readOnly)
            return fail(persistenceError(PersistenceErrorCode::ReadOnly,
                                         QStringLiteral("An empty store cannot be created read-only")));
        // A new store: create every table in one transaction.
        auto begun = d->execOnce(QStringLiteral("BEGIN IMMEDIATE"));
        if (begun.isFailure())
            return fail(begun.error());
        // Stops at the first failure and leaves the transaction open. The code after it commits or
        // rolls back, so tables, indexes and metadata appear together or not at all.
        auto createAll = [&]() -> R {
            auto r = d->execOnce(QStringLiteral("CREATE TABLE %1 (\"Z_KEY\" TEXT PRIMARY KEY, \"Z_VALUE\" TEXT)")
                                     .arg(quoted(kMetadataTable)));
            if (r.isFailure())
                return r;
            for (const EntityDescription &e : model.entities()) {
                r = d->execOnce(detail::createTableSql(e));
                if (r.isFailure())
                    return r;
                for (const IndexDescription &index : e.indexes) {
                    r = d->execOnce(detail::createIndexSql(e, index));
                    if (r.isFailure())
                        return r;
                }
            }
            const QString insert = QStringLiteral("INSERT INTO %1 (\"Z_KEY\", \"Z_VALUE\") VALUES (?, ?)")
                                       .arg(quoted(kMetadataTable));
            const QString identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            // A later addStore depends on these rows: modelVersion and schema decide whether the
            // file needs a migration, and identifier is what storeIdentifier() returns.
            for (const auto &[k, v] : std::vector<std::pair<QString, QString>>{
                     {QStringLiteral("identifier"), identifier},
                     {QStringLiteral("modelName"), model.name()},
                     {QStringLiteral("modelVersion"), QString::number(model.version())},
                     {QStringLiteral("schema"), schemaText}}) {
                r = d->exec(insert, {k, v});
                if (r.isFailure())
                    return r;
            }
            return R::success();
        };
        auto created = createAll();
        if (created.isSuccess())
            created = d->execOnce(QStringLiteral("COMMIT"));
        // A failed COMMIT ends up here as well and may leave the transaction open. The result of
        // the ROLLBACK is ignored, because the first error is the one to report.
        if (created.isFailure()) {
            d->execOnce(QStringLiteral("ROLLBACK"));
            return fail(created.error());
        }
        d->isNew = true;
    } else {
        if (!tableNames.contains(kMetadataTable))
            return fail(persistenceError(PersistenceErrorCode::IncompatibleStore,
                                         QStringLiteral("The database is not a store of this kind")));
        auto meta = d->queryText(QStringLiteral("SELECT \"Z_KEY\", \"Z_VALUE\" FROM %1").arg(quoted(kMetadataTable)));
        if (meta.isFailure())
            return fail(meta.error());
        QHash<QString, QString> values;
        for (const QStringList &row : meta.value())
            values.insert(row.value(0), row.value(1));
        // A missing key gives an empty string, on which toInt reports failure, so a store without
        // a version is refused rather than taken for version 0.
        bool versionOk = false;
        const int storeVersion = values.value(QStringLiteral("modelVersion")).toInt(&versionOk);
        const auto storedSchema = ObjectModel::fromJson(
            QJsonDocument::fromJson(values.value(QStringLiteral("schema")).toUtf8()).object());
        if (!versionOk || storedSchema.isFailure())
            return fail(persistenceError(PersistenceErrorCode::IncompatibleStore,
                                         QStringLiteral("The store's metadata cannot be read")));
        QVariantMap versions{{QStringLiteral("storeVersion"), storeVersion},
                             {QStringLiteral("modelVersion"), model.version()}};
        // Equal and older versions go on: a model at version 3 accepts a store at 2 or 3 for the
        // checks below and refuses one at 4.
        if (storeVersion > model.version())
            return fail(persistenceError(PersistenceErrorCode::NewerStore,
                                         QStringLiteral("The store was written by a newer version of the model"),
                                         versions));
        const ObjectModel &stored = *storedSchema.value();

        // The plan sets the schema saved in the metadata against the current model. An
        // incompatibility ends the attach before a migration step has run.
        const detail::MigrationPlan plan = detail::planMigration(stored, model);
        if (!plan.incompatibility.isEmpty()) {
            versions.insert(QStringLiteral("reason"), plan.incompatibility);
            return fail(persistenceError(PersistenceErrorCode::IncompatibleStore,
                                         QStringLiteral("The store cannot be migrated to the model: ")
                                             + plan.incompatibility,
                                         versions));
        }
        const QStringList &steps = plan.steps;
        const auto &defaults = plan.defaults;
        // A difference that needs no SQL step still counts, since the saved version and schema
        // text have to match the model. Left as they were, they would be the outdated starting
        // point of the next migration plan.
        const bool schemaChanged = !steps.isEmpty() || stored.schemaJson() != model.schemaJson()
            || storeVersion != model.version();
        if (schemaChanged) {
            // Both options are required; with either of them off, a store that differs from the
            // model is refused.
            if (!options.migrateAutomatically || !options.inferMappingAutomatically)
                return fail(persistenceError(PersistenceErrorCode::IncompatibleStore,
                                             QStringLiteral("The store needs a migration that was not allowed"),
                                             versions));
            if (options.readOnly)
                return fail(persistenceError(PersistenceErrorCode::ReadOnly,
                                             QStringLiteral("A read-only store cannot be migrated"), versions));
            // The steps and the new metadata share one transaction. A failure halfway therefore
            // cannot leave altered tables described by the old schema text, or the other way
            // round.
            auto migrate = [&]() -> R {
                auto r = d->execOnce(QStringLiteral("BEGIN IMMEDIATE"));
                if (r.isFailure())
                    return r;
                for (const QString &step : steps) {
                    // A step is matched to its default values by its exact SQL text. One with an
                    // entry goes through exec, which binds the values; the others run as plain
                    // text.
                    const auto withDefault = std::find_if(defaults.begin(), defaults.end(),
                                                          [&](const auto &p) { return p.first == step; });
                    r = withDefault != defaults.end() ? d->exec(step, withDefault->second) : d->execOnce(step);
                    if (r.isFailure())
                        return r;
                }
                const QString update = QStringLiteral("UPDATE %1 SET \"Z_VALUE\" = ? WHERE \"Z_KEY\" = ?")
                                           .arg(quoted(kMetadataTable));
                r = d->exec(update, {QString::number(model.version()), QStringLiteral("modelVersion")});
                if (r.isSuccess())
                    r = d->exec(update, {schemaText, QStringLiteral("schema")});
                if (r.isSuccess())
                    r = d->execOnce(QStringLiteral("COMMIT"));
                return r;
            };
            auto migrated = migrate();
            if (migrated.isFailure()) {
                // If BEGIN itself failed there is no transaction, and this fails too; the result
                // is ignored for that reason.
                d->execOnce(QStringLiteral("ROLLBACK"));
                Error e = migrated.error();
                e.userInfo.insert(versions);
                // The original code and description are saved here because the lines below
                // overwrite them with the general migration error.
                e.userInfo.insert(QStringLiteral("underlyingCode"), e.code);
                e.userInfo.insert(QStringLiteral("underlyingDescription"), e.description);
                e.code = int(PersistenceErrorCode::MigrationFailed);
                e.description = QStringLiteral("The store could not be migrated; it was left as it was");
                return fail(e);
            }
        }
    }

    // Read the store's identity and where the keys of each entity stand.
    auto meta = d->queryText(QStringLiteral("SELECT \"Z_KEY\", \"Z_VALUE\" FROM %1").arg(quoted(kMetadataTable)));
    if (meta.isFailure())
        return fail(meta.error());
    // Read back from the file for new, migrated and unchanged stores alike, so identifier and
    // version are those the database really holds.
    for (const QStringList &row : meta.value()) {
        if (row.value(0) == QLatin1String("identifier"))
            d->identifier = row.value(1);
        else if (row.value(0) == QLatin1String("modelVersion"))
            d->storeVersion = row.value(1).toInt();
    }
    for (std::size_t i = 0; i < model.entities().size(); ++i) {
        auto max = d->queryText(QStringLiteral("SELECT MAX(%1) FROM %2").arg(quoted(kKeyColumn), quoted(model.entities()[i].name)));
        if (max.isFailure())
            return fail(max.error());
        // MAX over an empty table gives one row holding NULL, which becomes 0, so the first key is
        // 1.
        const qint64 top = max.value().empty() ? 0 : max.value().front().value(0).toLongLong();
        // With 9 as the highest stored key and a counter at 5, the next key is 10. A counter that
        // is already ahead keeps its place, so keys handed out before the attach are not repeated.
        d->nextKey[i] = std::max(d->nextKey[i], top + 1);
    }
    return R::success();
}

Result<void> StoreCoordinator::removeStore()
{
    std::lock_guard lock(d->mutex);
    if (!d->db)
        return Result<void>::failure(
            persistenceError(PersistenceErrorCode::StoreNotAttached, QStringLiteral("No store is attached")));
    // The file stays on disk; only the connection, its cached statements and the store's details
    // are dropped. addStore can then attach a store again.
    d->close();
    return Result<void>::success();
}

Result<std::vector<CompiledSort>> StoreCoordinator::compileSorts(const EntityDescription &entity,
                                                                 const std::vector<SortDescriptor> &sorts)
{
    using R = Result<std::vector<CompiledSort>>;
    std::vector<CompiledSort> compiled;
    for (const SortDescriptor &s : sorts) {
        // A negative index means the entity has no such property. A relationship is refused as
        // well, since its column holds the key of another row and not a value of an attribute
        // type. An empty sort list compiles to an empty result.
        const int p = entity.propertyIndex(s.key);
        if (p < 0 || entity.isRelationship(p))
            return R::failure(persistenceError(PersistenceErrorCode::InvalidRequest,
                                               QStringLiteral("Cannot sort %1 by \"%2\"").arg(entity.name, s.key),
                                               {{QStringLiteral("entity"), entity.name}, {QStringLiteral("key"), s.key}}));
        compiled.push_back({p, entity.attribute(p).type, s.ascending});
    }
    return R::success(compiled);
}

qint64 StoreCoordinator::newPrimaryKey(const EntityDescription &entity)
{
    // The index comes from the address of `entity`, so the reference must point into this model's
    // own entities. A copy, or an entity of another model object, would give a meaningless index.
    const auto index = std::size_t(&entity - m_model->entities().data());
    std::lock_guard lock(d->mutex);
    // Counting happens in memory and writes nothing to the store, so a key that is never used for
    // an insert just leaves a gap.
    return d->nextKey[index]++;
}

Result<std::vector<StoredRow>> StoreCoordinator::selectRows(const EntityDescription &entity,
                                                            const CompiledPredicate &predicate,
                                                            const std::vector<CompiledSort> &sorts,
                                                            const std::vector<qint64> &excluded, int limit,
                                                            int offset, const RowValuesWanted &wanted) const
{
    using R = Result<std::vector<StoredRow>>;
    std::lock_guard lock(d->mutex);
    if (!d->db)
        return R::failure(persistenceError(PersistenceErrorCode::StoreNotAttached, QStringLiteral("No store is attached")));
    // The parentheses matter once an exclusion follows: in "a OR b AND key NOT IN ..." the
    // exclusion would bind to b alone, and excluded rows that match a would come back.
    QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE (%3)").arg(columnList(entity), quoted(entity.name), predicate.sql());
    std::vector<QVariant> bindings = predicate.bindings();
    if (!excluded.empty()) {
        sql += QStringLiteral(" AND %1 NOT IN (SELECT value FROM json_each(?))").arg(quoted(kKeyColumn));
        // The exclusion's question mark follows those of the predicate, so its value is appended
        // after the predicate's bindings.
        bindings.push_back(QString::fromLatin1(keysJson(excluded)));
    }
    QStringList order;
    for (const CompiledSort &s : sorts)
        order << quoted(entity.propertyName(s.property)) + (s.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    // Ties go by key in the direction of the last sort, so an index on the
    // sort key serves the order in both directions.
    const bool keyAscending = sorts.empty() || sorts.back().ascending;
    // Sorting by createdDate descending gives ORDER BY "createdDate" DESC, "Z_PK" DESC. Since keys
    // are unique, no two rows tie, and pages cut with LIMIT and OFFSET from unchanged data neither
    // overlap nor skip rows.
    order << quoted(kKeyColumn) + (keyAscending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    // SQLite takes OFFSET only after LIMIT and reads a negative limit as none, so limit 0 with
    // offset 20 binds -1 and 20. A limit of 0 or less means no limit, and a negative offset counts
    // as 0.
    if (limit > 0 || offset > 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        bindings.push_back(qlonglong(limit > 0 ? limit : -1));
        bindings.push_back(qlonglong(std::max(0, offset)));
    }
    return d->queryRows(sql, bindings, entity, wanted);
}

Result<qint64> StoreCoordinator::countRows(const EntityDescription &entity, const CompiledPredicate &predicate,
                                           const std::vector<qint64> &excluded) const
{
    using R = Result<qint64>;
    std::lock_guard lock(d->mutex);
    if (!d->db)
        return R::failure(persistenceError(PersistenceErrorCode::StoreNotAttached, QStringLiteral("No store is attached")));
    // Uses the same condition and exclusion as selectRows but no limit or offset, so the count
    // covers all matching rows and not one page.
    QString sql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE (%2)").arg(quoted(entity.name), predicate.sql());
    std::vector<QVariant> bindings = predicate.bindings();
    if (!excluded.empty()) {
        sql += QStringLiteral(" AND %1 NOT IN (SELECT value FROM json_each(?))").arg(quoted(kKeyColumn));
        bindings.push_back(QString::fromLatin1(keysJson(excluded)));
    }
    auto rows = d->queryText(sql, bindings);
    if (rows.isFailure())
        return R::failure(rows.error());
    return R::success(rows.value().empty() ? 0 : rows.value().front().value(0).toLongLong());
}

Result<std::vector<StoredRow>> StoreCoordinator::rowsWithKeys(const EntityDescription &entity,
                                                              const std::vector<qint64> &keys) const
{
    using R = Result<std::vector<StoredRow>>;
    std::lock_guard lock(d->mutex);
    if (!d->db)
        return R::failure(persistenceError(PersistenceErrorCode::StoreNotAttached, QStringLiteral("No store is attached")));
    // Comes after the check for a store, so an empty list still fails when none is attached.
    if (keys.empty())
        return R::success({});
    // Rows come back in ascending key order, not in the order of `keys`. A key without a row is
    // left out and a repeated key gives one row, so match the results by primaryKey and not by
    // position.
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 IN (SELECT value FROM json_each(?)) ORDER BY %3")
                            .arg(columnList(entity), quoted(entity.name), quoted(kKeyColumn));
    return d->queryRows(sql, {QString::fromLatin1(keysJson(keys))}, entity);
}

Result<std::vector<qint64>> StoreCoordinator::write(const std::vector<RowChange> &changes)
{
    using R = Result<std::vector<qint64>>;
    std::lock_guard lock(d->mutex);
    if (!d->db)
        return R::failure(persistenceError(PersistenceErrorCode::StoreNotAttached, QStringLiteral("No store is attached")));
    // On success entry i belongs to changes[i]: 1 for an insert, the new version for an update, 0
    // for a delete.
    std::vector<qint64> versions;
    if (changes.empty())
        return R::success(versions);
    // IMMEDIATE takes the write lock at once. If another connection is writing, the call fails
    // here after the busy timeout, before a change has been made.
    auto begun = d->execOnce(QStringLiteral("BEGIN IMMEDIATE"));
    if (begun.isFailure())
        return R::failure(begun.error());
    auto propertyBinding = [](const EntityDescription &e, int p, const QVariant &v) {
        // Only the key of a related object is stored. Its entity name is dropped, because
        // columnValue restores it from the model.
        if (e.isRelationship(p))
            return isAbsent(v) ? QVariant() : QVariant(qlonglong(v.value<ObjectID>().primaryKey));
        return detail::storageValue(e.attribute(p).type, v);
    };
    auto run = [&]() -> Result<void> {
        for (const RowChange &change : changes) {
            const EntityDescription &e = *change.entity;
            std::vector<QVariant> bindings;
            QString sql;
            switch (change.kind) {
            case RowChange::Kind::Insert: {
                QStringList marks;
                // Two more marks than properties, for the key and version columns that columnList
                // puts first.
                for (int i = 0; i < e.propertyCount() + 2; ++i)
                    marks << QStringLiteral("?");
                sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(quoted(e.name), columnList(e), marks.join(", "));
                bindings.push_back(qlonglong(change.primaryKey));
                bindings.push_back(qlonglong(1));
                for (int p = 0; p < e.propertyCount(); ++p)
                    bindings.push_back(propertyBinding(e, p, (*change.values)[std::size_t(p)]));
                break;
            }
            case RowChange::Kind::Update: {
                QStringList sets;
                for (int p = 0; p < e.propertyCount(); ++p) {
                    sets << quoted(e.propertyName(p)) + QStringLiteral(" = ?");
                    bindings.push_back(propertyBinding(e, p, (*change.values)[std::size_t(p)]));
                }
                // The database does the counting, so no earlier read is needed, and RETURNING
                // hands back the result: 4 for a row that stood at 3.
                sets << QStringLiteral("%1 = %1 + 1").arg(quoted(kVersionColumn));
                sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ? RETURNING %4")
                          .arg(quoted(e.name), sets.join(", "), quoted(kKeyColumn), quoted(kVersionColumn));
                // Bound last because the WHERE clause follows the SET list in the text.
                bindings.push_back(qlonglong(change.primaryKey));
                break;
            }
            case RowChange::Kind::Delete:
                sql = QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(quoted(e.name), quoted(kKeyColumn));
                bindings.push_back(qlonglong(change.primaryKey));
                break;
            }
            auto withEntity = [&](Error err) {
                err.userInfo.insert(QStringLiteral("entity"), e.name);
                return Result<void>::failure(err);
            };
            // Inserts and deletes return no rows, so exec is enough. A delete whose key is not in
            // the table still succeeds, while an update of a missing row is an error below.
            if (change.kind != RowChange::Kind::Update) {
                auto r = d->exec(sql, bindings);
                if (r.isFailure())
                    return withEntity(r.error());
                versions.push_back(change.kind == RowChange::Kind::Insert ? 1 : 0);
                continue;
            }
            auto updated = d->queryText(sql, bindings);
            if (updated.isFailure())
                return withEntity(updated.error());
            // No returned row means that the key matched nothing. The error ends the loop, and the
            // rollback then takes back the earlier changes of this call too.
            if (updated.value().empty())
                return Result<void>::failure(persistenceError(
                    PersistenceErrorCode::ObjectNotFound, QStringLiteral("An object to update no longer exists in the store"),
                    {{QStringLiteral("entity"), e.name},
                     {QStringLiteral("objectID"), ObjectID{e.name, change.primaryKey}.uriString()}}));
            versions.push_back(updated.value().front().value(0).toLongLong());
        }
        // Committing inside the lambda sends a failed COMMIT down the same path as a failed
        // change.
        return d->execOnce(QStringLiteral("COMMIT"));
    };
    auto result = run();
    if (result.isFailure()) {
        // SQLite can end the transaction by itself on some errors, such as a full disk. Autocommit
        // is then on again, and a ROLLBACK would find nothing to undo and fail.
        if (!sqlite3_get_autocommit(d->db))
            d->execOnce(QStringLiteral("ROLLBACK"));
        return R::failure(result.error());
    }
    return R::success(std::move(versions));
}

} // namespace vtt::persistence
