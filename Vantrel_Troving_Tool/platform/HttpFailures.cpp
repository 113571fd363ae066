// The failures of HttpSession, its retry policy and its redirects.
#include "platform/HttpSession.h"

#include <QNetworkInformation>
#include <QNetworkReply>
#include <mutex>

#include "platform/HttpSessionInternals.h"

namespace vtt {

using namespace httpsession;

// --- errors --------------------------------------------------------------------

QString transportErrorDescription(TransportError code)
{
    // Unknown, or a number cast to the enum that matches no case, ends at the general sentence
    // below the switch.
    switch (code) {
    case TransportError::Cancelled:
        return QStringLiteral("cancelled");
    case TransportError::BadUrl:
        return QStringLiteral("The address is not valid.");
    case TransportError::TimedOut:
        return QStringLiteral("The request timed out.");
    case TransportError::UnsupportedUrl:
        return QStringLiteral("The address scheme is not supported.");
    case TransportError::CannotFindHost:
        return QStringLiteral("A server with the specified host name could not be found.");
    case TransportError::CannotConnectToHost:
        return QStringLiteral("Could not connect to the server.");
    case TransportError::NetworkConnectionLost:
        return QStringLiteral("The network connection was lost.");
    case TransportError::DnsLookupFailed:
        return QStringLiteral("The server's host name could not be looked up.");
    case TransportError::TooManyRedirects:
        return QStringLiteral("There were too many redirects.");
    case TransportError::NotConnectedToInternet:
        return QStringLiteral("The Internet connection appears to be offline.");
    case TransportError::RedirectToNonExistentLocation:
        return QStringLiteral("A redirect gave no usable location.");
    case TransportError::BadServerResponse:
        return QStringLiteral("The server's answer could not be read.");
    case TransportError::InsecureConnectionRefused:
        return QStringLiteral("A redirect from a secure to an insecure address was refused.");
    case TransportError::FileDoesNotExist:
        return QStringLiteral("The file does not exist.");
    case TransportError::SecureConnectionFailed:
        return QStringLiteral("A secure connection to the server could not be made.");
    case TransportError::CannotCreateFile:
        return QStringLiteral("The file could not be created.");
    case TransportError::CannotWriteToFile:
        return QStringLiteral("The file could not be written.");
    case TransportError::Unknown:
        break;
    }
    return QStringLiteral("The request failed.");
}

Error makeTransportError(TransportError code, const QString &description)
{
    // The domain and the number stored here are what StandardRetryPolicy::retry() later tests, so
    // a failure built with another domain is not retried as a transport error.
    return Error{kUrlErrorDomain, static_cast<int>(code),
                 description.isEmpty() ? transportErrorDescription(code) : description, {}};
}

QString HttpFailure::description() const
{
    switch (kind) {
    case Kind::StatusValidation:
        return QStringLiteral("Response status code was unacceptable: %1.").arg(statusCode);
    case Kind::Cancelled:
        return QStringLiteral("Request explicitly cancelled.");
    case Kind::Underlying:
        break;
    }
    return underlying.description;
}

namespace {

int defaultPort(const QUrl &url)
{
    // QUrl::port() returns its argument only when the address names no port. An https address
    // without a port therefore equals one with :443, and any other scheme falls back to 80.
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

// Scheme, host and effective port must all match, so a move from http to https on one host counts
// as another origin.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && defaultPort(a) == defaultPort(b);
}

} // namespace

bool httpsession::networkIsDisconnected()
{
    // The backend is loaded on the first call only. Without one, instance() is null and the answer
    // is false, as it is for an unknown reachability: false means "not known to be offline", not
    // "online".
    static std::once_flag once;
    std::call_once(once, [] { QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability); });
    auto *info = QNetworkInformation::instance();
    return info && info->reachability() == QNetworkInformation::Reachability::Disconnected;
}

// Takes Qt's error number, not an HTTP status: a 404 arrives as ContentNotFoundError (203) and a
// 500 as InternalServerError (401), and both give true. Connection errors (below 100) and proxy
// errors (101 to 199) give false.
bool httpsession::isHttpStatusError(int qtNetworkError)
{
    // Qt reports 4xx and 5xx answers as errors of these ranges (and 400 as an
    // invalid protocol operation).
    return (qtNetworkError >= 201 && qtNetworkError <= 299) || (qtNetworkError >= 401 && qtNetworkError <= 499) ||
           qtNetworkError == QNetworkReply::ProtocolInvalidOperationError;
}

// Turns Qt's error number into the code that the messages and the retry policy work with. The
// offline flag matters only for a refused connection, a host not found and an unknown network
// error, where a missing network is the better explanation; the other cases ignore it.
TransportError transportErrorFor(int qtNetworkError, bool offline)
{
    using E = QNetworkReply::NetworkError;
    const auto error = static_cast<E>(qtNetworkError);
    switch (error) {
    case E::ConnectionRefusedError:
        return offline ? TransportError::NotConnectedToInternet : TransportError::CannotConnectToHost;
    case E::RemoteHostClosedError:
    case E::TemporaryNetworkFailureError:
    case E::ContentReSendError: // closed under a body that is sent only once
        return TransportError::NetworkConnectionLost;
    case E::HostNotFoundError:
        // Qt does not tell a name that does not exist from a resolver that
        // could not answer; the latter is the one worth a retry.
        return offline ? TransportError::NotConnectedToInternet : TransportError::DnsLookupFailed;
    case E::TimeoutError:
        return TransportError::TimedOut;
    case E::OperationCanceledError:
        return TransportError::Cancelled;
    case E::SslHandshakeFailedError:
        return TransportError::SecureConnectionFailed;
    case E::NetworkSessionFailedError:
    case E::BackgroundRequestNotAllowedError:
        return TransportError::NotConnectedToInternet;
    case E::TooManyRedirectsError:
        return TransportError::TooManyRedirects;
    case E::InsecureRedirectError:
        return TransportError::InsecureConnectionRefused;
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyNotFoundError:
    case E::ProxyTimeoutError:
    case E::ProxyAuthenticationRequiredError:
    case E::UnknownProxyError:
        return TransportError::CannotConnectToHost;
    case E::ProtocolUnknownError:
        return TransportError::UnsupportedUrl;
    // Qt uses this same value for a 400 answer, which isHttpStatusError() accepts. A caller has to
    // ask that first if a 400 is to count as an answer and not as a bad address.
    case E::ProtocolInvalidOperationError:
        return TransportError::BadUrl;
    case E::ProtocolFailure:
        return TransportError::BadServerResponse;
    case E::UnknownNetworkError:
        return offline ? TransportError::NotConnectedToInternet : TransportError::Unknown;
    // Status errors such as ContentNotFoundError (203) end here too, as they describe an answer
    // and not a transport failure.
    default:
        return TransportError::Unknown;
    }
}

// --- retry policy --------------------------------------------------------------

RetryDecision StandardRetryPolicy::retry(const HttpRequest &request, const HttpFailure &failure,
                                         const std::optional<HttpResponse> &response, int retryCount)
{
    // retryCount is the number of retries already made, so with a maxRetryCount of 2 the values 0
    // and 1 may pass and 2 stops. Uploads are not retried, whatever the failure.
    if (retryCount >= maxRetryCount || request.isUpload())
        return RetryDecision::doNotRetry();
    if (failure.kind == HttpFailure::Kind::Cancelled)
        return RetryDecision::doNotRetry();
    // The first retry waits 1.0, each later one 3.0.
    const double delay = retryCount == 0 ? 1.0 : 3.0;
    // The status is looked at before the transport error, so an answer with a retryable status is
    // decided entirely in this block.
    if (response && retryableStatusCodes.count(response->statusCode)) {
        // A 502 or 504 comes from a gateway that may have passed the request
        // on; only a 503 says it was not taken.
        if (response->statusCode != 503 && !request.isRepeatable())
            return RetryDecision::doNotRetry();
        // When the status is retryable but the failure is of another kind, such as a connection
        // lost while the answer was being read, the request is not repeated.
        return failure.kind == HttpFailure::Kind::StatusValidation ? RetryDecision::retryAfter(delay)
                                                                    : RetryDecision::doNotRetry();
    }
    // Codes are plain integers, so the domain is checked first; the same number from another
    // domain could otherwise match retryableErrors by chance.
    if (failure.kind != HttpFailure::Kind::Underlying || failure.underlying.domain != kUrlErrorDomain)
        return RetryDecision::doNotRetry();
    if (!retryableErrors.count(failure.underlying.code))
        return RetryDecision::doNotRetry();
    // After a timeout or a lost connection the server may already have acted on the request, and
    // sending it again could do the work twice. Other retryable errors, such as a failed name
    // lookup, come before the request is sent, so even a request that is not repeatable may go
    // again.
    const bool mayHaveReachedServer = failure.underlying.code == static_cast<int>(TransportError::TimedOut) ||
                                      failure.underlying.code == static_cast<int>(TransportError::NetworkConnectionLost);
    if (mayHaveReachedServer && !request.isRepeatable())
        return RetryDecision::doNotRetry();
    return RetryDecision::retryAfter(delay);
}

// --- redirects -----------------------------------------------------------------

Result<HttpRequest, HttpFailure> proposedRedirect(const HttpRequest &redirected, const HttpResponse &response)
{
    using R = Result<HttpRequest, HttpFailure>;
    const QByteArray location = response.headers.value("Location").trimmed();
    if (location.isEmpty())
        return R::failure(underlyingFailure(TransportError::RedirectToNonExistentLocation));
    // A relative location is resolved against the address just asked: "/b" in answer to a request
    // for "/a/x" keeps the scheme and host and gives the path "/b". The checks below therefore
    // look at the full target, not at the raw header.
    const QUrl target = redirected.url.resolved(QUrl::fromEncoded(location));
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        target.host().isEmpty())
        return R::failure(underlyingFailure(TransportError::RedirectToNonExistentLocation));
    // Only the step down from https to http is refused; http to https goes through. It has its own
    // error code, so the person is told why the redirect was not followed.
    if (redirected.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
        scheme == QLatin1String("http"))
        return R::failure(underlyingFailure(TransportError::InsecureConnectionRefused));

    // Starts as a full copy, so what is not changed below is carried over. A 307 or 308 thus
    // repeats the same method and body at the new address.
    HttpRequest next = redirected;
    next.url = target;
    const int status = response.statusCode;
    // A 303 turns every method but HEAD into GET, while a 301 or 302 does so only for POST. A PUT
    // answered with 302 stays a PUT with its body; answered with 303 it becomes a GET without one.
    const bool toGet = (status == 303 && redirected.method != HttpMethod::Head) ||
                       ((status == 301 || status == 302) && redirected.method == HttpMethod::Post);
    if (toGet) {
        next.method = HttpMethod::Get;
        next.body.clear();
        next.multipart.reset();
        // These two headers describe the body that was just dropped and would be wrong on a GET
        // without one.
        next.headers.remove("Content-Type");
        next.headers.remove("Content-Length");
    }
    // The credentials were meant for the origin just asked. A redirect from port 443 to 8443 on
    // the same host already counts as another origin and loses them, while a new path on the same
    // origin keeps them.
    if (!sameOrigin(redirected.url, target))
        next.headers.remove("Authorization");
    return R::success(next);
}

} // namespace vtt
