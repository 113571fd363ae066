#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "platform/HttpRequest.h"
#include "platform/Result.h"

namespace vtt {

class DispatchQueue;

// Transport failures, valued as the URL-loading error codes the rest of the
// application compares against (domain `kUrlErrorDomain`).
enum class TransportError : int {
    Unknown = -1,
    Cancelled = -999,
    BadUrl = -1000,
    TimedOut = -1001,
    UnsupportedUrl = -1002,
    CannotFindHost = -1003,
    CannotConnectToHost = -1004,
    NetworkConnectionLost = -1005,
    DnsLookupFailed = -1006,
    TooManyRedirects = -1007,
    NotConnectedToInternet = -1009,
    RedirectToNonExistentLocation = -1010,
    BadServerResponse = -1011,
    InsecureConnectionRefused = -1022,
    FileDoesNotExist = -1100,
    SecureConnectionFailed = -1200,
    CannotCreateFile = -3000,
    CannotWriteToFile = -3003,
};

inline const QString kUrlErrorDomain = QStringLiteral("URLErrorDomain");

Error makeTransportError(TransportError code, const QString &description = {});
QString transportErrorDescription(TransportError code);
// The transport error for a QNetworkReply::NetworkError (as int); `offline`
// when the system reports no network.
TransportError transportErrorFor(int qtNetworkError, bool offline);

// What the server answered (status line and headers).
struct HttpResponse {
    int statusCode = 0;
    QUrl url;
    HttpHeaders headers;
};

// Why a request did not succeed.
struct HttpFailure {
    enum class Kind {
        StatusValidation, // the server answered with a status the request does not accept
        Cancelled,        // cancelled by its caller (or by cancelling the session)
        Underlying,       // a transport failure or a failure to build the request: see `underlying`
    };
    Kind kind = Kind::Underlying;
    // For Underlying and Cancelled: domain, code and description.
    Error underlying;
    // For StatusValidation: the status code.
    int statusCode = 0;

    bool isTransport(TransportError code) const
    {
        return kind != Kind::StatusValidation && underlying.domain == kUrlErrorDomain &&
               underlying.code == static_cast<int>(code);
    }
    // A text describing the failure, for logs and as a last-resort message.
    QString description() const;
};

struct HttpDataResponse {
    HttpRequest request;                  // as last sent
    std::optional<HttpResponse> response; // the last answer, when one arrived
    QByteArray data;                      // its body (also for failures)
    std::optional<HttpFailure> failure;
    int retryCount = 0;

    bool isSuccess() const { return !failure.has_value(); }
};

struct HttpDownloadResponse {
    HttpRequest request;
    std::optional<HttpResponse> response;
    QString fileName;  // the destination, written only on success
    QByteArray data;   // the body of a failed answer
    std::optional<HttpFailure> failure;
    int retryCount = 0;

    bool isSuccess() const { return !failure.has_value(); }
};

struct RetryDecision {
    bool retry = false;
    double delay = 0; // seconds
    static RetryDecision doNotRetry() { return {}; }
    static RetryDecision retryAfter(double seconds) { return {true, seconds}; }
};

// Adapts each attempt of a request and decides on retries after a failed one.
// Called on the main thread.
class RequestInterceptor {
public:
    virtual ~RequestInterceptor() = default;
    // Called before every attempt with the request as the caller made it
    // (plus the session's headers); gives the request to send.
    virtual HttpRequest adapt(const HttpRequest &request) { return request; }
    // Called after every failed attempt (not after a cancellation) with the
    // number of retries already made for this request.
    virtual RetryDecision retry(const HttpRequest &request, const HttpFailure &failure,
                                const std::optional<HttpResponse> &response, int retryCount)
    {
        (void)request, (void)failure, (void)response, (void)retryCount;
        return RetryDecision::doNotRetry();
    }
};

// The retry rule of the service sessions: at most `maxRetryCount` retries,
// after 1 s and then 3 s, for the retryable status codes and transport
// errors. Uploads and cancelled requests are never retried. A request that
// is not repeatable (HttpRequest::isRepeatable) may already have been acted
// on after a time-out, a lost connection, a 502 or a 504, so those end it; a
// 503 (the server did not take it) is retried for every request.
class StandardRetryPolicy : public RequestInterceptor {
public:
    int maxRetryCount = 2;
    std::set<int> retryableStatusCodes{502, 503, 504};
    std::set<int> retryableErrors{static_cast<int>(TransportError::TimedOut),
                                  static_cast<int>(TransportError::NetworkConnectionLost),
                                  static_cast<int>(TransportError::DnsLookupFailed)};

    RetryDecision retry(const HttpRequest &request, const HttpFailure &failure,
                        const std::optional<HttpResponse> &response, int retryCount) override;
};

// Decides on a redirect the server answered. `proposed` is the request the
// session would follow: the Location resolved against the redirected URL,
// POST turned into GET for 301, 302 and 303, and no "Authorization" when the
// new URL leaves the origin (scheme, host, port) of the redirected one. Give
// the request to follow, or nullopt to hand the redirect answer itself to the
// caller. A redirect from https to http is refused before the handler is asked.
class RedirectHandler {
public:
    virtual ~RedirectHandler() = default;
    virtual std::optional<HttpRequest> redirect(const HttpRequest &redirected, const HttpRequest &proposed,
                                                const HttpResponse &response) = 0;
};

// The request the session proposes for a redirect answer, or the failure that
// ends the request (an https to http redirect, a missing or unusable Location).
Result<HttpRequest, HttpFailure> proposedRedirect(const HttpRequest &redirected, const HttpResponse &response);

struct HttpSessionConfiguration {
    double idleTimeout = 180;     // seconds without any progress
    double resourceTimeout = 600; // seconds for a whole attempt
    HttpHeaders additionalHeaders; // set on every request that lacks them
    int maximumRedirects = 16;
    // Seconds an unused keep-alive connection is kept. Shorter than the
    // servers' own idle limit, so a request after a quiet spell is never
    // written into a connection the server is closing.
    int idleConnectionLifetime = 50;
    // The serial queue downloads write their files on (none: one queue
    // shared by every session).
    std::shared_ptr<DispatchQueue> downloadQueue;
};

// A running request; cancelling it ends it with a Cancelled failure.
class HttpTask {
public:
    virtual ~HttpTask() = default;
    virtual void cancel() = 0;
    virtual bool isFinished() const = 0;
};

// A set of requests with one configuration, on QNetworkAccessManager. No
// cache; redirects are decided by the redirect handler (without one they are
// followed as proposed). Time-outs are counted by the current Scheduler.
// Every completion is called once, on the main queue. Safe to call from any
// thread: work started off the main thread hops onto it. A request that is
// not repeatable goes out at most once per attempt the interceptor allows:
// its body is handed to the transport as a stream that cannot be rewound,
// so a connection closed under it fails the attempt instead of being
// written again. Qt keeps at most 6 connections per host.
class HttpSession {
public:
    explicit HttpSession(HttpSessionConfiguration configuration = {},
                         std::shared_ptr<RequestInterceptor> interceptor = nullptr,
                         std::shared_ptr<RedirectHandler> redirectHandler = nullptr);
    ~HttpSession(); // cancels what is still running
    HttpSession(const HttpSession &) = delete;
    HttpSession &operator=(const HttpSession &) = delete;

    const HttpSessionConfiguration &configuration() const;
    RequestInterceptor *interceptor() const;
    RedirectHandler *redirectHandler() const;

    std::shared_ptr<HttpTask> request(HttpRequest request, std::function<void(const HttpDataResponse &)> completion);
    // A request whose making takes long (an image encoded for its body):
    // `make` runs on `queue`, off the main thread, and the request it gives
    // is sent as `request` sends it. The task is the session's from this
    // call on: cancelled while it is made (by itself, cancelAllRequests or
    // the session's end), it completes with the cancellation and nothing is
    // sent. When `make` gives nothing, `unmade` runs on the main queue in
    // place of the completion.
    std::shared_ptr<HttpTask> request(DispatchQueue &queue, std::function<std::optional<HttpRequest>()> make,
                                      std::function<void(const HttpDataResponse &)> completion,
                                      std::function<void()> unmade = {});
    // Writes the body of an accepted answer to `destination` as it arrives,
    // on the configuration's download queue (never on the main thread),
    // reading the answer only as fast as the file is written; the bytes
    // reach the disk (fsync) before the file replaces the destination
    // atomically. The file is the owner's only (0600), and missing parent
    // folders are made (0700). Nothing is left there on failure or cancel
    // by the time the completion runs, but for one case: the final write
    // and rename cannot be interrupted (and every session's files share one
    // serial queue by default), so a cancel or the attempt's time-out while
    // they run completes the task at once and the file is removed once
    // they return. A rejected answer's body is kept in memory for the
    // failure.
    std::shared_ptr<HttpTask> download(HttpRequest request, const QString &destination,
                                       std::function<void(const HttpDownloadResponse &)> completion);
    // Cancels every request of the session; `completion` runs on the main
    // queue after their completions.
    void cancelAllRequests(std::function<void()> completion = {});

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};

} // namespace vtt
