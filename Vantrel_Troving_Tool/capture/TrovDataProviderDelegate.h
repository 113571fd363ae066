#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <functional>
#include <optional>

#include "analytics/VantrelAnalytics.h"
#include "contracts/ErrorHandling.h"
#include "capture/DrawnStackV3.h"
#include "capture/TrovTimeline.h"
#include "export/ImageExportPreset.h"
#include "foundation/Trov.h"
#include "foundation/TrovOutputFormatV2.h"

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
// the pasteboard held.
class TrovClipboardWriting {
public:
    virtual ~TrovClipboardWriting() = default;
    virtual void copyText(const QString &text) = 0;
    virtual void copyImage(const QImage &image) = 0;
    // Bytes under one MIME type ("image/png", "image/tiff").
    virtual void copyData(const QByteArray &bytes, const QString &mimeType) = 0;
};

// The system clipboard through Qt.
class SystemClipboardWriter final : public TrovClipboardWriting {
public:
    void copyText(const QString &text) override;
    void copyImage(const QImage &image) override;
    void copyData(const QByteArray &bytes, const QString &mimeType) override;
};

// What the facade records for analytics: the create-item event with its
// timings, and the format (and source tab) of the latest copy.
class TrovAnalyticsRecording {
public:
    virtual ~TrovAnalyticsRecording() = default;
    virtual void trackCreateTrov(const TrovTimeline &timeline, const Trov &trov) = 0;
    virtual void setPreSelection(const TrovOutputFormatV2 &format,
                                 std::optional<VantrelAnalytics::SourceTab> source) = 0;
};

// The shared analytics facade.
class SharedAnalyticsRecorder final : public TrovAnalyticsRecording {
public:
    void trackCreateTrov(const TrovTimeline &timeline, const Trov &trov) override;
    void setPreSelection(const TrovOutputFormatV2 &format, std::optional<VantrelAnalytics::SourceTab> source) override;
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

} // namespace vtt
