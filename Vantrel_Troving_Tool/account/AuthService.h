#pragma once

#include <functional>
#include <memory>

#include "account/AuthServicing.h"
#include "platform/HttpSession.h"

namespace vtt {

// The client of the service's sign-in endpoints. It keeps no sign-in state:
// each operation sends one request and hands plain values and a typed error
// to its completion on the main queue. Every operation but the login-status
// poll cancels the one in flight first (whose completion then reports the
// cancellation). Main thread only.
class AuthService final : public AuthServicing {
public:
    // Called with the e-mail of every successful login answer; by default
    // the shared analytics' initial-login event (which skips repeats).
    using InitialLoginTracker = std::function<void(const QString &email)>;

    // The session is shared, not owned; by default the service client's
    // authenticated one.
    explicit AuthService(HttpSession *session = nullptr, InitialLoginTracker trackInitialLogin = {});

    void login(const QString &email, const QString &password, LoginCompletion completion) override;
    void sendVerificationEmail(const QString &email, ErrorCompletion completion) override;
    void verifyMFACode(const QString &code, ErrorCompletion completion) override;
    void resendMFACode(ErrorCompletion completion) override;
    void verifyBackupCode(const QString &backupCode, BackupCodeCompletion completion) override;
    void forgotPassword(const QString &email, ErrorCompletion completion) override;
    void checkSSO(const QString &email, const std::optional<QString> &loginProcessId,
                  SSOCompletion completion) override;
    void createLoginProcess(const QString &clientId, LoginProcessCompletion completion) override;
    // The log line of an SSO check; the e-mail is masked as everywhere else.
    static QString ssoCheckLogLine(const QString &email, bool enabled);
    void fetchLoginProcessStatus(const QString &loginProcessId, const QString &clientId,
                                 LoginProcessStatusCompletion completion) override;

    // The request in flight (not the status poll).
    std::shared_ptr<HttpTask> request() const { return m_request; }
    HttpSession &session() const { return *m_session; }

private:
    // Cancels the request in the slot and starts the new one there.
    void send(HttpRequest request, std::function<void(const HttpDataResponse &)> handler);
    // A request whose answer needs no reading: the log line on success.
    void sendWithoutAnswer(HttpRequest request, const QString &logLine, ErrorCompletion completion);

    HttpSession *m_session;
    InitialLoginTracker m_trackInitialLogin;
    std::shared_ptr<HttpTask> m_request;
};

} // namespace vtt
