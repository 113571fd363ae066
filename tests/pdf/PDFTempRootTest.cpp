#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "PdfTestSupport.h"
#include "pdf/PDFFileStorage.h"
#include "pdf/PDFPanels.h"
#include "pdf/PdfFiles.h"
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

// Puts a plain file where a folder would go, so nothing can be made there.
void blockWithAFile(const QString &path) { writeFile(path, "not a folder"); }

// Saves one item through a new storage and gives its answer.
PDFDeliveryOutcome saveOne(const PdfItem &item, const QString &folder)
{
    ApplicationController::userDefaults().setBool(QString(DefaultsKey::shouldAskSaveEachFileKey), false);
    PDFFileStorage storage;
    storage.pdfItems().append(item);
    storage.storeConvertedItem(item, ConversionFormat::md);
    std::optional<PDFDeliveryOutcome> outcome;
    storage.saveToDisk(folder, ConversionFormat::md, [&](const PDFDeliveryOutcome &o) { outcome = o; });
    EXPECT_TRUE(test::waitUntil([&] { return outcome.has_value(); }));
    return outcome.value_or(PDFDeliveryOutcome::failed(QStringLiteral("no answer")));
}

// Where the temporary root cannot hold a folder of this instance's own, its
// downloads and saves use a private root of its own in the system's
// temporary folder, owned through a lock as under the root, never the
// shared root that another instance's start sweeps.
TEST(PDFTempRoot, WithoutItsFolderUnderTheRootAnInstanceUsesAPrivateOneElsewhere)
{
    test::TempHome home;
    blockWithAFile(PDFFileStorage::tempRoot());
    const QString download = PDFFileStorage::newDownloadFile();
    ASSERT_FALSE(download.isEmpty());
    EXPECT_FALSE(download.startsWith(PDFFileStorage::tempRoot())) << download.toStdString();
    const QString instance = QFileInfo(QFileInfo(download).absolutePath()).absolutePath();
    const QString fallbackRoot = QFileInfo(instance).absolutePath();
    EXPECT_TRUE(fallbackRoot.startsWith(QDir::tempPath() + "/com.vantrel.troving-tool-PDF_ZIP.")) << fallbackRoot.toStdString();
    EXPECT_EQ(QFileInfo(fallbackRoot).permissions() & 0x0077, 0);
    QStringList swept;
    InstanceFolder::removeUnowned(fallbackRoot, [&](const QString &path) {
        swept << path;
        return true;
    });
    EXPECT_TRUE(swept.isEmpty()) << swept.join(", ").toStdString();

    PdfItem item;
    item.fileName = QStringLiteral("Kept");
    item.convertedFile = test::downloadedFile("kept");
    QTemporaryDir folder;
    EXPECT_EQ(saveOne(item, folder.path()), PDFDeliveryOutcome::saved(folder.path()));
    EXPECT_EQ(test::fileBytes(folder.filePath("Kept.md")), "kept");
}

// With no folder of its own anywhere, a download and a save fail and say
// why, instead of using the shared root.
TEST(PDFTempRoot, WithoutAnyFolderOfItsOwnDownloadsAndSavesFail)
{
    test::PdfServiceFixture fixture;
    QTemporaryDir folder;
    blockWithAFile(PDFFileStorage::tempRoot());
    blockWithAFile(QDir::tempPath() + "/blocked");
    qputenv("TMPDIR", QFile::encodeName(QDir::tempPath() + "/blocked/tmp")); // TempHome puts it back
    const QString message = QStringLiteral("The temporary folder for downloads could not be prepared.");

    EXPECT_EQ(PDFFileStorage::newDownloadFile(), QString());
    PDFApiService service(fixture.session);
    PdfItem item;
    item.pdfID = QStringLiteral("p1");
    item.fileName = QStringLiteral("Lost");
    std::optional<PdfItem> answered;
    service.downloadPdf(item, ConversionFormat::originalPdf, {},
                        [&](const PdfItem &result, const std::optional<ApiError> &) { answered = result; });
    ASSERT_TRUE(test::waitUntil([&] { return answered.has_value(); }));
    ASSERT_TRUE(answered->error.has_value());
    EXPECT_EQ(PDFErrorViewController::message(*answered->error), message);
    EXPECT_EQ(answered->state, PdfItemState::conversionError);
    EXPECT_TRUE(fixture.service.requests().empty());

    EXPECT_EQ(saveOne(item, folder.path()), PDFDeliveryOutcome::failed(message));
    EXPECT_TRUE(test::folderEntries(folder.path()).isEmpty());
}

// An instance that could not use the shared root kept its files in a
// private root of its own in the system's temporary folder. Once it has
// ended, the next start sweeps that root as it sweeps the shared one (the
// half-placed file its note names included) and removes the emptied root.
// Roots of that name that mkdtemp did not make for this user (a link, a
// folder of another mode or of another owner) are left as they are, and so
// is the private root of an instance still running.
TEST(PDFTempRoot, AStartSweepsThePrivateRootsOfEndedInstancesOnly)
{
    test::TempHome home;
    const QString prefix = QDir::tempPath() + "/com.vantrel.troving-tool-PDF_ZIP.";
    const auto privateRoot = [&] {
        QByteArray name = QFile::encodeName(prefix + "XXXXXX");
        EXPECT_TRUE(::mkdtemp(name.data()));
        return QFile::decodeName(name);
    };
    // An abandoned instance's folder under `root`, with a file in it.
    const auto abandonedIn = [](const QString &root) {
        const auto gone = InstanceFolder::claim(root);
        EXPECT_TRUE(gone);
        writeFile(gone->path() + "/batch/old.md");
        return gone->path();
    };

    // A root is swept once it is a minute old (another instance may have
    // just made a younger one and not yet claimed its folder there).
    const auto aged = [](const QString &root) {
        const struct timespec times[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(root).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
        return root;
    };
    const QString endedRoot = privateRoot();
    const QString ended = abandonedIn(endedRoot);
    const QString justMade = privateRoot(); // empty: its maker has not claimed it yet
    QTemporaryDir chosen;
    const QString halfPlaced = chosen.filePath(".Report.md.0123456789ab.part");
    writeFile(halfPlaced, "partial");
    struct stat placed {};
    ASSERT_EQ(::stat(QFile::encodeName(halfPlaced).constData(), &placed), 0);
    writeFile(ended + "/placing/0123.note", QFile::encodeName(halfPlaced).toBase64() + '\n' +
                                                QByteArray::number(quint64(placed.st_dev)) + ' ' +
                                                QByteArray::number(quint64(placed.st_ino)) + '\n');

    const QString runningRoot = privateRoot();
    const auto running = InstanceFolder::claim(runningRoot);
    ASSERT_TRUE(running);
    writeFile(running->path() + "/batch/now.md");

    QTemporaryDir outside;
    writeFile(outside.filePath("keep.txt"), "precious");
    ASSERT_TRUE(QFile::link(outside.path(), prefix + "Link01"));
    const QString otherMode = prefix + "Mode01";
    ASSERT_TRUE(QDir().mkpath(otherMode));
    const QString otherModeFiles = abandonedIn(otherMode);
    ASSERT_EQ(::chmod(QFile::encodeName(otherMode).constData(), 0755), 0);
    const QString otherOwner = privateRoot();
    const QString otherOwnerFiles = abandonedIn(otherOwner);
    const bool canGiveAway = ::geteuid() == 0; // only the superuser gives a folder to another user
    if (canGiveAway) {
        ASSERT_EQ(::chown(QFile::encodeName(otherOwner).constData(), 65534, 65534), 0);
    }

    for (const QString &root : {endedRoot, runningRoot, otherOwner})
        aged(root);
    PDFFileStorage::clearTempRoot();

    EXPECT_FALSE(QFileInfo::exists(endedRoot));
    EXPECT_TRUE(QFileInfo(justMade).isDir());
    EXPECT_TRUE(InstanceFolder::claim(justMade)) << "its maker still claims it";
    EXPECT_FALSE(QFileInfo::exists(halfPlaced));
    EXPECT_TRUE(QFileInfo::exists(running->path() + "/batch/now.md"));
    EXPECT_TRUE(QFileInfo(prefix + "Link01").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside.filePath("keep.txt")));
    EXPECT_TRUE(QFileInfo::exists(otherModeFiles + "/batch/old.md"));
    EXPECT_EQ(QFileInfo::exists(otherOwnerFiles + "/batch/old.md"), canGiveAway);
}

// A claim takes only a root of this process's own: never a link to a
// folder (not followed), a folder others may enter, or another user's.
TEST(PDFTempRoot, AClaimRefusesARootThatIsNotThisUsersPrivateFolder)
{
    QTemporaryDir place;
    const QString target = place.filePath("target");
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0700), 0);
    const QString link = place.filePath("link");
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0750), 0);
    EXPECT_FALSE(InstanceFolder::claim(link));
    EXPECT_TRUE(QDir(target).isEmpty()) << "nothing was made through the link";
    EXPECT_EQ(QFileInfo(target).permissions() & QFile::ReadGroup, QFile::ReadGroup) << "nor its mode changed";
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0700), 0);

    const QString open = place.filePath("open");
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);
    // A folder of this user's is made private first; what is claimed is never open.
    const auto inOpen = InstanceFolder::claim(open);
    ASSERT_TRUE(inOpen);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(open).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    if (::geteuid() == 0) {
        const QString others = place.filePath("others");
        ASSERT_TRUE(QDir().mkpath(others));
        ASSERT_EQ(::chmod(QFile::encodeName(others).constData(), 0700), 0);
        ASSERT_EQ(::chown(QFile::encodeName(others).constData(), 65534, 65534), 0);
        EXPECT_FALSE(InstanceFolder::claim(others));
    }
    EXPECT_TRUE(InstanceFolder::claim(target));
}

// Thrown by the flush below: the save ends there as it would in a process
// that is killed at that moment (nothing after it runs, nothing cleans up).
struct Killed {};
QString killedIn; // the folder whose files' flush "kills" the process

int killingFlush(int fd)
{
    char link[PATH_MAX] = {};
    const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
    if (QFileInfo(QFile::decodeName(QByteArray(link, int(std::max<ssize_t>(length, 0))))).absolutePath() == killedIn)
        throw Killed{};
    return ::fsync(fd);
}

// An instance killed while it copied saves to another file system leaves
// at most the copies a replacing save needed beside their targets; the next
// start removes exactly those its notes name, while they are still the very
// files noted, and nothing else of the user's.
TEST(PDFTempRoot, AStartRemovesWhatAKilledSaveLeftBesideItsTargets)
{
    test::TempHome home;
    const auto other = test::folderOnAnotherFileSystem(home.path());
    if (!other)
        GTEST_SKIP() << "no second file system (/dev/shm) on this machine";
    const QString root = PDFFileStorage::tempRoot();
    auto killed = InstanceFolder::claim(root);
    ASSERT_TRUE(killed);
    const QString records = killed->path() + "/placing";
    const QDir user(other->path());
    writeFile(user.filePath("chosen.zip"), "old");
    writeFile(user.filePath("second.md"), "old");
    // The user's own files, named as temporary files are, that no note names.
    writeFile(user.filePath(".chosen.zip.0123456789ab.part"), "the user's");
    writeFile(user.filePath("chosen.zip.Ab12Cd"), "the user's");
    const QStringList before = test::folderEntries(other->path());
    for (const char *name : {"a", "b", "c"})
        writeFile(killed->path() + "/" + name, name);

    killedIn = other->path();
    PdfFiles::setFlushFunction(killingFlush);
    EXPECT_THROW(PdfFiles::moveReplacing(killed->path() + "/a", user.filePath("chosen.zip"), PdfFiles::Access::Default, records),
                 Killed);
    EXPECT_THROW(PdfFiles::moveReplacing(killed->path() + "/b", user.filePath("second.md"), PdfFiles::Access::Default, records),
                 Killed);
    // A save under a free name leaves nothing: its copy has no name yet.
    const auto reportNames = [&](int n) { return user.filePath(n ? QStringLiteral("Report (%1).md").arg(n) : "Report.md"); };
    EXPECT_THROW(PdfFiles::moveToFreeName(killed->path() + "/c", reportNames, PdfFiles::Access::Default, records), Killed);
    PdfFiles::setFlushFunction(nullptr);

    QStringList left = test::folderEntries(other->path());
    for (const QString &name : before)
        left.removeAll(name);
    ASSERT_EQ(left.size(), 2) << left.join(", ").toStdString();
    // The user put a file of their own in the place of the second one.
    const QString secondCopy = user.filePath(left.filter(QStringLiteral(".second.md.")).value(0));
    writeFile(user.filePath("replacement"), "the user's");
    ASSERT_TRUE(::rename(QFile::encodeName(user.filePath("replacement")).constData(), QFile::encodeName(secondCopy).constData()) == 0);

    killed.reset(); // the lock goes with the killed process
    PDFFileStorage::clearTempRoot(); // the next start

    QStringList kept = QStringList(before) << QFileInfo(secondCopy).fileName();
    kept.sort();
    EXPECT_EQ(test::folderEntries(other->path()), kept);
    EXPECT_EQ(test::fileBytes(user.filePath("chosen.zip")), "old");
    EXPECT_EQ(test::fileBytes(secondCopy), "the user's");
    EXPECT_FALSE(QFileInfo::exists(records));
}

} // namespace
} // namespace vtt
