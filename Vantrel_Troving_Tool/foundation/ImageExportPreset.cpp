/*
 * Creates image export presets and converts them to and from their stored JSON object. A preset
 * starts from a row of the built-in table, as a custom copy of another preset, or from stored
 * JSON; the first two get a fresh uid, while decoding keeps the stored one, by which presets are
 * compared. Decoding checks one member after another and stops at the first bad one. The numeric
 * enum values are part of the stored form, and the built-in ones also index the table, so they
 * must not be renumbered.
 */
#include "foundation/ImageExportPreset.h"

#include <QUuid>

#include "foundation/AppSettings.h"
#include "foundation/Color.h"
#include "foundation/JsonValues.h"

namespace vtt {
namespace {

constexpr const char *kDomain = "com.vantrel.imageExportPreset";

// Settings entries holding the help pages that the pro tips link to.
const QString kMathMLWordHelpKey = QStringLiteral("MathMLWordHelpURL");
const QString kTyporaHelpKey = QStringLiteral("TyporaHelpURL");

// One built-in preset, limited to what differs between them; colours and flags are the same for
// all and are set in initFromBuiltInType.
struct BuiltInRow {
    ImageExportPreset::BuiltInType type;
    const char *name;
    ImageExportPreset::FileType fileType;
    double dpi;
    double fontSize;
    // Selects the help text, button text and link, which are filled in when the preset is made.
    enum class Tip { none, wordProcessor, markdownEditor } tip;
};

using BT = ImageExportPreset::BuiltInType;
using FT = ImageExportPreset::FileType;
using Tip = BuiltInRow::Tip;

// The position of a row must equal the numeric value of its type, because initFromBuiltInType
// indexes the table with it. A new type needs its row at the matching position and a higher limit
// in builtInTypeFromRaw. Names are not unique: "Google Slides" stands for both a PNG and a TIFF
// row, so look rows up by type.
constexpr BuiltInRow kBuiltIns[] = {
    {BT::custom, "Custom", FT::png, 600, 12, Tip::none},
    {BT::microsoftOffice12font, "Microsoft Office - 12pt font", FT::png, 600, 12, Tip::wordProcessor},
    {BT::microsoftOffice16font, "Microsoft Office - 16pt font", FT::png, 600, 16, Tip::wordProcessor},
    {BT::googleDocs, "Google Docs", FT::png, 600, 12, Tip::none},
    {BT::googleSlides, "Google Slides", FT::png, 600, 16, Tip::none},
    {BT::github, "Github", FT::png, 150, 14, Tip::none},
    {BT::typora, "Typora", FT::png, 600, 14, Tip::markdownEditor},
    {BT::microsoftOffice20font, "Microsoft Office - 20pt font", FT::png, 600, 20, Tip::wordProcessor},
    {BT::adobeIllustrator, "Adobe Illustrator", FT::tiff, 600, 16, Tip::none},
    {BT::googleSlidesTiff, "Google Slides", FT::tiff, 600, 16, Tip::none},
    {BT::microsofPowerpointTiff, "Microsoft PowerPoint", FT::tiff, 600, 16, Tip::none},
    {BT::microsoftOffice12fontTiff, "Microsoft Office - 12pt font", FT::tiff, 600, 12, Tip::wordProcessor},
};

// The code is 1 for each decoding failure; the description tells them apart, by the name of the
// refused member or by saying that the value is no object.
Error presetDecodingError(const QString &description)
{
    return Error{QString::fromLatin1(kDomain), 1, description, {}};
}

// A whole number within 64 bits; casting a larger double would be undefined.
std::optional<qint64> integerMember(const QJsonObject &object, const QString &key)
{
    return json::integer(object.value(key));
}

} // namespace

QString ImageExportPreset::makeUid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::optional<ImageExportPreset::FileType> ImageExportPreset::fileTypeFromRaw(qint64 raw)
{
    // The range is checked before the cast, so a stored number without an enumerator never becomes
    // a FileType.
    if (raw == 0 || raw == 1)
        return static_cast<FileType>(raw);
    return std::nullopt;
}

std::optional<ImageExportPreset::BuiltInType> ImageExportPreset::builtInTypeFromRaw(qint64 raw)
{
    // 11 is the last enumerator and the last index of kBuiltIns; both must grow together with this
    // limit.
    if (raw >= 0 && raw <= 11)
        return static_cast<BuiltInType>(raw);
    return std::nullopt;
}

ImageExportPreset ImageExportPreset::initFromBuiltInType(BuiltInType type)
{
    // The index is not checked, so the type must be one of the enumerators, as builtInTypeFromRaw
    // ensures for stored numbers. For example, github is 5 and selects the sixth row: PNG, 150
    // dpi, font size 14.
    const BuiltInRow &row = kBuiltIns[static_cast<int>(type)];
    ImageExportPreset preset;
    preset.uid = makeUid();
    preset.fileType = row.fileType;
    preset.presetName = QString::fromUtf8(row.name);
    preset.builtInType = row.type;
    preset.dpiValue = row.dpi;
    preset.fontSizeValue = row.fontSize;
    preset.fontColor = QColor(Qt::black);
    preset.backgroundColor = QColor(Qt::transparent);
    preset.resampleImage = true;
    preset.isSaved = true;
    // With Tip::none the three tip members stay empty optionals.
    switch (row.tip) {
    case Tip::none:
        break;
    case Tip::wordProcessor:
        preset.proTip = QStringLiteral("You can also paste the MathML text format directly into a Microsoft Word document.");
        // This text must occur word for word in proTip above, so a change to one needs the same
        // change in the other.
        preset.proTipButtonText = QStringLiteral("MathML text format");
        // Read from the settings on each call; a preset already made keeps the link it got.
        preset.proTipUrl = AppSettings::selectedString(kMathMLWordHelpKey);
        break;
    case Tip::markdownEditor:
        preset.proTip = QStringLiteral("You can also insert LaTeX directly into Typora");
        preset.proTipButtonText = QStringLiteral("insert LaTeX directly into Typora");
        preset.proTipUrl = AppSettings::selectedString(kTyporaHelpKey);
        break;
    }
    return preset;
}

// The pro tip members are not copied, so a copy of a Word preset has no tip. The new uid makes the
// copy unequal to its source.
ImageExportPreset ImageExportPreset::initCustomCopy(const ImageExportPreset &source)
{
    ImageExportPreset copy;
    copy.uid = makeUid();
    copy.fileType = source.fileType;
    copy.presetName = QStringLiteral("Custom");
    copy.builtInType = BuiltInType::custom;
    copy.dpiValue = source.dpiValue;
    copy.fontSizeValue = source.fontSizeValue;
    copy.fontColor = source.fontColor;
    copy.backgroundColor = source.backgroundColor;
    copy.resampleImage = source.resampleImage;
    // Unlike built-in and decoded presets, a copy starts out unsaved.
    copy.isSaved = false;
    return copy;
}

// Fractions can change slightly on the way through 32 bits: 0.1 is written as about 0.100000001.
// Whole values such as 600 or 12 stay exact. decode narrows in the same way, so a value once
// stored reads back unchanged.
QJsonObject ImageExportPreset::encode() const
{
    QJsonObject object;
    object.insert(QStringLiteral("uid"), uid);
    object.insert(QStringLiteral("fileType"), static_cast<int>(fileType));
    // Stored as 32-bit floats, as the values have always been kept.
    object.insert(QStringLiteral("dpi"), static_cast<double>(static_cast<float>(dpiValue)));
    object.insert(QStringLiteral("presetName"), presetName);
    object.insert(QStringLiteral("builtInType"), static_cast<int>(builtInType));
    object.insert(QStringLiteral("fontSize"), static_cast<double>(static_cast<float>(fontSizeValue)));
    object.insert(QStringLiteral("fontColor"), Color::initFromNSColor(fontColor).encode());
    object.insert(QStringLiteral("backgroundColor"), Color::initFromNSColor(backgroundColor).encode());
    object.insert(QStringLiteral("resampleImage"), resampleImage);
    return object;
}

// Unknown members are ignored. Members are checked in the order below, so when several are bad the
// error names the first.
Result<ImageExportPreset> ImageExportPreset::decode(const QJsonValue &value)
{
    using R = Result<ImageExportPreset>;
    if (!value.isObject())
        return R::failure(presetDecodingError(QStringLiteral("a preset is not an object")));
    const QJsonObject object = value.toObject();
    ImageExportPreset preset;

    const QJsonValue uid = object.value(QStringLiteral("uid"));
    if (!uid.isString())
        return R::failure(presetDecodingError(QStringLiteral("uid")));
    preset.uid = uid.toString();

    const auto fileType = integerMember(object, QStringLiteral("fileType"));
    // A value that is not an integer and an integer without a file type both end up empty here and
    // give the same error.
    const auto knownFileType = fileType ? fileTypeFromRaw(*fileType) : std::nullopt;
    if (!knownFileType)
        return R::failure(presetDecodingError(QStringLiteral("fileType")));
    preset.fileType = *knownFileType;

    const QJsonValue dpi = object.value(QStringLiteral("dpi"));
    if (!dpi.isDouble())
        return R::failure(presetDecodingError(QStringLiteral("dpi")));
    // Narrowed to 32 bits like the written value, so that encoding the preset again gives the same
    // number.
    preset.dpiValue = static_cast<float>(dpi.toDouble());

    const QJsonValue name = object.value(QStringLiteral("presetName"));
    if (!name.isString())
        return R::failure(presetDecodingError(QStringLiteral("presetName")));
    preset.presetName = name.toString();

    const auto builtIn = integerMember(object, QStringLiteral("builtInType"));
    const auto knownBuiltIn = builtIn ? builtInTypeFromRaw(*builtIn) : std::nullopt;
    if (!knownBuiltIn)
        return R::failure(presetDecodingError(QStringLiteral("builtInType")));
    preset.builtInType = *knownBuiltIn;

    const QJsonValue fontSize = object.value(QStringLiteral("fontSize"));
    if (!fontSize.isDouble())
        return R::failure(presetDecodingError(QStringLiteral("fontSize")));
    preset.fontSizeValue = static_cast<float>(fontSize.toDouble());

    // The error from Color is replaced by one naming the member, which tells the two colours
    // apart.
    const auto fontColor = Color::decode(object.value(QStringLiteral("fontColor")));
    if (!fontColor)
        return R::failure(presetDecodingError(QStringLiteral("fontColor")));
    preset.fontColor = fontColor.value().toQColor();

    const auto backgroundColor = Color::decode(object.value(QStringLiteral("backgroundColor")));
    if (!backgroundColor)
        return R::failure(presetDecodingError(QStringLiteral("backgroundColor")));
    preset.backgroundColor = backgroundColor.value().toQColor();

    // Absent and null are accepted, but a value of another type is not read as a flag: 1 or "true"
    // fails.
    const QJsonValue resample = object.value(QStringLiteral("resampleImage"));
    if (resample.isUndefined() || resample.isNull())
        preset.resampleImage = true;
    else if (resample.isBool())
        preset.resampleImage = resample.toBool();
    else
        return R::failure(presetDecodingError(QStringLiteral("resampleImage")));

    // The flag is not in the JSON; a preset that was read from there counts as saved.
    preset.isSaved = true;
    return R::success(std::move(preset));
}

// Drops the reason for a failure; use decode where the error is needed.
std::optional<ImageExportPreset> ImageExportPreset::fromJson(const QJsonValue &value)
{
    return decode(value).optional();
}

QString ImageExportPreset::description() const
{
    // The first arg call fills %1 to %3 together. Each later one fills the lowest marker left, so
    // their order must follow the numbering.
    return QStringLiteral("ImageExportPreset(uid: %1, name: %2, fileType: %3, builtInType: %4, dpi: %5, fontSize: %6, "
                          "saved: %7)")
        .arg(uid, presetName, fileType == FileType::tiff ? QStringLiteral("tiff") : QStringLiteral("png"))
        .arg(static_cast<int>(builtInType))
        .arg(dpiValue)
        .arg(fontSizeValue)
        .arg(isSaved ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace vtt
