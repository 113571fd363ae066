// The preset value: the built-in table, custom copies, identity and the
// stored JSON form.
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <gtest/gtest.h>

#include "export/ExportTestSupport.h"
#include "foundation/ImageExportPreset.h"

using namespace vtt;
using BT = ImageExportPreset::BuiltInType;
using FT = ImageExportPreset::FileType;

namespace {

// A complete stored object whose members are all valid, so a case can break one of them and know
// which one caused the failure. Here fileType 1 stands for TIFF. Malformed text would give an
// empty object rather than an error, and the first decode check would then fail.
QJsonObject storedPreset()
{
    return QJsonDocument::fromJson(R"({"uid":"A1B2C3D4-0000-4000-8000-000000000001","fileType":1,"dpi":300,
        "presetName":"Poster","builtInType":0,"fontSize":18,
        "fontColor":{"red":1,"green":0,"blue":0,"alpha":1},
        "backgroundColor":{"red":0,"green":0,"blue":0,"alpha":0},"resampleImage":false})")
        .object();
}

} // namespace

TEST(ImageExportPresetTest, BuiltInPresetsCarryTheirValues)
{
    // A name does not identify a preset: "Google Slides" and "Microsoft Office - 12pt font" both
    // occur twice, once as PNG and once as TIFF. The type column is what the lookup uses.
    struct Row {
        BT type;
        const char *name;
        FT fileType;
        double dpi;
        double fontSize;
        const char *tipLink; // the linked words, or null without a tip
    } rows[] = {
        {BT::custom, "Custom", FT::png, 600, 12, nullptr},
        {BT::microsoftOffice12font, "Microsoft Office - 12pt font", FT::png, 600, 12, "MathML text format"},
        {BT::microsoftOffice16font, "Microsoft Office - 16pt font", FT::png, 600, 16, "MathML text format"},
        {BT::googleDocs, "Google Docs", FT::png, 600, 12, nullptr},
        {BT::googleSlides, "Google Slides", FT::png, 600, 16, nullptr},
        {BT::github, "Github", FT::png, 150, 14, nullptr},
        {BT::typora, "Typora", FT::png, 600, 14, "insert LaTeX directly into Typora"},
        {BT::microsoftOffice20font, "Microsoft Office - 20pt font", FT::png, 600, 20, "MathML text format"},
        {BT::adobeIllustrator, "Adobe Illustrator", FT::tiff, 600, 16, nullptr},
        {BT::googleSlidesTiff, "Google Slides", FT::tiff, 600, 16, nullptr},
        {BT::microsofPowerpointTiff, "Microsoft PowerPoint", FT::tiff, 600, 16, nullptr},
        {BT::microsoftOffice12fontTiff, "Microsoft Office - 12pt font", FT::tiff, 600, 12, "MathML text format"},
    };
    // Equal uids collapse in the set, so a final size of 12 proves that no two rows received the
    // same uid.
    QSet<QString> uids;
    for (const Row &row : rows) {
        const ImageExportPreset preset = ImageExportPreset::initFromBuiltInType(row.type);
        SCOPED_TRACE(row.name);
        EXPECT_EQ(preset.builtInType, row.type);
        EXPECT_EQ(preset.presetName, QString::fromUtf8(row.name));
        EXPECT_EQ(preset.fileType, row.fileType);
        EXPECT_EQ(preset.dpiValue, row.dpi);
        EXPECT_EQ(preset.fontSizeValue, row.fontSize);
        EXPECT_EQ(preset.fontColor, QColor(Qt::black));
        EXPECT_EQ(preset.backgroundColor.alpha(), 0);
        EXPECT_TRUE(preset.resampleImage);
        EXPECT_TRUE(preset.isSaved);
        // A UUID written without braces has 32 hex digits and 4 hyphens, which makes 36
        // characters.
        EXPECT_EQ(preset.uid.size(), 36);
        EXPECT_EQ(preset.uid, preset.uid.toUpper());
        uids.insert(preset.uid);
        // The three tip members are set together or not at all. The negated "or" fails as soon as
        // one of them is set, and the continue keeps such rows away from the dereferences below.
        if (!row.tipLink) {
            EXPECT_FALSE(preset.proTip || preset.proTipButtonText || preset.proTipUrl);
            continue;
        }
        ASSERT_TRUE(preset.proTip && preset.proTipButtonText && preset.proTipUrl);
        EXPECT_EQ(*preset.proTipButtonText, QString::fromUtf8(row.tipLink));
        // The linked words have to occur letter for letter inside the tip text.
        EXPECT_TRUE(preset.proTip->contains(*preset.proTipButtonText));
        EXPECT_TRUE(preset.proTipUrl->startsWith(QStringLiteral("https://")));
    }
    EXPECT_EQ(uids.size(), 12);
    const auto encoded = ImageExportPreset::initFromBuiltInType(BT::github).encode();
    // Colour channels are stored as fractions from 0 to 1. Transparent black and opaque black
    // therefore differ in alpha alone, and an opaque alpha is written as 1, not 255.
    EXPECT_EQ(encoded.value("backgroundColor").toObject(),
              (QJsonObject{{"red", 0}, {"green", 0}, {"blue", 0}, {"alpha", 0}}));
    EXPECT_EQ(encoded.value("fontColor").toObject(), (QJsonObject{{"red", 0}, {"green", 0}, {"blue", 0}, {"alpha", 1}}));
}

TEST(ImageExportPresetTest, IdentityIsTheUidAlone)
{
    ImageExportPreset a = ImageExportPreset::initFromBuiltInType(BT::googleDocs);
    // The copy has the same uid, so it still equals the original after its name and resolution
    // change.
    ImageExportPreset renamed = a;
    renamed.presetName = QStringLiteral("Something else");
    renamed.dpiValue = 90;
    EXPECT_EQ(a, renamed);
    // Hashed containers look at the hash before they compare, so values that are equal must hash
    // alike. If a member other than the uid entered the hash, a renamed preset could no longer be
    // found in a set.
    EXPECT_EQ(qHash(a), qHash(renamed));
    ImageExportPreset twin = a;
    // All other members stay the same here, so the inequality can come only from the new uid.
    twin.uid = ImageExportPreset::makeUid();
    EXPECT_NE(a, twin);
}

TEST(ImageExportPresetTest, ACustomCopyKeepsTheLookAndNothingElse)
{
    // A TIFF source at 16 points differs from the table's own custom row, which is PNG at 12
    // points. The checks can thus tell copied values from the defaults of the custom kind.
    const ImageExportPreset source = ImageExportPreset::initFromBuiltInType(BT::adobeIllustrator);
    const ImageExportPreset copy = ImageExportPreset::initCustomCopy(source);
    EXPECT_NE(copy.uid, source.uid);
    EXPECT_EQ(copy.fileType, FT::tiff);
    EXPECT_EQ(copy.presetName, QStringLiteral("Custom"));
    EXPECT_EQ(copy.builtInType, BT::custom);
    EXPECT_EQ(copy.dpiValue, 600);
    EXPECT_EQ(copy.fontSizeValue, 16);
    EXPECT_EQ(copy.fontColor, source.fontColor);
    EXPECT_EQ(copy.backgroundColor, source.backgroundColor);
    EXPECT_TRUE(copy.resampleImage);
    EXPECT_FALSE(copy.proTip || copy.proTipButtonText || copy.proTipUrl);
    // The source is marked as saved but the copy is not. PresetStorageTest shows that an unsaved
    // copy stays out of the stored list.
    EXPECT_FALSE(copy.isSaved);
}

TEST(ImageExportPresetTest, StoredFormRoundTripsAndRefusesBadMembers)
{
    const auto decoded = ImageExportPreset::decode(storedPreset());
    ASSERT_TRUE(decoded);
    const ImageExportPreset &preset = decoded.value();
    EXPECT_EQ(preset.presetName, QStringLiteral("Poster"));
    EXPECT_EQ(preset.fileType, FT::tiff);
    EXPECT_EQ(preset.dpiValue, 300);
    EXPECT_EQ(preset.fontSizeValue, 18);
    EXPECT_EQ(preset.fontColor, QColor::fromRgbF(1, 0, 0, 1));
    EXPECT_FALSE(preset.resampleImage);
    EXPECT_TRUE(preset.isSaved);
    EXPECT_EQ(preset.encode(), storedPreset());
    // The nine members do not include isSaved or the tip. A decoded preset counts as saved because
    // it came from storage.
    EXPECT_EQ(preset.encode().keys().size(), 9);

    // A decoded built-in preset has no pro tip.
    auto builtIn = ImageExportPreset::decode(ImageExportPreset::initFromBuiltInType(BT::typora).encode());
    ASSERT_TRUE(builtIn);
    // The Typora row does have a tip, but encoding drops it. PresetStorageTest shows that the
    // store's list has it again after a restart, taken from the table.
    EXPECT_FALSE(builtIn.value().proTip);

    // The change edits a valid object in place. The resample value is compared only when decoding
    // succeeds, so the false in the refused rows has no meaning.
    struct Case {
        const char *name;
        std::function<void(QJsonObject &)> change;
        bool decodes;
        bool resample;
    } cases[] = {
        {"no resampleImage", [](QJsonObject &o) { o.remove("resampleImage"); }, true, true},
        {"null resampleImage", [](QJsonObject &o) { o.insert("resampleImage", QJsonValue::Null); }, true, true},
        {"no fontColor", [](QJsonObject &o) { o.remove("fontColor"); }, false, false},
        {"fileType 2", [](QJsonObject &o) { o.insert("fileType", 2); }, false, false},
        {"builtInType 12", [](QJsonObject &o) { o.insert("builtInType", 12); }, false, false},
        // Whole numbers beyond 64 bits are refused, not cast.
        {"builtInType 1e30", [](QJsonObject &o) { o.insert("builtInType", 1e30); }, false, false},
        {"fileType -1e30", [](QJsonObject &o) { o.insert("fileType", -1e30); }, false, false},
        {"uid a number", [](QJsonObject &o) { o.insert("uid", 5); }, false, false},
        {"dpi a text", [](QJsonObject &o) { o.insert("dpi", "300"); }, false, false},
        {"null presetName", [](QJsonObject &o) { o.insert("presetName", QJsonValue::Null); }, false, false},
        {"colour without alpha", [](QJsonObject &o) {
             o.insert("backgroundColor", QJsonObject{{"red", 0}, {"green", 0}, {"blue", 0}});
         }, false, false},
    };
    for (const Case &c : cases) {
        // A fresh object for each case keeps the edits from piling up. Its resampleImage is false,
        // so the true expected for a missing or null member must be the default. The other members
        // tried here have no default: removing fontColor, or giving presetName a null, refuses the
        // whole object.
        QJsonObject object = storedPreset();
        c.change(object);
        const auto result = ImageExportPreset::decode(object);
        EXPECT_EQ(result.isSuccess(), c.decodes) << c.name;
        if (result) {
            EXPECT_EQ(result.value().resampleImage, c.resample) << c.name;
        }
    }
}
