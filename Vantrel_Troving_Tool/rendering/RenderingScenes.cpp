/*
 * Registers the view controllers of the rendering code, each as a factory under a storyboard name
 * and a scene name; no controller is built while registering, and a factory makes a new one
 * whenever it is called.
 */
#include "rendering/RenderingScenes.h"

#include "platform/Storyboard.h"
#include "rendering/DataFormatHeaderTableCellView.h"
#include "rendering/DataFormatsViewController.h"
#include "rendering/FormatSettingsViewController.h"
#include "rendering/FormatsViewController.h"
#include "rendering/WebViewController.h"

namespace vtt::rendering {

void registerScenes()
{
    // Bound by reference, so that the three scenes below go into the registry's own storyboard;
    // scenes added to a local copy would be lost when this function returns.
    Storyboard &resultSupport = Storyboard::registry(QStringLiteral("ResultSupport"));
    resultSupport.registerScene(QStringLiteral("WebViewController"),
                                [] { return std::make_unique<WebViewController>(); });
    resultSupport.registerScene(QStringLiteral("DataFormatsViewController"),
                                [] { return std::make_unique<DataFormatsViewController>(); });
    resultSupport.registerScene(QStringLiteral("FormatsViewController"),
                                [] { return std::make_unique<FormatsViewController>(); });
    Storyboard::registry(QStringLiteral("Supplementary"))
        .registerScene(QStringLiteral("DocxHeaderHelpViewController"),
                       [] { return std::make_unique<HelpMessageViewController>(); });
    Storyboard::registry(QStringLiteral("Preferences"))
        .registerScene(QStringLiteral("FormatSettingsViewController"),
                       [] { return std::make_unique<FormatSettingsViewController>(); });
}

} // namespace vtt::rendering
