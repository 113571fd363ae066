#pragma once

// The thumbnails the end-to-end services hand out: a picture with a line of
// text on it, so a screenshot tells the items apart.
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

#include "support/LoopbackService.h"

namespace vtt::test::e2e {

inline LoopbackService::Response labelledImage(const QColor &background, const QString &text)
{
    QImage image(320, 120, QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(30);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    LoopbackService::Response answer;
    answer.body = bytes.toStdString();
    answer.contentType = "image/png";
    return answer;
}

} // namespace vtt::test::e2e
