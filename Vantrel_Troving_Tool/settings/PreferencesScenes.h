#pragma once

#include "settings/MainSettingsViewController.h"

namespace vtt::PreferencesScenes {

// Registers the preferences window ("PrefsWindowController") and the general,
// image-export and advanced panes in the "Preferences" storyboard. The
// general pane reaches the signed-in flow through `activeFlow`.
void registerScenes(MainSettingsViewController::ActiveFlowProvider activeFlow);

} // namespace vtt::PreferencesScenes
