// The feedback form and its values: support types and categories, the
// attachment rule, the signed-out sender, and what the form sends signed in
// and signed out as the local service receives it.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "account/UserApiService.h"
#include "feedback/FeedbackViewController.h"
#include "support/AccessibleTree.h"
#include "support/QtPrinters.h"
#include "foundation/UserSession.h"
#include "platform/Bundle.h"
#include "platform/HttpSession.h"
#include "platform/OpenPanel.h"
#include "platform/PictureBound.h"
#include "platform/ProgressIndicator.h"
#include "platform/Storyboard.h"
#include "platform/WindowController.h"
#include "session/SessionFakes.h"
#include "support/LoopbackService.h"
#include "support/Pixels.h"
#include "support/TestResources.h"
#include "support/WaitUntil.h"
#include "ui/DropView.h"
#include "ui/LayerView.h"
#include "ui/TextFields.h"

using namespace vtt;
using namespace vtt::test;
using Response = LoopbackService::Response;
using State = FeedbackAttachment::AttachmentState;
using Validation = FeedbackViewController::ValidationResult;

namespace {

// Writes a 40 by 30 picture in one solid blue, a size and colour that later checks rely on. A
// positive padTo sets the exact file size, so the 50 MiB limit can be tested to the byte without a
// huge picture. It must not be smaller than the encoded picture, since resize would then cut it
// off.
QString writeImage(const QDir &dir, const QString &name, const char *format, qint64 padTo = 0)
{
    const QString path = dir.filePath(name);
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(0, 147, 255));
    EXPECT_TRUE(image.save(path, format));
    if (padTo > 0) {
        // Zeros after the picture: the size grows, the picture still reads.
        QFile file(path);
        EXPECT_TRUE(file.resize(padTo));
    }
    return path;
}

// Writes the bytes as they are, whatever the name's extension promises, which gives a text file
// that is called .png. The file closes when the function returns, so the content is on disk before
// the caller uses the path.
QString writeText(const QDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// The settings lists point at the local service; the texts and images stay
// those of the build.
class FormResources {
public:
    // The order matters here. The texts and images are fetched from the build's bundle first, then
    // the scoped settings switch the main bundle, and finally the files are moved into the new
    // one.
    explicit FormResources(const QString &serverBaseUrl)
    {
        // Must be read before m_settings is filled, because from then on the main bundle is the
        // scoped one.
        const QString built = Bundle::main().resourcePath();
        QFile::copy(built + QStringLiteral("/Localizable.json"), m_dir.filePath(QStringLiteral("Localizable.json")));
        QFile::link(built + QStringLiteral("/images"), m_dir.filePath(QStringLiteral("images")));
        m_settings.emplace(QVariantMap{{QStringLiteral("ServerBaseURL"), serverBaseUrl}});
        // The settings lists and Info.plist of the scoped bundle, with the texts and images above.
        const QString scoped = Bundle::main().resourcePath();
        for (const QString &name : {QStringLiteral("Localizable.json"), QStringLiteral("images")})
            QFile::rename(m_dir.filePath(name), scoped + QLatin1Char('/') + name);
        // Set again now that the texts and images lie beside the settings lists.
        Bundle::setMainBundlePath(scoped);
    }

private:
    QTemporaryDir m_dir;
    // Optional so that it can be created in the constructor body, after the build's path has been
    // read. It is declared after m_dir and therefore destroyed before it.
    std::optional<ScopedSettingsResources> m_settings;
};

// Holds the signed-in report until the test answers it.
struct HeldUserApi final : UserFeedbackServicing {
    // Records the arguments and keeps the completion without calling it, so the form stays in its
    // sending state for as long as a test needs. A second call would replace the held completion,
    // and the calls counter shows whether one happened.
    void sendFeedback(const QString &token, const QString &text, const FeedbackReport &report,
                      Completion completion) override
    {
        lastToken = token;
        lastText = text;
        lastReport = report;
        pending = std::move(completion);
        ++calls;
    }
    int calls = 0;
    QString lastToken, lastText;
    FeedbackReport lastReport;
    Completion pending;
};

class FeedbackForm : public ::testing::Test {
protected:
    // The current session is global, so it is dropped here, or the next test would start signed
    // in.
    void TearDown() override { UserSession::setCurrent(nullptr); }

    // Call this before openForm, as the form takes its signed-in or signed-out shape from the
    // session it finds when it opens. The token set here is the one the tests expect in the
    // Authorization header and in HeldUserApi.
    void signIn(const QString &email = QStringLiteral("ada@example.com"))
    {
        UserSession::setCurrent(UserSession::create({email, QStringLiteral("secret-token")}, {}, {}, std::nullopt,
                                                    std::nullopt, std::nullopt, storage, api));
    }
    // A form in a window, shown, signed in or out as the session says.
    std::unique_ptr<WindowController> openForm(std::shared_ptr<UserFeedbackServicing> userApi)
    {
        FeedbackScenes::registerScenes([userApi] { return userApi; });
        auto controller = Storyboard::named(QStringLiteral("Supplementary"))
                              ->instantiateAs<WindowController>(QStringLiteral("FeedbackWindowController"));
        // A borrowed pointer: the window controller holds the form, so it dangles once the window
        // is reset. The cast gives null for any other controller, which is why the tests assert
        // form before using it.
        form = qobject_cast<FeedbackViewController *>(controller->contentViewController());
        if (form)
            form->view();
        controller->showWindow();
        return controller;
    }
    // Picks the type the way a user would, through a menu item whose data holds the enum number.
    // Separators are skipped because their empty data also reads as 0 and could match. If no item
    // fits, nothing is selected.
    void chooseType(FeedbackSupportType type)
    {
        auto menu = form->makeSupportTypeMenu();
        for (QAction *item : menu->actions())
            if (!item->isSeparator() && item->data().toInt() == int(type))
                form->selectSupportType(item);
    }
    // The category menu is built for the chosen support type, so chooseType has to come first.
    // Without a fitting type the loop finds no item and the form stays as it was.
    void chooseCategory(FeedbackCategory category)
    {
        auto menu = form->makeCategoryMenu();
        for (QAction *item : menu->actions())
            if (!item->isSeparator() && item->data().toInt() == int(category))
                form->selectCategory(item);
    }
    // Offers a file and waits until the form has read it.
    void attach(const QString &path)
    {
        form->addAttachment(QUrl::fromLocalFile(path));
        // The counter also returns to zero for a refused file, so coming back from here does not
        // mean that the file was attached.
        EXPECT_TRUE(waitUntil([this] { return form->loadingAttachments == 0; }));
    }
    // Gives null when no alert appears in time, besides recording the failure. Callers assert on
    // the result themselves, since a fatal gtest assertion cannot be used in a function that
    // returns a value.
    QMessageBox *waitForResult()
    {
        EXPECT_TRUE(waitUntil([this] { return form->resultAlert() != nullptr; }));
        return form->resultAlert();
    }

    QTemporaryDir dir;
    LoopbackService service;
    // Needs the address of the service, so it must be declared after it. Members are built in the
    // order in which they stand here.
    FormResources resources{service.baseUrl()};
    HttpSession session;
    std::shared_ptr<CountingStorage> storage = std::make_shared<CountingStorage>();
    std::shared_ptr<FakeUserApi> api = std::make_shared<FakeUserApi>();
    // Sends to the local service instead of the shared sender's endpoint. It uses both service and
    // session, so it has to stay below them.
    std::shared_ptr<UnathorizedFeedbackService> signedOutService = std::make_shared<UnathorizedFeedbackService>(
        service.baseUrl() + QStringLiteral("/send-email"), session);
    FeedbackViewController *form = nullptr;
};

} // namespace

TEST(FeedbackValues, TypesAndCategoriesCarryTheirTitlesAndServerValues)
{
    const struct {
        FeedbackSupportType type;
        const char *title, *server;
        int categories;
    } types[] = {
        {FeedbackSupportType::undefinied, "", "", 0},
        {FeedbackSupportType::general, "General", "general", 0},
        {FeedbackSupportType::reportBug, "Report a bug", "report_a_bug", 4},
        {FeedbackSupportType::accountSupport, "Account support", "account_support", 4},
        {FeedbackSupportType::newFeatureRequest, "New feature request", "new_feature_request", 3},
    };
    for (const auto &t : types) {
        EXPECT_EQ(Feedback::title(t.type), QString::fromUtf8(t.title));
        EXPECT_EQ(Feedback::serverValue(t.type), QString::fromUtf8(t.server));
        EXPECT_EQ(Feedback::categories(t.type).size(), t.categories) << t.server;
        // Checks the way back as well: a category listed under a type must name that same type as
        // its own.
        for (FeedbackCategory category : Feedback::categories(t.type))
            EXPECT_EQ(Feedback::supportType(category), t.type);
    }
    // The title is what the user reads, while the server value also carries the kind of request.
    // For example, "Trov desktop" is sent as trov_desktop_new_feature, and the slash in
    // ocr/conversion_bug is kept.
    const struct {
        FeedbackCategory category;
        const char *title, *server;
    } categories[] = {
        {FeedbackCategory::ocrConversionBug, "OCR/conversion", "ocr/conversion_bug"},
        {FeedbackCategory::otherBug, "Other", "other_bug"},
        {FeedbackCategory::organizationManagementAccountSupport, "Organization management",
         "organization_management_account_support"},
        {FeedbackCategory::trovDesktopNewFeature, "Trov desktop", "trov_desktop_new_feature"},
        {FeedbackCategory::accountManagementNewFeature, "Account management", "account_management_new_feature"},
    };
    for (const auto &c : categories) {
        EXPECT_EQ(Feedback::title(c.category), QString::fromUtf8(c.title));
        EXPECT_EQ(Feedback::serverValue(c.category), QString::fromUtf8(c.server));
    }
    EXPECT_EQ(Feedback::categories(FeedbackSupportType::reportBug).first(), FeedbackCategory::ocrConversionBug);

    FeedbackAttachment picture;
    picture.url = QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"));
    // The report turns the enums into server values and reduces the attachments to their file
    // URLs, since the sender needs neither thumbnail nor state.
    const FeedbackReport report =
        FeedbackOptions{FeedbackSupportType::reportBug, FeedbackCategory::userInterfaceBug, {picture}, "trov-macos"}
            .report();
    EXPECT_EQ(report.supportType, QStringLiteral("report_a_bug"));
    EXPECT_EQ(report.category, QStringLiteral("user_interface_bug"));
    EXPECT_EQ(report.attachments, QList<QUrl>{picture.url});
    const FeedbackOptions general{FeedbackSupportType::general, std::nullopt, {}, "s"};
    // Without a category the report holds none at all, instead of an empty string. The multipart
    // form relies on this to leave the part out.
    EXPECT_FALSE(general.report().category);
}

TEST(FeedbackValues, AttachmentsAreMeasuredReadAndRefused)
{
    // The limit is 50 * 1024 * 1024 = 52428800 bytes and is itself still allowed. One byte more
    // exceeds it.
    EXPECT_EQ(FeedbackAttachment::stateForByteCount(52428800), State::normal);
    EXPECT_EQ(FeedbackAttachment::stateForByteCount(52428801), State::maxFileSizeExceeded);

    QTemporaryDir dir;
    // A case expects either a state or a refusal. Too large is a state and not a refusal, so such
    // a file is still loaded with its picture. The text file named .png shows that the content
    // decides and not the extension.
    const struct {
        const char *why;
        QString path;
        std::optional<State> state;
        std::optional<FeedbackAttachment::Refusal> refusal;
    } cases[] = {
        {"a PNG", writeImage(dir.path(), "a.png", "PNG"), State::normal, std::nullopt},
        {"a JPEG", writeImage(dir.path(), "b.jpg", "JPEG"), State::normal, std::nullopt},
        {"exactly 50 MiB", writeImage(dir.path(), "c.png", "PNG", 52428800), State::normal, std::nullopt},
        {"one byte more", writeImage(dir.path(), "d.png", "PNG", 52428801), State::maxFileSizeExceeded, std::nullopt},
        {"text named .png", writeText(dir.path(), "e.png", "hello"), std::nullopt,
         FeedbackAttachment::Refusal::notAnImage},
        {"no such file", dir.filePath("missing.png"), std::nullopt, FeedbackAttachment::Refusal::unreadable},
        {"a folder", dir.path(), std::nullopt, FeedbackAttachment::Refusal::unreadable},
    };
    for (const auto &c : cases) {
        const auto loaded = FeedbackAttachment::load(QUrl::fromLocalFile(c.path));
        // Fatal on purpose, because the block below reads c.state and may do so only when both
        // sides hold a value.
        ASSERT_EQ(loaded.attachment.has_value(), c.state.has_value()) << c.why;
        EXPECT_EQ(loaded.refusal, c.refusal) << c.why;
        if (loaded.attachment) {
            EXPECT_EQ(loaded.attachment->state, *c.state) << c.why;
            EXPECT_EQ(loaded.attachment->image.size(), QSize(40, 30)) << c.why;
            EXPECT_FALSE(loaded.attachment->id.isNull());
        }
    }
    EXPECT_EQ(FeedbackAttachment::refusalMessage(FeedbackAttachment::Refusal::notAnImage,
                                                 QUrl::fromLocalFile(dir.filePath("e.png"))),
              QStringLiteral("“e.png” is not a PNG or JPEG image and was not attached."));
    // Two loads of one file are two attachments.
    const QUrl a = QUrl::fromLocalFile(dir.filePath("a.png"));
    // The form removes attachments by id, so two loads of a.png must stay distinguishable although
    // their URL is the same.
    EXPECT_NE(FeedbackAttachment::load(a).attachment->id, FeedbackAttachment::load(a).attachment->id);
    // A large picture is kept at thumbnail size.
    QImage big(2000, 1000, QImage::Format_RGB32);
    big.fill(Qt::white);
    ASSERT_TRUE(big.save(dir.filePath("big.png")));
    // The longer side is brought down to 256 and the proportions are kept, so 2000 by 1000 becomes
    // 256 by 128. The 40 by 30 pictures above keep their size and are not enlarged.
    EXPECT_EQ(FeedbackAttachment::load(QUrl::fromLocalFile(dir.filePath("big.png"))).attachment->image.size(),
              QSize(256, 128));
}

TEST(FeedbackValues, AReusedCellForgetsTheWarningOfItsLastAttachment)
{
    QTemporaryDir dir;
    auto large = *FeedbackAttachment::load(QUrl::fromLocalFile(writeImage(dir.path(), "l.png", "PNG", 52428801)))
                      .attachment;
    auto small = *FeedbackAttachment::load(QUrl::fromLocalFile(writeImage(dir.path(), "s.png", "PNG"))).attachment;
    // Both callbacks below capture this list by reference, so assigning a new list and reloading
    // is enough to change what the cell shows.
    QList<FeedbackAttachment> shown{large};
    FeedbackAttachmentCollectionView collection;
    collection.numberOfItems = [&] { return int(shown.size()); };
    collection.configureItem = [&](FeedbackAttachmentCollectionViewItem &item, int index) {
        item.setAttachment(shown[index]);
    };
    collection.reloadData();
    ASSERT_EQ(collection.visibleItems().size(), 1);
    FeedbackAttachmentCollectionViewItem *cell = collection.visibleItems().first();
    EXPECT_FALSE(cell->warningImageView->isHidden());
    EXPECT_EQ(cell->view()->toolTip(), QStringLiteral("File size must be less then 50 MB"));

    shown = {small};
    collection.reloadData();
    // Comparing the pointers proves the reuse. With a fresh cell, the checks that follow would
    // pass even if setAttachment never cleared the old warning and tooltip.
    ASSERT_EQ(collection.visibleItems().first(), cell); // the same cell, reused
    EXPECT_TRUE(cell->warningImageView->isHidden());
    EXPECT_TRUE(cell->view()->toolTip().isEmpty());
    EXPECT_EQ(cell->attachment()->id, small.id);
    EXPECT_FALSE(cell->attachImageView->pixmap().isNull());

    // The delete button names the attachment to the delegate.
    struct Delegate : FeedbackAttachmentItemDelegate {
        void didClickAttachmentDeleteButtomWith(const QUuid &id) override { clicked = id; }
        QUuid clicked;
    } delegate;
    cell->delegate = &delegate;
    // The click must report the id of the small picture, so the id has to follow the reuse just as
    // the image does.
    cell->deleteButton->click();
    EXPECT_EQ(delegate.clicked, small.id);
}

TEST(FeedbackValues, TheEmailRule)
{
    // The last part of the domain must be 2 to 64 letters: "c" is too short, "co" fits, and "c0m"
    // fails because of its digit. Spaces are refused even at the end, so the address is not
    // trimmed before the check.
    const struct {
        const char *address;
        bool valid;
    } cases[] = {
        {"ada@example.com", true},         {"a.b+c%d_e-f@sub.example.org", true},
        {"ada@example.c", false},          {"ada@example.co", true},
        {"ada@example.abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcd", true}, // 64
        {"ada@example.abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcde", false},
        {"ada lovelace@example.com", false}, {"ada@examplecom", false},
        {"", false},                       {"@example.com", false},
        {"ada@example.com ", false},       {"ada@example.c0m", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FeedbackViewController::isValidEmail(QString::fromUtf8(c.address)), c.valid) << c.address;
}

TEST_F(FeedbackForm, TheSignedOutSenderPostsFourKeysInOrderWithoutAToken)
{
    service.route("POST", "/send-email", Response::json(R"({"ok":true})"));
    std::optional<bool> success;
    std::optional<QJsonObject> answer;
    signedOutService->sendFeedback(QStringLiteral("ada@example.com"), QStringLiteral("Grüße \"quoted\"\nline"),
                                   QString(), [&](bool ok, const std::optional<QJsonObject> &json,
                                                  const std::optional<ApiError> &) {
                                       success = ok;
                                       answer = json;
                                   });
    ASSERT_TRUE(waitUntil([&] { return success.has_value(); }));
    EXPECT_TRUE(*success);
    // On success the service's JSON object is handed on to the caller unchanged.
    EXPECT_EQ(answer, (QJsonObject{{"ok", true}}));
    const auto request = service.lastRequest();
    EXPECT_EQ(request->method, "POST");
    EXPECT_FALSE(request->header("Authorization"));
    EXPECT_EQ(request->header("Content-Type"), "application/json");
    // Compared as raw text because the order of the keys matters here. Parsing into a QJsonObject
    // would sort them and hide a change. The text also shows that quotes and line breaks are
    // escaped, and that the empty name is sent and not left out.
    EXPECT_EQ(request->body, std::string("{\"title\":\"Feedback Form\",\"return_email\":\"ada@example.com\","
                                         "\"body\":\"Grüße \\\"quoted\\\"\\nline\",\"name\":\"\"}"));
    EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(request->body)).isObject());

    // Every other answer is a failure.
    const struct {
        const char *why;
        Response response;
    } failures[] = {
        {"a status other than 200", Response::json(R"({"ok":true})", 201)},
        {"a body that is not an object", Response::json("[1]")},
        {"not JSON", Response::text("sent")},
        {"a server error", Response::json(R"({"message":"down"})", 500)},
    };
    for (const auto &f : failures) {
        service.route("POST", "/send-email", f.response);
        // Without this reset the wait below would end at once on the result of the previous round.
        success.reset();
        signedOutService->sendFeedback(QStringLiteral("a@b.cd"), QStringLiteral("x"), QStringLiteral("n"),
                                       [&](bool ok, const std::optional<QJsonObject> &,
                                           const std::optional<ApiError> &) { success = ok; });
        ASSERT_TRUE(waitUntil([&] { return success.has_value(); })) << f.why;
        EXPECT_FALSE(*success) << f.why;
    }
}

TEST_F(FeedbackForm, TheLogLineOfAnAnswerCarriesNeitherBodyNorQuery)
{
    HttpDataResponse answer;
    // The URL carries a user name, a password and a query, and the body repeats an address. The
    // line may keep just the status, scheme, host and path.
    answer.response = HttpResponse{500, QUrl(QStringLiteral("https://user:pw@mail.example/send-email?to=ada@example.com")),
                                   {}};
    answer.data = "{\"echo\":\"ada@example.com wrote: secret words\"}";
    const QString line = UnathorizedFeedbackService::responseDescription(answer);
    EXPECT_EQ(line, QStringLiteral("status 500 from https://mail.example/send-email"));
    // "ada" stands in both the query and the body, "secret" in the body and "pw" in the URL's user
    // part, so these words cover the different sources. The question mark shows that the query is
    // gone altogether.
    for (const char *leak : {"ada", "secret", "pw", "?"})
        EXPECT_FALSE(line.contains(QString::fromLatin1(leak))) << leak;
}

TEST_F(FeedbackForm, SignedOutTheFormShowsContactFieldsAndSendsToTheEmailEndpoint)
{
    service.route("POST", "/send-email", Response::json("{}"));
    // Stands in for the account service, so that its calls counter can show at the end that the
    // signed-out form never used it.
    auto held = std::make_shared<HeldUserApi>();
    auto window = openForm(held);
    ASSERT_TRUE(form);
    // Only the description and the contact fields.
    EXPECT_FALSE(form->additionalInfoContainer->isHidden());
    EXPECT_FALSE(form->scrollView->isHidden());
    EXPECT_EQ(form->descriptionLabel->text(), QStringLiteral("Description"));
    // The casts give the list a single element type, which a braced list of different widget
    // classes would not have.
    for (QWidget *hidden : {static_cast<QWidget *>(form->supportTypeLabel), static_cast<QWidget *>(form->selectSupportTypeButton),
                            static_cast<QWidget *>(form->selectedCategoryView), static_cast<QWidget *>(form->dragAndDropContainer)})
        EXPECT_TRUE(hidden->isHidden()) << hidden->objectName().toStdString();
    EXPECT_EQ(form->supportTypeConstraint, 280);
    EXPECT_EQ(form->textViewButtonsSpaceConstraint, 95);
    EXPECT_EQ(form->nameLabel->text(), QStringLiteral("Name"));

    // The address decides, the name may stay empty.
    EXPECT_FALSE(form->sendButton->isEnabled());
    form->textView->setPlainText(QStringLiteral("The window does not open."));
    // The description is filled in and the address is still empty, so the address is what holds
    // the form back.
    EXPECT_EQ(form->validate(), Validation::invalidEmail);
    form->emailTextField->setText(QStringLiteral("ada@example.c"));
    EXPECT_FALSE(form->sendButton->isEnabled());
    // Editing the field runs the check again, so the button follows the text without any further
    // call.
    form->emailTextField->setText(QStringLiteral("ada@example.com"));
    EXPECT_EQ(form->email, QStringLiteral("ada@example.com"));
    ASSERT_TRUE(form->sendButton->isEnabled());

    // The signed-out form sends through the shared sender: point it here.
    window.reset();
    // The old form went with its window. Clearing the pointer keeps it from dangling until the new
    // form is in place.
    form = nullptr;
    auto local = std::make_unique<FeedbackViewController>(held, signedOutService);
    // local owns this form. The fixture's pointer is set as well because waitForResult looks at
    // it.
    form = local.get();
    form->view()->show();
    form->textView->setPlainText(QStringLiteral("The window does not open."));
    form->emailTextField->setText(QStringLiteral("ada@example.com"));
    form->sendButton->click();
    // The sending state begins within the click itself, so the text is locked before the service
    // has had a chance to answer.
    EXPECT_TRUE(form->isSending);
    EXPECT_TRUE(form->textView->isReadOnly());
    QMessageBox *alert = waitForResult();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Thank you! Your message has been sent."));
    EXPECT_EQ(alert->icon(), QMessageBox::Information);
    EXPECT_FALSE(form->isSending);
    EXPECT_EQ(held->calls, 0); // never the account service
    const auto request = service.lastRequest();
    EXPECT_EQ(request->path, "/send-email");
    EXPECT_FALSE(request->header("Authorization"));
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request->body)).object();
    // The name field was left empty and is still sent as an empty string.
    EXPECT_EQ(body, (QJsonObject{{"title", "Feedback Form"},
                                 {"return_email", "ada@example.com"},
                                 {"body", "The window does not open."},
                                 {"name", ""}}));
    // No user guide handler: the button does nothing.
    form->userGuideButton->click();
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().first()->text(), QStringLiteral("Ok"));
    // Confirming the success alert also closes the form.
    alert->buttons().first()->click();
    EXPECT_TRUE(waitUntil([&] { return !form->view()->isVisible(); }));
}

TEST_F(FeedbackForm, SignedInTheFormSendsTheMultipartReportWithTheBearerToken)
{
    signIn();
    service.route("POST", "/v1/user/feedback", Response::json("{}"));
    // Uses the real account service on the local HTTP session, so the checks below see the request
    // as it went over the wire.
    auto window = openForm(std::make_shared<UserApiService>(&session));
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->additionalInfoContainer->isHidden());
    EXPECT_EQ(form->emailTextField->text(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(form->email, QStringLiteral("ada@example.com"));

    // Before a category the description and attachments stay hidden.
    chooseType(FeedbackSupportType::reportBug);
    EXPECT_EQ(form->selectedCategoryLabel->text(), QStringLiteral("Choose a bug category"));
    EXPECT_TRUE(form->scrollView->isHidden());
    EXPECT_TRUE(form->dragAndDropContainer->isHidden());
    // The sum is the category row of 70 plus a fixed 20. The description and the attachments area
    // add nothing while they are hidden.
    EXPECT_EQ(form->supportTypeConstraint, 70 + 20);
    chooseCategory(FeedbackCategory::userInterfaceBug);
    EXPECT_EQ(form->selectedCategoryLabel->text(), QStringLiteral("User interface"));
    EXPECT_FALSE(form->scrollView->isHidden());
    EXPECT_FALSE(form->dragAndDropContainer->isHidden());
    EXPECT_EQ(form->descriptionLabel->text(), QStringLiteral("Bug description"));
    // Choosing a category adds the description of 260 and the empty attachments area of 85, which
    // gives 70 + 260 + 20 + 85 = 435.
    EXPECT_EQ(form->supportTypeConstraint, 70 + 260 + 20 + 85);
    EXPECT_EQ(form->textViewButtonsSpaceConstraint, 20 + 85);

    const QString png = writeImage(dir.path(), "shot one.png", "PNG");
    const QString jpeg = writeImage(dir.path(), "photo.jpeg", "JPEG");
    {
        // Answers in place of the real file panel while this block lasts. It checks the options
        // the form asks for and returns two files at once.
        ScopedOpenPanelRunner panel([&](const OpenPanelOptions &options) {
            EXPECT_TRUE(options.allowsMultipleSelection);
            EXPECT_FALSE(options.canChooseDirectories);
            EXPECT_EQ(options.allowedContentTypes, (QList<ContentType>{ContentType::png, ContentType::jpeg}));
            return OpenPanelResult{modalResponseOK, {QUrl::fromLocalFile(png), QUrl::fromLocalFile(jpeg)}};
        });
        form->addImageButton->click();
    }
    // The pictures are read off the main thread, so the click returns before they are attached.
    ASSERT_TRUE(waitUntil([&] { return form->loadingAttachments == 0; }));
    ASSERT_EQ(form->attachments.size(), 2);
    EXPECT_EQ(form->attachments[0].url, QUrl::fromLocalFile(png)); // in the panel's order
    EXPECT_EQ(form->collectionView->visibleItems().size(), 2);
    // With thumbnails the attachments area takes 155 instead of 85, so the sum rises from 435 to
    // 505.
    EXPECT_EQ(form->supportTypeConstraint, 70 + 260 + 20 + 155);
    form->textView->setPlainText(QStringLiteral("Ünïcode text"));
    ASSERT_TRUE(form->sendButton->isEnabled());
    form->sendButton->click();
    QMessageBox *alert = waitForResult();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->icon(), QMessageBox::Information);

    const auto request = service.lastRequest();
    EXPECT_EQ(request->path, "/v1/user/feedback");
    EXPECT_EQ(request->header("Authorization"), "Bearer secret-token");
    std::vector<std::string> names;
    for (const auto &part : request->parts)
        names.push_back(part.name);
    // The files come first, each under its own file name as the part name, and the text fields
    // follow in a fixed order with the optional category last.
    EXPECT_EQ(names, (std::vector<std::string>{"shot one.png", "photo.jpeg", "text", "platform", "version", "source",
                                               "support_type", "group_id", "category"}));
    EXPECT_EQ(request->parts[0].filename, "shot one.png");
    EXPECT_EQ(request->parts[0].contentType, "image/png");
    EXPECT_EQ(request->parts[1].contentType, "image/jpeg");
    QFile pngFile(png);
    ASSERT_TRUE(pngFile.open(QIODevice::ReadOnly));
    // The upload must be the file itself, byte for byte, and not the reduced picture that the form
    // keeps for display.
    EXPECT_EQ(request->parts[0].content, pngFile.readAll().toStdString());
    // The part carries the text as UTF-8, the encoding of this literal, so the umlauts must arrive
    // unchanged.
    EXPECT_EQ(request->part("text")->content, "Ünïcode text");
    EXPECT_EQ(request->part("platform")->content, "mac");
    EXPECT_EQ(request->part("source")->content, "trov-macos");
    EXPECT_EQ(request->part("support_type")->content, "report_a_bug");
    EXPECT_EQ(request->part("group_id")->content, "vantrel_trov");
    EXPECT_EQ(request->part("category")->content, "user_interface_bug");
    alert->buttons().first()->click();
    EXPECT_TRUE(waitUntil([&] { return !window->window()->isVisible(); }));
}

TEST_F(FeedbackForm, AFailedReportKeepsEverythingAndSaysWhy)
{
    signIn();
    service.route("POST", "/v1/user/feedback", Response::json(R"({"message":"Feedback is closed today"})", 500));
    auto window = openForm(std::make_shared<UserApiService>(&session));
    ASSERT_TRUE(form);
    chooseType(FeedbackSupportType::general);
    // The general type has no categories, so the row of 70 is missing from the sum and the
    // description shows at once: 260 + 20 + 85 = 365.
    EXPECT_EQ(form->supportTypeConstraint, 260 + 20 + 85);
    attach(writeImage(dir.path(), "a.png", "PNG"));
    form->textView->setPlainText(QStringLiteral("Please keep this text"));
    form->sendButton->click();
    QMessageBox *alert = waitForResult();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->icon(), QMessageBox::Critical);
    EXPECT_EQ(alert->text(), QStringLiteral("Your message could not be sent."));
    // The service's reason as the error handler words it.
    EXPECT_FALSE(alert->informativeText().isEmpty());
    // The service did answer here, with status 500, so the reason must not blame the connection.
    // The second half of the test covers that case.
    EXPECT_NE(alert->informativeText(), QStringLiteral("Check internet connection"));
    EXPECT_EQ(service.lastRequest()->part("support_type")->content, "general");
    // A report without a category leaves the part out altogether, and a lookup of a part that was
    // not sent gives null.
    EXPECT_EQ(service.lastRequest()->part("category"), nullptr);
    alert->buttons().first()->click();
    // The old alert must be gone before the next send, or waitForResult would return it again and
    // the second reason would never be checked.
    ASSERT_TRUE(waitUntil([&] { return form->resultAlert() == nullptr; }));

    // After a failure the window stays open with its input, and the controls that were locked for
    // sending work again, so the user can retry without typing anything twice.
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_EQ(form->textView->toPlainText(), QStringLiteral("Please keep this text"));
    EXPECT_EQ(form->attachments.size(), 1);
    EXPECT_EQ(form->selectedSupportType, FeedbackSupportType::general);
    EXPECT_FALSE(form->textView->isReadOnly());
    EXPECT_TRUE(form->sendButton->isEnabled());
    EXPECT_TRUE(form->cancelButton->isEnabled());
    EXPECT_TRUE(form->addImageButton->isEnabled());
    EXPECT_TRUE(form->destinationView->isEnabled);

    // Without a connection the reason is the connection.
    service.route("POST", "/v1/user/feedback", [] {
        Response r;
        r.closeConnection = true;
        return r;
    }());
    // Sends again from the same form without touching it, which also shows that a failure leaves
    // it ready for a retry.
    form->sendButton->click();
    alert = waitForResult();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->informativeText(), QStringLiteral("Check internet connection"));
    alert->buttons().first()->click();
}

TEST_F(FeedbackForm, AttachmentsFollowTheRulesAndWaitWhileSending)
{
    signIn();
    auto held = std::make_shared<HeldUserApi>();
    auto window = openForm(held);
    ASSERT_TRUE(form);
    chooseType(FeedbackSupportType::general);
    form->textView->setPlainText(QStringLiteral("words"));

    // Refused files say why and change nothing.
    attach(writeText(dir.path(), "notes.png", "not a picture"));
    EXPECT_TRUE(form->attachments.isEmpty());
    EXPECT_FALSE(form->attachmentMessageLabel->isHidden());
    EXPECT_TRUE(form->attachmentMessageLabel->text().contains(QStringLiteral("notes.png")));
    attach(dir.filePath("gone.jpg"));
    EXPECT_TRUE(form->attachments.isEmpty());
    EXPECT_TRUE(form->attachmentMessageLabel->text().contains(QStringLiteral("could not be read")));

    // An oversized picture stays, warns and blocks sending until removed.
    attach(writeImage(dir.path(), "huge.png", "PNG", 52428801));
    // Unlike a refused file this one joins the list, so the user can see which picture to remove.
    ASSERT_EQ(form->attachments.size(), 1);
    EXPECT_EQ(form->validate(), Validation::attachmentTooLarge);
    EXPECT_FALSE(form->sendButton->isEnabled());
    EXPECT_EQ(form->attachmentMessageLabel->text(), QStringLiteral("File size must be less then 50 MB"));
    // Goes through the cell's own button, so the path from cell to form is tested too. Removing
    // the picture clears the message and frees the send button in one step.
    form->collectionView->visibleItems().first()->deleteButton->click();
    EXPECT_TRUE(form->attachments.isEmpty());
    EXPECT_TRUE(form->sendButton->isEnabled());
    EXPECT_TRUE(form->attachmentMessageLabel->isHidden());

    // Dropped files take the same way; the drop view takes images only.
    EXPECT_EQ(form->destinationView->expectedExt, (QStringList{"jpg", "png", "jpeg"}));
    const QString kept = writeImage(dir.path(), "kept.png", "PNG");
    // The file is read off the main thread: the report waits for it.
    form->addAttachment(QUrl::fromLocalFile(kept));
    EXPECT_TRUE(form->attachments.isEmpty());
    EXPECT_FALSE(form->sendButton->isEnabled());
    // Called past the disabled button: send itself must also refuse while a file is still being
    // read.
    form->send();
    EXPECT_EQ(held->calls, 0);
    ASSERT_TRUE(waitUntil([&] { return form->attachments.size() == 1; }));
    EXPECT_TRUE(form->sendButton->isEnabled());

    // While sending, attachments are neither added nor removed.
    form->sendButton->click();
    // The held service has the report and does not answer, so the form stays in its sending state
    // for the checks that follow.
    ASSERT_EQ(held->calls, 1);
    EXPECT_EQ(held->lastToken, QStringLiteral("secret-token"));
    EXPECT_EQ(held->lastReport.attachments, QList<QUrl>{QUrl::fromLocalFile(kept)});
    EXPECT_FALSE(form->sendButton->isEnabled());
    EXPECT_FALSE(form->cancelButton->isEnabled());
    EXPECT_FALSE(form->destinationView->isEnabled);
    form->addAttachment(QUrl::fromLocalFile(writeImage(dir.path(), "late.png", "PNG")));
    // The list must still hold the one picture that belongs to the report under way, so the form
    // ignores this call although the id exists.
    form->removeAttachment(form->attachments.first().id);
    EXPECT_EQ(form->attachments.size(), 1);
    form->sendButton->click(); // disabled: no second report
    // A click on a disabled button does nothing, so send is also called directly. It must check
    // the sending state by itself, or the report would go out twice.
    form->send();
    EXPECT_EQ(held->calls, 1);

    // Changing the support type clears category and attachments, not the
    // text; a file still being read was offered for the type before.
    held->pending(std::nullopt);
    ASSERT_TRUE(waitForResult());
    form->resultAlert()->close();
    form->addAttachment(QUrl::fromLocalFile(writeImage(dir.path(), "before.png", "PNG")));
    // Changed while before.png is still being read. The form has to forget that read at once, so
    // the counter is already zero on return, before the result has come in.
    chooseType(FeedbackSupportType::newFeatureRequest);
    EXPECT_TRUE(form->attachments.isEmpty());
    EXPECT_EQ(form->loadingAttachments, 0);
    bool turned = false;
    // A second job for the same form, started after the read. Without waiting for it, the check
    // below could pass simply because the late result had not arrived yet.
    PictureBound::offMainThread<bool>(form, [] { return true; }, [&turned](bool) { turned = true; });
    ASSERT_TRUE(waitUntil([&] { return turned; })); // the read offered before has answered by now
    EXPECT_TRUE(form->attachments.isEmpty());
    EXPECT_FALSE(form->selectedCategory);
    EXPECT_EQ(form->textView->toPlainText(), QStringLiteral("words"));
    EXPECT_EQ(form->selectedCategoryLabel->text(), QStringLiteral("Choose a feature category"));
    EXPECT_EQ(form->categoryLabel->text(), QStringLiteral("Feature category"));
}

TEST_F(FeedbackForm, MenusListTheChoicesAndTheUserGuideGoesToTheFlow)
{
    signIn();
    auto window = openForm(std::make_shared<HeldUserApi>());
    ASSERT_TRUE(form);
    auto types = form->makeSupportTypeMenu();
    // A separator and the four types a user can choose. The undefinied value is not offered.
    ASSERT_EQ(types->actions().size(), 5);
    EXPECT_TRUE(types->actions().first()->isSeparator());
    // The titles are padded with trailing spaces, 98 here and 88 in the category menu, so a
    // comparison must include them or trim them first.
    EXPECT_EQ(types->actions()[1]->text(), QStringLiteral("General") + QString(98, QLatin1Char(' ')));
    EXPECT_EQ(types->actions()[4]->text().trimmed(), QStringLiteral("New feature request"));
    // The category menu of a type without categories holds the separator only.
    EXPECT_EQ(form->makeCategoryMenu()->actions().size(), 1);
    chooseType(FeedbackSupportType::accountSupport);
    auto categories = form->makeCategoryMenu();
    // The separator and the four account support categories.
    ASSERT_EQ(categories->actions().size(), 5);
    EXPECT_EQ(categories->actions()[1]->text(), QStringLiteral("Login") + QString(88, QLatin1Char(' ')));
    // A menu item of the other menu is not taken.
    form->selectCategory(types->actions()[2]);
    EXPECT_FALSE(form->selectedCategory);

    QStringList actions;
    // Notes the name of each action the form hands out, so the check can show that the click led
    // to exactly one.
    form->setActionCompletion([&](const NavigationAction &action) { actions << NavigationAction::name(action.kind()); });
    form->userGuideButton->click();
    EXPECT_EQ(actions, QStringList{"openUserGuide"});
    form->cancelButton->click();
    EXPECT_FALSE(window->window()->isVisible());
}

TEST_F(FeedbackForm, AnAnswerAfterTheFormIsGoneIsDropped)
{
    signIn();
    auto held = std::make_shared<HeldUserApi>();
    auto window = openForm(held);
    ASSERT_TRUE(form);
    chooseType(FeedbackSupportType::general);
    form->textView->setPlainText(QStringLiteral("words"));
    form->send();
    // Makes sure the report is really under way, since calling an empty completion would fail for
    // a different reason.
    ASSERT_TRUE(held->pending);
    window.reset(); // the window and its form go
    // The completion runs after its form has been destroyed, so it must notice that and touch
    // nothing. A crash here is the failure this test looks for, which is why no value is checked
    // afterwards. The fixture's form pointer dangles from the reset on and must not be used.
    held->pending(std::nullopt);
    SUCCEED();
}

// The form's states as a person sees them: which rows show, the label
// texts, the window growing by the options' heights (a category row of 70,
// a description of 260, an attachments area of 85 that holds thumbnails at
// 155), the user-guide link in 0, 147, 255, the white rounded choice rows
// and the send button's state. With VTT_SCREENSHOT_DIR set, keeps pictures
// of the states.
TEST_F(FeedbackForm, TheFormLooksRight)
{
    const QString shots = qEnvironmentVariable("VTT_SCREENSHOT_DIR");
    auto save = [&](QWidget *window, const char *name) {
        // Pending layout and show events have to run first, or the picture and the sizes read from
        // it would show the state before the last change.
        QCoreApplication::processEvents();
        const QImage image = window->grab().toImage();
        EXPECT_FALSE(image.isNull());
        if (!shots.isEmpty())
            image.save(shots + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png"));
        return image;
    };
    // isVisible is true only when the parents show as well, so it tells what a person would see.
    // The isHidden used in the other tests looks at the widget's own flag.
    const auto shown = [](const QWidget *widget) { return widget->isVisible(); };
    {
        // The extra scope closes the signed-out window before signing in, as the form's shape
        // depends on the session at the time it opens.
        auto window = openForm(std::make_shared<HeldUserApi>());
        ASSERT_TRUE(form);
        form->nameTextField->setText(QStringLiteral("Ada"));
        form->emailTextField->setText(QStringLiteral("ada@example.com"));
        form->textView->setPlainText(QStringLiteral("The tray icon vanished after the update."));
        save(window->window(), "feedback-signed-out");
        // Signed out: the contact fields and the description, nothing else.
        EXPECT_TRUE(shown(form->nameTextField) && shown(form->emailTextField));
        EXPECT_TRUE(shown(form->scrollView));
        EXPECT_EQ(form->descriptionLabel->text(), QStringLiteral("Description"));
        EXPECT_FALSE(shown(form->selectedSupportTypeView));
        EXPECT_FALSE(shown(form->selectedCategoryView));
        EXPECT_FALSE(shown(form->dragAndDropContainer));
        EXPECT_TRUE(form->sendButton->isEnabled());
    }
    signIn();
    auto held = std::make_shared<HeldUserApi>();
    auto window = openForm(held);
    ASSERT_TRUE(form);
    QWidget *frame = window->window();
    QImage picture = save(frame, "feedback-signed-in-empty");
    // Later heights are compared with this one, so the checks do not depend on the absolute size
    // of the window.
    const int emptyHeight = picture.height();
    // Signed in, nothing chosen: the support type row only.
    EXPECT_FALSE(shown(form->additionalInfoContainer));
    EXPECT_TRUE(shown(form->selectedSupportTypeView));
    EXPECT_FALSE(shown(form->selectedCategoryView));
    EXPECT_FALSE(shown(form->scrollView));
    EXPECT_FALSE(shown(form->dragAndDropContainer));
    EXPECT_FALSE(form->sendButton->isEnabled());
    // The link's title in the main blue; the choice row white with round
    // corners (radius 6) on the form's background.
    EXPECT_GT(test::pixelsNear(picture, test::areaIn(frame, form->userGuideButton), QColor(0, 147, 255), 30), 20);
    const QRect typeRow = test::areaIn(frame, form->selectedSupportTypeView);
    // Taken three pixels outside the row's corner, this is the background that the rounded corner
    // must let through.
    const QColor formBackground = picture.pixelColor(typeRow.topLeft() - QPoint(3, 3));
    // Eight pixels in at mid height lies clear of the corners, so the row's own white must show
    // there.
    EXPECT_EQ(picture.pixelColor(typeRow.left() + 8, typeRow.center().y()), QColor(Qt::white));
    EXPECT_TRUE(test::near(picture.pixelColor(typeRow.topLeft()), formBackground, 8));

    chooseType(FeedbackSupportType::reportBug);
    picture = save(frame, "feedback-signed-in-bug");
    // A bug report: the category row (70 more), the description waits for a category.
    EXPECT_EQ(picture.height() - emptyHeight, 70);
    EXPECT_TRUE(shown(form->selectedCategoryView));
    EXPECT_EQ(form->categoryLabel->text(), QStringLiteral("Bug category"));
    EXPECT_EQ(form->selectedCategoryLabel->text(), QStringLiteral("Choose a bug category"));
    EXPECT_FALSE(shown(form->scrollView));

    chooseCategory(FeedbackCategory::ocrConversionBug);
    picture = save(frame, "feedback-signed-in-category");
    // A category: the description (260) and the empty attachments area (85).
    EXPECT_EQ(picture.height() - emptyHeight, 70 + 260 + 85);
    EXPECT_EQ(form->descriptionLabel->text(), QStringLiteral("Bug description"));
    EXPECT_TRUE(shown(form->scrollView));
    EXPECT_TRUE(shown(form->dragAndDropContainer));
    EXPECT_EQ(form->selectedCategoryLabel->text(), QStringLiteral("OCR/conversion"));

    attach(writeImage(dir.path(), "a.png", "PNG"));
    attach(writeImage(dir.path(), "huge.png", "PNG", 52428801));
    form->textView->setPlainText(QStringLiteral("The fraction came out as plain text."));
    picture = save(frame, "feedback-signed-in-attachments");
    // Thumbnails: the area grows to 155; the oversized one blocks sending.
    EXPECT_EQ(picture.height() - emptyHeight, 70 + 260 + 155);
    // writeImage fills its pictures with this blue, so its pixels in the collection show that the
    // thumbnails were really drawn. The threshold asks for more than 400 per picture on average.
    EXPECT_GT(test::pixelsNear(picture, test::areaIn(frame, form->collectionView), QColor(0, 147, 255), 8), 2 * 400);
    EXPECT_FALSE(form->sendButton->isEnabled());

    // The oversized picture was attached last. It must go first, since it would keep the send
    // button disabled.
    form->removeAttachment(form->attachments.last().id);
    attach(writeText(dir.path(), "notes.png", "text"));
    // The text file was refused, and a refused file leaves a message but does not block sending.
    EXPECT_TRUE(form->sendButton->isEnabled());
    form->send();
    ASSERT_TRUE(held->pending);
    // Answers with a lost connection, so the form shows its failure alert for the pictures below.
    held->pending(ApiError(NetworkError::connectionLost()));
    ASSERT_TRUE(waitForResult());
    save(frame, "feedback-failed");
    // The alert is grabbed on its own, apart from the form's window. Without a screenshot
    // directory the picture goes to the temporary folder.
    form->resultAlert()->grab().toImage().save(shots.isEmpty() ? QDir::tempPath() + "/feedback-failure-sheet.png"
                                                               : shots + "/feedback-failure-sheet.png");
    form->resultAlert()->buttons().first()->click();
}

// A screen reader finds every control of the form by its name, signed in
// (type, category, attachments) and signed out (the contact fields).
TEST_F(FeedbackForm, EveryControlOfTheFormHasANameOnTheAccessibilityTree)
{
    auto signedOut = openForm(std::make_shared<HeldUserApi>());
    ASSERT_TRUE(form);
    // The helper lists the controls that lack a name. Comparing it with an empty list makes a
    // failure print which controls they are.
    EXPECT_EQ(vtt::test::unnamedControls(signedOut->window()), QStringList()) << "signed out";
    // Closed before signing in, because form can point to one open window at a time and the next
    // openForm sets it anew.
    signedOut.reset();
    signIn();
    auto signedIn = openForm(std::make_shared<HeldUserApi>());
    ASSERT_TRUE(form);
    EXPECT_EQ(vtt::test::unnamedControls(signedIn->window()), QStringList()) << "signed in";
}
