/*
 * Checks the typed accessors that ApplicationController puts over the user defaults: what each key
 * reads as when absent, mistyped or valid, what is made on first run, and what sign-out removes.
 * Tests usually write a raw value through defaults(), read it back through the controller, and use
 * onDisk() to see what has really reached the file. Setters that announce a change must store it
 * first, so observers are tested by reading the file during the post. Registered defaults live
 * only in memory and have to be registered again after a restart, while the application id and
 * rollout bucket are stored.
 */
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <functional>
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include "SettingsTestSupport.h"
#include "foundation/ApplicationController.h"
#include "platform/NotificationCenter.h"

using namespace vtt;
using vtt::test::SettingsTest;

namespace {

QByteArray json(const char *text) { return QByteArray(text); }

// Turns an absent string into an invalid QVariant, so the table can tell a missing value from an
// empty one.
QVariant opt(const std::optional<QString> &v) { return v ? QVariant(*v) : QVariant(); }

// Compact output has no whitespace, so documents can be compared as text. No document becomes an
// invalid QVariant.
QVariant compact(const std::optional<QJsonDocument> &d)
{
    return d ? QVariant(QString::fromUtf8(d->toJson(QJsonDocument::Compact))) : QVariant();
}

// An empty list gives the text "[]" and not an invalid QVariant, since the list accessors have no
// way to say that a key was absent.
QVariant compactList(const QList<QJsonObject> &list)
{
    QJsonArray a;
    for (const auto &o : list)
        a.append(o);
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// Records every notification posted on the default centre while it lives.
class PostedNotifications {
public:
    // The observer captures this, so the object has to stay where it is for as long as it is
    // registered.
    PostedNotifications()
    {
        m_token = NotificationCenter::defaultCenter().addObserver(
            QString(), [this](const Notification &n) { posted.append(n); });
    }
    // Removing the observer here keeps later posts from reaching a list that no longer exists,
    // even when a failed ASSERT leaves the test early.
    ~PostedNotifications() { NotificationCenter::defaultCenter().removeObserver(m_token); }
    QList<Notification> posted;

private:
    NotificationCenter::Token m_token;
};

// A record whose coding can fail, to see what the list accessors do then.
struct Probe {
    int value = 0;
    // Takes an object whose "value" is a JSON number. For example {"value":"two"} gives nullopt,
    // which is how the tests place one bad record among good ones.
    static std::optional<Probe> fromJson(const QJsonValue &v)
    {
        if (!v.isObject() || !v.toObject().value(QStringLiteral("value")).isDouble())
            return std::nullopt;
        return Probe{v.toObject().value(QStringLiteral("value")).toInt()};
    }
    std::optional<QJsonValue> toJson() const
    {
        // A negative value is the switch for a failing encode: Probe{-1} cannot be written, while
        // Probe{3} can.
        if (value < 0)
            return std::nullopt;
        return QJsonObject{{QStringLiteral("value"), value}};
    }
};

} // namespace

class ApplicationControllerTest : public SettingsTest {};

// One row per key of the register: what the key reads as when it is absent,
// when it holds a value of the wrong type and when it holds a valid value.
// The keys are spelt out here on purpose: a misspelt key in the code fails
// its row.
TEST_F(ApplicationControllerTest, EveryKeyReadsAsTheRegisterSays)
{
    using AC = ApplicationController;
    // The lambdas below keep references to this object and run later, inside the loop, so it must
    // stay the same instance throughout the test.
    UserDefaults &ud = defaults();
    // Reads the defaults directly, with the fallback given by the row. The rows pass false, so an
    // absent key that reads true can only get that from the registered defaults.
    const auto b = [&ud](const char *k, bool absent) {
        return [&ud, k, absent] { return QVariant(ud.boolean(QString::fromLatin1(k), absent)); };
    };
    const auto i = [&ud](const char *k) { return [&ud, k] { return QVariant(ud.integer(QString::fromLatin1(k))); }; };
    const auto s = [&ud](const char *k) { return [&ud, k] { return opt(ud.string(QString::fromLatin1(k))); }; };
    const auto doc = [](QLatin1StringView k) { return [k] { return compact(AC::jsonDocument(k)); }; };
    // Wraps the accessor in a lambda at the call site because it is a template with a plain-object
    // default, and turns its result into comparable text.
    const auto list = [](std::function<QList<QJsonObject>()> f) { return [f] { return compactList(f()); }; };
    const QVariant none;
    const QVariant emptyList = QStringLiteral("[]");
    const QByteArray notJson = json("{not json");

    // One table row. The reader runs three times: with the key removed, with the wrong value
    // stored and with the valid one stored. Where the expected result is an invalid QVariant, the
    // accessor has to report no value.
    struct Row {
        const char *key;
        std::function<QVariant()> read;
        QVariant absent;
        QVariant wrong, wrongReads;
        QVariant valid, validReads;
    };
    // Absent and wrong type can differ. For itemizeListsKey an absent key reads the registered
    // true, but a stored "no" hides the registered value and gives the caller's fallback, false.
    // hideWindowOnScreenCaptureKey goes through its own accessor, which returns true in both
    // cases. Valid values are chosen to differ from the other two results, so a reader that
    // ignores the stored value fails.
    const Row rows[] = {
        {"getLatexShortcutEnabledKey", b("getLatexShortcutEnabledKey", false), true, "yes", false, false, false},
        {"latexEditorShortcutEnabledKey", b("latexEditorShortcutEnabledKey", false), true, "yes", false, false, false},
        {"markdownEditorShortcutEnabledKey", b("markdownEditorShortcutEnabledKey", false), true, 1, false, false, false},
        {"openAppShortcutEnabledKey", b("openAppShortcutEnabledKey", false), true, 1, false, false, false},
        {"hideWindowOnScreenCaptureKey", AC::hideWindowOnScreenCapture, true, "no", true, false, false},
        {"popUpWindowOnNewResultKey", AC::popUpWindowOnNewResult, true, 0, true, false, false},
        {"alwaysOnTopInDetachedStateKey", AC::alwaysOnTopInDetachedState, true, 0.0, true, false, false},
        {"detachedCanvasFrameKey", [] { auto r = AC::detachedCanvasFrame(); return r ? QVariant(*r) : QVariant(); },
         none, 5, none, "{{10, 20.5}, {640, 480}}", QRectF(10, 20.5, 640, 480)},
        {"drawBackgroundStyleKey", [] { return QVariant(int(AC::drawBackgroundStyle())); }, 0, 7, 0, 2, 2},
        {"isFirstTakeScreenshotActionKey", AC::isFirstTakeScreenshotAction, true, 0, true, false, false},
        {"takePictureActionCountKey", i("takePictureActionCountKey"), 0, "many", 0, 41, 41},
        {"firstLaunchKey", AC::isFirstLaunch, true, "false", true, false, false},
        {"enhancedDiagramDataKey", b("enhancedDiagramDataKey", false), true, "no", false, false, false},
        {"itemizeListsKey", b("itemizeListsKey", false), true, "no", false, false, false},
        {"useStagingApiKey", AC::useStagingApi, false, "true", false, true, true},
        {"appIdKey", [] { return opt(AC::appId()); }, none, 17, none, "0123ABCD", "0123ABCD"},
        {"distributionSubSetPercentageKey", i("distributionSubSetPercentageKey"), 0, "lots", 0, 42, 42},
        {"accessTokenKey", s("accessTokenKey"), none, 3, none, "legacy", "legacy"},
        {"userEmailKey", s("userEmailKey"), none, true, none, "jane@vantrel.example", "jane@vantrel.example"},
        {"userSessionRemoteSettingsKey", doc(DefaultsKey::userSessionRemoteSettingsKey), none, notJson, none,
         json(R"({"a":1})"), R"({"a":1})"},
        {"userSessionLocalSettingsKey", doc(DefaultsKey::userSessionLocalSettingsKey), none, "{}", none,
         json(R"({"b":true})"), R"({"b":true})"},
        {"userSessionWorksheetInfoKey", doc(DefaultsKey::userSessionWorksheetInfoKey), none, notJson, none,
         json(R"({"c":"d"})"), R"({"c":"d"})"},
        {"userSessionUserInfoKey", doc(DefaultsKey::userSessionUserInfoKey), none, notJson, none,
         json(R"({"email":"e"})"), R"({"email":"e"})"},
        {"lastSyncUpdateDateKey", [&ud] { return QVariant(ud.real(QStringLiteral("lastSyncUpdateDateKey"))); }, 0.0,
         QByteArray("x"), 0.0, 7.25e8, 7.25e8},
        {"areTrovsRefreshedKey", b("areTrovsRefreshedKey", false), false, "yes", false, true, true},
        {"firstTrovsSycningDoneKey", b("firstTrovsSycningDoneKey", false), false, "yes", false, true, true},
        {"newUnpresentedTrovsKey", i("newUnpresentedTrovsKey"), 0, QByteArray("3"), 0, 3, 3},
        {"syncEnabledKey", AC::isSyncEnabled, true, "off", true, false, false},
        {"scheduledEventsKey", list([] { return AC::scheduledEvents(); }), emptyList, notJson, emptyList,
         json(R"([{"name":"a"}])"), R"([{"name":"a"}])"},
        {"finishedEventsKey", list([] { return AC::finishedEvents(); }), emptyList, json(R"({"name":"a"})"),
         emptyList, json(R"([{"name":"b"}])"), R"([{"name":"b"}])"},
        {"tabsPriorityKey", doc(DefaultsKey::tabsPriorityKey), none, "[1,2]", none, json("[2,1]"), "[2,1]"},
        {"formatsPriorityKey", doc(DefaultsKey::formatsPriorityKey), none, notJson, none, json(R"({"0":3})"),
         R"({"0":3})"},
        {"showOriginalImageOCRTabKey", b("showOriginalImageOCRTabKey", false), false, 1, false, true, true},
        {"showOriginalImageDataTabKey", b("showOriginalImageDataTabKey", false), false, 1, false, true, true},
        {"galleryListTypeKey", [] { return QVariant(AC::galleryListType()); }, 0, 3, 0, 1, 1},
        {"formatSettingsKey", [&ud] { auto d = ud.data(QStringLiteral("formatSettingsKey")); return d ? QVariant(*d) : QVariant(); },
         none, "text", none, QByteArray("raw"), QByteArray("raw")},
        {"imageExportPresetsKey", list([] { return AC::imageExportPresets(); }), emptyList, json("[1]"), emptyList,
         json(R"([{"uid":"p"}])"), R"([{"uid":"p"}])"},
        {"selectedPNGImageExportPresetUIDKey", [] { return opt(AC::selectedPNGImageExportPresetUID()); }, none, 1,
         none, "png-1", "png-1"},
        {"selectedTIFFImageExportPresetUIDKey", [] { return opt(AC::selectedTIFFImageExportPresetUID()); }, none, 1,
         none, "tiff-1", "tiff-1"},
        {"activeImageExportPresetUIDKey", s("activeImageExportPresetUIDKey"), none, 1, none, "p", "p"},
        {"pdfExportLocationKey", [] { return opt(AC::pdfExportLocation()); }, none, false, none, "/tmp/out",
         "/tmp/out"},
        {"shouldAskSaveEachFileKey", b("shouldAskSaveEachFileKey", false), true, "no", false, false, false},
        {"shouldShowDownloadsKey", b("shouldShowDownloadsKey", false), true, "no", false, false, false},
        {"subscribeUpdatesKey", b("subscribeUpdatesKey", false), false, "yes", false, true, true},
        {"moveToApplicationsFolderAlertSuppress", b("moveToApplicationsFolderAlertSuppress", false), false, "yes",
         false, true, true},
    };

    // Registered once, before the loop. It also stores an application id and a bucket, which is
    // why each row starts by removing its key.
    ApplicationController::registerDefaults();
    for (const Row &row : rows) {
        const QString key = QString::fromLatin1(row.key);
        SCOPED_TRACE(row.key);
        ud.removeObject(key);
        EXPECT_EQ(row.read(), row.absent) << "absent";
        ud.set(key, row.wrong);
        EXPECT_EQ(row.read(), row.wrongReads) << "wrong type";
        ud.set(key, row.valid);
        EXPECT_EQ(row.read(), row.validReads) << "valid";
        // Leaves nothing behind for the following rows, as some accessors could otherwise see a
        // value set here.
        ud.removeObject(key);
    }
}

TEST_F(ApplicationControllerTest, KeyNamesAreThoseOfTheStoredDomain)
{
    // The few keys whose rows above read through their own constant.
    EXPECT_EQ(QString(DefaultsKey::userSessionRemoteSettingsKey), QStringLiteral("userSessionRemoteSettingsKey"));
    EXPECT_EQ(QString(DefaultsKey::userSessionLocalSettingsKey), QStringLiteral("userSessionLocalSettingsKey"));
    EXPECT_EQ(QString(DefaultsKey::userSessionWorksheetInfoKey), QStringLiteral("userSessionWorksheetInfoKey"));
    EXPECT_EQ(QString(DefaultsKey::userSessionUserInfoKey), QStringLiteral("userSessionUserInfoKey"));
    EXPECT_EQ(QString(DefaultsKey::tabsPriorityKey), QStringLiteral("tabsPriorityKey"));
    EXPECT_EQ(QString(DefaultsKey::formatsPriorityKey), QStringLiteral("formatsPriorityKey"));
    // This key has no row in the table above, so its exact name is pinned here.
    EXPECT_EQ(QString(DefaultsKey::NSApplicationCrashOnExceptions), QStringLiteral("NSApplicationCrashOnExceptions"));
}

TEST_F(ApplicationControllerTest, FirstRunValuesAreMadeOnceAndKept)
{
    // The rest only means something on an empty store: an id left from before would be kept, not
    // made.
    ASSERT_TRUE(defaults().persistentKeys().isEmpty());
    ApplicationController::registerDefaults();

    const auto appId = ApplicationController::appId();
    ASSERT_TRUE(appId);
    // The id is 32 uppercase hexadecimal digits without braces or dashes. The \A and \z anchors
    // also rule out a trailing newline, which $ would let through.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\A[0-9A-F]{32}\\z")).match(*appId).hasMatch()) << appId->toStdString();
    const qint64 bucket = defaults().integer(DefaultsKey::distributionSubSetPercentageKey);
    EXPECT_GE(bucket, 1);
    EXPECT_LE(bucket, 100);
    // Both are on disk; the switches are registered only.
    {
        // A separate read of the file, so values that exist only in the live object do not count
        // as stored.
        const UserDefaults disk = onDisk();
        EXPECT_EQ(disk.string(QStringLiteral("appIdKey")), appId);
        EXPECT_EQ(disk.integer(QStringLiteral("distributionSubSetPercentageKey")), bucket);
        const QStringList stored = disk.persistentKeys();
        // Compared as sets because the order of the keys does not matter. Any switch written to
        // the file by registerDefaults() would appear here as an extra key.
        EXPECT_EQ(QSet<QString>(stored.begin(), stored.end()),
                  (QSet<QString>{QStringLiteral("appIdKey"), QStringLiteral("distributionSubSetPercentageKey")}));
    }
    EXPECT_TRUE(defaults().boolean(QStringLiteral("itemizeListsKey")));

    // Discards the in-memory state but keeps the file, so the registered values are gone until
    // registerDefaults() runs again.
    restartProcess();
    EXPECT_FALSE(defaults().boolean(QStringLiteral("itemizeListsKey"))); // registered, not stored
    ApplicationController::registerDefaults();
    // The second registration has to find the stored id and bucket and leave both alone; drawing
    // again would move an installation to another rollout group.
    EXPECT_EQ(ApplicationController::appId(), appId);
    EXPECT_EQ(defaults().integer(DefaultsKey::distributionSubSetPercentageKey), bucket);
    EXPECT_TRUE(defaults().boolean(QStringLiteral("itemizeListsKey")));
    EXPECT_TRUE(defaults().boolean(QStringLiteral("openAppShortcutEnabledKey")));
}

TEST_F(ApplicationControllerTest, RolloutBucketCoversOneToHundred)
{
    QSet<qint64> seen;
    for (int run = 0; run < 100; ++run) {
        // Without the removal the first bucket would be kept and every run would see the same
        // number.
        defaults().removeObject(DefaultsKey::distributionSubSetPercentageKey);
        ApplicationController::registerDefaults();
        const qint64 bucket = defaults().integer(DefaultsKey::distributionSubSetPercentageKey);
        ASSERT_GE(bucket, 1);
        ASSERT_LE(bucket, 100);
        seen.insert(bucket);
    }
    // With 100 even draws from 100 buckets, the expected number of different ones is 100 * (1 -
    // 0.99^100), about 63. The limit of 40 leaves wide room for chance.
    EXPECT_GT(seen.size(), 40); // about 63 expected; a constant or narrow draw would show
    // A stored bucket, or a mistyped application id, are handled once.
    defaults().setInteger(DefaultsKey::distributionSubSetPercentageKey, 57);
    // An id of the wrong type counts as none, so the next registration replaces the 5 with a fresh
    // 32-character id. The valid bucket 57 stays.
    defaults().setInteger(DefaultsKey::appIdKey, 5);
    ApplicationController::registerDefaults();
    EXPECT_EQ(defaults().integer(DefaultsKey::distributionSubSetPercentageKey), 57);
    ASSERT_TRUE(ApplicationController::appId());
    EXPECT_EQ(ApplicationController::appId()->size(), 32);
}

TEST_F(ApplicationControllerTest, DetachedCanvasFrameNeedsAPositiveSize)
{
    // Negative origins and exponents are accepted, so 2e2 reads as 200. The size decides: a width
    // of 0 or a height of -4 gives no frame at all, not an empty or flipped one.
    const std::pair<const char *, std::optional<QRectF>> cases[] = {
        {"{{10, 20}, {300, 400}}", QRectF(10, 20, 300, 400)},
        {"{{-1.5, 2e2}, {300.25, 400}}", QRectF(-1.5, 200, 300.25, 400)},
        {"{{10, 20}, {0, 400}}", std::nullopt},
        {"{{10, 20}, {300, -4}}", std::nullopt},
        {"{{10, 20}, {300}}", std::nullopt}, // the missing height reads as 0
        {"", std::nullopt},
        {"frame", std::nullopt},
    };
    for (const auto &[text, rect] : cases) {
        defaults().setString(DefaultsKey::detachedCanvasFrameKey, QString::fromLatin1(text));
        EXPECT_EQ(ApplicationController::detachedCanvasFrame(), rect) << text;
    }
    const QRectF frame(12.5, -30, 640, 480.75);
    // The exact text matters, because it is the stored format: whole numbers have no decimal part,
    // and a comma with one space separates the values.
    EXPECT_EQ(stringFromRect(frame), QStringLiteral("{{12.5, -30}, {640, 480.75}}"));
    // Writing and reading back must give the same rectangle, fractions and negative origin
    // included.
    EXPECT_EQ(rectFromString(stringFromRect(frame)), frame);
}

TEST_F(ApplicationControllerTest, StylesOutsideTheirRangeReadAsTheFirst)
{
    // Only 0 to 2 name a style, and anything else reads as dots. The number is converted before
    // that check: the string "2" gives 2, 2.9 is cut to 2, and true counts as 1.
    const std::pair<QVariant, DrawBackground::Style> styles[] = {
        {0, DrawBackground::Style::dots}, {1, DrawBackground::Style::grid}, {2, DrawBackground::Style::lines},
        {3, DrawBackground::Style::dots}, {-1, DrawBackground::Style::dots}, {7, DrawBackground::Style::dots},
        {"2", DrawBackground::Style::lines}, {2.9, DrawBackground::Style::lines}, {true, DrawBackground::Style::grid},
    };
    for (const auto &[stored, style] : styles) {
        defaults().set(DefaultsKey::drawBackgroundStyleKey, stored);
        EXPECT_EQ(ApplicationController::drawBackgroundStyle(), style) << stored.toString().toStdString();
    }
    // The gallery type follows the same rule: 0, 1 and 2 pass through, while 3 and -2 read as 0.
    for (const auto &[stored, type] : {std::pair{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-2, 0}}) {
        defaults().setInteger(DefaultsKey::galleryListTypeKey, stored);
        EXPECT_EQ(ApplicationController::galleryListType(), type) << stored;
    }
}

TEST_F(ApplicationControllerTest, UndecodableListsReadEmptyAndStayUntouchedButAQueueKeepsItsReadableEvents)
{
    // The explicit length is needed for bytes that are not plain text. It counts two control
    // bytes, 18 characters and the literal's closing zero, 21 in all.
    const QByteArray garbage("\x01\x02 not an event list", 21);
    defaults().setData(DefaultsKey::scheduledEventsKey, garbage);
    EXPECT_TRUE(ApplicationController::scheduledEvents().isEmpty());
    EXPECT_TRUE(ApplicationController::scheduledEvents<Probe>().isEmpty());
    // Reading must not repair or clear the key: bytes that cannot be decoded stay as they were
    // until something is written.
    EXPECT_EQ(defaults().data(DefaultsKey::scheduledEventsKey), garbage);

    // One event that does not decode is dropped alone; the rest of the queue stays.
    defaults().setData(DefaultsKey::finishedEventsKey, json(R"([{"value":1},{"value":"two"},{"value":3}])"));
    const auto finished = ApplicationController::finishedEvents<Probe>();
    // Of the three stored events, the one with "two" fails in Probe::fromJson. The others keep
    // their order, so 1 is followed by 3.
    ASSERT_EQ(finished.size(), 2);
    EXPECT_EQ(finished[0].value, 1);
    EXPECT_EQ(finished[1].value, 3);
    // The same bytes give three entries here, since each one is a valid JSON object. The loss
    // above comes from the record type, not from the stored data.
    EXPECT_EQ(ApplicationController::finishedEvents().size(), 3); // as plain objects it reads
    defaults().setData(DefaultsKey::scheduledEventsKey, json(R"([{"value":"one"},{"value":2}])"));
    ASSERT_EQ(ApplicationController::scheduledEvents<Probe>().size(), 1);
    // A bad event at the head of the queue must not block the ones behind it.
    EXPECT_EQ(ApplicationController::scheduledEvents<Probe>()[0].value, 2);
    // Other lists still read empty when one record does not decode.
    defaults().setData(DefaultsKey::imageExportPresetsKey, json(R"([{"value":1},{"value":"two"}])"));
    // Presets are all or nothing: the valid first record is dropped together with the bad second
    // one, unlike in the event queues.
    EXPECT_TRUE(ApplicationController::imageExportPresets<Probe>().isEmpty());

    // The next write replaces the bytes and is on disk at once.
    ApplicationController::setScheduledEvents(QList<Probe>{{1}, {2}});
    const auto events = ApplicationController::scheduledEvents<Probe>();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[1].value, 2);
    // The file is read without a synchronize() call in the test, so the setter itself has to
    // flush.
    EXPECT_EQ(onDisk().data(QStringLiteral("scheduledEventsKey")), json(R"([{"value":1},{"value":2}])"));

    // A record that does not encode leaves the previous list in place.
    ApplicationController::setScheduledEvents(QList<Probe>{{3}, {-1}});
    EXPECT_EQ(ApplicationController::scheduledEvents<Probe>().size(), 2);
    // The rejected list also has two entries, so the size alone would not show which list is
    // stored. The first value is 1 for the old list and 3 for the rejected one.
    EXPECT_EQ(ApplicationController::scheduledEvents<Probe>()[0].value, 1);

    ApplicationController::setImageExportPresets(QList<QJsonObject>{QJsonObject{{QStringLiteral("uid"), QStringLiteral("a")}}});
    EXPECT_EQ(onDisk().data(QStringLiteral("imageExportPresetsKey")), json(R"([{"uid":"a"}])"));
    ApplicationController::setFinishedEvents(QList<QJsonObject>{});
    // An empty list is stored as "[]" and does not remove the key.
    EXPECT_EQ(defaults().data(DefaultsKey::finishedEventsKey), json("[]"));
}

TEST_F(ApplicationControllerTest, ActivePresetIsStoredThenAnnounced)
{
    PostedNotifications seen;
    // Starts without a value, so an observer that was never called is not mistaken for one that
    // saw the key missing.
    std::optional<bool> storedWhenPosted;
    // Opens the file from inside the post. If the setter announced first and saved afterwards, an
    // observer reading the settings would still get the old preset.
    auto token = NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(ApplicationController::exportImageSettingsChangedNotificationName),
        [&](const Notification &) { storedWhenPosted = onDisk().contains(QStringLiteral("activeImageExportPresetUIDKey")); });

    ApplicationController::setActiveImageExportPresetUID(QStringLiteral("preset-7"));
    EXPECT_EQ(defaults().string(QStringLiteral("activeImageExportPresetUIDKey")), QStringLiteral("preset-7"));
    EXPECT_EQ(storedWhenPosted, true);
    ASSERT_EQ(seen.posted.size(), 1);
    EXPECT_EQ(seen.posted[0].name, QStringLiteral("com.trov.exportImageSettingsChanged"));
    // The new identifier travels as the notification's object, so observers need not look it up.
    EXPECT_EQ(seen.posted[0].object, QVariant(QStringLiteral("preset-7")));

    // Passing nullopt removes the key instead of storing an empty string, and is announced like
    // any other change, with an invalid object.
    ApplicationController::setActiveImageExportPresetUID(std::nullopt);
    EXPECT_FALSE(defaults().contains(QStringLiteral("activeImageExportPresetUIDKey")));
    EXPECT_EQ(storedWhenPosted, false); // removed from the file before the post
    ASSERT_EQ(seen.posted.size(), 2);
    EXPECT_EQ(seen.posted[1].name, QStringLiteral("com.trov.exportImageSettingsChanged"));
    EXPECT_FALSE(seen.posted[1].object.isValid());
    // The lambda refers to locals of this test, so it has to be removed before they go out of
    // scope.
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(ApplicationControllerTest, UnpresentedCountIsStoredThenAnnounced)
{
    PostedNotifications seen;
    ApplicationController::setNewUnpresentedTrovsCount(4);
    // The count is saved by the setter itself, without a synchronize() call here.
    EXPECT_EQ(onDisk().integer(QStringLiteral("newUnpresentedTrovsKey")), 4);
    ASSERT_EQ(seen.posted.size(), 1);
    // The name is matched as text, so its spelling has to stay exactly as it is for observers to
    // be found.
    EXPECT_EQ(seen.posted[0].name, QStringLiteral("didUpdateNewUpnpresentedTrovsCountNotificationName"));
    // The notification carries neither the count nor any other detail; a receiver has to read the
    // number from the defaults.
    EXPECT_FALSE(seen.posted[0].object.isValid());
    EXPECT_TRUE(seen.posted[0].userInfo.isEmpty());
}

TEST_F(ApplicationControllerTest, SignOutResetRemovesExactlyItsKeys)
{
    // Together with the list below this is the contract of the reset. A new key belongs in one of
    // the two lists, depending on whether it should survive a sign-out.
    const QStringList removed = {
        "checkUpdatesAutomaticallyKey", "takePictureActionCountKey", "twitterTokenKeyKey", "twitterTokenSecretKey",
        "subscribeUpdatesKey", "syncEnabledKey", "newUnpresentedTrovsKey", "firstTrovsSycningDoneKey",
        "showDebugLatencyKey", "useStagingApiKey", "moveToApplicationsFolderAlertSuppress", "areTrovsRefreshedKey",
        "detachedCanvasFrameKey",
        // the stored session
        "userEmailKey", "accessTokenKey", "userSessionRemoteSettingsKey", "userSessionLocalSettingsKey",
        "lastSyncUpdateDateKey", "userSessionWorksheetInfoKey", "userSessionUserInfoKey",
        // behaviour
        "tabsPriorityKey", "formatsPriorityKey", "formatSettingsKey", "enhancedDiagramDataKey", "itemizeListsKey",
        "galleryListTypeKey", "shouldAskSaveEachFileKey", "shouldShowDownloadsKey", "pdfExportLocationKey",
        // the updater's skipped release
        "SUSkippedVersion"};
    // Shortcuts, window behaviour, the installation's id and bucket, the event queues and the
    // export presets outlive the session.
    const QStringList kept = {
        "getLatexHotKeyKey", "getLatexHotKeyModifiersKey", "latexEditorHotKeyKey", "latexEditorHotKeyModifiersKey",
        "textEditorHotKeyKey", "textEditorHotKeyModifiersKey", "openAppHotKeyKey", "openAppHotKeyModifiersKey",
        "getLatexShortcutEnabledKey", "latexEditorShortcutEnabledKey", "markdownEditorShortcutEnabledKey",
        "openAppShortcutEnabledKey", "hideWindowOnScreenCaptureKey", "popUpWindowOnNewResultKey",
        "alwaysOnTopInDetachedStateKey", "drawBackgroundStyleKey", "isFirstTakeScreenshotActionKey", "firstLaunchKey",
        "appIdKey", "distributionSubSetPercentageKey", "vantrelLocalizationKey", "scheduledEventsKey",
        "finishedEventsKey", "showOriginalImageOCRTabKey", "showOriginalImageDataTabKey", "imageExportPresetsKey",
        "selectedPNGImageExportPresetUIDKey", "selectedTIFFImageExportPresetUIDKey", "activeImageExportPresetUIDKey",
        "NSApplicationCrashOnExceptions"};

    ApplicationController::registerDefaults();
    // Stores a value under every key, so a missing one afterwards was really removed. Switches get
    // the opposite of their usual value where it is checked later: syncEnabledKey matches
    // "Enabled" and is stored false, so reading true after the reset proves that it is gone.
    for (const QString &key : removed + kept)
        defaults().set(key, key == QLatin1String("useStagingApiKey") ? QVariant(true)
                            : key.contains(QLatin1String("Enabled")) || key.contains(QLatin1String("Data"))
                                ? QVariant(false)
                                : QVariant(13));
    defaults().setBool(QStringLiteral("enhancedDiagramDataKey"), false);
    // Puts the full set on disk first, so the checks at the end compare against a file that did
    // hold every key.
    defaults().synchronize();

    // The secure-store hook runs in the middle of the reset: after the first
    // group is gone and before the behaviour keys are removed.
    int tokenRemovals = 0;
    // The checks inside run during resetUserDefaults() and fix its order: the staging switch and
    // the session are already removed, while tabsPriorityKey still holds its 13.
    ApplicationController::setStoredTokenRemoval([&] {
        ++tokenRemovals;
        EXPECT_FALSE(defaults().contains(QStringLiteral("useStagingApiKey")));
        EXPECT_FALSE(defaults().contains(QStringLiteral("userSessionUserInfoKey")));
        EXPECT_EQ(defaults().integer(QStringLiteral("tabsPriorityKey")), 13);
    });
    // Created after the setup, so only posts made by the reset itself would be recorded.
    PostedNotifications seen;
    ApplicationController::resetUserDefaults();
    // The hook refers to a local counter and would outlive it if it stayed installed.
    ApplicationController::setStoredTokenRemoval({});

    EXPECT_EQ(tokenRemovals, 1);
    // The reset is silent. Even removing newUnpresentedTrovsKey posts nothing, although its setter
    // would announce a change.
    EXPECT_TRUE(seen.posted.isEmpty());
    const UserDefaults disk = onDisk();
    for (const QString &key : removed)
        EXPECT_FALSE(disk.contains(key)) << key.toStdString();
    for (const QString &key : kept)
        EXPECT_TRUE(disk.contains(key)) << key.toStdString();
    // All kept keys are present, so an equal count means that the file holds nothing else: no key
    // missed by both lists, and no registered default written out by the reset.
    EXPECT_EQ(disk.persistentKeys().size(), kept.size());

    // Registered defaults come back; the staging switch is off again.
    EXPECT_TRUE(defaults().boolean(QStringLiteral("enhancedDiagramDataKey")));
    EXPECT_TRUE(defaults().boolean(QStringLiteral("shouldShowDownloadsKey")));
    EXPECT_FALSE(ApplicationController::useStagingApi());
    // Stored as false above and removed by the reset, so the accessor is back at its default of
    // true.
    EXPECT_TRUE(ApplicationController::isSyncEnabled());
    // The shortcut flags are still the stored false, not the registered true.
    EXPECT_FALSE(defaults().boolean(QStringLiteral("getLatexShortcutEnabledKey")));
}

TEST_F(ApplicationControllerTest, ClearingTheStoredSessionLeavesTheRest)
{
    const QStringList session = {"userEmailKey", "accessTokenKey", "userSessionRemoteSettingsKey",
                                 "userSessionLocalSettingsKey", "lastSyncUpdateDateKey",
                                 "userSessionWorksheetInfoKey", "userSessionUserInfoKey"};
    // Strings are enough here, even for keys that normally hold data or a number: only their
    // presence is checked.
    for (const QString &key : session)
        defaults().setString(key, QStringLiteral("x"));
    defaults().setBool(QStringLiteral("useStagingApiKey"), true);

    ApplicationController::clearStoredSession(); // no hook set: nothing else happens
    int removals = 0;
    ApplicationController::setStoredTokenRemoval([&] { ++removals; });
    // The session was already cleared by the call above, yet the hook still has to run, so the
    // secure store is cleaned even when no session keys are left.
    ApplicationController::clearStoredSession();
    ApplicationController::setStoredTokenRemoval({});

    EXPECT_EQ(removals, 1);
    const UserDefaults disk = onDisk();
    for (const QString &key : session)
        EXPECT_FALSE(disk.contains(key)) << key.toStdString();
    // Shows the difference from the full reset, which removes the staging switch as well.
    EXPECT_TRUE(disk.boolean(QStringLiteral("useStagingApiKey")));
}

TEST_F(ApplicationControllerTest, HotKeysAreBothStoredNumbersOrTheDefaultPair)
{
    // Ties the two keys of one shortcut to its accessors and default pair, so the same cases run
    // against all four. The function pointers also catch an accessor wired to another shortcut's
    // keys.
    struct Shortcut {
        const char *codeKey, *modifiersKey;
        StoredHotKey (*read)();
        void (*write)(const StoredHotKey &);
        StoredHotKey fallback;
    };
    const Shortcut shortcuts[] = {
        {"getLatexHotKeyKey", "getLatexHotKeyModifiersKey", ApplicationController::getLatexHotKey,
         ApplicationController::setGetLatexHotKey, {46, 4352}},
        {"latexEditorHotKeyKey", "latexEditorHotKeyModifiersKey", ApplicationController::latexEditorHotKey,
         ApplicationController::setLatexEditorHotKey, {37, 4352}},
        {"textEditorHotKeyKey", "textEditorHotKeyModifiersKey", ApplicationController::textEditorHotKey,
         ApplicationController::setTextEditorHotKey, {45, 4352}},
        {"openAppHotKeyKey", "openAppHotKeyModifiersKey", ApplicationController::openAppHotKey,
         ApplicationController::setOpenAppHotKey, {31, 4352}},
    };
    // Values to store under the two keys. An invalid QVariant stands for a key without a number.
    struct Stored { QVariant code, modifiers; std::optional<StoredHotKey> reads; }; // none: the default pair
    // A pair counts only if both parts are whole numbers that fit 32 unsigned bits: 4294967295 is
    // accepted, 4294967296 and -1 are not. Zero is a real value and does not mean unset. This is
    // stricter than the style keys: 12.0 passes as 12, but 12.5, the string "12" and true all
    // bring back the default pair.
    const Stored cases[] = {
        {QVariant(), QVariant(), std::nullopt},
        {12, QVariant(), std::nullopt}, // a lone key code is not mixed with the default mask
        {QVariant(), 768, std::nullopt},
        {12, 768, StoredHotKey{12, 768}},
        {0, 0, StoredHotKey{0, 0}},
        {qint64(4294967295LL), 256, StoredHotKey{4294967295u, 256}},
        {qint64(4294967296LL), 256, std::nullopt},
        {-1, 256, std::nullopt},
        {"12", 256, std::nullopt},
        {12.0, 256.0, StoredHotKey{12, 256}},
        {12.5, 256, std::nullopt},
        {true, 256, std::nullopt},
    };
    for (const Shortcut &s : shortcuts) {
        for (const Stored &c : cases) {
            SCOPED_TRACE(std::string(s.codeKey) + " " + c.code.toString().toStdString() + "/" + c.modifiers.toString().toStdString());
            // Both keys are set in every pass, so nothing carries over from the case before.
            defaults().set(QString::fromLatin1(s.codeKey), c.code);
            defaults().set(QString::fromLatin1(s.modifiersKey), c.modifiers);
            const StoredHotKey read = s.read();
            const StoredHotKey expected = c.reads.value_or(s.fallback);
            // Compared field by field, so a failure shows which half is wrong. Mixing a stored
            // code with a default mask would fail in only one of them.
            EXPECT_EQ(read.carbonKeyCode, expected.carbonKeyCode);
            EXPECT_EQ(read.carbonModifiers, expected.carbonModifiers);
        }
        // A key code of 0 has to survive writing and reading; treating it as empty would lose the
        // shortcut and return the default pair.
        s.write(StoredHotKey{0, 2560});
        const UserDefaults disk = onDisk();
        EXPECT_EQ(disk.integer(QString::fromLatin1(s.codeKey)), 0);
        EXPECT_EQ(disk.integer(QString::fromLatin1(s.modifiersKey)), 2560);
        EXPECT_EQ(s.read(), (StoredHotKey{0, 2560}));
    }
}
