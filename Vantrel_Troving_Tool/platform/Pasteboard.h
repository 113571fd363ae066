#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QtGlobal>
#include <memory>

class QClipboard;
class QMimeData;

namespace vtt {

// The desktop's general pasteboard (Qt's clipboard). Main thread only; each
// write replaces what the pasteboard held.
//
// Every copy the person asks for takes the next generation when it starts,
// and its write carries that generation: a write whose copy is no longer
// the newest is dropped. So what arrives late (an image still being drawn
// or loaded) never replaces a copy asked for after it. The writes without a
// generation are copies of their own. Any other change of the clipboard (a
// Ctrl+C in a text field of ours, a copy in another program) counts as a
// newer copy too: the toolkit reports it as a change that is none of our
// writes (on X11 the change of our own write is reported inside the write).
class Pasteboard {
public:
    using Generation = quint64;

    // Posted on the default notification centre, on the main thread with no
    // object, when the clipboard changed through none of these writes: it
    // no longer holds what the application last put there.
    static inline const QString didChangeElsewhereNotification = QStringLiteral("pasteboardDidChangeElsewhere");

    static Pasteboard &general();

    // Starts a copy: from now on, writes of every earlier one are dropped.
    Generation beginCopy();
    bool isNewest(Generation generation) const { return generation == m_newest; }

    // Replaces the contents with `data` (empties them without) while
    // `generation` is the newest; true when written.
    bool write(std::unique_ptr<QMimeData> data, Generation generation);
    bool writeImage(const QImage &image, Generation generation);
    bool writeString(const QString &text, Generation generation);
    // Bytes under one MIME type ("image/png", "image/tiff").
    bool writeData(const QByteArray &bytes, const QString &mimeType, Generation generation);

    void writeImage(const QImage &image) { writeImage(image, beginCopy()); }
    void writeString(const QString &text) { writeString(text, beginCopy()); }

    QImage image() const;
    QString string() const;

private:
    Pasteboard() = default;
    // Hears the changes of the application's clipboard from now on.
    void watchClipboard();

    Generation m_newest = 0;
    QPointer<QClipboard> m_watched;
    bool m_writing = false;
};

} // namespace vtt
