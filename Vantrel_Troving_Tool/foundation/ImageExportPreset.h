#pragma once

#include <QColor>
#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

#include "platform/Result.h"

namespace vtt {

// A named set of parameters with which an item is rendered into an image
// file or a pasteboard image: the file type, the resolution and font size of
// the image, its colours, and whether the page is rendered at the preset's
// resolution instead of the screen's. Presets are values; two presets are
// the same preset exactly when their uids are equal, whatever else differs,
// so an edited preset is still found by its uid.
struct ImageExportPreset {
    enum class FileType { png = 0, tiff = 1 };

    // Raw values as stored; the spellings are the stored identities.
    enum class BuiltInType {
        custom = 0,
        microsoftOffice12font = 1,
        microsoftOffice16font = 2,
        googleDocs = 3,
        googleSlides = 4,
        github = 5,
        typora = 6,
        microsoftOffice20font = 7,
        adobeIllustrator = 8,
        googleSlidesTiff = 9,
        microsofPowerpointTiff = 10,
        microsoftOffice12fontTiff = 11,
    };

    QString uid;
    FileType fileType = FileType::png;
    QString presetName;
    BuiltInType builtInType = BuiltInType::custom;
    double dpiValue = 72;
    double fontSizeValue = 16;
    QColor fontColor = Qt::black;
    QColor backgroundColor = Qt::transparent;
    std::optional<QString> proTip;
    std::optional<QString> proTipButtonText; // always a part of proTip
    std::optional<QString> proTipUrl;
    bool resampleImage = false;
    bool isSaved = false;

    // The built-in preset of that kind, with a fresh uid.
    static ImageExportPreset initFromBuiltInType(BuiltInType type);
    // A new, unsaved custom preset with the source's file type, resolution,
    // font size, colours and resampling, named "Custom".
    static ImageExportPreset initCustomCopy(const ImageExportPreset &source);
    // A fresh uid: the upper-case, dash-separated text of a random UUID.
    static QString makeUid();

    static std::optional<FileType> fileTypeFromRaw(qint64 raw);
    static std::optional<BuiltInType> builtInTypeFromRaw(qint64 raw);

    // The stored JSON object: "uid", "fileType", "dpi", "presetName",
    // "builtInType", "fontSize", "fontColor", "backgroundColor",
    // "resampleImage". Pro tips and the saved flag are not stored.
    QJsonObject encode() const;
    // Every member but "resampleImage" is required (absent or null there
    // reads true); a decoded preset has no pro tip and is saved.
    static Result<ImageExportPreset> decode(const QJsonValue &value);

    // The user-defaults coding (ApplicationController::jsonList).
    QJsonValue toJson() const { return encode(); }
    static std::optional<ImageExportPreset> fromJson(const QJsonValue &value);

    // A text for logs.
    QString description() const;

    bool operator==(const ImageExportPreset &other) const { return uid == other.uid; }
};

inline size_t qHash(const ImageExportPreset &preset, size_t seed = 0) noexcept
{
    return qHash(preset.uid, seed);
}

} // namespace vtt
