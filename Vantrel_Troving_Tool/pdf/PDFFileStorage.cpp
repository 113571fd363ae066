#include "pdf/PDFFileStorage.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUuid>
#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "pdf/PdfFiles.h"
#include "platform/AtomicFile.h"
#include "platform/Bundle.h"
#include "platform/DispatchQueue.h"
#include "platform/FileLocations.h"
#include "platform/InstanceFolder.h"
#include "platform/MainQueue.h"
#include "platform/SavePanel.h"
#include "platform/UserDefaults.h"
#include "platform/ZipWriter.h"

namespace vtt {

namespace {

void logPdfStorage(const QString &line) { AppLogger::log(line, AppLogger::PDF); }

// Why a file could not be saved, in words for the user: which file, where,
// and what the system said.
QString notWritten(const QString &path, const QString &cause)
{
    const QFileInfo file(path);
    return QStringLiteral("%1 could not be written in %2 (%3).").arg(file.fileName(), file.absolutePath(), cause);
}

bool occupied(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// "<base>.<type>" for 0, else "<base> (n).<type>".
QString numberedName(const QString &base, const QString &type, int n)
{
    return n == 0 ? base + u'.' + type : base + QStringLiteral(" (%1).").arg(n) + type;
}

// The first numbered name that is in neither `taken` nor (when a folder is
// given) that folder.
QString firstFreeName(const QString &folder, const QString &base, const QString &type, const QSet<QString> &taken = {})
{
    const QDir dir(folder);
    auto busy = [&](const QString &name) {
        return taken.contains(name) || (!folder.isEmpty() && occupied(dir.filePath(name)));
    };
    int n = 0;
    while (busy(numberedName(base, type, n)))
        ++n;
    return numberedName(base, type, n);
}

// The numbered names in a folder, in the order a save tries them.
std::function<QString(int)> numberedNames(const QString &folder, const QString &base, const QString &type)
{
    return [dir = QDir(folder), base, type](int n) { return dir.filePath(numberedName(base, type, n)); };
}

// "<system temporary folder>/<bundle id>-PDF_ZIP", the prefix of the
// private roots mkdtemp makes there ("<prefix>.XXXXXX"); empty without a
// usable temporary folder (an unusable TMPDIR reads as none).
QString fallbackRootPrefix()
{
    const QString temporary = QDir::tempPath();
    return temporary.isEmpty() ? QString()
                               : temporary + u'/' + Bundle::main().bundleIdentifier() + QStringLiteral("-PDF_ZIP");
}

// This instance's own folder: under the temporary root, else under a
// private root of its own in the system's temporary folder, never the
// shared root itself (another instance's start sweeps what it holds).
// Empty when neither can be made.
QString instanceFolder()
{
    return InstanceFolder::ofThisProcess(PDFFileStorage::tempRoot(), fallbackRootPrefix());
}

// The private roots of this user's instances in the shared temporary
// folder: only what mkdtemp made there, a real folder (not a link) of this
// user with mode 0700; anything else of that name may be anyone's. A root
// changed within the last minute is left alone: another instance may have
// just made it and not yet claimed its folder there.
QStringList fallbackRoots()
{
    constexpr qint64 kYoungSeconds = 60;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString prefix = fallbackRootPrefix();
    if (prefix.isEmpty())
        return {};
    const QFileInfo pattern(prefix);
    const QString start = pattern.fileName() + u'.';
    QStringList roots;
    const QDir folder(pattern.absolutePath());
    for (const QString &name : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!name.startsWith(start) || name.size() != start.size() + 6)
            continue;
        const QString path = folder.filePath(name);
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
            (st.st_mode & 07777) != 0700)
            continue;
        if (now - qint64(st.st_mtime) < kYoungSeconds)
            continue;
        roots << path;
    }
    return roots;
}

// Where an instance notes the temporary files a save puts beside its target
// in a folder of the user's; the start after that instance has ended
// removes what the notes name.
QString recordsOf(const QString &instance) { return instance + QStringLiteral("/placing"); }

// The records of the instance that owns a storage's temporary folder.
QString recordsBeside(const QString &tempFolder) { return recordsOf(QFileInfo(tempFolder).absolutePath()); }

QString firstFree(const QString &folder, const QString &base, const QString &type)
{
    return QDir(folder).filePath(firstFreeName(folder, base, type));
}

} // namespace

// A save on its way to the disk (a single file or an archive). `finished`
// is read and written on the main thread only; `cancelled` is read by the
// worker.
struct PDFFileStorage::SaveJob {
    std::atomic<bool> cancelled{false};
    bool finished = false;
};

namespace {

std::shared_ptr<DispatchQueue> pdfStorageFileQueue()
{
    static const auto queue = std::make_shared<DispatchQueue>(QStringLiteral("com.vantrel.pdf-files"));
    return queue;
}

} // namespace

PDFFileStorage::PDFFileStorage(std::shared_ptr<DispatchQueue> fileQueue)
    : m_queue(fileQueue ? std::move(fileQueue) : pdfStorageFileQueue())
{
    clearTempDirectory();
}

PDFFileStorage::~PDFFileStorage()
{
    // A save still being written stops; its job removes the files.
    if (isWriting())
        m_job->cancelled = true;
    else if (m_tempDirectory)
        removeTempDirectoryThen({}); // whatever a batch left behind
}

QString PDFFileStorage::tempRoot()
{
    return FileLocations::applicationSupportDirectory() + QStringLiteral("/PDF_ZIP");
}

void PDFFileStorage::clearTempRoot()
{
    const QString root = tempRoot();
    const QFileInfo info(root);
    QString firstError;
    // Only what no running instance owns: an instance on another display
    // keeps its files mid-batch.
    auto sweep = [&firstError](const QString &instanceRoot) {
        InstanceFolder::removeUnowned(instanceRoot, [&firstError](const QString &path) {
            // An instance that ended mid-save leaves the files its notes name.
            if (!QFileInfo(path).isSymLink())
                PdfFiles::removeRecorded(recordsOf(path));
            QString error;
            const bool removed = PdfFiles::removeTree(path, &error);
            if (!removed && firstError.isEmpty())
                firstError = error;
            return removed;
        });
        QDir().rmdir(instanceRoot); // only when nothing is left in it
    };
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        PdfFiles::removeTree(root, &firstError); // never followed
    else if (info.exists())
        sweep(root);
    for (const QString &fallbackRoot : fallbackRoots())
        sweep(fallbackRoot);
    if (!firstError.isEmpty())
        logPdfStorage(QStringLiteral("Error clearing PDF temp root: ") + firstError);
}

QString PDFFileStorage::defaultDownloadsDirectory()
{
    if (!m_defaultDownloadsDirectory)
        m_defaultDownloadsDirectory = FileLocations::downloadsDirectory();
    return *m_defaultDownloadsDirectory;
}

QString PDFFileStorage::tempDirectory()
{
    if (!m_tempDirectory) {
        const QString owner = instanceFolder();
        m_tempDirectory =
            owner.isEmpty() ? QString() : owner + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    }
    return *m_tempDirectory;
}

QString PDFFileStorage::newDownloadFile()
{
    const QString owner = instanceFolder();
    if (owner.isEmpty())
        return {};
    return owner + QStringLiteral("/downloads/") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void PDFFileStorage::discardFile(const QString &path)
{
    pdfStorageFileQueue()->async([path] {
        QString error;
        if (!PdfFiles::removeTree(path, &error))
            logPdfStorage(QStringLiteral("Error deleting pdf download: ") + error);
    });
}

QString PDFFileStorage::fileName(const PdfItem &item, ConversionFormat format)
{
    return PdfFiles::safeBaseName(item.fileName) + u'.' + ConversionFormats::savedFileType(format);
}

QString PDFFileStorage::uniqueFileURL(const QString &folder, const PdfItem &item, ConversionFormat format)
{
    return firstFree(folder, PdfFiles::safeBaseName(item.fileName), ConversionFormats::savedFileType(format));
}

QString PDFFileStorage::uniqueZipURL(const QString &folder)
{
    return firstFree(folder, QStringLiteral("PDF_Export_") + exportDateString(), QStringLiteral("zip"));
}

QString PDFFileStorage::exportDateString(const QDate &date)
{
    // The week that holds 1 January (weeks from Sunday) is the first week of
    // that year, so the last days of December may already count as next year.
    int year = date.year();
    const QDate nextJanuary(year + 1, 1, 1);
    const QDate weekStart = nextJanuary.addDays(-(nextJanuary.dayOfWeek() % 7));
    if (date >= weekStart)
        ++year;
    return date.toString(QStringLiteral("ddMM")) + QString::number(year).rightJustified(4, u'0');
}

void PDFFileStorage::storeConvertedItem(const PdfItem &item, ConversionFormat format)
{
    const QString folder = tempDirectory();
    if (folder.isEmpty()) {
        // Nowhere of this instance's own to keep it: the save says so.
        logPdfStorage(QStringLiteral("Error pdf temp directory: ") + kTemporaryFolderUnavailable);
        if (item.convertedFile)
            discardFile(*item.convertedFile);
        return;
    }
    // Each item has its own temporary file; its archive entry name is made
    // unique within the batch so that equal names all survive.
    QSet<QString> takenEntries;
    for (auto it = m_stored.cbegin(); it != m_stored.cend(); ++it)
        if (it.key() != item.uid)
            takenEntries.insert(it->entryName);
    const QString entry = firstFreeName(QString(), PdfFiles::safeBaseName(item.fileName),
                                        ConversionFormats::savedFileType(format), takenEntries);
    const QString path = QDir(folder).filePath(item.uid.toString(QUuid::WithoutBraces) + u'-' + entry);
    m_stored.insert(item.uid, Stored{path, entry});
    m_queue->async([folder, path, download = item.convertedFile] {
        if (!FileLocations::makePrivateDirectory(folder))
            logPdfStorage(QStringLiteral("Error pdf temp directory: cannot create ") + folder);
        // The download lies in the same instance folder: a rename.
        const auto kept = download ? PdfFiles::moveReplacing(*download, path, PdfFiles::Access::Private, recordsBeside(folder))
                                   : AtomicFile::write(path, QByteArray(), AtomicFile::Access::Private);
        if (!kept)
            logPdfStorage(QStringLiteral("Error pdf temp file: ") + kept.error().description);
    });
}

bool PDFFileStorage::isWriting() const { return m_job && !m_job->finished; }

void PDFFileStorage::clearTempDirectory()
{
    m_stored.clear();
    if (isWriting()) {
        // The worker still reads the files: it stops, and the folder goes
        // when it has.
        m_job->cancelled = true;
        return;
    }
    if (m_tempDirectory)
        removeTempDirectoryThen({});
}

void PDFFileStorage::removeTempDirectoryThen(std::function<void()> then)
{
    // Queued behind every file taken over so far, so none is left behind.
    m_queue->async([folder = tempDirectory(), then = std::move(then)] {
        QString error;
        if (!PdfFiles::removeTree(folder, &error))
            logPdfStorage(QStringLiteral("Error deleting pdf temp directory: ") + error);
        if (then)
            MainQueue::async(then);
    });
}

void PDFFileStorage::saveToDisk(const std::optional<QString> &destination, ConversionFormat format,
                                SaveCompletion completion, SaveProgress progress)
{
    if (m_pdfItems.isEmpty()) {
        if (completion)
            completion(PDFDeliveryOutcome::nothingToSave());
        return;
    }
    if (tempDirectory().isEmpty()) {
        m_pdfItems.clear();
        m_stored.clear();
        if (completion)
            completion(PDFDeliveryOutcome::failed(kTemporaryFolderUnavailable));
        return;
    }
    // A chosen folder that has gone away falls back to Downloads.
    QString folder = destination.value_or(defaultDownloadsDirectory());
    if (!QFileInfo(folder).isDir())
        folder = defaultDownloadsDirectory();
    QDir().mkpath(folder);

    const bool ask = ApplicationController::userDefaults().boolean(QString(DefaultsKey::shouldAskSaveEachFileKey));
    if (!ask) {
        writeFiles(format, folder, std::nullopt, std::move(completion), std::move(progress));
        return;
    }

    SavePanelOptions options;
    options.directory = folder;
    const bool single = m_pdfItems.size() == 1;
    const QString suggested = single ? uniqueFileURL(folder, m_pdfItems.first(), format) : uniqueZipURL(folder);
    options.nameFieldStringValue = QFileInfo(suggested).fileName();
    options.allowedFileTypes = {single ? ConversionFormats::savedFileType(format) : QStringLiteral("zip")};
    options.aboveOtherWindows = true;
    const std::weak_ptr<bool> alive = m_alive;
    SavePanel::begin(options, [this, alive, format, folder, completion, progress](const SavePanelResult &result) {
        // A storage that is gone, or whose batch was dropped while the panel
        // was open (a sign-out), writes nothing.
        if (!alive.lock() || m_pdfItems.isEmpty()) {
            if (completion)
                completion(PDFDeliveryOutcome::cancelled());
            return;
        }
        const QString chosen = result.url.isLocalFile() ? result.url.toLocalFile() : QString();
        if (result.response != modalResponseOK || chosen.isEmpty()) {
            // Cancelled, or confirmed without a file: nothing to write into.
            // The answer comes once the files are gone.
            m_pdfItems.clear();
            m_stored.clear();
            removeTempDirectoryThen([completion] {
                if (completion)
                    completion(PDFDeliveryOutcome::cancelled());
            });
            return;
        }
        writeFiles(format, folder, chosen, completion, progress);
    });
}

void PDFFileStorage::writeFiles(ConversionFormat format, const QString &folder, const std::optional<QString> &target,
                                SaveCompletion completion, SaveProgress progress)
{
    if (m_pdfItems.size() > 1) {
        makeZipArchive(format, folder, target, std::move(completion), std::move(progress));
        return;
    }
    const PdfItem item = m_pdfItems.first();
    if (!m_stored.contains(item.uid))
        storeConvertedItem(item, format);
    const QString stored = m_stored.value(item.uid).path;
    m_pdfItems.clear();
    m_stored.clear();
    auto job = std::make_shared<SaveJob>();
    m_job = job;
    // A chosen target was confirmed by the user (replacing a file of that
    // name); a name of our own never replaces anything.
    const QString base = PdfFiles::safeBaseName(item.fileName);
    const QString type = ConversionFormats::savedFileType(format);
    m_queue->async([job, stored, target, folder, base, type, tempFolder = tempDirectory(), completion] {
        std::optional<Result<QString>> placed;
        if (!job->cancelled) {
            const QString records = recordsBeside(tempFolder);
            if (target) {
                auto moved = PdfFiles::moveReplacing(stored, *target, PdfFiles::Access::Default, records);
                placed = moved ? Result<QString>::success(*target) : Result<QString>::failure(moved.error());
            } else {
                placed = PdfFiles::moveToFreeName(stored, numberedNames(folder, base, type), PdfFiles::Access::Default,
                                                  records);
            }
        }
        QString error;
        if (!PdfFiles::removeTree(tempFolder, &error))
            logPdfStorage(QStringLiteral("Error deleting pdf temp directory: ") + error);
        MainQueue::async([job, placed, target, folder, base, type, completion] {
            job->finished = true;
            if (placed && !*placed)
                logPdfStorage(QStringLiteral("Error saving pdf export: ") + placed->error().description);
            if (!completion)
                return;
            if (!placed)
                completion(PDFDeliveryOutcome::cancelled());
            else if (*placed)
                completion(PDFDeliveryOutcome::saved(QFileInfo(placed->value()).absolutePath()));
            else
                completion(PDFDeliveryOutcome::failed(
                    notWritten(target.value_or(QDir(folder).filePath(base + u'.' + type)), placed->error().description)));
        });
    });
}

namespace {

struct ArchiveEntry {
    QString name;
    QString path;
};

// Runs on the file queue. The archive is built in the storage's own
// temporary folder (libzip's own temporary file goes beside it there), so
// nothing of it shows in the user's folder until it is finished; then it is
// moved into place with its bytes on the disk: to `path` itself where the
// user chose to replace that file, else to the first free name from `base`
// (a file that appeared meanwhile is never replaced). A failed or cancelled
// archive leaves nothing behind.
Result<QString> writeArchive(const QString &tempFolder, const QString &path, bool replaceExisting, const QString &base,
                             const QList<ArchiveEntry> &entries, const ZipWriter::Progress &progress,
                             const ZipWriter::ShouldCancel &shouldCancel)
{
    using R = Result<QString>;
    const QFileInfo info(path);
    const QString partial = QDir(tempFolder).filePath(QStringLiteral(".archive.zip"));
    auto created = ZipWriter::create(partial);
    if (!created)
        return R::failure(created.error());
    auto &writer = *created.value();
    for (const ArchiveEntry &entry : entries) {
        auto added = writer.addFile(entry.name, entry.path);
        if (!added) {
            writer.discard(); // a partial archive is never left behind
            return R::failure(added.error());
        }
    }
    if (auto closed = writer.close(progress, shouldCancel); !closed)
        return R::failure(closed.error());
    R placed = R::failure(Error{ZipWriter::kErrorDomain, ECANCELED, QStringLiteral("The archive was cancelled."), {}});
    if (!(shouldCancel && shouldCancel())) {
        const QString records = recordsBeside(tempFolder);
        if (replaceExisting) {
            auto moved = PdfFiles::moveReplacing(partial, path, PdfFiles::Access::Default, records);
            placed = moved ? R::success(path) : R::failure(moved.error());
        } else {
            placed = PdfFiles::moveToFreeName(partial, numberedNames(info.absolutePath(), base, QStringLiteral("zip")),
                                              PdfFiles::Access::Default, records);
        }
    }
    if (!placed)
        PdfFiles::removeTree(partial);
    return placed;
}

} // namespace

void PDFFileStorage::makeZipArchive(ConversionFormat format, const QString &folder,
                                    const std::optional<QString> &target, SaveCompletion completion,
                                    SaveProgress progress)
{
    // A chosen target was confirmed by the user (replacing a file of that
    // name); a name of our own never replaces anything.
    const QString base = QStringLiteral("PDF_Export_") + exportDateString();
    const QString path = target.value_or(firstFree(folder, base, QStringLiteral("zip")));
    QList<ArchiveEntry> entries;
    for (const PdfItem &item : std::as_const(m_pdfItems)) {
        if (!m_stored.contains(item.uid))
            storeConvertedItem(item, format);
        const Stored stored = m_stored.value(item.uid);
        entries.append({stored.entryName, stored.path});
    }
    m_pdfItems.clear();
    m_stored.clear();
    auto job = std::make_shared<SaveJob>();
    m_job = job;
    const QString tempFolder = tempDirectory();
    const bool replace = target.has_value();
    m_queue->async([job, path, replace, base, entries, tempFolder, completion, progress] {
        ZipWriter::Progress onProgress;
        if (progress)
            onProgress = [progress](double fraction) { MainQueue::async([progress, fraction] { progress(fraction); }); };
        const Result<QString> written =
            writeArchive(tempFolder, path, replace, base, entries, onProgress, [job] { return job->cancelled.load(); });
        if (!written && !job->cancelled)
            printf("Erro create ZIP archive: %s\n", qUtf8Printable(written.error().description));
        QString error;
        if (!PdfFiles::removeTree(tempFolder, &error))
            logPdfStorage(QStringLiteral("Error deleting pdf temp directory: ") + error);
        // Progress posted above reaches the main thread before this.
        MainQueue::async([job, written, path, completion] {
            job->finished = true;
            if (!completion)
                return;
            if (job->cancelled)
                completion(PDFDeliveryOutcome::cancelled());
            else if (written)
                completion(PDFDeliveryOutcome::saved(QFileInfo(written.value()).absolutePath()));
            else
                completion(PDFDeliveryOutcome::failed(notWritten(path, written.error().description)));
        });
    });
}

} // namespace vtt
