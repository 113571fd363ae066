#include "library/LibraryScenes.h"

#include "library/TrovListViewController.h"
#include "platform/Storyboard.h"

namespace vtt::library {

void registerScenes()
{
    Storyboard::registry(TrovListViewController::storyboardName)
        .registerScene(TrovListViewController::sceneIdentifier, [] { return std::make_unique<TrovListViewController>(); });
}

} // namespace vtt::library
