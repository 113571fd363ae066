#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <map>
#include <optional>
#include <utility>

#include "foundation/ConversionRecords.h"
#include "foundation/NetworkError.h"
#include "foundation/PdfStatus.h"

namespace vtt {

// Where a PDF stands in upload, conversion and download.
enum class PdfItemState {
    prepare,
    downloading,
    uploaded,
    converting,
    converted,
    uploadError,
    conversionError,
    maxFileSizeError,
    warning,
};
QString pdfItemStateName(PdfItemState state);

// The service's status text as a status: exact, case-sensitive names only.
PdfStatus pdfStatusFromServerValue(const QString &value);
QString pdfStatusName(PdfStatus status);

// One page position of the list of the account's PDFs.
struct PDFListPagination {
    std::optional<QString> newestModifiedAt;
    std::optional<QString> olderQuery;
    qint64 totalResults = 0;
    std::optional<QString> oldestModified_at;

    static PDFListPagination initFromDictionary(const QJsonObject &dictionary);
};

// The actions one row of the conversion screen raises.
enum class PdfCellAction { open = 0, uploadError = 1, conversionError = 2, warning = 3, remove = 4, retry = 5 };
std::optional<PdfCellAction> pdfCellActionFromRawValue(int rawValue);
// The identifier of the rows of the conversion screen's table.
const QString &actionablePdfCellIdentifier();

// One PDF as the screens, the export and the service client see it. A
// plain value: every service operation hands back an updated copy.
struct PdfItem {
    QUuid uid = QUuid::createUuid();
    std::optional<QString> pdfID;
    QString fileName;
    PdfItemState state = PdfItemState::prepare;
    PdfStatus status = PdfStatus::undetermined;
    std::optional<ApiError> error;
    std::optional<QDateTime> created;
    std::optional<QDateTime> modified;
    bool isDeleted = false;
    // PDF bytes held in memory. An item made from a file keeps none: its
    // upload is read from `fileURL` while it is sent.
    std::optional<QByteArray> binary;
    // The downloaded result (a converted file or the PDF itself), in a file
    // of this instance's temporary folder: nothing holds its bytes.
    std::optional<QString> convertedFile;
    std::optional<qint64> fileLength;
    std::optional<QUrl> fileURL;
    std::optional<QString> tmpURL;
    std::optional<QJsonObject> response;
    std::map<ConversionFormat, QString> outputFormats;
    std::optional<Conversion> conversion;

    // 1 GiB: files this large or larger are never sent.
    static constexpr qint64 maxFileLength = qint64(1) << 30;

    // A new local item for a PDF file: its name without extension and its
    // length; the file itself is read only when it is uploaded.
    static PdfItem initFromFileURL(const QUrl &fileURL);
    // A body of the list request: its items and its pagination. Never fails.
    static std::pair<QList<PdfItem>, PDFListPagination> parseListResponse(const QByteArray &body);
    // A body that describes one PDF (upload and file-name lookup answers).
    void applyPdfResponse(const QByteArray &body);

    // The local file the upload reads, when it exists and can be read.
    std::optional<QString> readableFilePath() const;
    // True when there is something to upload: bytes in memory or a readable file.
    bool hasUploadData() const { return binary.has_value() || readableFilePath().has_value(); }

    // The item's page in the web application; none without a signed-in
    // user's information or without a PDF id.
    std::optional<QUrl> webURL() const;
    // The same address for a given base and user name (both needed).
    std::optional<QUrl> webURL(const QString &webApplicationBase, const std::optional<QString> &username) const;
};

} // namespace vtt
