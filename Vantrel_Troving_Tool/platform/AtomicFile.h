#pragma once

#include <QByteArray>
#include <QString>

#include "platform/Result.h"

namespace vtt::AtomicFile {

inline constexpr const char *kErrorDomain = "com.vantrel.atomicFile";

enum class Access {
    Default, // the permissions a new file gets (or the replaced file's)
    Private, // owner read and write only (0600)
};

enum class Flush {
    ToDisk,  // the bytes reach the disk before the rename (fsync): survives a power loss
    Deferred, // the system writes them when it will: a file rewritten often, on the main thread
};

// Replaces the file at path with bytes in one step: the bytes go to a
// temporary file beside the target, which is then renamed over it, so a reader
// sees either the old or the new content and a failed write leaves the old
// file untouched. Creates the folder (and its parents) when missing. A
// failure's user info holds the system's words for it under "reason".
Result<void> write(const QString &path, const QByteArray &bytes, Access access = Access::Default,
                   Flush flush = Flush::ToDisk);

} // namespace vtt::AtomicFile
