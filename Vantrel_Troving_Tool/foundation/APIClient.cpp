/*
 * Builds the two HTTP sessions, decides which addresses may receive the bearer token, and derives
 * service addresses and identity texts. Requests of the authenticated session pass through adapt
 * and its redirects through TokenPreservingRedirectHandler; both rely on authorized, so one set of
 * rules governs the token. The token and the service address are looked up again at each check,
 * while the identity texts are kept in function statics after their first use.
 */
#include "foundation/APIClient.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSysInfo>

#include "foundation/AppSettings.h"
#include "foundation/UserSession.h"
#include "platform/Bundle.h"

namespace vtt {

namespace {

const QByteArray kAuthorization = QByteArrayLiteral("Authorization");

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

QString infoString(const char *key)
{
    return bundleText(Bundle::main().infoValue(QString::fromLatin1(key)));
}

} // namespace

// --- token rules ------------------------------------------------------------------

bool mayCarryCredentials(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host()));
}

bool AuthInterceptor::mayCarryToken(const QUrl &url)
{
    // An empty path yields ServerBaseURL itself. Without a host in it there is no origin to match,
    // and no address gets the token.
    const QUrl base = serviceUrl(QString());
    if (!url.isValid() || !base.isValid() || base.host().isEmpty() || !sameOrigin(url, base))
        return false;
    return mayCarryCredentials(url);
}

HttpRequest AuthInterceptor::authorized(const HttpRequest &request)
{
    // An Authorization header set by the caller wins over the session's token.
    if (request.headers.contains(kAuthorization))
        return request;
    const auto token = UserSession::currentToken();
    if (!token || token->isEmpty() || !mayCarryToken(request.url))
        return request;
    HttpRequest adapted = request;
    adapted.headers.set(kAuthorization, QByteArrayLiteral("Bearer ") + token->toUtf8());
    return adapted;
}

bool AuthInterceptor::carriesSessionToken(const HttpRequest &request)
{
    const auto token = UserSession::currentToken();
    if (!token || token->isEmpty() || !mayCarryToken(request.url))
        return false;
    // Compares with the token current at the time of this call: if it changed after the request
    // was sent, the result is false.
    return request.headers.value(kAuthorization) == QByteArrayLiteral("Bearer ") + token->toUtf8();
}

HttpRequest AuthInterceptor::adapt(const HttpRequest &request)
{
    return authorized(request);
}

std::optional<HttpRequest> TokenPreservingRedirectHandler::redirect(const HttpRequest &redirected,
                                                                    const HttpRequest &proposed,
                                                                    const HttpResponse &response)
{
    (void)response;
    // The origin check matters beyond authorized's own: a hop from another origin back to the
    // service goes on without the token, which authorized alone would add.
    if (proposed.headers.contains(kAuthorization) || !sameOrigin(redirected.url, proposed.url))
        return proposed;
    return AuthInterceptor::authorized(proposed);
}

// --- the client -------------------------------------------------------------------

APIClient &APIClient::shared()
{
    static APIClient client;
    return client;
}

APIClient::APIClient()
    : m_authenticatedSession(std::make_unique<HttpSession>(makeConfiguration(), std::make_shared<AuthInterceptor>(),
                                                           std::make_shared<TokenPreservingRedirectHandler>())),
      m_anonymousSession(std::make_unique<HttpSession>(makeConfiguration()))
{
}

HttpSessionConfiguration APIClient::makeConfiguration()
{
    HttpSessionConfiguration configuration;
    configuration.idleTimeout = 180;
    configuration.resourceTimeout = 600;
    configuration.additionalHeaders = HttpHeaders{{QByteArrayLiteral("User-Agent"), userAgent().toUtf8()}};
    return configuration;
}

// --- identity ---------------------------------------------------------------------

QString bundleText(const QVariant &value)
{
    // The type is tested first because toString would also convert other values: a number 42 gives
    // an empty text, not "42".
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString userAgentFor(const QVariant &shortVersion, const QVariant &buildNumber)
{
    const auto text = [](const QVariant &value) {
        return value.typeId() == QMetaType::QString ? value.toString() : QStringLiteral("Unknown");
    };
    // A short version "2.1" with no build number gives "Vantrel Trov MacOS App v2.1(Unknown)".
    return QStringLiteral("Vantrel Trov MacOS App v") + text(shortVersion) + QStringLiteral("(") + text(buildNumber) +
           QStringLiteral(")");
}

QString versionTriple(const QString &release)
{
    // Anchored at the start only, so any suffix is ignored, and the second and third numbers are
    // optional: "6.1-rc2" captures 6 and 1, and the missing part becomes 0, giving "6.1.0".
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const auto match = numbers.match(release);
    const auto part = [&](int i) {
        const QString captured = match.captured(i);
        return captured.isEmpty() ? QStringLiteral("0") : QString::number(captured.toULongLong());
    };
    if (!match.hasMatch())
        return QStringLiteral("0.0.0");
    return part(1) + QLatin1Char('.') + part(2) + QLatin1Char('.') + part(3);
}

QUrl serviceUrl(const QString &path)
{
    // Plain text joining with no slash added: a base ending in "/api" and the path "v1" give
    // "/apiv1", so one of the two must bring the separator.
    return QUrl(AppSettings::selectedString(QStringLiteral("ServerBaseURL")) + path);
}

QString platformName()
{
    static const QString value = QStringLiteral("Linux ") + osVersionString();
    return value;
}

QString appShortVersion()
{
    static const QString value = infoString("CFBundleShortVersionString");
    return value;
}

QString appBuildNumber()
{
    static const QString value = infoString("CFBundleVersion");
    return value;
}

QString osVersionString()
{
    static const QString value = versionTriple(QSysInfo::kernelVersion());
    return value;
}

QString userAgent()
{
    // Reads the raw values instead of appShortVersion and appBuildNumber, which turn a missing
    // entry into an empty text; userAgentFor would then take it for a real value and not print
    // "Unknown".
    static const QString value = userAgentFor(Bundle::main().infoValue(QStringLiteral("CFBundleShortVersionString")),
                                              Bundle::main().infoValue(QStringLiteral("CFBundleVersion")));
    return value;
}

} // namespace vtt
