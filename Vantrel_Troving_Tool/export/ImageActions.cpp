#include "export/ImageActions.h"

#include <mutex>

#include "export/ImageExportPresetStorage.h"
#include "export/OpenedFiles.h"
#include "foundation/AppLogger.h"
#include "foundation/ImageEncoding.h"
#include "platform/AtomicFile.h"
#include "platform/FileLocations.h"

namespace vtt {
namespace {

void logSharing(const QString &message)
{
    AppLogger::log(message, AppLogger::SHARING);
}

// Writes the bytes (replacing an earlier file of the action) and opens them.
bool writeAndOpen(const QString &path, const QByteArray &bytes)
{
    const Result<void> written = AtomicFile::write(path, bytes);
    if (!written) {
        logSharing(QStringLiteral("image not written: ") + written.error().description);
        return false;
    }
    OpenedFiles::open(path);
    return true;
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
    if (!active || !render) {
        logSharing(QStringLiteral("no active image export preset"));
        return;
    }
    const QString path = cachesDirectoryURL() + QLatin1Char('/') + renderedImageFileName(active->fileType);
    render(trov, *active, [presets, path, written](const Trov &rendered) {
        if (rendered.renderedScreenshot.isNull())
            return;
        const ImageExportPreset preset = presets->activePreset().value_or(ImageExportPreset());
        const bool tiff = preset.fileType == ImageExportPreset::FileType::tiff;
        const std::optional<QByteArray> bytes = encodedData(
            rendered.renderedScreenshot, tiff ? BitmapFileType::tiff : BitmapFileType::png, 1.0, preset.dpiValue);
        if (!bytes)
            return;
        if (writeAndOpen(path, *bytes) && written)
            written(path);
    });
}

bool writeOriginImageAndOpen(const Trov &trov, const QString &filePath)
{
    if (trov.originImage.isNull())
        return false;
    const std::optional<QByteArray> bytes = encodedData(trov.originImage, BitmapFileType::png, 1.0, 72);
    if (!bytes)
        return false;
    return writeAndOpen(filePath, *bytes);
}

void ClipboardService::copy(const QVariant &value, const std::optional<QString> &type,
                            std::optional<Pasteboard::Generation> copy)
{
    Pasteboard &pasteboard = Pasteboard::general();
    const Pasteboard::Generation generation = copy ? *copy : pasteboard.beginCopy();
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
