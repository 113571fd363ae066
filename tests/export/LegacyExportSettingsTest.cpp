// The older flat image-export settings record and its pane.
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "export/ExportImageSettings.h"

using namespace vtt;

TEST(LegacyExportSettingsTest, JsonForm)
{
    // In this record fileType 1 means PNG, whereas in ImageExportPreset 1 means TIFF. The two
    // stored forms must not be mixed.
    const auto decoded = ExportImageSettings::decode(
        QJsonDocument::fromJson(R"({"fileType": 1, "dpi": 300, "isResizeReqired": true})").object());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded.value().fileType, ExportImageSettings::FileType::png);
    EXPECT_EQ(decoded.value().dpi, 300.0f);
    EXPECT_TRUE(decoded.value().isResizeReqired);
    // keys() returns the names in alphabetical order. The spelling "isResizeReqired" is part of
    // the stored form, so changing it would make existing records undecodable.
    EXPECT_EQ(decoded.value().encode().keys(), (QStringList{"dpi", "fileType", "isResizeReqired"}));
    EXPECT_EQ(ExportImageSettings::decode(decoded.value().encode()).value(), decoded.value());
    // All three members are required, including the boolean. A wrong type, an unknown file type or
    // a fractional one refuses the record.
    for (const char *bad : {R"({"fileType": 1, "dpi": 300})", R"({"fileType": 3, "dpi": 300, "isResizeReqired": true})",
                            R"({"fileType": null, "dpi": 300, "isResizeReqired": true})",
                            R"({"fileType": 1, "dpi": "300", "isResizeReqired": true})",
                            R"({"fileType": 1.5, "dpi": 300, "isResizeReqired": true})"})
        EXPECT_FALSE(ExportImageSettings::decode(QJsonDocument::fromJson(bad).object())) << bad;
    // The order matters because the segments follow it: segment 0 is 72, segment 4 is 300 and
    // segment 5 is 600.
    EXPECT_EQ(ExportImageSettings::dpiValues, (QList<float>{72, 100, 150, 200, 300, 600}));
}

TEST(LegacyExportSettingsTest, ThePaneKeepsItsControlsConsistent)
{
    ExportImageSettingsViewController pane;
    pane.view();
    EXPECT_TRUE(pane.pngRadioButton->isChecked());
    EXPECT_EQ(pane.dpiSegmentedControl->segmentCount(), 6);
    EXPECT_EQ(pane.dpiSegmentedControl->label(5), QStringLiteral("600"));
    EXPECT_EQ(pane.dpiSegmentedControl->selectedSegment(), 0);
    EXPECT_EQ(pane.dpiLabel->text(), QStringLiteral("72"));
    EXPECT_EQ(pane.dpiStepper->integerValue(), 72);
    EXPECT_FALSE(pane.resizeImageCheckbox->isChecked());

    pane.dpiSegmentedControl->click(4);
    EXPECT_EQ(pane.dpiLabel->text(), QStringLiteral("300"));
    EXPECT_EQ(pane.dpiStepper->integerValue(), 300);
    // 301 is not in the list of fixed values, so no segment may stay selected while the label and
    // the stepper go on together.
    pane.dpiStepper->stepUp();
    EXPECT_EQ(pane.dpiSegmentedControl->selectedSegment(), -1);
    EXPECT_EQ(pane.dpiLabel->text(), QStringLiteral("301"));

    // Changing the file type must leave the resolution at 301 and keep its controls usable.
    pane.tiffRadioButton->click();
    EXPECT_TRUE(pane.tiffRadioButton->isChecked());
    EXPECT_FALSE(pane.pngRadioButton->isChecked());
    EXPECT_TRUE(pane.dpiStepper->isEnabled());
    EXPECT_TRUE(pane.dpiSegmentedControl->isEnabled());
    EXPECT_EQ(pane.dpiLabel->text(), QStringLiteral("301"));
}
