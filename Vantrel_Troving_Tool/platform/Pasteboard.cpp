#include "platform/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace vtt {

Pasteboard &Pasteboard::general()
{
    static Pasteboard pasteboard;
    return pasteboard;
}

void Pasteboard::writeImage(const QImage &image)
{
    QGuiApplication::clipboard()->setImage(image);
}

void Pasteboard::writeString(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

QImage Pasteboard::image() const
{
    return QGuiApplication::clipboard()->image();
}

QString Pasteboard::string() const
{
    return QGuiApplication::clipboard()->text();
}

} // namespace vtt
