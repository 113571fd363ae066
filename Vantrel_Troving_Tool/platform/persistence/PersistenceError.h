#pragma once

#include "platform/Result.h"

#include <QString>
#include <QVariantMap>

namespace vtt::persistence {

// Error domain of every failure the persistence layer reports.
inline const QString kPersistenceErrorDomain = QStringLiteral("vtt.persistence");

// Codes within kPersistenceErrorDomain. User info carries details such as
// "path", "sqliteCode", "sqliteMessage", "storeVersion", "modelVersion",
// "entity" and "key" where they apply.
enum class PersistenceErrorCode {
    ModelInvalid = 1,       // the object model resource is missing or malformed
    StoreNotAttached = 2,   // no store is attached to the coordinator
    StoreOpenFailed = 3,    // the store file cannot be opened or created
    NotADatabase = 4,       // the file exists but is not an SQLite database
    NewerStore = 5,         // the store was written by a newer model version
    IncompatibleStore = 6,  // the store's schema cannot be migrated to the model
    MigrationFailed = 7,    // an additive migration failed and was rolled back
    ConstraintViolation = 8,// a save broke a uniqueness or other constraint
    DiskFull = 9,           // the database or disk is full
    ReadOnly = 10,          // the store cannot be written
    IOError = 11,           // the disk failed to read or write
    ValidationFailed = 12,  // a required value is missing, or a deny rule holds
    InvalidRequest = 13,    // unknown entity or key, wrong value type in a predicate
    ObjectNotFound = 14,    // an object to update no longer exists in the store
    SQLiteError = 15,       // any other SQLite failure
    StoreAlreadyAttached = 16,
};

inline Error persistenceError(PersistenceErrorCode code, const QString &description,
                              QVariantMap userInfo = {})
{
    return Error{kPersistenceErrorDomain, static_cast<int>(code), description, std::move(userInfo)};
}

} // namespace vtt::persistence
