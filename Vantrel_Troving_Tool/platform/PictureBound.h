#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"

class QImageReader;

namespace vtt {

// A picture read from outside the application: a file, copied data, a
// download.
struct PictureRead {
    // Null when the picture was refused or the data held none.
    QImage image;
    // The size the header gives; invalid when it gives none (no picture).
    QSize size;
    // Refused by its header: more pixels than the bound.
    bool tooLarge = false;

    // The log line of a refused picture: "<what> is 8000 x 7000 pixels, too
    // large to read".
    QString refusalLine(const QString &what) const;
};

// One bound of pixels for every picture read from outside, checked from the
// size the picture's header gives before anything is decoded: the header is
// what bounds memory (a PNG decodes at its full size even when a smaller
// one is asked for). Every reader on every thread reads through here.
namespace PictureBound {

// What an 8-bit picture reached under the image reader's default
// allocation limit (128 MB at 4 bytes a pixel): 33,554,432 pixels.
inline constexpr qint64 kDefaultMaxPixels = qint64(128) * 1024 * 1024 / 4;

// The bound in force.
qint64 maxPixels();
bool exceeds(QSize size);

// Sets the bound for every reader and raises the image reader's
// process-wide allocation limit so that a picture of `maxPixels` decodes at
// 8 bytes a pixel (16 bits a channel). Called once at start, before any
// picture is read (the limit is shared by every reader on every thread, so
// it is never changed around one read); tests lower the bound.
void allowPicturesOf(qint64 maxPixels = kDefaultMaxPixels);

// Decodes the picture `reader` is set up for (its device or file, format
// and orientation as the caller set them) once the size its header gives
// is within the bound; a valid `fitInto` decodes a larger picture straight
// at the size that fits into it (aspect kept). A header that gives no size
// is decoded under the allocation limit alone.
PictureRead read(QImageReader &reader, QSize fitInto = {});
// A file's or bytes' picture, its format found from the content.
PictureRead readFile(const QString &path);
PictureRead readData(const QByteArray &bytes);
// readFile, then the file removed, whatever it held (a capture handed over
// in a file is not kept a moment longer).
PictureRead takeFile(const QString &path);

// "“name” is 8000 x 7000 pixels; pictures up to 33.6 million pixels can be
// read." (texts "alert.images.tooLarge.*" of Localizable.json).
QString tooLargeMessage(const QString &name, QSize size);
// "Pictures up to 33.6 million pixels can be read."
QString limitText();
// "8000 x 7000"
QString sizeText(QSize size);

// The serial queue that reads pictures from files and copied data off the
// main thread.
DispatchQueue &readingQueue();

// Runs `work` on the reading queue and hands its result to `done` on the
// main queue, in the order the reads were asked for; `done` is dropped
// when `context` is gone by then (its window or request is no more).
template <typename Result>
void offMainThread(QObject *context, std::function<Result()> work, std::function<void(Result)> done)
{
    QPointer<QObject> alive(context);
    readingQueue().async([alive, work = std::move(work), done = std::move(done)] {
        auto result = std::make_shared<Result>(work());
        MainQueue::async([alive, result, done] {
            if (alive)
                done(std::move(*result));
        });
    });
}

} // namespace PictureBound
} // namespace vtt
