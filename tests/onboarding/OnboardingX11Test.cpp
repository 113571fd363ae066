// The tutorial on its second page with the arrow slid up under the status
// item, and the about window, on a real X server; each is saved as an image
// (VTT_SCREENSHOT_DIR, else the temporary folder) for a person to look at.
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "app/SignedInPresenter.h"
#include "platform/Scheduler.h"
#include "platform/StatusItem.h"
#include "platform/Storyboard.h"
#include "settings/AboutViewController.h"
#include "settings/OnboardingScenes.h"
#include "ui/Fonts.h"

using namespace vtt;

namespace {

// The default applies only while the variable is unset. The folder has to exist already, because
// nothing here creates it and saving would fail.
QString shotPath(const QString &name)
{
    return QDir(qEnvironmentVariable("VTT_SCREENSHOT_DIR", QDir::tempPath())).filePath(name);
}

// The share of a picture's pixels that are not near white.
double inked(const QImage &shot)
{
    qint64 count = 0;
    // Lightness runs from 0 to 255, so a grey of 210 counts as blank and a grey of 190 as ink.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            count += shot.pixelColor(x, y).lightness() < 200 ? 1 : 0;
    // An image without pixels gives 0 / 1 = 0, which stays under the 0.01 that the tests ask for.
    return double(count) / double(std::max(1, shot.width() * shot.height()));
}

} // namespace

TEST(OnboardingScreens, TheTutorialsSecondPageWithItsDotsAndTheArrowUnderTheStatusItem)
{
    registerApplicationFonts();
    ScopedManualClock time;
    // The scene's environment holds this by reference; being declared before the window, it
    // outlives it.
    StatusItem item;
    onboarding::registerScenes(TutorialEnvironment{[] { return true; },
                                                   [&item] { return statusItemButtonScreenFrame(item); }});
    auto object = Storyboard::named(QStringLiteral("Tutorial"))->instantiate(QStringLiteral("TutorialWindowController"));
    std::unique_ptr<TutorialWindowController> window(qobject_cast<TutorialWindowController *>(object.release()));
    ASSERT_TRUE(window);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    window->window()->move(screen.center() - QPoint(window->window()->width() / 2, window->window()->height() / 2));
    window->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window()));
    TutorialViewController *tutorial = window->tutorial();
    tutorial->nextButton()->click();
    // The slide runs on the manual clock, and 1.1 seconds carry it to its end without any real
    // waiting.
    time.clock.advance(1.1);
    QWidget *arrow = tutorial->arrowWindowController()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(arrow));
    const QRect status = statusItemButtonScreenFrame(item);
    // QRect::bottom() is the last row inside the rectangle, so the arrow begins on the next one:
    // under a button of rows 0 to 23 that is row 24.
    EXPECT_EQ(arrow->pos().y(), status.bottom() + 1);
    EXPECT_EQ(arrow->geometry().center().x(), status.center().x());
    // This wait is in real time, so that the event loop and the X server can paint before the
    // pictures are taken.
    QTest::qWait(300);

    const QImage page = window->window()->grab().toImage();
    EXPECT_TRUE(page.save(shotPath(QStringLiteral("tutorial-page-2.png"))));
    EXPECT_GT(inked(page), 0.01);
    const QString root = shotPath(QStringLiteral("tutorial-page-2-screen.png"));
    // grab() renders the tutorial window alone, so the root window is captured as well to show the
    // arrow below the status item. execute() blocks until the tool has ended.
    QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), root});
    EXPECT_TRUE(QFile::exists(root));
    Storyboard::remove(QStringLiteral("Tutorial"));
    Storyboard::remove(QStringLiteral("Supplementary"));
}

TEST(OnboardingScreens, TheAboutWindow)
{
    registerApplicationFonts();
    AboutWindowController window;
    window.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window()));
    QTest::qWait(200);
    const QImage shot = window.window()->grab().toImage();
    EXPECT_TRUE(shot.save(shotPath(QStringLiteral("about-window.png"))));
    EXPECT_GT(inked(shot), 0.01);
    EXPECT_FALSE(window.about()->versionLabel()->text().isEmpty());
}
