/*
 * Stands between the software updater and the application as the updater's delegate. It supplies
 * the feed address and the version comparison, and rewrites the loaded releases before the updater
 * chooses among them. A flag set by checkForUpdates() marks a check the user asked for; the
 * rewriting reads it to lift the rollout limit, and the callbacks that report the outcome clear
 * it. The callbacks also feed the log and analytics, and hide the active flow's result window
 * ahead of update alerts.
 */
#include "settings/TrovAppUpdater.h"

#include "analytics/VantrelAnalytics.h"
#include "foundation/AppLogger.h"
#include "foundation/AppSettings.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/TextHelpers.h"
#include "platform/UserDefaults.h"

namespace vtt {

namespace {

const QString kEnclosure = QStringLiteral("enclosure");
const QString kDescription = QStringLiteral("description");
const QString kUrl = QStringLiteral("url");
const QString kUpdateURL = QStringLiteral("UpdateURL");

void log(const QString &message)
{
    AppLogger::log(message, AppLogger::UPDATE);
}

void logError(const Error &error)
{
    log(error.domain + QStringLiteral(" ") + QString::number(error.code) + QStringLiteral(": ") + error.description);
}

void sendLogMessage(VantrelAnalytics::LogLevel level, const QString &message)
{
    VantrelAnalytics::shared()->trackLogMessage(level, VantrelAnalytics::LogSource::updater, message);
}

} // namespace

VersionComparison::Order VersionComparator::compareVersion(const QString &versionA, const QString &versionB) const
{
    return numericCompare(versionA, versionB);
}

// The delegate is set before the updater starts, so that its first check already finds the feed
// address and the release filter here.
TrovAppUpdater::TrovAppUpdater(SoftwareUpdater *updater)
    : m_updater(updater ? updater : &SoftwareUpdater::shared())
{
    m_updater->setDelegate(this);
    m_updater->startUpdater();
}

// The updater holds a plain pointer to this object, so it must be cleared. A delegate that someone
// else has set since then is left in place.
TrovAppUpdater::~TrovAppUpdater()
{
    if (m_updater->delegate() == this)
        m_updater->setDelegate(nullptr);
}

// Needs an active flow, which debug builds assert. The flag is set before the check starts because
// rolloutContext() reads it once the feed has loaded.
void TrovAppUpdater::checkForUpdates()
{
    Q_ASSERT(m_activeFlow);
    m_isUserInitiatedUpdate = true;
    m_updater->checkForUpdates();
}

// --- the feed ------------------------------------------------------------------------

QString TrovAppUpdater::feedURLString(bool useStagingApi)
{
    // The chosen dictionary is a reference into this local object, which therefore has to live
    // until the address is built.
    const AppSettings::Dictionaries settings = AppSettings::dictionaries();
    const AppSettings::Dictionary &chosen = useStagingApi ? settings.staging : settings.production;
    return AppSettings::string(kUpdateURL, chosen, QString()) + QStringLiteral("/appcast.xml");
}

QString TrovAppUpdater::feedURLString()
{
    return feedURLString(ApplicationController::useStagingApi());
}

std::unique_ptr<VersionComparison> TrovAppUpdater::versionComparator()
{
    return std::make_unique<VersionComparator>();
}

// With the fallback of 100, the test "share < bucket" fails for each bucket up to 100, so a
// release without a readable share is held back from nobody.
qint64 TrovAppUpdater::rolloutShare(const QString &text)
{
    return strictDecimalInteger(text).value_or(100);
}

TrovAppUpdater::RolloutContext TrovAppUpdater::rolloutContext() const
{
    RolloutContext context;
    context.runningVersion = m_updater->host().shortVersion;
    context.bucket = ApplicationController::userDefaults().integer(QString::fromLatin1(DefaultsKey::distributionSubSetPercentageKey));
    context.userInitiated = m_isUserInitiatedUpdate;
    context.useStagingApi = ApplicationController::useStagingApi();
    // The two addresses are read only for staging, the one case in which the filter replaces them.
    if (context.useStagingApi) {
        const AppSettings::Dictionaries settings = AppSettings::dictionaries();
        context.productionUpdateURL = AppSettings::string(kUpdateURL, settings.production, QString());
        context.stagingUpdateURL = AppSettings::string(kUpdateURL, settings.staging, QString());
    }
    return context;
}

// Works on copies and returns a new list in the same order; the context carries all outside state,
// so equal arguments give equal results. A release is dropped when it lacks a download address, a
// text description or a short version, or when it cannot be rebuilt from its changed properties.
QList<AppcastItem> TrovAppUpdater::filterAppcastItems(const QList<AppcastItem> &items, const RolloutContext &context)
{
    const VersionComparator comparator;
    QString releaseNotes;
    QList<AppcastItem> result;
    for (const AppcastItem &item : items) {
        QVariantMap properties = item.propertiesDictionary();
        auto enclosure = AppcastItem::enclosure(properties);
        if (!enclosure || !enclosure->contains(kUrl))
            continue;
        const auto description = properties.constFind(kDescription);
        if (description == properties.constEnd() || description->typeId() != QMetaType::QString)
            continue;
        if (!enclosure->contains(AppcastItem::kShortVersionAttribute))
            continue;
        const QString displayVersion = enclosure->value(AppcastItem::kShortVersionAttribute);

        // Notes pile up in feed order: each newer release gets its own notes after those of the
        // newer ones listed before it. With 3.9.0 running and a feed of 3.10.0 then 3.11.0, the
        // entry for 3.11.0 shows both. The old description is read before insert() replaces the
        // value the iterator points to.
        if (comparator.compareVersion(displayVersion, context.runningVersion) == VersionComparison::Order::descending) {
            releaseNotes += QStringLiteral("<h3>") + displayVersion + QStringLiteral("</h3>\n") +
                            description->toString() + QStringLiteral("\n");
            properties.insert(kDescription, releaseNotes);
        }
        // The empty check matters because QString::replace() with an empty search text would
        // insert the staging address between all characters.
        if (context.useStagingApi && !context.productionUpdateURL.isEmpty())
            (*enclosure)[kUrl] = enclosure->value(kUrl).replace(context.productionUpdateURL, context.stagingUpdateURL);

        // Holds a release back from installations whose bucket lies above its share. With a share
        // of 25, bucket 40 is held back, while buckets 25 and 0 are not. A held-back release stays
        // in the list but gets version "0", so it ranks below a running version above 0. Staging
        // and checks the user asked for skip this.
        const qint64 share = rolloutShare(enclosure->value(QStringLiteral("percent_distribution"), QStringLiteral("100")));
        // Versions compare by number, part by part: 3.10.0 is newer than 3.9.0.
        if (comparator.compareVersion(context.runningVersion, displayVersion) == VersionComparison::Order::ascending &&
            share < context.bucket && !context.useStagingApi && !context.userInitiated)
            (*enclosure)[AppcastItem::kVersionAttribute] = QStringLiteral("0");

        // The enclosure was edited as a separate map of strings, so it is converted to variants
        // and put back; without this step the new address and version would be lost.
        QVariantMap attributes;
        for (auto it = enclosure->constBegin(); it != enclosure->constEnd(); ++it)
            attributes.insert(it.key(), it.value());
        properties.insert(kEnclosure, attributes);
        if (auto rewritten = AppcastItem::fromProperties(properties))
            result.append(std::move(*rewritten));
    }
    return result;
}

// --- the updater's callbacks ---------------------------------------------------------

void TrovAppUpdater::didFinishLoadingAppcast(Appcast &appcast)
{
    log(QStringLiteral("didFinishLoading appcast"));
    VantrelAnalytics::shared()->trackCheckNewAppVersion();
    // The list is replaced in the updater's own appcast, and the context is taken at this moment,
    // so the filter sees whether the current check was asked for by the user.
    appcast.items = filterAppcastItems(appcast.items, rolloutContext());
}

// For an automatic check the result window is left alone here; willShowModalAlert() hides it
// whatever started the check.
void TrovAppUpdater::didFindValidUpdate(const AppcastItem &item)
{
    log(QStringLiteral("didFindValidUpdate"));
    VantrelAnalytics::shared()->trackFoundNewAppVersion(item.displayVersionString());
    // Only the signed-in flow has a result window to hide.
    if (m_isUserInitiatedUpdate && hideResultWindow())
        m_isUserInitiatedUpdate = false;
}

// Clearing the flag puts the next automatic check under the rollout limit again.
void TrovAppUpdater::didNotFindUpdate()
{
    m_isUserInitiatedUpdate = false;
    log(QStringLiteral("did not find update"));
}

void TrovAppUpdater::didAbortWithError(const Error &error)
{
    m_isUserInitiatedUpdate = false;
    log(QStringLiteral("didAbortWithError"));
    logError(error);
    // The log gets each abort, but analytics only errors of the updater's own domain, and not the
    // one that says a check is already running.
    if (error.domain == SoftwareUpdater::kErrorDomain && error.code != int(SoftwareUpdateError::checkInProgress))
        sendLogMessage(VantrelAnalytics::LogLevel::error, QStringLiteral("Did abort update. Error: ") +
                                                              error.description + QStringLiteral(". Error code: ") +
                                                              QString::number(error.code));
}

// Unlike an abort, a failed download is reported to analytics whatever the error's domain.
void TrovAppUpdater::failedToDownloadUpdate(const AppcastItem &, const Error &error)
{
    log(QStringLiteral("failedToDownloadUpdate"));
    logError(error);
    sendLogMessage(VantrelAnalytics::LogLevel::error, QStringLiteral("Failed to download update. Error: ") +
                                                          error.description);
}

void TrovAppUpdater::willShowModalAlert()
{
    log(QStringLiteral("updater WillShowModalAlert"));
    hideResultWindow();
}

void TrovAppUpdater::willInstallUpdate(const AppcastItem &item)
{
    log(QStringLiteral("updater willInstallUpdate"));
    // Display version 3.10.0 with version 412 is tracked as "3.10.0(412)".
    VantrelAnalytics::shared()->trackInstallNewAppVersion(item.displayVersionString() + QStringLiteral("(") +
                                                          item.versionString() + QStringLiteral(")"));
}

void TrovAppUpdater::didExtractUpdate()
{
    log(QStringLiteral("updater didExtractUpdate"));
}

void TrovAppUpdater::userDidSkipThisVersion(const AppcastItem &item)
{
    sendLogMessage(VantrelAnalytics::LogLevel::info,
                   QStringLiteral("User did skip update to this version : display version - ") +
                       item.displayVersionString() + QStringLiteral(", version - ") + item.versionString());
}

// False without an active flow, or when the flow reports that it hid nothing; didFindValidUpdate()
// relies on this to decide whether to clear the flag.
bool TrovAppUpdater::hideResultWindow()
{
    return m_activeFlow && m_activeFlow->hideResultWindowForUpdate();
}

} // namespace vtt
