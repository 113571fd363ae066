/*
 * Converts session records to and from JSON, and maps plan and MFA method names to enum values.
 * Decoding runs from fromJson or decode into decodeRecord, which hands a Reader and a default
 * record to a function that reads the keys. The Reader holds the first error and looks up nothing
 * after it, so those functions can read key after key without checking. fromJson reduces a failure
 * to none, while Info::decode returns the error. Each toJson must use the same keys as its reading
 * counterpart, or stored records no longer read back.
 */
#include "foundation/SessionRecords.h"

#include "foundation/JsonValues.h"
#include "foundation/MFAMethod.h"

#include <cmath>
#include <limits>

namespace vtt {

// Matching ignores case, so "TOTP" gives authenticatorApp; an absent or unknown name gives none,
// not an error.
std::optional<MFAMethod> mfaMethodFromName(const std::optional<QString> &name)
{
    if (!name)
        return std::nullopt;
    const QString lower = name->toLower();
    if (lower == QLatin1String("email"))
        return MFAMethod::email;
    if (lower == QLatin1String("totp"))
        return MFAMethod::authenticatorApp;
    if (lower == QLatin1String("backup_codes"))
        return MFAMethod::backupCodes;
    return std::nullopt;
}

namespace SessionRecords {

namespace {

// `problem` completes the sentence: "email" with "is not a String" gives: The value for "email" is
// not a String.
Error decodingError(const QString &key, const QString &problem)
{
    Error error;
    error.domain = QStringLiteral("vtt.JSONDecoding");
    error.code = 1;
    error.description = QStringLiteral("The value for \"%1\" %2.").arg(key, problem);
    return error;
}

std::optional<bool> boolean(const QJsonValue &value)
{
    // Without this check toBool() would quietly turn a number or a string into false.
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

// Integers only: a fractional number, or one beyond the range a double holds
// exactly, does not fit an Int.
std::optional<qint64> integer(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // 3.5 is refused because trunc gives 3, while 12.0 passes as 12; NaN fails too, as it never
    // equals itself. The limit, 2^53, is itself accepted, and it also keeps the cast below within
    // qint64.
    if (std::trunc(number) != number || std::fabs(number) > 9007199254740992.0)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// Reads one key of an object under the rules of a strict decoder. Required
// keys must be present and not null; an optional key that is absent or null
// reads as none. Any value of another type is an error.
class Reader {
public:
    // Keeps only a reference, so the object must outlive the Reader.
    explicit Reader(const QJsonObject &object) : m_object(object) {}

    // The first failure, or none so far. Once it is set, lookup gives Undefined for the remaining
    // keys, so later problems do not replace it.
    std::optional<Error> error;

    // The false returned on failure is a placeholder: `error` is set by then, and decodeRecord
    // discards the record. requiredString and requiredInt do the same with an empty string and 0.
    bool requiredBool(const char *key) { return optionalBool(key, true).value_or(false); }
    std::optional<bool> optionalBool(const char *key, bool required = false)
    {
        return read(key, required, boolean, "is not a Bool");
    }
    QString requiredString(const char *key) { return optionalString(key, true).value_or(QString()); }
    std::optional<QString> optionalString(const char *key, bool required = false)
    {
        return read(key, required, json::string, "is not a String");
    }
    qint64 requiredInt(const char *key) { return optionalInt(key, true).value_or(0); }
    std::optional<qint64> optionalInt(const char *key, bool required = false)
    {
        return read(key, required, integer, "is not an Int");
    }

private:
    // None for an absent or null value; a value `convert` refuses records
    // `problem` (unless an earlier key already failed).
    template <typename T>
    std::optional<T> read(const char *key, bool required, std::optional<T> (*convert)(const QJsonValue &),
                          const char *problem)
    {
        const QJsonValue value = lookup(key, required);
        // Undefined stands for an absent optional key, a missing required key or an earlier
        // failure; in the last two cases lookup leaves `error` set, so returning none hides
        // nothing.
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        std::optional<T> converted = convert(value);
        if (!converted && !error)
            error = decodingError(QString::fromLatin1(key), QString::fromLatin1(problem));
        return converted;
    }
    QJsonValue lookup(const char *key, bool required)
    {
        if (error)
            return QJsonValue(QJsonValue::Undefined);
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (required && (value.isUndefined() || value.isNull())) {
            error = decodingError(QString::fromLatin1(key), QStringLiteral("is missing"));
            return QJsonValue(QJsonValue::Undefined);
        }
        return value;
    }

    const QJsonObject &m_object;
};

// Decodes one record: `fill` reads its keys into a default record; the first
// key that fails rejects the whole record.
template <typename Record, typename Fill>
Result<Record> decodeRecord(const QJsonObject &object, Fill fill)
{
    Reader reader(object);
    Record record;
    fill(reader, record);
    // Must come after `fill`, which reports failure through the Reader and not through a return
    // value.
    if (reader.error)
        return Result<Record>::failure(*reader.error);
    return Result<Record>::success(std::move(record));
}

// The same for a stored JSON value, which must be an object.
template <typename Record, typename Fill>
std::optional<Record> recordFromJson(const QJsonValue &value, Fill fill)
{
    if (!value.isObject())
        return std::nullopt;
    // The temporary object lives until the end of this statement, long enough for the Reader that
    // refers to it.
    return decodeRecord<Record>(value.toObject(), fill).optional();
}

// Leaves the key out for none, which optionalInt reads as none again. A 0 is a present value and
// is written, so a limit of 0 stays distinct from no limit.
void insertIfPresent(QJsonObject &object, const char *key, const std::optional<qint64> &value)
{
    if (value)
        object.insert(QLatin1String(key), static_cast<double>(*value));
}

} // namespace

// --- RemoteSettings ------------------------------------------------------------

QJsonValue RemoteSettings::toJson() const
{
    return QJsonObject{{QStringLiteral("isImproveVantrel"), isImproveVantrel}};
}

std::optional<RemoteSettings> RemoteSettings::fromJson(const QJsonValue &value)
{
    return recordFromJson<RemoteSettings>(value, [](Reader &reader, RemoteSettings &settings) {
        settings.isImproveVantrel = reader.requiredBool("isImproveVantrel");
    });
}

// --- LocalSettings -------------------------------------------------------------

QJsonValue LocalSettings::toJson() const
{
    return QJsonObject{{QStringLiteral("isShowOCRFeedbackReport"), isShowOCRFeedbackReport},
                       {QStringLiteral("isShowHelpImproveDialog"), isShowHelpImproveDialog}};
}

std::optional<LocalSettings> LocalSettings::fromJson(const QJsonValue &value)
{
    // Both keys are required, so the defaults of true do not stand in for a missing one:
    // {"isShowOCRFeedbackReport": false} alone gives none.
    return recordFromJson<LocalSettings>(value, [](Reader &reader, LocalSettings &settings) {
        settings.isShowOCRFeedbackReport = reader.requiredBool("isShowOCRFeedbackReport");
        settings.isShowHelpImproveDialog = reader.requiredBool("isShowHelpImproveDialog");
    });
}

// --- WorksheetInfo -------------------------------------------------------------

QJsonValue WorksheetInfo::toJson() const
{
    QJsonObject object{{QStringLiteral("mounthlyCount"), static_cast<double>(mounthlyCount)}};
    insertIfPresent(object, "mounthlyLimit", mounthlyLimit);
    return object;
}

std::optional<WorksheetInfo> WorksheetInfo::fromJson(const QJsonValue &value)
{
    // {"mounthlyCount": 3} reads as a count of 3 without a limit, but a limit of "10" is a string
    // and rejects the record.
    return recordFromJson<WorksheetInfo>(value, [](Reader &reader, WorksheetInfo &info) {
        info.mounthlyCount = reader.requiredInt("mounthlyCount");
        info.mounthlyLimit = reader.optionalInt("mounthlyLimit");
    });
}

// --- Info ----------------------------------------------------------------------

QString Info::planRawValue(SubscriptionPlan plan)
{
    switch (plan) {
    case SubscriptionPlan::free:
        return QStringLiteral("free-plan");
    case SubscriptionPlan::pro:
        return QStringLiteral("pro-plan");
    case SubscriptionPlan::proAnnual:
        return QStringLiteral("pro-annual-plan");
    }
    // Reached only by a value outside the enum. The switch has no default case, so compilers can
    // warn when a new plan has no name here.
    return {};
}

std::optional<Info::SubscriptionPlan> Info::planFromRawValue(const QString &rawValue)
{
    // Searches through planRawValue, so the names are written in one place. A new plan must join
    // this list too, or its stored name will not read back. Case counts: "pro-plan" matches on the
    // second try, "Pro-Plan" gives none.
    for (const auto plan : {SubscriptionPlan::free, SubscriptionPlan::pro, SubscriptionPlan::proAnnual}) {
        if (planRawValue(plan) == rawValue)
            return plan;
    }
    return std::nullopt;
}

QJsonValue Info::toJson() const
{
    QJsonObject object{{QStringLiteral("email"), email},
                       {QStringLiteral("username"), username},
                       {QStringLiteral("trov_count"), static_cast<double>(trovCount)}};
    if (referralCode)
        object.insert(QStringLiteral("referral_code"), *referralCode);
    // Stored by name and not by enum number, so reordering the enum does not change what stored
    // records mean.
    if (subscriptionPlan)
        object.insert(QStringLiteral("subscription_plan"), planRawValue(*subscriptionPlan));
    if (educational)
        object.insert(QStringLiteral("educational"), *educational);
    insertIfPresent(object, "referral_extra_trovs", referralExtraTrovs);
    insertIfPresent(object, "remaining_extra_trovs", remainingExtraTrovs);
    insertIfPresent(object, "trov_limit", trovLimit);
    insertIfPresent(object, "remaining_trovs", remainingTrovs);
    return object;
}

namespace {

// Shared by decode and fromJson, so both apply the same rules. The reading order decides which
// problem is reported: with "email" missing and "trov_count" a string, the error names "email".
void readInfo(Reader &reader, Info &info)
{
    info.email = reader.requiredString("email");
    info.username = reader.requiredString("username");
    info.referralCode = reader.optionalString("referral_code");
    if (const auto plan = reader.optionalString("subscription_plan")) {
        info.subscriptionPlan = Info::planFromRawValue(*plan);
        // An unknown name such as "gold-plan" has to fail here; otherwise the record would be
        // accepted with no plan, as if the key were absent.
        if (!info.subscriptionPlan && !reader.error)
            reader.error = decodingError(QStringLiteral("subscription_plan"), QStringLiteral("is not a known plan"));
    }
    info.educational = reader.optionalBool("educational");
    info.referralExtraTrovs = reader.optionalInt("referral_extra_trovs");
    info.remainingExtraTrovs = reader.optionalInt("remaining_extra_trovs");
    info.trovCount = reader.requiredInt("trov_count");
    info.trovLimit = reader.optionalInt("trov_limit");
    info.remainingTrovs = reader.optionalInt("remaining_trovs");
}

} // namespace

Result<Info> Info::decode(const QJsonObject &object)
{
    return decodeRecord<Info>(object, readInfo);
}

std::optional<Info> Info::fromJson(const QJsonValue &value)
{
    return recordFromJson<Info>(value, readInfo);
}

} // namespace SessionRecords
} // namespace vtt
