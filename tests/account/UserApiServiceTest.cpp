// The signed-in account calls against a local service: header, bodies,
// answers, the request slots and the feedback form.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "account/UserApiService.h"

using namespace vtt;
using namespace vtt::test;
using Response = LoopbackService::Response;

namespace {

// Runs the signed-in account calls against a loopback service and checks both ends: the request as
// received and the result as handed to the completion. A test routes a method and path to a canned
// response, passes an outcome's completion() to the call, waits, then reads the outcome and the
// last request. The completions capture the outcome's address, so it must stay alive and unmoved
// until they have run, and a second call fails the test.
struct UserApiDictionaryOutcome {
    bool called = false;
    std::optional<QJsonObject> dictionary;
    std::optional<ApiError> error;
    UserApiServicing::JsonCompletion completion()
    {
        return [this](const std::optional<QJsonObject> &d, const std::optional<ApiError> &e) {
            EXPECT_FALSE(called);
            called = true;
            dictionary = d;
            error = e;
        };
    }
    // Waits for the callback, not for success, so an error ends the wait too. Assert the result
    // before reading the other fields, which hold their initial values until then.
    bool wait() const { return waitUntil([this] { return called; }); }
};

// For calls that report only an error. An empty error means success but is also the initial state,
// so it says nothing until called is true.
struct UserApiErrorOutcome {
    bool called = false;
    std::optional<ApiError> error;
    UserApiServicing::Completion completion()
    {
        return [this](const std::optional<ApiError> &e) {
            EXPECT_FALSE(called);
            called = true;
            error = e;
        };
    }
    bool wait() const { return waitUntil([this] { return called; }); }
};

class UserApiServiceTest : public ::testing::Test, protected AccountServiceFixture {
protected:
    // The session comes from the fixture base class, which is constructed before this member and
    // destroyed after it, so the pointer stays valid for the whole life of api.
    UserApiService api{&session};
};

} // namespace

TEST_F(UserApiServiceTest, UpdateSettingsSendsOnlyTheConsentEntryWithTheCallersToken)
{
    service.route("PATCH", "/v1/user/settings", Response::json(R"({"improve_vantrel":true})"));
    UserApiDictionaryOutcome outcome;
    api.updateSettings(QJsonObject{{"improve_vantrel", true}, {"other", 1}}, QStringLiteral("tok"), outcome.completion());
    ASSERT_TRUE(outcome.wait());
    auto request = service.lastRequest();
    EXPECT_EQ(jsonObjectOf(request->body), (QJsonObject{{"improve_vantrel", true}}));
    EXPECT_EQ(request->header("Authorization"), "Bearer tok");
    EXPECT_EQ(outcome.dictionary, (QJsonObject{{"improve_vantrel", true}}));
    EXPECT_FALSE(outcome.error);

    UserApiDictionaryOutcome empty;
    // With no consent entry to keep, the request is still sent, and its body is an empty object.
    api.updateSettings(QJsonObject{{"other", 1}}, QStringLiteral("tok"), empty.completion());
    ASSERT_TRUE(empty.wait());
    EXPECT_EQ(service.lastRequest()->body, "{}");
}

TEST_F(UserApiServiceTest, DictionaryAnswersByShape)
{
    // The two expectations are independent: a row may expect neither a dictionary nor an error.
    struct Case {
        Response answer;
        bool dictionary;
        std::optional<VantrelApiError::ErrorType> error;
    };
    // A JSON array and a 204 give neither dictionary nor error, while an empty body with status
    // 200 is an error. Text that isn't JSON gives invalidJson, and the id in a 401 body decides
    // the last row's type.
    const std::vector<Case> cases{
        {Response::json(R"({"username":"u"})"), true, {}},
        {Response::json(R"([1])"), false, {}},
        {Response::text("hello"), false, VantrelApiError::ErrorType::invalidJson},
        {Response::json("", 204), false, {}},
        {Response::json("", 200), false, VantrelApiError::ErrorType::unknownError},
        {Response::json(R"({"errors":[{"id":"invalid_access_token","message":"m"}]})", 401), false,
         VantrelApiError::ErrorType::invalidAccessToken},
    };
    for (const Case &c : cases) {
        service.route("GET", "/v1/user", c.answer);
        UserApiDictionaryOutcome outcome;
        api.fetchUserInfo(QStringLiteral("tok"), outcome.completion());
        ASSERT_TRUE(outcome.wait()) << c.answer.body;
        EXPECT_EQ(outcome.dictionary.has_value(), c.dictionary) << c.answer.body;
        EXPECT_EQ(apiErrorType(outcome.error), c.error) << c.answer.body;
        // Checks presence on its own, so an error for which apiErrorType() finds no type can't
        // pass as success in the rows that expect none.
        EXPECT_EQ(outcome.error.has_value(), c.error.has_value()) << c.answer.body;
    }
}

TEST_F(UserApiServiceTest, TheSettingsCallsShareOneSlotAndTheInformationHasItsOwn)
{
    // This route never answers, so the change is still in flight when fetchSettings() starts. Its
    // completion can then only come from being cancelled.
    service.route("PATCH", "/v1/user/settings", Response::hang());
    service.route("GET", "/v1/user/settings", Response::json(R"({"improve_vantrel":false})"));
    service.route("GET", "/v1/user", Response::json(R"({"username":"u"})"));
    UserApiDictionaryOutcome change, read, info;
    api.updateSettings(QJsonObject{{"improve_vantrel", true}}, QStringLiteral("t"), change.completion());
    // Started between the two settings calls, so it would be cancelled as well if all three shared
    // a slot.
    api.fetchUserInfo(QStringLiteral("t"), info.completion());
    api.fetchSettings(QStringLiteral("t"), read.completion());
    ASSERT_TRUE(change.wait());
    ASSERT_TRUE(read.wait());
    ASSERT_TRUE(info.wait());
    EXPECT_TRUE(isCancellation(change.error));
    EXPECT_FALSE(read.error);
    EXPECT_FALSE(info.error);
    EXPECT_TRUE(info.dictionary);
}

TEST_F(UserApiServiceTest, LogoutNeedsABodyOrNoContentAndSendsAnEmptyTokenAsIs)
{
    service.route("POST", "/v1/user/logout", Response::json("", 200));
    UserApiErrorOutcome empty;
    api.logout(QStringLiteral("tok"), empty.completion());
    ASSERT_TRUE(empty.wait());
    EXPECT_EQ(apiErrorType(empty.error), VantrelApiError::ErrorType::unknownError);

    // The same empty body now counts as success, because 204 announces that there is no content.
    service.route("POST", "/v1/user/logout", Response::json("", 204));
    UserApiErrorOutcome noContent;
    api.logout(QString(), noContent.completion());
    ASSERT_TRUE(noContent.wait());
    EXPECT_FALSE(noContent.error);
    const auto request = service.lastRequest();
    int authorizations = 0;
    // Header names are compared without regard to case, so a second Authorization header in
    // another spelling would be counted too.
    for (const auto &[name, value] : request->headers)
        authorizations += QString::fromStdString(name).compare("Authorization", Qt::CaseInsensitive) == 0;
    EXPECT_EQ(authorizations, 1);
    // Trimmed because the empty token leaves at most a space after "Bearer", and the check doesn't
    // depend on whether that space arrives.
    EXPECT_EQ(QString::fromStdString(*request->header("Authorization")).trimmed(), QStringLiteral("Bearer"));
}

TEST_F(UserApiServiceTest, FeedbackFormHasTheFilesFirstThenTheFields)
{
    QTemporaryDir dir;
    const QString image = dir.filePath("shot.png");
    const QString pdf = dir.filePath("paper.pdf");
    for (const auto &[path, bytes] : {std::pair{image, QByteArray("PNGDATA")}, std::pair{pdf, QByteArray("%PDF")}}) {
        // Each file is closed at the end of its round, so its bytes are on disk before the form is
        // built. "PNGDATA" has no PNG signature, so the image type expected below must come from
        // the file name.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    service.route("POST", "/v1/user/feedback", Response::json("{}"));
    UserApiErrorOutcome outcome;
    api.sendFeedback(QStringLiteral("tok"), QStringLiteral("Grüße"),
                     FeedbackReport{QStringLiteral("report_a_bug"), QStringLiteral("crash"),
                                    {QUrl::fromLocalFile(image), QUrl::fromLocalFile(pdf)}, QStringLiteral("trov-macos")},
                     outcome.completion());
    ASSERT_TRUE(outcome.wait());
    EXPECT_FALSE(outcome.error);
    const auto request = service.lastRequest();
    EXPECT_EQ(request->header("Authorization"), "Bearer tok");
    std::vector<std::string> names;
    for (const auto &part : request->parts)
        names.push_back(part.name);
    // File parts carry their own file names as part names, in the order of the report, and all of
    // them precede the text fields.
    EXPECT_EQ(names, (std::vector<std::string>{"shot.png", "paper.pdf", "text", "platform", "version", "source",
                                               "support_type", "group_id", "category"}));
    EXPECT_EQ(request->parts[0].filename, "shot.png");
    EXPECT_EQ(request->parts[0].contentType, "image/png");
    EXPECT_EQ(request->parts[0].content, "PNGDATA");
    EXPECT_EQ(request->parts[1].contentType, "application/pdf");
    EXPECT_EQ(request->part("text")->content, "Grüße");
    // Plain fields must have neither a file name nor a content type, which sets them apart from
    // the attachments.
    EXPECT_TRUE(request->part("text")->filename.empty());
    EXPECT_TRUE(request->part("text")->contentType.empty());
    // The report holds no platform or group_id, so the call adds these itself, while source,
    // support_type and category are taken from the report.
    EXPECT_EQ(request->part("platform")->content, "mac");
    EXPECT_EQ(request->part("source")->content, "trov-macos");
    EXPECT_EQ(request->part("support_type")->content, "report_a_bug");
    EXPECT_EQ(request->part("group_id")->content, "vantrel_trov");
    EXPECT_EQ(request->part("category")->content, "crash");
}

TEST_F(UserApiServiceTest, FeedbackWithoutCategoryOrTypeAndWithAMissingFile)
{
    service.route("POST", "/v1/user/feedback", Response::json("{}"));
    UserApiErrorOutcome plain;
    api.sendFeedback(QStringLiteral("tok"), QStringLiteral("hi"), FeedbackReport{QString(), std::nullopt, {}, "s"},
                     plain.completion());
    ASSERT_TRUE(plain.wait());
    const auto request = service.lastRequest();
    // A missing category leaves its part out altogether, whereas an empty type is still sent as an
    // empty part.
    EXPECT_EQ(request->part("category"), nullptr);
    ASSERT_NE(request->part("support_type"), nullptr);
    EXPECT_EQ(request->part("support_type")->content, "");

    // Forgets the first form's request, so the count of 0 below shows that the second call sent
    // nothing.
    service.clearRequests();
    UserApiErrorOutcome missing;
    api.sendFeedback(QStringLiteral("tok"), QStringLiteral("hi"),
                     FeedbackReport{QStringLiteral("general"), std::nullopt,
                                    {QUrl::fromLocalFile(QDir::temp().filePath("no-such-attachment.png"))}, "s"},
                     missing.completion());
    // The route would still answer with success, so the error must come from the unreadable file,
    // and the completion has to run even though no request goes out.
    ASSERT_TRUE(missing.wait());
    EXPECT_TRUE(missing.error);
    EXPECT_EQ(service.requestCount(), 0u);
}
