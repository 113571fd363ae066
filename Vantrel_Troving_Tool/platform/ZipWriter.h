#pragma once

#include <QString>
#include <memory>

#include "platform/Result.h"

namespace vtt {

// Writes a new ZIP archive (libzip). Entries are stored without compression.
// Nothing appears at the archive's path until close() succeeds: the archive
// is written to a temporary file beside it and renamed into place, so a
// failed or discarded archive leaves no partial file. Not thread-safe.
class ZipWriter {
public:
    static inline const QString kErrorDomain = QStringLiteral("com.vantrel.zipWriter");

    // Prepares an archive at `path`. With `replaceExisting` false it fails
    // when a file of that name exists; with true an existing file is
    // replaced at close().
    static Result<std::unique_ptr<ZipWriter>> create(const QString &path, bool replaceExisting = false);
    ~ZipWriter(); // discards an archive that was not closed

    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    // Adds the file at `filePath` under `entryName` (UTF-8), stored. Fails
    // when the file cannot be read or the name is already in the archive.
    Result<void> addFile(const QString &entryName, const QString &filePath);
    // Writes the archive and moves it into place.
    Result<void> close();
    // Drops everything; nothing is written.
    void discard();

    QString path() const { return m_path; }

private:
    ZipWriter(QString path, void *archive);
    QString m_path;
    void *m_archive = nullptr; // zip_t
};

} // namespace vtt
