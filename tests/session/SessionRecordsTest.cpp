/*
 * Checks how the session's records are read from the service's JSON and how they survive being
 * written to their stored form and read back. Account information has two readers: decode() takes
 * the service's answer and reports a failure with an error, while fromJson() takes what toJson()
 * wrote and gives an empty optional when it can't be used. The settings and worksheet records are
 * tested through the stored form alone. A last test maps the names of second-factor methods.
 */
#include <QJsonDocument>

#include <gtest/gtest.h>

#include "foundation/MFAMethod.h"
#include "foundation/SessionRecords.h"

namespace vtt {
namespace {

using SessionRecords::Info;
using SessionRecords::LocalSettings;
using SessionRecords::RemoteSettings;
using SessionRecords::WorksheetInfo;

// Text that doesn't parse, or isn't an object at the top level, comes back as an empty object, so
// a typo in a literal shows up as missing keys.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// These values mirror the JSON in the first test, so change both together.
Info fullInfo()
{
    Info info;
    info.email = QStringLiteral("ada@example.com");
    info.username = QStringLiteral("ada");
    info.referralCode = QStringLiteral("R1");
    info.subscriptionPlan = Info::SubscriptionPlan::proAnnual;
    info.educational = false;
    info.referralExtraTrovs = 5;
    info.remainingExtraTrovs = 2;
    info.trovCount = 17;
    info.trovLimit = 100;
    info.remainingTrovs = 83;
    return info;
}

TEST(SessionRecords, AccountInformationDecodesTheServiceKeys)
{
    // The unknown key holds an array to show that extra keys are ignored, whatever their type.
    const auto decoded = Info::decode(object(R"({"email":"ada@example.com","username":"ada","referral_code":"R1",
        "subscription_plan":"pro-annual-plan","educational":false,"referral_extra_trovs":5,
        "remaining_extra_trovs":2,"trov_count":17,"trov_limit":100,"remaining_trovs":83,"unknown_key":[1]})"));
    // The message is built only when the assertion fails, so error() isn't called on a success.
    ASSERT_TRUE(decoded.isSuccess()) << decoded.error().description.toStdString();
    EXPECT_EQ(decoded.value(), fullInfo());
}

TEST(SessionRecords, OptionalKeysMayBeAbsentOrNull)
{
    // One optional key is null and the others are left out; both read as no value. A trov_count of
    // 0 is a real count and must not be taken for a missing one.
    const auto decoded = Info::decode(object(R"({"email":"e","username":"u","trov_count":0,"trov_limit":null})"));
    ASSERT_TRUE(decoded.isSuccess());
    EXPECT_FALSE(decoded.value().trovLimit.has_value());
    EXPECT_FALSE(decoded.value().subscriptionPlan.has_value());
}

struct RejectedInfo {
    const char *why;
    const char *json;
};

class RejectedAccountInformation : public ::testing::TestWithParam<RejectedInfo> {};

// Keep each row valid JSON: broken text would turn into an empty object, which is rejected for its
// missing keys, and the row would pass without testing its own case.
TEST_P(RejectedAccountInformation, DecodingFailsAsAWhole)
{
    const auto decoded = Info::decode(object(GetParam().json));
    EXPECT_TRUE(decoded.isFailure()) << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(
    SessionRecords, RejectedAccountInformation,
    ::testing::Values(
        RejectedInfo{"missing username", R"({"email":"e","trov_count":1})"},
        RejectedInfo{"null email", R"({"email":null,"username":"u","trov_count":1})"},
        RejectedInfo{"missing trov_count", R"({"email":"e","username":"u"})"},
        RejectedInfo{"unknown plan", R"({"email":"e","username":"u","trov_count":1,"subscription_plan":"gold"})"},
        RejectedInfo{"plan in other case", R"({"email":"e","username":"u","trov_count":1,"subscription_plan":"Free-Plan"})"},
        RejectedInfo{"count as text", R"({"email":"e","username":"u","trov_count":"1"})"},
        RejectedInfo{"fractional count", R"({"email":"e","username":"u","trov_count":1.5})"},
        RejectedInfo{"educational as number", R"({"email":"e","username":"u","trov_count":1,"educational":1})"},
        RejectedInfo{"username as number", R"({"email":"e","username":7,"trov_count":1})"}));

TEST(SessionRecords, RecordsRoundTripThroughTheirStoredForm)
{
    const Info info = fullInfo();
    // The expected value is wrapped in an optional, so a failed read counts as a mismatch.
    EXPECT_EQ(Info::fromJson(info.toJson()), std::optional<Info>(info));

    Info sparse;
    sparse.email = QStringLiteral("e");
    sparse.username = QStringLiteral("u");
    const QJsonObject sparseJson = sparse.toJson().toObject();
    // Unset optionals are left out, not written as null, while trov_count is written although the
    // test never set it. QJsonObject returns its keys sorted, hence the alphabetical order.
    EXPECT_EQ(sparseJson.keys(), (QStringList{"email", "trov_count", "username"}));
    EXPECT_EQ(Info::fromJson(sparseJson), std::optional<Info>(sparse));

    const WorksheetInfo limited{4, 10};
    const WorksheetInfo unlimited{4, std::nullopt};
    EXPECT_EQ(WorksheetInfo::fromJson(limited.toJson()), std::optional<WorksheetInfo>(limited));
    // No limit is stored as a missing key. The spelling is part of the stored form and has to
    // match exactly.
    EXPECT_FALSE(unlimited.toJson().toObject().contains(QStringLiteral("mounthlyLimit")));
    EXPECT_EQ(WorksheetInfo::fromJson(unlimited.toJson()), std::optional<WorksheetInfo>(unlimited));

    EXPECT_EQ(RemoteSettings{true}.toJson().toObject(), object(R"({"isImproveVantrel":true})"));
    EXPECT_EQ(RemoteSettings::fromJson(RemoteSettings{true}.toJson()), std::optional<RemoteSettings>(RemoteSettings{true}));
    const LocalSettings local{false, true};
    EXPECT_EQ(local.toJson().toObject(), object(R"({"isShowOCRFeedbackReport":false,"isShowHelpImproveDialog":true})"));
    EXPECT_EQ(LocalSettings::fromJson(local.toJson()), std::optional<LocalSettings>(local));
}

TEST(SessionRecords, SettingsRecordsNeedEveryFlag)
{
    EXPECT_FALSE(RemoteSettings::fromJson(QJsonObject{}).has_value());
    // Text in place of a flag rejects the record; it isn't read as true or false.
    EXPECT_FALSE(RemoteSettings::fromJson(object(R"({"isImproveVantrel":"yes"})")).has_value());
    EXPECT_FALSE(LocalSettings::fromJson(object(R"({"isShowOCRFeedbackReport":true})")).has_value());
    // A limit alone is not enough: the first number of the record is required, and only the limit
    // may be missing.
    EXPECT_FALSE(WorksheetInfo::fromJson(object(R"({"mounthlyLimit":3})")).has_value());
    EXPECT_FALSE(WorksheetInfo::fromJson(QJsonValue()).has_value());
}

TEST(MFAMethodNames, LoginAnswerNamesMapInAnyCase)
{
    EXPECT_EQ(mfaMethodFromName(QStringLiteral("email")), MFAMethod::email);
    EXPECT_EQ(mfaMethodFromName(QStringLiteral("TOTP")), MFAMethod::authenticatorApp);
    // Case is ignored but the underscore has to be there.
    EXPECT_EQ(mfaMethodFromName(QStringLiteral("Backup_Codes")), MFAMethod::backupCodes);
    // An unlisted name gives no method, the same result as no name at all.
    EXPECT_EQ(mfaMethodFromName(QStringLiteral("sms")), std::nullopt);
    EXPECT_EQ(mfaMethodFromName(std::nullopt), std::nullopt);
}

} // namespace
} // namespace vtt
