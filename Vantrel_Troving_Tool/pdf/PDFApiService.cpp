/*
 * Turns operations on PDFs and conversions into HTTP requests on one session and hands each answer
 * back through a completion, mostly as an updated copy of the caller's item. answerError or
 * APIClient::mapError decides whether an answer failed; otherwise the body, or the downloaded
 * file, goes into the copy. The steps depend on each other through the item: createConversion
 * needs its pdfID and fills its conversion, which fetchConversionStatus and downloadConversion
 * then need. A missing prerequisite is answered before the call returns, and no request is sent.
 */
#include "pdf/PDFApiService.h"

#include <QJsonDocument>

#include "foundation/APIClient.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/ServiceDates.h"
#include "pdf/PDFFileStorage.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"

namespace vtt {

namespace {

// The message is optional: deletePdf and findConversion pass none, so there the error is told
// apart by its type alone.
VantrelApiError missingParameters(std::optional<QString> message)
{
    return VantrelApiError(std::nullopt, std::move(message), VantrelApiError::ErrorType::missingParameters);
}

// Percent-encoded output is pure ASCII, so the Latin-1 conversion loses nothing. An id "a/b"
// becomes "a%2Fb" and cannot add a path level.
QString segment(const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

HttpRequest jsonRequest(HttpMethod method, const QUrl &url)
{
    HttpRequest request(method, url);
    request.headers.set("accept", "application/json");
    return request;
}

// The media type of a Content-Type value, without parameters, in lower case.
QByteArray mediaType(const QByteArray &contentType)
{
    // "Application/JSON; charset=utf-8" is cut at the semicolon, trimmed and lowered to
    // "application/json", so answerError can compare it with one fixed spelling.
    const qsizetype semicolon = contentType.indexOf(';');
    return (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed().toLower();
}

// The failure of an answer: transport, status or, for a request that asked
// for JSON, a non-empty body of another type.
std::optional<ApiError> answerError(const HttpDataResponse &response, bool expectsJson)
{
    // A failure reported by the session wins over the type check, so an error page in HTML is
    // mapped from its real cause and not reported as a wrong Content-Type.
    if (response.failure)
        return APIClient::mapError(response);
    // An empty body passes whatever its type, so an answer without content counts as success. The
    // functions that read the body must therefore cope with an empty one.
    if (expectsJson && !response.data.isEmpty() && response.response) {
        const QByteArray type = mediaType(response.response->headers.value("Content-Type"));
        if (type != "application/json") {
            // The session saw no failure here, so one is built by hand. That lets mapError produce
            // the same kind of ApiError as for the other failures, with the response and body at
            // its disposal.
            HttpFailure failure;
            failure.kind = HttpFailure::Kind::Underlying;
            failure.underlying = Error{QStringLiteral("vtt.responseValidation"), 1,
                                       QStringLiteral("Response Content-Type \"%1\" was unacceptable.")
                                           .arg(QString::fromLatin1(type)),
                                       {}};
            return APIClient::mapError(response.response, response.data, std::nullopt, failure);
        }
    }
    return std::nullopt;
}

// The completion of a request that answers with an updated item: on
// failure the copy takes `failState` and the error, on success `apply`
// updates it from the body.
std::function<void(const HttpDataResponse &)> itemAnswer(const PdfItem &item, bool expectsJson, PdfItemState failState,
                                                         std::function<void(PdfItem &, const QByteArray &)> apply,
                                                         PdfItemCompletion completion)
{
    // The item is captured by value because the answer may arrive after the caller's reference is
    // gone. The caller's own item is never changed; it has to take over the copy it receives.
    return [item, expectsJson, failState, apply = std::move(apply),
            completion = std::move(completion)](const HttpDataResponse &response) {
        if (!completion)
            return;
        PdfItem copy = item;
        // On failure the error travels twice, in the copy and as the second argument, and `apply`
        // does not run, so the copy's other fields stay as they were when the request was made.
        if (auto error = answerError(response, expectsJson)) {
            copy.state = failState;
            copy.error = error;
            completion(copy, error);
            return;
        }
        apply(copy, response.data);
        completion(copy, std::nullopt);
    };
}

std::function<void(qint64, qint64)> progressForwarder(PdfProgressCallback progress)
{
    // An empty callback must give an empty function, not a wrapper: calling an empty std::function
    // from inside the wrapper would throw at the first progress report.
    if (!progress)
        return {};
    return [progress = std::move(progress)](qint64 done, qint64 total) {
        progress(PdfTransferProgress{done, total});
    };
}

// Shared by createConversion and fetchConversionStatus. The state becomes `converting` whatever
// the body says, even when the conversion is finished; how far it has come has to be read from
// copy.conversion.
void readConversion(PdfItem &copy, const QByteArray &body)
{
    copy.conversion = Conversion::initFromResponseData(body);
    copy.state = PdfItemState::converting;
}

// Completes at once, on the caller's thread, with the precondition error
// kept in the item.
PdfRequestHandle failAtOnce(PdfItem copy, PdfItemState state, const VantrelApiError &error,
                            const PdfItemCompletion &completion)
{
    copy.state = state;
    copy.error = ApiError(error);
    // The second argument stays empty, unlike after a failed request, where itemAnswer passes the
    // error there too. A caller that tests only that argument misses this case; it has to look at
    // the copy's state or error.
    if (completion)
        completion(copy, std::nullopt);
    // The null handle tells the caller that nothing was sent and there is nothing to cancel.
    return nullptr;
}

} // namespace

PDFApiService::PDFApiService() : PDFApiService(APIClient::shared().authenticatedSession()) {}

// Only a reference is kept, so the session must outlive this object. The completions built in this
// class capture no `this`, so a pending answer does not depend on the service object.
PDFApiService::PDFApiService(HttpSession &session) : m_session(session) {}

QJsonObject PDFApiService::requestMetadata(const QString &inputType)
{
    return QJsonObject{{QStringLiteral("version"), appShortVersion()},
                       {QStringLiteral("platform"), platformName()},
                       {QStringLiteral("input_type"), inputType}};
}

QByteArray PDFApiService::uploadOptionsJson()
{
    // The user's setting and the service's option have opposite senses: with lists itemized
    // (true), "disable_itemize" is sent as false.
    const bool itemize = ApplicationController::userDefaults().boolean(QString(DefaultsKey::itemizeListsKey));
    const QJsonObject options{
        {QStringLiteral("config"), QJsonObject{{QStringLiteral("disable_itemize"), !itemize}}},
        {QStringLiteral("metadata"), requestMetadata(QStringLiteral("upload_pdf"))}};
    return QJsonDocument(options).toJson(QJsonDocument::Indented);
}

// The suffix is appended unescaped, unlike the id, so its slashes do separate path levels: id
// "a/b" with suffix "/x" gives "/v1/pdfs/a%2Fb/x". Pass only text that is already fit for a path.
QUrl PDFApiService::pdfUrl(const QString &pdfID, const QString &suffix)
{
    return serviceUrl(QStringLiteral("/v1/pdfs/") + segment(pdfID) + suffix);
}

void PDFApiService::fetchPdfList(const std::optional<PDFListPagination> &pagination, PdfListCompletion completion)
{
    // The older query arrives as a whole parameter, so its name is removed before the value is
    // sent under the same name: "modified_before=2024-01-01" becomes "2024-01-01". Without an
    // older query the current UTC time is the limit, which starts the list at the newest items.
    QString modifiedBefore;
    if (pagination && pagination->olderQuery)
        modifiedBefore = QString(*pagination->olderQuery).remove(QStringLiteral("modified_before="));
    else
        modifiedBefore = trovISODateText(QDateTime::currentDateTimeUtc());
    HttpRequest request = jsonRequest(HttpMethod::Get, serviceUrl(QStringLiteral("/v1/pdfs/")));
    request.addQueryParameters(QJsonObject{{QStringLiteral("deleted"), false},
                                           {QStringLiteral("status"), QStringLiteral("completed")},
                                           {QStringLiteral("modified_before"), modifiedBefore},
                                           {QStringLiteral("exclude_billing"), true},
                                           {QStringLiteral("metadata"), requestMetadata(QStringLiteral("get_list_pdf"))}});
    // `completion` is called without a test for emptiness here, as in deletePdf and
    // findConversion, so these three need a callable one; the calls that go through itemAnswer,
    // failAtOnce or download accept an empty one.
    m_session.request(std::move(request), [completion = std::move(completion)](const HttpDataResponse &response) {
        if (auto error = answerError(response, true)) {
            completion({}, std::nullopt, error);
            return;
        }
        auto [items, page] = PdfItem::parseListResponse(response.data);
        completion(items, page, std::nullopt);
    });
}

void PDFApiService::deletePdf(const PdfItem &item, PdfErrorCompletion completion)
{
    // Without an id there is nothing to address, and the completion runs before deletePdf returns.
    // Callers must be ready for that, for example when they hold state that the completion
    // changes.
    if (!item.pdfID) {
        completion(ApiError(missingParameters(std::nullopt)));
        return;
    }
    m_session.request(jsonRequest(HttpMethod::Delete, pdfUrl(*item.pdfID)),
                      [completion = std::move(completion)](const HttpDataResponse &response) {
                          // No error means deleted, and that includes a successful answer with an
                          // empty body.
                          completion(answerError(response, true));
                      });
}

PdfRequestHandle PDFApiService::fetchPdfStatus(const PdfItem &item, PdfItemCompletion completion)
{
    // The limit is exclusive: a file of exactly maxFileLength is already refused. This outcome
    // shows only in the state, as no error is passed. An item of unknown length goes on to the
    // request.
    if (item.fileLength && *item.fileLength >= PdfItem::maxFileLength) {
        PdfItem copy = item;
        copy.state = PdfItemState::maxFileSizeError;
        completion(copy, std::nullopt);
        return nullptr;
    }
    HttpRequest request = jsonRequest(HttpMethod::Get, serviceUrl(QStringLiteral("/v1/pdfs/")));
    // The lookup goes by file name, not by pdfID, so it also works for an item that has no id yet:
    // fileName "report" asks for one completed, undeleted PDF whose input file is "report.pdf".
    request.addQueryParameters(QJsonObject{{QStringLiteral("input_file"), item.fileName + QStringLiteral(".pdf")},
                                           {QStringLiteral("limit"), 1},
                                           {QStringLiteral("status"), QStringLiteral("completed")},
                                           {QStringLiteral("deleted"), QStringLiteral("false")},
                                           {QStringLiteral("exclude_billing"), true},
                                           {QStringLiteral("metadata"), requestMetadata(QStringLiteral("upload_pdf"))}});
    // A failed lookup puts the item in `prepare` instead of an error state, while the error itself
    // is still reported.
    return m_session.request(std::move(request),
                             itemAnswer(item, true, PdfItemState::prepare,
                                        [](PdfItem &copy, const QByteArray &body) { copy.applyPdfResponse(body); },
                                        std::move(completion)));
}

PdfRequestHandle PDFApiService::uploadPdf(const PdfItem &item, PdfItemCompletion completion,
                                          PdfProgressCallback uploadProgress)
{
    // Bytes in memory take precedence over the file, and the path is looked up only without them.
    // Past the check below, exactly one source exists, so dereferencing `path` in the else branch
    // is valid.
    const auto path = item.binary ? std::nullopt : item.readableFilePath();
    if (!item.binary && !path)
        return failAtOnce(item, PdfItemState::uploadError, missingParameters(QStringLiteral("missing pdf data")),
                          completion);
    MultipartFormData form;
    const QString fileName = item.fileName + QStringLiteral(".pdf");
    if (item.binary)
        form.append(*item.binary, QStringLiteral("file"), fileName, QStringLiteral("application/pdf"));
    else
        form.appendFile(*path, QStringLiteral("file"), fileName, QStringLiteral("application/pdf"));
    form.append(uploadOptionsJson(), QStringLiteral("options_json"));
    HttpRequest request = jsonRequest(HttpMethod::Post, serviceUrl(QStringLiteral("/v1/pdfs")));
    request.setMultipart(std::move(form));
    request.streamsMultipart = true; // a file part is read from disk while it is sent
    request.uploadProgress = progressForwarder(std::move(uploadProgress));
    return m_session.request(std::move(request),
                             itemAnswer(item, true, PdfItemState::uploadError,
                                        [](PdfItem &copy, const QByteArray &body) {
                                            // The order matters: applyPdfResponse reads the body
                                            // first, then the state is set, so the item ends as
                                            // `uploaded` whatever state the body led to.
                                            copy.applyPdfResponse(body);
                                            copy.state = PdfItemState::uploaded;
                                        },
                                        std::move(completion)));
}

PdfRequestHandle PDFApiService::createConversion(const PdfItem &item, ConversionFormat format,
                                                 PdfItemCompletion completion)
{
    if (!item.pdfID)
        return failAtOnce(item, PdfItemState::conversionError, missingParameters(QStringLiteral("missing pdf ID")),
                          completion);
    HttpRequest request = jsonRequest(HttpMethod::Post, serviceUrl(QStringLiteral("/v1/conversions")));
    // One call asks for one format, although the request carries a formats object that is built
    // from a list.
    request.setJsonBody(QJsonObject{{QStringLiteral("pdf_uuid"), *item.pdfID},
                                    {QStringLiteral("filename"), item.fileName},
                                    {QStringLiteral("formats"), ConversionFormats::requestFormatsObject({format})}});
    return m_session.request(std::move(request), itemAnswer(item, true, PdfItemState::conversionError,
                                                            readConversion, std::move(completion)));
}

PdfRequestHandle PDFApiService::findConversion(const PdfItem &item, PdfConversionCompletion completion)
{
    // Here the error goes straight to the completion as its second argument, because this
    // completion takes a conversion and no item that could carry it.
    if (!item.pdfID) {
        completion(std::nullopt, ApiError(missingParameters(std::nullopt)));
        return nullptr;
    }
    HttpRequest request =
        jsonRequest(HttpMethod::Get, serviceUrl(QStringLiteral("/v1/conversions/") + segment(*item.pdfID)));
    return m_session.request(std::move(request), [completion = std::move(completion)](const HttpDataResponse &response) {
        if (auto error = answerError(response, true)) {
            // An unknown conversion is an expected answer, not a failure, so both arguments are
            // empty then. Callers must treat "no conversion, no error" as a case of its own, for
            // instance as the cue to create one.
            const auto *api = std::get_if<VantrelApiError>(&*error);
            if (api && api->type == VantrelApiError::ErrorType::unknownConversionID)
                completion(std::nullopt, std::nullopt); // no conversion yet
            else
                completion(std::nullopt, error);
            return;
        }
        completion(Conversion::initFromResponseData(response.data), std::nullopt);
    });
}

PdfRequestHandle PDFApiService::fetchConversionStatus(const PdfItem &item, PdfItemCompletion completion)
{
    if (!item.conversion)
        return failAtOnce(item, PdfItemState::conversionError,
                          missingParameters(QStringLiteral("missing conversion ID")), completion);
    // The status is asked for by the conversion's own id, whereas findConversion puts the PDF's id
    // in the same place of the path.
    HttpRequest request = jsonRequest(HttpMethod::Get,
                                      serviceUrl(QStringLiteral("/v1/conversions/") + segment(item.conversion->id)));
    return m_session.request(std::move(request), itemAnswer(item, true, PdfItemState::conversionError,
                                                            readConversion, std::move(completion)));
}

namespace {

// The body goes straight into a new file of this instance's temporary
// folder as it arrives (written off the main thread); the updated item names
// that file, never its bytes.
PdfRequestHandle download(HttpSession &session, const QUrl &url, const PdfItem &item, PdfProgressCallback progress,
                          PdfItemCompletion completion)
{
    // Built without jsonRequest, as the wanted body is a document and not JSON; for the same
    // reason the answer's Content-Type is not checked.
    HttpRequest request(HttpMethod::Get, url);
    request.downloadProgress = progressForwarder(std::move(progress));
    // The target file is settled before the request, so a temporary folder that cannot be used
    // ends the call without any network traffic.
    const QString destination = PDFFileStorage::newDownloadFile();
    if (destination.isEmpty())
        return failAtOnce(item, PdfItemState::conversionError,
                          VantrelApiError(std::nullopt, PDFFileStorage::kTemporaryFolderUnavailable,
                                          VantrelApiError::ErrorType::unknownError),
                          completion);
    return session.download(
        std::move(request), destination,
        [item, destination, completion = std::move(completion)](const HttpDownloadResponse &response) {
            if (!completion) {
                // Normally the receiver of the copy takes over the file through convertedFile.
                // Without a completion no one would learn its name, so a finished download is
                // deleted here.
                if (response.isSuccess())
                    PDFFileStorage::discardFile(destination); // nobody takes it over
                return;
            }
            PdfItem copy = item;
            if (response.failure) {
                const ApiError error = APIClient::mapError(response);
                copy.state = PdfItemState::conversionError;
                copy.error = error;
                completion(copy, error);
                return;
            }
            // The file is named in the item only on success; after a failure convertedFile keeps
            // the value it had before, so check the state before using it.
            copy.convertedFile = destination;
            copy.state = PdfItemState::converted;
            completion(copy, std::nullopt);
        });
}

} // namespace

PdfRequestHandle PDFApiService::downloadPdf(const PdfItem &item, ConversionFormat format, PdfProgressCallback progress,
                                            PdfItemCompletion completion)
{
    if (!item.pdfID)
        return failAtOnce(item, PdfItemState::conversionError, missingParameters(QStringLiteral("missing pdf ID")),
                          completion);
    // The format's key becomes the last part of the path below the PDF, so this download needs
    // only the pdfID and no conversion, unlike downloadConversion.
    return download(m_session, pdfUrl(*item.pdfID, QStringLiteral("/") + ConversionFormats::apiKey(format)), item,
                    std::move(progress), std::move(completion));
}

PdfRequestHandle PDFApiService::downloadConversion(const PdfItem &item, ConversionFormat format,
                                                   PdfProgressCallback progress, PdfItemCompletion completion)
{
    std::optional<QString> route;
    if (item.conversion)
        route = Conversion::completedRoute(format, item.conversion->outputFormats);
    // A route from the service is followed only as a relative path under the
    // service's address.
    if (route)
        route = acceptedServiceRoute(*route);
    // No conversion, a format that is not completed and a route that was not accepted all end in
    // this one error, so the message does not tell which of them occurred.
    if (!route)
        return failAtOnce(item, PdfItemState::conversionError,
                          missingParameters(QStringLiteral("missing required format: ") +
                                            ConversionFormats::fileExtension(format)),
                          completion);
    return download(m_session, serviceUrl(*route), item, std::move(progress), std::move(completion));
}

} // namespace vtt
