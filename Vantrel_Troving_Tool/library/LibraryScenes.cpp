/*
 * Registers the library's view controllers as storyboard scenes, each under a storyboard name and
 * a scene identifier with a function that creates it. Nothing is instantiated by the registration
 * code itself; each factory makes a new controller per call and hands over its ownership.
 */
#include "library/LibraryScenes.h"

#include "library/EditorViewController.h"
#include "library/RemoveTrovConfirmationView.h"
#include "library/TrovCreatorViewController.h"
#include "library/TrovEditorViewController.h"
#include "library/TrovListViewController.h"
#include "platform/Storyboard.h"

namespace vtt::library {

void registerScenes()
{
    Storyboard::registry(TrovListViewController::storyboardName)
        .registerScene(TrovListViewController::sceneIdentifier, [] { return std::make_unique<TrovListViewController>(); });
    // The two confirmation views share the list's storyboard and are registered under literal
    // identifiers, so code that asks for them has to use exactly these strings.
    Storyboard::registry(TrovListViewController::storyboardName)
        .registerScene(QStringLiteral("RemoveTrovConfirmationView"), [] { return std::make_unique<RemoveTrovConfirmationView>(); });
    Storyboard::registry(TrovListViewController::storyboardName)
        .registerScene(QStringLiteral("RemoveAllTrovsConfirmationView"),
                       [] { return std::make_unique<RemoveAllTrovsConfirmationView>(); });
    // Storyboard name and identifier come from the controller class itself, so changing them there
    // changes the registration too.
    Storyboard::registry(TrovCreatorViewController::storyboardName)
        .registerScene(TrovCreatorViewController::sceneIdentifier,
                       [] { return std::make_unique<TrovCreatorViewController>(); });
    Storyboard::registry(TrovEditorViewController::storyboardName)
        .registerScene(TrovEditorViewController::sceneIdentifier,
                       [] { return std::make_unique<TrovEditorViewController>(); });
    // The plain text editor has no host window yet; it is offered as a scene.
    Storyboard::registry(EditorViewController::storyboardName)
        .registerScene(EditorViewController::sceneIdentifier, [] { return std::make_unique<EditorViewController>(); });
}

} // namespace vtt::library
