/*
 * Ties the account pane to the identifier it is looked up by; the factory builds a new controller
 * without a parent.
 */
#include "account/AccountScenes.h"

#include "account/AccountSettingsViewController.h"
#include "platform/Storyboard.h"

namespace vtt::account {

void registerScenes()
{
    Storyboard::registry(QStringLiteral("Preferences"))
        .registerScene(QStringLiteral("AccountSettingsViewController"),
                       [] { return std::make_unique<AccountSettingsViewController>(); });
}

} // namespace vtt::account
