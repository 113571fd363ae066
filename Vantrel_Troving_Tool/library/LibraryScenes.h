#pragma once

namespace vtt::library {

// Registers the history window (storyboard "List": "TrovListViewController" and
// the delete confirmations) and the editors ("Main": "TrovCreatorViewController",
// "EditorViewController"; "ResultSupport": "TrovEditorViewController").
void registerScenes();

} // namespace vtt::library
