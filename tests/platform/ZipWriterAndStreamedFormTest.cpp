// The ZIP writer (stored entries, nothing left on failure) and the streamed
// multipart reader (the same bytes as the encoded form).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <zip.h>

#include "platform/HttpRequest.h"
#include "platform/ZipWriter.h"

using namespace vtt;

namespace {

// The local QFile is flushed and closed when this returns, so callers can read the bytes from disk
// at once. A failed open only records a test failure, and the path is still returned.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

} // namespace

TEST(ZipWriter, WritesStoredEntriesOnlyAtClose)
{
    QTemporaryDir dir;
    const QString a = writeFile(dir, "a.txt", "alpha");
    const QString b = writeFile(dir, "b.txt", QByteArray(100000, 'b'));
    const QString target = dir.filePath("out.zip");
    auto writer = ZipWriter::create(target);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer.value()->addFile(QStringLiteral("é one.txt"), a));
    ASSERT_TRUE(writer.value()->addFile(QStringLiteral("two.txt"), b));
    // Both refused adds must leave the writer usable: close() still succeeds below, and the
    // archive holds exactly the two accepted entries.
    EXPECT_FALSE(writer.value()->addFile(QStringLiteral("two.txt"), a)); // a name once
    EXPECT_FALSE(writer.value()->addFile(QStringLiteral("three.txt"), dir.filePath("missing")));
    EXPECT_FALSE(QFileInfo::exists(target));
    ASSERT_TRUE(writer.value()->close());

    int error = 0;
    // ZIP_CHECKCONS makes libzip check the archive's structure while opening, so a non-null handle
    // already shows it is consistent. libzip takes a byte path, hence encodeName().
    zip_t *archive = zip_open(QFile::encodeName(target).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    ASSERT_TRUE(archive);
    ASSERT_EQ(zip_get_num_entries(archive, 0), 2);
    zip_stat_t st;
    ASSERT_EQ(zip_stat(archive, "é one.txt", 0, &st), 0);
    EXPECT_EQ(st.size, 5u);
    EXPECT_EQ(st.comp_method, ZIP_CM_STORE);
    ASSERT_EQ(zip_stat(archive, "two.txt", 0, &st), 0);
    // A run of 100000 equal bytes would deflate to far less, so a compressed size equal to the
    // input shows the entry was stored as is.
    EXPECT_EQ(st.comp_size, 100000u);
    zip_close(archive);
}

TEST(ZipWriter, NeverReplacesUnlessAskedAndLeavesNothingWhenDiscarded)
{
    QTemporaryDir dir;
    const QString a = writeFile(dir, "a.txt", "alpha");
    const QString existing = writeFile(dir, "taken.zip", "keep");
    EXPECT_FALSE(ZipWriter::create(existing));
    EXPECT_FALSE(ZipWriter::create(dir.filePath("no/such/folder/x.zip")));
    {
        auto writer = ZipWriter::create(dir.filePath("dropped.zip"));
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer.value()->addFile("a.txt", a));
    } // destroyed without close
    auto replacing = ZipWriter::create(existing, true);
    ASSERT_TRUE(replacing);
    ASSERT_TRUE(replacing.value()->addFile("a.txt", a));
    ASSERT_TRUE(replacing.value()->close());
    // Hidden files are listed too, so a dot-named temporary left by the dropped or the replacing
    // writer would fail this comparison.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.txt", "taken.zip"}));
    // The old content "keep" is 4 bytes, so a larger file means the archive took its place.
    EXPECT_GT(QFileInfo(existing).size(), 4);
}

TEST(ZipWriter, ClosingReportsProgressAndAStopMidWayLeavesNothing)
{
    QTemporaryDir dir;
    const QString big = writeFile(dir, "big.bin", QByteArray(4 * 1024 * 1024, 'x'));
    // Hands over an open writer with two 4 MiB entries. The returned temporary lives until the end
    // of the statement calling close() on it, then is destroyed.
    const auto archive = [&](const QString &name) {
        auto writer = ZipWriter::create(dir.filePath(name));
        EXPECT_TRUE(writer);
        EXPECT_TRUE(writer.value()->addFile(QStringLiteral("one.bin"), big));
        EXPECT_TRUE(writer.value()->addFile(QStringLiteral("two.bin"), big));
        return std::move(writer.value());
    };
    std::vector<double> fractions;
    ASSERT_TRUE(archive("whole.zip")->close([&](double fraction) { fractions.push_back(fraction); }));
    ASSERT_GE(fractions.size(), 3u);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);

    // Stopped once a third is written: an error, and no archive or leftover.
    bool stop = false;
    // The two callbacks share the stop flag: progress sets it once the fraction passes 0.33, and
    // the second callback passes it on as the request to cancel.
    const auto closed = archive("stopped.zip")->close([&](double fraction) { stop = fraction > 0.33; },
                                                      [&] { return stop; });
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().code, ZIP_ER_CANCELLED);
    // The archive finished earlier must survive; the stopped one must appear under no name, hidden
    // or not.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"big.bin", "whole.zip"}));
}

TEST(MultipartFormData, StreamedReaderGivesTheEncodedBytes)
{
    QTemporaryDir dir;
    QByteArray content(300000, '\0');
    // Stepping by 13 runs through all 256 byte values before repeating (i = 20 gives 260, kept as
    // 4), so swapped, lost or shifted bytes show up in the comparison.
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 13);
    const QString path = writeFile(dir, "paper.pdf", content);
    MultipartFormData form;
    form.appendFile(path, "file", "paper.pdf", "application/pdf");
    form.append("{\"a\":1}", "options_json");
    const QByteArray encoded = form.encode().value();

    auto reader = form.openReader();
    ASSERT_TRUE(reader);
    // Random access is what gives size() and seek() below their meaning; a sequential QIODevice
    // has no fixed size and cannot seek.
    EXPECT_FALSE(reader->isSequential());
    EXPECT_EQ(reader->size(), form.contentLength());
    QByteArray read;
    while (!reader->atEnd()) {
        // 300000 is no multiple of 7777, so reads don't line up with the end of the file's
        // content. The check for an empty chunk keeps a stalled reader from looping forever.
        const QByteArray chunk = reader->read(7777);
        ASSERT_FALSE(chunk.isEmpty());
        read += chunk;
    }
    EXPECT_EQ(read, encoded);
    // The reader is at its end here, so this also shows that it can go back.
    ASSERT_TRUE(reader->seek(encoded.size() - 10));
    EXPECT_EQ(reader->readAll(), encoded.right(10));

    MultipartFormData broken;
    // The missing file is named without complaint here; the failure comes from openReader().
    broken.appendFile(dir.filePath("missing.pdf"), "file", "x.pdf", "application/pdf");
    EXPECT_FALSE(broken.openReader());
}
