/*
 * Turns setting keys and address strings into pages opened in the browser. Addresses pass through
 * parse(), which drops unusable ones silently, before they reach the workspace; some also get the
 * signed-in user's e-mail on the way. The fixed pages come from the production settings, while the
 * organizations page is derived from the currently selected ones.
 */
#include "app/VantrelURLOpener.h"

#include <QUrl>
#include <optional>

#include "foundation/AppSettings.h"
#include "foundation/TextHelpers.h"
#include "foundation/UserSession.h"
#include "platform/Workspace.h"

namespace vtt {
namespace {

// The address as a URL; none for text that is no absolute URL.
std::optional<QUrl> parse(const QString &address)
{
    // Strict mode refuses malformed text instead of repairing it. A relative address such as
    // "terms" is valid to QUrl but has no scheme, so the second test turns it away.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QString> signedInEmail()
{
    if (const auto session = UserSession::current())
        return session->credentials().email;
    return std::nullopt;
}

void openWithEmail(const QUrl &url)
{
    Workspace::openUrl(settingExpectedEmail(url, signedInEmail()));
}

// The maker's pages are the same with the staging service.
QString productionSetting(const QString &key)
{
    return AppSettings::string(key, AppSettings::dictionaries().production, QString());
}

// The path is appended as plain text, so the setting should not end in a slash when a path is
// given.
void openPage(const QString &settingKey, const QString &path = QString())
{
    VantrelURLOpener::open(productionSetting(settingKey) + path);
}

} // namespace

void VantrelURLOpener::open(const QString &address)
{
    if (const auto url = parse(address))
        Workspace::openUrl(*url);
}

void VantrelURLOpener::openWithExpectedEmail(const QString &address)
{
    if (const auto url = parse(address))
        openWithEmail(*url);
}

void VantrelURLOpener::openTerms() { openPage(QStringLiteral("WebsiteURL"), QStringLiteral("/terms")); }

void VantrelURLOpener::openUserGuide()
{
    openPage(QStringLiteral("WebsiteURL"), QStringLiteral("/docs/trov/macos-overview"));
}

void VantrelURLOpener::openMarkdownDocs()
{
    openPage(QStringLiteral("WebsiteURL"), QStringLiteral("/docs/vantrel-markdown/overview"));
}

void VantrelURLOpener::openWebApp() { openPage(QStringLiteral("WebAppURL")); }

void VantrelURLOpener::openMarkdownRendererProject() { openPage(QStringLiteral("MarkdownRendererProjectURL")); }

void VantrelURLOpener::openOrganizations()
{
    auto url = parse(AppSettings::selectedString(QStringLiteral("UpgradeAccountURL")));
    if (!url)
        return;
    // Replaces the last path segment: "/account/upgrade/" loses its final slash, is cut to
    // "/account/", and becomes "/account/organizations". Without the chop the result would be
    // "/account/upgrade/organizations".
    QString path = url->path();
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    path = path.left(path.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral("organizations");
    // An empty path yields "organizations" with no slash in front; a URL with a host needs its
    // path to begin with one.
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    url->setPath(path);
    openWithEmail(*url);
}

} // namespace vtt
