// The PDF service client against a loopback service: queries, bodies,
// answers, preconditions and streamed uploads.
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "PdfTestSupport.h"
#include "foundation/APIClient.h"
#include "pdf/PDFApiService.h"

using namespace vtt;
using namespace vtt::test;
using Response = LoopbackService::Response;

namespace {

// Records what a request reports about an item. The completion keeps a pointer to this object, so
// it must neither move nor go out of scope before the answer has arrived.
struct ItemOutcome {
    bool called = false;
    PdfItem item;
    std::optional<ApiError> error;
    PdfItemCompletion completion()
    {
        return [this](const PdfItem &i, const std::optional<ApiError> &e) {
            // Catches a request that completes twice, which a plain flag would hide.
            EXPECT_FALSE(called);
            called = true;
            item = i;
            error = e;
        };
    }
    // False if the answer did not come in time, so tests assert it before they read the other
    // fields.
    bool wait() const { return waitUntil([this] { return called; }); }
};

// Gives nothing both when there is no error and when the error is of another kind, so a test that
// expects a service error must first have one.
std::optional<VantrelApiError> apiError(const std::optional<ApiError> &error)
{
    if (!error)
        return std::nullopt;
    if (const auto *api = std::get_if<VantrelApiError>(&*error))
        return *api;
    return std::nullopt;
}

// The fixture base is constructed before the members, so its session is ready when the client is
// built from it.
class PDFApiServiceTest : public ::testing::Test, protected PdfServiceFixture {
protected:
    PDFApiService api{session};

    // An item as it looks after a successful upload: it has an ID but no conversion yet.
    PdfItem uploadedItem(const QString &id = "p1")
    {
        PdfItem item;
        item.fileName = "Report";
        item.pdfID = id;
        item.state = PdfItemState::uploaded;
        return item;
    }
};

} // namespace

TEST_F(PDFApiServiceTest, ListQueryAndAnswer)
{
    service.route("GET", "/v1/pdfs/",
                  Response::json(R"({"pdfs":[{"id":"a","input_file":"x.pdf","status":"completed"}],
                                     "pagination":{"older_query":"modified_before=2023-05-06T07:08:09Z","total_results":9}})"));
    bool called = false;
    QList<PdfItem> items;
    std::optional<PDFListPagination> page;
    // Without a page to continue from, the client asks for everything modified before the present
    // moment.
    api.fetchPdfList(std::nullopt, [&](const QList<PdfItem> &i, const std::optional<PDFListPagination> &p,
                                       const std::optional<ApiError> &e) {
        called = true;
        items = i;
        page = p;
        EXPECT_FALSE(e);
    });
    // The callback writes to local variables, so the test must not go on, or end, before it has
    // run.
    ASSERT_TRUE(waitUntil([&] { return called; }));
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].pdfID, "a");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->totalResults, 9);

    // A copy, so the checks below are unaffected by requests that follow.
    auto request = *service.lastRequest();
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_EQ(request.queryValue("deleted"), "0");
    EXPECT_EQ(request.queryValue("exclude_billing"), "1");
    EXPECT_EQ(request.queryValue("status"), "completed");
    EXPECT_EQ(request.queryValue("metadata[input_type]"), "get_list_pdf");
    EXPECT_EQ(request.queryValue("metadata[platform]"), platformName().toStdString());
    EXPECT_TRUE(request.queryValue("metadata[version]"));
    const QDateTime sent = QDateTime::fromString(QString::fromStdString(*request.queryValue("modified_before")), Qt::ISODate);
    // The time is compared with a margin of a minute, because the exact moment of sending cannot
    // be known here.
    EXPECT_LT(std::abs(sent.secsTo(QDateTime::currentDateTimeUtc())), 60);
    // queryValue() is asked with the plain name, so the raw target is examined to see that the
    // brackets were percent-encoded.
    EXPECT_NE(request.target.find("metadata%5Binput_type%5D=get_list_pdf"), std::string::npos) << request.target;

    called = false;
    // The pagination of the first answer goes back in, and its older_query takes the place of the
    // current time as modified_before.
    api.fetchPdfList(page, [&](const QList<PdfItem> &, const std::optional<PDFListPagination> &,
                               const std::optional<ApiError> &) { called = true; });
    ASSERT_TRUE(waitUntil([&] { return called; }));
    request = *service.lastRequest();
    EXPECT_EQ(request.queryValue("modified_before"), "2023-05-06T07:08:09Z");
    // The colons of the time are encoded as %3A on the wire, though the value reads back
    // unchanged.
    EXPECT_NE(request.target.find("modified_before=2023-05-06T07%3A08%3A09Z"), std::string::npos) << request.target;
}

TEST_F(PDFApiServiceTest, ListAnswersThatFail)
{
    struct Case {
        Response answer;
        bool failed;
    };
    // Being no JSON answer or having an error status makes a list fail. A body served as JSON that
    // cannot be parsed does not: it counts as an empty list and still comes with a pagination.
    const std::vector<Case> cases{{Response::text("<html>hi</html>"), true},
                                  {Response::json("{}", 500), true},
                                  {Response::json("not json at all"), false}};
    for (const Case &c : cases) {
        // Routing the same path again replaces the answer of the previous round.
        service.route("GET", "/v1/pdfs/", c.answer);
        bool called = false;
        std::optional<ApiError> error;
        std::optional<PDFListPagination> page;
        api.fetchPdfList(std::nullopt, [&](const QList<PdfItem> &items, const std::optional<PDFListPagination> &p,
                                           const std::optional<ApiError> &e) {
            called = true;
            error = e;
            page = p;
            // Holds in every case, failed or not, so callers can use the list without looking at
            // the error first.
            EXPECT_TRUE(items.isEmpty());
        });
        ASSERT_TRUE(waitUntil([&] { return called; }));
        EXPECT_EQ(error.has_value(), c.failed) << c.answer.body;
        EXPECT_EQ(page.has_value(), !c.failed) << c.answer.body;
    }
}

TEST_F(PDFApiServiceTest, LookupByFileName)
{
    service.route("GET", "/v1/pdfs/", Response::json(R"({"pdfs":[{"id":"x1","status":"completed"}]})"));
    PdfItem item;
    item.fileName = "Report";
    // The greatest length that is still looked up; one byte more is refused without a request.
    item.fileLength = PdfItem::maxFileLength - 1;
    ItemOutcome outcome;
    // True means that a request was started; a refused precondition returns false instead.
    EXPECT_TRUE(api.fetchPdfStatus(item, outcome.completion()));
    ASSERT_TRUE(outcome.wait());
    // A hit means the service already has a file of this name, so the item becomes a warning and
    // takes over the ID that was found.
    EXPECT_EQ(outcome.item.state, PdfItemState::warning);
    EXPECT_EQ(outcome.item.pdfID, "x1");
    auto request = *service.lastRequest();
    // The item's name has no extension; the client adds it for the query.
    EXPECT_EQ(request.queryValue("input_file"), "Report.pdf");
    EXPECT_EQ(request.queryValue("limit"), "1");
    // The word here, whereas the list query sends the digit 0 for the same parameter.
    EXPECT_EQ(request.queryValue("deleted"), "false");
    EXPECT_EQ(request.queryValue("exclude_billing"), "1");
    EXPECT_EQ(request.queryValue("metadata[input_type]"), "upload_pdf");

    service.route("GET", "/v1/pdfs/", Response::json("{}", 503));
    ItemOutcome failed;
    api.fetchPdfStatus(item, failed.completion());
    ASSERT_TRUE(failed.wait());
    // After a failed lookup the item is back in the state before an upload, and the error is both
    // stored in it and passed to the completion.
    EXPECT_EQ(failed.item.state, PdfItemState::prepare);
    EXPECT_TRUE(failed.error);
    EXPECT_TRUE(failed.item.error);
}

TEST_F(PDFApiServiceTest, OneGibibyteOrMoreIsNeverLookedUp)
{
    PdfItem item;
    item.fileName = "huge";
    // The limit itself is already too large: only lengths below it are accepted.
    item.fileLength = PdfItem::maxFileLength;
    ItemOutcome outcome;
    EXPECT_FALSE(api.fetchPdfStatus(item, outcome.completion()));
    EXPECT_TRUE(outcome.called); // at once
    EXPECT_EQ(outcome.item.state, PdfItemState::maxFileSizeError);
    // The state alone expresses the refusal; no error accompanies it, neither in the item nor in
    // the callback.
    EXPECT_FALSE(outcome.item.error);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(PDFApiServiceTest, UploadSendsTheFileAndTheOptions)
{
    service.route("POST", "/v1/pdfs", Response::json(R"({"pdf":{"id":"new1","status":"pending"}})"));
    PdfItem item;
    item.fileName = "Paper";
    item.binary = QByteArray("%PDF-1.4 tiny");
    ItemOutcome outcome;
    api.uploadPdf(item, outcome.completion());
    ASSERT_TRUE(outcome.wait());
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.item.state, PdfItemState::uploaded);
    EXPECT_EQ(outcome.item.pdfID, "new1");
    // Two separate facts: the client has finished uploading, while the service has yet to process
    // the file.
    EXPECT_EQ(outcome.item.status, PdfStatus::pending);

    auto request = *service.lastRequest();
    // The file has to be the first part and the options the second.
    ASSERT_EQ(request.parts.size(), 2u);
    EXPECT_EQ(request.parts[0].name, "file");
    EXPECT_EQ(request.parts[0].filename, "Paper.pdf");
    EXPECT_EQ(request.parts[0].contentType, "application/pdf");
    EXPECT_EQ(request.parts[0].content, "%PDF-1.4 tiny");
    EXPECT_EQ(request.parts[1].name, "options_json");
    // Without a file name the part is an ordinary form field and not a second file.
    EXPECT_TRUE(request.parts[1].filename.empty());
    const QJsonObject options = jsonObjectOf(request.parts[1].content);
    // A missing key would give an undefined value, which is not equal to false, so this also
    // proves that the option was sent.
    EXPECT_EQ(options["config"].toObject()["disable_itemize"], false);
    EXPECT_EQ(options["metadata"].toObject()["input_type"], "upload_pdf");
    EXPECT_NE(request.parts[1].content.find('\n'), std::string::npos); // pretty-printed
}

TEST_F(PDFApiServiceTest, UploadAnswers)
{
    PdfItem item;
    item.fileName = "Paper";
    item.binary = QByteArray("x");

    // A successful status is enough for the upload to count, but an unreadable body leaves the
    // item without an ID.
    service.route("POST", "/v1/pdfs", Response::json("ok, not json"));
    ItemOutcome plain;
    api.uploadPdf(item, plain.completion());
    ASSERT_TRUE(plain.wait());
    EXPECT_EQ(plain.item.state, PdfItemState::uploaded);
    EXPECT_FALSE(plain.item.pdfID);
    EXPECT_FALSE(plain.error);

    service.route("POST", "/v1/pdfs", Response::json(R"({"errors":[{"id":"unexpected_server_error","message":"boom"}]})", 500));
    ItemOutcome failed;
    api.uploadPdf(item, failed.completion());
    ASSERT_TRUE(failed.wait());
    EXPECT_EQ(failed.item.state, PdfItemState::uploadError);
    // The message is taken from the first entry of the body's errors array, not from the status
    // code.
    EXPECT_EQ(apiError(failed.error)->message, "boom");
}

TEST_F(PDFApiServiceTest, UploadWithoutDataFailsAtOnce)
{
    // An item from a listing knows its name and ID but has neither bytes in memory nor a local
    // file to read them from.
    PdfItem item = PdfItem::parseListResponse(R"({"pdfs":[{"id":"a","input_file":"x.pdf"}]})").first.first();
    item.state = PdfItemState::prepare;
    ItemOutcome outcome;
    EXPECT_FALSE(api.uploadPdf(item, outcome.completion()));
    // Asserted without waiting: a missing precondition is reported before the call returns.
    ASSERT_TRUE(outcome.called);
    EXPECT_EQ(outcome.item.state, PdfItemState::uploadError);
    // Faults found before sending are stored in the item only, and the callback's own error stays
    // empty; failures of a request arrive there.
    EXPECT_FALSE(outcome.error);
    const auto error = apiError(outcome.item.error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "missing pdf data");
    EXPECT_EQ(error->type, VantrelApiError::ErrorType::missingParameters);
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(PDFApiServiceTest, LargeFileIsStreamedWithProgress)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Big Scan.pdf");
    QByteArray content(12 * 1024 * 1024, '\0');
    // The pattern repeats every 251 bytes, which does not divide any power-of-two block size, so a
    // block that was lost, repeated or swapped would change the content.
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 31) % 251);
    {
        // The inner scope closes the file, and thereby writes it out completely, before the item
        // is made from it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    service.route("POST", "/v1/pdfs", Response::json(R"({"pdf":{"id":"big"}})"));
    PdfItem item = PdfItem::initFromFileURL(QUrl::fromLocalFile(path));
    // The content is not held in memory, so the upload has to read it from the path.
    ASSERT_FALSE(item.binary);
    std::vector<PdfTransferProgress> reports;
    ItemOutcome outcome;
    api.uploadPdf(item, outcome.completion(), [&](const PdfTransferProgress &p) { reports.push_back(p); });
    ASSERT_TRUE(outcome.wait());
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.item.pdfID, "big");
    auto request = *service.lastRequest();
    ASSERT_EQ(request.parts.size(), 2u);
    EXPECT_EQ(request.parts[0].filename, "Big Scan.pdf");
    // Compared inside EXPECT_TRUE, so that a failure does not print two strings of 12 MiB.
    EXPECT_TRUE(request.parts[0].content == content.toStdString());
    ASSERT_FALSE(reports.empty());
    // The total covers the whole multipart body, with its boundaries, headers and options, and so
    // exceeds the file's own size.
    EXPECT_GT(reports.back().totalUnitCount, content.size());
    EXPECT_EQ(reports.back().completedUnitCount, reports.back().totalUnitCount);
    // Reports may repeat a value but must not go back; the loop starts at 1 because each is
    // compared with the one before.
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i].completedUnitCount, reports[i - 1].completedUnitCount);
}

TEST_F(PDFApiServiceTest, ConversionRequests)
{
    // The service's key for this format is tex.zip, both in the answer and in the request checked
    // below.
    service.route("POST", "/v1/conversions",
                  Response::json(R"({"conversion":{"id":"c9","conversion_status":{"tex.zip":{"status":"processing"}}}})"));
    ItemOutcome created;
    api.createConversion(uploadedItem(), ConversionFormat::tex, created.completion());
    ASSERT_TRUE(created.wait());
    EXPECT_EQ(created.item.state, PdfItemState::converting);
    ASSERT_TRUE(created.item.conversion);
    EXPECT_EQ(created.item.conversion->id, "c9");
    const QJsonObject body = jsonObjectOf(service.lastRequest()->body);
    EXPECT_EQ(body["pdf_uuid"], "p1");
    // Sent without an extension, unlike the file name of an upload.
    EXPECT_EQ(body["filename"], "Report");
    // Comparing the whole object ensures that no other format was requested along with it.
    EXPECT_EQ(body["formats"].toObject(), (QJsonObject{{"tex.zip", true}}));

    service.route("GET", "/v1/conversions/c9",
                  Response::json(R"({"conversion":{"id":"c9","conversion_status":{"tex.zip":{"status":"completed"}}}})"));
    ItemOutcome status;
    api.fetchConversionStatus(created.item, status.completion());
    ASSERT_TRUE(status.wait());
    // The status request leaves the state at converting even when the format is finished; whether
    // a file is ready is read from the output formats.
    EXPECT_EQ(status.item.state, PdfItemState::converting);
    EXPECT_TRUE(Conversion::completedRoute(ConversionFormat::tex, status.item.conversion->outputFormats));

    ItemOutcome noConversion;
    // An item without a conversion has no ID to ask for, so the call fails before anything is
    // sent.
    EXPECT_FALSE(api.fetchConversionStatus(uploadedItem(), noConversion.completion()));
    ASSERT_TRUE(noConversion.called);
    EXPECT_EQ(noConversion.item.state, PdfItemState::conversionError);
    EXPECT_EQ(apiError(noConversion.item.error)->message, "missing conversion ID");

    PdfItem withoutId = uploadedItem();
    withoutId.pdfID.reset();
    ItemOutcome noId;
    // The missing ID is found at once, so the outcome can be read on the next line without
    // waiting.
    EXPECT_FALSE(api.createConversion(withoutId, ConversionFormat::docx, noId.completion()));
    EXPECT_EQ(apiError(noId.item.error)->message, "missing pdf ID");
}

TEST_F(PDFApiServiceTest, FindConversionTreatsAnUnknownIdAsNone)
{
    struct Case {
        Response answer;
        bool conversion;
        bool error;
    };
    // Only the error ID unknown_conversion_id, here with status 404, means that there is no
    // conversion; the server error must reach the caller, or a failure would look like a PDF that
    // was never converted.
    const std::vector<Case> cases{
        {Response::json(R"({"conversion":{"id":"p1","conversion_status":{"docx":{"status":"completed"}}}})"), true, false},
        {Response::json(R"({"errors":[{"id":"unknown_conversion_id","message":"no"}]})", 404), false, false},
        {Response::json(R"({"errors":[{"id":"unexpected_server_error","message":"no"}]})", 500), false, true}};
    for (const Case &c : cases) {
        // The lookup uses the PDF's own ID, p1, as the ID of the conversion.
        service.route("GET", "/v1/conversions/p1", c.answer);
        bool called = false;
        std::optional<Conversion> conversion;
        std::optional<ApiError> error;
        api.findConversion(uploadedItem(), [&](const std::optional<Conversion> &cv, const std::optional<ApiError> &e) {
            called = true;
            conversion = cv;
            error = e;
        });
        ASSERT_TRUE(waitUntil([&] { return called; }));
        EXPECT_EQ(conversion.has_value(), c.conversion) << c.answer.body;
        EXPECT_EQ(error.has_value(), c.error) << c.answer.body;
    }
    bool called = false;
    PdfItem withoutId = uploadedItem();
    withoutId.pdfID.reset();
    EXPECT_FALSE(api.findConversion(withoutId, [&](const std::optional<Conversion> &, const std::optional<ApiError> &e) {
        called = true;
        // This callback has no item that could hold the error, so the missing ID is passed as its
        // argument.
        EXPECT_EQ(apiError(e)->type, VantrelApiError::ErrorType::missingParameters);
    }));
    EXPECT_TRUE(called);
}

TEST_F(PDFApiServiceTest, Downloads)
{
    Response file = Response::text("converted bytes");
    file.contentType = "application/octet-stream";
    service.route("GET", "/v1/conversions/c1/docx", file);
    PdfItem item = uploadedItem();
    item.conversion = conversionWith(ConversionFormat::docx, ConversionStatus::completed);
    std::vector<PdfTransferProgress> reports;
    ItemOutcome converted;
    api.downloadConversion(item, ConversionFormat::docx, [&](const PdfTransferProgress &p) { reports.push_back(p); },
                           converted.completion());
    ASSERT_TRUE(converted.wait());
    EXPECT_EQ(converted.item.state, PdfItemState::converted);
    ASSERT_TRUE(converted.item.convertedFile);
    EXPECT_EQ(fileBytes(*converted.item.convertedFile), "converted bytes");
    // The answer is a file and not JSON, so the header that the list request sends is left out.
    EXPECT_FALSE(service.lastRequest()->header("accept"));
    ASSERT_FALSE(reports.empty());
    // "converted bytes" is 9 + 1 + 5 = 15 bytes long, so the last report covers the entire file.
    EXPECT_EQ(reports.back().completedUnitCount, 15);

    service.route("GET", "/v1/pdfs/p1/vmd", Response::text("vmd text"));
    ItemOutcome vmd;
    // An empty progress function is allowed. This download goes by the PDF's ID and needs no
    // conversion entry for the format.
    api.downloadPdf(item, ConversionFormat::vmd, {}, vmd.completion());
    ASSERT_TRUE(vmd.wait());
    ASSERT_TRUE(vmd.item.convertedFile);
    EXPECT_EQ(fileBytes(*vmd.item.convertedFile), "vmd text");

    PdfItem processing = uploadedItem();
    // The format is listed but not finished, which is treated as if it were missing.
    processing.conversion = conversionWith(ConversionFormat::docx, ConversionStatus::processing);
    ItemOutcome missing;
    EXPECT_FALSE(api.downloadConversion(processing, ConversionFormat::docx, {}, missing.completion()));
    ASSERT_TRUE(missing.called);
    EXPECT_EQ(missing.item.state, PdfItemState::conversionError);
    EXPECT_EQ(apiError(missing.item.error)->message, "missing required format: docx");

    // A route that leaves the service is never followed.
    PdfItem elsewhere = uploadedItem();
    elsewhere.conversion = conversionWith(ConversionFormat::md, ConversionStatus::completed);
    // Everything else about this conversion is in order, so only the route can cause the refusal.
    elsewhere.conversion->outputFormats[0].route = "https://evil.example/steal";
    ItemOutcome refused;
    EXPECT_FALSE(api.downloadConversion(elsewhere, ConversionFormat::md, {}, refused.completion()));
    EXPECT_EQ(refused.item.state, PdfItemState::conversionError);

    // The original is fetched from the pdf route, and a failure there ends in the same state as a
    // failed conversion.
    service.route("GET", "/v1/pdfs/p1/pdf", Response::json("{}", 404));
    ItemOutcome failed;
    api.downloadPdf(item, ConversionFormat::originalPdf, {}, failed.completion());
    ASSERT_TRUE(failed.wait());
    EXPECT_EQ(failed.item.state, PdfItemState::conversionError);
    EXPECT_TRUE(failed.error);
}

TEST_F(PDFApiServiceTest, IdsTravelAsOnePathSegment)
{
    // Matched by prefix, so the request is answered whatever the client makes of the ID, and the
    // check below sees the real target.
    service.route("DELETE", "/v1/pdfs/", Response::json("{}"), LoopbackService::Match::Prefix);
    bool called = false;
    api.deletePdf(uploadedItem("../a/b?c#d"), [&](const std::optional<ApiError> &e) {
        called = true;
        EXPECT_FALSE(e);
    });
    ASSERT_TRUE(waitUntil([&] { return called; }));
    // The slashes, the question mark and the hash are encoded as %2F, %3F and %23. Left as they
    // are, they would split the path, start a query or cut the target short.
    EXPECT_EQ(service.lastRequest()->target, "/v1/pdfs/..%2Fa%2Fb%3Fc%23d");

    called = false;
    PdfItem withoutId = uploadedItem();
    withoutId.pdfID.reset();
    api.deletePdf(withoutId, [&](const std::optional<ApiError> &e) {
        called = true;
        EXPECT_EQ(apiError(e)->type, VantrelApiError::ErrorType::missingParameters);
    });
    EXPECT_TRUE(called);
    // Only the first deletion reached the service; the one without an ID ended in the client.
    EXPECT_EQ(service.requestCount(), 1u);
}
