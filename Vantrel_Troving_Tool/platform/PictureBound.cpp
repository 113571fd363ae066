/*
 * Checks a picture's header size against one shared pixel bound before decoding it. The file and
 * byte readers set up an image reader and pass it to read(), which refuses or decodes. The bound
 * is atomic, so one thread may set it while others read it.
 */
#include "platform/PictureBound.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QLocale>
#include <algorithm>
#include <atomic>
#include <limits>

#include "platform/Bundle.h"

namespace vtt::PictureBound {

namespace {

std::atomic<qint64> g_maxPixels{kDefaultMaxPixels};

} // namespace

qint64 maxPixels()
{
    return g_maxPixels.load(std::memory_order_relaxed);
}

bool exceeds(QSize size)
{
    // Widened to 64 bits before multiplying: 50000 x 50000 is 2.5 billion, more than an int holds.
    // An invalid size does not exceed the bound.
    return size.isValid() && qint64(size.width()) * size.height() > maxPixels();
}

void allowPicturesOf(qint64 pixels)
{
    g_maxPixels.store(pixels, std::memory_order_relaxed);
    constexpr qint64 kBytesPerPixel = 8; // four channels of 16 bits
    constexpr qint64 kMegabyte = 1024 * 1024;
    // Rounded up to whole megabytes: 33,554,432 pixels give exactly 256, one pixel more gives 257.
    const qint64 megabytes = (pixels * kBytesPerPixel + kMegabyte - 1) / kMegabyte;
    if (megabytes > QImageReader::allocationLimit())
        QImageReader::setAllocationLimit(int(std::min<qint64>(megabytes, std::numeric_limits<int>::max())));
}

PictureRead read(QImageReader &reader, QSize fitInto)
{
    PictureRead picture;
    picture.size = reader.size();
    if (exceeds(picture.size)) {
        picture.tooLarge = true;
        return picture;
    }
    // Only shrinks: 8000 x 4000 into 1000 x 1000 decodes at 1000 x 500, while the returned size
    // stays the header's.
    if (fitInto.isValid() && picture.size.isValid()
        && (picture.size.width() > fitInto.width() || picture.size.height() > fitInto.height()))
        reader.setScaledSize(picture.size.scaled(fitInto, Qt::KeepAspectRatio));
    picture.image = reader.read();
    return picture;
}

PictureRead readFile(const QString &path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return read(reader);
}

PictureRead takeFile(const QString &path)
{
    PictureRead picture = readFile(path);
    // The reader ended with readFile, so it no longer holds the file open.
    QFile::remove(path);
    return picture;
}

PictureRead readData(const QByteArray &bytes)
{
    // Declared before the reader, so that it outlives the reader using it.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    return read(reader);
}

QString sizeText(QSize size)
{
    return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
}

namespace {

// Millions with one decimal: "33.6".
QString millions()
{
    // The decimal sign follows the system's locale: 33.6 or 33,6.
    return QLocale::system().toString(double(maxPixels()) / 1e6, 'f', 1);
}

} // namespace

QString tooLargeMessage(const QString &name, QSize size)
{
    // One arg() call fills all three places, so a "%2" inside the name is left as it is.
    return Bundle::main()
        .localizedString("alert.images.tooLarge.one.message",
                         "\u201c%1\u201d is %2 pixels; pictures up to %3 million pixels can be read.")
        .arg(name, sizeText(size), millions());
}

QString limitText()
{
    return Bundle::main()
        .localizedString("alert.images.tooLarge.limit", "Pictures up to %1 million pixels can be read.")
        .arg(millions());
}

DispatchQueue &readingQueue()
{
    // Ends with the application object, while what its blocks use exists.
    static const auto queue = DispatchQueue::endingWithTheApplication(QStringLiteral("com.troving-tool.picture-reads"));
    return *queue;
}

} // namespace vtt::PictureBound

QString vtt::PictureRead::refusalLine(const QString &what) const
{
    return what + QStringLiteral(" is ") + PictureBound::sizeText(size) + QStringLiteral(" pixels, too large to read");
}
