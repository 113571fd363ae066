/*
 * Runs recognition requests for images, drawings and batches, and routes each answer to the
 * delegate, the error handler, the render queue and the analytics recorder. Completions hold the
 * facade weakly and lock it on arrival, so a late answer after its destruction is dropped. Single
 * recognitions share one busy flag, set before the request goes out and cleared when its answer
 * arrives; batches leave it alone. Renderings pass through one queue and come back as a changed
 * copy of the item. Pasteboard writes carry the generation taken when the copy began, which lets a
 * slow rendering give way to a newer copy.
 */
#include "capture/TrovDataProvider.h"

#include "capture/DrawnStackV3Image.h"
#include "export/ClipboardServiceWriter.h"
#include "foundation/AppLogger.h"
#include "foundation/ImageEncoding.h"
#include "foundation/RecognitionErrorValue.h"
#include "foundation/UserSession.h"
#include "platform/Scheduler.h"

namespace vtt {
namespace {

using FormatType = TrovOutputFormatV2::FormatType;

void logDataProvider(const QString &message)
{
    AppLogger::log(message, AppLogger::RECOGNITION);
}

// Takes an earlier mediaTime() reading, not a duration: a start of 12.0 logged when the clock
// shows 12.8 prints 0.8 s.
void logRequestDelay(double startTime)
{
    logDataProvider(QStringLiteral("total recognition request delay: ") + QString::number(mediaTime() - startTime)
                   + QStringLiteral(" s"));
}

// An absent error stays absent. A recognition that yields neither item nor error therefore still
// reaches the error handler, with an empty error.
std::optional<Error> errorValue(const std::optional<RecognitionError> &error)
{
    if (!error)
        return std::nullopt;
    return toError(*error);
}

// Rewraps whichever alternative the service error holds as the wider variant that solve and search
// report. The visitor is compiled for every alternative of ApiError, so adding one that
// TrovServiceError cannot be built from stops the build here.
std::optional<TrovServiceError> serviceError(const std::optional<ApiError> &error)
{
    if (!error)
        return std::nullopt;
    return std::visit([](const auto &value) { return TrovServiceError(value); }, *error);
}

} // namespace

// --- creation ----------------------------------------------------------------

std::shared_ptr<TrovDataProvider> TrovDataProvider::shared()
{
    // Kept for the whole process: its services and renderer are Qt objects,
    // which must not outlive the application object at exit.
    static auto *instance = new std::shared_ptr<TrovDataProvider>([] {
        auto recognition = std::make_unique<TrovRecognitionApiService>();
        recognition->establishConnection();
        return make(std::move(recognition), std::make_unique<TrovSolveApiService>(),
                    std::make_unique<TrovSearchApiService>());
    }());
    return *instance;
}

std::shared_ptr<TrovDataProvider> TrovDataProvider::make(std::unique_ptr<TrovRecognitionApiServicing> recognitionService,
                                                         std::unique_ptr<TrovSolveApiServicing> solveService,
                                                         std::unique_ptr<TrovSearchApiServicing> searchService,
                                                         AsyncRenderQueue::RendererFactory rendererFactory)
{
    // The constructor is protected, which std::make_shared could not reach, so the object is
    // created with new inside this static member.
    std::shared_ptr<TrovDataProvider> provider(new TrovDataProvider(std::move(recognitionService),
                                                                    std::move(solveService), std::move(searchService),
                                                                    std::move(rendererFactory)));
    // Must follow the shared_ptr above: weak_from_this() yields an empty pointer until a
    // shared_ptr owns the object, so doing this in the constructor would leave the capture utility
    // without a delegate.
    provider->setupScreenshotProvider();
    return provider;
}

// Sets the default clipboard writer and analytics recorder. The presets, the origin image copier
// and the session check start empty, and the methods that use them test for that.
TrovDataProvider::TrovDataProvider(std::unique_ptr<TrovRecognitionApiServicing> recognitionService,
                                   std::unique_ptr<TrovSolveApiServicing> solveService,
                                   std::unique_ptr<TrovSearchApiServicing> searchService,
                                   AsyncRenderQueue::RendererFactory rendererFactory)
    : m_recognitionService(std::move(recognitionService)),
      m_solveService(std::move(solveService)),
      m_searchService(std::move(searchService)),
      m_renderQueue(std::make_unique<AsyncRenderQueue>(std::move(rendererFactory))),
      m_clipboard(std::make_shared<ClipboardServiceWriter>()),
      m_analytics(std::make_shared<SharedAnalyticsRecorder>())
{
}

TrovDataProvider::~TrovDataProvider() = default;

void TrovDataProvider::setScreenshotProvider(std::unique_ptr<ScreenshotUtilityProtocol> provider)
{
    m_screenshotProvider = std::move(provider);
}

// Needs an object already owned by a shared_ptr. The facade owns the utility and hands it a weak
// pointer to itself, so the two do not keep each other alive. Calling it again replaces the
// current utility.
void TrovDataProvider::setupScreenshotProvider()
{
    auto utility = std::make_unique<ScreenshotUtility>();
    utility->setDelegate(weak_from_this());
    m_screenshotProvider = std::move(utility);
}

// Does nothing once the handler is gone. The flag copiedImage tells the handler whether the failed
// image was put on the pasteboard, and the tag tells image recognition from the canvas.
void TrovDataProvider::reportError(const std::optional<Error> &error, bool copiedImage,
                                   RecognitionOperationTag tag) const
{
    if (const auto handler = m_errorHandler.lock())
        handler->handleError(error, copiedImage, tag);
}

// An installed check replaces the UserSession lookup entirely; the two are not combined.
bool TrovDataProvider::hasSession() const
{
    return m_sessionCheck ? m_sessionCheck() : UserSession::current() != nullptr;
}

// --- recognition -------------------------------------------------------------

void TrovDataProvider::setIsActiveAction(bool active)
{
    // Worked out before the flag is overwritten, since only a change from true to false counts as
    // an end. Setting false twice tells the observer once.
    const bool ended = m_isActiveAction && !active;
    m_isActiveAction = active;
    // The flag is already stored here, so an observer that reads it or starts a new capture from
    // the callback finds the facade idle.
    if (ended && m_captureEnded)
        m_captureEnded();
}

void TrovDataProvider::takeScreenshot()
{
    if (m_isActiveAction) {
        reportError(CaptureScreenError::otherActionRunning().toError(), false, RecognitionOperationTag::regular);
        return;
    }
    // Stays set beyond this call: either the capture utility clears it through
    // setIsActiveAction(), or recognize() takes over and its completion clears it.
    m_isActiveAction = true;
    // Reaches solve and search requests too, so an answer still awaited by a result view is
    // cancelled by a new capture.
    cancelRequests();
    m_recognitionService->establishConnection();
    if (m_screenshotProvider)
        m_screenshotProvider->takeScreenshot();
}

// Does not refuse when the flag is set, because after takeScreenshot() it is set already; for a
// chosen image this call sets it. Success and failure both clear it in the completion.
void TrovDataProvider::recognize(const QImage &image, const TrovTimeline &timeline)
{
    m_isActiveAction = true;
    const double startTime = mediaTime();
    if (const auto out = output())
        out->processingDidStart();

    const std::weak_ptr<TrovDataProvider> weakSelf = weak_from_this();
    m_recognitionService->recognize(
        image, timeline,
        [weakSelf, startTime, image](std::optional<Trov> trov, std::optional<RecognitionError> error,
                                     TrovTimeline timeline) {
            const auto self = weakSelf.lock();
            if (!self)
                return;
            // Placed ahead of the success test so that both outcomes balance the
            // processingDidStart() sent above.
            if (const auto out = self->output())
                out->processingDidStop();
            logRequestDelay(startTime);

            if (!trov) {
                // The user keeps the image that could not be recognised.
                self->m_clipboard->copyImage(image, Pasteboard::general().beginCopy());
                // The copy above comes first because the value true reports the image as copied.
                // The handler runs while the flag is still set, so a capture started from inside
                // it would be refused.
                self->reportError(errorValue(error), true, RecognitionOperationTag::regular);
                self->m_isActiveAction = false;
                return;
            }
            // Cleared before the delegate is called, so the delegate may start the next capture at
            // once. The member is written directly, not through setIsActiveAction(), so the
            // capture-end observer is not told about a finished recognition.
            self->m_isActiveAction = false;
            if (const auto receiver = self->delegate())
                receiver->didRecognizeTrov(*trov, std::nullopt, timeline, RecognitionOperationTag::regular);

            const Trov item = *trov;
            // The item has already been delivered; this rendering completes the timeline. A failed
            // rendering arrives as a null image, and then neither the summary is logged nor the
            // creation recorded. The lambda is mutable because it stamps its own copy of the
            // timeline.
            self->renderResultImage(item, {}, [weakSelf, timeline, item](const Trov &rendered) mutable {
                const auto self = weakSelf.lock();
                if (!self || rendered.renderedResultImage.isNull())
                    return;
                timeline.trovRenderCompletedTime = mediaTime();
                logDataProvider(QStringLiteral("Recognition timeline: ") + timeline.summary());
                logDataProvider(QStringLiteral("Recognition timeline: ") + timeline.description());
                if (self->m_analytics)
                    self->m_analytics->trackCreateTrov(timeline, item);
            });
        });
}

// Differs from recognize() in that it refuses while another action runs, sends no start or stop to
// the output, and tags its results and errors as canvas.
void TrovDataProvider::recognizeDrawing(const DrawnStackV3 &drawing)
{
    if (m_isActiveAction) {
        reportError(CaptureScreenError::otherActionRunning().toError(), false, RecognitionOperationTag::canvas);
        return;
    }
    m_isActiveAction = true;
    cancelRequests();
    const double startTime = mediaTime();

    const std::weak_ptr<TrovDataProvider> weakSelf = weak_from_this();
    m_recognitionService->recognizeStrokes(
        drawing, TrovTimeline(),
        [weakSelf, startTime, drawing](std::optional<Trov> trov, std::optional<RecognitionError> error,
                                       TrovTimeline timeline) {
            const auto self = weakSelf.lock();
            if (!self)
                return;
            logRequestDelay(startTime);
            if (!trov) {
                // Nothing was put on the pasteboard on this road.
                self->reportError(errorValue(error), false, RecognitionOperationTag::canvas);
                self->m_isActiveAction = false;
                return;
            }
            self->m_isActiveAction = false;
            Trov item = *trov;
            // An image supplied with the answer is kept. Otherwise the strokes are drawn, and
            // image and size are set together: a drawing rendered at 800 by 600 pixels is stored
            // with the size 800 by 600. If the rendering is null, both fields stay as they came.
            if (item.originImage.isNull()) {
                const QImage drawn = renderDrawnStackImage(drawing);
                if (!drawn.isNull()) {
                    item.originImage = drawn;
                    item.originInternalImageSize = drawn.size();
                }
            }
            if (const auto receiver = self->delegate())
                receiver->didRecognizeTrov(item, drawing, timeline, RecognitionOperationTag::canvas);

            // Renders the item with the image filled in above, not the bare answer. As with
            // images, the creation is recorded once the rendering succeeds.
            self->renderResultImage(item, {}, [weakSelf, timeline, item](const Trov &rendered) mutable {
                const auto self = weakSelf.lock();
                if (!self || rendered.renderedResultImage.isNull())
                    return;
                timeline.trovRenderCompletedTime = mediaTime();
                if (self->m_analytics)
                    self->m_analytics->trackCreateTrov(timeline, item);
            });
        });
}

// Sends one image and lets its completion send the next. With three images the first call leaves
// two in the list, the first answer leaves one, the second leaves none, and the third answer finds
// the list empty and stops. A failed image is reported and does not end the batch.
void TrovDataProvider::recognizeBatch(std::shared_ptr<QList<QImage>> images)
{
    if (!images || images->isEmpty())
        return;
    const QImage image = images->takeFirst();
    const std::weak_ptr<TrovDataProvider> weakSelf = weak_from_this();
    // The completion holds the list by shared pointer, so the remaining images live as long as a
    // request is pending, and the caller sees the same list shrink.
    m_recognitionService->recognizeBatchImage(
        image, [weakSelf, images](std::optional<Trov> trov, std::optional<RecognitionError> error) {
            const auto self = weakSelf.lock();
            if (!self)
                return;
            // The next request goes out before this answer is handed on;
            // signing out ends the batch after the request in flight.
            if (self->hasSession() && !images->isEmpty())
                self->recognizeBatch(images);
            if (!trov) {
                self->reportError(errorValue(error), false, RecognitionOperationTag::regular);
                return;
            }
            if (const auto receiver = self->delegate())
                receiver->didRecognizeTrovBatch(*trov);
        });
}

// --- cancellation ------------------------------------------------------------

void TrovDataProvider::cancelRequests()
{
    // A service may hold no request, hence the test before each cancel.
    if (const auto request = m_recognitionService->request())
        request->cancel();
    if (const auto request = m_solveService->request())
        request->cancel();
    if (const auto request = m_searchService->request())
        request->cancel();
}

void TrovDataProvider::cancelAll()
{
    cancelRequests();
    m_renderQueue->cancelAll();
}

// --- renderings --------------------------------------------------------------

TrovRenderer::Completion TrovDataProvider::applyRenderedImage(QImage Trov::*field, ItemCompletion completion)
{
    // The pointer to member picks the one field to fill, so &Trov::renderedListImage leaves the
    // other renderings as they were. The queue's item is const and is copied first. A missing
    // image is stored as a null QImage and the error is not passed on, so callers detect failure
    // with isNull().
    return [field, completion = std::move(completion)](const std::optional<QImage> &image, const Trov &trov,
                                                       const std::optional<WebViewRenderingError> &) {
        Trov rendered = trov;
        rendered.*field = image.value_or(QImage());
        if (completion)
            completion(rendered);
    };
}

TrovRenderer::Completion TrovDataProvider::applyRenderedResultImage(ItemCompletion completion)
{
    return applyRenderedImage(&Trov::renderedResultImage, std::move(completion));
}

TrovRenderer::Completion TrovDataProvider::forwardRenderCompletion(TrovRenderer::Completion completion)
{
    // Returns an empty function for an empty one. Wrapping it regardless would yield a completion
    // that tests as present and throws std::bad_function_call when it runs.
    if (!completion)
        return {};
    return [completion = std::move(completion)](const std::optional<QImage> &image, const Trov &trov,
                                                const std::optional<WebViewRenderingError> &error) {
        completion(image, trov, error);
    };
}

void TrovDataProvider::queueRender(const Trov &trov, const QList<TrovOutputFormatV2> &dataFormats,
                                   TrovRenderer::RenderType type, const std::optional<ImageExportPreset> &preset,
                                   TrovRenderer::Completion renderCompletion,
                                   TrovRenderer::Completion formatsCompletion)
{
    RendererTask task;
    task.trov = trov;
    task.dataFormats = dataFormats;
    task.renderCompletion = std::move(renderCompletion);
    task.formatsCompletion = std::move(formatsCompletion);
    task.type = type;
    task.exportPreset = preset;
    // The task has to be in the list before takeTask() is called, or that call could not find it.
    // It is moved in, so it must not be read afterwards.
    m_renderQueue->highPriorityTasks.append(std::move(task));
    m_renderQueue->takeTask();
}

void TrovDataProvider::renderListImage(const Trov &trov, ItemCompletion completion)
{
    queueRender(trov, {}, TrovRenderer::RenderType::list, std::nullopt,
                applyRenderedImage(&Trov::renderedListImage, std::move(completion)), {});
}

// The two completions are separate: one receives the item with its result image, the other, which
// may be empty, belongs to the requested data formats.
void TrovDataProvider::renderResultImage(const Trov &trov, const QList<TrovOutputFormatV2> &dataFormats,
                                         ItemCompletion completion, TrovRenderer::Completion formatsCompletion)
{
    queueRender(trov, dataFormats, TrovRenderer::RenderType::result, std::nullopt,
                applyRenderedResultImage(std::move(completion)), forwardRenderCompletion(std::move(formatsCompletion)));
}

void TrovDataProvider::renderScreenshot(const Trov &trov, const ImageExportPreset &preset, ItemCompletion completion)
{
    queueRender(trov, {}, TrovRenderer::RenderType::screenshot, preset,
                applyRenderedImage(&Trov::renderedScreenshot, std::move(completion)), {});
}

// --- solve and search --------------------------------------------------------

void TrovDataProvider::solve(const Trov &trov, ServiceCompletion completion)
{
    // Without LaTeX the completion runs inside this call, before solve() returns, so callers must
    // be ready for an immediate answer.
    const std::optional<QString> latex = trov.latex();
    if (!latex) {
        if (completion)
            completion(trov, ServiceError{ServiceError::ErrorType::latexMissing});
        return;
    }
    // The lambda changes its own copy of the item and does not refer to the facade. The earlier
    // solution is replaced by whatever the service passes, which may be nothing when an error
    // comes with it.
    m_solveService->solve(*latex, [item = trov, completion](std::optional<QString> solution,
                                                            std::optional<ApiError> error) mutable {
        item.resolve = solution;
        if (completion)
            completion(item, serviceError(error));
    });
}

void TrovDataProvider::search(const Trov &trov, ServiceCompletion completion)
{
    const std::optional<QString> text = trov.text();
    if (!text) {
        if (completion)
            completion(trov, ServiceError{ServiceError::ErrorType::textMissing});
        return;
    }
    m_searchService->search(*text, [item = trov, completion](std::optional<QString> found,
                                                             std::optional<ApiError> error) mutable {
        // Four outcomes follow: an error is handed on with the item unchanged, an empty string
        // becomes noResults, a text is stored in the item, and no text without an error returns
        // the item unchanged as a success. The first two keep an earlier search result.
        if (!completion)
            return;
        if (error) {
            completion(item, serviceError(error));
            return;
        }
        if (found && found->isEmpty()) {
            completion(item, ServiceError{ServiceError::ErrorType::noResults});
            return;
        }
        if (found)
            item.searchResult = found;
        completion(item, std::nullopt);
    });
}

// --- copying -----------------------------------------------------------------

void TrovDataProvider::copyTemplate(const TrovOutputFormatV2 &format, const std::optional<QString> &value,
                                    Pasteboard::Generation copy)
{
    // A missing value is treated as empty text, so the template is still applied and its outcome
    // copied.
    m_clipboard->copyText(format.applyTemplate(value.value_or(QString()), false), copy);
}

void TrovDataProvider::copyOriginImage(const Trov &trov, Pasteboard::Generation copy)
{
    if (!trov.originImage.isNull()) {
        m_clipboard->copyImage(trov.originImage, copy);
        return;
    }
    // Not in memory: the image cache loads it and puts it on the pasteboard.
    if (m_originImageCopier)
        m_originImageCopier->copyOriginImage(trov, copy);
}

// Empty both when no preset provider is set and when the provider has no active preset; callers
// fall back to a default ImageExportPreset.
std::optional<ImageExportPreset> TrovDataProvider::activePreset() const
{
    return m_presets ? m_presets->activePreset() : std::nullopt;
}

void TrovDataProvider::copyToClipboard(const Trov &trov, const TrovOutputFormatV2 &format)
{
    // Returns before a generation is taken, so choosing one of these formats does not displace a
    // copy that is still being prepared.
    if (format.type == FormatType::docxMSWord || format.type == FormatType::xlsx)
        return;
    // The copy the person asks for now: an image of an earlier one that is
    // still being drawn or loaded is not written any more.
    const Pasteboard::Generation copy = Pasteboard::general().beginCopy();
    // Set for the two image formats; for the others analytics receives no source tab.
    std::optional<VantrelAnalytics::SourceTab> source;
    switch (format.type) {
    case FormatType::latex:
    case FormatType::latexBlock:
    case FormatType::latexBlockNumbered:
        copyTemplate(format, trov.latex(), copy);
        break;
    case FormatType::text:
        copyTemplate(format, trov.text(), copy);
        break;
    case FormatType::originImage:
        copyOriginImage(trov, copy);
        source = VantrelAnalytics::SourceTab::original;
        break;
    case FormatType::renderedImage: {
        // Without a chosen preset the image goes out as the default preset
        // makes it (PNG at 72 dpi).
        const std::weak_ptr<TrovDataProvider> weakSelf = weak_from_this();
        // The image arrives after this method has returned, so the generation is captured by value
        // and compared again in copyRenderedImage().
        queueRender(trov, {}, TrovRenderer::RenderType::screenshot, activePreset().value_or(ImageExportPreset()),
                    [weakSelf, copy](const std::optional<QImage> &image, const Trov &rendered,
                                     const std::optional<WebViewRenderingError> &error) {
                        if (const auto self = weakSelf.lock())
                            self->copyRenderedImage(image, rendered, error, copy);
                    },
                    {});
        source = VantrelAnalytics::SourceTab::ocr;
        break;
    }
    case FormatType::urlRaw:
    case FormatType::urlMarkdown:
    case FormatType::urlHTML:
        // The three URL formats start from the same address and differ in the template that wraps
        // it.
        copyTemplate(format, TrovImage::init(trov.originFullsizeImage()).url, copy);
        break;
    case FormatType::resolve:
        copyTemplate(format, trov.resolve, copy);
        break;
    case FormatType::research:
        copyTemplate(format, trov.searchResult, copy);
        break;
    case FormatType::trovChat:
        copyTemplate(format, trov.chatResult, copy);
        break;
    default:
        // Formats not listed above copy the data carried by the format itself, not a field of the
        // item.
        copyTemplate(format, format.data, copy);
        break;
    }
    // Records the choice of format, not a finished copy: a rendered image may still be in the
    // queue at this point.
    if (m_analytics)
        m_analytics->setPreSelection(format, source);
}

void TrovDataProvider::copyRenderedImage(const std::optional<QImage> &image, const Trov &,
                                         const std::optional<WebViewRenderingError> &, Pasteboard::Generation copy)
{
    // If a text copy starts while the image is being rendered, the image's generation is no longer
    // the newest and the text stays on the pasteboard.
    if (!image || image->isNull() || !Pasteboard::general().isNewest(copy))
        return;
    const ImageExportPreset preset = activePreset().value_or(ImageExportPreset());
    // This one flag selects both the encoder and the MIME type below, which must agree. A file
    // type other than TIFF is written as PNG.
    const bool tiff = preset.fileType == ImageExportPreset::FileType::tiff;
    const std::optional<QByteArray> bytes =
        encodedData(*image, tiff ? BitmapFileType::tiff : BitmapFileType::png, 1.0, preset.dpiValue);
    if (!bytes)
        return;
    m_clipboard->copyData(*bytes, tiff ? QStringLiteral("image/tiff") : QStringLiteral("image/png"), copy);
}

} // namespace vtt
