#pragma once

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "pdf/PDFExportDelivering.h"
#include "platform/DispatchQueue.h"

namespace vtt {

// Collects the converted files of one PDF export batch in a private
// temporary folder and saves them as one file or one ZIP archive
// ("PDF_Export_<date>.zip"), straight into a folder or where a save panel
// says. Every name made from an item is a safe single file name, two items
// of one batch with the same name both survive, and nothing half-written is
// left at the destination. The files are downloads already on the disk: the
// storage moves them, never holds their bytes, and does all its file work
// on its serial queue (taking a download into its folder, moving a single
// file to its place with its bytes flushed to the disk, writing an archive
// with its progress reported on the main thread, removing its folder), so
// the main thread never waits on the disk. Called on the main thread.
class PDFFileStorage final : public PDFExportDelivering {
public:
    // `fileQueue`: the serial queue the storage's file work runs on (none:
    // the process's "com.vantrel.pdf-files" queue).
    explicit PDFFileStorage(std::shared_ptr<DispatchQueue> fileQueue = nullptr);
    ~PDFFileStorage() override;

    // "<Application Support>/PDF_ZIP", shared by every running instance:
    // each instance has its own folder there (an InstanceFolder), and each
    // storage a folder inside its instance's. Computed from the current
    // per-user folders.
    static QString tempRoot();
    // Why a download or a save fails when this instance has no folder of
    // its own for its temporary files.
    static inline const QString kTemporaryFolderUnavailable =
        QStringLiteral("The temporary folder for downloads could not be prepared.");
    // Removes from the temporary root whatever no running instance owns
    // (the root itself once it is empty). A link found there (the root
    // itself or anything inside) is removed as a link; what it points to is
    // never touched. Called once at launch.
    static void clearTempRoot();
    // A new path in this instance's folder for a download to land in (the
    // storage of its batch takes the file over). The folder is under the
    // temporary root, else under a private root of this instance's own in
    // the system's temporary folder; none (empty) when neither can be made.
    static QString newDownloadFile();
    // Removes a download nobody took over, on the shared file queue.
    static void discardFile(const QString &path);

    // The user's Downloads folder, fixed on first use.
    QString defaultDownloadsDirectory();
    // This instance's folder (as for downloads) followed by a folder named
    // with a new UUID, fixed on first use and never shared with another
    // storage; empty when this instance has no folder, and then a save fails
    // with kTemporaryFolderUnavailable.
    QString tempDirectory();

    QList<PdfItem> &pdfItems() override { return m_pdfItems; }
    // Takes the item's downloaded file into the temporary folder (on the
    // queue; an item without one gets an empty file).
    void storeConvertedItem(const PdfItem &item, ConversionFormat format) override;
    void clearTempDirectory() override;
    void saveToDisk(const std::optional<QString> &destination, ConversionFormat format, SaveCompletion completion,
                    SaveProgress progress = {}) override;

    // "<safe file name>.<save type>".
    static QString fileName(const PdfItem &item, ConversionFormat format);
    // The first free "<name>.<type>", "<name> (1).<type>", ... in the folder.
    static QString uniqueFileURL(const QString &folder, const PdfItem &item, ConversionFormat format);
    // The first free "PDF_Export_<date>.zip", "PDF_Export_<date> (1).zip", ...
    static QString uniqueZipURL(const QString &folder);
    // Today as "ddMMYYYY" with the week-based year of weeks that begin on
    // Sunday (31 December 2024 gives 31122025).
    static QString exportDateString(const QDate &date = QDate::currentDate());

    // True while a save is being written.
    bool isWriting() const;

private:
    struct SaveJob;
    // Writes the items to the folder or target and reports the outcome;
    // nothing is left at the destination when the write fails.
    void writeFiles(ConversionFormat format, const QString &folder, const std::optional<QString> &target,
                    SaveCompletion completion, SaveProgress progress);
    void makeZipArchive(ConversionFormat format, const QString &folder, const std::optional<QString> &target,
                        SaveCompletion completion, SaveProgress progress);
    // Removes the temporary folder on the queue, then runs `then` (if any)
    // on the main queue.
    void removeTempDirectoryThen(std::function<void()> then);
    // The temporary file of an item and its name in the archive.
    struct Stored {
        QString path;
        QString entryName;
    };

    std::shared_ptr<DispatchQueue> m_queue;
    std::optional<QString> m_defaultDownloadsDirectory;
    std::optional<QString> m_tempDirectory;
    QList<PdfItem> m_pdfItems;
    QHash<QUuid, Stored> m_stored;
    std::shared_ptr<SaveJob> m_job;            // the save being written, if any
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // seen weakly by the save panel's answer
};

} // namespace vtt
