// How cells get their images: a thumbnail in its file is decoded off the
// main thread, once per key, and delivered through the image cache.
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include "HistoryTestSupport.h"
#include "platform/HttpSession.h"
#include "support/HeldQueue.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace vtt::test;
using Kind = ImageDataSource::DownloadImageType;

namespace {

class ListImagesTest : public ::testing::Test {
protected:
    void writeFile(const Trov &trov, Kind kind, const QImage &image)
    {
        ASSERT_TRUE(image.save(cache.filePath(ImageDataSource::cacheKey(trov, kind)), "PNG"));
    }

    HttpSession http;
    ImageDataSource cache{&http};
    RepositoryListImages images{&cache};
};

TEST_F(ListImagesTest, AFileIsDecodedOnceForEveryoneWaitingAndThenServedFromMemory)
{
    const Trov trov = historyTrov("f", historyNow());
    writeFile(trov, Kind::listThumbnail, solidImage(Qt::blue));
    std::vector<Trov> answers;
    Qt::HANDLE answeredOn = nullptr;
    for (int i = 0; i < 3; ++i)
        images.loadImage(trov, Kind::listThumbnail, [&](const Trov &result) {
            answers.push_back(result);
            answeredOn = QThread::currentThreadId();
        });
    EXPECT_TRUE(answers.empty()); // not decoded on the caller's turn
    EXPECT_EQ(images.decodesInFlight(), 1);
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 3; }));
    EXPECT_EQ(answeredOn, QThread::currentThreadId());
    for (const Trov &answer : answers) {
        EXPECT_EQ(answer.renderedListImageThumbnail.pixelColor(3, 3), QColor(Qt::blue));
        EXPECT_EQ(answer.renderedListImageThumbnail.format(), QImage::Format_ARGB32_Premultiplied);
    }
    EXPECT_TRUE(cache.cachedImage(ImageDataSource::cacheKey(trov, Kind::listThumbnail)).has_value());

    // From memory now: answered at once.
    bool atOnce = false;
    images.loadImage(trov, Kind::listThumbnail, [&](const Trov &) { atOnce = true; });
    EXPECT_TRUE(atOnce);
}

TEST_F(ListImagesTest, WithoutAFileOrWithABrokenOneTheCacheAnswersWithoutAnImage)
{
    const Trov missing = historyTrov("m", historyNow(), {{"images", QJsonObject{}}});
    std::optional<Trov> answer;
    images.loadImage(missing, Kind::originThumbnail, [&](const Trov &result) { answer = result; });
    ASSERT_TRUE(answer); // no address to download from: at once, empty
    EXPECT_TRUE(answer->originImageThumbnail.isNull());

    const Trov broken = historyTrov("b", historyNow(), {{"images", QJsonObject{}}});
    QFile file(cache.filePath(ImageDataSource::cacheKey(broken, Kind::originThumbnail)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image");
    file.close();
    answer.reset();
    images.loadImage(broken, Kind::originThumbnail, [&](const Trov &result) { answer = result; });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(answer->originImageThumbnail.isNull());
    EXPECT_EQ(images.decodesInFlight(), 0);
}

TEST_F(ListImagesTest, AnImageTheItemHoldsIsUsedAsItIs)
{
    Trov trov = historyTrov("h", historyNow());
    trov.originImageThumbnail = solidImage(Qt::green);
    std::optional<Trov> answer;
    images.loadImage(trov, Kind::originThumbnail, [&](const Trov &result) { answer = result; });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->originImageThumbnail.pixelColor(0, 0), QColor(Qt::green));
}

TEST_F(ListImagesTest, AskedForTheSizeShownTheImageIsScaledOnTheWorkerAndKeptAtThatSize)
{
    const Trov trov = historyTrov("s", historyNow());
    QImage gradient(320, 120, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < gradient.width(); ++x)
        for (int y = 0; y < gradient.height(); ++y)
            gradient.setPixelColor(x, y, QColor(x % 256, y * 2, 90));
    writeFile(trov, Kind::listThumbnail, gradient);
    const QSize shownIn(336, 131);
    std::vector<Trov> answers;
    for (int i = 0; i < 2; ++i)
        images.loadImage(trov, Kind::listThumbnail, shownIn, [&](const Trov &result) { answers.push_back(result); });
    EXPECT_EQ(images.decodesInFlight(), 1);
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }));
    // What the list image view would have drawn from the full image.
    const QImage expected = scaledToFit(gradient, shownIn);
    ASSERT_EQ(expected.size(), QSize(336, 126));
    for (const Trov &answer : answers)
        EXPECT_EQ(answer.renderedListImageThumbnail, expected);
    // Only the scaled image is held in memory, and served from there at once.
    EXPECT_FALSE(cache.cachedImage(ImageDataSource::cacheKey(trov, Kind::listThumbnail)).has_value());
    std::optional<Trov> again;
    images.loadImage(trov, Kind::listThumbnail, shownIn, [&](const Trov &result) { again = result; });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->renderedListImageThumbnail, expected);
}

// A thumbnail whose delete is still queued is not decoded from the file it
// leaves until then: the cache answers as the file will be (none), and
// once a new one is queued, with that one.
TEST_F(ListImagesTest, AFileWithWorkStillQueuedIsAnsweredAsItWillBe)
{
    const Trov trov = historyTrov("q", historyNow(), {{"images", QJsonObject{}}});
    writeFile(trov, Kind::listThumbnail, solidImage(Qt::blue));
    HeldQueue held(QStringLiteral("test.image.files.held"));
    ImageDataSource slow{&http, held.queue()};
    RepositoryListImages slowImages{&slow};

    slow.deleteImages(trov, {Kind::listThumbnail});
    std::optional<Trov> answer;
    slowImages.loadImage(trov, Kind::listThumbnail, [&](const Trov &result) { answer = result; });
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->renderedListImageThumbnail.isNull()) << "the deleted file was read";
    EXPECT_EQ(slowImages.decodesInFlight(), 0);

    slow.writeImage(solidImage(Qt::green), ImageDataSource::cacheKey(trov, Kind::listThumbnail), 1.0);
    answer.reset();
    slowImages.loadImage(trov, Kind::listThumbnail, [&](const Trov &result) { answer = result; });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->renderedListImageThumbnail.pixelColor(0, 0), QColor(Qt::green));
}

} // namespace
