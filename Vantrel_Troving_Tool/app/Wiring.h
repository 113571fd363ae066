#pragma once

namespace vtt {

// The wiring the composition root does once, before the application
// delegate starts: every subsystem's scenes registered, the application
// fonts, the loggers and the hooks of the process-wide services that no
// subsystem may pick itself.
namespace Wiring {

void registerAllScenes();
void installSharedServices();
// The desktop's own services where the session needs them: on Wayland the
// screenshot portal for the screen's pixels and the global-shortcuts portal
// (or the commands bound in the desktop's settings) for the hot keys.
void installDesktopServices();
// The hooks of the services only a signed-in user needs; made once, right
// before the first signed-in flow.
void prepareSignedInServices();

} // namespace Wiring
} // namespace vtt
