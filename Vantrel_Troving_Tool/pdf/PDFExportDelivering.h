#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "foundation/ConversionRecords.h"
#include "pdf/PdfItem.h"

namespace vtt {

// The object that collects and saves the converted files of one batch.
class PDFExportDelivering {
public:
    virtual ~PDFExportDelivering() = default;

    // The batch's items that produced converted data, in order.
    virtual QList<PdfItem> &pdfItems() = 0;
    // Keeps the item's converted data until the batch is saved.
    virtual void storeConvertedItem(const PdfItem &item, ConversionFormat format) = 0;
    // Removes the delivery's temporary folder with everything in it.
    virtual void clearTempDirectory() = 0;
    // Saves the collected items into `destination` (none: Downloads) and
    // calls `completion` once, on the main thread, with the folder that
    // received them, or with nothing when nothing was saved. With no items
    // it returns without calling `completion`.
    virtual void saveToDisk(const std::optional<QString> &destination, ConversionFormat format,
                            std::function<void(const std::optional<QString> &folder)> completion) = 0;
};

} // namespace vtt
