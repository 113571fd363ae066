/*
 * Fills the login storyboard with the sign-in screens: registerScenes pairs each identifier with a
 * screen type, and registerScreen makes a factory for that type. Registering builds no window or
 * screen.
 */
#include "account/LoginScenes.h"

#include "account/LoginViewController.h"
#include "account/MFABackupCodesViewController.h"
#include "account/MFAViewController.h"
#include "account/PasswordResetViewControllers.h"
#include "account/SSOAuthViewController.h"
#include "account/SignupViewController.h"
#include "platform/Storyboard.h"
#include "platform/WindowController.h"

namespace vtt::LoginScenes {

namespace {

template <typename Screen>
void registerScreen(Storyboard &storyboard, const QString &identifier)
{
    // The factory captures nothing, because the screen's type comes from the template argument. A
    // screen must therefore be constructible without arguments.
    storyboard.registerScene(identifier, [] {
        auto controller = std::make_unique<WindowController>();
        controller->setContentViewController(std::make_unique<Screen>());
        // Hands ownership to a pointer of the base type, so that every screen's factory has the
        // same return type; QObject's virtual destructor still deletes the whole controller.
        return std::unique_ptr<QObject>(controller.release());
    });
}

} // namespace

void registerScenes()
{
    Storyboard &storyboard = Storyboard::registry(storyboardName);
    registerScreen<LoginViewController>(storyboard, loginWindowController);
    registerScreen<SignupViewController>(storyboard, signupWindowController);
    registerScreen<VerificationViewController>(storyboard, verificationWindowController);
    registerScreen<ForgotPasswordViewController>(storyboard, forgotPasswordWindowController);
    registerScreen<ResetPasswordViewController>(storyboard, resetPasswordWindowController);
    registerScreen<MFAViewController>(storyboard, mfaWindowController);
    registerScreen<MFABackupCodesViewController>(storyboard, mfaBackupCodesWindowController);
    registerScreen<SSOAuthViewController>(storyboard, ssoAuthWindowController);
}

} // namespace vtt::LoginScenes
