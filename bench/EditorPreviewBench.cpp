// The item editor's live preview with the real embedded web view and
// renderer page: a one-page Markdown document is loaded, then each run types
// one key into the text box and measures (1) how long the key press itself
// takes (typing never waits for the preview) and (2) the time from the key
// press to the page's answer with the new layout, when the preview shows the
// changed text (goal: under 100 ms). Median and worst of the runs (default
// 30). Prints its figures; exits 1 when a run fails.
#include <QApplication>
#include <QFile>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "foundation/Trov.h"
#include "library/LibraryScenes.h"
#include "library/TrovEditorViewController.h"
#include "platform/Bundle.h"
#include "platform/WebView.h"
#include "rendering/RenderingScenes.h"
#include "support/WaitUntil.h"

using namespace vtt;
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

// A page of notes: headings, paragraphs, a list, inline and display math.
QString onePageDocument()
{
    QString text = QStringLiteral("# Notes on means\n\n");
    for (int i = 1; i <= 6; ++i) {
        text += QStringLiteral("## Part %1\n\nFor positive numbers $a_%1$ and $b_%1$ the arithmetic mean is never "
                               "below the geometric mean, with equality exactly when they agree:\n\n"
                               "$$\\frac{a_%1+b_%1}{2} \\geq \\sqrt{a_%1 b_%1}$$\n\n"
                               "- the square $(\\sqrt{a}-\\sqrt{b})^2 \\geq 0$\n- expand and rearrange\n\n")
                    .arg(i);
    }
    return text;
}

// Sits between the web view and the editor and notes each laid-out answer.
class Probe final : public QObject, public WebViewControllerDelegate {
public:
    explicit Probe(TrovEditorViewController &editor) : m_editor(editor) {}
    std::optional<Clock::time_point> answeredAt;
    int answers = 0;
    void webViewDidUpdateLayoutWith(const QSizeF &size) override
    {
        answeredAt = Clock::now();
        ++answers;
        m_editor.webViewDidUpdateLayoutWith(size);
    }
    void webViewDidRenderWithSuccess(bool success) override { m_editor.webViewDidRenderWithSuccess(success); }

private:
    TrovEditorViewController &m_editor;
};

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().split(' ').value(0).toDouble();
}

} // namespace

int main(int argc, char **argv)
{
    prepareWebEngine();
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    Bundle::setMainBundlePath(QStringLiteral(BENCH_RESOURCES_DIR));
    rendering::registerScenes();
    library::registerScenes();

    TrovEditorViewController editor;
    editor.view()->resize(720, 700);
    editor.view()->show();
    Probe probe(editor);
    editor.webController()->setDelegate(&probe);
    QJsonObject json{{QStringLiteral("id"), QStringLiteral("bench")}, {QStringLiteral("text"), onePageDocument()}};
    editor.loadTrov(Trov::initFromDictionary(json).value(), true, 720);
    if (!test::waitUntil([&] { return probe.answers > 0; }, 60s)) {
        std::fprintf(stderr, "editor-preview: the renderer page never answered\n");
        return 1;
    }
    QPlainTextEdit *textView = editor.textView();
    textView->setFocus();
    textView->moveCursor(QTextCursor::End);

    std::vector<double> toPreview, keyPress;
    const QString keys = QStringLiteral("abcdefghij");
    QString typed;
    for (int run = 0; run <= runs; ++run) {
        test::waitUntil([] { return false; }, 40ms);
        probe.answeredAt.reset();
        const QChar key = keys.at(run % keys.size());
        typed += key;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (key.unicode() - 'a'), Qt::NoModifier, QString(key));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + (key.unicode() - 'a'), Qt::NoModifier, QString(key));
        const Clock::time_point start = Clock::now();
        QApplication::sendEvent(textView, &press);
        const Clock::time_point handled = Clock::now();
        QApplication::sendEvent(textView, &release);
        if (!test::waitUntil([&] { return probe.answeredAt.has_value(); }, 10s)) {
            std::fprintf(stderr, "editor-preview: run %d: the preview was not updated\n", run);
            return 1;
        }
        if (run == 0)
            continue; // the first answer warms the page's code paths up
        keyPress.push_back(milliseconds(start, handled));
        toPreview.push_back(milliseconds(start, *probe.answeredAt));
        std::printf("run %d: key press %.2f ms, key to preview updated %.1f ms\n", run, keyPress.back(),
                    toPreview.back());
    }
    if (!editor.text().endsWith(typed)) {
        std::fprintf(stderr, "editor-preview: the typed keys did not reach the text\n");
        return 1;
    }
    const Figures preview = summarise(toPreview);
    const Figures press = summarise(keyPress);
    std::printf("keystroke to preview updated (one-page document, %lld characters): median %.1f ms, worst %.1f ms over "
                "%zu runs (goal < 100 ms)\n",
                static_cast<long long>(editor.text().size()), preview.median, preview.worst, toPreview.size());
    std::printf("key press handled (typing does not wait for the preview): median %.2f ms, worst %.2f ms\n",
                press.median, press.worst);
    std::printf("load average at the end: %.2f\n", loadAverage());
    return 0;
}
