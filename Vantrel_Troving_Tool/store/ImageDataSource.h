#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/Trov.h"
#include "platform/HttpSession.h"
#include "store/ImageMemoryCache.h"

namespace vtt {

class DispatchQueue;

// The images of items: held by the item, in memory, in a file of the image
// folder, or downloaded once per key from the address the service gave.
// Main thread only; downloads answer on the main queue. The files are
// encoded, written and removed on one serial queue, in the order they were
// asked for; until a name's work has run, reads of that name answer as the
// file will then be (the image written, or none after a delete or a
// removal of the folder).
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
    // service client's anonymous one, which carries no token. The files'
    // work goes to `fileQueue` (serial), by default one of its own.
    explicit ImageDataSource(HttpSession *session = nullptr, std::shared_ptr<DispatchQueue> fileQueue = nullptr);
    ~ImageDataSource();
    ImageDataSource(const ImageDataSource &) = delete;
    ImageDataSource &operator=(const ImageDataSource &) = delete;

    // Caches/<bundle id>/Images.
    const QString &imagesDirectory() const;

    // Caches the original, list and result images a new item holds and
    // queues their files' writes.
    void saveImages(const Trov &trov);
    // Answers at once when the image is at hand or cannot be had; otherwise
    // once the download for the key ends. Every answer for a key answers all
    // completions waiting under it, in order. An absent completion still
    // fills the caches.
    void loadImage(const Trov &trov, DownloadImageType type, Completion completion = {});
    // The given kinds' files and memory entries; an empty list means all four.
    void deleteImages(const Trov &trov, const QList<DownloadImageType> &types = {});
    // Empties the memory cache, drops the writes still queued and queues the
    // removal of the folder with everything in it (after the write under
    // way, if any) and its making again: no file asked for before lands
    // after it.
    void removeAllImages();

    void createImagesDirectoryIfNeeded();
    // Queues the PNG data at 72 dpi written under the name (replacing a file
    // of that name); nothing is written when the image gives no data.
    void writeImage(const QImage &image, const QString &name, double compressionFactor);
    // Removes the file now: what the file queue runs for a delete (callers
    // go through deleteImages, which keeps the order of a name's work).
    bool deleteImageFile(const QString &name) const;
    // False while work on the file of this name (or a removal of the
    // folder) is queued: the folder does not show yet what was asked.
    bool isFileSettled(const QString &name) const;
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
    // Reads and decodes the file of the key on the file queue, after the
    // work queued for it; the completions hear it on the main queue, or, for
    // no file, what the download gives.
    void readStoredImage(const QString &key, const Trov &trov, DownloadImageType type);
    void storedImageRead(const QString &key, DownloadImageType type, quint64 generation,
                         const std::optional<QImage> &stored);
    // No file to read: downloads the image, or answers without one.
    void loadWithoutFile(const QString &key, const Trov &trov, DownloadImageType type);
    // Queues `work` for the file of the name; `image` is what the file holds
    // after it (null: no file).
    void queueFileWork(const QString &name, const QImage &image, std::function<void()> work);
    void fileWorkDone(const QString &name, quint64 serial);

    HttpSession *m_session;
    QHash<QString, DownloadingAction> m_downloadingActions;
    QHash<QString, QList<Completion>> m_completions;
    ImageMemoryCache m_cache;
    mutable QString m_imagesDirectory;
    quint64 m_nextSerial = 0;
    // The file work asked for and not yet run, by name: the latest one's
    // serial and the image the file then holds (null: none).
    struct PendingFile {
        quint64 serial = 0;
        QImage image;
    };
    QHash<QString, PendingFile> m_pendingFiles;
    // The keys whose files are being read on the file queue, with the item
    // as last asked for.
    QHash<QString, Trov> m_readingFiles;
    quint64 m_pendingRemoval = 0; // the serial of a queued removal of the folder
    quint64 m_nextFileSerial = 0;
    // Counts the removals of the folder: a write queued before one is dropped.
    std::shared_ptr<std::atomic<quint64>> m_generation;
    std::shared_ptr<DispatchQueue> m_fileQueue;
    std::shared_ptr<ImageDataSource *> m_self;
};

} // namespace vtt
