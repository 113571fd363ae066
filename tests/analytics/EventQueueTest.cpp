// The analytics event records, their stored JSON form and the queue in the
// user defaults.
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "AnalyticsTestSupport.h"
#include "analytics/EventStore.h"
#include "foundation/APIClient.h"

using namespace vtt;
using test::makeEvent;

namespace {

// Clears the stored queue on both sides of a test, so leftovers from an earlier run do not count
// and nothing leaks into the next one. The store is built before SetUp runs, and some tests write
// past it with storeRaw, so it has to read the defaults at call time and not keep a copy from
// construction.
class EventQueue : public ::testing::Test {
protected:
    void SetUp() override { test::clearEventQueue(); }
    void TearDown() override { test::clearEventQueue(); }
    PlistFileBasedEventStore store;
};

} // namespace

TEST(EventRecord, TypesAndKeysHaveTheirWireNames)
{
    EXPECT_EQ(name(VantrelEventType::install), "install");
    EXPECT_EQ(name(VantrelEventType::initialSignup), "initial_signup");
    EXPECT_EQ(name(VantrelEventType::customMessage), "custom_log_message");
    EXPECT_EQ(name(VantrelEventType::trovSyncFailure), "trov_sync_failure");
    // Codes run from 0 to 14. 15 and -1 lie just outside on either side and give no type.
    EXPECT_EQ(eventTypeFromCode(14), VantrelEventType::trovSyncFailure);
    EXPECT_FALSE(eventTypeFromCode(15));
    EXPECT_FALSE(eventTypeFromCode(-1));
    EXPECT_EQ(rawValue(MetadataKey::timestamp), "timestamp");
    EXPECT_EQ(rawValue(MetadataKey::dataSourceObject), "data.source.object");
    EXPECT_EQ(rawValue(MetadataKey::timeMsServerOcrApiResponse), "time_ms.server_ocr_api_response");
    EXPECT_EQ(rawValue(MetadataKey::dataDisposition), "data.disposition");
    EXPECT_EQ(metadataKeyFromRawValue(QStringLiteral("data.kind")), MetadataKey::dataKind);
    // This key does occur in event metadata further down, so metadata has to be held by plain
    // string and can carry keys that the enum lacks.
    EXPECT_FALSE(metadataKeyFromRawValue(QStringLiteral("user_email")));
}

TEST(EventRecord, DecodingWithoutPlatformVersionFillsInTheRunningSystem)
{
    const auto event = VantrelEventv2::fromJson(QJsonDocument::fromJson(
        R"({"uid":"U1","appId":"A","type":4,"platform":"mac","version":"2.9.1","metadata":{}})").object());
    // An empty metadata object is accepted, while a missing one is refused by the strict test
    // below.
    ASSERT_TRUE(event);
    EXPECT_EQ(event->type, VantrelEventType::createTrov);
    EXPECT_EQ(event->platformVersion, osVersionString());
    EXPECT_TRUE(event->metadata.isEmpty());
}

TEST(EventRecord, EncodingLeavesOutAMissingPlatformVersionAndWritesTheTypeAsANumber)
{
    VantrelEventv2 event = makeEvent(VantrelEventType::appStart, {{QStringLiteral("timestamp"), QStringLiteral("12")}});
    event.platformVersion.reset();
    const QJsonObject json = event.toJson().toObject();
    EXPECT_FALSE(json.contains("platformVersion"));
    EXPECT_TRUE(json.value("type").isDouble());
    EXPECT_EQ(json.value("type").toInt(), 3);
    // QJsonObject returns its keys sorted, so this list checks which keys exist and says nothing
    // about the order in which they were written.
    EXPECT_EQ(json.keys(), (QStringList{"appId", "metadata", "platform", "type", "uid", "version"}));
    EXPECT_EQ(json.value("metadata").toObject().value("timestamp").toString(), "12");

    // The round trip uses an event whose platform version was not reset. Decoding fills in a
    // missing one, so such an event would not come back as it was encoded.
    const VantrelEventv2 full = makeEvent(VantrelEventType::logout);
    EXPECT_EQ(VantrelEventv2::fromJson(full.toJson()), full);
}

TEST(EventRecord, StrictDecodingRefusesBrokenObjects)
{
    // One thing is wrong per entry: a type out of range, a type as text, a fractional type, no
    // uid, no metadata, a metadata value that is a number, and a platform version that is a
    // number. That last key may be absent, but when present it must be a string.
    const char *broken[] = {
        R"({"uid":"U","appId":"A","type":15,"platform":"mac","version":"1","metadata":{}})",
        R"({"uid":"U","appId":"A","type":"install","platform":"mac","version":"1","metadata":{}})",
        R"({"uid":"U","appId":"A","type":3.5,"platform":"mac","version":"1","metadata":{}})",
        R"({"appId":"A","type":3,"platform":"mac","version":"1","metadata":{}})",
        R"({"uid":"U","appId":"A","type":3,"platform":"mac","version":"1"})",
        R"({"uid":"U","appId":"A","type":3,"platform":"mac","version":"1","metadata":{"timestamp":12}})",
        R"({"uid":"U","appId":"A","type":3,"platform":"mac","platformVersion":6,"version":"1","metadata":{}})",
    };
    for (const char *json : broken)
        EXPECT_FALSE(VantrelEventv2::fromJson(QJsonDocument::fromJson(json).object())) << json;
}

TEST(EventRecord, IntValueReadsSignedDecimalsOnly)
{
    // The fallback is -7, a value that no case stores, so a refused text cannot be mistaken for a
    // parsed one. Both ends of the 64-bit range parse, and one step beyond either end gives the
    // fallback instead of wrapping or clamping.
    struct Case {
        const char *stored;
        qint64 expected;
    } cases[] = {
        {"1700000000123", 1700000000123},
        {"+42", 42},
        {"-42", -42},
        {"0", 0},
        {"9223372036854775807", 9223372036854775807LL},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", -7},
        {"-9223372036854775809", -7},
        {"1 2", -7},
        {"", -7},
        {"12a", -7},
        {"+", -7},
        {"-", -7},
        {" 12", -7},
        {"1.5", -7},
    };
    for (const Case &c : cases) {
        const VantrelEventv2 event =
            makeEvent(VantrelEventType::appStart, {{QStringLiteral("data.attempt"), QString::fromLatin1(c.stored)}});
        EXPECT_EQ(event.intValue(MetadataKey::dataAttempt, -7), c.expected) << c.stored;
    }
    // A key that is absent gives the fallback too, just like a text that does not parse.
    EXPECT_EQ(makeEvent(VantrelEventType::appStart).intValue(MetadataKey::dataAttempt, -7), -7);
}

TEST(EventRecord, TheEarlierFormHasNoPlatformVersion)
{
    const auto old = VantrelEventv1::fromJson(QJsonDocument::fromJson(
        R"({"uid":"U9","appId":"A","type":0,"platform":"mac","version":"2.0","metadata":{"k":"v"}})").object());
    ASSERT_TRUE(old);
    const VantrelEvent event(*old);
    EXPECT_TRUE(event.isV1());
    EXPECT_EQ(event.uid(), "U9");
    EXPECT_EQ(event.type(), VantrelEventType::install);
    EXPECT_FALSE(event.platformVersion());
    // Converting the earlier form leaves the version empty, unlike decoding the newer form from
    // JSON, which would fill in the running system.
    EXPECT_FALSE(event.toV2().platformVersion);
    EXPECT_FALSE(old->toJson().toObject().contains("platformVersion"));
}

TEST(EventRecord, DescriptionMasksTheEmailAddress)
{
    const VantrelEvent event(
        makeEvent(VantrelEventType::initialLogin, {{QStringLiteral("user_email"), QStringLiteral("ada.lovelace@example.com")}}));
    // The part of the address before the @ must not show up in full, while the type's wire name
    // stays readable.
    EXPECT_FALSE(event.description().contains("ada.lovelace")) << event.description().toStdString();
    EXPECT_TRUE(event.description().contains("initial_login"));
}

TEST_F(EventQueue, AddedEventsAreScheduledInOrderAndCountAtOnce)
{
    EXPECT_FALSE(store.hasEvent(VantrelEventType::install));
    const VantrelEventv2 install = makeEvent(VantrelEventType::install);
    const VantrelEventv2 start = makeEvent(VantrelEventType::appStart);
    store.addEvent(install);
    store.addEvent(start);
    // An event counts from the moment it is scheduled, with no need to be finished first.
    EXPECT_TRUE(store.hasEvent(VantrelEventType::install));
    EXPECT_FALSE(store.hasEvent(VantrelEventType::initialLogin));
    EXPECT_EQ(test::scheduledEvents(), (QList<VantrelEventv2>{install, start}));
    EXPECT_TRUE(test::finishedEvents().isEmpty());
}

TEST_F(EventQueue, FinishingKeepsOnlyTheOnceOnlyTypes)
{
    const VantrelEventv2 install = makeEvent(VantrelEventType::install);
    const VantrelEventv2 start = makeEvent(VantrelEventType::appStart);
    store.addEvent(install);
    store.addEvent(start);

    // An app start may happen many times, so finishing it removes it from the scheduled list and
    // records nothing.
    store.finishEvent(start);
    EXPECT_EQ(test::scheduledEvents(), QList<VantrelEventv2>{install});
    EXPECT_TRUE(test::finishedEvents().isEmpty());

    // An install moves from the scheduled to the finished list, which is how hasEvent still finds
    // it afterwards.
    store.finishEvent(install);
    EXPECT_TRUE(test::scheduledEvents().isEmpty());
    EXPECT_EQ(test::finishedEvents(), QList<VantrelEventv2>{install});
    EXPECT_TRUE(store.hasEvent(VantrelEventType::install)); // finished still counts
}

TEST_F(EventQueue, FinishingAnEventNoLongerScheduledChangesNothing)
{
    const VantrelEventv2 install = makeEvent(VantrelEventType::install);
    // Nothing was added, so nothing may be recorded, even though install is a type that finishing
    // normally keeps.
    store.finishEvent(install);
    EXPECT_TRUE(test::scheduledEvents().isEmpty());
    EXPECT_TRUE(test::finishedEvents().isEmpty());
    EXPECT_FALSE(store.hasEvent(VantrelEventType::install));
}

TEST_F(EventQueue, TwoEventsWithOneUidLoseOnlyTheFirst)
{
    const VantrelEventv2 first = makeEvent(VantrelEventType::logout, {}, QStringLiteral("SAME"));
    const VantrelEventv2 second = makeEvent(VantrelEventType::upgradePrompt, {}, QStringLiteral("SAME"));
    store.addEvent(first);
    store.addEvent(second);
    // Finishing looks the event up by uid and takes out the first match. With logout and
    // upgradePrompt sharing a uid, finishing the second removes the logout entry and leaves
    // upgradePrompt scheduled.
    store.finishEvent(second);
    EXPECT_EQ(test::scheduledEvents(), QList<VantrelEventv2>{second});
}

TEST_F(EventQueue, AnUndecodableEventIsDroppedAloneAndAnUnreadableListIsReplacedByTheNextWrite)
{
    // A type no build knows between two good events: only it is left out.
    test::storeRaw(DefaultsKey::scheduledEventsKey,
                   R"([{"uid":"U1","appId":"A","type":2,"platform":"mac","version":"1","metadata":{}},)"
                   R"({"uid":"U2","appId":"A","type":15,"platform":"mac","version":"1","metadata":{}},)"
                   R"({"uid":"U3","appId":"A","type":1,"platform":"mac","version":"1","metadata":{}}])");
    const QList<VantrelEventv2> kept = test::scheduledEvents();
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].uid, QStringLiteral("U1"));
    EXPECT_EQ(kept[0].type, VantrelEventType::initialLogin);
    EXPECT_EQ(kept[1].uid, QStringLiteral("U3"));
    // Here the entry that does not decode comes first, so the lookup must carry on past it to find
    // the login behind it.
    test::storeRaw(DefaultsKey::finishedEventsKey,
                   R"([{"uid":"U2","appId":"A","type":15,"platform":"mac","version":"1","metadata":{}},)"
                   R"({"uid":"U1","appId":"A","type":2,"platform":"mac","version":"1","metadata":{}}])");
    EXPECT_TRUE(store.hasEvent(VantrelEventType::initialLogin));
    ASSERT_EQ(test::finishedEvents().size(), 1);

    test::storeRaw(DefaultsKey::scheduledEventsKey, "not json");
    EXPECT_TRUE(test::scheduledEvents().isEmpty());
    const VantrelEventv2 start = makeEvent(VantrelEventType::appStart);
    // The unreadable text counts as an empty list, so this write stores a list holding just the
    // new event.
    store.addEvent(start);
    EXPECT_EQ(test::scheduledEvents(), QList<VantrelEventv2>{start});
}

TEST_F(EventQueue, StoredEventsWithoutPlatformVersionStillRead)
{
    test::storeRaw(DefaultsKey::finishedEventsKey,
                   R"([{"uid":"U","appId":"A","type":2,"platform":"mac","version":"1","metadata":{"user_email":"a@b.c"}}])");
    // Type 2 is the initial login. Entries stored without a platform version must still count, or
    // the login would look as if it had never happened.
    EXPECT_TRUE(store.hasEvent(VantrelEventType::initialLogin));
    ASSERT_EQ(test::finishedEvents().size(), 1);
    EXPECT_EQ(test::finishedEvents().front().platformVersion, osVersionString());
}
