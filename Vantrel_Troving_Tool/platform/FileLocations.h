#pragma once

#include <QString>

#include "platform/Result.h"

namespace vtt::FileLocations {

// Per-user folders, each created on demand with mode 0700:
// Application Support = $XDG_DATA_HOME/<bundle id>
// Caches              = $XDG_CACHE_HOME/<bundle id>
// Temporary           = <system temporary folder>/<bundle id>
// Downloads           = the user's download folder (not created, not chmodded)
QString applicationSupportDirectory();
QString cachesDirectory();
QString temporaryDirectory();
QString downloadsDirectory();
QString configDirectory(); // $XDG_CONFIG_HOME/<bundle id>

// Creates the folder (and parents) with mode 0700; false on failure.
bool makePrivateDirectory(const QString &path);
// The same, telling why it failed: the call that failed, on which folder,
// and the system's words for its error ("chmod 0700 /a/b: Read-only file
// system"); the system's words alone are under "reason" in the user info.
// A folder that exists with mode 0700 already is ready, even where it
// cannot be changed (a read-only file system).
Result<void> preparePrivateDirectory(const QString &path);

inline constexpr const char *kErrorDomain = "vtt.FileLocations";

// Tests, which run as root (whom no permission stops): every folder made
// and every file written under `folder` fails with `error` (an errno value
// such as EROFS or ENOSPC) as on a read-only or full file system; 0 ends it.
void setWriteFailureForTesting(const QString &folder, int error);
// The errno a write at `path` is made to fail with; 0 for none.
int injectedWriteFailure(const QString &path);
// Restricts an existing file to its owner (0600).
bool makePrivateFile(const QString &path);

// A name made from outside text that names one entry of a folder: "%", "/",
// "\\" and NUL are percent-encoded (so different texts stay different), and
// an empty name, "." or ".." becomes "_" followed by it.
QString safeFileName(const QString &name);

} // namespace vtt::FileLocations
