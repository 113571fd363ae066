/*
 * Opens item images on the desktop and fills the pasteboard. Both image actions end in
 * encodeWriteAndOpen, which encodes and writes on one background queue, then returns to the main
 * queue to open the file and report. The rendered image goes under a fixed name into the Caches
 * folder, so a later one replaces it, while the original goes to the caller's path. Pasteboard
 * copies use neither queue here: the kind of the value decides how it is written.
 */
#include "export/ImageActions.h"

#include <mutex>

#include "export/ImageExportPresetStorage.h"
#include "export/OpenedFiles.h"
#include "foundation/AppLogger.h"
#include "foundation/ImageEncoding.h"
#include "platform/AtomicFile.h"
#include "platform/DispatchQueue.h"
#include "platform/FileLocations.h"
#include "platform/MainQueue.h"

namespace vtt {
namespace {

void logSharing(const QString &message)
{
    AppLogger::log(message, AppLogger::SHARING);
}

// Encoding a large picture takes seconds: the files to open are encoded
// and written on a queue of their own, one after the other in the order
// the actions asked for them, and opened from the main queue once written.
DispatchQueue &openedImagesQueue()
{
    // Ends with the application object, while what its blocks use exists.
    static const auto queue = DispatchQueue::endingWithTheApplication(QStringLiteral("com.troving-tool.opened-images"));
    return *queue;
}

// Encodes the image, writes it (replacing an earlier file of the action)
// and opens it; `done` hears on the main queue whether it was written.
void encodeWriteAndOpen(QImage image, BitmapFileType type, double dpi, QString path,
                        std::function<void(bool written)> done)
{
    // The block owns the picture, the path and the callback, so the caller may return before it
    // runs. It has to be mutable, as it clears the image and moves the other two on.
    openedImagesQueue().async([image = std::move(image), type, dpi, path = std::move(path),
                               done = std::move(done)]() mutable {
        const std::optional<QByteArray> bytes = encodedData(image, type, 1.0, dpi);
        image = QImage(); // the picture's memory goes before the write
        bool written = false;
        if (!bytes) {
            logSharing(QStringLiteral("image not encoded"));
        } else if (const Result<void> result = AtomicFile::write(path, *bytes); !result) {
            logSharing(QStringLiteral("image not written: ") + result.error().description);
        } else {
            written = true;
        }
        // Failures come this way too, so `done` hears false on the main queue; when it hears true,
        // the file has already been passed to OpenedFiles.
        MainQueue::async([path = std::move(path), done = std::move(done), written] {
            if (written)
                OpenedFiles::open(path);
            if (done)
                done(written);
        });
    });
}

} // namespace

QString downloadsDirectoryURL()
{
    static std::once_flag once;
    static QString path;
    std::call_once(once, [] { path = FileLocations::downloadsDirectory(); });
    return path;
}

QString cachesDirectoryURL()
{
    static std::once_flag once;
    static QString path;
    std::call_once(once, [] { path = FileLocations::cachesDirectory(); });
    return path;
}

QString renderedImageFileName(ImageExportPreset::FileType fileType)
{
    return fileType == ImageExportPreset::FileType::tiff ? QStringLiteral("rendered_image.tiff")
                                                         : QStringLiteral("rendered_image.png");
}

void renderTrovImageAndOpen(const Trov &trov, const ScreenshotRendering &render,
                            std::shared_ptr<const ActiveImageExportPresetProviding> presets,
                            std::function<void(const QString &path)> written)
{
    const std::optional<ImageExportPreset> active = presets ? presets->activePreset() : std::nullopt;
    // Without a provider, an active preset or a render function the action ends here, and
    // `written` is not called.
    if (!active || !render) {
        logSharing(QStringLiteral("no active image export preset"));
        return;
    }
    const QString path = cachesDirectoryURL() + QLatin1Char('/') + renderedImageFileName(active->fileType);
    // The completion shares ownership of the provider, because it asks it again after the render,
    // when the caller may have let go of it.
    render(trov, *active, [presets, path, written](const Trov &rendered) {
        if (rendered.renderedScreenshot.isNull())
            return;
        // Should no preset be active by now, a default-constructed one stands in and the finished
        // image is still written.
        const ImageExportPreset preset = presets->activePreset().value_or(ImageExportPreset());
        const bool tiff = preset.fileType == ImageExportPreset::FileType::tiff;
        encodeWriteAndOpen(rendered.renderedScreenshot, tiff ? BitmapFileType::tiff : BitmapFileType::png,
                           preset.dpiValue, path, [path, written](bool done) {
                               if (done && written)
                                   written(path);
                           });
    });
}

void writeOriginImageAndOpen(const Trov &trov, const QString &filePath, std::function<void(bool written)> done)
{
    // Here `done` runs inside the call itself, before the function returns, and not through the
    // queues.
    if (trov.originImage.isNull()) {
        if (done)
            done(false);
        return;
    }
    encodeWriteAndOpen(trov.originImage, BitmapFileType::png, 72, filePath, std::move(done));
}

void ClipboardService::copy(const QVariant &value, const std::optional<QString> &type,
                            std::optional<Pasteboard::Generation> copy)
{
    Pasteboard &pasteboard = Pasteboard::general();
    // If copy A starts and then copy B, a late value for A still carries A's older generation and
    // so cannot pass for part of B.
    const Pasteboard::Generation generation = copy ? *copy : pasteboard.beginCopy();
    // Only the exact kind counts and nothing is converted: a number, for instance, is not turned
    // into text but ends in the empty write below.
    switch (value.metaType().id()) {
    case QMetaType::QString:
        pasteboard.writeString(value.toString(), generation);
        return;
    case QMetaType::QImage:
        pasteboard.writeImage(value.value<QImage>(), generation);
        return;
    case QMetaType::QByteArray:
        if (type && !type->isEmpty()) {
            pasteboard.writeData(value.toByteArray(), *type, generation);
            return;
        }
        break;
    default:
        break;
    }
    pasteboard.write(nullptr, generation);
}

} // namespace vtt
