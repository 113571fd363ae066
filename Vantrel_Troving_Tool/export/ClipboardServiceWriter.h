#pragma once

#include <QVariant>

#include "contracts/TrovDataProviderDelegate.h"
#include "export/ImageActions.h"

namespace vtt {

// The recognition facade's pasteboard writes, made through the one writer
// of the general pasteboard. The composition root gives it to the shared
// data provider.
class ClipboardServiceWriter final : public TrovClipboardWriting {
public:
    void copyText(const QString &text) override { ClipboardService::copy(text); }
    void copyImage(const QImage &image) override { ClipboardService::copy(image); }
    void copyData(const QByteArray &bytes, const QString &mimeType) override { ClipboardService::copy(bytes, mimeType); }
};

} // namespace vtt
