#pragma once

namespace vtt::library {

// Registers the history window: storyboard "List", scene "TrovListViewController".
void registerScenes();

} // namespace vtt::library
