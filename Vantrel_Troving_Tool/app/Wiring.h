#pragma once

namespace vtt {

// The wiring the composition root does once, before the application
// delegate starts: every subsystem's scenes registered, the application
// fonts, the loggers and the hooks of the process-wide services that no
// subsystem may pick itself.
namespace Wiring {

void registerAllScenes();
void installSharedServices();
// The desktop's back ends of screen capture and global hot keys, chosen by
// the session's kind (platform/DesktopSession.h).
void installDesktopServices();
// The hooks of the services only a signed-in user needs; made once, right
// before the first signed-in flow.
void prepareSignedInServices();

} // namespace Wiring
} // namespace vtt
