#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <memory>
#include <optional>

#include "foundation/NetworkError.h"
#include "foundation/VantrelApiError.h"
#include "platform/HttpSession.h"

namespace vtt {

// Whether a request to `url` may carry credentials at all (a token, a key):
// over https, or plain http to this machine (a loopback host).
bool mayCarryCredentials(const QUrl &url);

// The adapter and retrier of the authenticated session. The current
// session's bearer token goes only to the origin (scheme, host, port) of
// ServerBaseURL, and only over https (plain http for a loopback host).
// Retries follow the standard policy: 502, 503 and 504, a time-out, a lost
// connection or a failed DNS lookup, at most twice, after 1 s and then 3 s;
// never uploads or cancelled requests, and a time-out or lost connection
// only for idempotent methods.
class AuthInterceptor : public StandardRetryPolicy {
public:
    // The same set as StandardRetryPolicy::retryableErrors, by its own name.
    const std::set<int> &retryableURLErrors() const { return retryableErrors; }

    HttpRequest adapt(const HttpRequest &request) override;

    // Whether the token may be sent to this address.
    static bool mayCarryToken(const QUrl &url);
    // The request with "Authorization: Bearer <token>" when it has no
    // Authorization header, a current session with a token exists and the
    // address may carry it; otherwise unchanged.
    static HttpRequest authorized(const HttpRequest &request);
    // Whether `request` (as sent) carried the current session's token to
    // the service's own origin.
    static bool carriesSessionToken(const HttpRequest &request);
};

// Follows every redirect the session proposes, adding the token again when
// the new request stays on the origin of the redirected one and the token
// may go there. The session itself has already dropped "Authorization" for
// another origin and refused an https to http redirect.
class TokenPreservingRedirectHandler : public RedirectHandler {
public:
    std::optional<HttpRequest> redirect(const HttpRequest &redirected, const HttpRequest &proposed,
                                        const HttpResponse &response) override;
};

// The holder of the two HTTP sessions every service uses.
class APIClient {
public:
    static APIClient &shared();

    APIClient();
    APIClient(const APIClient &) = delete;
    APIClient &operator=(const APIClient &) = delete;

    // With the bearer token, retries and the token-preserving redirects.
    HttpSession &authenticatedSession() { return *m_authenticatedSession; }
    // The same transport settings and nothing added.
    HttpSession &anonymousSession() { return *m_anonymousSession; }

    // Idle time-out 180 s, whole transfer 600 s, "User-Agent" the only
    // additional header.
    static HttpSessionConfiguration makeConfiguration();

    // The error a failed request gives its caller: a VantrelApiError for an
    // answer the service gave, a NetworkError for the transport. `image` is
    // the image that was being sent, if any.
    static ApiError mapError(const std::optional<HttpResponse> &response, const QByteArray &data,
                             const std::optional<QImage> &image, const HttpFailure &failure);
    // These two also note on a service's error whether the request it
    // answered carried the session's token (AuthInterceptor::carriesSessionToken).
    static ApiError mapError(const HttpDataResponse &response, const std::optional<QImage> &image = std::nullopt);
    static ApiError mapError(const HttpDownloadResponse &response);
    // `error` (a variant of error types) with that note, when it is a
    // service's error: also for the error a body of an answer reports.
    template <typename Errors>
    static Errors answering(Errors error, const HttpRequest &sent)
    {
        if (auto *service = std::get_if<VantrelApiError>(&error))
            *service = answeringRequest(std::move(*service), sent);
        return error;
    }
    // The note on one service's error. While a session is current, a
    // refusal of the token (invalidAccessToken, missingAccessToken,
    // mfaRequired) that answered a request which went without that token (a
    // redirect to another origin dropped it, the anonymous session) is not
    // the session's: it keeps its type and status, and its id and message
    // say that the service refused the request, not that the sign-in is bad.
    static VantrelApiError answeringRequest(VantrelApiError error, const HttpRequest &sent);
    static std::optional<QList<VantrelApiError>> decodeErrorBody(const QByteArray &data)
    {
        return VantrelApiError::decodeErrorBody(data);
    }

    // The facts about an image that a time-out reports: "imageDimensionKey"
    // ("640.0 / 480.0", the size in points) and "imageSizeKey" (the byte count
    // of its JPEG at factor 0.5 and 72 dpi; "0" without one).
    static NetworkError::UserInfo imageDiagnostics(const std::optional<QImage> &image);

private:
    std::unique_ptr<HttpSession> m_authenticatedSession;
    std::unique_ptr<HttpSession> m_anonymousSession;
};

// ServerBaseURL of the selected settings list followed by `path` as text
// (the empty address when the entry is missing).
QUrl serviceUrl(const QString &path);

// Identity values, computed once.
QString appShortVersion(); // CFBundleShortVersionString, empty when missing
QString appBuildNumber();  // CFBundleVersion, empty when missing
QString osVersionString(); // the running kernel's major.minor.patch, e.g. "6.1.0"
QString platformName();    // "Linux <osVersionString>", the system as request statistics name it
QString userAgent();       // "Vantrel Trov MacOS App v<short>(<build>)"

// The User-Agent for these Info values; a value that is missing or not a
// text reads "Unknown".
QString userAgentFor(const QVariant &shortVersion, const QVariant &buildNumber);
// The text of an Info value; empty when it is missing or not a text.
QString bundleText(const QVariant &value);
// "major.minor.patch" of a kernel release such as "6.1.0-18-amd64".
QString versionTriple(const QString &release);

} // namespace vtt
