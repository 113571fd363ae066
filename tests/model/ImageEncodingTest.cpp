/*
 * Encodes images to JPEG, PNG and TIFF and decodes the bytes again to see what survived: pixel
 * size, recorded resolution, colours. Resolution is only a note in the file and must never change
 * the pixel count. A null image yields no bytes and no data URI.
 */
#include <QBuffer>
#include <QImageReader>
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include "foundation/ImageEncoding.h"

using namespace vtt;

TEST(ImageEncoding, RecordsTheResolutionWithoutResampling)
{
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(QColor(10, 120, 200, 255));
    for (BitmapFileType type : {BitmapFileType::jpeg, BitmapFileType::png, BitmapFileType::tiff}) {
        for (double dpi : {72.0, 144.0}) {
            const auto bytes = encodedData(image, type, 1.0, dpi);
            ASSERT_TRUE(bytes.has_value());
            // QBuffer wants a non-const pointer, but the bytes are only read. They have to outlive
            // both the buffer and the reader.
            QBuffer buffer(const_cast<QByteArray *>(&*bytes));
            QImageReader reader(&buffer);
            const QImage back = reader.read();
            ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
            EXPECT_EQ(back.size(), QSize(200, 100));
            // Size in points = pixels * 72 / dpi.
            const double recordedDpi = back.dotsPerMeterX() * 0.0254;
            // Qt keeps the resolution as whole dots per metre, so it comes back slightly off: 72
            // dpi is stored as 2835, which reads as 72.009.
            EXPECT_NEAR(recordedDpi, dpi, 0.5) << int(type);
            // At 144 dpi the 200 pixels measure 100 points.
            EXPECT_NEAR(back.width() * 72.0 / recordedDpi, 200 * 72.0 / dpi, 0.5);
        }
    }
}

TEST(ImageEncoding, CompressionDataUriAndNullImages)
{
    // Dense detail makes the quality setting show in the file size.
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
    // 23 is the length of the prefix "data:image/jpeg;base64,". What follows must match an
    // encoding at quality 0.5 and 72 dpi byte for byte.
    const QByteArray decoded = QByteArray::fromBase64(uri->mid(23).toLatin1());
    EXPECT_EQ(decoded, *encodedData(noisy, BitmapFileType::jpeg, 0.5, 72));

    EXPECT_FALSE(encodedData(QImage(), BitmapFileType::png, 1, 72).has_value());
    EXPECT_FALSE(jpegDataURI(QImage()).has_value());
}

// A capture of a high-density screen carries a pixel ratio above 1 and often
// an alpha channel: the JPEG keeps every pixel, flattened onto white.
TEST(ImageEncoding, JpegOfATranslucentHighDensityImageKeepsItsFullSize)
{
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(QColor(0, 0, 0, 0));
    for (int y = 0; y < 100; ++y)
        for (int x = 100; x < 200; ++x)
            image.setPixelColor(x, y, QColor(20, 40, 220, 255));
    for (double ratio : {1.0, 2.0, 3.0}) {
        // The ratio leaves the pixels alone but shrinks the logical size: at 2.0 the image counts
        // as 100 by 50. Flattening by logical size would miss the far corner sampled below.
        image.setDevicePixelRatio(ratio);
        const auto bytes = encodedData(image, BitmapFileType::jpeg, 1.0, 72);
        ASSERT_TRUE(bytes.has_value());
        const QImage back = QImage::fromData(*bytes, "JPEG");
        ASSERT_EQ(back.size(), QSize(200, 100)) << ratio;
        // Transparent left half on white, the opaque right half as it was,
        // up to the far corner.
        const QColor left = back.pixelColor(10, 90);
        // The limits leave room for JPEG loss around 255 for white, and around 20 and 220 for the
        // opaque colour.
        EXPECT_GT(left.red(), 240) << ratio;
        EXPECT_GT(left.green(), 240) << ratio;
        const QColor corner = back.pixelColor(195, 95);
        EXPECT_LT(corner.red(), 50) << ratio;
        EXPECT_GT(corner.blue(), 180) << ratio;
        for (BitmapFileType other : {BitmapFileType::png, BitmapFileType::tiff}) {
            const auto lossless = encodedData(image, other, 1.0, 144);
            ASSERT_TRUE(lossless.has_value());
            EXPECT_EQ(QImage::fromData(*lossless).size(), QSize(200, 100));
        }
    }
}
