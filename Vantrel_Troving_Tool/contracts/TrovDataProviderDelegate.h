#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <functional>
#include <optional>

#include "contracts/ErrorHandling.h"
#include "foundation/DrawnStackV3.h"
#include "foundation/ImageExportPreset.h"
#include "foundation/Trov.h"
#include "foundation/TrovOutputFormatV2.h"
#include "foundation/TrovTimeline.h"
#include "platform/Pasteboard.h"

namespace vtt {

// The receiver of recognised items (the signed-in flow): it stores the item
// and shows it.
class TrovDataProviderDelegate {
public:
    virtual ~TrovDataProviderDelegate() = default;
    // An image (no drawing, tag regular) or a drawing (tag canvas).
    virtual void didRecognizeTrov(const Trov &trov, const std::optional<DrawnStackV3> &drawing,
                                  const TrovTimeline &timeline, RecognitionOperationTag tag) = 0;
    // One item of a batch of chosen images.
    virtual void didRecognizeTrovBatch(const Trov &trov) = 0;
};

// The general pasteboard as the facade writes it: each call replaces what
// the pasteboard held, unless a copy later than `copy` (the generation the
// pasteboard gave the copy when it started) has started meanwhile.
class TrovClipboardWriting {
public:
    virtual ~TrovClipboardWriting() = default;
    virtual void copyText(const QString &text, Pasteboard::Generation copy) = 0;
    virtual void copyImage(const QImage &image, Pasteboard::Generation copy) = 0;
    // Bytes under one MIME type ("image/png", "image/tiff").
    virtual void copyData(const QByteArray &bytes, const QString &mimeType, Pasteboard::Generation copy) = 0;
};

// The image-export preset the user has chosen, if any.
class ActiveImageExportPresetProviding {
public:
    virtual ~ActiveImageExportPresetProviding() = default;
    virtual std::optional<ImageExportPreset> activePreset() const = 0;
};

// Loads an item's original image from the image cache; the completion runs
// once on the main queue with the item, carrying the image when it loaded.
class TrovImageLoading {
public:
    virtual ~TrovImageLoading() = default;
    virtual void loadOriginImage(const Trov &trov, std::function<void(const Trov &)> completion) = 0;
};

// Loads an item's original image from the image cache and writes it to the
// general pasteboard when it could be had and no copy later than `copy` has
// started (nothing is written otherwise).
class TrovOriginImageCopying {
public:
    virtual ~TrovOriginImageCopying() = default;
    virtual void copyOriginImage(const Trov &trov, Pasteboard::Generation copy) = 0;
};

} // namespace vtt
