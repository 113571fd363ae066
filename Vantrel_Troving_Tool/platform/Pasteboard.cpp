/*
 * Sends clipboard writes through one generation check: the typed writers wrap their value in mime
 * data and hand it to write(), which compares the generation with the newest one and then sets or
 * clears the clipboard. The counter moves when a copy begins and when the clipboard reports a
 * change while no write is running. Reads go straight to the clipboard.
 */
#include "platform/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/NotificationCenter.h"

namespace vtt {

Pasteboard &Pasteboard::general()
{
    static Pasteboard pasteboard;
    return pasteboard;
}

void Pasteboard::watchClipboard()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Connected once per clipboard object: a second connection would post each outside change
    // twice.
    if (!clipboard || clipboard == m_watched)
        return;
    m_watched = clipboard;
    // A copy in flight when anything else writes the clipboard is no longer
    // the newest one.
    QObject::connect(clipboard, &QClipboard::dataChanged, clipboard, [this] {
        if (m_writing)
            return;
        ++m_newest;
        NotificationCenter::defaultCenter().post(didChangeElsewhereNotification);
    });
}

Pasteboard::Generation Pasteboard::beginCopy()
{
    watchClipboard();
    return ++m_newest;
}

bool Pasteboard::write(std::unique_ptr<QMimeData> data, Generation generation)
{
    watchClipboard();
    // After copies 1 and 2 have begun, a late write carrying 1 ends here and its data is freed.
    if (!isNewest(generation))
        return false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Lets the handler tell a change signalled inside this call from one made elsewhere.
    m_writing = true;
    if (data)
        clipboard->setMimeData(data.release());
    else
        clipboard->clear();
    m_writing = false;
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
