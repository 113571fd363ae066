#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "PdfTestSupport.h"
#include "pdf/PDFFileStorage.h"
#include "platform/FileLocations.h"
#include "platform/InstanceFolder.h"
#include "support/TempHome.h"

namespace vtt {
namespace {

void writeFile(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(PDFTempRoot, LivesUnderApplicationSupport)
{
    test::TempHome home;
    // The data folder of the private home (Qt's test mode puts it under
    // .qttest), then the bundle identifier's folder.
    EXPECT_EQ(PDFFileStorage::tempRoot(), home.path() + QStringLiteral("/.qttest/share/com.vantrel.troving-tool/PDF_ZIP"));
}

TEST(PDFTempRoot, ClearRemovesEverythingLeftByAnEarlierRun)
{
    test::TempHome home;
    const QString root = PDFFileStorage::tempRoot();
    writeFile(root + "/1F0C/Report.docx");
    writeFile(root + "/2A7B/nested/deeper/file.md");
    writeFile(root + "/.hidden");

    PDFFileStorage::clearTempRoot();

    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_TRUE(QFileInfo(FileLocations::applicationSupportDirectory()).isDir());
}

TEST(PDFTempRoot, AStartClearsOnlyWhatNoRunningInstanceOwns)
{
    test::TempHome home;
    const QString root = PDFFileStorage::tempRoot();
    // Another instance (on another display) is mid-batch: its files wait in
    // its own folder, which it owns while it runs.
    auto other = InstanceFolder::claim(root);
    ASSERT_TRUE(other);
    writeFile(other->path() + "/B7E1/Report.docx", "converted");
    // This instance's own batch.
    PDFFileStorage storage;
    PdfItem item;
    item.fileName = QStringLiteral("Mine");
    item.convertedFile = test::downloadedFile("mine");
    storage.storeConvertedItem(item, ConversionFormat::md);
    ASSERT_TRUE(test::waitUntil([&] { return !QDir(storage.tempDirectory()).entryList(QDir::Files).isEmpty(); }));
    const QStringList mine = QDir(storage.tempDirectory()).entryList(QDir::Files);
    ASSERT_EQ(mine.size(), 1);
    // Left behind by instances that have ended: a folder whose owner is
    // gone, and one of the layout without owners.
    QString ended;
    {
        const auto gone = InstanceFolder::claim(root);
        ASSERT_TRUE(gone);
        ended = gone->path();
        writeFile(ended + "/C2D4/old.md");
    }
    writeFile(root + "/1F0C/Report.docx");

    PDFFileStorage::clearTempRoot(); // what a start does

    EXPECT_TRUE(QFileInfo::exists(other->path() + "/B7E1/Report.docx"));
    EXPECT_TRUE(QFileInfo::exists(QDir(storage.tempDirectory()).filePath(mine.first())));
    EXPECT_FALSE(QFileInfo::exists(ended));
    EXPECT_FALSE(QFileInfo::exists(ended + ".lock"));
    EXPECT_FALSE(QFileInfo::exists(root + "/1F0C"));
    // Once the other instance has ended, the next start clears its folder too.
    const QString otherPath = other->path();
    other.reset();
    PDFFileStorage::clearTempRoot();
    EXPECT_FALSE(QFileInfo::exists(otherPath));
    EXPECT_TRUE(QFileInfo::exists(QDir(storage.tempDirectory()).filePath(mine.first())));
}

TEST(PDFTempRoot, ClearWithoutRootIsQuiet)
{
    test::TempHome home;
    PDFFileStorage::clearTempRoot();
    EXPECT_FALSE(QFileInfo::exists(PDFFileStorage::tempRoot()));
}

TEST(PDFTempRoot, LinksAreRemovedNeverFollowed)
{
    test::TempHome home;
    QTemporaryDir outside;
    writeFile(outside.path() + "/keep.txt", "precious");
    writeFile(outside.path() + "/sub/keep2.txt", "precious");

    const QString root = PDFFileStorage::tempRoot();
    QDir().mkpath(root + "/batch");
    ASSERT_TRUE(QFile::link(outside.path(), root + "/batch/folder-link"));
    ASSERT_TRUE(QFile::link(outside.path() + "/keep.txt", root + "/file-link"));

    PDFFileStorage::clearTempRoot();

    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_TRUE(QFileInfo::exists(outside.path() + "/keep.txt"));
    EXPECT_TRUE(QFileInfo::exists(outside.path() + "/sub/keep2.txt"));
}

TEST(PDFTempRoot, RootThatIsALinkLosesOnlyTheLink)
{
    test::TempHome home;
    QTemporaryDir outside;
    writeFile(outside.path() + "/keep.txt", "precious");
    const QString root = PDFFileStorage::tempRoot();
    ASSERT_TRUE(QFile::link(outside.path(), root));

    PDFFileStorage::clearTempRoot();

    EXPECT_FALSE(QFileInfo(root).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_TRUE(QFileInfo::exists(outside.path() + "/keep.txt"));
}

} // namespace
} // namespace vtt
