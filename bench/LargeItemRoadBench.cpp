// Large typed items on their road through the real editor, result window,
// renderer and web views: a formula of 200,000 characters pasted into the
// LaTeX editor and 5 MB of Markdown (65,000 lines) pasted into the Markdown
// editor. For each: the paste (the text box's own insertion, measured on a
// bare text box, and the editor's whole paste), the Save to the OCR tab's
// rows painted and to the line "... too large to draw." painted; then the
// same text saved again and an ordinary item recognised one second later
// (while the large one is in flight), from the service's answer to its
// painted picture. A 2 ms
// timer on the main thread measures every block over 100 ms, printed with
// the steps under way, and the longest one.
// Usage: bench_LargeItemRoadBench [limit seconds per wait, default 240]
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

#include "capture/TrovDataProvider.h"
#include "capture/TrovRecognitionApiService.h"
#include "capture/TrovSearchApiService.h"
#include "capture/TrovSolveApiService.h"
#include "foundation/AppSettings.h"
#include "foundation/ContainerTabsCarrier.h"
#include "library/LibraryScenes.h"
#include "library/TrovCreatorViewController.h"
#include "platform/Bundle.h"
#include "platform/HttpSession.h"
#include "platform/PropertyList.h"
#include "platform/WebView.h"
#include "rendering/AsyncRenderQueue.h"
#include "rendering/DataFormatsViewController.h"
#include "rendering/FormatSettingsStorage.h"
#include "rendering/FormatsTableView.h"
#include "rendering/RenderingScenes.h"
#include "result/TrovContainerResultViewController.h"
#include "result/tabs/TrovOCRResultViewController.h"
#include "MainThreadBlocks.h"
#include "ResultWindowRoad.h"
#include "support/LoopbackService.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace vtt::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr qint64 kBlockMs = 100;

double milliseconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

QString longFormula()
{
    QString formula;
    for (int i = 0; formula.size() < 200000; ++i)
        formula += QStringLiteral("\\frac{a_{%1}}{b_{%1}} + ").arg(i);
    return formula + QStringLiteral("z");
}

// 65,000 lines of notes, about 5 MB.
QString longMarkdown()
{
    QString text;
    for (int line = 0; line < 65000; ++line) {
        if (line % 40 == 0)
            text += QStringLiteral("## Section %1\n").arg(line / 40);
        else if (line % 5 == 0)
            text += QStringLiteral("- item %1 with $x_{%1}^2$ and **bold** words in it, and then a few more\n").arg(line);
        else
            text += QStringLiteral("Line %1: the sum $a_{%1} + b_{%1}$ is *bounded* by the mean of both terms.\n")
                        .arg(line);
    }
    return text;
}

// The first paint of the OCR tab's rows and of its too-large line once
// nothing covers them.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(TrovOCRResultViewController &tab) : m_tab(tab) {}
    std::optional<Clock::time_point> rowsAt, lineAt;
    void reset()
    {
        rowsAt.reset();
        lineAt.reset();
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || m_tab.isCoverShown())
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || !widget->isVisible())
            return false;
        QWidget *list = m_tab.formatsViewController()->tableView();
        if (!rowsAt && m_tab.contentController()->contentRows.size() > 0 && list->isAncestorOf(widget))
            rowsAt = Clock::now();
        if (!lineAt && widget == m_tab.tooLargeLabel())
            lineAt = Clock::now();
        return false;
    }

private:
    TrovOCRResultViewController &m_tab;
};

class Creations : public TrovEditorViewControllerDelegate {
public:
    std::function<void(const Trov &)> created;
    void didCreate(const Trov &trov) override { created(trov); }
    void didUpdate(const Trov &) override {}
    void didChangeText(const QString &) override {}
};

// No task waiting or in flight, the page ready.
bool renderQueueIdle(TrovDataProvider &provider)
{
    AsyncRenderQueue &queue = provider.renderQueue();
    return queue.highPriorityTasks.isEmpty() && queue.renderer1() && queue.renderer1()->isReady()
           && queue.isQueueReady1();
}

QString figure(const std::optional<Clock::time_point> &at, Clock::time_point from)
{
    return at ? QStringLiteral("%1 ms").arg(milliseconds(from, *at), 0, 'f', 0) : QStringLiteral("never (limit)");
}

} // namespace

int main(int argc, char **argv)
{
    prepareWebEngine();
    QApplication app(argc, argv);
    const auto limit = std::chrono::seconds(argc > 1 ? std::max(10, std::atoi(argv[1])) : 240);

    bench::ResultWindowRig rig("ordinary");
    if (!rig.ready) {
        std::fprintf(stderr, "large-items: could not prepare the resources\n");
        return 1;
    }
    rendering::registerScenes();
    library::registerScenes();
    TrovRecognitionApiService &recognition = rig.recognition;
    const std::shared_ptr<TrovDataProvider> &provider = rig.provider;
    std::atomic<Clock::rep> &answerAt = rig.answerAt;
    TrovContainerResultViewController container;
    bench::renderShownItems(container, *provider);
    std::optional<Clock::time_point> ordinaryPaintedAt;
    container.setPaintObserver([&](double) {
        if (container.trov() && container.trov()->id.startsWith(QStringLiteral("ordinary"))
            && !container.trov()->renderedResultImage.isNull() && !ordinaryPaintedAt)
            ordinaryPaintedAt = Clock::now();
    });
    container.view()->resize(container.sizeHint());
    container.view()->show();
    auto *ocr = dynamic_cast<TrovOCRResultViewController *>(container.controllerForTab(ContainerTabItemType::result));
    if (!ocr) {
        std::fprintf(stderr, "large-items: no OCR tab\n");
        return 1;
    }
    PaintWatch watch(*ocr);
    app.installEventFilter(&watch);

    TrovCreatorViewController creator;
    Creations creations;
    creator.setDelegate(&creations);
    creator.view()->resize(720, 560);
    creator.view()->show();
    creator.view()->move(800, 0);
    creations.created = [&](const Trov &trov) { container.presentTrov(trov, std::nullopt, TrovTimeline()); };
    // The preview's page is loaded before the first paste.
    waitUntil([&] { return creator.webController()->isLoaded(); }, 60s);

    QPlainTextEdit bare;
    bare.setFont(creator.textView()->font());
    bare.resize(creator.textView()->size());
    bare.show();

    bench::BlockProbe probe(kBlockMs);
    qint64 longest = 0;
    bool allPainted = true;
    QImage capture(420, 120, QImage::Format_RGB32);
    capture.fill(Qt::white);
    struct Road {
        const char *name;
        WebRenderingMode mode;
        QString text;
    };
    for (const Road &road : {Road{"formula of 200,000 characters", WebRenderingMode::latex, longFormula()},
                             Road{"Markdown of 5 MB", WebRenderingMode::markdown, longMarkdown()}}) {
        std::printf("\n%s (%lld characters, %.1f MB as UTF-8)\n", road.name, static_cast<long long>(road.text.size()),
                    road.text.toUtf8().size() / 1e6);
        creator.setRenderingMode(road.mode);
        waitUntil([] { return false; }, 500ms);
        QApplication::clipboard()->setText(road.text);
        // The text box alone.
        bare.clear();
        QElapsedTimer insertion;
        insertion.start();
        bare.paste();
        const qint64 bareMs = insertion.elapsed();
        bare.clear();
        probe.start();
        probe.step(QStringLiteral("pasting into the editor"));
        creator.textView()->setFocus();
        insertion.restart();
        creator.textView()->paste();
        const qint64 editorMs = insertion.elapsed();
        waitUntil([] { return false; }, 2s);
        std::printf("paste: the text box's own insertion %lld ms, the editor's paste %lld ms\n",
                    static_cast<long long>(bareMs), static_cast<long long>(editorMs));

        // The Save, and the rows and the line of the large item painted.
        watch.reset();
        probe.step(QStringLiteral("saving and showing the item"));
        const Clock::time_point savedAt = Clock::now();
        creator.save();
        const Clock::time_point saveReturnedAt = Clock::now();
        probe.step(QStringLiteral("waiting for the large item's rows"));
        waitUntil([&] { return watch.rowsAt && watch.lineAt; }, limit);
        const std::optional<Clock::time_point> rowsAt = watch.rowsAt, lineAt = watch.lineAt;
        probe.step(QStringLiteral("the large item's work ending"));
        waitUntil([&] { return renderQueueIdle(*provider); }, limit);
        std::printf("save: the call %.0f ms; to the rows painted %s, to the too-large line painted %s\n",
                    milliseconds(savedAt, saveReturnedAt), qPrintable(figure(rowsAt, savedAt)),
                    qPrintable(figure(lineAt, savedAt)));

        // The same text pasted and saved again, and one second after that
        // Save an ordinary item recognised while the large one is in flight.
        ordinaryPaintedAt.reset();
        probe.step(QStringLiteral("pasting and saving again"));
        creator.textView()->paste();
        waitUntil([] { return false; }, 2s);
        const Clock::time_point againAt = Clock::now();
        creator.save();
        probe.step(QStringLiteral("waiting a second"));
        waitUntil([] { return false; }, std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          againAt + 1s - Clock::now())));
        probe.step(QStringLiteral("an ordinary item recognised"));
        recognition.recognize(capture, TrovTimeline(),
                              [&](std::optional<Trov> trov, std::optional<RecognitionError>, TrovTimeline) {
                                  if (trov)
                                      container.presentTrov(*trov, std::nullopt, TrovTimeline());
                              });
        waitUntil([&] { return ordinaryPaintedAt.has_value(); }, limit);
        const Clock::time_point answer{Clock::duration(answerAt.load())};
        std::printf("ordinary item recognised 1 s after the large one's Save, answer to painted result: %s\n",
                    qPrintable(ordinaryPaintedAt ? figure(ordinaryPaintedAt, answer) : QStringLiteral("never (limit)")));
        probe.step(QStringLiteral("the large item's work ending"));
        waitUntil([&] { return renderQueueIdle(*provider); }, limit);
        waitUntil([] { return false; }, 2s);
        probe.stop();
        std::printf("main-thread blocks over %lld ms: %zu, the longest %lld ms\n", static_cast<long long>(kBlockMs),
                    probe.blocks.size(), static_cast<long long>(probe.longest));
        for (const bench::BlockProbe::Block &block : probe.blocks)
            std::printf("  %6lld ms  %s\n", static_cast<long long>(block.ms), qPrintable(block.steps));
        std::fflush(stdout);
        longest = std::max(longest, probe.longest);
        allPainted = allPainted && rowsAt && ordinaryPaintedAt;
    }
    std::printf("\nlongest main-thread block over both roads: %lld ms\n", static_cast<long long>(longest));
    ContainerTabsCarrier::shared().priorityStack = ContainerTabsCarrier::defaultPriorityStack();
    return allPainted ? 0 : 1;
}
