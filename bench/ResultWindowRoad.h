#pragma once

// What the result window's benchmarks share: the build's resources pointing
// at the loopback service, its recognition answer for a typical formula
// (timed as it is written), and the render the signed-in flow runs when the
// window asks for the shown item's picture and formats.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVariantMap>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "capture/TrovDataProvider.h"
#include "capture/TrovRecognitionApiService.h"
#include "capture/TrovSearchApiService.h"
#include "capture/TrovSolveApiService.h"
#include "foundation/AppSettings.h"
#include "platform/Bundle.h"
#include "platform/HttpSession.h"
#include "platform/PropertyList.h"
#include "rendering/AsyncRenderQueue.h"
#include "rendering/FormatSettingsStorage.h"
#include "result/TrovContainerResultViewController.h"
#include "support/LoopbackService.h"

namespace vtt::bench {

using Clock = std::chrono::steady_clock;

// The build's resources with both settings lists pointing at the service.
inline bool makeResources(const QTemporaryDir &dir, const QString &serviceUrl)
{
    const QDir source(QStringLiteral(BENCH_RESOURCES_DIR));
    for (const QFileInfo &entry : source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (entry.fileName().endsWith(QStringLiteral("Settings.plist")))
            continue;
        if (!QFile::link(entry.absoluteFilePath(), dir.filePath(entry.fileName())))
            return false;
    }
    const QVariantMap settings{{QStringLiteral("AppSettings"),
                                QVariantMap{{QStringLiteral("ServerBaseURL"), serviceUrl}}}};
    return PropertyList::writeFile(dir.filePath(QStringLiteral("Vantrel-Settings.plist")), settings)
           && PropertyList::writeFile(dir.filePath(QStringLiteral("Vantrel-StagingSettings.plist")), settings);
}

// Every recognition is answered with a typical formula, item "<prefix>-<n>";
// `answerAt` is when the latest answer was written.
inline void routeFormulaAnswers(test::LoopbackService &service, const std::string &prefix,
                                std::atomic<Clock::rep> &answerAt)
{
    auto answered = std::make_shared<std::atomic<int>>(0);
    service.route("POST", "/v1/trovs-multipart", [prefix, answered, &answerAt](const test::LoopbackService::Request &) {
        const int n = ++*answered;
        // The answer is written as this handler returns.
        answerAt = Clock::now().time_since_epoch().count();
        return test::LoopbackService::Response::json(
            R"({"id":")" + prefix + "-" + std::to_string(n) +
            R"json(","is_pending":false,"confidence":0.97,"latex":"\\frac{a+b}{2} \\geq \\sqrt{ab}","text":"\\( \\frac{a+b}{2} \\geq \\sqrt{ab} \\)"})json");
    });
}

// The loopback service answering recognitions with a typical formula, the
// resources pointing at it as the main bundle, and a data provider (with
// its render queue) and a recognition service over one session. `ready` is
// false when the resources could not be made.
struct ResultWindowRig {
    explicit ResultWindowRig(const std::string &answerPrefix)
    {
        routeFormulaAnswers(service, answerPrefix, answerAt);
        ready = makeResources(resources, service.baseUrl());
        Bundle::setMainBundlePath(resources.path());
        AppSettings::resetForTesting();
        // Made once the bundle is set: the renderer finds its page there.
        provider = TrovDataProvider::make(std::make_unique<TrovRecognitionApiService>(&http),
                                          std::make_unique<TrovSolveApiService>(&http),
                                          std::make_unique<TrovSearchApiService>(&http));
    }

    test::LoopbackService service;
    std::atomic<Clock::rep> answerAt{0};
    QTemporaryDir resources;
    bool ready = false;
    HttpSession http;
    TrovRecognitionApiService recognition{&http};
    std::shared_ptr<TrovDataProvider> provider;
};

// What the signed-in flow does with the window's refresh request: the item
// rendered on the provider's queue, its picture and formats handed back.
inline void renderShownItems(TrovContainerResultViewController &container, TrovDataProvider &provider,
                             std::function<void(const Trov &)> rendered = {})
{
    container.setActionCompletion([&container, &provider, rendered](const TrovResultAction &action) {
        if (action.kind() != TrovResultAction::Case::refreshData || !action.trov())
            return;
        RendererTask task;
        task.trov = *action.trov();
        task.dataFormats = currentFormatSettings().enabledDataFormats();
        task.type = TrovRenderer::RenderType::result;
        task.renderCompletion = TrovDataProvider::applyRenderedResultImage([&container, rendered](const Trov &trov) {
            if (rendered)
                rendered(trov);
            container.updateTrov(trov);
        });
        task.formatsCompletion = [&container](const std::optional<QImage> &, const Trov &trov,
                                              const std::optional<WebViewRenderingError> &) {
            container.updateDataFormats(trov);
        };
        provider.renderQueue().highPriorityTasks.append(std::move(task));
        provider.renderQueue().takeTask();
    });
}

} // namespace vtt::bench
