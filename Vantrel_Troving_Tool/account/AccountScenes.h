#pragma once

namespace vtt::account {

// Registers the account pane in the storyboard "Preferences"
// ("AccountSettingsViewController").
void registerScenes();

} // namespace vtt::account
