/*
 * Looks for an item's picture in the nearest place first: the item itself, the memory cache, the
 * work queued for its file, the file, and last a download. The maps and the cache are touched on
 * the main thread alone, while encoding, decoding and removing run on the serial file queue and
 * report back through the main queue. A load first parks its completion under the cache key, and
 * whichever path gets an answer then calls everyone waiting under that key. Answers that come too
 * late are told apart by number: a serial for a download or a file's work, a generation for
 * removals of the folder.
 */
#include "store/ImageDataSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariant>

#include "foundation/APIClient.h"
#include "foundation/AppLogger.h"
#include "foundation/ImageEncoding.h"
#include "platform/AtomicFile.h"
#include "platform/DispatchQueue.h"
#include "platform/FileLocations.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/PictureBound.h"

namespace vtt {

namespace {

void logImages(const QString &message)
{
    AppLogger::log(message, AppLogger::IMAGE_STORAGE);
}

std::optional<QJsonObject> descriptorOf(const Trov &trov, ImageDataSource::DownloadImageType type)
{
    switch (type) {
    case ImageDataSource::DownloadImageType::origin: return trov.originFullsizeImage();
    case ImageDataSource::DownloadImageType::originThumbnail: return trov.originThumbnailImage();
    case ImageDataSource::DownloadImageType::list: return trov.renderedFullsizeImage();
    case ImageDataSource::DownloadImageType::listThumbnail: return trov.renderedThumbnailImage();
    }
    // Reached only by a value outside the enum; the item then counts as having no address to
    // download from.
    return std::nullopt;
}

// The reference points into the item passed in, so it is valid only as long as that item is. The
// last kind leaves the switch by break, so that the function returns a reference for a value
// outside the enum too.
QImage &heldImage(Trov &trov, ImageDataSource::DownloadImageType type)
{
    switch (type) {
    case ImageDataSource::DownloadImageType::origin: return trov.originImage;
    case ImageDataSource::DownloadImageType::originThumbnail: return trov.originImageThumbnail;
    case ImageDataSource::DownloadImageType::list: return trov.renderedListImage;
    case ImageDataSource::DownloadImageType::listThumbnail: break;
    }
    return trov.renderedListImageThumbnail;
}

// Only web addresses are fetched: the address comes from the service, and a
// local or other scheme must not read anything into the cache.
std::optional<QUrl> downloadableUrl(const std::optional<QString> &address)
{
    if (!address)
        return std::nullopt;
    // Strict parsing makes a malformed address invalid instead of having it repaired into some
    // other one.
    const QUrl url(*address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return std::nullopt;
    return url;
}

// The file queue's side of writing and removing (it holds no pointer to the
// cache, which may be gone by the time the work runs).
void writeImageFile(const QImage &image, const QString &path, const QString &name, double compressionFactor)
{
    const auto data = encodedData(image, BitmapFileType::png, compressionFactor, 72);
    // No data means no write at all, so a file already there under the name stays as it was.
    if (!data)
        return;
    (void)AtomicFile::write(path, *data, AtomicFile::Access::Private);
    logImages(QStringLiteral("image with id: ") + name + QStringLiteral(" saved with bytes : ") +
              QString::number(data->size()));
}

bool removeImageFile(const QString &path, const QString &name)
{
    // Removing a file that does not exist fails as well, so deleting a kind that was never stored
    // ends in the error line below.
    if (QFile::remove(path)) {
        logImages(QStringLiteral("image with id: ") + name + QStringLiteral(" deleted"));
        return true;
    }
    logImages(QStringLiteral("error delete image with id: ") + name);
    return false;
}

// Runs on the caller's thread at construction and before a save, and on the file queue after a
// removal of the folder; it therefore takes the path and touches no member.
void makeImagesDirectory(const QString &folder)
{
    if (QFileInfo::exists(folder))
        return;
    if (!FileLocations::makePrivateDirectory(folder))
        logImages(QStringLiteral("Error images directory: could not create ") + folder);
}

// The picture a file of the folder holds, or the bytes of a download hold
// (on the file queue); a picture over the pixel bound is not decoded, and
// the item goes on with its placeholder.
std::optional<QImage> acceptedPicture(PictureRead picture, const QString &name)
{
    // The refusal is only logged here; it is the null image tested next that makes the caller go
    // on without a picture.
    if (picture.tooLarge)
        logImages(picture.refusalLine(QStringLiteral("image with id: ") + name));
    if (picture.image.isNull())
        return std::nullopt;
    return std::move(picture.image);
}

} // namespace

// The shared pointer to this object's own address is what queued closures watch through a weak
// one: once the cache is destroyed the lock fails and a late answer is dropped.
ImageDataSource::ImageDataSource(HttpSession *session, std::shared_ptr<DispatchQueue> fileQueue)
    : m_session(session ? session : &APIClient::shared().anonymousSession()),
      m_generation(std::make_shared<std::atomic<quint64>>(0)),
      m_fileQueue(std::move(fileQueue)), m_self(std::make_shared<ImageDataSource *>(this))
{
    // A queue handed in is used as it is; ending its work with the application is then up to
    // whoever made it.
    if (!m_fileQueue) {
        m_fileQueue = std::make_shared<DispatchQueue>(QStringLiteral("com.troving-tool.image.store"));
        // The cache outlives the application object (the shared repository
        // is a static): its queued writes end with the application, so a
        // capture's files are on the disk before the process exits.
        m_fileQueue->finishWithTheApplication();
    }
    // Fixed from here on, so the path is read alike on every thread.
    imagesDirectory();
    createImagesDirectoryIfNeeded();
}

ImageDataSource::~ImageDataSource()
{
    // Cancels what is still running and calls no completion itself; those still waiting go away
    // with the map. The const view keeps the loop from detaching the hash.
    for (const DownloadingAction &action : std::as_const(m_downloadingActions))
        if (action.request)
            action.request->cancel();
}

const QString &ImageDataSource::imagesDirectory() const
{
    // Filled on the first call, which the constructor makes, so later calls only read the mutable
    // member.
    if (m_imagesDirectory.isEmpty())
        m_imagesDirectory = FileLocations::cachesDirectory() + QStringLiteral("/Images");
    return m_imagesDirectory;
}

// Item id and suffix together name both the memory entry and the file, as in "42-origin-thumbnail"
// for id "42". With a changed suffix, files already stored would no longer be found.
QString ImageDataSource::suffix(DownloadImageType type)
{
    switch (type) {
    case DownloadImageType::origin: return QStringLiteral("-origin-fullsize");
    case DownloadImageType::originThumbnail: return QStringLiteral("-origin-thumbnail");
    case DownloadImageType::list: return QStringLiteral("-list-fullsize");
    case DownloadImageType::listThumbnail: break;
    }
    return QStringLiteral("-list-thumbnail");
}

QString ImageDataSource::cacheKey(const Trov &trov, DownloadImageType type)
{
    return trov.id + suffix(type);
}

QString ImageDataSource::filePath(const QString &name) const
{
    // Only the path goes through safeFileName; the maps and the memory cache keep using the
    // unchanged key.
    return imagesDirectory() + u'/' + FileLocations::safeFileName(name);
}

std::optional<QImage> ImageDataSource::cachedImage(const QString &key) const
{
    return m_cache.find(key);
}

void ImageDataSource::createImagesDirectoryIfNeeded()
{
    makeImagesDirectory(imagesDirectory());
}

// --- loading -------------------------------------------------------------------

Trov ImageDataSource::withImage(const Trov &trov, DownloadImageType type, const std::optional<QImage> &image)
{
    Trov copy = trov;
    // Without an image the field is cleared, so the receiver sees a null picture and not an older
    // one.
    heldImage(copy, type) = image.value_or(QImage());
    // The size is in device-independent units: an original of 800 x 600 pixels with a pixel ratio
    // of 2 is noted as 400 x 300.
    if (type == DownloadImageType::origin && image)
        copy.originInternalImageSize = image->deviceIndependentSize();
    return copy;
}

// Answers the waiting completions and stores nothing; a caller with a newly found image puts it
// into the memory cache first.
void ImageDataSource::deliver(const QString &key, const Trov &trov, DownloadImageType type,
                              const std::optional<QImage> &image)
{
    callCompletions(key, withImage(trov, type, image));
}

void ImageDataSource::loadImage(const Trov &trov, DownloadImageType type, Completion completion)
{
    const QString key = cacheKey(trov, type);
    // A copy, because heldImage hands out a changeable reference and the item passed in is const.
    Trov held = trov;
    if (const QImage &image = heldImage(held, type); !image.isNull()) {
        addCompletion(key, std::move(completion));
        deliver(key, trov, type, image);
        return;
    }
    if (const auto cached = cachedImage(key)) {
        addCompletion(key, std::move(completion));
        deliver(key, trov, type, *cached);
        return;
    }
    addCompletion(key, std::move(completion));
    // Work queued for the name tells what its file holds; otherwise the
    // file is read and decoded on the file queue, after that work.
    if (const auto pending = m_pendingFiles.constFind(key); pending != m_pendingFiles.constEnd()) {
        // A queued write answers with the image it is about to store, and a queued delete (null
        // image) goes on to the download. This is looked at before a removal of the folder, so an
        // image saved after that removal was asked for is still found.
        if (!pending->image.isNull()) {
            m_cache.insert(key, pending->image);
            deliver(key, trov, type, pending->image);
        } else {
            loadWithoutFile(key, trov, type);
        }
        return;
    }
    // No file (a look at the folder, not a read): on to the download at once.
    if (m_pendingRemoval || (!m_readingFiles.contains(key) && !QFileInfo::exists(filePath(key)))) {
        // While a removal is queued the folder may still show files that are about to go, so it is
        // not consulted. A read already under way for the key is joined even if its file has
        // vanished since.
        loadWithoutFile(key, trov, type);
        return;
    }
    readStoredImage(key, trov, type);
}

void ImageDataSource::readStoredImage(const QString &key, const Trov &trov, DownloadImageType type)
{
    // A read under way answers every completion waiting under the key, for
    // the item as it was last asked for (a newer version downloads anew).
    const bool reading = m_readingFiles.contains(key);
    // Replaces the item of an earlier request for the key, so the answer carries the latest one
    // asked for.
    m_readingFiles.insert(key, trov);
    if (reading)
        return;
    const QString path = filePath(key);
    // Noted now and compared when the read comes back, to notice a removal asked for in between.
    const quint64 generation = m_generation->load();
    std::weak_ptr<ImageDataSource *> weakSelf = m_self;
    m_fileQueue->async([path, key, type, generation, weakSelf] {
        // Works on captured values only, as the cache's members belong to the main thread.
        std::optional<QImage> stored = acceptedPicture(PictureBound::readFile(path), key);
        MainQueue::async([key, type, generation, weakSelf, stored = std::move(stored)] {
            if (const auto self = weakSelf.lock())
                (*self)->storedImageRead(key, type, generation, stored);
        });
    });
}

void ImageDataSource::storedImageRead(const QString &key, DownloadImageType type, quint64 generation,
                                      const std::optional<QImage> &stored)
{
    // Takes the key out, so a completion that asks for it again can start a new read.
    const Trov trov = m_readingFiles.take(key);
    // What was asked for while the file was read wins over what it held: a
    // save's image (in memory at once), a delete, a removal of the folder.
    if (const auto cached = cachedImage(key)) {
        deliver(key, trov, type, *cached);
        return;
    }
    const auto pending = m_pendingFiles.constFind(key);
    // A queued write or delete, a queued removal, or a generation that has moved on (3 at the
    // start of the read, 4 now) each make the bytes just read outdated.
    const bool changed = pending != m_pendingFiles.constEnd() || m_pendingRemoval || m_generation->load() != generation;
    if (!changed && stored) {
        m_cache.insert(key, *stored);
        deliver(key, trov, type, *stored);
        return;
    }
    // The memory cache can lack an image that is still to be written: writeImage does not fill it,
    // and the least recently used entries are dropped.
    if (pending != m_pendingFiles.constEnd() && !pending->image.isNull()) {
        m_cache.insert(key, pending->image);
        deliver(key, trov, type, pending->image);
        return;
    }
    loadWithoutFile(key, trov, type);
}

// The last step of a load: it answers without an image when there is no usable address or the item
// is deleted, and otherwise starts or joins a download.
void ImageDataSource::loadWithoutFile(const QString &key, const Trov &trov, DownloadImageType type)
{
    const auto url = downloadableUrl(TrovImage::init(descriptorOf(trov, type)).url);
    if (!url || trov.status() == PdfStatus::deleted) {
        deliver(key, trov, type, std::nullopt);
        return;
    }
    // The download under way will do; the completion is already parked under the key and is
    // answered when that one ends.
    if (!shouldDownload(key, trov, type))
        return;
    std::weak_ptr<ImageDataSource *> weakSelf = m_self;
    downloadImage(*url, trov, type,
                  [weakSelf](const std::optional<QImage> &image, const QString &key, DownloadImageType type,
                             const Trov &trov) {
                      if (const auto self = weakSelf.lock())
                          (*self)->didDownloadImage(image, key, type, trov);
                  });
}

void ImageDataSource::addCompletion(const QString &key, Completion completion)
{
    m_completions[key].append(std::move(completion));
}

// Everyone waiting gets the same item, the one passed here, even those who asked with another
// version of it. Absent completions are skipped.
void ImageDataSource::callCompletions(const QString &key, const Trov &trov)
{
    // Taken out first: a completion may ask for the same key again.
    const QList<Completion> waiting = m_completions.take(key);
    for (const Completion &completion : waiting)
        if (completion)
            completion(trov, true);
}

bool ImageDataSource::shouldDownload(const QString &key, const Trov &trov, DownloadImageType type) const
{
    const auto it = m_downloadingActions.constFind(key);
    if (it == m_downloadingActions.constEnd())
        return true;
    // The list pictures are fetched anew for a later version of the item: with a download running
    // for a version updated at 10:00, one updated at 10:05 gives true and the same one false. The
    // originals wait for the running download whatever the version.
    if (type == DownloadImageType::list || type == DownloadImageType::listThumbnail)
        return it->trov.updated < trov.updated;
    return false;
}

void ImageDataSource::downloadImage(const QUrl &url, const Trov &trov, DownloadImageType type,
                                    DownloadCompletion completion)
{
    const QString key = cacheKey(trov, type);
    // Must come before the insert below, which would overwrite the entry and with it the only
    // handle kept here for cancelling the old request.
    cancelDownload(key);
    const quint64 serial = ++m_nextSerial;
    std::weak_ptr<ImageDataSource *> weakSelf = m_self;
    auto request = m_session->request(
        HttpRequest(HttpMethod::Get, url),
        [weakSelf, key, serial, type, trov, completion = std::move(completion)](const HttpDataResponse &response) {
            if (const auto self = weakSelf.lock())
                (*self)->handleDownloadResponse(response, key, serial, type, trov, completion);
        });
    // Entered only once the request has been made, which relies on the response arriving later
    // through the main queue: a response that finds no entry for its serial is taken as replaced.
    m_downloadingActions.insert(key, DownloadingAction{key, trov, std::move(request), serial});
}

void ImageDataSource::handleDownloadResponse(const HttpDataResponse &response, const QString &key, quint64 serial,
                                             DownloadImageType type, const Trov &trov,
                                             const DownloadCompletion &completion)
{
    const auto it = m_downloadingActions.constFind(key);
    const bool replaced = it == m_downloadingActions.constEnd() || it->serial != serial;
    if ((response.failure && response.failure->kind == HttpFailure::Kind::Cancelled) || replaced) {
        // The download that replaced this one answers everyone waiting.
        logImages(QStringLiteral("cancel image request with id ") + key);
        return;
    }
    if (!response.isSuccess()) {
        // A failed download passes on no image at once, with nothing to decode.
        if (completion)
            completion(std::nullopt, key, type, trov);
        return;
    }
    // Decoded on the file queue (an original of 6000 x 4000 takes half a
    // second); a download that replaced this one meanwhile answers instead.
    const QByteArray bytes = response.data;
    std::weak_ptr<ImageDataSource *> weakSelf = m_self;
    // The entry stays in the map while decoding, so further loads of the key still see a download
    // under way and join it.
    m_fileQueue->async([bytes, key, serial, type, trov, completion, weakSelf] {
        std::optional<QImage> image =
            bytes.isEmpty() ? std::nullopt : acceptedPicture(PictureBound::readData(bytes), key);
        MainQueue::async([image = std::move(image), key, serial, type, trov, completion, weakSelf] {
            const auto self = weakSelf.lock();
            if (!self)
                return;
            // Looked up again, since the map may have changed during decoding. If serial 7 was
            // being decoded when a newer version started serial 8, the result of 7 is dropped here
            // and 8 answers.
            const auto it = (*self)->m_downloadingActions.constFind(key);
            if (it == (*self)->m_downloadingActions.constEnd() || it->serial != serial)
                return;
            if (completion)
                completion(image, key, type, trov);
        });
    });
}

void ImageDataSource::didDownloadImage(const std::optional<QImage> &image, const QString &key, DownloadImageType type,
                                       const Trov &trov)
{
    // Removed before anyone is called, so a completion that asks for the key again is not told
    // that a download is still running.
    removeDownloadingAction(key);
    if (!image) {
        // Neither the cache nor the folder records the failure, so the next load of the key tries
        // the download again.
        callCompletions(key, trov);
        return;
    }
    logImages(QStringLiteral("did download image with id: ") + key);
    const Trov copy = withImage(trov, type, image);
    // The image is in memory and its write is queued before anyone hears of it, so a listener that
    // loads the key at once is served without another download.
    m_cache.insert(key, *image);
    writeImage(*image, key, 1.0);
    // Posted only for downloaded images, not for those found in memory or in a file, and ahead of
    // the completions, with the same copy of the item.
    postImageLoaded(key, copy);
    callCompletions(key, copy);
}

void ImageDataSource::cancelDownload(const QString &key)
{
    const auto it = m_downloadingActions.find(key);
    if (it == m_downloadingActions.end())
        return;
    logImages(QStringLiteral("cancel downloading action with id ") + key);
    // Keeps the request alive past the erase. The entry goes first, so that a response caused by
    // the cancelling finds itself replaced.
    const auto request = it->request;
    m_downloadingActions.erase(it);
    if (request)
        request->cancel();
}

void ImageDataSource::removeDownloadingAction(const QString &key)
{
    m_downloadingActions.remove(key);
}

void ImageDataSource::postImageLoaded(const QString &key, const Trov &trov)
{
    NotificationCenter::defaultCenter().post(
        didLoadImageNotification, {},
        QVariantMap{{QStringLiteral("trov"), QVariant::fromValue(trov)}, {QStringLiteral("imageName"), key}});
}

// --- writing and deleting ----------------------------------------------------------

void ImageDataSource::saveImages(const Trov &trov)
{
    // Done on the calling thread, ahead of the writes queued below; a removal of the folder still
    // queued makes the folder again by itself.
    createImagesDirectoryIfNeeded();
    // Pointers avoid copying the images into the table. Thumbnails are not among them; they reach
    // the cache and the folder through downloads.
    const std::pair<const QImage *, QString> images[] = {
        {&trov.originImage, suffix(DownloadImageType::origin)},
        {&trov.renderedListImage, suffix(DownloadImageType::list)},
        {&trov.renderedResultImage, resultSuffix},
    };
    for (const auto &[image, name] : images) {
        // An image the item does not hold is passed over, leaving what is stored under that name
        // untouched.
        if (image->isNull())
            continue;
        // In memory first: a reader asks the cache before the file.
        m_cache.insert(trov.id + name, *image);
        writeImage(*image, trov.id + name, 1.0);
    }
}

void ImageDataSource::writeImage(const QImage &image, const QString &name, double compressionFactor)
{
    // A null image must not get further: in the queued file work it would mean that the name has
    // no file.
    if (image.isNull())
        return;
    const QString path = filePath(name);
    // The closure has its own copy of the image, which shares the pixels until one side changes
    // them, so later edits by the caller do not reach the file.
    queueFileWork(name, image, [image, path, name, compressionFactor] {
        writeImageFile(image, path, name, compressionFactor);
    });
}

void ImageDataSource::deleteImages(const Trov &trov, const QList<DownloadImageType> &types)
{
    for (const DownloadImageType type : {DownloadImageType::list, DownloadImageType::listThumbnail,
                                         DownloadImageType::origin, DownloadImageType::originThumbnail}) {
        if (!types.isEmpty() && !types.contains(type))
            continue;
        const QString key = cacheKey(trov, type);
        const QString path = filePath(key);
        // The null image marks the name as having no file from now on, so loads skip the file even
        // before the removal has run.
        queueFileWork(key, QImage(), [path, key] { removeImageFile(path, key); });
        // Without this a load would go on answering with the deleted picture from memory.
        m_cache.remove(key);
    }
}

bool ImageDataSource::deleteImageFile(const QString &name) const
{
    return removeImageFile(filePath(name), name);
}

void ImageDataSource::removeAllImages()
{
    // Writes still queued are dropped; one under way ends before the
    // removal, which takes its file too.
    m_generation->fetch_add(1);
    // These entries promised files that will not come. When the dropped work reports back, it
    // finds no entry with its serial and changes nothing.
    m_pendingFiles.clear();
    m_cache.clear();
    const quint64 serial = ++m_nextFileSerial;
    // Serials start at 1, which leaves 0 free to mean that no removal is queued.
    m_pendingRemoval = serial;
    const QString folder = imagesDirectory();
    std::weak_ptr<ImageDataSource *> weakSelf = m_self;
    // Queued directly and not through queueFileWork, so a later removal does not cancel this one.
    m_fileQueue->async([folder, serial, weakSelf] {
        QDir(folder).removeRecursively();
        makeImagesDirectory(folder);
        MainQueue::async([weakSelf, serial] {
            // Only the latest removal clears the mark: with serials 5 and 9 queued, the end of 5
            // leaves 9 in place until its own work is done.
            if (const auto self = weakSelf.lock(); self && (*self)->m_pendingRemoval == serial)
                (*self)->m_pendingRemoval = 0;
        });
    });
}

// --- the file queue --------------------------------------------------------------------

bool ImageDataSource::isFileSettled(const QString &name) const
{
    // Tells only that no write or removal is outstanding, not that the file exists; reads under
    // way do not count.
    return !m_pendingRemoval && !m_pendingFiles.contains(name);
}

void ImageDataSource::queueFileWork(const QString &name, const QImage &image, std::function<void()> work)
{
    const quint64 serial = ++m_nextFileSerial;
    // A newer request for the name replaces the entry, though the earlier work still runs in its
    // turn; the last one decides what the file holds.
    m_pendingFiles.insert(name, PendingFile{serial, image});
    const quint64 generation = m_generation->load();
    std::weak_ptr<ImageDataSource *> weakSelf = m_self;
    // The closure shares the generation counter instead of reaching it through the cache, so a
    // queued write can still check it and run after the cache is gone.
    m_fileQueue->async([work = std::move(work), current = m_generation, generation, weakSelf, name, serial] {
        // A removal of the folder asked for since drops the work.
        if (current->load() == generation)
            work();
        // Reported for dropped work as well; the serial decides whether there is still an entry to
        // clear.
        MainQueue::async([weakSelf, name, serial] {
            if (const auto self = weakSelf.lock())
                (*self)->fileWorkDone(name, serial);
        });
    });
}

void ImageDataSource::fileWorkDone(const QString &name, quint64 serial)
{
    // With a write as serial 4 and a delete as serial 5 on one name, the end of 4 finds 5 in the
    // entry and leaves it, so reads keep answering for the delete until it has run.
    if (const auto it = m_pendingFiles.find(name); it != m_pendingFiles.end() && it->serial == serial)
        m_pendingFiles.erase(it);
}

} // namespace vtt
