#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QtGlobal>
#include <memory>

class QMimeData;

namespace vtt {

// The desktop's general pasteboard (Qt's clipboard). Main thread only; each
// write replaces what the pasteboard held.
//
// Every copy the person asks for takes the next generation when it starts,
// and its write carries that generation: a write whose copy is no longer
// the newest is dropped. So what arrives late (an image still being drawn
// or loaded) never replaces a copy asked for after it. The writes without a
// generation are copies of their own.
class Pasteboard {
public:
    using Generation = quint64;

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

    Generation m_newest = 0;
};

} // namespace vtt
