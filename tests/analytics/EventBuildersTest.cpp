// The tracking operations: the events they queue, the once-only events, the
// queued-only update event and the pending copy event.
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <thread>

#include "AnalyticsTestSupport.h"
#include "analytics/VantrelAnalytics.h"
#include "foundation/APIClient.h"
#include "foundation/Trov.h"
#include "foundation/TrovTimeline.h"
#include "support/WaitUntil.h"

using namespace vtt;
using Analytics = VantrelAnalytics;
using DT = LatexDelimiters::DelimiterType;

namespace {

// The fraction tells truncation from rounding: in milliseconds this is 1700000000123.9, which has
// to become ...123 and not ...124.
constexpr double kNow = 1700000000.1239; // seconds since 1970

// Runs the tracking calls on a real facade and store with a fixed clock and a service that holds
// every completion. An event therefore stays scheduled after its flush until the test runs its
// completion.
class EventBuilders : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::clearEventQueue();
        analytics->setCurrentTime([] { return kNow; });
    }
    void TearDown() override { test::clearEventQueue(); }

    // The one scheduled event.
    VantrelEventv2 only()
    {
        const auto events = test::scheduledEvents();
        EXPECT_EQ(events.size(), 1);
        // value(0) returns a default event when the list is empty, so a failed count leads to
        // failed comparisons and not to an out-of-range access.
        return events.value(0);
    }

    // The same object serves as both services, so sent lists the uids in sending order whatever
    // their type.
    std::shared_ptr<test::HeldAnalyticsService> held = std::make_shared<test::HeldAnalyticsService>();
    std::shared_ptr<VantrelAnalytics> analytics =
        std::make_shared<VantrelAnalytics>(held, held, std::make_shared<PlistFileBasedEventStore>());
};

// Adds the timestamp that kNow turns into, so that expected maps can be compared whole with those
// of events stamped by the clock.
EventMetadata withTime(EventMetadata metadata)
{
    metadata.insert(QStringLiteral("timestamp"), QStringLiteral("1700000000123"));
    return metadata;
}

} // namespace

TEST_F(EventBuilders, EveryEventCarriesTheCommonFields)
{
    // The app id is read from the defaults when an event is made. Removing the key further down
    // gives the next event an empty id instead of stopping it.
    UserDefaults::standard().setString(DefaultsKey::appIdKey, QStringLiteral("0123456789abcdef0123456789abcdef"));
    analytics->trackAppStart();
    const VantrelEventv2 event = only();
    // A UUID in upper case without braces, in groups of 8, 4, 4, 4 and 12 digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")).match(event.uid).hasMatch())
        << event.uid.toStdString();
    EXPECT_EQ(event.appId, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(event.type, VantrelEventType::appStart);
    EXPECT_EQ(event.platform, "mac");
    EXPECT_EQ(event.platformVersion, osVersionString());
    // Log events carry the build number in parentheses after the version. Installs and first
    // logins carry the short version alone, as the tests below check.
    EXPECT_EQ(event.version, appShortVersion() + "(" + appBuildNumber() + ")");
    EXPECT_EQ(event.metadata, withTime({}));
    EXPECT_EQ(held->sent, QStringList{event.uid}); // flushed at once

    UserDefaults::standard().removeObject(DefaultsKey::appIdKey);
    analytics->trackLogout();
    // The logout is at index 1 because the app start is still scheduled: its completion was never
    // run.
    EXPECT_EQ(test::scheduledEvents().value(1).appId, "");
}

TEST_F(EventBuilders, AnInstallIsMadeOnceButEveryCallFlushes)
{
    analytics->trackInstall();
    const VantrelEventv2 install = only();
    EXPECT_EQ(install.version, appShortVersion());
    // An install has no timestamp either, unlike the events checked with withTime().
    EXPECT_TRUE(install.metadata.isEmpty());
    ASSERT_EQ(held->completions.size(), 1);
    // takeFirst() removes the completion it runs, so the next takeFirst() belongs to the second
    // send. The failure leaves the install scheduled.
    held->completions.takeFirst()(ApiError(NetworkError::connectionLost()));

    // The scheduled install keeps a second one from being made, but the call still flushes. The
    // same uid therefore goes out twice.
    analytics->trackInstall();
    EXPECT_EQ(only(), install);
    EXPECT_EQ(held->sent, (QStringList{install.uid, install.uid}));

    held->completions.takeFirst()(std::nullopt);
    EXPECT_TRUE(test::scheduledEvents().isEmpty());
    // The queue is empty by now, so it must be the finished list that stops a third call from
    // making a new install.
    analytics->trackInstall();
    EXPECT_TRUE(test::scheduledEvents().isEmpty());
    EXPECT_EQ(test::finishedEvents(), QList<VantrelEventv2>{install});
}

TEST_F(EventBuilders, TheFirstLoginIsRecordedForTheFirstAccountOnly)
{
    analytics->trackInitialLogin(QStringLiteral("ada@example.com"));
    const VantrelEventv2 login = only();
    EXPECT_EQ(login.type, VantrelEventType::initialLogin);
    EXPECT_EQ(login.version, appShortVersion());
    EXPECT_EQ(login.metadata, (EventMetadata{{QStringLiteral("user_email"), QStringLiteral("ada@example.com")}}));
    held->completions.takeFirst()(std::nullopt);

    // A different address makes no difference. The finished login blocks any further one by its
    // type, and the first address stays on record.
    analytics->trackInitialLogin(QStringLiteral("grace@example.com"));
    EXPECT_TRUE(test::scheduledEvents().isEmpty());
    EXPECT_EQ(test::finishedEvents(), QList<VantrelEventv2>{login});
}

TEST_F(EventBuilders, AnInstalledUpdateWaitsForTheNextFlush)
{
    analytics->trackInstallNewAppVersion(QStringLiteral("3.0.0"));
    const VantrelEventv2 installed = only();
    // The version is stored bare; the "v" in front of it is added when the log entry is built.
    EXPECT_EQ(installed.metadata, withTime({{QStringLiteral("data.new_app_version"), QStringLiteral("3.0.0")}}));
    EXPECT_TRUE(held->sent.isEmpty());

    // This event is queued without a flush, so it waits for the next call that does flush. That
    // flush sends it ahead of the install, in the order the two were queued.
    analytics->trackInstall();
    ASSERT_EQ(held->sent.size(), 2);
    EXPECT_EQ(held->sent.front(), installed.uid);
}

TEST_F(EventBuilders, EventsWithFixedData)
{
    // Each row runs one tracking call and gives the type and metadata it must queue. Two flags
    // choose between texts: trackUpgradePromptAction(true) reports 403_referrals and false
    // 403_upgrade, while the last argument of trackTrovSyncFailure reports dropped for true and
    // retry for false.
    struct Case {
        const char *why;
        std::function<void(Analytics &)> track;
        VantrelEventType type;
        EventMetadata metadata; // besides the timestamp
    } cases[] = {
        {"check", [](Analytics &a) { a.trackCheckNewAppVersion(); }, VantrelEventType::checkNewAppVersion, {}},
        {"found", [](Analytics &a) { a.trackFoundNewAppVersion(QStringLiteral("3.1")); },
         VantrelEventType::foundNewAppVersion, {{"data.found_version", "3.1"}}},
        {"prompt", [](Analytics &a) { a.trackUpgradePrompt(); }, VantrelEventType::upgradePrompt, {}},
        {"logout", [](Analytics &a) { a.trackLogout(); }, VantrelEventType::logout, {}},
        {"any type", [](Analytics &a) { a.trackEvent(VantrelEventType::initialSignup); }, VantrelEventType::initialSignup, {}},
        {"upgrade", [](Analytics &a) { a.trackUpgradePromptAction(false); }, VantrelEventType::upgradePromptAction,
         {{"data.button_id", "403_upgrade"}}},
        {"referrals", [](Analytics &a) { a.trackUpgradePromptAction(true); }, VantrelEventType::upgradePromptAction,
         {{"data.button_id", "403_referrals"}}},
        {"message", [](Analytics &a) { a.trackLogMessage(Analytics::LogLevel::warn, Analytics::LogSource::imageDecode, QStringLiteral("bad png")); },
         VantrelEventType::customMessage, {{"data.message", "bad png"}, {"data.level", "warn"}, {"data.source.object", "image_decode"}}},
        {"message without text", [](Analytics &a) { a.trackLogMessage(Analytics::LogLevel::exception, Analytics::LogSource::database, std::nullopt); },
         VantrelEventType::customMessage, {{"data.message", ""}, {"data.level", "exception"}, {"data.source.object", "database"}}},
        {"pdf time-out", [](Analytics &a) { a.trackPdfUploadTimeout(Analytics::PdfTimeoutKind::conversionPolling, 2048, 61000, 0, 3); },
         VantrelEventType::pdfUploadTimeout,
         {{"data.kind", "conversion_polling"}, {"data.file_size_bytes", "2048"}, {"data.elapsed_ms", "61000"},
          {"data.error_code", "0"}, {"data.attempt", "3"}}},
        {"pdf retry", [](Analytics &a) { a.trackPdfUploadTimeout(Analytics::PdfTimeoutKind::userRetry, 1, 2, -1001, 1); },
         VantrelEventType::pdfUploadTimeout,
         {{"data.kind", "user_retry"}, {"data.file_size_bytes", "1"}, {"data.elapsed_ms", "2"}, {"data.error_code", "-1001"}, {"data.attempt", "1"}}},
        {"sync dropped", [](Analytics &a) { a.trackTrovSyncFailure(Analytics::TrovSyncFailureKind::ocrFeedback, QStringLiteral("t7"), QStringLiteral("notFound"), true); },
         VantrelEventType::trovSyncFailure,
         {{"data.kind", "ocr_feedback"}, {"data.trov_id", "t7"}, {"data.error_type", "notFound"}, {"data.disposition", "dropped"}}},
        {"sync retry", [](Analytics &a) { a.trackTrovSyncFailure(Analytics::TrovSyncFailureKind::updateTrov, QStringLiteral("t8"), QStringLiteral("timeout"), false); },
         VantrelEventType::trovSyncFailure,
         {{"data.kind", "update_trov"}, {"data.trov_id", "t8"}, {"data.error_type", "timeout"}, {"data.disposition", "retry"}}},
    };
    for (const Case &c : cases) {
        // Events stay scheduled because no completion is run, so the queue is emptied for each row
        // to let only() find exactly one.
        test::clearEventQueue();
        c.track(*analytics);
        const VantrelEventv2 event = only();
        EXPECT_EQ(event.type, c.type) << c.why;
        // The whole map is compared, so a surplus key fails as well. Numbers are stored as decimal
        // text, for example "-1001"; they become JSON numbers when the log entry is built.
        EXPECT_EQ(event.metadata, withTime(c.metadata)) << c.why;
    }
}

TEST_F(EventBuilders, CopiesNameTheFormatTheTabAndTheDelimiter)
{
    using FT = TrovOutputFormatV2::FormatType;
    // The source tab, when given, ends the format name: latex from the ocr tab is latex_ocr, while
    // mathML without a tab is plain mathml. Custom delimiters are joined by a blank, so << and >>
    // give "<< >>".
    struct Case {
        TrovOutputFormatV2 format;
        std::optional<Analytics::SourceTab> source;
        const char *format_;
        // No value means that the key must be missing, as for images and mathML. An empty text
        // means that the key must be there with an empty value, as for the default delimiters.
        std::optional<const char *> delimiter;
    } cases[] = {
        {TrovOutputFormatV2(FT::latex, LatexDelimiters(DT::Dollars)), Analytics::SourceTab::ocr, "latex_ocr", "$"},
        {TrovOutputFormatV2(FT::latexBlock, LatexDelimiters(DT::Default)), std::nullopt, "latex_block", ""},
        {TrovOutputFormatV2(FT::text, LatexDelimiters(DT::Custom, QStringLiteral("<<"), QStringLiteral(">>"))),
         std::nullopt, "text", "<< >>"},
        {TrovOutputFormatV2(FT::originImage), Analytics::SourceTab::original, "png_original", std::nullopt},
        {TrovOutputFormatV2(FT::renderedImage), Analytics::SourceTab::ocr, "png_ocr", std::nullopt},
        {TrovOutputFormatV2(FT::mathML), std::nullopt, "mathml", std::nullopt},
    };
    for (const Case &c : cases) {
        test::clearEventQueue();
        analytics->trackCopyToClipboard(c.format, c.source);
        EventMetadata expected{{QStringLiteral("data.format"), QString::fromLatin1(c.format_)}};
        if (c.delimiter)
            expected.insert(QStringLiteral("data.delimiter"), QString::fromUtf8(*c.delimiter));
        const VantrelEventv2 event = only();
        EXPECT_EQ(event.type, VantrelEventType::copyToClipboard);
        EXPECT_EQ(event.metadata, withTime(expected)) << c.format_;
    }
}

TEST_F(EventBuilders, OneShowingOfTheResultWindowReportsItsLastCopy)
{
    using FT = TrovOutputFormatV2::FormatType;
    // With no format chosen there is nothing to report, and the call must not queue an event.
    analytics->trackPendingCopyToClipboard();
    EXPECT_TRUE(test::scheduledEvents().isEmpty());

    analytics->setPreSelectedFormat(TrovOutputFormatV2(FT::latex));
    analytics->setPreSelectedSource(Analytics::SourceTab::ocr);
    // Later choices replace earlier ones, and std::nullopt clears the tab. The single event
    // therefore says tsv, with neither the earlier latex nor an _ocr ending.
    analytics->setPreSelectedFormat(TrovOutputFormatV2(FT::tsv));
    analytics->setPreSelectedSource(std::nullopt);
    analytics->trackPendingCopyToClipboard();
    EXPECT_EQ(only().metadata, withTime({{QStringLiteral("data.format"), QStringLiteral("tsv")}}));
    // Reporting also clears the choice. That is why the second call below adds nothing and the
    // count stays at 1.
    EXPECT_FALSE(analytics->preSelectedFormat());
    EXPECT_FALSE(analytics->preSelectedSource());

    analytics->trackPendingCopyToClipboard();
    EXPECT_EQ(test::scheduledEvents().size(), 1);
}

TEST_F(EventBuilders, ACreatedItemCarriesItsTimingsAndInputType)
{
    TrovTimeline timeline;
    // This event takes its time from the timeline and not from the clock, so 1700000001500 is
    // expected below and withTime() is not used.
    timeline.timestamp = 1700000001.5;
    timeline.requestId = QStringLiteral("req-9");
    timeline.serverResponseStatusCode = 200;
    timeline.serverReadRequestBody = 12;
    timeline.serverOcrApiResponse = 340;
    // The API time is completion minus start, 10.75 - 10.25 = 0.5 s, reported as 500. Rendering is
    // counted from the same completion: 10.7495 - 10.75 is -0.5 ms, which truncates to 0.
    timeline.requestToAPIStartTime = 10.25;
    timeline.requestToAPICompletedTime = 10.75;
    timeline.trovRenderCompletedTime = 10.7495; // rendering before the answer

    Trov capture;
    capture.id = QStringLiteral("t1");
    // An image size makes the input type crop, even though the parsed result holds LaTeX. The rows
    // further down leave the size out, so there the type comes from the parsed fields.
    capture.originInternalImageSize = QSizeF(40, 30);
    capture.parsed = QJsonObject{{"latex_styled", "x^2"}};
    analytics->trackCreateTrov(timeline, capture);
    EXPECT_EQ(only().metadata, (EventMetadata{
                                   {"timestamp", "1700000001500"},
                                   {"data.request_id", "req-9"},
                                   {"data.status_code", "200"},
                                   {"data.trov_id", "t1"},
                                   {"data.input_type", "crop"},
                                   {"time_ms.server_read_request_body", "12"},
                                   {"time_ms.server_ocr_api_response", "340"},
                                   {"time_ms.trov_api_response", "500"},
                                   {"time_ms.rendering", "0"},
                               }));

    // Either LaTeX key gives text_latex, also when text is present. Text alone gives
    // text_markdown, and an empty text or no result at all gives unknown.
    struct Case {
        std::optional<QJsonObject> parsed;
        const char *inputType;
    } cases[] = {
        {QJsonObject{{"latex_styled", "x^2"}, {"text", "t"}}, "text_latex"},
        {QJsonObject{{"latex", "y"}}, "text_latex"},
        {QJsonObject{{"text", "words"}}, "text_markdown"},
        {QJsonObject{{"text", ""}}, "unknown"},
        {std::nullopt, "unknown"},
    };
    // Now 10.5 - 10.75 = -0.25 s, so every row expects -250. A negative rendering time is passed
    // on and not clamped to 0.
    timeline.trovRenderCompletedTime = 10.5;
    for (const Case &c : cases) {
        test::clearEventQueue();
        Trov typed;
        typed.id = QStringLiteral("t2");
        typed.parsed = c.parsed;
        analytics->trackCreateTrov(timeline, typed);
        const VantrelEventv2 event = only();
        EXPECT_EQ(event.value(MetadataKey::dataInputType), QString::fromLatin1(c.inputType));
        EXPECT_EQ(event.value(MetadataKey::timeMsRendering), "-250");
    }
}

TEST_F(EventBuilders, EventsFromOtherThreadsAreQueuedOnTheMainThread)
{
    std::thread worker([&] {
        analytics->trackLogMessage(Analytics::LogLevel::error, Analytics::LogSource::database, QStringLiteral("off main"));
    });
    // The join shows only that the call returned. The event may be queued later on the main
    // thread, so the test waits for it instead of reading the list at once.
    worker.join();
    ASSERT_TRUE(test::waitUntil([] { return test::scheduledEvents().size() == 1; }));
    EXPECT_EQ(only().value(MetadataKey::dataMessage), "off main");
    // There is no second wait, so this holds only if the event is sent in the same step on the
    // main thread that queued it.
    EXPECT_EQ(held->sent.size(), 1);
}

TEST(AnalyticsTimes, MillisecondsAreTruncatedTowardZero)
{
    // 1999.9 ms becomes 1999. In the next line -1.5 becomes -1, where rounding down would give -2.
    EXPECT_EQ(VantrelAnalytics::milliseconds(1.9999), 1999);
    EXPECT_EQ(VantrelAnalytics::milliseconds(-0.0015), -1);
    EXPECT_EQ(VantrelAnalytics::milliseconds(0), 0);
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so these inputs
    // need results of their own: 0 for NaN, and the nearest qint64 limit for values too large or
    // too small.
    EXPECT_EQ(VantrelAnalytics::milliseconds(std::nan("")), 0);
    EXPECT_EQ(VantrelAnalytics::milliseconds(std::numeric_limits<double>::infinity()), std::numeric_limits<qint64>::max());
    EXPECT_EQ(VantrelAnalytics::milliseconds(-1e300), std::numeric_limits<qint64>::min());
}

TEST(AnalyticsShared, TheSharedFacadeCanBeReplaced)
{
    // While this object lives, shared() returns its recording facade, so code that reports through
    // the shared facade can be checked without a service.
    test::ScopedRecordingAnalytics recording;
    EXPECT_EQ(VantrelAnalytics::shared(), recording.analytics);
    VantrelAnalytics::shared()->trackLogMessage(VantrelAnalytics::LogLevel::info, VantrelAnalytics::LogSource::api,
                                                QStringLiteral("hello"));
    EXPECT_EQ(recording.messages(), QStringList{"hello"});
    // The message was recorded and not queued. The check needs an empty queue beforehand, since
    // this test does not clear it.
    EXPECT_TRUE(test::scheduledEvents().isEmpty());
}
