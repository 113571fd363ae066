#pragma once

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include "pdf/PDFExportDelivering.h"

namespace vtt {

// Collects the converted files of one PDF export batch in a private
// temporary folder and saves them as one file or one ZIP archive
// ("PDF_Export_<date>.zip"), straight into a folder or where a save panel
// says. Every name made from an item is a safe single file name, two items
// of one batch with the same name both survive, and nothing half-written is
// left at the destination. Main thread only.
class PDFFileStorage final : public PDFExportDelivering {
public:
    PDFFileStorage();
    ~PDFFileStorage() override;

    // "<Application Support>/PDF_ZIP": the parent of every storage's own
    // temporary folder. Computed from the current per-user folders.
    static QString tempRoot();
    // Removes the temporary root with everything in it. A link found there
    // (the root itself or anything inside) is removed as a link; what it
    // points to is never touched. Called once at launch.
    static void clearTempRoot();

    // The user's Downloads folder, fixed on first use.
    QString defaultDownloadsDirectory();
    // The temporary root followed by a folder named with a new UUID, fixed
    // on first use and never shared with another storage.
    QString tempDirectory();

    QList<PdfItem> &pdfItems() override { return m_pdfItems; }
    void storeConvertedItem(const PdfItem &item, ConversionFormat format) override;
    void clearTempDirectory() override;
    void saveToDisk(const std::optional<QString> &destination, ConversionFormat format,
                    std::function<void(const std::optional<QString> &folder)> completion) override;

    // "<safe file name>.<save type>".
    static QString fileName(const PdfItem &item, ConversionFormat format);
    // The first free "<name>.<type>", "<name> (1).<type>", ... in the folder.
    static QString uniqueFileURL(const QString &folder, const PdfItem &item, ConversionFormat format);
    // The first free "PDF_Export_<date>.zip", "PDF_Export_<date> (1).zip", ...
    static QString uniqueZipURL(const QString &folder);
    // Today as "ddMMYYYY" with the week-based year of weeks that begin on
    // Sunday (31 December 2024 gives 31122025).
    static QString exportDateString(const QDate &date = QDate::currentDate());

private:
    // Writes the items to the folder or target; false when nothing usable
    // was written (then nothing is left at the destination).
    bool writeFiles(ConversionFormat format, const QString &folder, const std::optional<QString> &target);
    bool makeZipArchive(ConversionFormat format, const QString &folder, const std::optional<QString> &target);
    // The temporary file of an item and its name in the archive.
    struct Stored {
        QString path;
        QString entryName;
    };

    std::optional<QString> m_defaultDownloadsDirectory;
    std::optional<QString> m_tempDirectory;
    QList<PdfItem> m_pdfItems;
    QHash<QUuid, Stored> m_stored;
};

} // namespace vtt
