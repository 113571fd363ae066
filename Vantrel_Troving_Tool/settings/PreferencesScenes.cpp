/*
 * Registers factories for the preferences window and its panes in the storyboard that
 * ResizableTabViewController reads. That controller looks panes up by identifier while loading its
 * view, so registration has to come first and the pane names must match its tab table.
 */
#include "settings/PreferencesScenes.h"

#include "export/ImageExportSettingsViewController.h"
#include "platform/Storyboard.h"
#include "settings/AdvancedSettingsViewController.h"
#include "settings/PrefsWindowController.h"

namespace vtt::PreferencesScenes {

void registerScenes(MainSettingsViewController::ActiveFlowProvider activeFlow)
{
    Storyboard &board = Storyboard::registry(QString::fromLatin1(ResizableTabViewController::storyboardName));
    board.registerScene(QStringLiteral("PrefsWindowController"), [] { return std::make_unique<PrefsWindowController>(); });
    // The factory keeps a copy of the provider, so it can outlive this call's argument.
    board.registerScene(QStringLiteral("MainSettingsViewController"), [activeFlow] {
        return std::make_unique<MainSettingsViewController>(activeFlow);
    });
    board.registerScene(QStringLiteral("AdvancedSettingsViewController"),
                        [] { return std::make_unique<AdvancedSettingsViewController>(); });
    board.registerScene(QStringLiteral("ImageExportSettingsViewController"),
                        [] { return std::make_unique<ImageExportSettingsViewController>(); });
}

} // namespace vtt::PreferencesScenes
