#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <optional>

#include "platform/Result.h"

namespace vtt {

// The user's verdict on one recognised item.
struct OCRFeedback {
    enum class Accuracy { inaccurate = 0, accurate = 1 };
    struct MistakeCategory {
        bool recognition = false;
        bool formatting = false;
        bool other = false;
        bool operator==(const MistakeCategory &) const = default;
    };

    QString trovID;
    Accuracy ocrFeedback = Accuracy::accurate;
    std::optional<MistakeCategory> mistakeCategory;
    std::optional<QString> comment;
    bool isFilled = true; // never part of the JSON

    // {"trov_id", "ocr_feedback", ["mistake_category"], ["comment"]} in this order.
    QByteArray encode() const;
    static Result<OCRFeedback> initFromDecoder(const QJsonValue &value);
    static Result<OCRFeedback> initFromData(const QByteArray &json);

    bool operator==(const OCRFeedback &) const = default;
};

} // namespace vtt
