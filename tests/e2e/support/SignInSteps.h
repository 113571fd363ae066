#pragma once

// Signing in on the login screen of the real application, as a person does
// (the signed-in status item's popover opens with openPopover, AppSession.h).
#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "support/AppSession.h"
#include "support/Desktop.h"
#include "support/LoopbackService.h"
#include "support/WaitUntil.h"

namespace vtt::test::e2e {

// Types the address and password on the login screen, and the code when a
// second factor is asked for; waits until the token is in the keyring.
inline void signIn(const Desktop &desktop, const AppProcess &app, const LoopbackService &service, const QString &email,
                   const std::string &token, bool secondFactor)
{
    ASSERT_TRUE(waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 30s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    const std::size_t logins = service.requestsTo("POST", "/v1/user/login").size();
    desktop.type(email);
    desktop.key(QStringLiteral("Tab"));
    desktop.type(QStringLiteral("correct horse"));
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("POST", "/v1/user/login").size() > logins; }, 20s))
        << app.output().toStdString();
    if (secondFactor) {
        desktop.waitUntilQuiet();
        desktop.type(QStringLiteral("246810"));
        ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("POST", "/v1/user/verify_mfa_code").empty(); }, 20s))
            << app.output().toStdString();
    }
    ASSERT_TRUE(waitUntil(
        [&] { return desktop.secret(kBundle, QStringLiteral("accessToken")) == QString::fromStdString(token); }, 20s))
        << app.output().toStdString();
    // The sign-in popover closes once the signed-in flow is there, or turns
    // into the signed-in history when it is still shown then; the steps
    // after this open the popover or take it as it is.
    if (!waitUntil([&] { return app.visibleWindows().isEmpty(); }, 30s))
        desktop.screenshot(QStringLiteral("e2e-after-sign-in-") + email.section(u'@', 0, 0));
}

} // namespace vtt::test::e2e
