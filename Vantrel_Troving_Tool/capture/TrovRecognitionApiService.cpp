/*
 * Sends images and drawings to the recognition service and turns the answer into an item or an
 * error. Images go out through startMultipart, with recognizeJSON as the fallback when no JPEG can
 * be made; that fallback and the drawings share startJsonRecognition. Tracked answers end in
 * handleRecognitionResponse and multipart batch answers in handleBatchResponse; both read the body
 * through readRecognitionResponse and post the completion to the main queue. A tracked request
 * replaces the one in m_request after cancelling it, and m_lastUpdateTime, set by tracked and
 * pre-warm answers, decides whether establishConnection sends anything.
 */
#include "capture/TrovRecognitionApiService.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "foundation/APIClient.h"
#include "foundation/AppLogger.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/ImageEncoding.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "rendering/FormatSettingsStorage.h"

namespace vtt {
namespace {

void logRecognitionApi(const QString &message)
{
    AppLogger::log(message, AppLogger::RECOGNITION);
}

// Widens a variant with fewer alternatives into RecognitionError by visiting the held value and
// converting it. Each alternative of the source must convert to RecognitionError, otherwise this
// does not compile.
template <typename Variant>
RecognitionError asRecognitionError(const Variant &error)
{
    return std::visit([](const auto &value) -> RecognitionError { return value; }, error);
}

// The item or the error that a recognition answer gives.
struct RecognitionOutcome {
    // readRecognitionResponse fills exactly one of the two, so a caller may test either to tell
    // success from failure.
    std::optional<Trov> trov;
    std::optional<RecognitionError> error;
};

// A failure becomes the service client's mapped error (with the image that
// was sent, when given); a body becomes an item or the error it reports.
RecognitionOutcome readRecognitionResponse(const HttpDataResponse &response, const std::optional<QImage> &image)
{
    // The status is checked before the body is parsed, so a failed request is never read as an
    // item. A successful status can still carry an error in its body; that one is tied to the
    // request through APIClient::answering.
    if (!response.isSuccess())
        return {std::nullopt, asRecognitionError(APIClient::mapError(response, image))};
    auto result = Trov::initFromResponseData(response.data);
    if (result.isFailure())
        return {std::nullopt, asRecognitionError(APIClient::answering(result.error(), response.request))};
    return {std::move(result).value(), std::nullopt};
}

// Both values go to encodedData for the multipart upload only; the JSON body takes its image from
// jpegDataURI, which is not given them.
constexpr double kUploadCompression = 0.4;
constexpr double kUploadDpi = 72;
// Seconds on the media clock that must pass since the last noted answer before a pre-warm request
// is sent.
constexpr double kPrewarmInterval = 60;

} // namespace

// A null session or queue selects the default. The session is kept as a plain pointer, so one
// passed in must outlive this object and the requests it starts.
TrovRecognitionApiService::TrovRecognitionApiService(HttpSession *session, QObject *parent,
                                                     std::shared_ptr<DispatchQueue> encodingQueue)
    : QObject(parent), m_session(session ? session : &APIClient::shared().authenticatedSession()),
      m_encodingQueue(encodingQueue ? std::move(encodingQueue)
                                    : std::make_shared<DispatchQueue>(QStringLiteral("com.troving-tool.upload.encoding")))
{
}

// Nothing is cancelled here explicitly; handlers that need the service hold it through a QPointer
// and check it, so a late answer finds null instead of a destroyed object.
TrovRecognitionApiService::~TrovRecognitionApiService() = default;

// --- bodies ----------------------------------------------------------------------

QJsonObject TrovRecognitionApiService::makeRecognitionConfig()
{
    // Settings are read afresh for each request, so a changed preference takes effect with the
    // next one.
    const FormatSettingsV3 settings = currentFormatSettings();
    const UserDefaults &defaults = UserDefaults::standard();
    QJsonObject config;
    config.insert(QStringLiteral("ocr_version"), 2);
    // The delimiter keys are optional: without a row format, or when its delimiter type has no
    // matching pair, the key is left out instead of being sent empty. The block math row below
    // follows the same rule.
    if (const auto row = settings.textRowFormat())
        if (const auto pair = LatexDelimiters::inlineDelimitersOption(row->delimiters.type()))
            config.insert(QStringLiteral("math_inline_delimiters"), *pair);
    if (const auto row = settings.blockMathRowFormat())
        if (const auto pair = LatexDelimiters::displayDelimitersOption(row->delimiters.type()))
            config.insert(QStringLiteral("math_display_delimiters"), *pair);
    config.insert(QStringLiteral("rm_fonts"), settings.removeMathFonts);
    // One preference drives both diagram keys, so they are always sent with the same value.
    const bool diagrams = defaults.boolean(DefaultsKey::enhancedDiagramDataKey);
    config.insert(QStringLiteral("include_diagrams"), diagrams);
    config.insert(QStringLiteral("include_diagram_text"), diagrams);
    // The stored preference says that lists are wanted while the key says that they are not, hence
    // the negation: a stored true is sent as false.
    config.insert(QStringLiteral("disable_itemize"), !defaults.boolean(DefaultsKey::itemizeListsKey));
    config.insert(QStringLiteral("idiomatic_eqn_arrays"), settings.idiomaticEquationArrays);
    config.insert(QStringLiteral("vmd_version"), QStringLiteral("2.0.13"));
    return config;
}

QJsonObject TrovRecognitionApiService::makeRecognitionMetadata()
{
    UserDefaults &defaults = UserDefaults::standard();
    // The count sent includes the request being built: with 41 stored, 42 is stored and sent.
    // Calling this has a side effect, so build a body only for a request that is about to be made.
    const qint64 count = defaults.integer(DefaultsKey::takePictureActionCountKey) + 1;
    defaults.setInteger(DefaultsKey::takePictureActionCountKey, count);
    defaults.synchronize();
    return QJsonObject{
        {QStringLiteral("count"), count},
        {QStringLiteral("version"), appShortVersion()},
        {QStringLiteral("platform"), platformName()},
        {QStringLiteral("input_type"), QStringLiteral("crop")},
    };
}

QJsonObject TrovRecognitionApiService::makeOptions()
{
    return QJsonObject{{QStringLiteral("config"), makeRecognitionConfig()},
                       {QStringLiteral("metadata"), makeRecognitionMetadata()}};
}

QJsonObject TrovRecognitionApiService::makeJSONBody(const QImage &image)
{
    return QJsonObject{{QStringLiteral("src"), jpegDataURI(image).value_or(QString())},
                       {QStringLiteral("config"), makeRecognitionConfig()},
                       {QStringLiteral("metadata"), makeRecognitionMetadata()}};
}

QJsonObject TrovRecognitionApiService::makeStrokesBody(const DrawnStackV3 &drawing)
{
    return QJsonObject{{QStringLiteral("strokes"), drawing.strokeCoordinates()},
                       {QStringLiteral("config"), makeRecognitionConfig()},
                       {QStringLiteral("metadata"), makeRecognitionMetadata()}};
}

// --- requests --------------------------------------------------------------------

void TrovRecognitionApiService::cancelRequest()
{
    if (m_request)
        m_request->cancel();
}

std::shared_ptr<HttpTask> TrovRecognitionApiService::startMultipart(
    const QImage &image, std::function<void(const HttpDataResponse &)> handler, std::function<void()> withoutJpeg)
{
    // The options are serialised here, on the calling thread, because they read and write the user
    // defaults; the encoding queue receives only the finished bytes.
    const QByteArray options = QJsonDocument(makeOptions()).toJson(QJsonDocument::Indented);
    const QUrl url = serviceUrl(QStringLiteral("/v1/trovs-multipart"));
    // Runs later on the encoding queue, so it captures its inputs by value and touches no member
    // of the service. Returning nullopt means there is nothing to upload, and withoutJpeg is
    // called in place of the handler.
    auto make = [image, options, url]() -> std::optional<HttpRequest> {
        const std::optional<QByteArray> jpeg = encodedData(image, BitmapFileType::jpeg, kUploadCompression, kUploadDpi);
        if (!jpeg || jpeg->isEmpty())
            return std::nullopt;
        MultipartFormData form;
        form.append(*jpeg, QStringLiteral("file"), QStringLiteral("image.jpg"), QStringLiteral("image/jpg"));
        form.append(options, QStringLiteral("options_json"));
        HttpRequest request(HttpMethod::Post, url);
        request.setMultipart(std::move(form));
        return request;
    };
    return m_session->request(*m_encodingQueue, std::move(make), std::move(handler), std::move(withoutJpeg));
}

void TrovRecognitionApiService::recognize(const QImage &image, const TrovTimeline &timeline,
                                          RecognitionCompletion completion)
{
    cancelRequest();
    TrovTimeline copy = timeline;
    // The clock starts before the JPEG is encoded, so the logged latency covers encoding as well
    // as the network.
    const double start = mediaTime();
    copy.requestToAPIStartTime = start;
    QPointer<TrovRecognitionApiService> self(this);
    m_request = startMultipart(
        image,
        [self, start, copy, image, completion](const HttpDataResponse &response) {
            // The handler is static and takes the QPointer as it is, so the completion still gets
            // its answer when the service has gone; only the update of m_lastUpdateTime is
            // skipped.
            handleRecognitionResponse(response, self, start, copy, image, completion);
        },
        [self, image, timeline, completion] {
            // Passes the untouched timeline, not the stamped copy, since startJsonRecognition sets
            // its own start time.
            if (self)
                self->recognizeJSON(image, timeline, completion);
        });
}

void TrovRecognitionApiService::recognizeBatchImage(const QImage &image, BatchRecognitionCompletion completion)
{
    // Runs beside any other request and is never held in `request`.
    QPointer<TrovRecognitionApiService> self(this);
    startMultipart(
        image, [image, completion](const HttpDataResponse &response) { handleBatchResponse(response, image, completion); },
        [self, image, completion] {
            if (!self)
                return;
            // The adapter drops the timeline, which a batch completion does not take; an empty one
            // is enough to start with.
            self->recognizeJSON(image, TrovTimeline(),
                                [completion](std::optional<Trov> trov, std::optional<RecognitionError> error,
                                             TrovTimeline) { completion(std::move(trov), std::move(error)); });
        });
}

void TrovRecognitionApiService::recognizeJSON(const QImage &image, const TrovTimeline &timeline,
                                              RecognitionCompletion completion)
{
    startJsonRecognition(QStringLiteral("/v1/trovs"), makeJSONBody(image), timeline, image, std::move(completion));
}

void TrovRecognitionApiService::recognizeStrokes(const DrawnStackV3 &drawing, const TrovTimeline &timeline,
                                                 RecognitionCompletion completion)
{
    // Passing no image is what marks the request as a drawing's when the answer is handled.
    startJsonRecognition(QStringLiteral("/v1/trovs/strokes"), makeStrokesBody(drawing), timeline, std::nullopt,
                         std::move(completion));
}

void TrovRecognitionApiService::startJsonRecognition(const QString &path, const QJsonObject &body,
                                                     const TrovTimeline &timeline, const std::optional<QImage> &image,
                                                     RecognitionCompletion completion)
{
    cancelRequest();
    // The caller's timeline is const, so the start time is stamped on a copy that travels with the
    // handler and comes back through the completion.
    TrovTimeline copy = timeline;
    const double start = mediaTime();
    copy.requestToAPIStartTime = start;
    HttpRequest request(HttpMethod::Post, serviceUrl(path));
    request.setJsonBody(body);
    QPointer<TrovRecognitionApiService> self(this);
    auto handler = [self, start, copy, image, completion](const HttpDataResponse &response) {
        handleRecognitionResponse(response, self, start, copy, image, completion);
    };
    m_request = m_session->request(std::move(request), std::move(handler));
}

void TrovRecognitionApiService::establishConnection()
{
    // Quiet time must exceed the interval strictly: after an answer at 100 s, a call at 160 s
    // sends nothing and one at 161 s does. The flag stops a second pre-warm while the first is
    // unanswered.
    if (!(mediaTime() - m_lastUpdateTime > kPrewarmInterval) || m_isEstablishing)
        return;
    m_isEstablishing = true;
    logRecognitionApi(QStringLiteral("Recognition timeline: Try establish connection"));
    HttpRequest request(HttpMethod::Get, serviceUrl(QString()));
    // Only the round trip matters here, so the status is not judged and the handler ignores the
    // response.
    request.validatesStatus = false;
    QPointer<TrovRecognitionApiService> self(this);
    m_session->request(std::move(request), [self](const HttpDataResponse &) {
        logRecognitionApi(QStringLiteral("Recognition timeline: Connection did establish"));
        if (!self)
            return;
        // Both fields are updated together: the time starts a new quiet period and the cleared
        // flag allows the next pre-warm once it is over.
        self->m_lastUpdateTime = mediaTime();
        self->m_isEstablishing = false;
    });
}

// --- answers ---------------------------------------------------------------------

void TrovRecognitionApiService::handleRecognitionResponse(const HttpDataResponse &response,
                                                          QPointer<TrovRecognitionApiService> service,
                                                          double startTime, TrovTimeline timeline,
                                                          const std::optional<QImage> &image,
                                                          RecognitionCompletion completion)
{
    const double now = mediaTime();
    // Noted for failed answers too, before the outcome is known, so they also postpone the next
    // pre-warm.
    if (service)
        service->m_lastUpdateTime = now;
    timeline.requestToAPICompletedTime = now;
    logRecognitionApi(QStringLiteral("Recognition request latency : ") + QString::number(now - startTime));
    logRecognitionApi(QStringLiteral("Recognition request fields : ") + describeHttpResponse(response.response));

    // Without an image the request was a drawing's.
    RecognitionOutcome outcome = readRecognitionResponse(response, image);
    if (outcome.trov) {
        // The item is completed with what the service does not return: the drawn-data mark for a
        // drawing, or the sent image and its size in device-independent units, so a 200 by 100
        // pixel image at ratio 2 gives 100 by 50.
        if (!image) {
            outcome.trov->isExistDrawnData = true;
        } else {
            outcome.trov->originImage = *image;
            outcome.trov->originInternalImageSize = image->deviceIndependentSize();
        }
        // Response and server timings are read for a recognised item only; after a failure the
        // timeline carries just the start and completed times added here.
        timeline.readResponse(responseHead(response.response));
        timeline.readServerTimings(outcome.trov->parsed);
    }
    // The lambda is mutable so that the item and the error can be moved out of its captures
    // instead of copied.
    MainQueue::async([completion, outcome = std::move(outcome), timeline]() mutable {
        if (completion)
            completion(std::move(outcome.trov), std::move(outcome.error), timeline);
    });
}

void TrovRecognitionApiService::handleBatchResponse(const HttpDataResponse &response, const QImage &image,
                                                    BatchRecognitionCompletion completion)
{
    // The image is always passed along, so a mapped failure can carry the picture it belongs to.
    RecognitionOutcome outcome = readRecognitionResponse(response, image);
    if (!response.isSuccess()) {
        logRecognitionApi(QStringLiteral("Failrue batch recognition"));
    } else if (!outcome.error) {
        // Attached here because batch answers bypass handleRecognitionResponse, which does the
        // same for a single image.
        if (outcome.trov) {
            outcome.trov->originImage = image;
            outcome.trov->originInternalImageSize = image.deviceIndependentSize();
        }
        logRecognitionApi(QStringLiteral("Succes batch recognition"));
    }
    MainQueue::async([completion, outcome = std::move(outcome)]() mutable {
        if (completion)
            completion(std::move(outcome.trov), std::move(outcome.error));
    });
}

QString describeHttpResponse(const std::optional<HttpResponse> &response)
{
    // There is no response to describe when the request ended before an HTTP answer arrived, so
    // the log line shows "none".
    if (!response)
        return QStringLiteral("none");
    QString text = QStringLiteral("status %1, %2").arg(response->statusCode).arg(response->url.toString());
    // The request id names the request in the service's logs; nothing else
    // of the answer is needed here (cookies stay out of the log).
    const QByteArray requestId = response->headers.value("vantrel-request-id");
    if (!requestId.isEmpty())
        text += QStringLiteral(", vantrel-request-id ") + QString::fromLatin1(requestId);
    return text;
}

} // namespace vtt
