#pragma once

#include <QString>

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
// Restricts an existing file to its owner (0600).
bool makePrivateFile(const QString &path);

// A name made from outside text that names one entry of a folder: "%", "/",
// "\\" and NUL are percent-encoded (so different texts stay different), and
// an empty name, "." or ".." becomes "_" followed by it.
QString safeFileName(const QString &name);

} // namespace vtt::FileLocations
