/*
 * Builds a ZIP archive through a libzip handle kept as an untyped pointer. create() opens the
 * handle, addFile() only registers where each entry's bytes will come from, and close() does the
 * reading and writing. A null handle marks a finished writer: addFile() and close() then fail with
 * ZIP_ER_INVAL, and discard() has nothing to drop.
 */
#include "platform/ZipWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <zip.h>

#include "platform/AtomicFile.h"

namespace vtt {

namespace {

Error zipError(int code, const QString &what)
{
    return Error{ZipWriter::kErrorDomain, code, what, {}};
}

QString describe(zip_error_t *error) { return QString::fromLocal8Bit(zip_error_strerror(error)); }

} // namespace

ZipWriter::ZipWriter(QString path, void *archive) : m_path(std::move(path)), m_archive(archive) {}

ZipWriter::~ZipWriter() { discard(); }

Result<std::unique_ptr<ZipWriter>> ZipWriter::create(const QString &path, bool replaceExisting)
{
    using R = Result<std::unique_ptr<ZipWriter>>;
    if (path.isEmpty())
        return R::failure(zipError(ZIP_ER_INVAL, QStringLiteral("No archive path.")));
    const QFileInfo info(path);
    if (!info.absoluteDir().exists())
        return R::failure(zipError(ZIP_ER_NOENT, QStringLiteral("The archive's folder does not exist.")));
    // exists() follows links and is false for a link whose target is missing, so isSymLink() is
    // asked as well. A directory is refused even when replacing is allowed.
    if (info.exists() || info.isSymLink()) {
        if (!replaceExisting || info.isDir())
            return R::failure(zipError(ZIP_ER_EXISTS, QStringLiteral("A file of that name exists.")));
    }
    // ZIP_TRUNCATE: an existing file is not read; libzip writes a temporary
    // file beside it at close and renames it over the target.
    int code = 0;
    const QByteArray native = QFile::encodeName(path);
    zip_t *archive = zip_open(native.constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        // Without an archive there is only the bare code, so a temporary error object is built
        // from it to get libzip's text.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString text = describe(&error);
        zip_error_fini(&error);
        return R::failure(zipError(code, text));
    }
    return R::success(std::unique_ptr<ZipWriter>(new ZipWriter(path, archive)));
}

Result<void> ZipWriter::addFile(const QString &entryName, const QString &filePath)
{
    auto *archive = static_cast<zip_t *>(m_archive);
    if (!archive)
        return Result<void>::failure(zipError(ZIP_ER_INVAL, QStringLiteral("The archive is closed.")));
    const QFileInfo info(filePath);
    if (!info.isFile() || !info.isReadable())
        return Result<void>::failure(zipError(ZIP_ER_OPEN, QStringLiteral("The file cannot be read.")));
    zip_error_t error;
    zip_error_init(&error);
    const QByteArray native = QFile::encodeName(filePath);
    // Start 0 and length -1 take the whole file. Its contents are read when zip_close() runs, so
    // the file must stay in place and unchanged until then.
    zip_source_t *source = zip_source_file_create(native.constData(), 0, -1, &error);
    if (!source) {
        const QString text = describe(&error);
        zip_error_fini(&error);
        return Result<void>::failure(zipError(ZIP_ER_OPEN, text));
    }
    zip_error_fini(&error);
    const QByteArray name = entryName.toUtf8();
    const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // libzip takes over the source only when the add succeeds; after a failure it still
        // belongs to this method.
        zip_source_free(source);
        return Result<void>::failure(zipError(zip_error_code_zip(zip_get_error(archive)),
                                              QString::fromLocal8Bit(zip_strerror(archive))));
    }
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0)
        return Result<void>::failure(zipError(zip_error_code_zip(zip_get_error(archive)),
                                              QString::fromLocal8Bit(zip_strerror(archive))));
    return Result<void>::success();
}

namespace {

// Carries both of close()'s function arguments through libzip's single state pointer. Either
// function may be empty, and calling an empty one would throw, so the callbacks below test them
// first.
struct CloseCallbacks {
    const ZipWriter::Progress *progress;
    const ZipWriter::ShouldCancel *shouldCancel;
};

void reportProgress(zip_t *, double fraction, void *state)
{
    const auto *callbacks = static_cast<const CloseCallbacks *>(state);
    if (*callbacks->progress)
        (*callbacks->progress)(fraction);
}

int askCancel(zip_t *, void *state)
{
    const auto *callbacks = static_cast<const CloseCallbacks *>(state);
    // A nonzero answer makes zip_close() stop and fail; without a cancel function the answer is 0.
    return *callbacks->shouldCancel && (*callbacks->shouldCancel)() ? 1 : 0;
}

} // namespace

Result<void> ZipWriter::close(const Progress &progress, const ShouldCancel &shouldCancel)
{
    auto *archive = static_cast<zip_t *>(m_archive);
    if (!archive)
        return Result<void>::failure(zipError(ZIP_ER_INVAL, QStringLiteral("The archive is closed.")));
    if (zip_get_num_entries(archive, 0) == 0) {
        // libzip writes no file for an empty archive; write the empty form.
        discard();
        // Four bytes are given and the other 18 are zero. The size is passed explicitly because a
        // length found by searching for a zero byte would stop at 4.
        static const char empty[22] = {'P', 'K', 5, 6};
        return AtomicFile::write(m_path, QByteArray(empty, sizeof empty));
    }
    // Asked once before any writing, so a cancel that is already pending does not start
    // zip_close().
    if (shouldCancel && shouldCancel()) {
        discard();
        return Result<void>::failure(zipError(ZIP_ER_CANCELLED, QStringLiteral("The archive was cancelled.")));
    }
    // The callbacks live until zip_close returns; it runs them on this thread.
    CloseCallbacks callbacks{&progress, &shouldCancel};
    // The 0.01 asks for a report about every one percent of progress, not for every block written.
    zip_register_progress_callback_with_state(archive, 0.01, &reportProgress, nullptr, &callbacks);
    zip_register_cancel_callback_with_state(archive, &askCancel, nullptr, &callbacks);
    if (zip_close(archive) != 0) {
        // The text and code are read before discard(), which frees the archive that holds them. A
        // failed zip_close() leaves the handle open, so it has to be dropped here.
        const QString text = QString::fromLocal8Bit(zip_strerror(archive));
        const int code = zip_error_code_zip(zip_get_error(archive));
        discard();
        return Result<void>::failure(zipError(code, text));
    }
    // A successful zip_close() has already freed the handle. Clearing it keeps the destructor from
    // discarding freed memory.
    m_archive = nullptr;
    if (progress)
        progress(1.0);
    return Result<void>::success();
}

void ZipWriter::discard()
{
    if (auto *archive = static_cast<zip_t *>(m_archive))
        zip_discard(archive);
    m_archive = nullptr;
}

} // namespace vtt
