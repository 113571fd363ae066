#pragma once

namespace vtt::result {

// Registers the result window ("Main" / "TrovContainerResultWindowController",
// whose content is the result container), the main window ("Main" /
// "NavigationWindowController", whose content is the navigation bar), the
// search results it embeds ("List" / "TrovSearchListViewController"), the
// tabs of the storyboard "Result" that this subsystem provides, and the
// popover's failure view ("Supplementary" / "FailureResultWindowController").
void registerScenes();

} // namespace vtt::result
