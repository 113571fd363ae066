#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/Trov.h"
#include "platform/HttpSession.h"
#include "store/ImageMemoryCache.h"

namespace vtt {

// The images of items: held by the item, in memory, in a file of the image
// folder, or downloaded once per key from the address the service gave.
// Main thread only; downloads answer on the main queue.
class ImageDataSource {
public:
    enum class DownloadImageType { origin, originThumbnail, list, listThumbnail };
    // The item (a copy holding the image when one could be had) and a flag
    // that is always true.
    using Completion = std::function<void(const Trov &trov, bool done)>;
    using DownloadCompletion = std::function<void(const std::optional<QImage> &image, const QString &key,
                                                  DownloadImageType type, const Trov &trov)>;

    static inline const QString didLoadImageNotification = QStringLiteral("DidLoadImageForTrovsNotification");
    static inline const QString resultSuffix = QStringLiteral("-result");

    struct DownloadingAction {
        QString id; // the cache key
        Trov trov;
        std::shared_ptr<HttpTask> request;
        quint64 serial = 0; // tells a replaced download's late answer apart
    };

    // Downloads go through `session` (shared, not owned): by default the
    // service client's anonymous one, which carries no token.
    explicit ImageDataSource(HttpSession *session = nullptr);
    ~ImageDataSource();
    ImageDataSource(const ImageDataSource &) = delete;
    ImageDataSource &operator=(const ImageDataSource &) = delete;

    // Caches/<bundle id>/Images.
    const QString &imagesDirectory() const;

    // Writes and caches the original, list and result images a new item holds.
    void saveImages(const Trov &trov);
    // Answers at once when the image is at hand or cannot be had; otherwise
    // once the download for the key ends. Every answer for a key answers all
    // completions waiting under it, in order. An absent completion still
    // fills the caches.
    void loadImage(const Trov &trov, DownloadImageType type, Completion completion = {});
    // The given kinds' files and memory entries; an empty list means all four.
    void deleteImages(const Trov &trov, const QList<DownloadImageType> &types = {});
    // Removes the folder with everything in it, empties the memory cache and
    // makes the folder again.
    void removeAllImages();

    void createImagesDirectoryIfNeeded();
    // PNG data at 72 dpi written under the name (replacing a file of that
    // name); nothing when the image gives no data.
    void writeImage(const QImage &image, const QString &name, double compressionFactor);
    bool deleteImageFile(const QString &name);
    void addCompletion(const QString &key, Completion completion);
    void callCompletions(const QString &key, const Trov &trov);
    void downloadImage(const QUrl &url, const Trov &trov, DownloadImageType type, DownloadCompletion completion);
    bool shouldDownload(const QString &key, const Trov &trov, DownloadImageType type) const;
    void cancelDownload(const QString &key);
    void removeDownloadingAction(const QString &key);

    static QString suffix(DownloadImageType type);
    static QString cacheKey(const Trov &trov, DownloadImageType type);
    // The file of a cache key in the image folder.
    QString filePath(const QString &name) const;

    const QHash<QString, DownloadingAction> &downloadingActions() const { return m_downloadingActions; }
    std::optional<QImage> cachedImage(const QString &key) const;
    // The images held in memory (16 MB, least recently used out).
    ImageMemoryCache &memoryCache() { return m_cache; }
    qsizetype waitingCount(const QString &key) const { return m_completions.value(key).size(); }

private:
    void didDownloadImage(const std::optional<QImage> &image, const QString &key, DownloadImageType type,
                          const Trov &trov);
    void handleDownloadResponse(const HttpDataResponse &response, const QString &key, quint64 serial,
                                DownloadImageType type, const Trov &trov, const DownloadCompletion &completion);
    void postImageLoaded(const QString &key, const Trov &trov);
    // The copy of the item that holds the image (for the original also its size).
    static Trov withImage(const Trov &trov, DownloadImageType type, const std::optional<QImage> &image);
    void deliver(const QString &key, const Trov &trov, DownloadImageType type, const std::optional<QImage> &image);

    HttpSession *m_session;
    QHash<QString, DownloadingAction> m_downloadingActions;
    QHash<QString, QList<Completion>> m_completions;
    ImageMemoryCache m_cache;
    mutable QString m_imagesDirectory;
    quint64 m_nextSerial = 0;
    std::shared_ptr<ImageDataSource *> m_self;
};

} // namespace vtt
