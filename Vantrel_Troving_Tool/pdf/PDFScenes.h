#pragma once

namespace vtt::pdf {

// Registers the PDF scenes: "PDFWarningViewController" and
// "PDFErrorViewController" in the "PDFConversion" storyboard and
// "PDFExportSettingsViewController" in "Preferences", and
// "PDFListViewController" with its "PDFListItemsViewController" in "PDFList".
void registerScenes();

} // namespace vtt::pdf
