#include "rendering/RenderOperation.h"

#include <QPointer>

#include "foundation/AppLogger.h"
#include "platform/CrashReporter.h"
#include "platform/MainQueue.h"
#include "platform/Scheduler.h"
#include "rendering/DrawBound.h"

namespace vtt {

RenderOperation::RenderOperation(std::weak_ptr<TrovRenderer> renderer, RendererTask task)
    : m_renderer(std::move(renderer)), m_task(std::move(task))
{
}

void RenderOperation::callCompletion(const std::optional<WebViewRenderingError> &error)
{
    if (m_completed.exchange(true))
        return;
    if (m_completion)
        m_completion(error);
}

void RenderOperation::start()
{
    Operation::start();
    // Cancelled before the body ran: the body will not run, but the owner
    // still learns that the renderer is free.
    if (!m_bodyRan && isCancelled())
        callCompletion(std::nullopt);
}

void RenderOperation::cancel()
{
    m_renderCancelled = true;
    Operation::cancel();
}

void RenderOperation::main()
{
    m_bodyRan = true;
    if (isCancelled()) {
        callCompletion(std::nullopt);
        return;
    }
    if (m_renderer.expired())
        return;

    // The renderer lives on the main thread: it is only touched there, and a
    // strong reference is held only there. The body never waits for the main
    // thread, so whoever owns the queue may wait for it there (a queue that
    // goes away mid-task joins this thread from the main thread).
    const std::optional<QString> content = m_task.trov.renderableContent();
    const bool tooLarge = isTooLargeToDraw(m_task.trov);
    const int fontSize = TrovRenderer::defaultFontSize(m_task.trov);
    const bool hasTable = TrovRenderer::hasTable(m_task.trov);

    const auto self = std::static_pointer_cast<RenderOperation>(shared_from_this());
    MainQueue::async([self, content, tooLarge, fontSize, hasTable] {
        // Gone with its queue: nobody waits for the lane any more. A cancel
        // that came after the body goes on to the renderer: the handlers
        // drop the result, and the lane is freed with the renderer's answer.
        const std::shared_ptr<TrovRenderer> renderer = self->m_renderer.lock();
        if (!renderer)
            return;
        const RendererTask &task = self->m_task;
        const TrovRenderer::Completion render = [self](const std::optional<QImage> &image, const Trov &trov,
                                                       const std::optional<WebViewRenderingError> &error) {
            if (self->isRenderCancelled()) {
                AppLogger::log(QStringLiteral("cancel render operation"), AppLogger::RESULT);
                return;
            }
            if (self->m_task.renderCompletion)
                self->m_task.renderCompletion(image, trov, error);
        };
        const TrovRenderer::Completion formats = [self](const std::optional<QImage> &image, const Trov &trov,
                                                        const std::optional<WebViewRenderingError> &error) {
            if (self->isRenderCancelled())
                AppLogger::log(QStringLiteral("cancel formats operation"), AppLogger::RESULT);
            else if (self->m_task.formatsCompletion)
                self->m_task.formatsCompletion(image, trov, error);
            self->callCompletion(error);
        };
        // Content beyond the drawing bound never reaches the page.
        if (tooLarge) {
            renderer->finishUndrawn(task.trov, render, formats);
            return;
        }
        const double scale = TrovRenderer::renderScale(task.exportPreset, TrovRenderer::mainScreenBackingScale());
        renderer->prepare(task.exportPreset, task.type, task.trov, scale);
        const QPointer<WebView> captured = renderer->snapshotWebView();

        const double startTime = mediaTime();
        AppLogger::log(QStringLiteral("START ") + task.trov.id, AppLogger::MISC);
        CrashReporter::setCustomValue(QStringLiteral("event_1"), QStringLiteral("render start: ")
                                                                     + content.value_or(QString())
                                                                     + QStringLiteral(", queue: ")
                                                                     + self->m_queueDescription);
        const std::weak_ptr<TrovRenderer> weakRenderer = renderer;
        renderer->setContent(
            captured, content, task.dataFormats, task.exportPreset, task.type, fontSize, hasTable, scale,
            [self, weakRenderer, startTime, render, formats](const RenderSnapshot &snapshot) {
                if (const std::shared_ptr<TrovRenderer> renderer = weakRenderer.lock())
                    renderer->finishRender(snapshot, self->m_task.trov, render, startTime, formats,
                                           self->m_task.dataFormats);
            });
    });
}

} // namespace vtt
