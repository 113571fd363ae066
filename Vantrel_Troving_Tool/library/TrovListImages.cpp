/*
 * Gets the pictures for history cells while keeping file decoding off the main thread. An image
 * the item already holds, or one in memory, is answered without a worker; otherwise a settled file
 * is read, converted and scaled on the decode queue and the result returns through the main queue.
 * Requests for a key already being decoded join its list in m_waiting and share the outcome. The
 * worker never touches that table, which has no lock, so loadImage has to be called on the main
 * thread.
 */
#include "library/TrovListImages.h"

#include <QFileInfo>

#include "capture/TrovDataProvider.h"
#include "foundation/AppLogger.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "platform/PictureBound.h"
#include "store/TrovRepository.h"

namespace vtt {

namespace {

// The result is a reference into the given item and lasts only as long as that item. listThumbnail
// leaves the switch by break, so the last return serves it.
const QImage &heldImage(const Trov &trov, ImageDataSource::DownloadImageType type)
{
    switch (type) {
    case ImageDataSource::DownloadImageType::origin: return trov.originImage;
    case ImageDataSource::DownloadImageType::originThumbnail: return trov.originImageThumbnail;
    case ImageDataSource::DownloadImageType::list: return trov.renderedListImage;
    case ImageDataSource::DownloadImageType::listThumbnail: break;
    }
    return trov.renderedListImageThumbnail;
}

Trov withImage(const Trov &trov, ImageDataSource::DownloadImageType type, const QImage &image)
{
    // The caller's item stays as it was. The const_cast below is allowed because it writes to this
    // local copy, which is not const.
    Trov copy = trov;
    const_cast<QImage &>(heldImage(copy, type)) = image;
    return copy;
}

DispatchQueue &decodeQueue()
{
    // Its blocks decode with Qt's image plugins and answer on the main queue.
    static const auto queue = DispatchQueue::endingWithTheApplication(
        QStringLiteral("com.troving-tool.list.image.decode"), DispatchQueue::Kind::Concurrent, 2);
    return *queue;
}

std::shared_ptr<TrovListImageLoading> &sharedSlot()
{
    static std::shared_ptr<TrovListImageLoading> slot;
    return slot;
}

} // namespace

QImage scaledToFit(const QImage &image, QSize box)
{
    // A 400x100 image in a 200x200 box becomes 200x50, and a 50x20 one in 100x100 grows to 100x40.
    // A very thin image can round down to nothing: 1000x1 in 100x100 gives 100x0, which counts as
    // empty, so the original is returned.
    const QSize target = image.size().scaled(box, Qt::KeepAspectRatio);
    if (target.isEmpty() || target == image.size())
        return image;
    return image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Workers hold m_self weakly, so an answer that arrives after the loader is gone finds nothing and
// is dropped. Locking it keeps only the pointer alive, not the loader, so the loader must be
// destroyed on the main thread, where the answers run.
RepositoryListImages::RepositoryListImages(ImageDataSource *images)
    : m_images(images), m_self(std::make_shared<RepositoryListImages *>(this))
{
}

RepositoryListImages::~RepositoryListImages() = default;

ImageDataSource &RepositoryListImages::images() const
{
    return m_images ? *m_images : TrovRepository::shared()->imageDataSource();
}

void RepositoryListImages::loadImage(const Trov &trov, ImageDataSource::DownloadImageType type,
                                     ItemCompletion completion)
{
    // An empty size turns scaling off, and the image is then kept under its plain key.
    loadImage(trov, type, QSize(), std::move(completion));
}

void RepositoryListImages::loadImage(const Trov &trov, ImageDataSource::DownloadImageType type, QSize shownIn,
                                     ItemCompletion completion)
{
    ImageDataSource &cache = images();
    const QString key = ImageDataSource::cacheKey(trov, type);
    // The full image wins over a scaled one: when it is at hand it is delivered unscaled, even if
    // shownIn is set.
    if (!heldImage(trov, type).isNull() || cache.cachedImage(key)) {
        deliverThroughCache(trov, type, std::move(completion));
        return;
    }
    const bool scaled = !shownIn.isEmpty();
    // A 320x120 view adds "@320x120" to the key, so each size is decoded, awaited and remembered
    // separately.
    const QString memoryKey =
        scaled ? key + QStringLiteral("@%1x%2").arg(shownIn.width()).arg(shownIn.height()) : key;
    if (scaled) {
        if (const auto shown = cache.memoryCache().find(memoryKey)) {
            if (completion)
                completion(withImage(trov, type, *shown));
            return;
        }
    }
    const QString file = cache.filePath(key);
    // A file with work still queued is answered by the cache, which knows
    // what the file will hold.
    if (!cache.isFileSettled(key) || !QFileInfo::exists(file)) {
        deliverThroughCache(trov, type, std::move(completion));
        return;
    }
    auto waiting = m_waiting.find(memoryKey);
    if (waiting != m_waiting.end()) {
        waiting->append(std::move(completion));
        return;
    }
    // Entered before the worker starts, so the next request for this key finds the entry and does
    // not decode again.
    m_waiting.insert(memoryKey, {std::move(completion)});
    std::weak_ptr<RepositoryListImages *> weakSelf = m_self;
    decodeQueue().async([weakSelf, file, memoryKey, trov, type, shownIn, scaled] {
        PictureRead picture = PictureBound::readFile(file);
        const bool tooLarge = picture.tooLarge;
        if (tooLarge)
            AppLogger::log(picture.refusalLine(QStringLiteral("image with id: ") + memoryKey), AppLogger::IMAGE_STORAGE);
        QImage decoded = std::move(picture.image);
        // In the form the raster painter draws fastest, and at the size it is
        // shown at, while still off the main thread.
        if (!decoded.isNull() && decoded.format() != QImage::Format_ARGB32_Premultiplied)
            decoded = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (!decoded.isNull() && scaled)
            decoded = scaledToFit(decoded, shownIn);
        MainQueue::async([weakSelf, memoryKey, trov, type, scaled, tooLarge, decoded = std::move(decoded)] {
            const auto self = weakSelf.lock();
            if (!self)
                return;
            RepositoryListImages &owner = **self;
            // Taken out before any completion runs: one that asks for the same key again then
            // starts a new request instead of joining a list that has already been answered.
            const QList<ItemCompletion> completions = owner.m_waiting.take(memoryKey);
            if (!decoded.isNull())
                owner.images().memoryCache().insert(memoryKey, decoded);
            for (const ItemCompletion &done : completions) {
                if (tooLarge) {
                    // The cache would read the same file again: the
                    // placeholder at once.
                    if (done)
                        done(trov);
                } else if (scaled && !decoded.isNull()) {
                    if (done)
                        done(withImage(trov, type, decoded));
                } else {
                    // From memory now; an unreadable file goes the cache's own way.
                    owner.deliverThroughCache(trov, type, done);
                }
            }
        });
    });
}

void RepositoryListImages::deliverThroughCache(const Trov &trov, ImageDataSource::DownloadImageType type,
                                               ItemCompletion completion)
{
    // The wrapper drops the cache's second argument and lets callers pass an empty completion.
    images().loadImage(trov, type, [done = std::move(completion)](const Trov &result, bool) {
        if (done)
            done(result);
    });
}

void RepositoryListImages::renderListImage(const Trov &trov, ItemCompletion completion)
{
    TrovDataProvider::shared()->renderListImage(trov, std::move(completion));
}

std::shared_ptr<TrovListImageLoading> sharedTrovListImages()
{
    std::shared_ptr<TrovListImageLoading> &slot = sharedSlot();
    if (!slot)
        slot = std::make_shared<RepositoryListImages>();
    return slot;
}

// Null empties the slot, and the next sharedTrovListImages call builds a new RepositoryListImages.
void setSharedTrovListImages(std::shared_ptr<TrovListImageLoading> images)
{
    sharedSlot() = std::move(images);
}

} // namespace vtt
