#include "library/LibraryScenes.h"

#include "library/RemoveTrovConfirmationView.h"
#include "library/TrovListViewController.h"
#include "platform/Storyboard.h"

namespace vtt::library {

void registerScenes()
{
    Storyboard::registry(TrovListViewController::storyboardName)
        .registerScene(TrovListViewController::sceneIdentifier, [] { return std::make_unique<TrovListViewController>(); });
    Storyboard::registry(TrovListViewController::storyboardName)
        .registerScene(QStringLiteral("RemoveTrovConfirmationView"), [] { return std::make_unique<RemoveTrovConfirmationView>(); });
    Storyboard::registry(TrovListViewController::storyboardName)
        .registerScene(QStringLiteral("RemoveAllTrovsConfirmationView"),
                       [] { return std::make_unique<RemoveAllTrovsConfirmationView>(); });
}

} // namespace vtt::library
