#pragma once

#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

#include "foundation/MFAMethod.h"
#include "foundation/NetworkError.h"

namespace vtt {

class UserSession;

// The sides between the sign-in screens and the signed-out flow. A screen
// holds its delegate weakly (std::weak_ptr) and does nothing further when
// the delegate is gone. Every operation is called on the main thread,
// returns at once, and reports its outcome later: the flow shows another
// screen, sets the screen's error, or calls one of the screen's operations.
// Texts are passed as typed, not trimmed.

// The delegate of the login screen.
class AuthLoginDelegate {
public:
    virtual ~AuthLoginDelegate() = default;
    virtual void checkSSO(const QString &email) = 0;
    virtual void login(const QString &email, const QString &password) = 0;
    virtual void loginWithBrowser() = 0;
    virtual void resendVerificationEmail(const QString &email) = 0;
    virtual void showForgotPassword() = 0;
    virtual void showSignup() = 0;
};

// The delegate of the sign-up screen.
class AuthSignupDelegate {
public:
    virtual ~AuthSignupDelegate() = default;
    virtual void showLogin() = 0;
    virtual void openSignupPage() = 0;
};

// The delegate of the verification, forgot-password, reset-password,
// multi-factor and backup-codes screens.
class AuthVerificationDelegate {
public:
    virtual ~AuthVerificationDelegate() = default;
    virtual void showLogin() = 0;
    virtual void sendPasswordReset(const QString &email) = 0;
    virtual void verifyMFACode(const QString &code, MFAMethod method, const std::shared_ptr<UserSession> &session) = 0;
    virtual void resendMFACode() = 0;
    virtual void finishSignInAfterBackupCodes() = 0;
};

// The delegate of the waiting screen of browser sign-in and single sign-on.
class SSOAuthDelegate {
public:
    virtual ~SSOAuthDelegate() = default;
    virtual void openSSOPageInBrowser(const QUrl &url) = 0;
    virtual void goBack() = 0;
    virtual void showLogin() = 0;
};

// The error a sign-in screen shows: a service error, a transport failure or
// any other failure (shown by its description).
using SignInError = SessionError;

inline SignInError signInError(const ApiError &error)
{
    return std::visit([](const auto &value) -> SignInError { return value; }, error);
}

// A screen that shows the flow's errors. Setting an error shows it at once;
// the flow only writes it.
class SignedOutErrorPresenting {
public:
    virtual ~SignedOutErrorPresenting() = default;
    virtual const std::optional<SignInError> &error() const = 0;
    virtual void setError(const std::optional<SignInError> &error) = 0;
};

} // namespace vtt
