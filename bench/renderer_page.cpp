// Renderer page costs: loading the page, and the way from setText to a
// finished snapshot for a formula and for a 10 x 10 table.
#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <optional>

#include "platform/Bundle.h"
#include "platform/WebView.h"
#include "rendering/JSMethodInvocation.h"

using namespace vtt;

namespace {

// Times a renderer page in an offscreen web view. The view reports loads, script answers and
// snapshots through callbacks, so a step starts its request and then pumps the Qt event loop in
// spinUntil until the callback has set a local variable. The load benchmark repeats the load in a
// single view, while the two text benchmarks build their markup and hand it to a shared loop that
// sets the text, reads the size from the answer and snapshots that area. The web engine must be
// prepared and the application created before the benchmarks run.
template <typename Predicate> bool spinUntil(Predicate predicate, int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!predicate()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // Returns as soon as no event is pending, so the loop polls instead of sleeping and adds
        // little delay of its own to the measured time.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

QUrl pageUrl()
{
    return QUrl::fromLocalFile(
        Bundle::main().path(QStringLiteral("bundle"), QStringLiteral("html"), QStringLiteral("renderer")).value_or(QString()));
}

std::unique_ptr<WebView> loadedView(benchmark::State &state)
{
    auto view = makeWebEngineView(WebViewPresentation::offscreen);
    view->resize(QSize(1200, 2600));
    bool done = false;
    bool ok = false;
    QObject::connect(view.get(), &WebView::loadFinished, [&](bool result) {
        done = true;
        ok = result;
    });
    view->load(pageUrl());
    // The view is returned even after a failed load: an error set before the caller's loop starts
    // keeps that loop from running a round.
    if (!spinUntil([&] { return done; }) || !ok)
        state.SkipWithError("the renderer page did not load");
    return view;
}

void BM_LoadRendererPage(benchmark::State &state)
{
    auto view = makeWebEngineView(WebViewPresentation::offscreen);
    view->resize(QSize(1200, 2600));
    for (auto _ : state) {
        bool done = false;
        auto connection = QObject::connect(view.get(), &WebView::loadFinished, [&](bool) { done = true; });
        view->load(pageUrl());
        if (!spinUntil([&] { return done; }))
            state.SkipWithError("load timed out");
        // The lambda writes to this round's done, so it has to be disconnected before done goes
        // out of scope and the next load signals.
        QObject::disconnect(connection);
    }
}
// Wall time counts, as the web engine does much of its work in other processes, which this
// process's CPU time leaves out.
BENCHMARK(BM_LoadRendererPage)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void renderAndSnapshot(benchmark::State &state, const QString &text)
{
    // Made outside the loop, so the page load is not part of the measured time.
    auto view = loadedView(state);
    int toggle = 0;
    for (auto _ : state) {
        // Alternate two texts so that every round really changes the page.
        const QString content = text + (toggle++ % 2 ? QStringLiteral(" ") : QString());
        std::optional<WebScriptResult> answer;
        view->evaluateJavaScript(JSMethodInvocation::setTextLeftAlignment(content, {}, false).script(),
                                 [&](const WebScriptResult &r) { answer = r; });
        if (!spinUntil([&] { return answer.has_value(); }) || answer->isFailure()) {
            state.SkipWithError("setText failed");
            break;
        }
        // The size is the second entry of the answered list; if it is absent, width and height
        // read as 0.
        const QVariantMap size = answer->value().toList().value(1).toMap();
        const double w = size.value(QStringLiteral("width")).toDouble();
        const double h = size.value(QStringLiteral("height")).toDouble();
        std::optional<WebSnapshotResult> shot;
        // Centres the area in the view: a width of 400 starts at (1200 - 400) / 2 = 400. The 1200
        // must stay equal to the width set in loadedView.
        view->takeSnapshot(QRectF((1200 - w) / 2, 0, w, h), [&](const WebSnapshotResult &r) { shot = r; });
        if (!spinUntil([&] { return shot.has_value(); }) || shot->isFailure()) {
            state.SkipWithError("snapshot failed");
            break;
        }
    }
}

void BM_SetTextToSnapshotFormula(benchmark::State &state)
{
    renderAndSnapshot(state, QStringLiteral("\\[\\frac{a^2}{\\sqrt{b}} + \\int_0^1 x\\,dx\\]"));
}
BENCHMARK(BM_SetTextToSnapshotFormula)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_SetTextToSnapshotTable10x10(benchmark::State &state)
{
    QString table = QStringLiteral("\\[\\begin{tabular}{|c|c|c|c|c|c|c|c|c|c|}\\hline ");
    for (int r = 0; r < 10; ++r) {
        QStringList cells;
        // Columns 0, 3, 6 and 9 hold formulas and the others plain numbers: row 2 has $x_{23}$ in
        // column 3 and 24 in column 4.
        for (int c = 0; c < 10; ++c)
            cells << (c % 3 == 0 ? QStringLiteral("$x_{%1%2}$").arg(r).arg(c) : QString::number(r * 10 + c));
        table += cells.join(QStringLiteral(" & ")) + QStringLiteral(" \\\\ \\hline ");
    }
    table += QStringLiteral("\\end{tabular}\\]");
    renderAndSnapshot(state, table);
}
BENCHMARK(BM_SetTextToSnapshotTable10x10)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // QApplication reads the platform name when it is constructed, so this must come first; a
    // value set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    prepareWebEngine();
    QApplication app(argc, argv);
    // Needs the application object, since applicationDirPath depends on it.
    if (qEnvironmentVariableIsEmpty("VTT_RESOURCES_DIR"))
        Bundle::setMainBundlePath(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/resources"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
