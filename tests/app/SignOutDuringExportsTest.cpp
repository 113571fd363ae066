// A user sign-out while a DOCX export and a PDF conversion run, with the real
// export coordinators on the service client's authenticated session against
// a loopback service: the exports and their requests go on until the service
// accepts the sign-out. Refused (the service not reached), both finish and
// write their files; accepted, both end before anything is written.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>

#include "SignedInFlowTestSupport.h"
#include "account/UserApiService.h"
#include "app/SignedInFlowController.h"
#include "capture/TrovDataProvider.h"
#include "capture/TrovRecognitionApiService.h"
#include "capture/TrovSearchApiService.h"
#include "capture/TrovSolveApiService.h"
#include "export/ExportTestSupport.h"
#include "export/ImageActions.h"
#include "foundation/APIClient.h"
#include "foundation/ApplicationController.h"
#include "foundation/ApplicationControllerStorage.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/UserSession.h"
#include "pdf/PDFApiService.h"
#include "pdf/PDFExportCoordinator.h"
#include "platform/Bundle.h"
#include "platform/HotKeyCenter.h"
#include "platform/SecureStore.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "renderer/FakeRendererPages.h"
#include "support/LoopbackService.h"
#include "support/TestResources.h"

using namespace vtt;
using namespace vtt::test;
using Response = LoopbackService::Response;
using Request = LoopbackService::Request;

namespace {

// Shared by the export call and the running counts, so the test asks about the format it started.
const TrovOutputFormatV2 kSignOutExportsDocx(FormatType::docxMSWord);
// The name holds the item's id and the fixed timestamp that SetUp gives the export coordinator. If
// either changes, this has to change too, or the test looks for the wrong file.
const QString kSignOutExportsDocxFile = QStringLiteral("Doc-item-1-20261217-031500.docx");


// One answer of the service to the sign-out and what must follow from it. `saves` is true where
// the sign-out is refused, so the exports must finish and write; `why` becomes the test's name and
// its failure text.
struct SignOutDuringExportsCase {
    const char *why;
    Response logout;
    bool saves;
};

// GoogleTest finds this by argument-dependent lookup and prints the reason in place of the
// struct's raw bytes.
void PrintTo(const SignOutDuringExportsCase &c, std::ostream *os)
{
    *os << c.why;
}

class SignOutDuringExports : public ::testing::TestWithParam<SignOutDuringExportsCase> {
protected:
    void SetUp() override
    {
        HotKeyCenter::setCurrent(&center);
        UserDefaults::resetStandardForTesting();
        ApplicationController::registerDefaults();
        // Nobody is here to answer a save question, and the test looks for the DOCX in the
        // downloads directory.
        ApplicationController::userDefaults().setBool(QString(DefaultsKey::shouldAskSaveEachFileKey), false);
        QFile::remove(QDir(downloadsDirectoryURL()).filePath(kSignOutExportsDocxFile)); // from an earlier case of this process
        scriptService();

        // The session is signed in on the HTTP session that both coordinators below send through,
        // so the sign-out meets the exports on the session that carries them.
        signInSession(QStringLiteral("ada@example.com"), APIClient::shared().authenticatedSession());

        auto deps = TrovExportCoordinator::sharedDependencies(); // on the authenticated session
        deps.announcer = nullptr;
        // No existence check: "item-1" is in no store here (the export
        // suite tests the check).
        deps.trovExistenceChecker = nullptr;
        deps.exportTimestampProvider = [] { return QStringLiteral("20261217-031500"); };
        exports = TrovExportCoordinator::make(deps);
        pdfExports = std::make_shared<PDFExportCoordinator>(
            std::make_shared<PDFApiService>(APIClient::shared().authenticatedSession()),
            &PDFExportCoordinator::makeFileStorage);

        provider = makeTestDataProvider(http, pages);
        // The flow gets the same two coordinators the test starts its exports on; with others, its
        // sign-out would not reach these exports.
        SignedInFlowController::Collaborators parts;
        parts.dataProvider = provider;
        parts.store = store;
        parts.presenter = presenter;
        parts.exports = exports;
        parts.pdfExports = pdfExports;
        flow = SignedInFlowController::make(host, parts);
    }
    // The flow goes first, while the objects it was built from and the current hot key center
    // still exist. The global pointer to `center` is cleared last, before the fixture's member is
    // destroyed.
    void TearDown() override
    {
        flow.reset();
        provider.reset();
        pdfExports.reset();
        exports.reset();
        UserSession::setCurrent(nullptr);
        HotKeyCenter::setCurrent(nullptr);
    }

    // A DOCX export of "item-1" (conversion "cd") and a PDF conversion of
    // Report.pdf; both stay "processing" until `released`.
    void scriptService()
    {
        // The handlers hold their own reference to the flag, not `this`. `m_released` is declared
        // after `service` and so destroyed before it; the copy keeps the flag valid for as long as
        // a handler can read it.
        const auto released = m_released;
        // Requests the test has no interest in get an empty object. The routes below rely on
        // winning over this prefix.
        service.route("*", "/", Response::json("{}"), LoopbackService::Match::Prefix);
        service.route("POST", "/v1/user/logout", GetParam().logout);
        // Both exports create their conversion at this one path, so the body tells them apart:
        // with "pdf_uuid" in it the answer names "c-id-Report", otherwise "cd".
        service.route("POST", "/v1/conversions", [](const Request &request) {
            if (request.body.find("pdf_uuid") != std::string::npos)
                return Response::json(conversionBody("c-id-Report", "docx", "processing"));
            return Response::json(conversionBody("cd", "docx", "processing"));
        });
        for (const std::string id : {"cd", "c-id-Report"})
            service.route("GET", "/v1/conversions/" + id, [released, id](const Request &) {
                return Response::json(conversionBody(id, "docx", *released ? "completed" : "processing"));
            });
        service.route("GET", "/v1/conversions/cd/docx", Response::text("docx of item-1"));
        service.route("GET", "/v1/conversions/c-id-Report/docx", Response::text("converted Report"));
        // The upload is answered "pending" but the status list says "completed" at once, so only
        // the conversion, held by `released`, keeps the PDF export running.
        service.route("POST", "/v1/pdfs", Response::json(R"({"pdf":{"id":"id-Report","status":"pending"}})"));
        service.route("GET", "/v1/pdfs/", Response::json(R"({"pdfs":[{"id":"id-Report","status":"completed"}]})"));
        // No conversion exists under the PDF's own id. The one polled later is "c-id-Report",
        // which the POST above hands out.
        service.route("GET", "/v1/conversions/id-Report",
                      Response::json(R"({"errors":[{"id":"unknown_conversion_id","message":"none"}]})", 404));
    }

    std::size_t requestsTo(const std::string &path) const { return service.requestsTo("*", path).size(); }

    ScopedManualClock time;
    FakeHotKeyCenter center;
    ScopedMemorySecureStore secrets;
    LoopbackService service;
    // Reads the service's address in its initializer, so `service` must stay declared before it.
    ScopedSettingsResources resources{QVariantMap{{QStringLiteral("ServerBaseURL"), service.baseUrl()}}};
    ScopedWorkspaceOpener opener{[](const QUrl &) { return true; }};
    QTemporaryDir destination;
    std::shared_ptr<std::atomic<bool>> m_released = std::make_shared<std::atomic<bool>>(false);
    HttpSession http;
    FakeRendererPages pages;
    FakeHost host;
    std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>();
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    std::shared_ptr<TrovExportCoordinator> exports;
    std::shared_ptr<PDFExportCoordinator> pdfExports;
    std::shared_ptr<TrovDataProvider> provider;
    std::shared_ptr<SignedInFlowController> flow;
};

} // namespace

TEST_P(SignOutDuringExports, TheExportsGoOnUntilTheServiceAcceptsTheSignOut)
{
    const SignOutDuringExportsCase &c = GetParam();
    // Calls are counted, not just flagged, so that a caller told twice fails the test as well as
    // one never told.
    struct {
        int calls = 0;
        std::optional<ApiError> error;
    } docx;
    exports->exportTrov(kSignOutExportsDocx, exportTrov(QStringLiteral("item-1")),
                        [&docx](const std::optional<QByteArray> &, TrovExportType, const std::optional<ApiError> &error) {
                            ++docx.calls;
                            docx.error = error;
                        });
    PdfItem report;
    report.fileName = QStringLiteral("Report");
    report.binary = QByteArray("%PDF-1.4 Report");
    report.fileLength = report.binary->size();
    // Empty until the batch reports its end. A cancelled batch reports too, so a value alone does
    // not mean that a file was saved.
    std::optional<PDFDeliveryOutcome> pdf;
    PDFExportDeliveryConfig config;
    config.destination = destination.path();
    config.onBatchSaved = [&pdf](const PDFDeliveryOutcome &outcome) { pdf = outcome; };
    pdfExports->exportBatch({report}, ConversionFormat::docx, config);

    // Both conversions run on the service.
    ASSERT_TRUE(pumpUntil(time.clock, [&] {
        // A poll of each id shows that both conversions were created. Neither can complete while
        // `m_released` is false, so the sign-out is sure to overlap them.
        return requestsTo("/v1/conversions/cd") > 0 && requestsTo("/v1/conversions/c-id-Report") > 0;
    }));
    flow->directToLogoutRoute();
    ASSERT_TRUE(pumpUntil(time.clock, [&] {
        // The two endings show in different places: a refused sign-out as a failure at the
        // presenter, an accepted one as the host's switch to the signed-out flow.
        return c.saves ? !presenter->failures.isEmpty() : host.signedOutSwitches == 1;
    })) << c.why;
    EXPECT_EQ(requestsTo("/v1/user/logout"), 1u);
    // Still running, or (accepted) ended without a word to the caller.
    EXPECT_EQ(docx.calls, 0);
    EXPECT_EQ(exports->runningCount(TrovExportType::docx), c.saves ? 1 : 0) << c.why;
    // The PDF batch reports its cancellation, unlike the DOCX export, whose caller hears nothing.
    // An outcome at this point therefore means the sign-out was accepted.
    EXPECT_EQ(pdf.has_value(), !c.saves) << c.why;

    // Taken before the conversions are let finish, so a higher count later proves that polling
    // outlived the refused sign-out.
    const std::size_t polledBefore = requestsTo("/v1/conversions/cd") + requestsTo("/v1/conversions/c-id-Report");
    *m_released = true;
    // After a refusal this waits for both exports. After an accepted sign-out the first half holds
    // at once and `pdf` is already set, so it does not wait. A timeout shows in the assertions
    // below, which carry the case's reason.
    pumpUntil(time.clock, [&] { return (docx.calls > 0 || !c.saves) && pdf.has_value(); }, 0.05, 120);
    const QString docxPath = QDir(downloadsDirectoryURL()).filePath(kSignOutExportsDocxFile);
    const QString pdfPath = QDir(destination.path()).filePath(QStringLiteral("Report.docx"));
    ASSERT_TRUE(pdf) << c.why;
    if (c.saves) {
        ASSERT_EQ(docx.calls, 1) << c.why;
        // Both went on: polled again, downloaded and written.
        EXPECT_GT(requestsTo("/v1/conversions/cd") + requestsTo("/v1/conversions/c-id-Report"), polledBefore);
        // The streamed text is evaluated only when the expectation fails, that is when there is an
        // error to dereference.
        EXPECT_FALSE(docx.error) << localizedDescription(*docx.error).toStdString();
        QFile docxFile(docxPath);
        ASSERT_TRUE(docxFile.open(QIODevice::ReadOnly)) << docxPath.toStdString();
        EXPECT_EQ(docxFile.readAll(), "docx of item-1");
        EXPECT_EQ(*pdf, PDFDeliveryOutcome::saved(destination.path()));
        QFile pdfFile(pdfPath);
        ASSERT_TRUE(pdfFile.open(QIODevice::ReadOnly)) << pdfPath.toStdString();
        EXPECT_EQ(pdfFile.readAll(), "converted Report");
        EXPECT_TRUE(UserSession::current());
    } else {
        // Both ended before anything was fetched or written.
        EXPECT_EQ(docx.calls, 0);
        EXPECT_EQ(exports->runningCount(TrovExportType::docx), 0);
        EXPECT_EQ(pdf->kind, PDFDeliveryOutcome::Kind::cancelled);
        EXPECT_EQ(requestsTo("/v1/conversions/cd/docx") + requestsTo("/v1/conversions/c-id-Report/docx"), 0u);
        // This means something only because SetUp removed the file: the cases share the downloads
        // directory and the name, while `destination` is new for each case.
        EXPECT_FALSE(QFile::exists(docxPath));
        EXPECT_FALSE(QFile::exists(pdfPath));
        EXPECT_FALSE(UserSession::current());
    }
}

// A dropped connection and a 500 are both refusals and must leave the exports alone; only the
// plain answer ends them. Test names may hold just letters, digits and underscores, hence the
// conversion of `why`.
INSTANTIATE_TEST_SUITE_P(
    SignedInFlow, SignOutDuringExports,
    ::testing::Values(SignOutDuringExportsCase{"refused: the service not reached", Response::close(), true},
                      SignOutDuringExportsCase{"refused by the service",
                                  Response::json(R"({"errors":[{"id":"unexpected_server_error","message":"later"}]})",
                                                 500),
                                  true},
                      SignOutDuringExportsCase{"accepted", Response::json("{}"), false}),
    [](const auto &info) { return caseNameFrom(info.param.why); });
