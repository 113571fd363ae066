#pragma once

#include <QString>
#include <functional>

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

// Moves the file at `source` to `target`, replacing a file of that name
// (the user chose it), with its bytes on the disk (fsync) before it shows
// there and the mode of `access`. Across file systems the bytes are copied
// into a new file beside the target that is then renamed over it: that file
// has a name in the target's folder, so it is noted in `records` (a private
// folder of the application's own, swept by `removeRecorded` at the next
// start) before it is made, and the note goes once the file has taken its
// name or is gone. The source goes once the target is in place. Blocks on
// the file system: call it off the main thread.
Result<void> moveReplacing(const QString &source, const QString &target, Access access, const QString &records);

// Moves the file at `source` to the first of `nameAt(0)`, `nameAt(1)`, ...
// (paths in one folder) that is free, never replacing anything there (a
// link included), flushed and with the mode of `access` as above; gives the
// path it took. Across file systems the bytes are copied once, into a file
// without a name in that folder (O_TMPFILE) that takes the first free name
// (a name taken meanwhile moves on to the next one, without a second copy);
// where the file system has no such files, into a named file noted in
// `records` as above.
Result<QString> moveToFreeName(const QString &source, const std::function<QString(int n)> &nameAt, Access access,
                               const QString &records);

// Removes each file that a note in `records` names and that is still the
// file noted (a plain file of this user; the same device and inode once the
// note knew them), then the notes and the folder. Links are never
// followed; nothing else is touched. For the notes of an instance that has
// ended (its moves can no longer finish).
void removeRecorded(const QString &records);

// How a move flushes a file's bytes to the disk before the file takes its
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
