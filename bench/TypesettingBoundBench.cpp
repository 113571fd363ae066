// Where the renderer page stops being interactive: a formula and a Markdown
// document of growing length sent to the real page in an offscreen view, as
// the offscreen renderer sends them (setText, then getFormats with the data
// formats the settings enable), and in an embedded view shown in a window,
// as the result window and the editors' previews send them. For each length:
// setText's answer, getFormats' answer, and the longest main-thread block
// meanwhile (a 2 ms timer's lateness). A series stops at the first length
// whose work passes `cap` seconds.
// The character bounds of rendering/DrawBound.h come from these figures.
// Usage: bench_TypesettingBoundBench [cap seconds, default 30]
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include "MainThreadBlocks.h"
#include "platform/Bundle.h"
#include "platform/WebView.h"
#include "rendering/FormatSettingsStorage.h"
#include "rendering/JSMethodInvocation.h"

using namespace vtt;

namespace {

// The formula of the long-formula reports: \frac{a_{0}}{b_{0}} + ...
QString formulaOf(qsizetype length)
{
    QString formula;
    for (int i = 0; formula.size() < length; ++i)
        formula += QStringLiteral("\\frac{a_{%1}}{b_{%1}} + ").arg(i);
    formula.truncate(length - 1);
    // Never cut inside a term: end on the last whole one.
    formula.truncate(formula.lastIndexOf(QStringLiteral(" + ")) + 1);
    // Sent as the renderer sends an item's LaTeX: as one display formula.
    return QStringLiteral("\\[") + formula + QStringLiteral("z\\]");
}

// Notes of about 80 characters a line: headings, paragraphs with inline
// math, list items, and now and then a display formula.
QString markdownOf(qsizetype length)
{
    QString text;
    text.reserve(length + 200);
    for (int line = 0; text.size() < length; ++line) {
        if (line % 40 == 0)
            text += QStringLiteral("\n## Section %1\n\n").arg(line / 40);
        else if (line % 13 == 0)
            text += QStringLiteral("$$\\sum_{k=0}^{%1} \\frac{k^2}{2} \\leq \\int_0^{%1} x\\,dx$$\n\n").arg(line);
        else if (line % 5 == 0)
            text += QStringLiteral("- item %1 with $x_{%1}^2$ and **bold** words in it\n").arg(line);
        else
            text += QStringLiteral("Line %1: the sum $a_{%1} + b_{%1}$ is *bounded* by the mean of both terms.\n")
                        .arg(line);
    }
    return text;
}

bool spinUntil(const std::function<bool()> &done, double seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct Step {
    double seconds = -1; // -1: no answer within the cap
    bool ok = false;
};

Step evaluate(WebView &view, const QString &script, double cap, qsizetype *answerSize = nullptr)
{
    std::optional<WebScriptResult> answer;
    QElapsedTimer clock;
    clock.start();
    view.evaluateJavaScript(script, [&](const WebScriptResult &result) { answer = result; });
    if (!spinUntil([&] { return answer.has_value(); }, cap))
        return {};
    if (answerSize && answer->isSuccess())
        *answerSize = answer->value().toString().size();
    return {clock.elapsed() / 1000.0, answer->isSuccess()};
}

std::unique_ptr<WebView> loadedPage(WebViewPresentation presentation, QWidget *host)
{
    auto view = makeWebEngineView(presentation);
    if (host && view->widget()) {
        view->widget()->setParent(host);
        view->widget()->setGeometry(host->rect());
        view->widget()->show();
    } else {
        view->resize(QSize(1200, 2600));
    }
    bool loaded = false;
    QObject::connect(view.get(), &WebView::loadFinished, [&](bool ok) { loaded = ok; });
    view->load(QUrl::fromLocalFile(
        Bundle::main().path(QStringLiteral("bundle"), QStringLiteral("html"), QStringLiteral("renderer")).value_or(QString())));
    if (!spinUntil([&] { return loaded; }, 60))
        return nullptr;
    // The first drawing compiles the page's typesetting code.
    evaluate(*view, JSMethodInvocation::setTextLeftAlignment(QStringLiteral("\\[x^2\\]"), {}, false).script(), 30);
    return view;
}

// One series: each length through both hosts until the work passes the cap.
void series(const char *name, const std::function<QString(qsizetype)> &make, const QList<qsizetype> &lengths,
            double cap, QWidget &window)
{
    const QList<TrovOutputFormatV2> formats = currentFormatSettings().enabledDataFormats();
    std::printf("\n%s (offscreen: setText, getFormats; embedded in a window: setText; longest main-thread block)\n",
                name);
    bench::BlockProbe probe(100);
    for (const qsizetype length : lengths) {
        const QString text = make(length);
        // A fresh page each time: a page that ran out of memory says nothing
        // about the next length.
        std::unique_ptr<WebView> offscreen = loadedPage(WebViewPresentation::offscreen, nullptr);
        std::unique_ptr<WebView> embedded = loadedPage(WebViewPresentation::embedded, &window);
        if (!offscreen || !embedded) {
            std::printf("  the page did not load\n");
            return;
        }
        probe.start();
        const Step set = evaluate(*offscreen, JSMethodInvocation::setTextLeftAlignment(text, formats, false).script(), cap);
        const qint64 setBlock = probe.longest;
        qsizetype formatsSize = 0;
        probe.start();
        const Step got = set.seconds >= 0 ? evaluate(*offscreen, QStringLiteral("window.getFormats();"), cap, &formatsSize)
                                          : Step{};
        const qint64 formatsBlock = probe.longest;
        probe.start();
        const Step shown = evaluate(*embedded, JSMethodInvocation::setTextLeftAlignment(text, {}, true).script(), cap);
        // The view paints what it was given.
        spinUntil([] { return false; }, 0.5);
        const qint64 shownBlock = probe.longest;
        probe.stop();
        const auto figure = [](const Step &step) {
            return step.seconds < 0 ? QStringLiteral("> cap") : QString::number(step.seconds, 'f', 2) + QStringLiteral(" s");
        };
        std::printf("  %8lld chars: setText %s (block %lld ms), getFormats %s, %lld chars (block %lld ms); embedded "
                    "setText %s (block %lld ms)\n",
                    static_cast<long long>(text.size()), qPrintable(figure(set)), static_cast<long long>(setBlock),
                    qPrintable(figure(got)), static_cast<long long>(formatsSize), static_cast<long long>(formatsBlock),
                    qPrintable(figure(shown)), static_cast<long long>(shownBlock));
        std::fflush(stdout);
        if (set.seconds < 0 || got.seconds < 0 || shown.seconds < 0
            || set.seconds + got.seconds > cap || shown.seconds > cap)
            return;
    }
}

} // namespace

int main(int argc, char **argv)
{
    prepareWebEngine();
    QApplication app(argc, argv);
    const double cap = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 30.0;
    if (qEnvironmentVariableIsEmpty("VTT_RESOURCES_DIR"))
        Bundle::setMainBundlePath(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/resources"));
    QWidget window;
    window.resize(700, 300);
    window.show();
    series("LaTeX formula", formulaOf, {1000, 2000, 5000, 10000, 15000, 20000, 30000, 50000, 100000, 200000}, cap, window);
    series("Markdown", markdownOf, {10000, 30000, 50000, 100000, 200000, 500000, 1000000, 2000000, 5000000}, cap, window);
    return 0;
}
