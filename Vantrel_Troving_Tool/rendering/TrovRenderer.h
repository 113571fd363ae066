#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/ImageExportPreset.h"
#include "foundation/Trov.h"
#include "foundation/TrovOutputFormatV2.h"
#include "foundation/WebViewRenderingError.h"
#include "platform/WebView.h"

namespace vtt {

class Timer;
class TrovRenderer;

// Told by a renderer when its page can take a task and when a step failed.
class TrovRendererDelegate {
public:
    virtual ~TrovRendererDelegate() = default;
    virtual void rendererDidBecomeReady(TrovRenderer &renderer) = 0;
    virtual void rendererDidFail(TrovRenderer &renderer, const WebViewRenderingError &error) = 0;
};

// What a snapshot of the page gave: the image and its size in points, or an
// error and a zero size. `pageReplaced` marks a failure that came from a page
// the renderer no longer shows, which says nothing about the current page;
// `pageKept` one of the content (a drawing not done in time) on a page that
// answered and stays ready; `tooLarge` content beyond the page's bound, whose
// data formats are still read.
struct RenderSnapshot {
    std::optional<QImage> image;
    std::optional<WebViewRenderingError> error;
    QSizeF size{0, 0};
    bool pageReplaced = false;
    bool pageKept = false;
    bool tooLarge = false;
};

// Renders one item at a time into an image, and reads its data formats back
// from the renderer page, in an offscreen web view that is never shown.
//
// Readiness: the page is built by setUp() and watched by a readiness check
// every 2 seconds. A page that is still loading is left to load (a slow or
// busy machine takes seconds, even a minute); it is rebuilt when its load
// failed, when its load has made no progress for kMaxLoadingSeconds (a
// rebuild would start a slow load over again), after a failed render or after its
// content process died (at most 3 times in a row, 0.5 s apart; the fourth
// time the renderer gives up and reports a failure).
//
// Bound: the page never outgrows what the platform can paint (X11 windows
// have 16-bit sizes, and every buffer of the page's paint is as large as the
// page): at most kMaxPageSide device pixels on a side and kMaxPagePixels in
// all, for the prepared page as for the one sized to the content. Content
// beyond it is not drawn: the task fails with a render error, the page
// stays ready, and the data formats are still read. Content beyond the
// drawing bound of rendering/DrawBound.h never reaches the page
// (finishUndrawn), and no answer of the page is waited for longer than
// kPageAnswerTimeoutSeconds.
//
// Everything runs on the main thread. The renderer renders one task at a
// time; its queue must not hand it a second one while one is in flight.
class TrovRenderer : public QObject {
    Q_OBJECT
public:
    enum class RenderType { result, list, screenshot };

    using WebViewFactory = std::function<std::unique_ptr<WebView>()>;
    // (image, item, error): the render and the formats completions of a task.
    using Completion =
        std::function<void(const std::optional<QImage> &, const Trov &, const std::optional<WebViewRenderingError> &)>;
    using SnapshotHandler = std::function<void(const RenderSnapshot &)>;

    static constexpr double kDefaultWidth = 1200;
    static constexpr double kDefaultHeight = 2600;
    static constexpr int kMaxTerminationAttempts = 3;
    static constexpr double kReadinessCheckInterval = 2.0;
    static constexpr double kTerminationReloadDelay = 0.5;
    static constexpr double kMaxLoadingSeconds = 30.0;
    // Seconds without a render after which the view gives back the memory of
    // its pixels (a full-size page keeps several images of 1200 x 2600 points
    // in this process): its height drops to one point, and the next render's
    // prepare() sizes it again. A run of renders keeps the full size.
    static constexpr double kIdleReleaseSeconds = 10.0;
    // Seconds without a render after which the page itself is let go (its
    // content process ends; about 100 MB); wake() builds it again, as does
    // the render queue for a waiting task. Never while a task's formats are
    // still being read: the wait counts from the end of the task.
    // The shrink above still counts from the snapshot (the formats need no
    // pixels).
    static constexpr double kIdleDiscardSeconds = 60.0;
    // The page's bound, in device pixels.
    static constexpr int kMaxPageSide = 16384;
    static constexpr qint64 kMaxPagePixels = qint64(64) * 1024 * 1024;
    // The render error's message for content beyond the bound.
    static const QString kTooLargeMessage;
    // Seconds a task waits for each answer of its page (setText, the
    // snapshot, getFormats), on the scheduler's clock: then it fails with a
    // render error and the page is rebuilt. At the drawing bound
    // (rendering/DrawBound.h) the page answered within 0.7 to 1 s here, and
    // within 1.9 s with the application and its pages held to one core
    // (bench_TypesettingBoundBench under taskset): the time-out is ten times
    // that, for a page that does not answer at all, not for a busy machine.
    static constexpr double kPageAnswerTimeoutSeconds = 20.0;
    static const QString kNoAnswerMessage;

    // Without a factory the page is a QtWebEngine view painted offscreen;
    // without a page path it is the bundle's renderer page "bundle.html".
    explicit TrovRenderer(WebViewFactory factory = {}, QString pagePath = {});
    ~TrovRenderer() override;

    // Held weakly: the delegate owns the renderer and outlives it, or clears
    // itself before it goes.
    void setDelegate(TrovRendererDelegate *delegate) { m_delegate = delegate; }
    TrovRendererDelegate *delegate() const { return m_delegate; }

    bool isReady() const { return m_isReady; }
    // True after the fourth content-process termination in a row; only
    // setUp() builds a page again.
    bool hasGivenUp() const { return m_hasGivenUp; }
    // True while the page is let go for idleness (not ready, no page).
    bool isParked() const { return m_parked; }
    // Builds the page again when it was let go for idleness; nothing otherwise.
    void wake();
    // Asks a ready page to draw a small text out of sight, so that its first
    // real drawing does not also compile the page's typesetting code; the
    // render queue calls it when the page became ready with no task waiting.
    void warmUp();
    WebView *snapshotWebView() const { return m_webView.get(); }
    int webContentTerminationRetryCount() const { return m_terminationCount; }
    QString pageFileName() const;

    // (Re)builds the page and starts the readiness check.
    void setUp();
    // Sizes the page for the scale and applies the style of the task.
    void prepare(const std::optional<ImageExportPreset> &preset, RenderType type, const Trov &trov, double scale);
    // Sends the text to the captured page and snapshots the laid-out content.
    void setContent(const QPointer<WebView> &capturedWebView, const std::optional<QString> &text,
                    const QList<TrovOutputFormatV2> &dataFormats, const std::optional<ImageExportPreset> &preset,
                    RenderType type, int fontSize, bool hasTable, double scale, SnapshotHandler handler);
    // Hands the image on and reads the data formats; the formats completion
    // is called exactly once on every path, after the render completion.
    void finishRender(const RenderSnapshot &snapshot, const Trov &trov, const Completion &renderCompletion,
                      double startTime, const Completion &formatsCompletion,
                      const QList<TrovOutputFormatV2> &dataFormats);
    // Completes a task whose content is beyond the drawing bound without the
    // page: both completions get the item marked too large to draw, without
    // data formats, and a render error; the page stays as it is.
    void finishUndrawn(const Trov &trov, const Completion &renderCompletion, const Completion &formatsCompletion);
    // Reports ready when the page is ready; otherwise rebuilds it, unless the
    // current page is still loading in time (the readiness check waits then).
    void reinitIfNeeded();

    // --- parameters (pure) ---------------------------------------------------
    // 8 for chemistry, 12 for a tabular text, else 16.
    static int defaultFontSize(const Trov &trov);
    static bool hasTable(const Trov &trov);
    // dpi / 72 / backing scale with a resampling preset, else 1.
    static double renderScale(const std::optional<ImageExportPreset> &preset, double backingScale);
    static int presetFontSize(const ImageExportPreset &preset, double backingScale);
    // The backing scale factor of the primary screen (1 without one). Main thread.
    static double mainScreenBackingScale();
    // Whether a page of that size in points stays within the bound at the
    // backing scale.
    static bool isWithinBound(const QSize &page, double backingScale);
    // The page prepare() sets: 1200 x 2600 x scale points, its sides and then
    // its height cut to the bound.
    static QSize preparedPageSize(double scale, double backingScale);
    // The page that holds content of the given size, from the prepared page:
    // content wider than it gets its own size, narrower content the
    // prepared page, taller where the content is; none beyond the bound.
    static std::optional<QSize> pageSize(const QSizeF &content, const QSize &prepared, double backingScale);
    // The rectangle to snapshot for content of the given size, centred on a
    // page of that width unless it is wider.
    static QRectF snapshotRect(const QSizeF &content, RenderType type, bool hasTable, double pageWidth);

private:
    void buildWebView();
    void scheduleIdleRelease();
    void park();
    void cancelIdleRelease();
    void dropWebView();
    void scheduleReadinessCheck();
    void readinessCheckDidFire();
    bool isPageStillLoading() const;
    void pageDidFinishLoading(WebView *view, bool ok);
    void pageDidBecomeReady();
    void contentProcessDidTerminate(WebView *view);
    void reportContentProcessTermination(int attempt, bool limitReached);
    void abortAfterRepeatedTermination(int attempt);
    void applyStyle(const std::optional<ImageExportPreset> &preset, RenderType type, int defaultFontSize);
    // A text whose drawing waits for the page's chemistry module is measured
    // and snapshot once it is drawn; one not drawn within
    // kRenderedDrawingWaitSeconds fails its task with a render error.
    void awaitDrawing(const QPointer<WebView> &captured, const WebScriptResult &answer,
                      const std::optional<ImageExportPreset> &preset, RenderType type, int fontSize, bool hasTable,
                      double scale, const SnapshotHandler &handler);
    // The page gave no answer to `call` in time: the task fails with a
    // render error, and the page is rebuilt unless it was replaced meanwhile.
    void pageDidNotAnswer(const QString &call, const QPointer<WebView> &captured, const SnapshotHandler &handler);
    void takeSnapshot(const QPointer<WebView> &captured, const WebScriptResult &answer,
                      const std::optional<ImageExportPreset> &preset, RenderType type, int fontSize, bool hasTable,
                      double scale, const SnapshotHandler &handler);
    // The formats answer came: the page may go idle again.
    void formatsDidEnd();
    void formatsDidArrive(const WebScriptResult &answer, const std::optional<QImage> &image, Trov copy,
                          const QList<TrovOutputFormatV2> &dataFormats, const Completion &formatsCompletion);
    // The formats of content too large to draw: read, and then the task
    // fails with the render's error.
    void readFormatsOfUndrawn(const std::optional<QImage> &image, const Trov &copy,
                              const QList<TrovOutputFormatV2> &dataFormats, const WebViewRenderingError &error,
                              const Completion &formatsCompletion);
    void failRender(const std::optional<QImage> &image, const Trov &trov, const WebViewRenderingError &error,
                    bool pageStaysReady, const Completion &formatsCompletion);
    void finishFormats(const std::optional<QImage> &image, Trov copy, const std::optional<WebViewRenderingError> &error,
                       const Completion &formatsCompletion);
    void reportFailure(const WebViewRenderingError &error);
    // Asks the page for the formats; `answered` gets the answer, or a failed
    // one carrying kNoAnswerMessage after the time-out.
    void evaluateFormats(std::function<void(const WebScriptResult &, bool timedOut)> answered);
    void evaluateLogged(const QString &script, const QString &logPrefix);

    WebViewFactory m_factory;
    QString m_pagePath;
    TrovRendererDelegate *m_delegate = nullptr;
    bool m_isReady = false;
    bool m_isWarm = false; // the page was asked to warm up
    bool m_hasGivenUp = false;
    std::unique_ptr<WebView> m_webView;
    std::shared_ptr<Timer> m_reinitTimer;
    std::shared_ptr<Timer> m_idleTimer;
    std::shared_ptr<Timer> m_discardTimer;
    int m_terminationCount = 0;
    double m_loadProgressAt = 0; // when the load began or last got further
    bool m_loadFailed = false;
    bool m_pageTerminated = false;
    bool m_parked = false;
    // The page whose answer to a task's getFormats is still outstanding.
    QPointer<WebView> m_formatsPage;
};

} // namespace vtt
