#pragma once

#include <QString>

#include "platform/Result.h"

namespace vtt::PdfFiles {

// Removes a file, a link or a folder tree at `path` without following links:
// a link is unlinked, never entered. A missing path is a success. On failure
// `error` (when given) describes the first entry that could not be removed.
bool removeTree(const QString &path, QString *error = nullptr);

enum class Access {
    Default, // 0644: a file saved for the user
    Private, // 0600: one of the application's own
};

// Moves the file at `source` to `target` with its bytes on the disk (fsync)
// before it shows there, with the mode of `access`. Across file systems it
// is copied beside the target first and the source goes afterwards. Without
// `replace` an existing target (a link too) is left alone and the move
// fails with the error code EEXIST. Blocks on the file system: call it off
// the main thread.
Result<void> moveFile(const QString &source, const QString &target, bool replace, Access access);

// How moveFile flushes a file's bytes to the disk before the file takes its
// name: fsync(2). A test may put its own function here to see the flush
// (it should call fsync itself); null puts fsync back.
using FlushFunction = int (*)(int fd);
void setFlushFunction(FlushFunction flush);

// A name from the service or a file reduced to one safe entry of a folder or
// an archive: no separator, no leading "." (so never ".", ".." or a hidden
// file), no control character, at most
// 200 bytes of UTF-8 (cut at a character boundary). Different names stay
// different except where the length limit cuts them.
QString safeBaseName(const QString &name);

} // namespace vtt::PdfFiles
