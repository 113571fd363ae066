// The tracking operations of the analytics facade: one event per call,
// queued, then the queue is flushed.
#include "analytics/VantrelAnalytics.h"

#include <QDateTime>
#include <cmath>
#include <limits>

#include "foundation/APIClient.h"
#include "foundation/ApplicationController.h"
#include "foundation/Trov.h"
#include "foundation/TrovTimeline.h"
#include "platform/Identifiers.h"
#include "platform/MainQueue.h"

namespace vtt {

namespace {

using Metadata = QMap<MetadataKey, QString>;

double systemTime()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

QString decimal(qint64 value)
{
    return QString::number(value);
}

// The order of the tests sets the priority: an item with an origin image is "crop" even if it also
// has LaTeX or text, and LaTeX wins over text.
QString inputType(const Trov &trov)
{
    if (trov.hasOriginImage())
        return QStringLiteral("crop");
    if (trov.latex())
        return QStringLiteral("text_latex");
    if (trov.text())
        return QStringLiteral("text_markdown");
    return QStringLiteral("unknown");
}

} // namespace

// 1.2345 s becomes 1234.5 and is cut to 1234. The range checks come before the cast because
// converting an out-of-range double to an integer is undefined. The upper literal rounds to 2^63
// as a double, so the >= test also catches that first value that no longer fits.
qint64 VantrelAnalytics::milliseconds(double seconds)
{
    const double value = std::trunc(seconds * 1000.0);
    // NaN needs its own test, as it fails both comparisons below and would reach the cast. An
    // infinity passes this test and ends up at the nearest end of the range.
    if (std::isnan(value))
        return 0;
    // The largest double below 2^63, and -2^63 itself, convert exactly.
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

QString VantrelAnalytics::text(LogLevel level)
{
    switch (level) {
    case LogLevel::info: return QStringLiteral("info");
    case LogLevel::warn: return QStringLiteral("warn");
    case LogLevel::error: return QStringLiteral("error");
    case LogLevel::exception: return QStringLiteral("exception");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; the same
    // holds for the other switch-based overloads.
    return {};
}

QString VantrelAnalytics::text(LogSource source)
{
    switch (source) {
    case LogSource::webView: return QStringLiteral("webView");
    case LogSource::api: return QStringLiteral("api");
    case LogSource::network: return QStringLiteral("network");
    case LogSource::updater: return QStringLiteral("updater");
    case LogSource::screen: return QStringLiteral("screen");
    case LogSource::database: return QStringLiteral("database");
    // The texts are written out by hand and do not follow the enumerator names by one rule: this
    // one has an underscore, while "webView" keeps its capital. They are stored and sent, so
    // renaming an enumerator must not change them.
    case LogSource::imageDecode: return QStringLiteral("image_decode");
    }
    return {};
}

QString VantrelAnalytics::text(PdfTimeoutKind kind)
{
    switch (kind) {
    case PdfTimeoutKind::upload: return QStringLiteral("upload");
    case PdfTimeoutKind::conversionPolling: return QStringLiteral("conversion_polling");
    case PdfTimeoutKind::download: return QStringLiteral("download");
    case PdfTimeoutKind::userRetry: return QStringLiteral("user_retry");
    }
    return {};
}

QString VantrelAnalytics::text(TrovSyncFailureKind kind)
{
    switch (kind) {
    case TrovSyncFailureKind::updateTrov: return QStringLiteral("update_trov");
    case TrovSyncFailureKind::createTrov: return QStringLiteral("create_trov");
    case TrovSyncFailureKind::removeTrov: return QStringLiteral("remove_trov");
    case TrovSyncFailureKind::ocrFeedback: return QStringLiteral("ocr_feedback");
    }
    return {};
}

QString VantrelAnalytics::text(SourceTab source)
{
    // Everything other than original gives "ocr", so a third tab would need a branch of its own.
    // The result also serves as the suffix of the copied format's text.
    return source == SourceTab::original ? QStringLiteral("original") : QStringLiteral("ocr");
}

void VantrelAnalytics::setCurrentTime(std::function<double()> secondsSince1970)
{
    // Tracking calls on other threads may be reading the clock at the same moment.
    const std::lock_guard lock(m_clockMutex);
    m_currentTime = std::move(secondsSince1970);
}

// The clock is copied under the lock and called after its release, so a clock function that itself
// calls setCurrentTime() does not deadlock on the non-recursive mutex. A clock returning
// 1700000000.25 gives "1700000000250".
QString VantrelAnalytics::now() const
{
    std::function<double()> clock;
    {
        const std::lock_guard lock(m_clockMutex);
        clock = m_currentTime;
    }
    return decimal(milliseconds(clock ? clock() : systemTime()));
}

VantrelEventv2 VantrelAnalytics::makeEvent(VantrelEventType type, const QMap<MetadataKey, QString> &metadata,
                                           bool withBuildNumber) const
{
    VantrelEventv2 event;
    // Each event gets its own uid, which the store later uses to remove exactly this one, even
    // when several events of the same type are waiting.
    event.uid = uuidString();
    event.appId = ApplicationController::appId().value_or(QString());
    event.type = type;
    event.platform = QStringLiteral("mac");
    event.platformVersion = osVersionString();
    // With short version 2.0 and build 15 the text is "2.0(15)", without a space; without the
    // build number it is "2.0".
    event.version = withBuildNumber ? appShortVersion() + QLatin1Char('(') + appBuildNumber() + QLatin1Char(')')
                                    : appShortVersion();
    event.metadata = metadataFrom(metadata);
    return event;
}

// On the main thread the block runs before this method returns, so its effects are visible to the
// caller. From other threads it runs later, in the order in which the main queue takes it.
void VantrelAnalytics::onMainQueue(std::function<void(VantrelAnalytics &)> block)
{
    if (MainQueue::isMainThread()) {
        block(*this);
        return;
    }
    // The strong reference keeps the facade alive until the block has run. If no shared_ptr owns
    // the object any more, the block is dropped; lock() gives null there, where shared_from_this()
    // would throw.
    const auto self = weak_from_this().lock();
    if (!self)
        return;
    MainQueue::async([self, block = std::move(block)] { block(*self); });
}

// The event arrives complete, so its time is that of the tracking call and not of the later turn
// on the main queue. Adding and flushing share one block, which means the flush already sees the
// new event.
void VantrelAnalytics::queue(VantrelEventv2 event, bool flush)
{
    onMainQueue([event = std::move(event), flush](VantrelAnalytics &analytics) {
        analytics.store().addEvent(event);
        if (flush)
            analytics.sendScheduledEvents();
    });
}

void VantrelAnalytics::queueOnce(VantrelEventType type, const EventMetadata &plainMetadata)
{
    // The check and the insertion run in one main-thread block, so two calls from different
    // threads cannot both find the type missing and add it twice.
    onMainQueue([type, plainMetadata](VantrelAnalytics &analytics) {
        if (!analytics.store().hasEvent(type)) {
            // The event is built only when it is needed. It carries no timestamp, and its version
            // omits the build number.
            VantrelEventv2 event = analytics.makeEvent(type, {}, false);
            // This metadata already has text keys, so it is merged directly instead of passing
            // through the MetadataKey conversion in makeEvent().
            event.metadata.insert(plainMetadata);
            analytics.store().addEvent(event);
        }
        // The flush also runs when nothing was added, which gives events left over from failed
        // sends another try.
        analytics.sendScheduledEvents();
    });
}

void VantrelAnalytics::trackInstall()
{
    queueOnce(VantrelEventType::install, {});
}

void VantrelAnalytics::trackInitialLogin(const QString &email)
{
    // The check is by type alone: once one sign-in is recorded, a later one with a different
    // address adds nothing.
    queueOnce(VantrelEventType::initialLogin, EventMetadata{{QStringLiteral("user_email"), email}});
}

void VantrelAnalytics::trackAppStart()
{
    trackEvent(VantrelEventType::appStart);
}

void VantrelAnalytics::trackCreateTrov(const TrovTimeline &timeline, const Trov &trov)
{
    // The time comes from the timeline, not from now(). The two server timings are passed on
    // unconverted, while the other two are differences in seconds: a request from 10.0 to 10.5
    // with rendering done at 10.75 gives 500 for the response and 250 for rendering.
    const Metadata metadata{
        {MetadataKey::timestamp, decimal(milliseconds(timeline.timestamp))},
        {MetadataKey::dataRequestID, timeline.requestId},
        {MetadataKey::dataStatusCode, decimal(timeline.serverResponseStatusCode)},
        {MetadataKey::dataTrovID, trov.id},
        {MetadataKey::dataInputType, inputType(trov)},
        {MetadataKey::timeMsServerReadRequestBody, decimal(timeline.serverReadRequestBody)},
        {MetadataKey::timeMsServerOcrApiResponse, decimal(timeline.serverOcrApiResponse)},
        {MetadataKey::timeMsTrovApiResponse,
         decimal(milliseconds(timeline.requestToAPICompletedTime - timeline.requestToAPIStartTime))},
        {MetadataKey::timeMsRendering,
         decimal(milliseconds(timeline.trovRenderCompletedTime - timeline.requestToAPICompletedTime))},
    };
    queue(makeEvent(VantrelEventType::createTrov, metadata));
}

void VantrelAnalytics::trackCheckNewAppVersion()
{
    trackEvent(VantrelEventType::checkNewAppVersion);
}

void VantrelAnalytics::trackFoundNewAppVersion(const QString &version)
{
    queue(makeEvent(VantrelEventType::foundNewAppVersion,
                    {{MetadataKey::timestamp, now()}, {MetadataKey::dataFoundVersion, version}}));
}

void VantrelAnalytics::trackInstallNewAppVersion(const QString &version)
{
    // Since the event waits in the persistent list, it survives a restart and can go out with the
    // app-start flush of the next launch, still bearing the version that queued it.
    queue(makeEvent(VantrelEventType::installNewAppVersion,
                    {{MetadataKey::timestamp, now()}, {MetadataKey::dataNewAppVersion, version}}),
          false);
}

// Does not look for an earlier event of the type, so each call adds one. Types that may occur only
// once must go through queueOnce().
void VantrelAnalytics::trackEvent(VantrelEventType type)
{
    queue(makeEvent(type, {{MetadataKey::timestamp, now()}}));
}

void VantrelAnalytics::trackUpgradePrompt()
{
    trackEvent(VantrelEventType::upgradePrompt);
}

void VantrelAnalytics::trackLogout()
{
    trackEvent(VantrelEventType::logout);
}

void VantrelAnalytics::trackUpgradePromptAction(bool referrals)
{
    queue(makeEvent(VantrelEventType::upgradePromptAction,
                    {{MetadataKey::timestamp, now()},
                     {MetadataKey::dataButtonId, referrals ? QStringLiteral("403_referrals") : QStringLiteral("403_upgrade")}}));
}

void VantrelAnalytics::trackCopyToClipboard(const TrovOutputFormatV2 &format, std::optional<SourceTab> source)
{
    // A format whose key is "k", copied from the original tab, is recorded as "k_original";
    // without a source the bare key is used.
    QString formatText = format.key();
    if (source)
        formatText += QLatin1Char('_') + text(*source);
    Metadata metadata{{MetadataKey::timestamp, now()}, {MetadataKey::dataFormat, formatText}};
    // Leaving the key out for other formats matters: its presence selects the two-key shape of the
    // clipboard log entry.
    if (format.isLatexLike())
        metadata.insert(MetadataKey::dataDelimiter, format.delimiters.shortName());
    queue(makeEvent(VantrelEventType::copyToClipboard, metadata));
}

// Only the latest copy is reported, because each new pre-selection overwrites the previous one.
// The work runs on the main queue, so reading, reporting and clearing are not interleaved with
// other blocks there.
void VantrelAnalytics::trackPendingCopyToClipboard()
{
    onMainQueue([](VantrelAnalytics &analytics) {
        const auto format = analytics.preSelectedFormat();
        if (!format)
            return;
        // Already on the main thread, this call queues and flushes before it returns. The values
        // are cleared afterwards, so a second call finds no format and reports nothing.
        analytics.trackCopyToClipboard(*format, analytics.preSelectedSource());
        analytics.setPreSelectedFormat(std::nullopt);
        analytics.setPreSelectedSource(std::nullopt);
    });
}

void VantrelAnalytics::trackLogMessage(LogLevel level, LogSource source, const std::optional<QString> &message)
{
    // Level and source are stored as text, not as enum numbers; the log entry later places the
    // level at the top and the source under "data".
    queue(makeEvent(VantrelEventType::customMessage, {
                                                         {MetadataKey::timestamp, now()},
                                                         {MetadataKey::dataMessage, message.value_or(QString())},
                                                         {MetadataKey::dataLevel, text(level)},
                                                         {MetadataKey::dataSourceObject, text(source)},
                                                     }));
}

void VantrelAnalytics::trackPdfUploadTimeout(PdfTimeoutKind kind, qint64 fileSizeBytes, qint64 elapsedMilliseconds,
                                             qint64 errorCode, qint64 attempt)
{
    // Metadata holds only text, so the numbers are written in decimal; a size of 5000000 is stored
    // as "5000000" and turned back into a number when the log entry is built.
    queue(makeEvent(VantrelEventType::pdfUploadTimeout, {
                                                            {MetadataKey::timestamp, now()},
                                                            {MetadataKey::dataKind, text(kind)},
                                                            {MetadataKey::dataFileSizeBytes, decimal(fileSizeBytes)},
                                                            {MetadataKey::dataElapsedMs, decimal(elapsedMilliseconds)},
                                                            {MetadataKey::dataErrorCode, decimal(errorCode)},
                                                            {MetadataKey::dataAttempt, decimal(attempt)},
                                                        }));
}

void VantrelAnalytics::trackTrovSyncFailure(TrovSyncFailureKind kind, const QString &trovId, const QString &errorType,
                                            bool dropped)
{
    // The error type is passed through as the caller gave it, while kind and disposition come from
    // fixed texts: dropped set to true gives "dropped", false gives "retry".
    queue(makeEvent(VantrelEventType::trovSyncFailure,
                    {
                        {MetadataKey::timestamp, now()},
                        {MetadataKey::dataKind, text(kind)},
                        {MetadataKey::dataTrovID, trovId},
                        {MetadataKey::dataErrorType, errorType},
                        {MetadataKey::dataDisposition, dropped ? QStringLiteral("dropped") : QStringLiteral("retry")},
                    }));
}

} // namespace vtt
