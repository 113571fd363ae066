#pragma once

#include <QString>

namespace vtt {

// The sign-in screens as scenes of the "Login" storyboard, each a window
// controller whose content is the screen (the controllers only hold their
// screens: the signed-out popover shows them).
namespace LoginScenes {

inline const QString storyboardName = QStringLiteral("Login");
inline const QString loginWindowController = QStringLiteral("LoginWindowController");
inline const QString signupWindowController = QStringLiteral("SignupWindowController");
inline const QString verificationWindowController = QStringLiteral("VerificationWindowController");
inline const QString forgotPasswordWindowController = QStringLiteral("ForgotPasswordWindowController");
inline const QString resetPasswordWindowController = QStringLiteral("ResetPasswordWindowController");
inline const QString mfaWindowController = QStringLiteral("MFAWindowController");
inline const QString mfaBackupCodesWindowController = QStringLiteral("MFABackupCodesWindowController");
inline const QString ssoAuthWindowController = QStringLiteral("SSOAuthWindowController");

void registerScenes();

} // namespace LoginScenes
} // namespace vtt
