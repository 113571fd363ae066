#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "foundation/NetworkError.h"
#include "foundation/OCRFeedback.h"
#include "foundation/RecognitionApiError.h"
#include "foundation/SearchHits.h"
#include "foundation/Trov.h"
#include "foundation/TrovTimeline.h"
#include "foundation/VantrelApiError.h"
#include "platform/HttpSession.h"

namespace vtt {

// Why a request for the user's items gave no result: the service's refusal
// or the transport (the service client's error mapping), or a body that
// reported recognition errors instead of an item.
using TrovApiError = std::variant<VantrelApiError, NetworkError, RecognitionApiError>;

TrovApiError toTrovApiError(const ApiError &error);
TrovApiError toTrovApiError(const TrovResponseError &error);
QString localizedDescription(const TrovApiError &error);
bool isRequestCanceled(const std::optional<TrovApiError> &error);
// The error as a plain error value: domain "VantrelApiError", "NetworkError"
// or "RecognitionApiError", the integer of its case as the code, the text
// shown to people as the description.
Error toError(const TrovApiError &error);

// The user's items on the service, as the synchronisation and the history
// reach them. Every completion and page handler runs on the main queue.
class TrovRemoteApiServicing {
public:
    using Completion = std::function<void(std::optional<TrovApiError> error)>;
    // The end of a listing: the error its pages reported (a refused token)
    // and, when a page could not be had (a transport failure, any other
    // refusal, an answer that does not read), what interrupted it; the
    // listing is then incomplete.
    using ListingCompletion =
        std::function<void(std::optional<TrovApiError> error, std::optional<TrovApiError> interruption)>;
    // One page of a listing: its items, the account's remaining-items count
    // and an error (only a refused access token is reported). Calling
    // `continuation` asks for the next page, or after the last page hands
    // the final error (and any interruption) to the listing's completion.
    using PageHandler = std::function<void(QList<Trov> trovs, std::optional<qint64> remainingTrovs,
                                           std::optional<TrovApiError> error, std::function<void()> continuation)>;
    using CreateCompletion =
        std::function<void(std::optional<Trov> trov, std::optional<TrovApiError> error, TrovTimeline timeline)>;
    using TrovCompletion = std::function<void(std::optional<Trov> trov, std::optional<TrovApiError> error)>;
    using SearchCompletion =
        std::function<void(std::optional<SearchTrovsResult> result, std::optional<TrovApiError> error)>;

    virtual ~TrovRemoteApiServicing() = default;

    // Cancels the latest request of every kind.
    virtual void cancelAllRequests() = 0;
    virtual void fetchTrovs(const std::optional<QString> &olderQuery, const std::optional<QDateTime> &modifiedAfter,
                            PageHandler pageHandler, ListingCompletion completion) = 0;
    virtual void deleteTrov(const QString &trovId, Completion completion) = 0;
    virtual void createTextTrov(const Trov &trov, CreateCompletion completion) = 0;
    // With `store` the request is kept for cancelAllRequests and nothing is
    // returned; without, the request is returned and not kept.
    virtual std::shared_ptr<HttpTask> getTrov(const QString &trovId, bool store, TrovCompletion completion) = 0;
    virtual void updateTrov(const Trov &trov, Completion completion) = 0;
    virtual void createOCRFeedback(const OCRFeedback &feedback, Completion completion) = 0;
    virtual void deleteAllTrovs(Completion completion) = 0;
    // Cancels the previous search first.
    virtual void searchTrovs(const QString &query, qint64 page, SearchCompletion completion) = 0;
    // Cancels the latest search, when there is one.
    virtual void cancelSearch() = 0;
};

// The service's item endpoints over the service client's authenticated
// session. Called on the main thread; list and search answers are read on a
// global queue and handed back to the main queue.
class TrovRemoteApiService final : public TrovRemoteApiServicing {
public:
    static constexpr qint64 kPageLimit = 100;
    static constexpr qint64 kSearchPageSize = 50;

    // The session is shared, not owned; by default the service client's
    // authenticated one.
    explicit TrovRemoteApiService(HttpSession *session = nullptr);
    ~TrovRemoteApiService() override;
    TrovRemoteApiService(const TrovRemoteApiService &) = delete;
    TrovRemoteApiService &operator=(const TrovRemoteApiService &) = delete;

    void cancelAllRequests() override;
    void fetchTrovs(const std::optional<QString> &olderQuery, const std::optional<QDateTime> &modifiedAfter,
                    PageHandler pageHandler, ListingCompletion completion) override;
    void deleteTrov(const QString &trovId, Completion completion) override;
    void createTextTrov(const Trov &trov, CreateCompletion completion) override;
    std::shared_ptr<HttpTask> getTrov(const QString &trovId, bool store, TrovCompletion completion) override;
    void updateTrov(const Trov &trov, Completion completion) override;
    void createOCRFeedback(const OCRFeedback &feedback, Completion completion) override;
    void deleteAllTrovs(Completion completion) override;
    void searchTrovs(const QString &query, qint64 page, SearchCompletion completion) override;
    void cancelSearch() override;

    // The body of the create and change requests: "latex" and "text" of the
    // item and the "metadata" (version, platform, input type).
    static QJsonObject itemParameters(const Trov &trov);

private:
    struct ListingPage;
    void handleTrovsPage(const HttpDataResponse &response, const std::optional<QDateTime> &modifiedAfter,
                         PageHandler pageHandler, ListingCompletion completion);
    std::shared_ptr<HttpTask> send(HttpRequest request, std::function<void(const HttpDataResponse &)> handler);
    std::shared_ptr<HttpTask> completeWithError(HttpRequest request, Completion completion);

    HttpSession *m_session;
    std::shared_ptr<HttpTask> m_request;
    std::shared_ptr<HttpTask> m_getRequest;
    std::shared_ptr<HttpTask> m_patchRequest;
    std::shared_ptr<HttpTask> m_deleteRequest;
    std::shared_ptr<HttpTask> m_deleteAllRequest;
    std::shared_ptr<HttpTask> m_createTrovRequest;
    std::shared_ptr<HttpTask> m_createOCRFeedbackRequest;
    std::shared_ptr<HttpTask> m_searchRequest;
    // Held weakly by listing answers: an answer that arrives after the
    // service is gone is dropped.
    std::shared_ptr<TrovRemoteApiService *> m_self;
};

} // namespace vtt
