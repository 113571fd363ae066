#pragma once

// An SQLite file layer (VFS) over the default one whose writes a test can
// make fail as a full disk (SQLITE_FULL) or a failing one (SQLITE_IOERR)
// does. A store opened through it (persistence::StoreOptions::vfs,
// CoreDataStack::Environment::storeVfs) reads as usual and, while a failure
// is set, has every write of its files (the database and its journal)
// refused with that code.

#include <QString>

namespace vtt::test {

class FailingWritesVfs {
public:
    // Registers the layer once per process; its registered name.
    static QString name();
    // Every write from now on answers `sqliteCode` (SQLITE_FULL,
    // SQLITE_IOERR_WRITE, ...); 0 lets writes through again.
    static void failWrites(int sqliteCode);
    // The writes refused since the process started.
    static int refusedWrites();
};

// Writes fail with the code while it lives.
class ScopedWriteFailure {
public:
    explicit ScopedWriteFailure(int sqliteCode) { FailingWritesVfs::failWrites(sqliteCode); }
    ~ScopedWriteFailure() { FailingWritesVfs::failWrites(0); }
    ScopedWriteFailure(const ScopedWriteFailure &) = delete;
    ScopedWriteFailure &operator=(const ScopedWriteFailure &) = delete;
};

} // namespace vtt::test
