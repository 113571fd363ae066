#pragma once

#include <QImage>
#include <QList>
#include <QUrl>
#include <functional>
#include <optional>

namespace vtt {

// Lets the user pick image files in the open panel and loads them.
class ImageFileStorage {
public:
    // The loaded images after the user confirmed (possibly empty), or nothing
    // after the user cancelled.
    using Completion = std::function<void(std::optional<QList<QImage>>)>;

    // Runs one modal open panel (several PNG, JPEG, TIFF, BMP or other image
    // files, no folders) and calls the completion, when given, exactly once.
    // Files that do not read as images are left out silently; the others
    // keep the order of the chosen files. Main thread only.
    void chooseImages(const Completion &completion = {});

    // The images read from the files, in their order; unreadable ones skipped.
    static QList<QImage> loadImages(const QList<QUrl> &urls);
};

} // namespace vtt
