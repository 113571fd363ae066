#pragma once

// An account service that sends nothing and answers nothing: for a session
// a test makes current only for its token.
#include "foundation/APIClient.h"
#include "foundation/UserApiServicing.h"

namespace vtt::test {

struct SilentUserApi final : UserApiServicing {
    HttpSession &session() override { return APIClient::shared().authenticatedSession(); }
    void fetchSettings(const QString &, JsonCompletion) override {}
    void updateSettings(const QJsonObject &, const QString &, JsonCompletion) override {}
    void fetchUserInfo(const QString &, JsonCompletion) override {}
    void logout(const QString &, Completion) override {}
};

} // namespace vtt::test
