#pragma once

#include <QHash>
#include <QImage>
#include <QSize>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "foundation/Trov.h"
#include "store/ImageDataSource.h"

namespace vtt {

class DispatchQueue;

// How a history cell gets its images: from the image cache, or for an item
// that exists only on this machine from the renderer. Completions run on the
// main thread with a copy of the item carrying what could be had.
class TrovListImageLoading {
public:
    using ItemCompletion = std::function<void(const Trov &trov)>;
    virtual ~TrovListImageLoading() = default;
    virtual void loadImage(const Trov &trov, ImageDataSource::DownloadImageType type, ItemCompletion completion) = 0;
    // The image as a view of the given size shows it (scaled to fit, aspect
    // kept); a loader that cannot scale hands over the image as it is.
    virtual void loadImage(const Trov &trov, ImageDataSource::DownloadImageType type, QSize shownIn,
                           ItemCompletion completion)
    {
        (void)shownIn;
        loadImage(trov, type, std::move(completion));
    }
    // The item's list image rendered here (a high-priority render task).
    virtual void renderListImage(const Trov &trov, ItemCompletion completion) = 0;
};

// The image cache of the shared repository, with one change: an image that
// is neither held nor in memory but waits in its file is decoded on a
// worker thread, then put into the memory cache and delivered on the main
// thread through the cache (so scrolling never decodes files on the main
// thread). One decode per key at a time; later requests wait for it.
// Asked for the size it is shown at, the image is also scaled on the worker
// (as the view would scale it) and kept in memory at that size alone.
class RepositoryListImages final : public TrovListImageLoading {
public:
    // `images` null: the shared repository's image cache at each call.
    explicit RepositoryListImages(ImageDataSource *images = nullptr);
    ~RepositoryListImages() override;

    void loadImage(const Trov &trov, ImageDataSource::DownloadImageType type, ItemCompletion completion) override;
    void loadImage(const Trov &trov, ImageDataSource::DownloadImageType type, QSize shownIn,
                   ItemCompletion completion) override;
    void renderListImage(const Trov &trov, ItemCompletion completion) override;

    int decodesInFlight() const { return static_cast<int>(m_waiting.size()); }

private:
    ImageDataSource &images() const;
    void deliverThroughCache(const Trov &trov, ImageDataSource::DownloadImageType type, ItemCompletion completion);
    ImageDataSource *m_images;
    std::shared_ptr<RepositoryListImages *> m_self;
    QHash<QString, QList<ItemCompletion>> m_waiting;
};

// The image scaled, aspect kept, to fit the box as a list image view shows
// it (smoothly); the image itself when it already has that size.
QImage scaledToFit(const QImage &image, QSize box);

// The loader history cells use (created on first use); tests replace it.
std::shared_ptr<TrovListImageLoading> sharedTrovListImages();
void setSharedTrovListImages(std::shared_ptr<TrovListImageLoading> images);

} // namespace vtt
