/*
 * Lets the user pick image files, decodes them off the main thread and hands the pictures to a
 * completion on it. chooseImages runs the panel and returns once decoding is queued; loadImages
 * sorts the files into loaded, unreadable and too large. If either of the last two lists has
 * entries, unreadableFilesAlert words a warning that is shown before the completion gets the
 * images. A cancelled panel gives no list at all, while a choice in which no file loads gives an
 * empty one.
 */
#include "capture/ImageFileStorage.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QUrl>

#include "platform/Bundle.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "platform/OpenPanel.h"
#include "platform/PictureBound.h"

namespace vtt {

namespace {

// The most file names an alert lists; the rest are counted.
constexpr qsizetype kListedUnreadableFiles = 10;

QString imageFileText(const char *key, const char *english)
{
    return Bundle::main().localizedString(key, english);
}

std::shared_ptr<DispatchQueue> sharedDecodeQueue()
{
    // Ends with the application object, while what its blocks use exists,
    // not among the static destructors after it.
    static const auto queue = DispatchQueue::endingWithTheApplication(QStringLiteral("com.troving-tool.image-files"));
    return queue;
}

} // namespace

ImageFileStorage::ImageFileStorage(std::shared_ptr<DispatchQueue> decodeQueue)
    : m_decodeQueue(decodeQueue ? std::move(decodeQueue) : sharedDecodeQueue())
{
}

void ImageFileStorage::chooseImages(const Completion &completion)
{
    OpenPanelOptions options;
    options.allowsMultipleSelection = true;
    options.allowedContentTypes = {ContentType::png, ContentType::jpeg, ContentType::tiff, ContentType::bmp,
                                   ContentType::image};
    options.canChooseDirectories = false;

    const OpenPanelResult result = OpenPanel::runModal(options);
    if (result.response != modalResponseOK) {
        if (completion)
            completion(std::nullopt);
        return;
    }
    // A large file takes long to decode: off the main thread, and back.
    m_decodeQueue->async([urls = result.urls, completion] {
        // The capture calls loadImages while the outer block still runs on the decode queue, so
        // the main queue receives only the finished result; a call inside the inner block would
        // decode on the main thread. Neither block captures this object.
        MainQueue::async([loaded = loadImages(urls), completion]() mutable {
            if (loaded.unreadableFiles.isEmpty() && loaded.tooLargeFiles.isEmpty()) {
                if (completion)
                    completion(std::move(loaded.images));
                return;
            }
            // The alert waits for its answer in an event loop of its own:
            // posted, it runs outside this block of the main queue, whose
            // blocks queued after this one would otherwise wait under the
            // alert while later ones ran.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [loaded = std::move(loaded), completion]() mutable {
                    Alerts::runModal(unreadableFilesAlert(loaded.unreadableFiles, !loaded.images.isEmpty(),
                                                          loaded.tooLargeFiles));
                    if (completion)
                        completion(std::move(loaded.images));
                },
                Qt::QueuedConnection);
        });
    });
}

namespace {

// Deeper pictures (16 bits a channel, floating point) become 8 bits a
// channel: what every later step (the store, the upload) expects, at half
// the memory.
QImage atEightBitsAChannel(QImage image)
{
    // The target follows the source: grey stays grey, pictures without alpha become RGB32, and
    // those with it ARGB32, which is not premultiplied. RGBA64, for example, goes from 8 bytes a
    // pixel to 4.
    switch (image.format()) {
    case QImage::Format_Grayscale16:
        return image.convertToFormat(QImage::Format_Grayscale8);
    case QImage::Format_BGR30:
    case QImage::Format_RGB30:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBX32FPx4:
        return image.convertToFormat(QImage::Format_RGB32);
    case QImage::Format_A2BGR30_Premultiplied:
    case QImage::Format_A2RGB30_Premultiplied:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
        return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // Formats not listed pass unchanged, and so does a null image, which loadImages tests for
    // after this call.
    default:
        return image;
    }
}

} // namespace

// Puts each url into exactly one of the three lists, keeping the given order within a list; a url
// given twice is decoded twice.
ImageFileStorage::LoadedImages ImageFileStorage::loadImages(const QList<QUrl> &urls)
{
    LoadedImages loaded;
    for (const QUrl &url : urls) {
        // A url without a last path part, such as one ending in a slash, is named in full.
        const QString name = url.fileName().isEmpty() ? url.toDisplayString() : url.fileName();
        QImage image;
        // A url that is not a local file skips the reader, leaves the image null and is listed as
        // unreadable.
        if (url.isLocalFile()) {
            // Read by content, so a file whose extension lies still loads.
            QImageReader reader(url.toLocalFile());
            reader.setDecideFormatFromContent(true);
            // Applies the orientation stored in the file's metadata, so a photo taken sideways
            // loads upright.
            reader.setAutoTransform(true);
            PictureRead picture = PictureBound::read(reader);
            if (picture.tooLarge) {
                loaded.tooLargeFiles.append({name, picture.size});
                // Keeps the file out of the two lists below, so it is counted once.
                continue;
            }
            image = atEightBitsAChannel(std::move(picture.image));
        }
        if (image.isNull())
            loaded.unreadableFiles.append(name);
        else
            loaded.images.append(std::move(image));
    }
    return loaded;
}

// Needs at least one problem file: with both lists empty it would report 0 files. A single file is
// named in the message itself; several are counted there and listed below it, so 3 unreadable and
// 1 too large give a count of 4.
Alert ImageFileStorage::unreadableFilesAlert(const QStringList &unreadableFiles, bool othersGoOn,
                                             const QList<TooLargeFile> &tooLargeFiles)
{
    Alert alert;
    alert.style = Alert::Style::warning;
    QStringList lines;
    const qsizetype problems = unreadableFiles.size() + tooLargeFiles.size();
    if (problems == 1 && tooLargeFiles.size() == 1) {
        alert.messageText = PictureBound::tooLargeMessage(tooLargeFiles.first().name, tooLargeFiles.first().size);
    } else if (problems == 1) {
        alert.messageText = imageFileText("alert.images.unreadable.one.message", "\u201c%1\u201d could not be read as an image.")
                                .arg(unreadableFiles.first());
    } else {
        alert.messageText = imageFileText("alert.images.unreadable.many.message", "%1 files could not be read as images.")
                                .arg(problems);
        QStringList names = unreadableFiles;
        // Too large files follow the unreadable ones, so they are the first to fall off a long
        // list. Both values go into one arg call, which leaves a "%2" in a file name alone.
        for (const TooLargeFile &file : tooLargeFiles)
            names.append(imageFileText("alert.images.tooLarge.line", "%1 (%2 pixels)")
                             .arg(file.name, PictureBound::sizeText(file.size)));
        lines = names.mid(0, kListedUnreadableFiles);
        // With 12 names the first 10 are shown, followed by "and 2 more".
        if (names.size() > kListedUnreadableFiles)
            lines.append(imageFileText("alert.images.unreadable.more", "and %1 more")
                             .arg(names.size() - kListedUnreadableFiles));
        if (!tooLargeFiles.isEmpty())
            lines.append(PictureBound::limitText());
        // Once joined, the empty entry becomes a blank line between the list and the closing
        // sentence.
        lines.append(QString());
    }
    lines.append(othersGoOn ? imageFileText("alert.images.unreadable.others",
                                            "The images that could be read will be recognised.")
                            : imageFileText("alert.images.unreadable.none", "Choose PNG, JPEG, TIFF or BMP images."));
    alert.informativeText = lines.join(QLatin1Char('\n'));
    alert.buttons = {imageFileText("alert.images.unreadable.buttons.ok", "OK")};
    return alert;
}

} // namespace vtt
