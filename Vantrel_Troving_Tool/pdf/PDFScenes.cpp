/*
 * Fills the storyboard registries with factories that pair a scene identifier with the controller
 * class to build. The factory lambdas capture nothing, and each call makes a new controller and
 * hands its ownership over in a unique_ptr, so two requests for one scene never share an instance.
 */
#include "pdf/PDFScenes.h"

#include "pdf/PDFConversionViewController.h"
#include "pdf/PDFExportSettingsViewController.h"
#include "pdf/PDFListItemsViewController.h"
#include "pdf/PDFListViewController.h"
#include "pdf/PDFItemsViewController.h"
#include "pdf/PDFPanels.h"
#include "platform/Storyboard.h"

namespace vtt::pdf {

void registerScenes()
{
    // Held by reference so that the registrations below land in the registry's own object and not
    // in a copy.
    Storyboard &conversion = Storyboard::registry(QStringLiteral("PDFConversion"));
    conversion.registerScene(QStringLiteral("PDFConversionViewController"),
                             [] { return std::make_unique<PDFConversionViewController>(); });
    conversion.registerScene(QStringLiteral("PDFItemsViewController"),
                             [] { return std::make_unique<PDFItemsViewController>(); });
    conversion.registerScene(QStringLiteral("PDFWarningViewController"),
                             [] { return std::make_unique<PDFWarningViewController>(); });
    conversion.registerScene(QStringLiteral("PDFErrorViewController"),
                             [] { return std::make_unique<PDFErrorViewController>(); });
    Storyboard::registry(QStringLiteral("Preferences"))
        .registerScene(QStringLiteral("PDFExportSettingsViewController"),
                       [] { return std::make_unique<PDFExportSettingsViewController>(); });

    // The list of the account's PDFs and its rows.
    Storyboard &list = Storyboard::registry(PDFListViewController::storyboardName);
    // The identifiers come from the controllers' own constants, so a change there carries over
    // here, while the literals above must be kept in step by hand.
    list.registerScene(PDFListViewController::sceneIdentifier, [] { return std::make_unique<PDFListViewController>(); });
    list.registerScene(PDFListItemsViewController::sceneIdentifier,
                       [] { return std::make_unique<PDFListItemsViewController>(); });
}

} // namespace vtt::pdf
