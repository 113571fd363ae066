/*
 * Converts analytics events between their in-memory structs, their JSON form and log text. Reading
 * is strict: VantrelEventv1 handles the fields both forms share, VantrelEventv2 goes through it
 * and adds only the platform version, and one unusable field rejects the whole event. VantrelEvent
 * holds either form in a variant and answers the same questions for both, with the metadata
 * look-ups shared through the helpers at the top. Type codes and metadata keys are positions in
 * two name tables, which must stay in step with the enums in the header.
 */
#include "analytics/VantrelEvent.h"

#include <QJsonObject>
#include <QStringList>
#include <array>
#include <limits>

#include "foundation/APIClient.h"
#include "foundation/JsonValues.h"
#include "foundation/TextHelpers.h"

namespace vtt {

namespace {

// This key is not part of MetadataKey, so describeMetadata compares the raw text to decide what to
// mask.
const QString kUserEmail = QStringLiteral("user_email");

// Indexed by the type's code, so the order must follow VantrelEventType: customMessage is 12 and
// finds "custom_log_message". A name inserted in the middle would shift all later ones. The size
// also bounds eventTypeFromCode, so a new type needs its entry here before its stored code can be
// read back.
constexpr std::array<const char *, 15> kTypeNames{
    "install",
    "initial_signup",
    "initial_login",
    "app_start",
    "create_trov",
    "check_new_app_version",
    "found_new_app_version",
    "install_new_app_version",
    "upgrade_prompt",
    "upgrade_prompt_action",
    "logout",
    "copy_to_clipboard",
    "custom_log_message",
    "pdf_upload_timeout",
    "trov_sync_failure",
};

// Indexed by the position of the key in MetadataKey, whose enumerators carry no explicit values:
// dataMessage is the twelfth, has the value 11 and finds "data.message". The texts end up in
// stored metadata, so a changed spelling no longer finds values stored under the old one.
constexpr std::array<const char *, 24> kMetadataKeys{
    "timestamp",
    "data.request_id",
    "data.status_code",
    "data.trov_id",
    "data.input_type",
    "time_ms.server_read_request_body",
    "time_ms.server_ocr_api_response",
    "time_ms.trov_api_response",
    "time_ms.rendering",
    "data.found_version",
    "data.new_app_version",
    "data.message",
    "data.level",
    "data.source.object",
    "data.button_id",
    "data.format",
    "data.delimiter",
    "data.kind",
    "data.file_size_bytes",
    "data.elapsed_ms",
    "data.error_code",
    "data.attempt",
    "data.error_type",
    "data.disposition",
};

// A decimal integer: an optional sign, then at least one digit and nothing
// else, within the signed 64-bit range.
std::optional<qint64> decimalInteger(const QString &text)
{
    qsizetype position = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-'))) {
        negative = text.front() == QLatin1Char('-');
        position = 1;
    }
    // Catches both the empty text and a sign with nothing after it.
    if (position >= text.size())
        return std::nullopt;
    // Accumulate towards the negative end, whose magnitude is the larger one.
    constexpr qint64 minimum = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (; position < text.size(); ++position) {
        const QChar c = text.at(position);
        // A plain range test, because QChar::isDigit would also accept the digits of other
        // scripts.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int digit = c.unicode() - '0';
        // Tested before multiplying, since signed overflow is undefined. With value at
        // -922337203685477580, digit 8 gives that same number as the bound and passes, reaching
        // the minimum exactly; digit 9 gives -922337203685477579 and is refused.
        if (value < (minimum + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart: "9223372036854775808" is refused, while the
        // same digits after a minus sign are accepted.
        if (value == minimum)
            return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<QString> metadataValue(const EventMetadata &metadata, MetadataKey key)
{
    // Searching with constFind tells a missing key from one stored with an empty text.
    const auto it = metadata.constFind(rawValue(key));
    if (it == metadata.constEnd())
        return std::nullopt;
    return *it;
}

// A missing key and a text that is no integer both give the default: "250" reads as 250, "250ms"
// as the default.
qint64 metadataInteger(const EventMetadata &metadata, MetadataKey key, qint64 defaultValue)
{
    const auto text = metadataValue(metadata, key);
    if (!text)
        return defaultValue;
    return decimalInteger(*text).value_or(defaultValue);
}

std::optional<EventMetadata> decodeMetadata(const QJsonValue &value)
{
    // Checked first, because toString() below would silently turn a value that is no string into
    // an empty one.
    if (!json::isStringObject(value))
        return std::nullopt;
    EventMetadata metadata;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        metadata.insert(it.key(), it.value().toString());
    return metadata;
}

QString describeMetadata(const EventMetadata &metadata)
{
    QStringList entries;
    // QMap iterates in ascending key order, so equal metadata gives equal log text.
    for (auto it = metadata.begin(); it != metadata.end(); ++it) {
        const QString value = it.key() == kUserEmail ? maskedEmail(it.value()) : it.value();
        // Both texts go into one arg() call, which replaces in a single pass; with chained calls a
        // "%2" inside a key would itself be replaced.
        entries.append(QStringLiteral("\"%1\": \"%2\"").arg(it.key(), value));
    }
    return QLatin1Char('[') + entries.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

QString name(VantrelEventType type)
{
    // at() throws for a value outside the table, which a forced cast could produce, instead of
    // reading past the end.
    return QString::fromLatin1(kTypeNames.at(static_cast<std::size_t>(code(type))));
}

std::optional<VantrelEventType> eventTypeFromCode(qint64 code)
{
    // Compared as a 64-bit number before the cast; otherwise 4294967296 would be cut down to 0 and
    // read as install.
    if (code < 0 || code >= static_cast<qint64>(kTypeNames.size()))
        return std::nullopt;
    return static_cast<VantrelEventType>(code);
}

QString rawValue(MetadataKey key)
{
    return QString::fromLatin1(kMetadataKeys.at(static_cast<std::size_t>(key)));
}

std::optional<MetadataKey> metadataKeyFromRawValue(const QString &raw)
{
    for (std::size_t i = 0; i < kMetadataKeys.size(); ++i)
        if (raw == QLatin1String(kMetadataKeys[i]))
            return static_cast<MetadataKey>(i);
    return std::nullopt;
}

QJsonObject metadataJson(const EventMetadata &metadata)
{
    QJsonObject object;
    for (auto it = metadata.begin(); it != metadata.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

EventMetadata metadataFrom(const QMap<MetadataKey, QString> &values)
{
    EventMetadata metadata;
    // The raw values are all different, so no entry overwrites another.
    for (auto it = values.begin(); it != values.end(); ++it)
        metadata.insert(rawValue(it.key()), it.value());
    return metadata;
}

// --- VantrelEventv2

std::optional<QString> VantrelEventv2::value(MetadataKey key) const
{
    return metadataValue(metadata, key);
}

qint64 VantrelEventv2::intValue(MetadataKey key, qint64 defaultValue) const
{
    return metadataInteger(metadata, key, defaultValue);
}

QJsonValue VantrelEventv2::toJson() const
{
    // The earlier form writes the shared fields, which keeps the two layouts the same.
    QJsonObject object = VantrelEventv1{uid, appId, type, platform, version, metadata}.toJson().toObject();
    // Left out when there is none. fromJson then fills in the running system's version, so such an
    // event reads back with one.
    if (platformVersion)
        object.insert(QStringLiteral("platformVersion"), *platformVersion);
    return object;
}

std::optional<VantrelEventv2> VantrelEventv2::fromJson(const QJsonValue &value)
{
    const auto common = VantrelEventv1::fromJson(value);
    if (!common)
        return std::nullopt;
    const QJsonValue platformVersion = value.toObject().value(QStringLiteral("platformVersion"));
    // Missing, null and text are accepted; any other kind of value, such as a number, rejects the
    // event.
    if (!platformVersion.isUndefined() && !platformVersion.isNull() && !platformVersion.isString())
        return std::nullopt;
    return VantrelEventv2{common->uid,
                          common->appId,
                          common->type,
                          common->platform,
                          platformVersion.isString() ? platformVersion.toString() : osVersionString(),
                          common->version,
                          common->metadata};
}

// --- VantrelEventv1

QJsonValue VantrelEventv1::toJson() const
{
    return QJsonObject{
        {QStringLiteral("uid"), uid},
        {QStringLiteral("appId"), appId},
        {QStringLiteral("type"), code(type)},
        {QStringLiteral("platform"), platform},
        {QStringLiteral("version"), version},
        {QStringLiteral("metadata"), metadataJson(metadata)},
    };
}

std::optional<VantrelEventv1> VantrelEventv1::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto uid = json::string(object.value(QStringLiteral("uid")));
    const auto appId = json::string(object.value(QStringLiteral("appId")));
    const auto typeCode = json::integer(object.value(QStringLiteral("type")));
    const auto platform = json::string(object.value(QStringLiteral("platform")));
    const auto version = json::string(object.value(QStringLiteral("version")));
    const auto metadata = decodeMetadata(object.value(QStringLiteral("metadata")));
    if (!uid || !appId || !typeCode || !platform || !version || !metadata)
        return std::nullopt;
    // A whole number is not enough: code 15 has no type here, and the event is refused instead of
    // getting a wrong one.
    const auto type = eventTypeFromCode(*typeCode);
    if (!type)
        return std::nullopt;
    return VantrelEventv1{*uid, *appId, *type, *platform, *version, *metadata};
}

// --- VantrelEvent

const QString &VantrelEvent::uid() const
{
    // The lambda spells out its reference return type: plain auto would return a copy, and the
    // accessor would hand out a reference to a temporary. The same holds for the other accessors
    // that return references; what they return lives only as long as this event's record.
    return std::visit([](const auto &event) -> const QString & { return event.uid; }, m_record);
}

VantrelEventType VantrelEvent::type() const
{
    return std::visit([](const auto &event) { return event.type; }, m_record);
}

const QString &VantrelEvent::appId() const
{
    return std::visit([](const auto &event) -> const QString & { return event.appId; }, m_record);
}

const QString &VantrelEvent::platform() const
{
    return std::visit([](const auto &event) -> const QString & { return event.platform; }, m_record);
}

std::optional<QString> VantrelEvent::platformVersion() const
{
    if (const auto *event = std::get_if<VantrelEventv2>(&m_record))
        return event->platformVersion;
    return std::nullopt;
}

const QString &VantrelEvent::version() const
{
    return std::visit([](const auto &event) -> const QString & { return event.version; }, m_record);
}

const EventMetadata &VantrelEvent::metadata() const
{
    return std::visit([](const auto &event) -> const EventMetadata & { return event.metadata; }, m_record);
}

VantrelEventv2 VantrelEvent::toV2() const
{
    if (const auto *event = std::get_if<VantrelEventv2>(&m_record))
        return *event;
    // The earlier form does not know its platform version, so none is passed on, unlike fromJson,
    // which would put in this system's.
    const auto &old = std::get<VantrelEventv1>(m_record);
    return VantrelEventv2{old.uid, old.appId, old.type, old.platform, std::nullopt, old.version, old.metadata};
}

std::optional<QString> VantrelEvent::value(MetadataKey key) const
{
    return metadataValue(metadata(), key);
}

qint64 VantrelEvent::intValue(MetadataKey key, qint64 defaultValue) const
{
    return metadataInteger(metadata(), key, defaultValue);
}

QString VantrelEvent::description() const
{
    // One arg() call for all five texts, so a percent sign in the metadata is not taken for a
    // placeholder.
    return QStringLiteral("%1(uid: %2, type: %3, version: %4, metadata: %5)")
        .arg(isV1() ? QStringLiteral("VantrelEventv1") : QStringLiteral("VantrelEventv2"), uid(), name(type()),
             version(), describeMetadata(metadata()));
}

QString describe(const QList<VantrelEventv2> &events)
{
    QStringList parts;
    // Wrapping a copy in VantrelEvent reuses its description, and with it the masking.
    for (const VantrelEventv2 &event : events)
        parts.append(VantrelEvent(event).description());
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace vtt
