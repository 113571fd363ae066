#pragma once

#include <QVariant>

#include "contracts/TrovDataProviderDelegate.h"
#include "export/ImageActions.h"

namespace vtt {

// The recognition facade's pasteboard writes, made through the one writer
// of the general pasteboard (the facade's own unless a test replaces it).
class ClipboardServiceWriter final : public TrovClipboardWriting {
public:
    void copyText(const QString &text, Pasteboard::Generation copy) override
    {
        ClipboardService::copy(text, std::nullopt, copy);
    }
    void copyImage(const QImage &image, Pasteboard::Generation copy) override
    {
        ClipboardService::copy(image, std::nullopt, copy);
    }
    void copyData(const QByteArray &bytes, const QString &mimeType, Pasteboard::Generation copy) override
    {
        ClipboardService::copy(bytes, mimeType, copy);
    }
};

} // namespace vtt
