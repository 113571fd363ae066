#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/ImageExportPreset.h"
#include "foundation/Trov.h"
#include "foundation/TrovOutputFormatV2.h"
#include "foundation/WebViewRenderingError.h"
#include "platform/Operation.h"
#include "rendering/TrovRenderer.h"

namespace vtt {

// One rendering request: the item, the data formats to read back from the
// page, what the image is for, the export preset of an image export, and the
// completions of the image and of the formats.
struct RendererTask {
    Trov trov;
    QList<TrovOutputFormatV2> dataFormats;
    TrovRenderer::Completion renderCompletion;
    TrovRenderer::Completion formatsCompletion;
    TrovRenderer::RenderType type = TrovRenderer::RenderType::result;
    std::optional<ImageExportPreset> exportPreset;
};

// Drives a renderer through one task. The body runs on its operation queue's
// thread, works out the parameters and hands the work to the renderer on the
// main queue; the operation is finished for its queue when the body returns,
// while the rendering ends later with the call of `completion`.
//
// `completion` is called exactly once: with the renderer's error after the
// task's formats step (also when the operation was cancelled after its body
// ran: the render goes on, its result is dropped), or at once with no error
// when the body finds the operation cancelled, or when it is cancelled
// before its queue starts it (the body never runs, but the owner still gets
// its renderer back). When the renderer is gone it is not called. A
// cancelled operation calls neither task completion.
class RenderOperation final : public Operation {
public:
    using Completion = std::function<void(const std::optional<WebViewRenderingError> &)>;

    RenderOperation(std::weak_ptr<TrovRenderer> renderer, RendererTask task);

    const RendererTask &task() const { return m_task; }
    void setCompletion(Completion completion) { m_completion = std::move(completion); }
    // The queue named in the crash report's "render start" line.
    void setQueueDescription(QString description) { m_queueDescription = std::move(description); }

    void start() override;
    void main() override;
    // Also reaches a render that is under way after the body returned (the
    // operation is finished for its queue by then).
    void cancel() override;
    bool isRenderCancelled() const { return m_renderCancelled.load() || isCancelled(); }

private:
    void callCompletion(const std::optional<WebViewRenderingError> &error);

    std::weak_ptr<TrovRenderer> m_renderer;
    RendererTask m_task;
    Completion m_completion;
    QString m_queueDescription;
    std::atomic<bool> m_completed{false};
    std::atomic<bool> m_bodyRan{false};
    std::atomic<bool> m_renderCancelled{false};
};

} // namespace vtt
