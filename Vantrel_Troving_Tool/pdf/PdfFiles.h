#pragma once

#include <QString>

namespace vtt::PdfFiles {

// Removes a file, a link or a folder tree at `path` without following links:
// a link is unlinked, never entered. A missing path is a success. On failure
// `error` (when given) describes the first entry that could not be removed.
bool removeTree(const QString &path, QString *error = nullptr);

// A name from the service or a file reduced to one safe entry of a folder or
// an archive: no separator, no leading "." (so never ".", ".." or a hidden
// file), no control character, at most
// 200 bytes of UTF-8 (cut at a character boundary). Different names stay
// different except where the length limit cuts them.
QString safeBaseName(const QString &name);

} // namespace vtt::PdfFiles
