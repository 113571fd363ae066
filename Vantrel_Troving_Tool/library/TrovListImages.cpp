#include "library/TrovListImages.h"

#include <QFileInfo>
#include <QImageReader>

#include "capture/TrovDataProvider.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "store/TrovRepository.h"

namespace vtt {

namespace {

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

DispatchQueue &decodeQueue()
{
    static DispatchQueue queue(QStringLiteral("com.troving-tool.list.image.decode"), DispatchQueue::Kind::Concurrent, 2);
    return queue;
}

std::shared_ptr<TrovListImageLoading> &sharedSlot()
{
    static std::shared_ptr<TrovListImageLoading> slot;
    return slot;
}

} // namespace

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
    ImageDataSource &cache = images();
    const QString key = ImageDataSource::cacheKey(trov, type);
    auto deliverThroughCache = [&cache, trov, type](ItemCompletion done) {
        cache.loadImage(trov, type, [done = std::move(done)](const Trov &result, bool) {
            if (done)
                done(result);
        });
    };
    if (!heldImage(trov, type).isNull() || cache.cachedImage(key)) {
        deliverThroughCache(std::move(completion));
        return;
    }
    const QString file = cache.filePath(key);
    if (!QFileInfo::exists(file)) {
        deliverThroughCache(std::move(completion));
        return;
    }
    auto waiting = m_waiting.find(key);
    if (waiting != m_waiting.end()) {
        waiting->append(std::move(completion));
        return;
    }
    m_waiting.insert(key, {std::move(completion)});
    std::weak_ptr<RepositoryListImages *> weakSelf = m_self;
    decodeQueue().async([weakSelf, file, key, trov, type] {
        QImageReader reader(file);
        reader.setDecideFormatFromContent(true);
        QImage decoded = reader.read();
        // In the form the raster painter draws fastest, while still off the
        // main thread.
        if (!decoded.isNull() && decoded.format() != QImage::Format_ARGB32_Premultiplied)
            decoded = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        MainQueue::async([weakSelf, key, trov, type, decoded = std::move(decoded)] {
            const auto self = weakSelf.lock();
            if (!self)
                return;
            RepositoryListImages &owner = **self;
            const QList<ItemCompletion> completions = owner.m_waiting.take(key);
            ImageDataSource &cache = owner.images();
            if (!decoded.isNull())
                cache.memoryCache().insert(key, decoded);
            // From memory now; an unreadable file goes the cache's own way.
            for (const ItemCompletion &done : completions)
                cache.loadImage(trov, type, [done](const Trov &result, bool) {
                    if (done)
                        done(result);
                });
        });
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

void setSharedTrovListImages(std::shared_ptr<TrovListImageLoading> images)
{
    sharedSlot() = std::move(images);
}

} // namespace vtt
