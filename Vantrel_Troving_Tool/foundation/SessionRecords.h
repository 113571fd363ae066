#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <optional>

#include "platform/Result.h"

namespace vtt {

// The value records of a signed-in session. Their JSON forms are those kept
// in the user defaults; decoding is strict: a missing or null required key,
// a value of another type or an unknown plan name rejects the whole record.
namespace SessionRecords {

struct Credentials {
    QString email;
    QString token; // the bearer token
    bool operator==(const Credentials &) const = default;
};

struct RemoteSettings {
    bool isImproveVantrel = false; // "improve_vantrel" on the service
    bool operator==(const RemoteSettings &) const = default;

    QJsonValue toJson() const;                                    // {"isImproveVantrel"}
    static std::optional<RemoteSettings> fromJson(const QJsonValue &value);
};

struct LocalSettings {
    bool isShowOCRFeedbackReport = true;
    bool isShowHelpImproveDialog = true;
    bool operator==(const LocalSettings &) const = default;

    QJsonValue toJson() const;
    static std::optional<LocalSettings> fromJson(const QJsonValue &value);
};

struct WorksheetInfo {
    qint64 mounthlyCount = 0;
    std::optional<qint64> mounthlyLimit;
    bool operator==(const WorksheetInfo &) const = default;

    QJsonValue toJson() const; // "mounthlyLimit" left out when absent
    static std::optional<WorksheetInfo> fromJson(const QJsonValue &value);
};

// The account information the service reports, under the service's keys.
struct Info {
    enum class SubscriptionPlan { free, pro, proAnnual };

    QString email;
    QString username;
    std::optional<QString> referralCode;
    std::optional<SubscriptionPlan> subscriptionPlan;
    std::optional<bool> educational;
    std::optional<qint64> referralExtraTrovs;
    std::optional<qint64> remainingExtraTrovs;
    qint64 trovCount = 0;
    std::optional<qint64> trovLimit;
    std::optional<qint64> remainingTrovs;
    bool operator==(const Info &) const = default;

    static QString planRawValue(SubscriptionPlan plan); // "free-plan", "pro-plan", "pro-annual-plan"
    static std::optional<SubscriptionPlan> planFromRawValue(const QString &rawValue);

    QJsonValue toJson() const; // optional keys left out when absent
    // The reason in the error's description names the offending key.
    static Result<Info> decode(const QJsonObject &object);
    static std::optional<Info> fromJson(const QJsonValue &value);
};

} // namespace SessionRecords
} // namespace vtt

Q_DECLARE_METATYPE(vtt::SessionRecords::RemoteSettings)
Q_DECLARE_METATYPE(vtt::SessionRecords::LocalSettings)
Q_DECLARE_METATYPE(vtt::SessionRecords::Info)
