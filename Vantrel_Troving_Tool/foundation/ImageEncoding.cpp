#include "foundation/ImageEncoding.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <cmath>

namespace vtt {

namespace {
const char *formatName(BitmapFileType type)
{
    switch (type) {
    case BitmapFileType::jpeg: return "jpeg";
    case BitmapFileType::png: return "png";
    case BitmapFileType::tiff: return "tiff";
    case BitmapFileType::bmp: return "bmp";
    }
    return "png";
}
} // namespace

std::optional<QByteArray> encodedData(const QImage &image, BitmapFileType type, double compressionFactor, double dpi)
{
    if (image.isNull() || !(dpi > 0))
        return std::nullopt;
    QImage bitmap = image;
    // The file holds pixels; its resolution says how large they are. A
    // painter would draw an image of a higher pixel ratio at its logical
    // size, so the pixels are taken one to one.
    bitmap.setDevicePixelRatio(1);
    if (type == BitmapFileType::jpeg && bitmap.hasAlphaChannel()) {
        // JPEG has no alpha: flatten onto white as the system's encoders do.
        QImage flat(bitmap.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, bitmap);
        painter.end();
        bitmap = flat;
    }
    const int dotsPerMeter = static_cast<int>(std::lround(dpi / 0.0254));
    bitmap.setDotsPerMeterX(dotsPerMeter);
    bitmap.setDotsPerMeterY(dotsPerMeter);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, formatName(type));
    if (type == BitmapFileType::jpeg)
        writer.setQuality(static_cast<int>(std::lround(std::clamp(compressionFactor, 0.0, 1.0) * 100)));
    if (!writer.write(bitmap) || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

std::optional<QString> jpegDataURI(const QImage &image)
{
    const auto jpeg = encodedData(image, BitmapFileType::jpeg, 0.5, 72);
    if (!jpeg)
        return std::nullopt;
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg->toBase64());
}

} // namespace vtt
