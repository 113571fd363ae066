#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "pdf/PDFFileStorage.h"
#include "platform/FileLocations.h"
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
    EXPECT_EQ(PDFFileStorage::tempRoot(),
              FileLocations::applicationSupportDirectory() + QStringLiteral("/PDF_ZIP"));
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
