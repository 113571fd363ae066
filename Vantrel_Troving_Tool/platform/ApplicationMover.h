#pragma once

namespace vtt::ApplicationMover {

// Makes the application reachable from the desktop's applications menu: when
// the user has no desktop entry of the application yet, one is written for
// the running executable into $XDG_DATA_HOME/applications, with one desktop
// action per route command. An entry already
// there (perhaps edited by the user) is left alone.
void offerToInstall();

} // namespace vtt::ApplicationMover
