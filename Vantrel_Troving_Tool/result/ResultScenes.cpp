#include "result/ResultScenes.h"

#include "platform/Storyboard.h"
#include "platform/WindowController.h"
#include "result/TrovContainerResultViewController.h"
#include "result/tabs/TrovOCRResultViewController.h"
#include "result/tabs/TrovOriginResultViewController.h"

namespace vtt::result {

void registerScenes()
{
    Storyboard::registry(QStringLiteral("Main"))
        .registerScene(QStringLiteral("TrovContainerResultWindowController"), [] {
            auto window = std::make_unique<WindowController>();
            window->setContentViewController(std::make_unique<TrovContainerResultViewController>());
            return window;
        });
    Storyboard &tabs = Storyboard::registry(QStringLiteral("Result"));
    tabs.registerScene(QStringLiteral("TrovOCRResultViewController"),
                       [] { return std::make_unique<TrovOCRResultViewController>(); });
    tabs.registerScene(QStringLiteral("TrovOriginResultViewController"),
                       [] { return std::make_unique<TrovOriginResultViewController>(); });
}

} // namespace vtt::result
