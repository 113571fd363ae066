#include "capture/TrovImageOpening.h"

#include "capture/TrovDataProvider.h"
#include "export/ImageActions.h"
#include "export/ImageExportPresetStorage.h"

namespace vtt {

void renderTrovImageAndOpen(const Trov &trov, TrovDataProvider &dataProvider)
{
    // The render is queued within this call, while the caller holds the provider.
    TrovDataProvider *provider = &dataProvider;
    renderTrovImageAndOpen(
        trov,
        [provider](const Trov &item, const ImageExportPreset &preset, std::function<void(const Trov &)> completion) {
            provider->renderScreenshot(item, preset, std::move(completion));
        },
        ImageExportPresetStorage::shared());
}

} // namespace vtt
