#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>
#include <variant>

namespace vtt {

// The closed set of analytics event types. The value is the code stored in
// the queue; 0 to 2 are the account-lifecycle events sent without a token.
enum class VantrelEventType {
    install = 0,
    initialSignup = 1,
    initialLogin = 2,
    appStart = 3,
    createTrov = 4,
    checkNewAppVersion = 5,
    foundNewAppVersion = 6,
    installNewAppVersion = 7,
    upgradePrompt = 8,
    upgradePromptAction = 9,
    logout = 10,
    copyToClipboard = 11,
    customMessage = 12,
    pdfUploadTimeout = 13,
    trovSyncFailure = 14,
};

// The wire name of a type ("install", "custom_log_message", ...).
QString name(VantrelEventType type);
// The type of a stored code; none outside 0 to 14.
std::optional<VantrelEventType> eventTypeFromCode(qint64 code);
inline int code(VantrelEventType type) { return static_cast<int>(type); }
// install, initialSignup and initialLogin: sent once per installation and
// kept in the finished list once sent.
inline bool isAccountLifecycle(VantrelEventType type) { return code(type) <= 2; }

// The details of an event: text values under metadata keys.
using EventMetadata = QMap<QString, QString>;

// One analytics event as the application creates and stores it.
struct VantrelEventv2 {
    enum class MetadataKey {
        timestamp,
        dataRequestID,
        dataStatusCode,
        dataTrovID,
        dataInputType,
        timeMsServerReadRequestBody,
        timeMsServerOcrApiResponse,
        timeMsTrovApiResponse,
        timeMsRendering,
        dataFoundVersion,
        dataNewAppVersion,
        dataMessage,
        dataLevel,
        dataSourceObject,
        dataButtonId,
        dataFormat,
        dataDelimiter,
        dataKind,
        dataFileSizeBytes,
        dataElapsedMs,
        dataErrorCode,
        dataAttempt,
        dataErrorType,
        dataDisposition,
    };

    QString uid;
    QString appId;
    VantrelEventType type = VantrelEventType::install;
    QString platform;
    std::optional<QString> platformVersion;
    QString version;
    EventMetadata metadata;

    // The value under the key's raw value, if any.
    std::optional<QString> value(MetadataKey key) const;
    // That value read as a decimal integer ("+" or "-" allowed, digits only,
    // signed 64-bit range); the default otherwise.
    qint64 intValue(MetadataKey key, qint64 defaultValue) const;

    // {"uid", "appId", "type" (the code), "platform", ["platformVersion"],
    // "version", "metadata"}.
    QJsonValue toJson() const;
    // Every key but "platformVersion" is required; a missing (or null)
    // "platformVersion" reads as the running system's version.
    static std::optional<VantrelEventv2> fromJson(const QJsonValue &value);

    bool operator==(const VantrelEventv2 &) const = default;
};

using MetadataKey = VantrelEventv2::MetadataKey;

// "timestamp", "data.request_id", ... of a key, and back.
QString rawValue(MetadataKey key);
std::optional<MetadataKey> metadataKeyFromRawValue(const QString &rawValue);
// Metadata collected under keys, stored under their raw values.
EventMetadata metadataFrom(const QMap<MetadataKey, QString> &values);
// The metadata as a JSON object of strings.
QJsonObject metadataJson(const EventMetadata &metadata);

// The earlier event form, without the platform version. Nothing creates it
// any more; the sender still accepts it.
struct VantrelEventv1 {
    QString uid;
    QString appId;
    VantrelEventType type = VantrelEventType::install;
    QString platform;
    QString version;
    EventMetadata metadata;

    QJsonValue toJson() const;
    static std::optional<VantrelEventv1> fromJson(const QJsonValue &value);

    bool operator==(const VantrelEventv1 &) const = default;
};

// Either event form, as the sender handles it. Events are the same event
// when their uids are equal.
class VantrelEvent {
public:
    VantrelEvent(VantrelEventv2 event) : m_record(std::move(event)) {}
    VantrelEvent(VantrelEventv1 event) : m_record(std::move(event)) {}

    const QString &uid() const;
    VantrelEventType type() const;
    const QString &appId() const;
    const QString &platform() const;
    // Always none for the earlier form.
    std::optional<QString> platformVersion() const;
    const QString &version() const;
    const EventMetadata &metadata() const;

    bool isV1() const { return std::holds_alternative<VantrelEventv1>(m_record); }
    // The stored form (the earlier one without a platform version).
    VantrelEventv2 toV2() const;

    std::optional<QString> value(MetadataKey key) const;
    qint64 intValue(MetadataKey key, qint64 defaultValue) const;

    // For log lines: uid, type, version and metadata, with an e-mail address
    // masked.
    QString description() const;

    bool isSameEvent(const VantrelEvent &other) const { return uid() == other.uid(); }

private:
    std::variant<VantrelEventv2, VantrelEventv1> m_record;
};

// "[<description>, ...]".
QString describe(const QList<VantrelEventv2> &events);

} // namespace vtt
