#pragma once

#include "settings/TutorialViewController.h"

namespace vtt::onboarding {

// Registers the tutorial's scenes in the "Tutorial" storyboard (the window
// "TutorialWindowController", its pages "TutorialPage1ViewController" to
// "TutorialPage7ViewController" and "UpArrowWindowController") and the
// about window "AboutWindowController" in "Supplementary".
void registerScenes(TutorialEnvironment environment);

} // namespace vtt::onboarding
