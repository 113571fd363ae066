#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace vtt {

enum class BitmapFileType { jpeg, png, tiff, bmp };

// The image as a bitmap file of the type, with the compression factor (0..1,
// used by JPEG) and the resolution recorded in the file; the pixels are not
// resampled, so at 144 dpi the recorded size in points is half the pixel size.
// Nothing for a null image or when the encoder fails.
std::optional<QByteArray> encodedData(const QImage &image, BitmapFileType type, double compressionFactor, double dpi);

// "data:image/jpeg;base64," and the JPEG (factor 0.5) in Base64, one line.
std::optional<QString> jpegDataURI(const QImage &image);

} // namespace vtt
