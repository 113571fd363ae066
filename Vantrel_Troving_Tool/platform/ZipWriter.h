#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "platform/Result.h"

namespace vtt {

// Writes a new ZIP archive (libzip). Entries are stored without compression.
// Nothing appears at the archive's path until close() succeeds: the archive
// is written to a temporary file beside it (libzip's "<path>.XXXXXX") and
// renamed into place, so a failed or discarded archive leaves no partial
// file; a process that ends during close() leaves that file, so an archive
// meant for a folder of the user's is written in a private folder and moved
// there afterwards. One writer belongs to
// one thread at a time: it may be made on one thread and written on another.
class ZipWriter {
public:
    // The part written so far, from 0 to 1 (on the writing thread).
    using Progress = std::function<void(double fraction)>;
    // Asked while writing; true stops the write (nothing is left behind).
    using ShouldCancel = std::function<bool()>;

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
    // Writes the archive and moves it into place, reporting progress and
    // stopping when asked to. All the writing happens here.
    Result<void> close(const Progress &progress = {}, const ShouldCancel &shouldCancel = {});
    // Drops everything; nothing is written.
    void discard();

    QString path() const { return m_path; }

private:
    ZipWriter(QString path, void *archive);
    QString m_path;
    void *m_archive = nullptr; // zip_t
};

} // namespace vtt
