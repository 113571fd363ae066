#pragma once

namespace vtt::rendering {

// Registers the embedded web view and the format lists in the storyboard
// "ResultSupport" ("WebViewController", "DataFormatsViewController",
// "FormatsViewController") and the help message in "Supplementary"
// ("DocxHeaderHelpViewController"), and the formatting pane in "Preferences"
// ("FormatSettingsViewController").
void registerScenes();

} // namespace vtt::rendering
