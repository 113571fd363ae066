#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Alerts.h"

namespace vtt {

class DispatchQueue;

// Lets the user pick image files in the open panel and loads them.
class ImageFileStorage {
public:
    // The chosen files are decoded on `decodeQueue` (serial), by default one
    // that every storage shares.
    explicit ImageFileStorage(std::shared_ptr<DispatchQueue> decodeQueue = nullptr);

    // The loaded images after the user confirmed (possibly empty), or nothing
    // after the user cancelled.
    using Completion = std::function<void(std::optional<QList<QImage>>)>;

    // Runs one modal open panel (several PNG, JPEG, TIFF, BMP or other image
    // files, no folders) and calls the completion, when given, exactly once:
    // at once after a cancel, else on the main queue once the chosen files
    // are decoded (off the main thread). Files that do not read as images
    // are left out: an alert names them first, then the others go on in the
    // order of the chosen files. Main thread only.
    void chooseImages(const Completion &completion = {});

    struct TooLargeFile {
        QString name;
        QSize size;
    };
    struct LoadedImages {
        QList<QImage> images;
        // The names of the files that gave no image, in their order.
        QStringList unreadableFiles;
        // The pictures of more than the allowed pixels, in their order.
        QList<TooLargeFile> tooLargeFiles;
    };
    // The images read from the files, in their order, at 8 bits a channel,
    // and the files that could not be read. Whether a picture is read is
    // decided by its pixel count from its header (PictureBound), not by its
    // depth.
    static LoadedImages loadImages(const QList<QUrl> &urls);

    // The alert that names the unreadable files (and the pictures that are
    // too large, with their sizes); `othersGoOn` when some chosen files did
    // give images.
    static Alert unreadableFilesAlert(const QStringList &unreadableFiles, bool othersGoOn,
                                      const QList<TooLargeFile> &tooLargeFiles = {});

private:
    std::shared_ptr<DispatchQueue> m_decodeQueue;
};

} // namespace vtt
