#include "capture/ImageFileStorage.h"

#include <QImageReader>
#include <QUrl>

#include "platform/OpenPanel.h"

namespace vtt {

void ImageFileStorage::chooseImages(const Completion &completion)
{
    OpenPanelOptions options;
    options.allowsMultipleSelection = true;
    options.allowedContentTypes = {ContentType::png, ContentType::jpeg, ContentType::tiff, ContentType::bmp,
                                   ContentType::image};
    options.canChooseDirectories = false;

    const OpenPanelResult result = OpenPanel::runModal(options);
    if (!completion)
        return;
    if (result.response == modalResponseOK)
        completion(loadImages(result.urls));
    else
        completion(std::nullopt);
}

QList<QImage> ImageFileStorage::loadImages(const QList<QUrl> &urls)
{
    QList<QImage> images;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        // Read by content, so a file whose extension lies still loads.
        QImageReader reader(url.toLocalFile());
        reader.setDecideFormatFromContent(true);
        reader.setAutoTransform(true);
        QImage image = reader.read();
        if (!image.isNull())
            images.append(std::move(image));
    }
    return images;
}

} // namespace vtt
