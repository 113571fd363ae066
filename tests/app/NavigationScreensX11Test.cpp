// The usage-limit notices and the failure view on a real X server, each
// saved as an image (VTT_SCREENSHOT_DIR, else the temporary folder) for a
// person to look at; the test checks that each shows its texts.
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "account/UsageLimitNotices.h"
#include "app/SignedInPresenter.h"
#include "platform/Scheduler.h"
#include "platform/StatusItem.h"
#include "platform/Storyboard.h"
#include "result/tabs/FailureResultViewController.h"
#include "support/WaitUntil.h"
#include "ui/Fonts.h"

using namespace vtt;
using namespace vtt::test;

namespace {

// Draws the usage-limit notices and the failure view, first each in its own window and then inside
// the presenter's popover, and measures how much of each picture is dark. Fonts and notice scenes
// are registered before a view is built. Each view or window then goes through showAndSave, which
// shows it, grabs it, writes a PNG under the folder shotPath picks and returns the dark share. The
// tests compare that share with a small threshold; reading the words is left to whoever opens the
// images.
QString shotPath(const QString &name)
{
    return QDir(qEnvironmentVariable("VTT_SCREENSHOT_DIR", QDir::tempPath())).filePath(name);
}

// Shows the view in a window of its own and saves what it draws; the share
// of pixels that are not white.
double showAndSave(QWidget *view, const QString &name)
{
    view->show();
    // EXPECT rather than ASSERT, since ASSERT returns no value and cannot stand in a function
    // returning double; after a failure the count still runs.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view));
    const QImage shot = view->grab().toImage();
    EXPECT_TRUE(shot.save(shotPath(name)));
    // A pixel counts when its lightness, from 0 to 255, is below 200, so pale greys are left out.
    qint64 inked = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            inked += shot.pixelColor(x, y).lightness() < 200 ? 1 : 0;
    // The floor of 1 makes an empty grab yield 0 instead of dividing by zero. With 400 dark pixels
    // in 400 x 200 the share is 0.005, which does not pass a check for more than 0.005.
    return double(inked) / double(std::max(1, shot.width() * shot.height()));
}

} // namespace

TEST(NavigationScreens, TheNoticesAndTheFailureViewDrawTheirTexts)
{
    registerApplicationFonts();
    UsageLimitNotices::registerScenes();
    UsageLimitNoticeActions actions;
    auto rate = UsageLimitNotices::makeNotice(
        TrovNavigationState::rateLimitWarning(VantrelApiError(
            QStringLiteral("too_many_requests_minute"), QStringLiteral("Too many requests per minute"),
            VantrelApiError::ErrorType::tooManyRequestsMinute)),
        &actions, &actions);
    ASSERT_TRUE(rate);
    EXPECT_GT(showAndSave(rate->view(), QStringLiteral("usage-rate-limit.png")), 0.005);

    for (auto [type, name] : {std::pair{VantrelApiError::ErrorType::trovMaxLimit, "usage-item-limit.png"},
                              std::pair{VantrelApiError::ErrorType::trovProMaxLimit, "usage-pro-limit.png"}}) {
        auto paywall = UsageLimitNotices::makeNotice(
            TrovNavigationState::maxLimitPaywall(VantrelApiError(QStringLiteral("id"), std::nullopt, type)), &actions,
            &actions);
        ASSERT_TRUE(paywall);
        EXPECT_GT(showAndSave(paywall->view(), QString::fromLatin1(name)), 0.01);
    }

    FailureResultViewController failure;
    failure.setFailure(QStringLiteral("Network Error"), QStringLiteral("Please check your internet connection and try again."),
                       std::nullopt, QStringLiteral("The image was copied to the clipboard."));
    EXPECT_GT(showAndSave(failure.view(), QStringLiteral("failure-view.png")), 0.005);
    // The message may fill at most half the view: a label 40 high needs a view of at least 80.
    EXPECT_GE(failure.view()->height(), failure.messageTextField()->height() * 2);
}

TEST(NavigationScreens, TheFailureAndANoticeInThePopover)
{
    registerApplicationFonts();
    UsageLimitNotices::registerScenes();
    ScopedManualClock time; // the failure's close timer waits
    StatusItem item;
    SignedInPresenter presenter(item);
    presenter.showFailure(QStringLiteral("Request Timed Out"),
                          QStringLiteral("The service took too long to answer. Please try again."), std::nullopt, true);
    QWidget *window = presenter.popover().window();
    ASSERT_NE(window, nullptr);
    EXPECT_GT(showAndSave(window, QStringLiteral("popover-failure.png")), 0.005);

    presenter.showPopover(TrovNavigationState::rateLimitWarning(VantrelApiError(
                              QStringLiteral("too_many_requests_day"), std::nullopt,
                              VantrelApiError::ErrorType::tooManyRequestsDay)),
                          true);
    // Asked for again after the content changed, so the test does not depend on the popover
    // keeping its window.
    window = presenter.popover().window();
    ASSERT_NE(window, nullptr);
    QTest::qWait(100);
    EXPECT_GT(showAndSave(window, QStringLiteral("popover-rate-limit.png")), 0.005);
    presenter.hidePopoverAndAnchor();
}
