/*
 * Sends the requests for a user's items and turns each answer into a value or a TrovApiError. All
 * requests leave through send, which applies the empty-body rule, and all completions are queued
 * to the main queue. Listing and search answers have their failures mapped first and their bodies
 * read on a global queue. A listing is a loop between fetchTrovs and handleTrovsPage that moves on
 * only when the page handler calls its continuation. The latest task of each kind sits in its own
 * slot so that it can be cancelled.
 */
#include "store/TrovRemoteApiService.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QUrl>

#include "foundation/APIClient.h"
#include "foundation/AppLogger.h"
#include "foundation/DateFormatters.h"
#include "foundation/ResponseParsers.h"
#include "foundation/ServiceDates.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "platform/Scheduler.h"

namespace vtt {

namespace {

void logSync(const QString &message)
{
    AppLogger::log(message, AppLogger::SYNCHRONIZATION);
}

// An item id as one path segment: a "/", "?" or "#" in it stays inside it.
QString pathSegment(const QString &id)
{
    // "a/b?c" becomes "a%2Fb%3Fc". The encoded bytes are plain ASCII, so turning them back into a
    // string loses nothing.
    return QString::fromUtf8(QUrl::toPercentEncoding(id));
}

QUrl trovUrl(const QString &id)
{
    return serviceUrl(QStringLiteral("/v1/trovs/") + pathSegment(id));
}

// The answer without a body that only 204 and 205 may give.
bool lacksRequiredBody(const HttpDataResponse &response)
{
    // A failed answer keeps its own failure, and an answer with a body has nothing to check.
    if (!response.isSuccess() || !response.data.isEmpty())
        return false;
    // An answer without a response head counts as status 0, so an empty one is treated as lacking
    // its body.
    const int status = response.response ? response.response->statusCode : 0;
    return status != 204 && status != 205;
}

// Applies the rule that a successful answer needs a body (except 204 and
// 205): such an answer becomes a failure the service client maps like any
// other failure it cannot classify.
HttpDataResponse validated(HttpDataResponse response)
{
    if (lacksRequiredBody(response)) {
        HttpFailure failure;
        failure.kind = HttpFailure::Kind::Underlying;
        failure.underlying = Error{QStringLiteral("vtt.http.serialization"), 1,
                                   QStringLiteral("Response could not be serialized, input data was nil or zero "
                                                  "length."),
                                   {}};
        // Only this copy changes; the answer the session handed over stays as it was.
        response.failure = failure;
    }
    return response;
}

// Nothing means success, so callers take an empty result as leave to read the body. Call it on the
// main thread, because the mapping depends on the current session.
std::optional<TrovApiError> mappedError(const HttpDataResponse &response)
{
    if (response.isSuccess())
        return std::nullopt;
    return toTrovApiError(APIClient::mapError(response));
}

// An item answer: the item, or the mapped failure or the error its body gives.
std::pair<std::optional<Trov>, std::optional<TrovApiError>> readTrov(const HttpDataResponse &response)
{
    // Exactly one half of the returned pair is set. The transport or service failure is looked at
    // first, so the body is parsed only for an answer that passed as a success.
    if (auto error = mappedError(response))
        return {std::nullopt, error};
    auto result = Trov::initFromResponseData(response.data);
    // An answer that passed as a success can still fail here, when its body does not give an item.
    if (result.isFailure())
        return {std::nullopt, toTrovApiError(APIClient::answering(result.error(), response.request))};
    return {std::move(result).value(), std::nullopt};
}

// The error type alone is not enough: the refusal must also concern the session's own token.
// handleTrovsPage relies on this to tell an error it reports with the page from one that merely
// interrupts the listing.
bool isTokenRefusal(const TrovApiError &error)
{
    const auto *api = std::get_if<VantrelApiError>(&error);
    return api && api->concernsSessionToken() &&
           (api->type == VantrelApiError::ErrorType::invalidAccessToken ||
            api->type == VantrelApiError::ErrorType::missingAccessToken);
}

QString parametersText(const QJsonObject &parameters)
{
    return QString::fromUtf8(QJsonDocument(parameters).toJson(QJsonDocument::Compact));
}

} // namespace

// Widens the smaller variant into TrovApiError by converting whichever alternative it holds. An
// alternative added to ApiError that does not convert to TrovApiError stops this from compiling.
TrovApiError toTrovApiError(const ApiError &error)
{
    return std::visit([](const auto &value) -> TrovApiError { return value; }, error);
}

TrovApiError toTrovApiError(const TrovResponseError &error)
{
    return std::visit([](const auto &value) -> TrovApiError { return value; }, error);
}

QString localizedDescription(const TrovApiError &error)
{
    if (const auto *network = std::get_if<NetworkError>(&error))
        return network->message();
    return std::visit(
        [](const auto &value) -> QString {
            // The visit is compiled for every alternative, NetworkError included, although that
            // one has already returned above. A type that is not an ApiBackendError gives an empty
            // text.
            if constexpr (std::is_base_of_v<ApiBackendError, std::decay_t<decltype(value)>>)
                return value.description();
            else
                return {};
        },
        error);
}

// No error at all is not a cancellation, so a successful answer gives false.
bool isRequestCanceled(const std::optional<TrovApiError> &error)
{
    if (!error)
        return false;
    const auto *network = std::get_if<NetworkError>(&*error);
    return network && network->kind() == NetworkError::Case::requestCanceled;
}

Error toError(const TrovApiError &error)
{
    Error value;
    value.description = localizedDescription(error);
    if (const auto *api = std::get_if<VantrelApiError>(&error)) {
        value.domain = QStringLiteral("VantrelApiError");
        // The code is the integer of the enum case, so it has a meaning only together with the
        // domain, and reordering the cases changes it.
        value.code = int(api->type);
    } else if (const auto *network = std::get_if<NetworkError>(&error)) {
        value.domain = QStringLiteral("NetworkError");
        value.code = int(network->kind());
    } else {
        // The two other alternatives are ruled out by now, so std::get finds its type. A fourth
        // alternative in TrovApiError would need its own branch, or std::get would throw here.
        value.domain = QStringLiteral("RecognitionApiError");
        value.code = int(std::get<RecognitionApiError>(error).type);
    }
    return value;
}

// --- building ----------------------------------------------------------------

TrovRemoteApiService::TrovRemoteApiService(HttpSession *session)
    : m_session(session ? session : &APIClient::shared().authenticatedSession()),
      m_self(std::make_shared<TrovRemoteApiService *>(this))
{
}

// Releasing m_self is what makes late listing answers and continuations drop out, since their weak
// pointers no longer lock. They lock and use the pointer on the main thread, so destroy the
// service there too. The other handlers hold no pointer to the service and can run after it is
// gone.
TrovRemoteApiService::~TrovRemoteApiService() = default;

QJsonObject TrovRemoteApiService::itemParameters(const Trov &trov)
{
    QJsonObject parameters;
    const auto latex = trov.latex();
    const auto text = trov.text();
    // With latex, "text" is always sent too, as an empty string when the item has none. With
    // neither, the body holds only the metadata.
    if (latex) {
        parameters.insert(QStringLiteral("latex"), *latex);
        parameters.insert(QStringLiteral("text"), text.value_or(QString()));
    } else if (text) {
        parameters.insert(QStringLiteral("text"), *text);
    }

    // The first match wins: an origin image comes before latex, and latex before text. An item
    // with both an origin image and latex therefore sends its latex but has the input type "crop".
    QString inputType = QStringLiteral("unknown");
    if (trov.hasOriginImage())
        inputType = QStringLiteral("crop");
    else if (latex)
        inputType = QStringLiteral("text_latex");
    else if (text)
        inputType = QStringLiteral("text_markdown");
    parameters.insert(QStringLiteral("metadata"), QJsonObject{{QStringLiteral("version"), appShortVersion()},
                                                              {QStringLiteral("platform"), platformName()},
                                                              {QStringLiteral("input_type"), inputType}});
    return parameters;
}

// The single way to the session, so the empty-body rule holds for each request of this class. The
// handler runs where the session calls it and has to queue its own completion to the main queue.
// The returned task is the only handle for cancelling, so the caller must keep it or pass it on.
std::shared_ptr<HttpTask> TrovRemoteApiService::send(HttpRequest request,
                                                     std::function<void(const HttpDataResponse &)> handler)
{
    return m_session->request(std::move(request), [handler = std::move(handler)](const HttpDataResponse &response) {
        handler(validated(response));
    });
}

// For requests whose caller needs only success or failure: the completion gets nothing on success.
// The body is not read, yet it must be there: an empty 200 answer arrives as an error, an empty
// 204 does not.
std::shared_ptr<HttpTask> TrovRemoteApiService::completeWithError(HttpRequest request, Completion completion)
{
    return send(std::move(request), [completion = std::move(completion)](const HttpDataResponse &response) {
        // Mapped before the hop to the main queue, so the error reflects the session as it was
        // when the answer came.
        auto error = mappedError(response);
        MainQueue::async([completion, error]() {
            if (completion)
                completion(error);
        });
    });
}

// --- requests ----------------------------------------------------------------

void TrovRemoteApiService::cancelAllRequests()
{
    // A new request slot has to be added to this list, or its request is missed. Out of reach are
    // a task that a later one of its kind has replaced and a getTrov task that was returned to its
    // caller. Slots are not emptied, so a finished task gets the call as well.
    for (const auto *slot : {&m_request, &m_getRequest, &m_patchRequest, &m_deleteRequest, &m_deleteAllRequest,
                             &m_createTrovRequest, &m_createOCRFeedbackRequest, &m_searchRequest}) {
        if (*slot)
            (*slot)->cancel();
    }
}

// Carries what the global queue read over to the main queue. A failed page has no items and no
// olderQuery. continuationLog is also the decision to go on: it is set exactly when another page
// is to be fetched, and then olderQuery is set too.
struct TrovRemoteApiService::ListingPage {
    QList<Trov> trovs;
    std::optional<qint64> remainingTrovs;
    std::optional<TrovApiError> error;
    std::optional<TrovApiError> interruption;
    std::optional<QString> olderQuery;
    std::optional<QString> continuationLog;
};

// Without either date or query this asks for the first page of the full listing, without removals.
// With modifiedAfter alone it asks for the first page of changes. With olderQuery it asks for a
// later page; modifiedAfter is then not sent, but it is still passed along because handleTrovsPage
// needs it to know where to stop.
void TrovRemoteApiService::fetchTrovs(const std::optional<QString> &olderQuery,
                                      const std::optional<QDateTime> &modifiedAfter, PageHandler pageHandler,
                                      ListingCompletion completion)
{
    QJsonObject parameters{{QStringLiteral("include_deleted"), false}, {QStringLiteral("limit"), kPageLimit}};
    QUrl url = serviceUrl(QStringLiteral("/v1/trovs"));
    if (olderQuery) {
        // The service's query goes in verbatim, as the query of our own
        // address: it cannot name another path or host. An older page of a
        // listing of changes lists the removals too, as its first page does:
        // a removal dated there would otherwise never reach the store.
        url.setQuery(*olderQuery, QUrl::TolerantMode);
        if (modifiedAfter)
            parameters.insert(QStringLiteral("include_deleted"), true);
    } else if (modifiedAfter) {
        parameters.insert(QStringLiteral("modified_after"), iso8601DateFormatter().string(*modifiedAfter));
        parameters.insert(QStringLiteral("include_deleted"), true);
        logSync(QStringLiteral("run query with parameters : ") + parametersText(parameters));
    }
    // The parameters go in after the service's query has been set on the address: setQuery
    // replaces the whole query and would wipe out anything added earlier.
    HttpRequest request(HttpMethod::Get, url);
    request.addQueryParameters(parameters);

    std::weak_ptr<TrovRemoteApiService *> weakSelf = m_self;
    // Each page overwrites m_request, so a cancel reaches the page under way. The handler holds
    // the service weakly and does not keep it alive.
    m_request = send(std::move(request), [weakSelf, modifiedAfter, pageHandler = std::move(pageHandler),
                                          completion = std::move(completion)](const HttpDataResponse &response) {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        (*self)->handleTrovsPage(response, modifiedAfter, pageHandler, completion);
    });
}

void TrovRemoteApiService::handleTrovsPage(const HttpDataResponse &response,
                                           const std::optional<QDateTime> &modifiedAfter, PageHandler pageHandler,
                                           ListingCompletion completion)
{
    std::weak_ptr<TrovRemoteApiService *> weakSelf = m_self;
    // Mapped here, on the main thread: whether the request carried the
    // session's token is read off the current session.
    const std::optional<TrovApiError> failed = mappedError(response);
    DispatchQueue::global(QualityOfService::Default).async([weakSelf, response, failed, modifiedAfter, pageHandler,
                                                             completion]() {
        ListingPage page;
        std::optional<QDateTime> olderDate;
        if (failed) {
            page.error = failed;
        } else if (auto parsed = parseTrovsPageResponse(response.data)) {
            page.trovs = parsed->trovs;
            page.remainingTrovs = parsed->remainingTrovs;
            page.olderQuery = parsed->olderQuery;
            if (page.olderQuery) {
                // Works on a copy, because olderQuery must stay whole for the next request.
                // "modified_before=2024-05-01T10:20:30Z" leaves "2024-05-01T10:20:30Z" to be read
                // as a date.
                QString dateText = *page.olderQuery;
                // Fractional seconds read as well: the service writes them.
                olderDate = readServiceDate(dateText.remove(QStringLiteral("modified_before=")));
            }
        } else {
            page.interruption = NetworkError::incorrectDataReturned(QStringLiteral("The item listing did not read."));
        }
        // Only a refused token is reported as the listing's error; any other
        // failure ends the listing there as interrupted, so that the caller
        // knows it did not see every change.
        if (page.error && !isTokenRefusal(*page.error)) {
            page.interruption = page.error;
            page.error.reset();
        }
        if (page.error || page.interruption)
            page.olderQuery.reset();

        // A full listing goes on as long as the service names an older page. A listing of changes
        // goes on only while that page can still hold something newer than modifiedAfter. With
        // modifiedAfter at 10:00, an older page before 10:30 is fetched, while one before 10:00
        // ends the listing.
        if (!modifiedAfter && page.olderQuery)
            page.continuationLog = QStringLiteral("run older query to get all trovs : ") + *page.olderQuery;
        else if (modifiedAfter && page.olderQuery && olderDate && *olderDate > *modifiedAfter)
            page.continuationLog = QStringLiteral("run older query : ") + *page.olderQuery;

        MainQueue::async([weakSelf, page, modifiedAfter, pageHandler, completion]() {
            // The continuation is handed out, not run, so the handler can finish with this page
            // before the next one is requested. A listing therefore needs a page handler: without
            // one, nothing asks for the next page or calls the completion.
            std::function<void()> continuation;
            if (page.continuationLog) {
                continuation = [weakSelf, page, modifiedAfter, pageHandler, completion]() {
                    logSync(*page.continuationLog);
                    // A continuation called after the service is gone fetches nothing, and the
                    // listing's completion is then not called.
                    if (const auto self = weakSelf.lock())
                        (*self)->fetchTrovs(page.olderQuery, modifiedAfter, pageHandler, completion);
                };
            } else {
                logSync(QStringLiteral("finish all queries"));
                // The end also waits for the handler, so the completion comes only after the last
                // page has been dealt with.
                continuation = [completion, error = page.error, interruption = page.interruption]() {
                    if (completion)
                        completion(error, interruption);
                };
            }
            // An interrupted page arrives with no items and no error; what stopped it is told only
            // to the completion.
            if (pageHandler)
                pageHandler(page.trovs, page.remainingTrovs, page.error, continuation);
        });
    });
}

void TrovRemoteApiService::deleteTrov(const QString &trovId, Completion completion)
{
    // A second delete does not cancel the first. It only takes over the slot, so cancelAllRequests
    // then reaches the second alone. The create, update and feedback requests behave the same way.
    m_deleteRequest = completeWithError(HttpRequest(HttpMethod::Delete, trovUrl(trovId)), std::move(completion));
}

void TrovRemoteApiService::createTextTrov(const Trov &trov, CreateCompletion completion)
{
    TrovTimeline timeline;
    // Milliseconds become seconds with a fraction: 1500 gives 1.5. The start and completed times
    // come from mediaTime() instead, so compare those two with each other and not with this
    // timestamp.
    timeline.timestamp = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    timeline.requestToAPIStartTime = mediaTime();

    HttpRequest request(HttpMethod::Post, serviceUrl(QStringLiteral("/v1/trovs/text")));
    request.setJsonBody(itemParameters(trov));
    m_createTrovRequest = send(std::move(request), [timeline, completion = std::move(completion)](
                                                       const HttpDataResponse &response) mutable {
        // Taken before the body is parsed, so the parsing does not count as request time. The
        // handler is mutable because it writes to its own copy of the timeline.
        timeline.requestToAPICompletedTime = mediaTime();
        auto [item, error] = readTrov(response);
        // The answer's head is read into the timeline only when there is an item. After a failure
        // the completion still gets the timeline, with just the times set here.
        if (item)
            timeline.readResponse(responseHead(response.response));
        MainQueue::async([completion, item = std::move(item), error = std::move(error), timeline]() {
            if (completion)
                completion(item, error, timeline);
        });
    });
}

std::shared_ptr<HttpTask> TrovRemoteApiService::getTrov(const QString &trovId, bool store, TrovCompletion completion)
{
    auto task = send(HttpRequest(HttpMethod::Get, trovUrl(trovId)),
                     [completion = std::move(completion)](const HttpDataResponse &response) {
                         auto [item, error] = readTrov(response);
                         MainQueue::async([completion, item = std::move(item), error = std::move(error)]() {
                             if (completion)
                                 completion(item, error);
                         });
                     });
    // A null result is not a failure: the task is then in m_getRequest, where it takes the place
    // of an earlier stored one.
    if (!store)
        return task;
    m_getRequest = task;
    return nullptr;
}

void TrovRemoteApiService::updateTrov(const Trov &trov, Completion completion)
{
    HttpRequest request(HttpMethod::Patch, trovUrl(trov.id));
    request.setJsonBody(itemParameters(trov));
    m_patchRequest = completeWithError(std::move(request), std::move(completion));
}

void TrovRemoteApiService::createOCRFeedback(const OCRFeedback &feedback, Completion completion)
{
    // The encoded feedback is read back because the request takes a JSON object. Anything that is
    // not an object is sent as an empty one.
    const QJsonDocument document = QJsonDocument::fromJson(feedback.encode());
    HttpRequest request(HttpMethod::Post, serviceUrl(QStringLiteral("/v1/user/ocr_feedback")));
    request.setJsonBody(document.isObject() ? document.object() : QJsonObject());
    m_createOCRFeedbackRequest = completeWithError(std::move(request), std::move(completion));
}

void TrovRemoteApiService::deleteAllTrovs(Completion completion)
{
    m_deleteAllRequest =
        completeWithError(HttpRequest(HttpMethod::Delete, serviceUrl(QStringLiteral("/v1/trovs"))), std::move(completion));
}

void TrovRemoteApiService::cancelSearch()
{
    // This does not silence the search's completion, which can still be given the cancellation as
    // an error. TrovRemoteDataSource::dropCancelledSearchResult filters that out.
    if (m_searchRequest)
        m_searchRequest->cancel();
}

void TrovRemoteApiService::searchTrovs(const QString &query, qint64 page, SearchCompletion completion)
{
    cancelSearch();
    HttpRequest request(HttpMethod::Post, serviceUrl(QStringLiteral("/v1/search/trovs")));
    request.readOnly = true; // a search changes nothing: retried like a GET
    // Pages count from 0 and "from" is an item offset: with 50 items a page, page 2 starts at item
    // 100.
    request.setJsonBody(QJsonObject{{QStringLiteral("query"), query},
                                    {QStringLiteral("size"), kSearchPageSize},
                                    {QStringLiteral("from"), page * kSearchPageSize}});
    m_searchRequest = send(std::move(request), [query, page, completion = std::move(completion)](
                                                   const HttpDataResponse &response) {
        // Mapped on the main thread, as the listing's failures are.
        DispatchQueue::global(QualityOfService::Default).async([response, query, page, completion,
                                                                 mapped = mappedError(response)]() {
            std::optional<SearchTrovsResult> result;
            std::optional<TrovApiError> error = mapped;
            if (!error) {
                // A body that does not read leaves both result and error empty, so the completion
                // has to be ready for neither being set.
                if (const auto parsed = parseSearchResponse(response.data, page, kSearchPageSize, query))
                    result = SearchTrovsResult{parsed->hits, parsed->total, kSearchPageSize, page};
            }
            MainQueue::async([completion, result = std::move(result), error = std::move(error)]() {
                if (completion)
                    completion(result, error);
            });
        });
    });
}

} // namespace vtt
