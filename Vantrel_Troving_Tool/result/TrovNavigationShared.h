#pragma once

// What the files of TrovNavigationViewController share. Not for other
// classes.

#include "foundation/NavigationAction.h"
#include "foundation/TrovNavigationState.h"

namespace vtt {
class ViewController;
}

namespace vtt::trovnavigation {

using Case = TrovNavigationState::Case;
using Nav = NavigationAction::Case;

template <typename Input>
Input *inputOf(ViewController *controller)
{
    return dynamic_cast<Input *>(controller);
}

} // namespace vtt::trovnavigation
