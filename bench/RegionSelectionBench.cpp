// Screen capture on one 2560 x 1440 screen (offscreen, a fake screen):
// from the capture call to the selection window being shown, and from the
// mouse release to the delivered image.
#include <QApplication>
#include <QMouseEvent>
#include <benchmark/benchmark.h>

#include "capture/RegionSelection.h"
#include "capture/ScreenshotUtility.h"
#include "platform/FakeScreenCapture.h"

using namespace vtt;

namespace {

// The utility's delegate for both benchmarks. It does nothing with an image but count it, so a
// step in `delivered` marks the end of one capture.
struct Facade : ScreenshotUtilityDelegate {
    int delivered = 0;
    bool active = true;
    void recognize(const QImage &, const TrovTimeline &) override { ++delivered; }
    ErrorHandling *errorHandler() const override { return nullptr; }
    bool isActiveAction() const override { return active; }
    void setIsActiveAction(bool value) override { active = value; }
};

CaptureScreen screen2560()
{
    CaptureScreen screen;
    screen.name = "bench";
    screen.frame = QRect(0, 0, 2560, 1440);
    screen.isPrimary = true;
    return screen;
}

// Delivers a mouse event synchronously: `sendEvent` returns after the view has handled it. `at` is
// in the view's own coordinates, and the global position is derived from it.
void send(QWidget *view, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), view->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
}

// Deferred deletions are sent explicitly because `processEvents` does not carry them out, and no
// `exec()` loop runs here to do it. Without this, closed windows would pile up from one iteration
// to the next.
void flush()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// The fake screen, shared while this lives, and a utility capturing from it.
struct OneScreenCapture {
    OneScreenCapture()
    {
        // A grab made once: the pattern costs more to draw than a real grab.
        fake.setImage("bench", FakeScreenCapture::pattern(screen2560(), 0));
        ScreenCapture::setShared(&fake);
        utility.setDelegate(facade);
    }
    // Runs before the members are destroyed, so the shared pointer is cleared while `fake` still
    // exists.
    ~OneScreenCapture() { ScreenCapture::setShared(nullptr); }

    // Declared first and so destroyed last: `utility`, which captures from it, goes before it.
    FakeScreenCapture fake{QList<CaptureScreen>{screen2560()}};
    std::shared_ptr<Facade> facade = std::make_shared<Facade>();
    ScreenshotUtility utility;
};

void BM_CaptureCallToWindowsShown(benchmark::State &state)
{
    OneScreenCapture capture;
    ScreenshotUtility &utility = capture.utility;
    for (auto _ : state) {
        utility.takeScreenshot();
        QCoreApplication::processEvents();
        // The size is tested first, so `controllers[0]` is read only when there is one.
        if (utility.controllers.size() != 1 || !utility.controllers[0]->window()->isVisible())
            state.SkipWithError("no window shown");
        // Cancelling and deleting the window stay out of the measured time, and the next iteration
        // starts without a selection.
        state.PauseTiming();
        utility.didCancelSelection();
        flush();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CaptureCallToWindowsShown)->Unit(benchmark::kMillisecond);

void BM_MouseReleaseToDeliveredImage(benchmark::State &state)
{
    OneScreenCapture capture;
    ScreenshotUtility &utility = capture.utility;
    Facade &facade = *capture.facade;
    for (auto _ : state) {
        state.PauseTiming();
        utility.takeScreenshot();
        QCoreApplication::processEvents();
        QWidget *view = utility.controllers[0]->window()->findChild<SelectionView *>();
        // The drag runs from (200, 150) to (1800, 1100), a span of 1600 x 950. Everything up to
        // the release is untimed preparation.
        send(view, QEvent::MouseButtonPress, {200, 150}, Qt::LeftButton, Qt::LeftButton);
        send(view, QEvent::MouseMove, {1800, 1100}, Qt::NoButton, Qt::LeftButton);
        // Read before the release, since the image may be delivered while `send` is still running;
        // the loop below is then never entered.
        const int before = facade.delivered;
        state.ResumeTiming();
        send(view, QEvent::MouseButtonRelease, {1800, 1100}, Qt::LeftButton, Qt::NoButton);
        while (facade.delivered == before)
            QCoreApplication::processEvents();
        state.PauseTiming();
        flush();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MouseReleaseToDeliveredImage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must precede the `QApplication`, which picks its platform plugin as it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    capture::registerScenes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
