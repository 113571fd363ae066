// The processing window from the "Supplementary" storyboard, its code-built
// twin, the spinner and the tint it wears (offscreen).
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

#include "capture/ProcessingView.h"
#include "capture/RegionSelection.h"
#include "platform/Scheduler.h"
#include "platform/Storyboard.h"
#include "platform/WindowController.h"
#include "support/WaitUntil.h"
#include "ui/TintColor.h"

using namespace vtt;

namespace {

// 0x93 is 147, the same green that the tint checks below write as 147.0 / 255.0.
const QColor brandBlue(0x00, 0x93, 0xFF);

// Registers the scenes before asking for the storyboard by name. It returns null when there is no
// such storyboard, so callers assert on the result before using it.
std::unique_ptr<WindowController> loadProcessingWindow()
{
    capture::registerScenes();
    Storyboard *storyboard = Storyboard::named("Supplementary");
    if (!storyboard)
        return nullptr;
    return storyboard->instantiateAs<WindowController>("ProcessingWindowController");
}

// The tint of a view, when it wears one.
const ColorClampEffect *tintOf(QWidget *view)
{
    // The cast gives null both for a view without an effect and for one whose effect is of another
    // type.
    return qobject_cast<const ColorClampEffect *>(view->graphicsEffect());
}

// The lower and upper limits are equal for the colour channels, which forces each pixel to the
// brand blue, while alpha may range from 0 to 1 and so keeps its value. The ASSERT leaves just
// this helper: after a missing tint the calling test goes on.
void expectBrandTint(QWidget *view)
{
    const ColorClampEffect *tint = tintOf(view);
    ASSERT_NE(tint, nullptr);
    const ColorClampEffect::Components low{0.0, 147.0 / 255.0, 1.0, 0.0};
    const ColorClampEffect::Components high{0.0, 147.0 / 255.0, 1.0, 1.0};
    EXPECT_NEAR(tint->minComponents().green, low.green, 1e-6);
    EXPECT_EQ(tint->minComponents().red, 0.0);
    EXPECT_EQ(tint->minComponents().blue, 1.0);
    EXPECT_EQ(tint->minComponents().alpha, 0.0);
    EXPECT_NEAR(tint->maxComponents().green, high.green, 1e-6);
    EXPECT_EQ(tint->maxComponents().alpha, 1.0);
}

// Pixels of the image close to the brand blue (at any opacity over a light
// background they keep red well below blue).
int bluePixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Brand blue over white at opacity a has blue 255 and red 255 * (1 - a), a difference
            // of 255 * a. At half opacity that is about 127 and the pixel counts; below roughly
            // 0.47 it does not. White itself has a difference of 0.
            if (c.blue() > 200 && c.blue() - c.red() > 120)
                ++count;
        }
    return count;
}

// With VTT_SCREENSHOT_DIR set, keeps the grab and (on a real X server) the
// whole screen around the window, for a person to look at.
void keepScreenshot(const QImage &image, QWidget *window, const QString &name)
{
    const QString dir = qEnvironmentVariable("VTT_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    image.save(dir + "/" + name + ".png");
    if (QGuiApplication::platformName() != "xcb" || !window)
        return;
    window->move(40, 40);
    test::waitUntil([&] { return window->isVisible() && window->windowHandle()->isExposed(); });
    // Keeps handling events for 300 ms of real time after the window is exposed, so that pending
    // painting can reach the screen before it is grabbed.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Window id 0 stands for the whole screen. The 200 x 200 area starts at the screen's corner
    // and so takes in the window's new place at (40, 40) with some of its surroundings.
    QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 200, 200).save(dir + "/" + name + "-screen.png");
}

// Uses a threshold instead of comparing with white, so a palette's slightly grey window colour
// passes too.
bool isLight(const QColor &color)
{
    return color.lightness() > 200;
}

TEST(ProcessingWindowTest, theStoryboardHoldsTheWindowWithItsContent)
{
    auto controller = loadProcessingWindow();
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(controller->window(), nullptr);
    EXPECT_EQ(controller->window()->size(), ProcessingWindow::windowSize());
    EXPECT_TRUE(controller->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    auto *content = qobject_cast<ProcessingViewController *>(controller->contentViewController());
    ASSERT_NE(content, nullptr);
    ASSERT_FALSE(content->spinner.isNull());
    EXPECT_EQ(content->spinner->parentWidget(), content->view());
    EXPECT_EQ(content->view()->parentWidget(), controller->window());
}

TEST(ProcessingWindowTest, theOutletIsConnectedWhenTheViewLoads)
{
    ProcessingViewController controller;
    // The outlet is empty until view() is first called, as that call loads the view. Code that
    // needs the spinner has to ask for the view first.
    EXPECT_TRUE(controller.spinner.isNull());
    QWidget *view = controller.view();
    ASSERT_FALSE(controller.spinner.isNull());
    EXPECT_EQ(controller.spinner->style(), ProgressIndicator::Style::spinning);
    EXPECT_EQ(controller.spinner->controlSize(), ProgressIndicator::ControlSize::regular);
    expectBrandTint(controller.spinner);
    EXPECT_TRUE(isLight(controller.spinner->palette().color(QPalette::Window)));
    EXPECT_TRUE(isLight(view->palette().color(QPalette::Window)));
    // The palette's window colour is light, yet the view does not paint it: the light background
    // seen in the window comes from behind the view.
    EXPECT_FALSE(view->autoFillBackground()) << "the content view is clear";
    EXPECT_FALSE(controller.spinner->isAnimating());
}

TEST(ProcessingWindowTest, theSpinnerTurnsExactlyWhileTheViewIsOnScreen)
{
    // Declared before the controller, so it is destroyed after it and the spinner's scheduled
    // steps stay on the manual clock for the whole test.
    ScopedManualClock clock;
    auto controller = loadProcessingWindow();
    ASSERT_NE(controller, nullptr);
    auto *content = qobject_cast<ProcessingViewController *>(controller->contentViewController());
    ProgressIndicator *spinner = content->spinner;
    EXPECT_FALSE(spinner->isAnimating());

    controller->orderFront();
    EXPECT_TRUE(spinner->isAnimating());
    // The phase is compared relative to its value at the start and modulo the spoke count, so the
    // check does not depend on where the spinner begins.
    const int before = spinner->phase();
    clock.clock.advance(ProgressIndicator::stepInterval * 3);
    EXPECT_EQ(spinner->phase(), (before + 3) % ProgressIndicator::spokeCount);

    controller->window()->hide();
    EXPECT_FALSE(spinner->isAnimating());
    // A whole second passes while the window is hidden. The phase must stay where it was, which
    // shows that the stepping stopped and not just the drawing.
    clock.clock.advance(1.0);
    EXPECT_EQ(spinner->phase(), (before + 3) % ProgressIndicator::spokeCount);

    controller->showWindow();
    EXPECT_TRUE(spinner->isAnimating());
    controller->close();
    // Closing must not destroy the spinner: the outlet would turn null if it did, and the plain
    // pointer used on the next line would dangle.
    EXPECT_FALSE(content->spinner.isNull()) << "the view goes back to its controller";
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_EQ(clock.clock.pendingCount(), 0u);
}

TEST(ProcessingWindowTest, looksLikeABlueSpinnerOnALightBackground)
{
    ScopedManualClock clock;
    auto controller = loadProcessingWindow();
    ASSERT_NE(controller, nullptr);
    controller->orderFront();
    QWidget *window = controller->window();
    const QImage image = window->grab().toImage();
    keepScreenshot(image, window, "processing-window");
    EXPECT_TRUE(isLight(image.pixelColor(2, 2)));
    EXPECT_TRUE(isLight(image.pixelColor(image.width() - 3, image.height() - 3)));
    // The window was ordered to the front, so the spinner is turning and some spokes are strong
    // enough for bluePixels() to count.
    EXPECT_GT(bluePixels(image), 20);

    auto *spinner = qobject_cast<ProcessingViewController *>(controller->contentViewController())->spinner.data();
    EXPECT_EQ(spinner->size(), QSize(32, 32));
    // The spinner's centre is mapped into window coordinates first, because its own rectangle
    // starts at (0, 0) inside its parent.
    EXPECT_EQ(spinner->mapTo(window, spinner->rect().center()), window->rect().center());
    controller->close();
}

TEST(ProcessingViewTest, builtInCodeItCentresATintedSpinnerOnWhite)
{
    ProcessingView view(QRect(10, 20, 120, 80));
    EXPECT_EQ(view.geometry(), QRect(10, 20, 120, 80));
    EXPECT_EQ(view.spinner->parentWidget(), &view);
    EXPECT_EQ(view.spinner->style(), ProgressIndicator::Style::spinning);
    EXPECT_EQ(view.spinner->controlSize(), ProgressIndicator::ControlSize::regular);
    expectBrandTint(view.spinner);
    EXPECT_TRUE(isLight(view.spinner->palette().color(QPalette::Window)));

    const QImage image = view.grab().toImage();
    keepScreenshot(image, nullptr, "processing-view");
    EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::white));
    // Both centres are in the view's own coordinates, so its position (10, 20) plays no part. For
    // 120 x 80 the centre is (59, 39), as QRect rounds down; a 32-pixel spinner placed at (44, 24)
    // has the same one.
    EXPECT_EQ(view.spinner->geometry().center(), view.rect().center());
    EXPECT_EQ(bluePixels(image), 0) << "not turning: the spokes are faint";
    view.spinner->startAnimation();
    // Starting alone makes the spokes strong enough, with no step of the clock in between.
    EXPECT_GT(bluePixels(view.grab().toImage()), 20);
    view.spinner->stopAnimation();
}

// --- tint and spinner -------------------------------------------------------------

TEST(TintColorTest, aTintKeepsOpacityAndTakesTheColour)
{
    ColorClampEffect tint({0.0, 147.0 / 255.0, 1.0, 0.0}, {0.0, 147.0 / 255.0, 1.0, 1.0});
    // This format stores colour without multiplying it by alpha, so the expected channel values
    // can be read back exactly at half opacity.
    QImage image(3, 1, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, QColor(200, 10, 10, 255));
    image.setPixelColor(1, 0, QColor(10, 200, 10, 128));
    image.setPixelColor(2, 0, QColor(0, 0, 0, 0));
    const QImage tinted = tint.apply(image);
    EXPECT_EQ(tinted.pixelColor(0, 0), QColor(0, 147, 255, 255));
    EXPECT_EQ(tinted.pixelColor(1, 0), QColor(0, 147, 255, 128));
    // A fully transparent pixel must stay so. Its colour cannot be seen and is left unchecked.
    EXPECT_EQ(tinted.pixelColor(2, 0).alpha(), 0);
}

TEST(TintColorTest, aClampLimitsEachChannelToItsRange)
{
    // On the 0 to 255 scale the limits are red 51 to 102, blue 128 (127.5 rounded up) and alpha at
    // most 128. The first pixel's red 0 rises to 51 and its alpha 255 falls to 128, while the
    // second pixel's red 255 falls to 102 and its alpha 10 stays. Green may take the full range
    // and passes through.
    ColorClampEffect clamp({0.2, 0.0, 0.5, 0.0}, {0.4, 1.0, 0.5, 0.5});
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, QColor(0, 100, 255, 255));
    image.setPixelColor(1, 0, QColor(255, 7, 0, 10));
    const QImage clamped = clamp.apply(image);
    EXPECT_EQ(clamped.pixelColor(0, 0), QColor(51, 100, 128, 128));
    EXPECT_EQ(clamped.pixelColor(1, 0), QColor(102, 7, 128, 10));
}

TEST(TintColorTest, applyingATintPaintsTheViewInThatColour)
{
    struct Painted : QWidget {
        void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(250, 200, 0)); }
    } view;
    view.resize(10, 10);
    applyTintColor(QColor(0x12, 0x34, 0x56), &view);
    EXPECT_EQ(view.grab().toImage().pixelColor(5, 5), QColor(0x12, 0x34, 0x56));
    // A second tint takes the place of the first, as a widget holds one graphics effect at a time.
    applyTintColor(brandBlue, &view);
    EXPECT_EQ(view.grab().toImage().pixelColor(5, 5), brandBlue);
    applyTintColor(Qt::red, nullptr); // no view: nothing happens
}

TEST(ProgressIndicatorTest, startingTwiceKeepsOneTurnAndThePhaseWraps)
{
    ScopedManualClock clock;
    ProgressIndicator spinner;
    spinner.setStyle(ProgressIndicator::Style::spinning);
    EXPECT_EQ(spinner.sizeHint(), QSize(32, 32));
    spinner.setControlSize(ProgressIndicator::ControlSize::small);
    EXPECT_EQ(spinner.sizeHint(), QSize(16, 16));
    spinner.startAnimation();
    spinner.startAnimation();
    // The count has to be checked here, because a doubled timer would not show in the next check:
    // two steps per interval also end a full round at phase 0.
    EXPECT_EQ(clock.clock.pendingCount(), 1u);
    clock.clock.advance(ProgressIndicator::stepInterval * ProgressIndicator::spokeCount);
    EXPECT_EQ(spinner.phase(), 0);
    // One step beyond the full round gives 1, which tells a wrapped phase from one that never
    // moved.
    clock.clock.advance(ProgressIndicator::stepInterval);
    EXPECT_EQ(spinner.phase(), 1);
    spinner.stopAnimation();
    EXPECT_FALSE(spinner.isAnimating());
    EXPECT_EQ(clock.clock.pendingCount(), 0u);
}

TEST(ProgressIndicatorTest, anIndicatorDestroyedWhileTurningLeavesNoWork)
{
    ScopedManualClock clock;
    {
        ProgressIndicator spinner;
        spinner.startAnimation();
    }
    // The inner block destroyed the spinner without a call to stopAnimation(), so its destruction
    // has to cancel the pending step. Otherwise the advance below would run that step on an object
    // that is gone.
    EXPECT_EQ(clock.clock.pendingCount(), 0u);
    clock.clock.advance(1.0);
}

} // namespace
