#pragma once

#include <QList>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/ConversionRecords.h"
#include "foundation/NetworkError.h"
#include "pdf/PdfItem.h"
#include "platform/HttpSession.h"

namespace vtt {

// The handle of a running request; cancelling it ends the request with the
// cancellation error. Absent when no request was started.
using PdfRequestHandle = std::shared_ptr<HttpTask>;

// Bytes moved so far and bytes expected (-1 while unknown).
struct PdfTransferProgress {
    qint64 completedUnitCount = 0;
    qint64 totalUnitCount = -1;
};

using PdfItemCompletion = std::function<void(const PdfItem &, const std::optional<ApiError> &)>;
using PdfProgressCallback = std::function<void(const PdfTransferProgress &)>;
using PdfConversionCompletion =
    std::function<void(const std::optional<Conversion> &, const std::optional<ApiError> &)>;
using PdfListCompletion = std::function<void(const QList<PdfItem> &, const std::optional<PDFListPagination> &,
                                             const std::optional<ApiError> &)>;
using PdfErrorCompletion = std::function<void(const std::optional<ApiError> &)>;

// What the export tasks ask of the PDF service. Each operation starts at
// most one request and calls its completion exactly once on the main thread.
class PDFExportApiServicing {
public:
    virtual ~PDFExportApiServicing() = default;

    // `uploadProgress` reports the bytes sent.
    virtual PdfRequestHandle uploadPdf(const PdfItem &item, PdfItemCompletion completion,
                                       PdfProgressCallback uploadProgress = {}) = 0;
    virtual PdfRequestHandle fetchPdfStatus(const PdfItem &item, PdfItemCompletion completion) = 0;
    virtual PdfRequestHandle findConversion(const PdfItem &item, PdfConversionCompletion completion) = 0;
    virtual PdfRequestHandle createConversion(const PdfItem &item, ConversionFormat format,
                                              PdfItemCompletion completion) = 0;
    virtual PdfRequestHandle fetchConversionStatus(const PdfItem &item, PdfItemCompletion completion) = 0;
    virtual PdfRequestHandle downloadConversion(const PdfItem &item, ConversionFormat format,
                                                PdfProgressCallback progress, PdfItemCompletion completion) = 0;
    virtual PdfRequestHandle downloadPdf(const PdfItem &item, ConversionFormat format, PdfProgressCallback progress,
                                         PdfItemCompletion completion) = 0;
};

// What the PDF screens ask of the PDF service.
class PDFApiServicing {
public:
    virtual ~PDFApiServicing() = default;

    // One page of the account's processed PDFs, older than `pagination`'s
    // page when given.
    virtual void fetchPdfList(const std::optional<PDFListPagination> &pagination, PdfListCompletion completion) = 0;
    virtual void deletePdf(const PdfItem &item, PdfErrorCompletion completion) = 0;
    virtual PdfRequestHandle fetchPdfStatus(const PdfItem &item, PdfItemCompletion completion) = 0;
};

} // namespace vtt
