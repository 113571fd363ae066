/*
 * Fills the storyboard registries with factories, so that a screen can be asked for by storyboard
 * name and scene id without its class being known. Each factory builds a new object and hands over
 * its ownership. The tabs get their helpers from `tabServices`, which mixes objects shared by the
 * application with small adapters made on the spot. `registerScenes` is the entry point and has to
 * run before any of these scenes is requested.
 */
#include "result/ResultScenes.h"

#include "contracts/TrovDataProviderDelegate.h"
#include "export/ImageExportPresetStorage.h"
#include "export/TrovExportCoordinator.h"
#include "library/TrovSearchListViewController.h"
#include "platform/Storyboard.h"
#include "platform/WindowController.h"
#include "result/ImageMenuViewController.h"
#include "result/TrovContainerResultViewController.h"
#include "result/TrovNavigationViewController.h"
#include "result/WebContentLayout.h"
#include "result/tabs/ExportDocxHelpViewController.h"
#include "result/tabs/FailureResultViewController.h"
#include "result/tabs/TrovChatMessagesViewController.h"
#include "result/tabs/TrovChatResultViewController.h"
#include "result/tabs/TrovDataResultViewController.h"
#include "result/tabs/TrovEmptyResultViewController.h"
#include "result/tabs/TrovOCRResultViewController.h"
#include "result/tabs/TrovOriginResultViewController.h"
#include "result/tabs/TrovSearchResultViewController.h"
#include "result/tabs/TrovSolverResultViewController.h"
#include "store/TrovRepository.h"

namespace vtt::result {

namespace {

// Original images from whichever repository the signed-in flow has made
// current when the image is asked for.
class CurrentRepositoryImages final : public TrovImageLoading {
public:
    void loadOriginImage(const Trov &trov, std::function<void(const Trov &)> completion) override
    {
        // The repository is looked up on every call and not kept in a member, because a tab can
        // outlive the repository that was current when the tab was built.
        TrovRepository::shared()->loadOriginImage(trov, std::move(completion));
    }
};

ResultTabServices tabServices()
{
    // Each call fills a new struct with its own image loader, while the export coordinator and the
    // preset storage are the shared instances, so tabs built separately still work on the same
    // exports and presets.
    ResultTabServices services;
    services.images = std::make_shared<CurrentRepositoryImages>();
    services.exports = TrovExportCoordinator::shared();
    services.presets = ImageExportPresetStorage::shared();
    services.contentLayout = [](const Trov &trov, double heightLimit) {
        // A tab needs only the size, so the rest of the layout result is dropped here.
        return webContentLayout(trov, heightLimit).containerSize;
    };
    return services;
}

// The chat tab and its message list, each asked for by scene id.
void registerChatScenes()
{
    Storyboard::registry(QStringLiteral("Result"))
        .registerScene(QStringLiteral("TrovChatResultController"), [] {
            TrovChatResultViewController::Services services;
            // The chat tab has a services type of its own, so just the image loader and the layout
            // function are copied over from the common set.
            const ResultTabServices shared = tabServices();
            services.images = shared.images;
            services.contentLayout = shared.contentLayout;
            return std::make_unique<TrovChatResultViewController>(std::move(services));
        });
    Storyboard::registry(QStringLiteral("ResultSupport"))
        .registerScene(QStringLiteral("TrovChatMessagesViewController"), [] {
            // The message list takes the shared export coordinator directly and needs none of the
            // other tab services.
            return std::make_unique<TrovChatMessagesViewController>(TrovExportCoordinator::shared());
        });
}

} // namespace

void registerScenes()
{
    Storyboard::registry(QStringLiteral("Main"))
        .registerScene(QStringLiteral("TrovContainerResultWindowController"), [] {
            auto window = std::make_unique<WindowController>();
            ResultContainerParts parts;
            // The place of the shown item among the items of whichever
            // repository is current when it is asked.
            parts.historyPosition = [](const Trov &trov, ResultContainerParts::PositionCompletion completion) {
                TrovRepository::shared()->historyPosition(trov, std::move(completion));
            };
            // The content controller is installed before the window is returned, so whoever asks
            // for the scene receives a window that is already filled. The parts not set above keep
            // their defaults.
            window->setContentViewController(std::make_unique<TrovContainerResultViewController>(std::move(parts)));
            return window;
        });
    // The main window: the navigation bar over the screen of its state.
    Storyboard::registry(QStringLiteral("Main"))
        .registerScene(QStringLiteral("NavigationWindowController"), [] {
            auto window = std::make_unique<WindowController>();
            window->setContentViewController(std::make_unique<TrovNavigationViewController>());
            return window;
        });
    Storyboard::registry(QStringLiteral("List"))
        .registerScene(QStringLiteral("TrovSearchListViewController"),
                       [] { return std::make_unique<TrovSearchListViewController>(); });
    // This has to be a reference: the registrations below must reach the registry itself, and on a
    // copy they would be lost.
    Storyboard &tabs = Storyboard::registry(QStringLiteral("Result"));
    tabs.registerScene(QStringLiteral("TrovOCRResultViewController"),
                       [] { return std::make_unique<TrovOCRResultViewController>(tabServices()); });
    tabs.registerScene(QStringLiteral("TrovOriginResultViewController"),
                       [] { return std::make_unique<TrovOriginResultViewController>(); });
    // The scene id is a plain string and need not match the class name: "TrovDataResultController"
    // builds a `TrovDataResultViewController`. The empty tab and the chat tab differ in the same
    // way, so renaming a class must not change its id.
    tabs.registerScene(QStringLiteral("TrovDataResultController"),
                       [] { return std::make_unique<TrovDataResultViewController>(nullptr, tabServices()); });
    tabs.registerScene(QStringLiteral("TrovEmptyResultController"),
                       [] { return std::make_unique<TrovEmptyResultViewController>(nullptr, tabServices()); });
    // The solver and search-result tabs ask the shared data provider.
    tabs.registerScene(QStringLiteral("TrovSolverResultViewController"), [] {
        // The services are given by position: the first two stay empty and the third holds the tab
        // services, so the order has to follow the struct.
        return std::make_unique<TrovSolverResultViewController>(AnswerTabServices{{}, {}, tabServices()});
    });
    tabs.registerScene(QStringLiteral("TrovSearchResultViewController"), [] {
        return std::make_unique<TrovSearchResultViewController>(AnswerTabServices{{}, {}, tabServices()});
    });
    // The image menu and the floating window are complete, but no window
    // of the application shows them yet.
    tabs.registerScene(QStringLiteral("ImageMenuViewController"),
                       [] { return std::make_unique<ImageMenuViewController>(); });
    // The window is made with its default arguments, that is an empty content rectangle, the plain
    // window style and no parent. It is a widget itself, not a controller like the scenes above.
    tabs.registerScene(QStringLiteral("OCRWindow"), [] { return std::make_unique<OCRWindow>(); });
    Storyboard::registry(QStringLiteral("Supplementary"))
        .registerScene(QStringLiteral("ExportDocxHelpViewController"),
                       [] { return std::make_unique<ExportDocxHelpViewController>(); });
    Storyboard::registry(QStringLiteral("Supplementary"))
        .registerScene(QStringLiteral("SolverHelpViewController"),
                       [] { return std::make_unique<SolverHelpViewController>(); });
    // These two calls add scenes defined elsewhere. The chat tab goes into the same "Result"
    // registry as the tabs above, so its id must differ from theirs.
    FailureResultScenes::registerScenes();
    registerChatScenes();
}

} // namespace vtt::result
