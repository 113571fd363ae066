// The result window's speed with the real renderer and the real embedded
// web view: from the moment the loopback service writes a recognition answer
// (a typical formula) to the first paint of the result window after the
// rendered image was set (goal: median under 100 ms, worst under 150 ms), and
// switching between its tabs up to the paint that shows the new tab (goal:
// under 16 ms). Median and worst of the runs (default 20; the first, which
// loads the pages, is not counted). Then the first capture after the renderer
// let its page go for idleness (a minute later), with the answer at once and
// with the answer a second after the page's wake. Prints its figures and a
// digest of the rendered image (the same in every run, and from one build to
// the next when the rendering did not change); exits 1 when a run fails.
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

#include "app/SignedInFlowController.h"
#include "capture/TrovDataProvider.h"
#include "capture/TrovRecognitionApiService.h"
#include "capture/TrovSearchApiService.h"
#include "capture/TrovSolveApiService.h"
#include "foundation/AppSettings.h"
#include "foundation/ContainerTabsCarrier.h"
#include "platform/Bundle.h"
#include "platform/HttpSession.h"
#include "platform/PropertyList.h"
#include "platform/WebView.h"
#include "rendering/AsyncRenderQueue.h"
#include "rendering/FormatSettingsStorage.h"
#include "rendering/RenderingScenes.h"
#include "result/TrovContainerResultViewController.h"
#include "ResultWindowRoad.h"
#include "support/LoopbackService.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace vtt::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double milliseconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Figures {
    double median = 0;
    double worst = 0;
};

Figures summarise(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values.at(values.size() / 2), values.back()};
}

// The rendered image's size and a digest of its pixels.
QString imageDigest(const QImage &image)
{
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (int y = 0; y < pixels.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(pixels.constScanLine(y)), pixels.width() * 4));
    return QStringLiteral("%1x%2 %3").arg(pixels.width()).arg(pixels.height()).arg(
        QString::fromLatin1(hash.result().toHex().left(16)));
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    prepareWebEngine();
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    bench::ResultWindowRig rig("bench");
    if (!rig.ready) {
        std::fprintf(stderr, "result-window: could not prepare the resources\n");
        return 1;
    }
    rendering::registerScenes();
    TrovRecognitionApiService &recognition = rig.recognition;
    const std::shared_ptr<TrovDataProvider> &provider = rig.provider;
    std::atomic<Clock::rep> &answerAt = rig.answerAt;
    TrovContainerResultViewController container;
    Clock::time_point renderedAt, presentedAt, presentDoneAt;
    QList<QImage> renderedImages;
    bench::renderShownItems(container, *provider, [&](const Trov &rendered) {
        renderedAt = Clock::now();
        renderedImages.append(rendered.renderedResultImage);
    });
    std::optional<Clock::time_point> paintedAt;
    container.setPaintObserver([&](double) { paintedAt = Clock::now(); });
    container.view()->resize(container.sizeHint());
    container.view()->show();

    QImage capture(420, 120, QImage::Format_RGB32);
    capture.fill(Qt::white);
    // Called at every look while a run waits for its paint.
    std::function<void()> whileWaiting;
    // One recognition up to the painted result; false when it failed.
    const auto recogniseAndPaint = [&](int run, std::chrono::milliseconds limit) {
        paintedAt.reset();
        std::optional<Trov> recognised;
        recognition.recognize(capture, TrovTimeline(),
                              [&](std::optional<Trov> trov, std::optional<RecognitionError>, TrovTimeline) {
                                  recognised = trov;
                                  presentedAt = Clock::now();
                                  if (trov)
                                      container.presentTrov(*trov, std::nullopt, TrovTimeline());
                                  presentDoneAt = Clock::now();
                              });
        if (!waitUntil([&] {
                if (whileWaiting)
                    whileWaiting();
                return paintedAt.has_value();
            }, limit)) {
            std::fprintf(stderr, "result-window: run %d: %s\n", run,
                         recognised ? "the window was not painted after the rendered image" : "no recognition");
            return false;
        }
        return true;
    };
    std::vector<double> answerToPaint;
    for (int run = 0; run <= runs; ++run) {
        if (!recogniseAndPaint(run, run == 0 ? 60s : 10s))
            return 1;
        const Clock::time_point answer{Clock::duration(answerAt.load())};
        const double ms = milliseconds(answer, *paintedAt);
        if (run > 0) {
            answerToPaint.push_back(ms);
            std::printf("run %d: answer to painted result %.1f ms (to present %.1f, presenting %.1f, to rendered %.1f, "
                        "to paint %.1f)\n",
                        run, ms, milliseconds(answer, presentedAt), milliseconds(presentedAt, presentDoneAt),
                        milliseconds(presentDoneAt, renderedAt), milliseconds(renderedAt, *paintedAt));
        }
        // The formats arrive, the preferred one is selected.
        waitUntil([&] { return container.tabItems().size() >= 1 && container.trov()
                               && !container.trov()->dataFormats.formats.isEmpty(); }, 5s);
        waitUntil([] { return false; }, 50ms);
    }

    // Tab switches: the strip's click path up to the paint of the new tab.
    PaintCounter counter;
    container.view()->installEventFilter(&counter);
    std::vector<double> switches;
    const qsizetype tabs = container.tabItems().size();
    if (tabs < 2) {
        std::fprintf(stderr, "result-window: only %lld tab(s)\n", static_cast<long long>(tabs));
        return 1;
    }
    for (int run = 0; run < std::max(runs, 20) * 2; ++run) {
        const qsizetype next = (container.tabsControl()->selectedButtonIndex().value_or(0) + 1) % tabs;
        const int before = counter.paints;
        const Clock::time_point start = Clock::now();
        container.tabsControl()->selectItemAtIndex(next, true);
        if (!waitUntil([&] { return counter.paints > before; }, 5s)) {
            std::fprintf(stderr, "result-window: switch %d was not painted\n", run);
            return 1;
        }
        switches.push_back(milliseconds(start, Clock::now()));
        waitUntil([] { return false; }, 30ms);
    }
    // The first capture after the renderer let its page go for idleness: the
    // page is woken as a capture starts (after the delay the application
    // waits). Twice: the answer at once (no time spent choosing a region), and
    // the answer a second after the wake (the region chosen and recognised in
    // that time, as in use, where the page loads meanwhile).
    AsyncRenderQueue &queue = provider->renderQueue();
    const auto parked = [&] {
        for (TrovRenderer *renderer : {queue.renderer1(), queue.renderer2()})
            if (renderer && !renderer->isParked())
                return false;
        return true;
    };
    struct LetGoFigures {
        double answerToPaint = 0;
        double wakeToPaint = 0;
        double wakeToReady = -1; // -1: not seen ready
    };
    const auto captureAfterLetGo = [&](int run, std::chrono::milliseconds regionChoice) -> std::optional<LetGoFigures> {
        std::printf("waiting for the renderer to let its page go (%.0f s without a render)...\n",
                    TrovRenderer::kIdleDiscardSeconds);
        std::fflush(stdout);
        if (!waitUntil(parked, std::chrono::milliseconds(static_cast<int>(TrovRenderer::kIdleDiscardSeconds * 1000)) + 30s)) {
            std::fprintf(stderr, "result-window: the renderer kept its page\n");
            return std::nullopt;
        }
        waitUntil([] { return false; }, std::chrono::milliseconds(static_cast<int>(SignedInFlowController::kRendererWakeDelay * 1000)));
        const Clock::time_point wokenAt = Clock::now();
        // When the woken page is ready: the rest is the render of the item.
        std::optional<Clock::time_point> readyAt;
        whileWaiting = [&] {
            if (!readyAt && queue.renderer1() && queue.renderer1()->isReady())
                readyAt = Clock::now();
        };
        queue.wakeRenderers();
        if (regionChoice.count() > 0)
            waitUntil([&] {
                whileWaiting();
                return false;
            }, regionChoice);
        const bool painted = recogniseAndPaint(run, 60s);
        whileWaiting = nullptr;
        if (!painted)
            return std::nullopt;
        const Clock::time_point answer{Clock::duration(answerAt.load())};
        std::printf("run %d (after the page was let go): answer to painted result %.1f ms (to present %.1f, presenting "
                    "%.1f, to rendered %.1f, to paint %.1f)\n",
                    run, milliseconds(answer, *paintedAt), milliseconds(answer, presentedAt),
                    milliseconds(presentedAt, presentDoneAt), milliseconds(presentDoneAt, renderedAt),
                    milliseconds(renderedAt, *paintedAt));
        return LetGoFigures{milliseconds(answer, *paintedAt), milliseconds(wokenAt, *paintedAt),
                            readyAt ? milliseconds(wokenAt, *readyAt) : -1.0};
    };
    const std::optional<LetGoFigures> atOnce = captureAfterLetGo(runs + 1, 0ms);
    if (!atOnce)
        return 1;
    const std::optional<LetGoFigures> afterChoice = captureAfterLetGo(runs + 2, 1000ms);
    if (!afterChoice)
        return 1;

    const Figures paint = summarise(answerToPaint);
    const Figures tab = summarise(switches);
    std::printf("recognition answer to painted result: median %.1f ms (goal < 100 ms), worst %.1f ms (goal < 150 ms) "
                "over %zu runs\n",
                paint.median, paint.worst, answerToPaint.size());
    std::printf("first capture after the page was let go: answer to painted result %.1f ms (goal: close to the warm "
                "page's), %.1f ms from the page's wake to the paint (the page ready after %.1f ms)\n",
                atOnce->answerToPaint, atOnce->wakeToPaint, atOnce->wakeToReady);
    std::printf("first capture after the page was let go, the answer 1 s after the wake: answer to painted result "
                "%.1f ms (goal: close to the warm page's)\n",
                afterChoice->answerToPaint);
    std::printf("tab switch to painted tab: median %.1f ms, worst %.1f ms over %zu switches (goal < 16 ms)\n",
                tab.median, tab.worst, switches.size());
    QStringList digests;
    for (const QImage &image : renderedImages)
        digests.append(imageDigest(image));
    digests.removeDuplicates();
    std::printf("rendered image: %s%s\n", qPrintable(digests.join(QStringLiteral(", "))),
                digests.size() == 1 ? " (the same in every run)" : " (differs between runs)");
    ContainerTabsCarrier::shared().priorityStack = ContainerTabsCarrier::defaultPriorityStack();
    return 0;
}
