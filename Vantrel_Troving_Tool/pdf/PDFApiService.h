#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include "pdf/PDFApiServicing.h"

namespace vtt {

// The client of the service's PDF and conversion endpoints. Every result is
// an updated copy of the caller's item. Main thread only.
class PDFApiService final : public PDFApiServicing, public PDFExportApiServicing {
public:
    // On the authenticated session of APIClient::shared().
    PDFApiService();
    explicit PDFApiService(HttpSession &session);

    void fetchPdfList(const std::optional<PDFListPagination> &pagination, PdfListCompletion completion) override;
    void deletePdf(const PdfItem &item, PdfErrorCompletion completion) override;
    PdfRequestHandle fetchPdfStatus(const PdfItem &item, PdfItemCompletion completion) override;
    PdfRequestHandle uploadPdf(const PdfItem &item, PdfItemCompletion completion,
                               PdfProgressCallback uploadProgress = {}) override;
    PdfRequestHandle findConversion(const PdfItem &item, PdfConversionCompletion completion) override;
    PdfRequestHandle createConversion(const PdfItem &item, ConversionFormat format,
                                      PdfItemCompletion completion) override;
    PdfRequestHandle fetchConversionStatus(const PdfItem &item, PdfItemCompletion completion) override;
    PdfRequestHandle downloadConversion(const PdfItem &item, ConversionFormat format, PdfProgressCallback progress,
                                        PdfItemCompletion completion) override;
    PdfRequestHandle downloadPdf(const PdfItem &item, ConversionFormat format, PdfProgressCallback progress,
                                 PdfItemCompletion completion) override;

    // The "version", "platform" and "input_type" object sent with the list,
    // lookup and upload requests.
    static QJsonObject requestMetadata(const QString &inputType);
    // The "options_json" part of an upload, pretty-printed.
    static QByteArray uploadOptionsJson();
    // ServerBaseURL followed by "/v1/pdfs/" and the id as one path segment
    // (a "/", "?" or "#" in it stays inside the segment).
    static QUrl pdfUrl(const QString &pdfID, const QString &suffix = {});

private:
    HttpSession &m_session;
};

} // namespace vtt
