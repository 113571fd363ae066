/*
 * Puts a thin layer over SQLite's default VFS that can refuse writes on demand. name() registers a
 * copy of the default VFS with its own open function; layerOpen then opens the real file behind a
 * wrapper whose method table forwards each call except the write. layerWrite looks at a
 * process-wide failure code first, so setting it also affects files that are already open.
 */
#include "support/FailingWritesVfs.h"

#include <atomic>
#include <mutex>
#include <sqlite3.h>

namespace vtt::test {

namespace {

// Zero lets writes through. Atomic because a test may set it while another thread is writing.
std::atomic<int> g_failureCode{0};
// Never reset, so a test should compare the values before and after.
std::atomic<int> g_refused{0};
sqlite3_vfs *g_root = nullptr;

// Our file: the method table SQLite calls, then the default layer's own
// file, which lives right behind it (szOsFile covers both).
struct LayerFile {
    // Must stay the first member: SQLite passes a pointer to it, which is cast back to LayerFile.
    sqlite3_file base;
    sqlite3_file *real;
};

sqlite3_file *realOf(sqlite3_file *file)
{
    return reinterpret_cast<LayerFile *>(file)->real;
}

// Every method but the write goes straight to the default layer's file.
template <auto Method>
struct Forward;
// The argument types are deduced from the method pointer, so one template serves xClose with none
// and xRead with three.
template <typename... Args, int (*sqlite3_io_methods::*Method)(sqlite3_file *, Args...)>
struct Forward<Method> {
    static int call(sqlite3_file *file, Args... args)
    {
        sqlite3_file *real = realOf(file);
        return (real->pMethods->*Method)(real, args...);
    }
};

int layerWrite(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset)
{
    // A refused write returns before the real file is touched.
    if (const int code = g_failureCode.load()) {
        ++g_refused;
        return code;
    }
    return Forward<&sqlite3_io_methods::xWrite>::call(file, buffer, amount, offset);
}

// Version 1 only: a rollback-journal store maps no shared memory.
const sqlite3_io_methods kLayerMethods = {
    1,
    Forward<&sqlite3_io_methods::xClose>::call,
    Forward<&sqlite3_io_methods::xRead>::call,
    layerWrite,
    Forward<&sqlite3_io_methods::xTruncate>::call,
    Forward<&sqlite3_io_methods::xSync>::call,
    Forward<&sqlite3_io_methods::xFileSize>::call,
    Forward<&sqlite3_io_methods::xLock>::call,
    Forward<&sqlite3_io_methods::xUnlock>::call,
    Forward<&sqlite3_io_methods::xCheckReservedLock>::call,
    Forward<&sqlite3_io_methods::xFileControl>::call,
    Forward<&sqlite3_io_methods::xSectorSize>::call,
    Forward<&sqlite3_io_methods::xDeviceCharacteristics>::call,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

int layerOpen(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *layer = reinterpret_cast<LayerFile *>(file);
    // SQLite closes a file after a failed open only if its method table is set, so this stays null
    // until the real open succeeds.
    layer->base.pMethods = nullptr;
    layer->real = reinterpret_cast<sqlite3_file *>(layer + 1);
    const int rc = g_root->xOpen(g_root, name, layer->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        // For the same reason a half-opened real file must be closed here; SQLite sees only the
        // wrapper.
        if (layer->real->pMethods)
            layer->real->pMethods->xClose(layer->real);
        return rc;
    }
    layer->base.pMethods = &kLayerMethods;
    return SQLITE_OK;
}

sqlite3_vfs g_layer;

} // namespace

QString FailingWritesVfs::name()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_root = sqlite3_vfs_find(nullptr);
        g_layer = *g_root;
        g_layer.iVersion = 1; // the default's time and syscall entries stay out
        // SQLite allocates this many bytes per file, enough for the wrapper and the real file
        // behind it.
        g_layer.szOsFile = int(sizeof(LayerFile)) + g_root->szOsFile;
        g_layer.zName = "vtt-failing-writes";
        g_layer.pNext = nullptr;
        g_layer.xOpen = layerOpen;
        // Zero keeps the default VFS in place, so only stores that ask for this name are affected.
        sqlite3_vfs_register(&g_layer, 0);
    });
    return QString::fromLatin1(g_layer.zName);
}

void FailingWritesVfs::failWrites(int sqliteCode)
{
    name();
    g_failureCode = sqliteCode;
}

int FailingWritesVfs::refusedWrites()
{
    return g_refused.load();
}

} // namespace vtt::test
