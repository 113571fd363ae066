// The tutorial: its pages through the buttons and the page dots, the titles
// on the way, the arrow that slides up under the status item on the second
// page (signed in only), and the examples button.
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/Bundle.h"
#include "platform/Scheduler.h"
#include "platform/Storyboard.h"
#include "platform/Workspace.h"
#include "settings/MBPageControlView.h"
#include "settings/OnboardingScenes.h"
#include "support/TestResources.h"
#include "ui/Fonts.h"

using namespace vtt;
using namespace vtt::test;

namespace {

// Goes through the same bundle lookup for expected texts, so the tests don't depend on the wording
// or the language.
QString text(const char *key) { return Bundle::main().localizedString(QString::fromLatin1(key)); }

// Opens the tutorial from its storyboard for each test, with the signed-in state and the status
// item's frame supplied by the fixture's own fields.
class Tutorial : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerApplicationFonts();
        // Both functions read the fields when they are called, not now, so a test can still change
        // signedIn after this set-up.
        onboarding::registerScenes(TutorialEnvironment{[this] { return signedIn; }, [this] { return statusFrame; }});
        auto object = Storyboard::named(QStringLiteral("Tutorial"))->instantiate(QStringLiteral("TutorialWindowController"));
        // qobject_cast gives null for an object of another class, which the assertion below turns
        // into a failure instead of a crash.
        window.reset(qobject_cast<TutorialWindowController *>(object.release()));
        ASSERT_TRUE(window);
        tutorial = window->tutorial();
        window->showWindow();
    }
    void TearDown() override
    {
        // The window goes first, while its scenes, the clock and the fields read by the two
        // functions still exist; tutorial dangles from here on.
        window.reset();
        Storyboard::remove(QStringLiteral("Tutorial"));
        Storyboard::remove(QStringLiteral("Supplementary"));
    }

    // The page number (1 to 6) whose view is shown.
    int shownPage() const
    {
        for (int n = 1; n <= TutorialViewController::kPageCount; ++n)
            if (tutorial->pageController(n) == tutorial->previousController())
                return tutorial->pageController(n)->view()->isVisible() ? n : -n;
        return 0;
    }
    // Looks the knob up anew on each call, since a layout replaces the knobs and a kept pointer
    // would go stale. The index starts at 0, so knob 3 belongs to page 4.
    MBPageControlKnobView *knob(int index) const { return tutorial->pageControl()->pages().at(index); }
    void clickKnob(int index) const { QTest::mousePress(knob(index), Qt::LeftButton, {}, QPoint(2, 2)); }
    QWidget *arrow() const { return tutorial->arrowWindowController()->window(); }

    // Declared first and therefore destroyed last, after everything that may have scheduled work
    // on it.
    ScopedManualClock time;
    bool signedIn = true;
    // A button 24 wide and 24 high at the top of the screen, so the slide ends at y = 24.
    QRect statusFrame{1200, 0, 24, 24};
    std::unique_ptr<TutorialWindowController> window;
    // Belongs to the window; not to be deleted here.
    TutorialViewController *tutorial = nullptr;
};

} // namespace

TEST(TutorialArrow, TheSlideIsCentredUnderTheButtonAndEndsOnItsBottomEdge)
{
    // For the first case x is 1200 + (24 - 64) / 2 = 1180, the end is 0 + 24 = 24 and the start
    // lies 160 lower, at 184. The third shows that x may become negative, 10 + (20 - 60) / 2 =
    // -10, and that a different arrow height does not alter the 160.
    const struct {
        QRect status;
        QSize arrow;
        QPoint start;
        QPoint end;
    } cases[] = {
        {QRect(1200, 0, 24, 24), QSize(64, 72), QPoint(1180, 184), QPoint(1180, 24)},
        {QRect(100, 30, 64, 20), QSize(64, 72), QPoint(100, 210), QPoint(100, 50)},
        {QRect(10, 0, 20, 22), QSize(60, 50), QPoint(-10, 182), QPoint(-10, 22)},
    };
    for (const auto &c : cases) {
        const ArrowSlidePath path = arrowSlidePath(c.status, c.arrow);
        EXPECT_EQ(path.start, c.start);
        EXPECT_EQ(path.end, c.end);
    }
}

TEST_F(Tutorial, OpensOnTheFirstPageWithItsTextsAndSixDots)
{
    EXPECT_EQ(window->window()->windowTitle(), text("tutorial.labels.welcome"));
    EXPECT_EQ(tutorial->pageControl()->pages().size(), 6);
    EXPECT_EQ(shownPage(), 1);
    // isHidden() tells whether the button itself was hidden, whatever the state of the window
    // around it.
    EXPECT_TRUE(tutorial->previousButton()->isHidden());
    EXPECT_EQ(tutorial->nextButton()->text(), text("tutorial.buttons.next.title"));
    EXPECT_EQ(tutorial->previousButton()->text(), text("tutorial.buttons.previous.title"));
    EXPECT_EQ(tutorial->tryExamplesButton()->text(), text("tutorial.buttons.tryexamples.title"));
    EXPECT_EQ(tutorial->nextButton()->font().family(), QStringLiteral("IBM Plex Sans"));
    EXPECT_EQ(tutorial->nextButton()->font().pixelSize(), 11);
    EXPECT_EQ(tutorial->tryExamplesButton()->font().pixelSize(), 12);
    // Every page shows the paragraph of its key at 22 points.
    const char *keys[] = {"tutorial.pages.first.text",  "tutorial.pages.second.text", "tutorial.pages.third.text",
                          "tutorial.pages.fourth.text", "tutorial.pages.fifth.text",  "tutorial.pages.sixth.text"};
    for (int n = 1; n <= 6; ++n) {
        auto *page = qobject_cast<TutorialPageViewController *>(tutorial->pageController(n));
        ASSERT_TRUE(page) << n;
        // The result is dropped on purpose: the later pages have not been displayed yet, and
        // asking for the view makes sure it exists before its text field is read.
        page->view();
        EXPECT_EQ(page->textField()->text(), text(keys[n - 1])) << n;
        // A lookup that merely handed the key back would satisfy the comparison above, so the text
        // must also differ from its key.
        EXPECT_NE(page->textField()->text(), QString::fromLatin1(keys[n - 1])) << "the bundle has a text";
        EXPECT_EQ(page->textField()->font().pixelSize(), 22);
    }
    EXPECT_EQ(tutorial->pageController(7), nullptr);
}

TEST_F(Tutorial, NextStepsThroughEveryPageAndDoneClosesTheWindowOnTheLast)
{
    for (int page = 2; page <= 6; ++page) {
        tutorial->nextButton()->click();
        EXPECT_EQ(shownPage(), page);
        // Pages count from 1 and dots from 0, hence the difference of one.
        EXPECT_EQ(tutorial->pageControl()->currentPage(), page - 1);
        EXPECT_FALSE(tutorial->previousButton()->isHidden());
        EXPECT_EQ(tutorial->nextButton()->text(),
                  text(page == 6 ? "tutorial.buttons.done.title" : "tutorial.buttons.next.title"))
            << page;
    }
    // The sixth click: five led from page 1 to page 6, and this one closes the window while the
    // dot and the page stay on the last.
    tutorial->nextButton()->click();
    EXPECT_FALSE(window->window()->isVisible());
    EXPECT_EQ(tutorial->pageControl()->currentPage(), 5);
    EXPECT_EQ(tutorial->previousController(), tutorial->pageController(6));
}

TEST_F(Tutorial, PreviousStepsBackAndHidesItselfOnTheFirstPage)
{
    // Jumps to page 4, so that three steps back are needed to reach the first page.
    clickKnob(3);
    tutorial->previousButton()->click();
    EXPECT_EQ(shownPage(), 3);
    tutorial->previousButton()->click();
    tutorial->previousButton()->click();
    EXPECT_EQ(shownPage(), 1);
    EXPECT_TRUE(tutorial->previousButton()->isHidden());
}

TEST_F(Tutorial, AKnobShowsItsPageDirectly)
{
    clickKnob(3);
    EXPECT_EQ(shownPage(), 4);
    EXPECT_FALSE(tutorial->isArrowShown());
    // It fades in over a quarter of a second.
    auto *fade = qobject_cast<QGraphicsOpacityEffect *>(tutorial->pageController(4)->view()->graphicsEffect());
    ASSERT_TRUE(fade);
    EXPECT_DOUBLE_EQ(fade->opacity(), 0.0);
    time.clock.advance(0.125);
    // 0.125 of 0.25 seconds is half way; the tolerance leaves room for an animation that advances
    // in discrete frames.
    EXPECT_NEAR(fade->opacity(), 0.5, 0.1);
    // Now 0.275 seconds have passed and the effect has been taken off the view. Qt deletes an
    // effect it removes, so fade must not be used after this.
    time.clock.advance(0.15);
    EXPECT_EQ(tutorial->pageController(4)->view()->graphicsEffect(), nullptr);
    clickKnob(5);
    EXPECT_EQ(shownPage(), 6);
    EXPECT_EQ(tutorial->nextButton()->text(), text("tutorial.buttons.done.title"));
}

TEST_F(Tutorial, TheSecondPageSlidesTheArrowUpUnderTheStatusItemByAnyPath)
{
    // Computed from the fixture's frame and the arrow window's fixed size, so the positions below
    // follow if either of them changes.
    const ArrowSlidePath path = arrowSlidePath(statusFrame, QSize(UpArrowWindowController::kWidth,
                                                                   UpArrowWindowController::kHeight));
    // Forwards by the button, directly by the knob, and backwards from page 3: the arrow depends
    // on the page reached and not on the way there.
    const std::function<void()> paths[] = {
        [this] { tutorial->nextButton()->click(); },
        [this] { clickKnob(1); },
        [this] {
            clickKnob(2);
            tutorial->previousButton()->click();
        },
    };
    for (const auto &reachSecondPage : paths) {
        // Returns to page 1, which also closes the arrow left from the previous round, so each way
        // starts from the same state.
        clickKnob(0);
        EXPECT_FALSE(tutorial->isArrowShown());
        reachSecondPage();
        ASSERT_EQ(shownPage(), 2);
        ASSERT_TRUE(tutorial->isArrowShown());
        // The clock has not moved since the click, so the arrow is still at the lower end of its
        // path.
        EXPECT_EQ(arrow()->pos(), path.start);
        time.clock.advance(0.5);
        // y grows downwards, so the arrow on its way up is below its end and above its start.
        EXPECT_GT(arrow()->pos().y(), path.end.y());
        EXPECT_LT(arrow()->pos().y(), path.start.y());
        time.clock.advance(0.6);
        EXPECT_EQ(arrow()->pos(), path.end);
        // Nothing may remain scheduled after 1.1 seconds, neither the slide nor the fade of the
        // page.
        EXPECT_EQ(time.clock.pendingCount(), 0u) << "the slide stops at its end";
    }
    // Leaving the page, then closing the tutorial on it, closes the arrow.
    tutorial->nextButton()->click();
    EXPECT_FALSE(tutorial->isArrowShown());
    tutorial->previousButton()->click();
    EXPECT_TRUE(tutorial->isArrowShown());
    // The arrow is a window of its own, so closing the tutorial has to take it along explicitly.
    window->window()->close();
    EXPECT_FALSE(tutorial->isArrowShown());
}

TEST_F(Tutorial, ASignedOutUserSeesNoArrow)
{
    // Takes effect although the scenes are already registered, because the field is read only when
    // the page is reached.
    signedIn = false;
    tutorial->nextButton()->click();
    EXPECT_EQ(shownPage(), 2);
    EXPECT_FALSE(tutorial->isArrowShown());
}

TEST_F(Tutorial, AKnobWithoutAPageUpdatesTheTitlesButKeepsThePage)
{
    clickKnob(2);
    // Adds two dots for which there is no page controller; the new count replaces the knobs at
    // once.
    tutorial->pageControl()->setNumberOfPages(8);
    QTest::mousePress(knob(6), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(shownPage(), 3);
    // Knob 6 is the seventh of eight dots. The title goes by the number of dots, not of pages, so
    // it is still the one for going on.
    EXPECT_EQ(tutorial->nextButton()->text(), text("tutorial.buttons.next.title"));
    QTest::mousePress(knob(7), Qt::LeftButton, {}, QPoint(2, 2));
    // Knob 7 is the last dot and switches the title, while page 3 stays on display.
    EXPECT_EQ(tutorial->nextButton()->text(), text("tutorial.buttons.done.title"));
    EXPECT_EQ(shownPage(), 3);
}

TEST_F(Tutorial, WithNoKnobSelectedNextShowsPageOneAndPreviousChangesNothing)
{
    clickKnob(2);
    tutorial->pageControl()->setSelectedPage(-1);
    // Needed because storing a selection does not touch the knobs; until this layout, knob 2 would
    // still count as current.
    tutorial->pageControl()->layoutKnobs();
    tutorial->previousButton()->click();
    EXPECT_EQ(tutorial->pageControl()->currentPage(), -1);
    EXPECT_EQ(shownPage(), 3);
    EXPECT_FALSE(tutorial->previousButton()->isHidden());
    EXPECT_EQ(tutorial->nextButton()->text(), text("tutorial.buttons.next.title"));
    // Going on from -1 leads to dot 0, so the first page comes up as if the tutorial had just
    // started.
    tutorial->nextButton()->click();
    EXPECT_EQ(tutorial->pageControl()->currentPage(), 0);
    EXPECT_EQ(shownPage(), 1);
}

TEST_F(Tutorial, TryExamplesOpensTheExamplesPdfOfTheWebSite)
{
    const struct {
        const char *website;
        // Empty where the click must not open anything: the second address is no web address, and
        // the third has a space in its host.
        std::optional<QUrl> opened;
    } cases[] = {
        {"https://vantrel.example", QUrl(QStringLiteral("https://vantrel.example/examples.pdf"))},
        {"not a web address", std::nullopt},
        {"https://exa mple.com", std::nullopt},
    };
    for (const auto &c : cases) {
        // Resources and opener last for one round, so the click has to happen while both are in
        // scope.
        ScopedSettingsResources resources(QVariantMap{{QStringLiteral("WebsiteURL"), QString::fromLatin1(c.website)}});
        QList<QUrl> opened;
        ScopedWorkspaceOpener opener([&](const QUrl &url) {
            opened << url;
            return true;
        });
        tutorial->tryExamplesButton()->click();
        // Comparing whole lists also catches an address that was opened twice.
        EXPECT_EQ(opened, c.opened ? QList<QUrl>{*c.opened} : QList<QUrl>{}) << c.website;
    }
}
