#include "app/Wiring.h"

#include <memory>

#include "account/LoginScenes.h"
#include "analytics/OCRFeedbackDialogs.h"
#include "capture/RegionSelection.h"
#include "capture/TrovDataProvider.h"
#include "capture/TrovDataProviderDelegate.h"
#include "export/ImageExportPresetStorage.h"
#include "foundation/AppLogger.h"
#include "foundation/AppSettings.h"
#include "foundation/ApplicationControllerStorage.h"
#include "pdf/PDFScenes.h"
#include "store/ImageDataSource.h"

namespace vtt::Wiring {

namespace {

// The recognition facade's original images come from the image cache.
class ImageCacheLoader final : public TrovImageLoading {
public:
    void loadOriginImage(const Trov &trov, std::function<void(const Trov &)> completion) override
    {
        m_images.loadImage(trov, ImageDataSource::DownloadImageType::origin,
                           [completion = std::move(completion)](const Trov &loaded, bool) {
                               if (completion)
                                   completion(loaded);
                           });
    }

private:
    ImageDataSource m_images;
};

} // namespace

void registerAllScenes()
{
    capture::registerScenes();
    OCRFeedbackScenes::registerScenes();
    LoginScenes::registerScenes();
    pdf::registerScenes();
}

void installSharedServices()
{
    // Clearing the stored session also removes the token from the secure store.
    ApplicationControllerStorage::install();
    AppSettings::setLogSink([](const QString &line) { AppLogger::log(line, AppLogger::MISC); });
}

void prepareSignedInServices()
{
    // The facade brings up its renderer (the web engine) when it is made,
    // so it is made only for a signed-in user, never at the start.
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    TrovDataProvider::shared()->setImageLoader(std::make_shared<ImageCacheLoader>());
    TrovDataProvider::shared()->setExportPresets(ImageExportPresetStorage::shared());
}

} // namespace vtt::Wiring
