// The sign-in screens of the signed-out popover as a screen reader walks
// them: every shown control named (fields by their placeholder or label,
// the "⋯" status-menu button by what it opens).
#include <gtest/gtest.h>

#include "account/LoginScenes.h"
#include "platform/Storyboard.h"
#include "platform/WindowController.h"
#include "support/AccessibleTree.h"
#include "support/QtPrinters.h"

using namespace vtt;

TEST(SignInScreensAccessibility, EveryControlOfEverySignInScreenHasAName)
{
    LoginScenes::registerScenes();
    for (const QString &identifier :
         {LoginScenes::loginWindowController, LoginScenes::signupWindowController,
          LoginScenes::verificationWindowController, LoginScenes::forgotPasswordWindowController,
          LoginScenes::resetPasswordWindowController, LoginScenes::mfaWindowController,
          LoginScenes::mfaBackupCodesWindowController, LoginScenes::ssoAuthWindowController}) {
        auto controller = Storyboard::named(LoginScenes::storyboardName)->instantiateAs<WindowController>(identifier);
        ASSERT_TRUE(controller) << identifier.toStdString();
        QWidget *view = controller->contentViewController()->view();
        view->resize(360, 520);
        view->show();
        EXPECT_EQ(vtt::test::unnamedControls(view), QStringList()) << identifier.toStdString();
        view->hide();
    }
    Storyboard::remove(LoginScenes::storyboardName);
}
