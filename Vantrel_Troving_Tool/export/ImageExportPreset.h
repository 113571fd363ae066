#pragma once

#include <QColor>

namespace vtt {

// An image-export preset as the renderer and the pasteboard read it: the
// file type, the resolution and font size of the image, its colours, and
// whether the page is rendered at the preset's resolution instead of the
// screen's.
struct ImageExportPreset {
    enum class FileType { png, tiff };

    FileType fileType = FileType::png;
    double dpiValue = 72;
    double fontSizeValue = 16;
    QColor fontColor = Qt::black;
    QColor backgroundColor = Qt::transparent;
    bool resampleImage = false;

    bool operator==(const ImageExportPreset &other) const = default;
};

} // namespace vtt
