#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

#include "foundation/DefaultsKeys.h"
#include "foundation/DrawBackground.h"
#include "foundation/SessionRecords.h"
#include "foundation/StoredHotKey.h"
#include "foundation/VantrelLocalization.h"

namespace vtt {

class UserDefaults;

// How a record type is kept as JSON in the user defaults. A record provides
//   static std::optional<T> fromJson(const QJsonValue &)   and
//   QJsonValue toJson() const                               (or an optional of it),
// or specialises this template.
template <typename T>
struct JsonCoding {
    static std::optional<T> decode(const QJsonValue &value) { return T::fromJson(value); }
    static std::optional<QJsonValue> encode(const T &record) { return std::optional<QJsonValue>(record.toJson()); }
};
template <>
struct JsonCoding<QJsonValue> {
    static std::optional<QJsonValue> decode(const QJsonValue &value) { return value; }
    static std::optional<QJsonValue> encode(const QJsonValue &value) { return value; }
};
template <>
struct JsonCoding<QJsonObject> {
    static std::optional<QJsonObject> decode(const QJsonValue &value)
    {
        return value.isObject() ? std::optional<QJsonObject>(value.toObject()) : std::nullopt;
    }
    static std::optional<QJsonValue> encode(const QJsonObject &object) { return QJsonValue(object); }
};

// The application's preferences and small persistent state in the standard
// user-defaults domain. Every getter reads the defaults afresh; every setter
// writes, synchronises, and only then posts its notification (synchronously,
// on the caller's thread). Missing, mistyped or undecodable values read as
// the fallback of their key; nothing here fails towards its caller.
class ApplicationController {
public:
    ApplicationController() = delete;

    // Posted by setNewUnpresentedTrovsCount, no object.
    static constexpr const char *didUpdateNewUnpresentedTrovsCountNotificationName =
        "didUpdateNewUpnpresentedTrovsCountNotificationName";
    // Posted by setActiveImageExportPresetUID; object the identifier (QString) or none.
    static constexpr const char *exportImageSettingsChangedNotificationName = "com.trov.exportImageSettingsChanged";

    // The standard user defaults, obtained on first use and kept.
    static UserDefaults &userDefaults();

    // --- configurable hot keys: both stored numbers, or the default pair of
    // the shortcut when either is absent or not an unsigned 32-bit number
    static StoredHotKey getLatexHotKey();    // default 46 (M), 4352
    static StoredHotKey latexEditorHotKey(); // default 37 (L), 4352
    static StoredHotKey textEditorHotKey();  // default 45 (N), 4352
    static StoredHotKey openAppHotKey();     // default 31 (O), 4352
    static void setGetLatexHotKey(const StoredHotKey &hotKey);
    static void setLatexEditorHotKey(const StoredHotKey &hotKey);
    static void setTextEditorHotKey(const StoredHotKey &hotKey);
    static void setOpenAppHotKey(const StoredHotKey &hotKey);

    // --- plain accessors
    static std::optional<QString> appId();
    static bool useStagingApi();               // absent: false
    // The language under "vantrelLocalizationKey" (one of the fourteen
    // codes, else English), with its table loaded.
    static VantrelLocalization localization();
    static bool isFirstLaunch();               // absent: true
    static bool isSyncEnabled();               // absent: true
    static bool isFirstTakeScreenshotAction(); // absent: true
    static bool hideWindowOnScreenCapture();   // absent: true
    static bool popUpWindowOnNewResult();      // absent: true
    static bool alwaysOnTopInDetachedState();  // absent: true
    // None unless the stored rectangle has a positive width and height.
    static std::optional<QRectF> detachedCanvasFrame();
    static std::optional<QString> pdfExportLocation();
    // 1 grid, 2 lines, anything else dots.
    static DrawBackground::Style drawBackgroundStyle();
    // "galleryListTypeKey": 1 rendered images, 2 original images, anything else 0 (both).
    static int galleryListType();

    // --- analytics queues and image presets, JSON arrays of records. An
    // unreadable event of a queue is dropped alone; the others stay queued.
    template <typename Event = QJsonObject>
    static QList<Event> scheduledEvents()
    {
        return jsonList<Event>(DefaultsKey::scheduledEventsKey, UnreadableRecord::dropped);
    }
    template <typename Event>
    static void setScheduledEvents(const QList<Event> &events) { setJsonList(DefaultsKey::scheduledEventsKey, events); }
    template <typename Event = QJsonObject>
    static QList<Event> finishedEvents()
    {
        return jsonList<Event>(DefaultsKey::finishedEventsKey, UnreadableRecord::dropped);
    }
    template <typename Event>
    static void setFinishedEvents(const QList<Event> &events) { setJsonList(DefaultsKey::finishedEventsKey, events); }
    template <typename Preset = QJsonObject>
    static QList<Preset> imageExportPresets() { return jsonList<Preset>(DefaultsKey::imageExportPresetsKey); }
    template <typename Preset>
    static void setImageExportPresets(const QList<Preset> &presets)
    {
        setJsonList(DefaultsKey::imageExportPresetsKey, presets);
    }

    static std::optional<QString> selectedPNGImageExportPresetUID();
    static std::optional<QString> selectedTIFFImageExportPresetUID();
    // None removes the key. Posts exportImageSettingsChangedNotificationName.
    static void setActiveImageExportPresetUID(const std::optional<QString> &uid);
    // Posts didUpdateNewUnpresentedTrovsCountNotificationName.
    static void setNewUnpresentedTrovsCount(qint64 count);

    // --- life cycle
    // First-run values (application id, rollout bucket) and the registered
    // switches; run at every launch before the session is restored.
    static void registerDefaults();
    // The sign-out reset of behaviour, synchronisation and session keys.
    static void resetUserDefaults();
    // The same but for the stored session, which is another account's now:
    // what an earlier account's sign-out, cut short, left.
    static void resetUserDefaultsKeepingSession();
    // The account whose sign-out has begun to clear the session but not yet
    // emptied the store (it holds that account's data until then), and
    // whether the user asked for it (then what it had not sent is to be
    // lost, as its question said) or the service forced it (then that is
    // kept for the account); none when no sign-out is unfinished. Set and
    // removed with a synchronise; the removal only when it still names that
    // account. Stored as the bare address for a forced one, as earlier
    // versions read it, and as "(voluntary) <address>" for the user's: an
    // address never begins with "(", and an earlier version takes that
    // value for another account, whose store it clears. The user's after a
    // question that named a loss and was confirmed, "(voluntary) (lost)
    // <address>": then the copy kept aside for the account goes too.
    struct UnfinishedSignOut {
        QString email;
        bool voluntary = false;
        bool lossConfirmed = false;
    };
    static std::optional<UnfinishedSignOut> unfinishedSignOut();
    static void setUnfinishedSignOut(const QString &email, bool voluntary, bool lossConfirmed = false);
    static void removeUnfinishedSignOutAccount(const QString &email);
    // Removes the stored session keys and, through the hook below, the access
    // token of the secure store.
    static void clearStoredSession();
    // Set at wiring time by the session persistence: removes the access token
    // from the secure store. Called at the end of every clearStoredSession.
    static void setStoredTokenRemoval(std::function<void()> removal);

    // --- stored session records (JSON data; a missing, null or unreadable
    // record reads as its fallback: consent false, both local flags true,
    // no monthly or account information). Each setter synchronises.
    static SessionRecords::RemoteSettings storedRemoteSettings();
    static void setStoredRemoteSettings(const SessionRecords::RemoteSettings &settings);
    static SessionRecords::LocalSettings storedLocalSettings();
    static void setStoredLocalSettings(const SessionRecords::LocalSettings &settings);
    static std::optional<SessionRecords::WorksheetInfo> storedWorksheetInfo();
    // None stores the JSON literal null.
    static void setStoredWorksheetInfo(const std::optional<SessionRecords::WorksheetInfo> &info);
    static std::optional<SessionRecords::Info> storedUserInfo();
    static void setStoredUserInfo(const std::optional<SessionRecords::Info> &info);

    // --- JSON-coded values (any key of the register)
    // The decoded JSON document under the key; none when absent, not data or
    // not JSON.
    static std::optional<QJsonDocument> jsonDocument(QLatin1StringView key);
    // The list under the key, or empty when absent or not an array. A record
    // that does not decode empties the whole list, or is left out alone.
    enum class UnreadableRecord { emptiesTheList, dropped };
    template <typename T>
    static QList<T> jsonList(QLatin1StringView key, UnreadableRecord unreadable = UnreadableRecord::emptiesTheList)
    {
        const auto document = jsonDocument(key);
        if (!document || !document->isArray())
            return {};
        QList<T> records;
        const QJsonArray array = document->array();
        records.reserve(array.size());
        for (const QJsonValue &element : array) {
            auto record = JsonCoding<T>::decode(element);
            if (!record && unreadable == UnreadableRecord::dropped)
                continue;
            if (!record)
                return {};
            records.append(std::move(*record));
        }
        return records;
    }
    // Stores the list; when a record does not encode, the key keeps its
    // previous value. Synchronises in either case.
    template <typename T>
    static void setJsonList(QLatin1StringView key, const QList<T> &records)
    {
        QJsonArray array;
        for (const T &record : records) {
            auto value = JsonCoding<T>::encode(record);
            if (!value) {
                storeJson(key, std::nullopt);
                return;
            }
            array.append(*value);
        }
        storeJson(key, QJsonDocument(array));
    }
    // One record under the key; none when absent or undecodable.
    template <typename T>
    static std::optional<T> jsonRecord(QLatin1StringView key)
    {
        const auto document = jsonDocument(key);
        if (!document)
            return std::nullopt;
        const QJsonValue value = document->isArray() ? QJsonValue(document->array()) : QJsonValue(document->object());
        return JsonCoding<T>::decode(value);
    }
    template <typename T>
    static void setJsonRecord(QLatin1StringView key, const T &record)
    {
        const auto value = JsonCoding<T>::encode(record);
        if (!value || !(value->isObject() || value->isArray())) {
            storeJson(key, std::nullopt);
            return;
        }
        storeJson(key, value->isObject() ? QJsonDocument(value->toObject()) : QJsonDocument(value->toArray()));
    }

private:
    // Writes the compact JSON text of the document (none keeps the previous
    // value) and synchronises.
    static void storeJson(QLatin1StringView key, const std::optional<QJsonDocument> &document);
};

// The rectangle text form "{{x, y}, {width, height}}" of the detached canvas
// frame, and its lenient reader (missing numbers read as 0).
QString stringFromRect(const QRectF &rect);
QRectF rectFromString(const QString &text);

} // namespace vtt
