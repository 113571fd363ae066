#pragma once

#include <QImage>
#include <QList>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "analytics/TrovAnalyticsRecording.h"
#include "capture/ScreenshotUtility.h"
#include "capture/TrovRecognitionApiService.h"
#include "capture/TrovSearchApiService.h"
#include "capture/TrovSolveApiService.h"
#include "contracts/ErrorHandling.h"
#include "contracts/SignedInFlowOutput.h"
#include "contracts/TrovDataProviderDelegate.h"
#include "foundation/DrawnStackV3.h"
#include "foundation/ImageExportPreset.h"
#include "foundation/Trov.h"
#include "foundation/TrovOutputFormatV2.h"
#include "foundation/TrovTimeline.h"
#include "rendering/AsyncRenderQueue.h"

namespace vtt {

// What solve and search report instead of an item with its answer.
using TrovServiceError = std::variant<ServiceError, VantrelApiError, NetworkError>;

// The recognition facade: every input (a screen capture, a chosen image, a
// batch of chosen images, a drawing) is recognised through it and handed to
// the delegate (the signed-in flow), failures go to the error handler, and
// the output hears when an image recognition starts and stops. It also
// queues the renderings of items and offers the result views solve, search
// and copying to the pasteboard.
//
// The busy flag `isActiveAction` refuses a second capture or drawing while
// one runs; batches run beside it, one request at a time, while a session
// exists. Partners are held weakly and set at wiring time. Main thread only.
class TrovDataProvider : public ScreenshotUtilityDelegate, public std::enable_shared_from_this<TrovDataProvider> {
public:
    using ItemCompletion = std::function<void(const Trov &)>;
    using ServiceCompletion = std::function<void(const Trov &, const std::optional<TrovServiceError> &)>;

    // The process-wide facade over the service client's authenticated
    // session, created on first use (the connection is warmed at once).
    static std::shared_ptr<TrovDataProvider> shared();

    // A facade over the given services, with its capture utility set up;
    // without a renderer factory the render queue renders offscreen.
    static std::shared_ptr<TrovDataProvider> make(std::unique_ptr<TrovRecognitionApiServicing> recognitionService,
                                                  std::unique_ptr<TrovSolveApiServicing> solveService,
                                                  std::unique_ptr<TrovSearchApiServicing> searchService,
                                                  AsyncRenderQueue::RendererFactory rendererFactory = {});
    ~TrovDataProvider() override;
    TrovDataProvider(const TrovDataProvider &) = delete;
    TrovDataProvider &operator=(const TrovDataProvider &) = delete;

    // --- partners -----------------------------------------------------------
    std::shared_ptr<TrovDataProviderDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<TrovDataProviderDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<SignedInFlowOutput> output() const { return m_output.lock(); }
    void setOutput(std::weak_ptr<SignedInFlowOutput> output) { m_output = std::move(output); }
    ErrorHandling *errorHandler() const override { return m_errorHandler.lock().get(); }
    void setErrorHandler(std::weak_ptr<ErrorHandling> handler) { m_errorHandler = std::move(handler); }

    // The pasteboard (the one writer of the general pasteboard,
    // `ClipboardService`, unless replaced), the analytics
    // recorder (the shared analytics facade unless replaced), the
    // image-export presets and the image cache; without the last two a
    // rendered-image copy uses the default preset, and an original image
    // that is not in memory is not copied.
    void setClipboard(std::shared_ptr<TrovClipboardWriting> clipboard) { m_clipboard = std::move(clipboard); }
    void setAnalytics(std::shared_ptr<TrovAnalyticsRecording> analytics) { m_analytics = std::move(analytics); }
    void setExportPresets(std::shared_ptr<ActiveImageExportPresetProviding> presets) { m_presets = std::move(presets); }
    // Copies an original image that is not in memory (the item store).
    void setOriginImageCopier(std::shared_ptr<TrovOriginImageCopying> copier) { m_originImageCopier = std::move(copier); }
    // Whether a signed-in session exists; by default UserSession::current().
    void setSessionCheck(std::function<bool()> check) { m_sessionCheck = std::move(check); }

    TrovRecognitionApiServicing &trovRecognitionService() const { return *m_recognitionService; }
    TrovSolveApiServicing &trovSolveService() const { return *m_solveService; }
    TrovSearchApiServicing &trovSearchService() const { return *m_searchService; }
    AsyncRenderQueue &renderQueue() const { return *m_renderQueue; }
    ScreenshotUtilityProtocol *screenshotProvider() const { return m_screenshotProvider.get(); }
    void setScreenshotProvider(std::unique_ptr<ScreenshotUtilityProtocol> provider);

    bool isActiveAction() const override { return m_isActiveAction; }
    // The capture utility clears the flag itself when a capture ends
    // without an image (cancelled, failed or refused); the capture-end
    // observer is told then.
    void setIsActiveAction(bool active) override;
    void setCaptureEndObserver(std::function<void()> observer) { m_captureEnded = std::move(observer); }

    // A new ScreenshotUtility as the capture utility, with the facade as its
    // delegate.
    virtual void setupScreenshotProvider();

    // --- recognition --------------------------------------------------------
    virtual void takeScreenshot();
    // A captured or chosen image (all-zero timeline for a chosen file).
    void recognize(const QImage &image, const TrovTimeline &timeline) override;
    virtual void recognizeDrawing(const DrawnStackV3 &drawing);
    // Consumes the shared list from the front, one request at a time.
    virtual void recognizeBatch(std::shared_ptr<QList<QImage>> images);

    // --- cancellation -------------------------------------------------------
    // Cancels the requests held by the recognition, solve and search services.
    virtual void cancelRequests();
    // Also drops every waiting rendering and cancels the render operations;
    // the busy flag is cleared by the cancelled recognition's completion.
    virtual void cancelAll();

    // --- services for the result views (completions on the main queue) -----
    void renderListImage(const Trov &trov, ItemCompletion completion);
    void renderResultImage(const Trov &trov, const QList<TrovOutputFormatV2> &dataFormats, ItemCompletion completion,
                           TrovRenderer::Completion formatsCompletion = {});
    void renderScreenshot(const Trov &trov, const ImageExportPreset &preset, ItemCompletion completion);

    void solve(const Trov &trov, ServiceCompletion completion);
    void search(const Trov &trov, ServiceCompletion completion);
    // Puts the item on the pasteboard in the format (nothing for the DOCX
    // and XLSX formats, which are exported instead).
    virtual void copyToClipboard(const Trov &trov, const TrovOutputFormatV2 &format);

    // The render completion of a rendered-image copy: the image encoded as
    // the active preset says (TIFF or PNG at its resolution) on the
    // pasteboard; nothing without an image, nor once a later copy (than
    // `copy`, taken when this one started) has started.
    void copyRenderedImage(const std::optional<QImage> &image, const Trov &trov,
                           const std::optional<WebViewRenderingError> &error, Pasteboard::Generation copy);

    // A render completion that hands the caller a copy of the item with the
    // image in the field that `field` names.
    static TrovRenderer::Completion applyRenderedImage(QImage Trov::*field, ItemCompletion completion);
    static TrovRenderer::Completion applyRenderedResultImage(ItemCompletion completion);
    // A formats completion that passes everything on to the optional one.
    static TrovRenderer::Completion forwardRenderCompletion(TrovRenderer::Completion completion);

protected:
    TrovDataProvider(std::unique_ptr<TrovRecognitionApiServicing> recognitionService,
                     std::unique_ptr<TrovSolveApiServicing> solveService,
                     std::unique_ptr<TrovSearchApiServicing> searchService,
                     AsyncRenderQueue::RendererFactory rendererFactory);

private:
    void reportError(const std::optional<Error> &error, bool copiedImage, RecognitionOperationTag tag) const;
    void queueRender(const Trov &trov, const QList<TrovOutputFormatV2> &dataFormats, TrovRenderer::RenderType type,
                     const std::optional<ImageExportPreset> &preset, TrovRenderer::Completion renderCompletion,
                     TrovRenderer::Completion formatsCompletion);
    void copyTemplate(const TrovOutputFormatV2 &format, const std::optional<QString> &value,
                      Pasteboard::Generation copy);
    void copyOriginImage(const Trov &trov, Pasteboard::Generation copy);
    std::optional<ImageExportPreset> activePreset() const;
    bool hasSession() const;

    std::weak_ptr<TrovDataProviderDelegate> m_delegate;
    std::unique_ptr<TrovRecognitionApiServicing> m_recognitionService;
    std::unique_ptr<TrovSolveApiServicing> m_solveService;
    std::unique_ptr<TrovSearchApiServicing> m_searchService;
    std::unique_ptr<AsyncRenderQueue> m_renderQueue;
    std::weak_ptr<SignedInFlowOutput> m_output;
    std::weak_ptr<ErrorHandling> m_errorHandler;
    std::unique_ptr<ScreenshotUtilityProtocol> m_screenshotProvider;
    bool m_isActiveAction = false;
    std::function<void()> m_captureEnded;

    std::shared_ptr<TrovClipboardWriting> m_clipboard;
    std::shared_ptr<TrovAnalyticsRecording> m_analytics;
    std::shared_ptr<ActiveImageExportPresetProviding> m_presets;
    std::shared_ptr<TrovOriginImageCopying> m_originImageCopier;
    std::function<bool()> m_sessionCheck;
};

} // namespace vtt
