// The image cache against a local service: where an image comes from, how
// one download per key answers everyone waiting, and what deletes files.
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>
#include <gtest/gtest.h>

#include "platform/ApplicationTeardown.h"
#include "platform/DispatchQueue.h"
#include "platform/HttpSession.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "store/ImageDataSource.h"
#include "support/HeldQueue.h"
#include "support/LoopbackService.h"
#include "support/WaitUntil.h"

using namespace vtt;
using test::LoopbackService;
using Response = LoopbackService::Response;
using Type = ImageDataSource::DownloadImageType;

namespace {

QImage sampleImage(int width, int height, Qt::GlobalColor color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

Response pngResponse(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    Response response = Response::text(bytes.toStdString());
    response.contentType = "image/png";
    return response;
}

QJsonObject imageRef(const QString &url)
{
    return {{"url", url}, {"width", 10}, {"height", 5}};
}

// An item whose original and rendered images (full size and thumbnail) have
// the given addresses.
Trov itemWithImages(const QString &id, const QString &base, const QString &modified = "2024-05-01T10:00:00Z",
                    const QString &status = "completed")
{
    const QJsonObject images{
        {"original", QJsonObject{{"fullsize", imageRef(base + "/origin-" + id)},
                                 {"thumbnail", imageRef(base + "/origin-thumb-" + id)}}},
        {"rendered", QJsonObject{{"fullsize", imageRef(base + "/list-" + id)},
                                 {"thumbnail", imageRef(base + "/list-thumb-" + id + "-" + modified)}}}};
    return *Trov::initFromDictionary(
        {{"id", id}, {"status", status}, {"modified_at", modified}, {"created_at", modified}, {"images", images}});
}

struct Answers {
    std::vector<Trov> trovs;
    ImageDataSource::Completion completion()
    {
        return [this](const Trov &trov, bool done) {
            EXPECT_TRUE(done);
            trovs.push_back(trov);
        };
    }
};

// Until the file work queued on `files` has run and its end has reached
// the main queue.
void settle(DispatchQueue &files)
{
    files.sync([] {});
    bool reached = false;
    MainQueue::async([&reached] { reached = true; });
    ASSERT_TRUE(test::waitUntil([&] { return reached; }));
}

// An item without image addresses: what it has no file for cannot be
// downloaded, so every answer is the file's (or the cache's).
Trov itemWithoutAddresses(const QString &id)
{
    return *Trov::initFromDictionary({{"id", id}, {"status", "completed"}});
}

// The original image the cache answers for the item, at once.
QImage originAnsweredAtOnce(ImageDataSource &cache, const Trov &trov)
{
    Answers answers;
    cache.loadImage(itemWithoutAddresses(trov.id), Type::origin, answers.completion());
    EXPECT_EQ(answers.trovs.size(), 1u) << "not answered at once";
    return answers.trovs.empty() ? QImage() : answers.trovs[0].originImage;
}

// The original image the cache answers for the item from its file: read on
// the file queue, answered on a later turn of the main queue.
QImage originAnsweredFromFile(ImageDataSource &cache, const Trov &trov)
{
    Answers answers;
    cache.loadImage(itemWithoutAddresses(trov.id), Type::origin, answers.completion());
    EXPECT_TRUE(answers.trovs.empty()) << "decoded on the caller's turn";
    EXPECT_TRUE(test::waitUntil([&] { return !answers.trovs.empty(); }));
    return answers.trovs.empty() ? QImage() : answers.trovs[0].originImage;
}

QImage storedFile(const ImageDataSource &cache, const QString &name)
{
    return QImage(cache.filePath(name), "PNG");
}

// An image cache whose file queue is held until `free`, as a slow disk is.
struct HeldFiles {
    explicit HeldFiles(HttpSession &session) : cache(&session, held.queue()) {}
    void free()
    {
        held.free();
        settle(*held.queue());
    }
    test::HeldQueue held{QStringLiteral("test.image.files.held")};
    ImageDataSource cache;
};

class ImageCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cache.removeAllImages();
        settle(*files);
    }

    std::vector<std::string> requestedPaths() const
    {
        std::vector<std::string> paths;
        for (const auto &request : service.requests())
            paths.push_back(request.path);
        return paths;
    }
    bool fileExists(const QString &name) const { return QFileInfo::exists(cache.filePath(name)); }
    // An item without addresses whose original, in `colour`, is in its file.
    Trov itemStored(const QString &id, Qt::GlobalColor colour)
    {
        Trov trov = itemWithoutAddresses(id);
        trov.originImage = sampleImage(4, 4, colour);
        cache.saveImages(trov);
        settle(*files);
        return trov;
    }
    QStringList filesInFolder() const { return QDir(cache.imagesDirectory()).entryList(QDir::Files | QDir::Hidden); }

    LoopbackService service;
    HttpSession session;
    std::shared_ptr<DispatchQueue> files = std::make_shared<DispatchQueue>(QStringLiteral("test.image.files"));
    ImageDataSource cache{&session, files};
    const QString base = service.baseUrl();
};

} // namespace

TEST_F(ImageCacheTest, ConcurrentRequestsForOneKeyShareOneDownload)
{
    service.route("GET", "/origin-a", pngResponse(sampleImage(20, 10, Qt::red)));
    const Trov trov = itemWithImages("a", base);
    Answers first, second;
    cache.loadImage(trov, Type::origin, first.completion());
    cache.loadImage(trov, Type::origin, second.completion());
    EXPECT_TRUE(first.trovs.empty());
    EXPECT_EQ(cache.waitingCount("a-origin-fullsize"), 2);
    ASSERT_TRUE(test::waitUntil([&] { return !second.trovs.empty(); }));

    EXPECT_EQ(service.requestCount(), 1u);
    ASSERT_EQ(first.trovs.size(), 1u);
    ASSERT_EQ(second.trovs.size(), 1u);
    EXPECT_EQ(first.trovs[0].originImage.size(), QSize(20, 10));
    EXPECT_EQ(first.trovs[0].originInternalImageSize, QSizeF(20, 10));
    settle(*files);
    EXPECT_TRUE(fileExists("a-origin-fullsize"));
    EXPECT_TRUE(cache.cachedImage("a-origin-fullsize"));
    EXPECT_TRUE(cache.downloadingActions().isEmpty());
    EXPECT_EQ(cache.waitingCount("a-origin-fullsize"), 0);
    // The download carries nothing of the service's authorisation.
    EXPECT_FALSE(service.lastRequest()->header("Authorization"));
}

TEST_F(ImageCacheTest, AnImageAtHandAnswersAtOnceAndEveryoneWaiting)
{
    service.route("GET", "/list-thumb-b-2024-05-01T10:00:00Z", Response::hang());
    Trov trov = itemWithImages("b", base);
    Answers waiting, atHand;
    cache.loadImage(trov, Type::listThumbnail, waiting.completion());
    ASSERT_TRUE(test::waitUntil([&] { return service.requestCount() == 1; }));

    trov.renderedListImageThumbnail = sampleImage(4, 4, Qt::blue);
    cache.loadImage(trov, Type::listThumbnail, atHand.completion());
    ASSERT_EQ(atHand.trovs.size(), 1u);
    ASSERT_EQ(waiting.trovs.size(), 1u);
    EXPECT_EQ(waiting.trovs[0].renderedListImageThumbnail.size(), QSize(4, 4));
}

TEST_F(ImageCacheTest, MemoryThenDiskThenNetwork)
{
    service.route("GET", "/list-c", pngResponse(sampleImage(8, 6, Qt::green)));
    const Trov trov = itemWithImages("c", base);
    Answers downloaded;
    cache.loadImage(trov, Type::list, downloaded.completion());
    ASSERT_TRUE(test::waitUntil([&] { return !downloaded.trovs.empty(); }));

    Answers fromMemory;
    cache.loadImage(trov, Type::list, fromMemory.completion());
    ASSERT_EQ(fromMemory.trovs.size(), 1u); // before returning
    EXPECT_EQ(fromMemory.trovs[0].renderedListImage.size(), QSize(8, 6));

    settle(*files);
    ImageDataSource fresh{&session};
    Answers fromDisk;
    fresh.loadImage(trov, Type::list, fromDisk.completion());
    EXPECT_TRUE(fromDisk.trovs.empty()) << "decoded on the caller's turn";
    ASSERT_TRUE(test::waitUntil([&] { return !fromDisk.trovs.empty(); }));
    ASSERT_EQ(fromDisk.trovs.size(), 1u);
    EXPECT_EQ(fromDisk.trovs[0].renderedListImage.size(), QSize(8, 6));
    EXPECT_TRUE(fresh.cachedImage("c-list-fullsize"));
    EXPECT_EQ(service.requestCount(), 1u);
}

TEST_F(ImageCacheTest, ANewerVersionReplacesTheListDownloadAndAnswersBoth)
{
    const Trov older = itemWithImages("d", base, "2024-05-01T10:00:00Z");
    const Trov newer = itemWithImages("d", base, "2024-05-02T10:00:00Z");
    service.route("GET", "/list-thumb-d-2024-05-01T10:00:00Z", Response::hang());
    service.route("GET", "/list-thumb-d-2024-05-02T10:00:00Z", pngResponse(sampleImage(3, 3, Qt::black)));

    Answers first, again, second;
    cache.loadImage(older, Type::listThumbnail, first.completion());
    ASSERT_TRUE(test::waitUntil([&] { return service.requestCount() == 1; }));
    cache.loadImage(older, Type::listThumbnail, again.completion()); // the same version: nothing new
    EXPECT_EQ(cache.downloadingActions().size(), 1);
    cache.loadImage(newer, Type::listThumbnail, second.completion());
    ASSERT_TRUE(test::waitUntil([&] { return !second.trovs.empty(); }));
    QCoreApplication::processEvents();

    EXPECT_EQ(service.requestCount(), 2u);
    for (const Answers *answers : {&first, &again, &second}) {
        ASSERT_EQ(answers->trovs.size(), 1u);
        EXPECT_EQ(answers->trovs[0].updated, newer.updated);
        EXPECT_EQ(answers->trovs[0].renderedListImageThumbnail.size(), QSize(3, 3));
    }
    EXPECT_TRUE(cache.downloadingActions().isEmpty());
}

TEST_F(ImageCacheTest, AnOriginDownloadInFlightIsNeverStartedTwice)
{
    service.route("GET", "/origin-thumb-e", Response::hang());
    Answers a, b;
    cache.loadImage(itemWithImages("e", base, "2024-05-01T10:00:00Z"), Type::originThumbnail, a.completion());
    cache.loadImage(itemWithImages("e", base, "2024-06-01T10:00:00Z"), Type::originThumbnail, b.completion());
    ASSERT_TRUE(test::waitUntil([&] { return service.requestCount() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(service.requestCount(), 1u);
    EXPECT_EQ(cache.waitingCount("e-origin-thumbnail"), 2);
}

TEST_F(ImageCacheTest, ImagesThatCannotBeHadAreAnsweredAtOnceWithout)
{
    struct Case {
        const char *name;
        Trov trov;
    };
    const std::vector<Case> cases = {
        {"deleted", itemWithImages("f1", base, "2024-05-01T10:00:00Z", "deleted")},
        {"no images", *Trov::initFromDictionary({{"id", "f2"}})},
        {"not a web address", itemWithImages("f3", "file:///etc")},
        {"no address", itemWithImages("f4", "")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Answers answers;
        cache.loadImage(c.trov, Type::origin, answers.completion());
        ASSERT_EQ(answers.trovs.size(), 1u);
        EXPECT_TRUE(answers.trovs[0].originImage.isNull());
        EXPECT_EQ(answers.trovs[0].originInternalImageSize, c.trov.originInternalImageSize);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(service.requestCount(), 0u);
    EXPECT_TRUE(filesInFolder().isEmpty());
}

TEST_F(ImageCacheTest, AFailedDownloadAnswersWithoutImageAndLeavesNothingBehind)
{
    service.route("GET", "/origin-g", Response::text("missing", 404));
    service.route("GET", "/list-g", Response::text("not an image"));
    Answers refused, garbage;
    const Trov trov = itemWithImages("g", base);
    cache.loadImage(trov, Type::origin, refused.completion());
    cache.loadImage(trov, Type::list, garbage.completion());
    ASSERT_TRUE(test::waitUntil([&] { return !refused.trovs.empty() && !garbage.trovs.empty(); }));
    EXPECT_TRUE(refused.trovs[0].originImage.isNull());
    EXPECT_TRUE(garbage.trovs[0].renderedListImage.isNull());
    EXPECT_TRUE(cache.downloadingActions().isEmpty());
    EXPECT_TRUE(filesInFolder().isEmpty());
    EXPECT_FALSE(cache.cachedImage("g-origin-fullsize"));
}

TEST_F(ImageCacheTest, ADownloadedImageIsAnnounced)
{
    service.route("GET", "/origin-thumb-h", pngResponse(sampleImage(2, 2, Qt::white)));
    std::vector<Notification> posted;
    auto token = NotificationCenter::defaultCenter().addObserver(
        ImageDataSource::didLoadImageNotification, [&](const Notification &n) { posted.push_back(n); });
    cache.loadImage(itemWithImages("h", base), Type::originThumbnail);
    ASSERT_TRUE(test::waitUntil([&] { return !posted.empty(); }));
    EXPECT_EQ(posted[0].userInfo.value("imageName").toString(), "h-origin-thumbnail");
    const Trov announced = posted[0].userInfo.value("trov").value<Trov>();
    EXPECT_EQ(announced.id, "h");
    EXPECT_EQ(announced.originImageThumbnail.size(), QSize(2, 2));
    EXPECT_TRUE(cache.cachedImage("h-origin-thumbnail")); // cached without a completion
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(ImageCacheTest, ANewItemsImagesAreWrittenAndDeletedByKind)
{
    Trov trov = itemWithImages("i", base);
    trov.originImage = sampleImage(5, 5, Qt::red);
    trov.renderedListImage = sampleImage(6, 6, Qt::red);
    trov.renderedResultImage = sampleImage(7, 7, Qt::red);
    cache.saveImages(trov);
    settle(*files);
    EXPECT_EQ(filesInFolder(), QStringList({"i-list-fullsize", "i-origin-fullsize", "i-result"}));
    QImage stored(cache.filePath("i-result"), "PNG");
    EXPECT_EQ(stored.size(), QSize(7, 7));
    EXPECT_EQ(QFile(cache.filePath("i-result")).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    EXPECT_TRUE(cache.cachedImage("i-origin-fullsize"));

    cache.deleteImages(trov, {Type::list});
    settle(*files);
    EXPECT_EQ(filesInFolder(), QStringList({"i-origin-fullsize", "i-result"}));
    EXPECT_FALSE(cache.cachedImage("i-list-fullsize"));
    EXPECT_TRUE(cache.cachedImage("i-origin-fullsize"));

    cache.deleteImages(trov);
    settle(*files);
    EXPECT_EQ(filesInFolder(), QStringList({"i-result"}));
    EXPECT_FALSE(cache.cachedImage("i-origin-fullsize"));
    EXPECT_FALSE(cache.deleteImageFile("i-origin-fullsize"));
}

TEST_F(ImageCacheTest, RemovingAllImagesLeavesAnEmptyFolderAndGoesBackToTheNetwork)
{
    service.route("GET", "/origin-j", pngResponse(sampleImage(9, 9, Qt::cyan)));
    const Trov trov = itemWithImages("j", base);
    Answers first;
    cache.loadImage(trov, Type::origin, first.completion());
    ASSERT_TRUE(test::waitUntil([&] { return !first.trovs.empty(); }));
    settle(*files);
    ASSERT_FALSE(filesInFolder().isEmpty());

    cache.removeAllImages();
    settle(*files);
    EXPECT_TRUE(QFileInfo(cache.imagesDirectory()).isDir());
    EXPECT_TRUE(filesInFolder().isEmpty());
    Answers second;
    cache.loadImage(trov, Type::origin, second.completion());
    EXPECT_TRUE(second.trovs.empty());
    ASSERT_TRUE(test::waitUntil([&] { return !second.trovs.empty(); }));
    EXPECT_EQ(service.requestCount(), 2u);
}

TEST_F(ImageCacheTest, AnIdFromTheServiceNamesOneFileInsideTheFolder)
{
    Trov trov = *Trov::initFromDictionary({{"id", "../../x/y"}});
    trov.originImage = sampleImage(1, 1, Qt::red);
    cache.saveImages(trov);
    settle(*files);
    EXPECT_EQ(filesInFolder(), QStringList({"..%2F..%2Fx%2Fy-origin-fullsize"}));
    ImageDataSource fresh{&session};
    Answers answers;
    fresh.loadImage(*Trov::initFromDictionary({{"id", "../../x/y"}}), Type::origin, answers.completion());
    ASSERT_TRUE(test::waitUntil([&] { return !answers.trovs.empty(); }));
    ASSERT_EQ(answers.trovs.size(), 1u);
    EXPECT_FALSE(answers.trovs[0].originImage.isNull());
}

// --- the file queue --------------------------------------------------------------


// The images' PNG files are encoded and written on the file queue (here held,
// as a slow disk is), never on the caller's turn; the memory cache and every
// reader have them at once, also once the memory has let the entry go.
TEST_F(ImageCacheTest, ASavedItemsImagesAreInMemoryAtOnceAndItsFilesWrittenOnTheQueue)
{
    HeldFiles held(session);
    ImageDataSource &slow = held.cache;
    Trov trov = itemWithoutAddresses("q");
    trov.originImage = sampleImage(30, 20, Qt::red);
    trov.renderedListImage = sampleImage(6, 6, Qt::green);
    trov.renderedResultImage = sampleImage(7, 7, Qt::blue);
    slow.saveImages(trov);

    EXPECT_TRUE(filesInFolder().isEmpty()) << filesInFolder().join(' ').toStdString();
    EXPECT_FALSE(slow.isFileSettled("q-origin-fullsize"));
    EXPECT_TRUE(slow.cachedImage("q-result"));
    // The large original gives way in memory; its write still answers.
    slow.memoryCache().setByteLimit(1);
    EXPECT_FALSE(slow.cachedImage("q-origin-fullsize"));
    EXPECT_EQ(originAnsweredAtOnce(slow, trov).size(), QSize(30, 20));

    held.free();
    EXPECT_EQ(filesInFolder(), QStringList({"q-list-fullsize", "q-origin-fullsize", "q-result"}));
    EXPECT_EQ(storedFile(slow, "q-origin-fullsize").pixelColor(0, 0), QColor(Qt::red));
    EXPECT_TRUE(slow.isFileSettled("q-origin-fullsize"));
    EXPECT_EQ(service.requestCount(), 0u);
}

// Writes, deletes and reads of one name keep the order they were asked in,
// whatever the queue has done meanwhile.
TEST_F(ImageCacheTest, OneNamesWriteDeleteAndReadKeepTheirOrder)
{
    const Trov red = itemStored("o", Qt::red);
    ASSERT_EQ(storedFile(cache, "o-origin-fullsize").pixelColor(0, 0), QColor(Qt::red));
    HeldFiles held(session);
    ImageDataSource &slow = held.cache;
    // The file on the disk is gone for a reader once its delete is asked.
    slow.deleteImages(red, {Type::origin});
    EXPECT_TRUE(originAnsweredAtOnce(slow, red).isNull());
    // Written again, then deleted, then written once more in another colour.
    slow.saveImages(red);
    EXPECT_EQ(originAnsweredAtOnce(slow, red).pixelColor(0, 0), QColor(Qt::red));
    slow.deleteImages(red, {Type::origin});
    EXPECT_TRUE(originAnsweredAtOnce(slow, red).isNull());
    Trov blue = red;
    blue.originImage = sampleImage(5, 5, Qt::blue);
    slow.saveImages(blue);
    slow.memoryCache().clear();
    EXPECT_EQ(originAnsweredAtOnce(slow, red).pixelColor(0, 0), QColor(Qt::blue));

    held.free();
    EXPECT_EQ(storedFile(slow, "o-origin-fullsize").pixelColor(0, 0), QColor(Qt::blue));
    slow.memoryCache().clear();
    EXPECT_EQ(originAnsweredFromFile(slow, red).pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(service.requestCount(), 0u);
}

// At sign-out: the writes still queued are dropped and the folder goes after
// the write under way, so no image of the account lands afterwards; what is
// saved after the removal stays.
TEST_F(ImageCacheTest, RemovingAllImagesDropsTheQueuedWritesAndNothingLandsAfterIt)
{
    const Trov before = itemStored("b", Qt::red);
    ASSERT_EQ(filesInFolder(), QStringList({"b-origin-fullsize"}));
    HeldFiles held(session);
    ImageDataSource &slow = held.cache;
    Trov pending = itemWithoutAddresses("p");
    pending.originImage = sampleImage(4, 4, Qt::green);
    pending.renderedResultImage = sampleImage(4, 4, Qt::green);
    slow.saveImages(pending);
    slow.removeAllImages();
    // The folder still holds the earlier file, which no reader sees now.
    EXPECT_EQ(filesInFolder(), QStringList({"b-origin-fullsize"}));
    EXPECT_TRUE(originAnsweredAtOnce(slow, before).isNull());
    EXPECT_TRUE(originAnsweredAtOnce(slow, pending).isNull());
    Trov after = itemWithoutAddresses("a");
    after.originImage = sampleImage(4, 4, Qt::blue);
    slow.saveImages(after);

    held.free();
    EXPECT_TRUE(QFileInfo(slow.imagesDirectory()).isDir());
    EXPECT_EQ(filesInFolder(), QStringList({"a-origin-fullsize"}));
    EXPECT_EQ(storedFile(slow, "a-origin-fullsize").pixelColor(0, 0), QColor(Qt::blue));
}

// A stored file is read and decoded on the file queue, after the work queued
// before it (here held, as a slow disk is), never on the caller's turn;
// every completion asked meanwhile hears the one read. What is asked for the
// name while it is read wins: a save answers with its image.
TEST_F(ImageCacheTest, AStoredFileIsDecodedOnTheFileQueueAndWhatWasAskedMeanwhileWins)
{
    itemStored("r", Qt::red);
    const Trov red = itemWithoutAddresses("r");
    {
        HeldFiles held(session);
        Answers first;
        Answers second;
        held.cache.loadImage(red, Type::origin, first.completion());
        held.cache.loadImage(red, Type::origin, second.completion());
        QCoreApplication::processEvents();
        EXPECT_TRUE(first.trovs.empty() && second.trovs.empty()) << "read while the queue was held";
        held.free();
        ASSERT_TRUE(test::waitUntil([&] { return !first.trovs.empty() && !second.trovs.empty(); }));
        EXPECT_EQ(first.trovs[0].originImage.pixelColor(0, 0), QColor(Qt::red));
        EXPECT_EQ(second.trovs[0].originImage.pixelColor(0, 0), QColor(Qt::red));
        EXPECT_EQ(first.trovs.size() + second.trovs.size(), 2u);
    }
    {
        HeldFiles held(session);
        Answers reading;
        held.cache.loadImage(red, Type::origin, reading.completion());
        Trov blue = itemWithoutAddresses("r");
        blue.originImage = sampleImage(5, 5, Qt::blue);
        held.cache.saveImages(blue);
        held.free();
        ASSERT_TRUE(test::waitUntil([&] { return !reading.trovs.empty(); }));
        EXPECT_EQ(reading.trovs[0].originImage.pixelColor(0, 0), QColor(Qt::blue)) << "the file read before the save";
    }
    EXPECT_EQ(service.requestCount(), 0u);
}

// A downloaded image is decoded on the file queue too, then cached and
// answered on the main queue.
TEST_F(ImageCacheTest, ADownloadedImageIsDecodedOnTheFileQueue)
{
    service.route("GET", "/origin-d", pngResponse(sampleImage(12, 9, Qt::magenta)));
    HeldFiles held(session);
    Answers answers;
    held.cache.loadImage(itemWithImages("d", base), Type::origin, answers.completion());
    ASSERT_TRUE(test::waitUntil([&] { return service.requestCount() == 1u; }));
    // The reply comes over the loopback within milliseconds; decoded on the
    // main thread, it would be answered by then. Its decode waits instead.
    EXPECT_FALSE(test::waitUntil([&] { return !answers.trovs.empty(); }, std::chrono::seconds(1)))
        << "decoded on the main thread";
    held.free();
    ASSERT_TRUE(test::waitUntil([&] { return !answers.trovs.empty(); }));
    EXPECT_EQ(answers.trovs[0].originImage.size(), QSize(12, 9));
    EXPECT_TRUE(held.cache.cachedImage("d-origin-fullsize"));
}

namespace {

const char *kTeardownChild = "VTT_IMAGE_TEARDOWN_CHILD";

} // namespace

// The process of the case below: the image cache of the shared repository
// outlives the application object; a large original is saved just before
// the application goes. Once its queue has ended with the application, the
// file is on the disk (told on the standard output).
TEST(ImageCacheTeardownChild, SavesALargeImageAsTheApplicationGoes)
{
    if (qEnvironmentVariableIsEmpty(kTeardownChild))
        GTEST_SKIP() << "run by ImageCacheTeardown only";
    static QString path;
    // Registered first, so it ends after everything registered later.
    ApplicationTeardown::add([] {
        std::printf("%s\n", QFileInfo::exists(path) ? "landed" : "missing");
        std::fflush(stdout);
    });
    auto *cache = new ImageDataSource(new HttpSession); // never destroyed, as a static is not before the end
    Trov trov = itemWithoutAddresses("t");
    // Noise encodes slowly: still being written when the application goes.
    QImage noise(4000, 3000, QImage::Format_RGB32);
    quint32 seed = 7;
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = (seed = seed * 1664525u + 1013904223u);
    }
    trov.originImage = noise;
    cache->saveImages(trov);
    path = cache->filePath(QStringLiteral("t-origin-fullsize"));
}

TEST(ImageCacheTeardown, AQueuedWriteLandsBeforeTheApplicationHasGone)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kTeardownChild, QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ImageCacheTeardownChild.SavesALargeImageAsTheApplicationGoes")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAllStandardOutput();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("landed")) << output.toStdString();
}
