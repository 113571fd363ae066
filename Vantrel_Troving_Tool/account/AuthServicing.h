#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "foundation/NetworkError.h"

namespace vtt {

// The service's sign-in calls as the signed-out flow reaches them. Every
// operation is called on the main thread and completes (when a completion is
// given) exactly once, later, on the main queue.
class AuthServicing {
public:
    using ErrorCompletion = std::function<void(const std::optional<ApiError> &error)>;
    using LoginCompletion = std::function<void(const std::optional<QString> &token,
                                               const std::optional<QString> &mfaMethod,
                                               const std::optional<ApiError> &error)>;
    using BackupCodeCompletion = std::function<void(const std::optional<QStringList> &backupCodes,
                                                    const std::optional<ApiError> &error)>;
    using SSOCompletion = std::function<void(bool ssoEnabled, const std::optional<QString> &authorizationUrl,
                                             const std::optional<ApiError> &error)>;
    using LoginProcessCompletion = std::function<void(const std::optional<QString> &loginProcessId,
                                                      const std::optional<ApiError> &error)>;
    // The status of a login process; the error id and error come from the
    // first entry of the answer's "errors".
    struct LoginProcessStatus {
        std::optional<QString> status;
        std::optional<QString> token;
        std::optional<QString> email;
        std::optional<QString> errorId;
    };
    using LoginProcessStatusCompletion =
        std::function<void(const LoginProcessStatus &status, const std::optional<ApiError> &error)>;

    virtual ~AuthServicing() = default;

    virtual void login(const QString &email, const QString &password, LoginCompletion completion) = 0;
    virtual void sendVerificationEmail(const QString &email, ErrorCompletion completion) = 0;
    virtual void verifyMFACode(const QString &code, ErrorCompletion completion) = 0;
    virtual void resendMFACode(ErrorCompletion completion) = 0;
    virtual void verifyBackupCode(const QString &backupCode, BackupCodeCompletion completion) = 0;
    virtual void forgotPassword(const QString &email, ErrorCompletion completion) = 0;
    virtual void checkSSO(const QString &email, const std::optional<QString> &loginProcessId,
                          SSOCompletion completion) = 0;
    virtual void createLoginProcess(const QString &clientId, LoginProcessCompletion completion) = 0;
    virtual void fetchLoginProcessStatus(const QString &loginProcessId, const QString &clientId,
                                         LoginProcessStatusCompletion completion) = 0;
};

} // namespace vtt
