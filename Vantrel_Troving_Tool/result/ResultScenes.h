#pragma once

namespace vtt::result {

// Registers the result window ("Main" / "TrovContainerResultWindowController",
// whose content is the result container), the main window ("Main" /
// "NavigationWindowController", whose content is the navigation bar), the
// search results it embeds ("List" / "TrovSearchListViewController") and the
// tabs of the storyboard "Result" that this subsystem provides.
void registerScenes();

} // namespace vtt::result
