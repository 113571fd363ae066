#pragma once

#include <QImage>
#include <QString>
#include <optional>

namespace vtt {

// One message of the chat tab's conversation about an item.
struct TrovChatMessage {
    enum class MessageType { initial, question, answer };

    QString trovID;                 // the item's id; empty when no item was shown
    MessageType messageType = MessageType::initial;
    std::optional<QString> text;    // the question's text only
    QImage image;                   // the item's original image, initial message only

    bool operator==(const TrovChatMessage &other) const
    {
        return trovID == other.trovID && messageType == other.messageType && text == other.text
            && image == other.image;
    }
};

} // namespace vtt
