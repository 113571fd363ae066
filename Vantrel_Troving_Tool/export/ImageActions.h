#pragma once

#include <QImage>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include "contracts/TrovDataProviderDelegate.h"
#include "foundation/ImageExportPreset.h"
#include "foundation/Trov.h"
#include "platform/Pasteboard.h"

namespace vtt {

// The user's Downloads and Caches folders, each found once per run.
QString downloadsDirectoryURL();
QString cachesDirectoryURL();

// The file names the image actions write into the Caches folder.
QString renderedImageFileName(ImageExportPreset::FileType fileType); // "rendered_image.png" or ".tiff"
inline const QString originImageFileName = QStringLiteral("origin_image.png");

// Renders an item with a preset; the completion gets a copy of the item
// whose renderedScreenshot holds the image (null when the render failed).
using ScreenshotRendering =
    std::function<void(const Trov &trov, const ImageExportPreset &preset, std::function<void(const Trov &)> completion)>;

// The open-rendered-image action: the item rendered with the active preset
// (`render`; the recognition facade's high-priority render in use, see
// capture/TrovImageOpening.h), written as "rendered_image.png" or ".tiff"
// into the Caches folder (the name follows the preset active when the action
// starts; encoding and resolution the one active when the image arrives) and
// opened in the desktop's default application. A failed render or encoding
// writes and opens nothing. `written` hears the path on the main queue once
// the file is written and handed to the desktop.
void renderTrovImageAndOpen(const Trov &trov, const ScreenshotRendering &render,
                            std::shared_ptr<const ActiveImageExportPresetProviding> presets,
                            std::function<void(const QString &path)> written = {});

// The open-original-image action: the item's original image as PNG at
// 72 dpi at `filePath`, then opened. Nothing without an original image.
// Encoded and written off the main thread, in the order asked for; `done`
// hears on the main queue whether the file was written (and opened).
void writeOriginImageAndOpen(const Trov &trov, const QString &filePath,
                             std::function<void(bool written)> done = {});

// The one writer of the general pasteboard: a text, an image, or bytes
// under a MIME type. Whatever the pasteboard held is gone afterwards; a
// value of another kind, or bytes without a type, leave it empty. A value
// that arrives for a copy started earlier (`copy`, taken from the
// pasteboard when it started) is written only while no later copy has
// started; without one the value is a copy of its own.
class ClipboardService {
public:
    ClipboardService() = delete;
    static void copy(const QVariant &value, const std::optional<QString> &type = std::nullopt,
                     std::optional<Pasteboard::Generation> copy = std::nullopt);
};

} // namespace vtt
