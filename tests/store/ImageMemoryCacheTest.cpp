// The image cache's memory budget: least recently used images leave first.
#include <gtest/gtest.h>

#include "store/ImageMemoryCache.h"

using namespace vtt;

namespace {
// The argument counts KiB: 256 pixels of 4 bytes fill 1024 bytes, so 100 rows take 102400.
QImage imageOfBytes(int kib)
{
    QImage image(256, kib, QImage::Format_ARGB32); // 1 KiB per row
    image.fill(Qt::red);
    return image;
}
} // namespace

TEST(ImageMemoryCache, KeepsWithinItsBudgetByDroppingTheLeastRecentlyUsed)
{
    // Exactly three 100 KiB images fit, so the first three inserts drop nothing and a fourth must.
    ImageMemoryCache cache(3 * 1024 * 100);
    cache.insert("a", imageOfBytes(100));
    cache.insert("b", imageOfBytes(100));
    cache.insert("c", imageOfBytes(100));
    EXPECT_EQ(cache.count(), 3);
    ASSERT_TRUE(cache.find("a")); // a is now the most recent
    // From oldest to newest the order is b, c, a; d makes 400 KiB, and dropping b alone returns to
    // 300.
    cache.insert("d", imageOfBytes(100));
    EXPECT_FALSE(cache.find("b"));
    EXPECT_TRUE(cache.find("a"));
    EXPECT_TRUE(cache.find("c"));
    EXPECT_TRUE(cache.find("d"));
    EXPECT_LE(cache.totalBytes(), cache.byteLimit());
}

TEST(ImageMemoryCache, AnImageLargerThanTheBudgetStaysAloneReplacingAndRemovingAdjustTheCount)
{
    ImageMemoryCache cache(200 * 1024);
    cache.insert("small", imageOfBytes(50));
    // At 500 KiB against 200, small goes but the newest entry stays, leaving the total over the
    // limit.
    cache.insert("huge", imageOfBytes(500));
    EXPECT_FALSE(cache.find("small"));
    EXPECT_TRUE(cache.find("huge"));
    EXPECT_EQ(cache.count(), 1);

    cache.insert("huge", imageOfBytes(10)); // replaced, not added
    // Replacing must subtract the old 500 KiB, or the total would read 510.
    EXPECT_EQ(cache.totalBytes(), 10 * 1024);
    cache.remove("huge");
    EXPECT_EQ(cache.totalBytes(), 0);
    EXPECT_EQ(cache.count(), 0);
    cache.insert("x", imageOfBytes(10));
    cache.clear();
    EXPECT_FALSE(cache.find("x"));
    EXPECT_EQ(ImageMemoryCache().byteLimit(), 16 * 1024 * 1024);
}
