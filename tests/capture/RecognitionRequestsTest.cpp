// The recognition requests against a local service: what each request sends,
// what its answer becomes, cancellation, the JSON fallback and the pre-warm.
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "capture/TrovRecognitionApiService.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/ImageEncoding.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "rendering/FormatSettingsStorage.h"
#include "support/HeldQueue.h"
#include "support/LoopbackService.h"
#include "support/TestResources.h"
#include "support/WaitUntil.h"

using namespace vtt;
using test::LoopbackService;
using Response = LoopbackService::Response;

namespace {

// Text that does not parse, or whose top level is not an object, gives an empty object. A
// malformed body therefore shows up as failed field checks, not as a crash.
QJsonObject objectOf(const std::string &json)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

QImage sampleImage()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    // With a ratio of 2 the 40 x 30 pixels measure 20 x 15 in logical units, so a test can tell a
    // pixel size from a logical one.
    image.setDevicePixelRatio(2);
    return image;
}

// What a completion handed over. `called` stays false until then, and the waits poll it, so the
// other fields mean nothing before it turns true.
struct Outcome {
    bool called = false;
    std::optional<Trov> trov;
    std::optional<RecognitionError> error;
    TrovTimeline timeline;
};

// The returned closure keeps a reference, so the Outcome has to outlive the request it is handed
// to.
RecognitionCompletion recordInto(Outcome &outcome)
{
    return [&outcome](std::optional<Trov> trov, std::optional<RecognitionError> error, TrovTimeline timeline) {
        // This has to come before the assignment below, which sets `called` to true. A second
        // completion then finds the flag set and fails the test.
        EXPECT_FALSE(outcome.called) << "completion called twice";
        outcome = {true, std::move(trov), std::move(error), timeline};
    };
}

// Batch completions carry no timeline, so the recorded one keeps its default values.
BatchRecognitionCompletion recordBatchInto(Outcome &outcome)
{
    return [&outcome](std::optional<Trov> trov, std::optional<RecognitionError> error) {
        EXPECT_FALSE(outcome.called) << "completion called twice";
        outcome = {true, std::move(trov), std::move(error), {}};
    };
}

// The alternative is tested before it is read, because std::get throws when the variant holds
// another kind of error.
bool isCancellation(const std::optional<RecognitionError> &error)
{
    return error && std::holds_alternative<NetworkError>(*error) &&
           std::get<NetworkError>(*error).kind() == NetworkError::Case::requestCanceled;
}

// Tests compare this count with one read earlier in the same test and not with a fixed number, so
// counts left by other tests do not matter.
qint64 storedCount()
{
    return UserDefaults::standard().integer(DefaultsKey::takePictureActionCountKey);
}

// The answer shared by the successful requests. Its 12 and 34 are expected back in the timeline as
// serverReadRequestBody and serverOcrApiResponse.
const std::string kItem = R"({"id":"a1","text":"x^2","time_ms":{"read_request_body":12,"ocr_api_response":34}})";

class RecognitionRequestsTest : public ::testing::Test {
protected:
    // The format settings are reached through static calls and so are shared between tests. They
    // are reset on both sides of each test, so that what one test saves does not reach the next.
    void SetUp() override
    {
        ApplicationController::registerDefaults();
        FormatSettingsStore::resetForTesting();
    }
    void TearDown() override { FormatSettingsStore::resetForTesting(); }

    // Gives false when the wait runs out. Callers assert on it, since a completion that never came
    // leaves the Outcome empty.
    static bool waitFor(const Outcome &outcome)
    {
        return test::waitUntil([&] { return outcome.called; });
    }

    // The order of these members matters. `resources` needs the base URL of a service that already
    // exists, and `api` keeps a pointer to `session`, which must be built before it and destroyed
    // after it.
    LoopbackService service;
    test::ScopedSettingsResources resources{QVariantMap{{QStringLiteral("ServerBaseURL"), service.baseUrl()}}};
    HttpSession session;
    TrovRecognitionApiService api{&session};
};

} // namespace

TEST_F(RecognitionRequestsTest, ImageGoesAsMultipartAndComesBackAsAnItemWithItsTimings)
{
    Response answer = Response::json(kItem);
    // This header is the source of the requestId expected in the timeline further down.
    answer.headers.push_back({"vantrel-request-id", "req-7"});
    service.route("POST", "/v1/trovs-multipart", answer);
    // Read before the request, because building the metadata raises the stored count.
    const qint64 before = storedCount();

    Outcome outcome;
    TrovTimeline timeline;
    // A value set by the caller, checked again at the end to show that the timeline passed in is
    // filled further and not replaced by a new one.
    timeline.screenshotStartTime = 1.5;
    api.recognize(sampleImage(), timeline, recordInto(outcome));
    EXPECT_TRUE(api.request());
    ASSERT_TRUE(waitFor(outcome));

    const auto request = service.lastRequest();
    ASSERT_TRUE(request);
    ASSERT_EQ(request->parts.size(), 2u);
    EXPECT_EQ(request->parts[0].name, "file");
    EXPECT_EQ(request->parts[0].filename, "image.jpg");
    EXPECT_EQ(request->parts[0].contentType, "image/jpg");
    // The decoded upload is 40 x 30, so the full pixels are sent and not the logical 20 x 15.
    EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(request->parts[0].content), "JPEG").size(), QSize(40, 30));
    // The upload is the image's JPEG at quality 0.4 and 72 dpi, byte for byte.
    const QByteArray uploaded = QByteArray::fromStdString(request->parts[0].content);
    EXPECT_EQ(uploaded, encodedData(sampleImage(), BitmapFileType::jpeg, 0.4, 72).value_or(QByteArray()));
    // These two checks give the equality above its force: changing only the quality or only the
    // resolution changes the bytes, so a match pins down both values.
    EXPECT_NE(uploaded, encodedData(sampleImage(), BitmapFileType::jpeg, 0.8, 72).value_or(QByteArray()));
    EXPECT_NE(uploaded, encodedData(sampleImage(), BitmapFileType::jpeg, 0.4, 144).value_or(QByteArray()));
    EXPECT_EQ(request->parts[1].name, "options_json");
    EXPECT_TRUE(request->parts[1].filename.empty());
    EXPECT_TRUE(request->parts[1].contentType.empty());
    const QJsonObject options = objectOf(request->parts[1].content);
    const QJsonObject metadata = options.value("metadata").toObject();
    // The count is raised before it is written into the metadata: with 7 stored before, the
    // request carries 8 and 8 is stored afterwards.
    EXPECT_EQ(metadata.value("count").toInteger(), before + 1);
    EXPECT_EQ(storedCount(), before + 1);
    EXPECT_EQ(metadata.value("input_type").toString(), "crop");
    EXPECT_TRUE(metadata.value("platform").toString().startsWith("Linux ")) << metadata.value("platform").toString().toStdString();
    EXPECT_TRUE(metadata.value("version").isString());
    EXPECT_EQ(options.value("config").toObject().value("ocr_version").toInt(), 2);

    EXPECT_FALSE(outcome.error);
    ASSERT_TRUE(outcome.trov);
    EXPECT_EQ(outcome.trov->originImage.size(), QSize(40, 30));
    // The logical size, 40 / 2 by 30 / 2, while originImage above keeps its pixels.
    EXPECT_EQ(outcome.trov->originInternalImageSize, QSizeF(20, 15));
    EXPECT_FALSE(outcome.trov->isExistDrawnData);
    EXPECT_EQ(outcome.timeline.screenshotStartTime, 1.5);
    EXPECT_GT(outcome.timeline.requestToAPIStartTime, 0);
    // Equality is allowed, since a local answer may arrive within the resolution of the clock.
    EXPECT_GE(outcome.timeline.requestToAPICompletedTime, outcome.timeline.requestToAPIStartTime);
    EXPECT_EQ(outcome.timeline.requestId, "req-7");
    EXPECT_EQ(outcome.timeline.serverResponseStatusCode, 200);
    EXPECT_EQ(outcome.timeline.serverReadRequestBody, 12);
    EXPECT_EQ(outcome.timeline.serverOcrApiResponse, 34);
    EXPECT_GT(api.lastUpdateTime(), 0);
}

TEST_F(RecognitionRequestsTest, ConfigurationFollowsTheFormatSettingsAndSwitches)
{
    // An empty pair means that the key must be missing from the configuration altogether, as in
    // the last case, where both the Default and the Align delimiters leave it out.
    struct Case {
        LatexDelimiters::DelimiterType textRow, displayRow;
        bool diagrams, itemize;
        std::optional<QJsonArray> inlinePair, displayPair;
    } cases[] = {
        {LatexDelimiters::DelimiterType::Dollars, LatexDelimiters::DelimiterType::AsterixAlign, true, true,
         QJsonArray{"$", "$"}, QJsonArray{"\n\\begin{align*}\n", "\n\\end{align*}\n"}},
        {LatexDelimiters::DelimiterType::Brackets, LatexDelimiters::DelimiterType::SquareBrackets, false, false,
         QJsonArray{"\\(", "\\)"}, QJsonArray{"\n\\[\n", "\n\\]\n"}},
        {LatexDelimiters::DelimiterType::Default, LatexDelimiters::DelimiterType::Align, true, false, std::nullopt,
         std::nullopt},
    };
    for (const Case &c : cases) {
        FormatSettingsV3 settings = FormatSettingsV3::makeDefault();
        const auto text = settings.textRowFormat();
        const auto display = settings.blockMathRowFormat();
        ASSERT_TRUE(text && display);
        // Each row is matched by its format against the text and display formats chosen above, and
        // only the delimiters of the matching rows change. Other rows keep their defaults.
        for (LatexFormatRowV2 &row : settings.latexRows) {
            if (row.rowFormat == *text)
                row.rowFormat.delimiters = LatexDelimiters(c.textRow);
            else if (row.rowFormat == *display)
                row.rowFormat.delimiters = LatexDelimiters(c.displayRow);
        }
        // The fonts switch has no column of its own and follows `diagrams`, which is why rm_fonts
        // is compared with c.diagrams below.
        settings.removeMathFonts = c.diagrams;
        // makeRecognitionConfig takes no arguments, so the settings have to be saved and the
        // switches stored before it is called.
        ASSERT_TRUE(FormatSettingsStore::save(settings).isSuccess());
        UserDefaults::standard().setBool(DefaultsKey::enhancedDiagramDataKey, c.diagrams);
        UserDefaults::standard().setBool(DefaultsKey::itemizeListsKey, c.itemize);

        const QJsonObject config = TrovRecognitionApiService::makeRecognitionConfig();
        SCOPED_TRACE(QJsonDocument(config).toJson().toStdString());
        // Presence is checked apart from the value, because toArray() on a missing key gives an
        // empty array and would not tell a missing pair from an empty one.
        EXPECT_EQ(config.contains("math_inline_delimiters"), c.inlinePair.has_value());
        if (c.inlinePair) {
            EXPECT_EQ(config.value("math_inline_delimiters").toArray(), *c.inlinePair);
        }
        EXPECT_EQ(config.contains("math_display_delimiters"), c.displayPair.has_value());
        if (c.displayPair) {
            EXPECT_EQ(config.value("math_display_delimiters").toArray(), *c.displayPair);
        }
        EXPECT_EQ(config.value("include_diagrams").toBool(), c.diagrams);
        EXPECT_EQ(config.value("include_diagram_text").toBool(), c.diagrams);
        // The switch is inverted on its way out: lists that are to be itemized send
        // disable_itemize as false.
        EXPECT_EQ(config.value("disable_itemize").toBool(), !c.itemize);
        EXPECT_EQ(config.value("rm_fonts").toBool(), c.diagrams);
        EXPECT_TRUE(config.value("idiomatic_eqn_arrays").toBool());
        EXPECT_EQ(config.value("vmd_version").toString(), "2.0.13");
    }
}

TEST_F(RecognitionRequestsTest, AnImageWithoutJpegFallsBackToTheJsonRequest)
{
    service.route("POST", "/v1/trovs", Response::json(kItem));
    const qint64 before = storedCount();
    Outcome outcome;
    // A null image yields no JPEG, which is what sends this request down the JSON road.
    api.recognize(QImage(), TrovTimeline(), recordInto(outcome));
    ASSERT_TRUE(waitFor(outcome));
    // A single request means that the multipart attempt was given up before anything went out,
    // even though it had already raised the count.
    ASSERT_EQ(service.requestCount(), 1u);
    const QJsonObject body = objectOf(service.lastRequest()->body);
    EXPECT_EQ(body.value("src").toString(), "");
    // The metadata was built for the multipart attempt and again for this one.
    EXPECT_EQ(body.value("metadata").toObject().value("count").toInteger(), before + 2);
    EXPECT_TRUE(body.value("config").isObject());
    EXPECT_TRUE(outcome.trov);
    EXPECT_GT(outcome.timeline.requestToAPIStartTime, 0);

    // A batch image takes the same road and drops the timeline.
    Outcome batch;
    api.recognizeBatchImage(QImage(), recordBatchInto(batch));
    ASSERT_TRUE(waitFor(batch));
    EXPECT_EQ(service.lastRequest()->path, "/v1/trovs");
    EXPECT_TRUE(batch.trov);
}

TEST_F(RecognitionRequestsTest, DrawingGoesAsStrokesAndMarksTheItem)
{
    service.route("POST", "/v1/trovs/strokes", Response::json(kItem));
    DrawnStackV3 drawing;
    // Only the size is set. The body is compared with what the drawing itself reports as its
    // strokes, so the test does not depend on how they are laid out.
    drawing.size = QSizeF(300, 200);
    Outcome outcome;
    api.recognizeStrokes(drawing, TrovTimeline(), recordInto(outcome));
    ASSERT_TRUE(waitFor(outcome));
    const QJsonObject body = objectOf(service.lastRequest()->body);
    EXPECT_EQ(body.value("strokes").toObject(), drawing.strokeCoordinates());
    EXPECT_EQ(body.value("metadata").toObject().value("input_type").toString(), "crop");
    ASSERT_TRUE(outcome.trov);
    EXPECT_TRUE(outcome.trov->isExistDrawnData);
    EXPECT_TRUE(outcome.trov->originImage.isNull());
    EXPECT_EQ(outcome.timeline.serverReadRequestBody, 12);
}

// Errors are told apart by their place in the variant. A 401 gives 1, a dropped connection gives
// 0, and an error list gives 2 even though its status is 200, so the status alone does not decide
// success.
TEST_F(RecognitionRequestsTest, FailedAnswersBecomeTheirErrors)
{
    struct Case {
        const char *name;
        Response answer;
        int variant; // index in RecognitionError
    } cases[] = {
        {"service refusal", Response::json(R"([{"id":"invalid_access_token","message":"expired"}])", 401), 1},
        {"recognition errors in a 200 body", Response::json(R"({"errors":[{"id":"image_max_size","message":"big"}]})"), 2},
        {"dropped connection", Response::close(), 0},
    };
    for (const Case &c : cases) {
        service.route("POST", "/v1/trovs-multipart", c.answer);
        Outcome outcome;
        api.recognize(sampleImage(), TrovTimeline(), recordInto(outcome));
        ASSERT_TRUE(waitFor(outcome)) << c.name;
        EXPECT_FALSE(outcome.trov) << c.name;
        ASSERT_TRUE(outcome.error) << c.name;
        EXPECT_EQ(int(outcome.error->index()), c.variant) << c.name;
    }
}

TEST_F(RecognitionRequestsTest, NewRequestCancelsTheOneInFlightButNotABatchImage)
{
    Response slowItem = Response::json(kItem);
    // The delay keeps the batch image in flight while the two other requests are started, so a
    // wrong cancellation would have something to hit.
    slowItem.delay = std::chrono::milliseconds(300);
    // One answer for each request in order of arrival: the slow item for the batch image, the hang
    // for the first recognition, the plain item for the second.
    service.route("POST", "/v1/trovs-multipart", std::vector<Response>{slowItem, Response::hang(), Response::json(kItem)});

    Outcome batch, first, second;
    api.recognizeBatchImage(sampleImage(), recordBatchInto(batch));
    EXPECT_FALSE(api.request()) << "a batch image is not the request in flight";
    // Waiting for each arrival before starting the next request keeps the answers paired as
    // listed. Without it the batch image could be given the hang.
    ASSERT_TRUE(test::waitUntil([&] { return service.requestCount() == 1; }));
    api.recognize(sampleImage(), TrovTimeline(), recordInto(first));
    // The first recognition must have taken the hanging answer by now, so that cancellation is the
    // way it ends.
    ASSERT_TRUE(test::waitUntil([&] { return service.requestCount() == 2; }));
    const double before = api.lastUpdateTime();
    api.recognize(sampleImage(), TrovTimeline(), recordInto(second));

    ASSERT_TRUE(waitFor(first));
    EXPECT_TRUE(isCancellation(first.error));
    EXPECT_FALSE(first.trov);
    ASSERT_TRUE(waitFor(second));
    EXPECT_TRUE(second.trov);
    ASSERT_TRUE(waitFor(batch));
    ASSERT_TRUE(batch.trov) << "the batch image was cancelled";
    EXPECT_EQ(batch.trov->originInternalImageSize, QSizeF(20, 15));
    EXPECT_GE(api.lastUpdateTime(), before);
}

// The session's requests as they go out: each attempt, on the main thread.
struct SentRequests final : RequestInterceptor {
    // Notes the path and passes the request on unchanged, so watching does not alter what is sent.
    HttpRequest adapt(const HttpRequest &request) override
    {
        paths.push_back(request.url.path());
        return request;
    }
    QStringList paths;
};

// The upload's JPEG is made on the service's queue (held here, as a busy
// machine is): nothing goes out on the caller's turn, and then the same
// bytes as before go.
TEST_F(RecognitionRequestsTest, TheUploadsJpegIsMadeOffTheMainThreadAndTheSameBytesSent)
{
    service.route("POST", "/v1/trovs-multipart", Response::json(kItem));
    // Shared with the session, so the test can still read the recorded paths while the session
    // uses the interceptor.
    auto sent = std::make_shared<SentRequests>();
    HttpSession recorded({}, sent);
    test::HeldQueue held(QStringLiteral("test.upload.encoding"));
    TrovRecognitionApiService slow{&recorded, nullptr, held.queue()};
    Outcome outcome;
    slow.recognize(sampleImage(), TrovTimeline(), recordInto(outcome));
    // The request can be reached at once, before its body exists, which is what makes it possible
    // to cancel during encoding.
    ASSERT_TRUE(slow.request());
    // Gives a send that came too early the chance to happen. Without this turn of the event loop
    // the empty list below would prove little.
    QCoreApplication::processEvents();
    EXPECT_TRUE(sent->paths.isEmpty()) << "sent before its JPEG was made on the queue";
    EXPECT_FALSE(slow.request()->isFinished());
    EXPECT_FALSE(outcome.called);

    // From here the encoding may run, and the upload follows it.
    held.free();
    ASSERT_TRUE(waitFor(outcome));
    ASSERT_TRUE(outcome.trov);
    EXPECT_EQ(outcome.trov->originImage.size(), QSize(40, 30));
    EXPECT_EQ(sent->paths, QStringList{"/v1/trovs-multipart"});
    ASSERT_EQ(service.requestCount(), 1u);
    ASSERT_EQ(service.lastRequest()->parts.size(), 2u);
    EXPECT_EQ(QByteArray::fromStdString(service.lastRequest()->parts[0].content),
              encodedData(sampleImage(), BitmapFileType::jpeg, 0.4, 72).value_or(QByteArray()));
}

// An upload cancelled while its JPEG is made, by the facade or with the
// session's requests at a sign-out, completes with the cancellation and is
// never sent.
TEST_F(RecognitionRequestsTest, AnUploadCancelledWhileItsJpegIsMadeIsNeverSent)
{
    service.route("POST", "/v1/trovs-multipart", Response::json(kItem));
    struct Row {
        const char *name;
        // Chooses who cancels: false cancels the one request, true cancels all of the session's
        // requests.
        bool sessionCancelled;
    } rows[] = {{"the request cancelled", false}, {"the session's requests cancelled", true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto sent = std::make_shared<SentRequests>();
        HttpSession recorded({}, sent);
        test::HeldQueue held(QStringLiteral("test.upload.encoding"));
        TrovRecognitionApiService slow{&recorded, nullptr, held.queue()};
        Outcome cancelled, batch;
        slow.recognize(sampleImage(), TrovTimeline(), recordInto(cancelled));
        // A batch image does not become the request in flight, so slow.request() below still means
        // the first upload.
        slow.recognizeBatchImage(sampleImage(), recordBatchInto(batch));
        if (row.sessionCancelled)
            recorded.cancelAllRequests();
        else
            slow.request()->cancel();
        // The queue is still held here, so the cancellation has to complete without waiting for
        // the JPEG.
        ASSERT_TRUE(waitFor(cancelled));
        EXPECT_TRUE(isCancellation(cancelled.error));

        held.free();
        // Waiting for the batch image, queued after the cancelled upload, gives that upload time
        // to go out wrongly before the paths are counted.
        ASSERT_TRUE(waitFor(batch));
        // Cancelling the one request leaves the batch image to finish, while cancelling through
        // the session takes it along.
        EXPECT_EQ(isCancellation(batch.error), row.sessionCancelled);
        // One path is the batch image alone. None at all means that both uploads were stopped
        // before they were sent.
        EXPECT_EQ(sent->paths.size(), row.sessionCancelled ? 0 : 1) << sent->paths.join(' ').toStdString();
    }
}

TEST(RecognitionPrewarm, SentAfterSixtyQuietSecondsAndNeverTwiceAtOnce)
{
    // Set up ahead of the service object, so that the initial last update and the later advances
    // are read from the same clock.
    ScopedManualClock clock;
    LoopbackService service;
    test::ScopedSettingsResources resources{QVariantMap{{QStringLiteral("ServerBaseURL"), service.baseUrl()}}};
    HttpSession session;
    TrovRecognitionApiService api{&session};
    // The 503 makes the pre-warm fail on purpose, to show below that a failed one still moves the
    // last update.
    service.route("GET", "/", Response::text("ok", 503));

    // This call must send nothing. The proof is the count of 1 further down, which would be higher
    // had it gone out.
    api.establishConnection(); // 0 s since the (initial) last update
    clock.clock.advance(61);
    api.establishConnection();
    api.establishConnection(); // one is already out
    EXPECT_TRUE(api.isEstablishing());
    ASSERT_TRUE(test::waitUntil([&] { return !api.isEstablishing(); }));
    EXPECT_EQ(service.requestCount(), 1u);
    EXPECT_EQ(service.lastRequest()->method, "GET");
    EXPECT_EQ(api.lastUpdateTime(), 61) << "a failed pre-warm still counts";

    // The clock stands at 91, only 30 s after the last update at 61, so the next call stays quiet.
    clock.clock.advance(30);
    api.establishConnection();
    EXPECT_FALSE(api.isEstablishing());

    // A batch answer does not count as activity.
    service.route("POST", "/v1/trovs-multipart", Response::json(kItem));
    Outcome batch;
    api.recognizeBatchImage(sampleImage(), recordBatchInto(batch));
    ASSERT_TRUE(test::waitUntil([&] { return batch.called; }));
    EXPECT_EQ(api.lastUpdateTime(), 61);
    // Now at 122, 61 s after the last update. Had the batch answer at 91 counted, only 31 s would
    // have passed and no pre-warm would start.
    clock.clock.advance(31);
    api.establishConnection();
    EXPECT_TRUE(api.isEstablishing());
    ASSERT_TRUE(test::waitUntil([&] { return !api.isEstablishing(); }));
    // Two pre-warms and the batch image; the calls made too early or while one was out added
    // nothing.
    EXPECT_EQ(service.requestCount(), 3u);
}
