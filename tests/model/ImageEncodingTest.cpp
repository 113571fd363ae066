#include <QBuffer>
#include <QImageReader>
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include "capture/ImageEncoding.h"

using namespace vtt;

TEST(ImageEncoding, RecordsTheResolutionWithoutResampling)
{
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(QColor(10, 120, 200, 255));
    for (BitmapFileType type : {BitmapFileType::jpeg, BitmapFileType::png, BitmapFileType::tiff}) {
        for (double dpi : {72.0, 144.0}) {
            const auto bytes = encodedData(image, type, 1.0, dpi);
            ASSERT_TRUE(bytes.has_value());
            QBuffer buffer(const_cast<QByteArray *>(&*bytes));
            QImageReader reader(&buffer);
            const QImage back = reader.read();
            ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
            EXPECT_EQ(back.size(), QSize(200, 100));
            // Size in points = pixels * 72 / dpi.
            const double recordedDpi = back.dotsPerMeterX() * 0.0254;
            EXPECT_NEAR(recordedDpi, dpi, 0.5) << int(type);
            EXPECT_NEAR(back.width() * 72.0 / recordedDpi, 200 * 72.0 / dpi, 0.5);
        }
    }
}

TEST(ImageEncoding, CompressionDataUriAndNullImages)
{
    QImage noisy(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            noisy.setPixel(x, y, qRgb((x * 7 + y * 13) % 256, (x * y) % 256, (x ^ y) % 256));
    const auto upload = encodedData(noisy, BitmapFileType::jpeg, 0.4, 72);
    const auto fine = encodedData(noisy, BitmapFileType::jpeg, 0.9, 72);
    ASSERT_TRUE(upload && fine);
    EXPECT_LT(upload->size(), fine->size());

    const auto uri = jpegDataURI(noisy);
    ASSERT_TRUE(uri.has_value());
    EXPECT_TRUE(uri->startsWith(QStringLiteral("data:image/jpeg;base64,")));
    EXPECT_FALSE(uri->contains(QLatin1Char('\n')));
    const QByteArray decoded = QByteArray::fromBase64(uri->mid(23).toLatin1());
    EXPECT_EQ(decoded, *encodedData(noisy, BitmapFileType::jpeg, 0.5, 72));

    EXPECT_FALSE(encodedData(QImage(), BitmapFileType::png, 1, 72).has_value());
    EXPECT_FALSE(jpegDataURI(QImage()).has_value());
}
