#include "platform/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace vtt {

Pasteboard &Pasteboard::general()
{
    static Pasteboard pasteboard;
    return pasteboard;
}

Pasteboard::Generation Pasteboard::beginCopy()
{
    return ++m_newest;
}

bool Pasteboard::write(std::unique_ptr<QMimeData> data, Generation generation)
{
    if (!isNewest(generation))
        return false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (data)
        clipboard->setMimeData(data.release());
    else
        clipboard->clear();
    return true;
}

bool Pasteboard::writeImage(const QImage &image, Generation generation)
{
    auto data = std::make_unique<QMimeData>();
    data->setImageData(image);
    return write(std::move(data), generation);
}

bool Pasteboard::writeString(const QString &text, Generation generation)
{
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    return write(std::move(data), generation);
}

bool Pasteboard::writeData(const QByteArray &bytes, const QString &mimeType, Generation generation)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(mimeType, bytes);
    return write(std::move(data), generation);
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
