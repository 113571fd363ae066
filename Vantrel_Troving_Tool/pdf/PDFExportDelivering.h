#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "foundation/ConversionRecords.h"
#include "pdf/PdfItem.h"

namespace vtt {

// How the save of one batch ended: exactly one of these is reported.
struct PDFDeliveryOutcome {
    enum class Kind {
        saved,         // files were written into `folder`
        cancelled,     // the user (or a sign-out) stopped it: nothing written
        failed,        // nothing usable was written, for `reason`
        nothingToSave, // the batch produced no file
    };
    Kind kind = Kind::nothingToSave;
    QString folder; // saved
    QString reason; // failed

    static PDFDeliveryOutcome saved(const QString &folder) { return {Kind::saved, folder, {}}; }
    static PDFDeliveryOutcome cancelled() { return {Kind::cancelled, {}, {}}; }
    static PDFDeliveryOutcome failed(const QString &reason) { return {Kind::failed, {}, reason}; }
    static PDFDeliveryOutcome nothingToSave() { return {Kind::nothingToSave, {}, {}}; }
    bool operator==(const PDFDeliveryOutcome &) const = default;
};

// The object that collects and saves the converted files of one batch.
class PDFExportDelivering {
public:
    using SaveCompletion = std::function<void(const PDFDeliveryOutcome &outcome)>;
    // The share of an archive written so far, 0 to 1, on the main thread.
    using SaveProgress = std::function<void(double fraction)>;

    virtual ~PDFExportDelivering() = default;

    // The batch's items that produced converted data, in order.
    virtual QList<PdfItem> &pdfItems() = 0;
    // Keeps the item's converted data until the batch is saved.
    virtual void storeConvertedItem(const PdfItem &item, ConversionFormat format) = 0;
    // Removes the delivery's temporary folder with everything in it; a save
    // still under way is stopped and writes nothing.
    virtual void clearTempDirectory() = 0;
    // Saves the collected items into `destination` (none: Downloads) and
    // calls `completion` exactly once, on the main thread, with the outcome
    // (nothing to save when there are no items).
    virtual void saveToDisk(const std::optional<QString> &destination, ConversionFormat format,
                            SaveCompletion completion, SaveProgress progress = {}) = 0;
};

} // namespace vtt
