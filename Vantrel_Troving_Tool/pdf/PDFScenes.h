#pragma once

namespace vtt::pdf {

// Registers the PDF scenes: "PDFWarningViewController" and
// "PDFErrorViewController" in the "PDFConversion" storyboard and
// "PDFExportSettingsViewController" in "Preferences".
void registerScenes();

} // namespace vtt::pdf
