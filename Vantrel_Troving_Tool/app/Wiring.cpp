#include "app/Wiring.h"

#include <memory>

#include "account/AccountScenes.h"
#include "account/LoginScenes.h"
#include "account/UsageLimitNotices.h"
#include "account/UserApiService.h"
#include "app/AppDelegate.h"
#include "app/SignedInFlowController.h"
#include "app/SignedInPresenter.h"
#include "capture/RegionSelection.h"
#include "capture/TrovDataProvider.h"
#include "contracts/TrovDataProviderDelegate.h"
#include "export/ImageExportPresetStorage.h"
#include "feedback/FeedbackViewController.h"
#include "feedback/OCRFeedbackDialogs.h"
#include "foundation/AppLogger.h"
#include "foundation/AppSettings.h"
#include "foundation/ApplicationControllerStorage.h"
#include "library/LibraryScenes.h"
#include "pdf/PDFScenes.h"
#include "platform/ApplicationAccessibility.h"
#include "platform/DesktopSession.h"
#include "platform/PictureBound.h"
#include "platform/PortalHotKeyCenter.h"
#include "platform/PortalScreenCapture.h"
#include "rendering/RenderingScenes.h"
#include "result/ResultScenes.h"
#include "settings/OnboardingScenes.h"
#include "settings/PreferencesScenes.h"
#include "settings/SettingsScenes.h"
#include "store/TrovRepository.h"
#include "ui/Fonts.h"

namespace vtt::Wiring {

void registerAllScenes()
{
    capture::registerScenes();
    OCRFeedbackScenes::registerScenes();
    LoginScenes::registerScenes();
    account::registerScenes();
    UsageLimitNotices::registerScenes();
    pdf::registerScenes();
    // The general pane hands recorded shortcuts to the delegate's active flow.
    PreferencesScenes::registerScenes([]() -> std::shared_ptr<AppFlow> {
        AppDelegate *delegate = AppDelegate::shared();
        return delegate ? delegate->activeFlow() : nullptr;
    });
    // Each feedback form sends signed-in reports through an account service
    // of its own on the service client's authenticated session.
    FeedbackScenes::registerScenes([] { return std::make_shared<UserApiService>(); });
    rendering::registerScenes();
    result::registerScenes();
    library::registerScenes();
    // The tutorial points at the status item only for a signed-in user.
    onboarding::registerScenes(TutorialEnvironment{
        [] {
            AppDelegate *delegate = AppDelegate::shared();
            return delegate && dynamic_cast<SignedInFlowController *>(delegate->activeFlow().get());
        },
        []() -> QRect {
            AppDelegate *delegate = AppDelegate::shared();
            return delegate ? statusItemButtonScreenFrame(delegate->statusItem()) : QRect();
        }});
    SettingsScenes::registerScenes();
}

void installSharedServices()
{
    // Every window takes its fonts by name from here on.
    registerApplicationFonts();
    // Before any image is read, on any thread: a picture from outside is
    // allowed by its pixels, whatever its depth.
    PictureBound::allowPicturesOf();
    // Clearing the stored session also removes the token from the secure store.
    ApplicationControllerStorage::install();
    AppSettings::setLogSink([](const QString &line) { AppLogger::log(line, AppLogger::MISC); });
    // The status menus are on the accessibility bus while they are open.
    installApplicationAccessibility();
}

void installDesktopServices()
{
    if (!DesktopSession::isWayland())
        return;
    // Made with the application and kept for the rest of the process: the
    // portal sessions end with the bus connection.
    static auto *capture = new PortalScreenCapture();
    ScreenCapture::setShared(capture);
    // No key grab of XWayland beside the portal: a press would fire twice.
    static auto *hotKeys = new PortalHotKeyCenter();
    HotKeyCenter::setCurrent(hotKeys);
}

void prepareSignedInServices()
{
    // The facade brings up its renderer (the web engine) when it is made,
    // so it is made only for a signed-in user, never at the start.
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    // Original images come through the repository's image cache.
    TrovDataProvider::shared()->setOriginImageCopier(TrovRepository::shared());
    TrovDataProvider::shared()->setExportPresets(ImageExportPresetStorage::shared());
}

} // namespace vtt::Wiring
