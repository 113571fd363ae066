#pragma once

#include "foundation/Trov.h"

namespace vtt {

class TrovDataProvider;

// The open-rendered-image action with the facade's high-priority render and
// the stored image-export presets (renderTrovImageAndOpen of
// export/ImageActions.h).
void renderTrovImageAndOpen(const Trov &trov, TrovDataProvider &dataProvider);

} // namespace vtt
