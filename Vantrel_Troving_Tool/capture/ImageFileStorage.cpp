#include "capture/ImageFileStorage.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QUrl>

#include "platform/Bundle.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "platform/OpenPanel.h"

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
    static const auto queue = [] {
        auto made = std::make_shared<DispatchQueue>(QStringLiteral("com.troving-tool.image-files"));
        made->finishWithTheApplication();
        return made;
    }();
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
        MainQueue::async([loaded = loadImages(urls), completion]() mutable {
            if (loaded.unreadableFiles.isEmpty()) {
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
                    Alerts::runModal(unreadableFilesAlert(loaded.unreadableFiles, !loaded.images.isEmpty()));
                    if (completion)
                        completion(std::move(loaded.images));
                },
                Qt::QueuedConnection);
        });
    });
}

ImageFileStorage::LoadedImages ImageFileStorage::loadImages(const QList<QUrl> &urls)
{
    LoadedImages loaded;
    for (const QUrl &url : urls) {
        QImage image;
        if (url.isLocalFile()) {
            // Read by content, so a file whose extension lies still loads.
            QImageReader reader(url.toLocalFile());
            reader.setDecideFormatFromContent(true);
            reader.setAutoTransform(true);
            image = reader.read();
        }
        if (image.isNull())
            loaded.unreadableFiles.append(url.fileName().isEmpty() ? url.toDisplayString() : url.fileName());
        else
            loaded.images.append(std::move(image));
    }
    return loaded;
}

Alert ImageFileStorage::unreadableFilesAlert(const QStringList &unreadableFiles, bool othersGoOn)
{
    Alert alert;
    alert.style = Alert::Style::warning;
    QStringList lines;
    if (unreadableFiles.size() == 1) {
        alert.messageText = imageFileText("alert.images.unreadable.one.message", "\u201c%1\u201d could not be read as an image.")
                                .arg(unreadableFiles.first());
    } else {
        alert.messageText = imageFileText("alert.images.unreadable.many.message", "%1 files could not be read as images.")
                                .arg(unreadableFiles.size());
        lines = unreadableFiles.mid(0, kListedUnreadableFiles);
        if (unreadableFiles.size() > kListedUnreadableFiles)
            lines.append(imageFileText("alert.images.unreadable.more", "and %1 more")
                             .arg(unreadableFiles.size() - kListedUnreadableFiles));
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
