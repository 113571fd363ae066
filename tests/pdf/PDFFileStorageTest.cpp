// Delivery of converted files: single files, ZIP archives, save panels,
// unique and safe names, and the temporary folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <climits>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "PdfTestSupport.h"
#include "pdf/PDFFileStorage.h"
#include "pdf/PdfFiles.h"
#include "platform/FileLocations.h"
#include "platform/InstanceFolder.h"
#include "platform/MainQueue.h"
#include "platform/SavePanel.h"

using namespace vtt;
using namespace vtt::test;

namespace {

// Builds an item as it stands once its conversion is done: the data sits in a file from
// downloadedFile and convertedFile holds its path. No pdfID is set, so the tests tell items apart
// by name and content.
PdfItem converted(const QString &name, const QByteArray &data)
{
    PdfItem item;
    item.fileName = name;
    item.convertedFile = downloadedFile(data);
    item.state = PdfItemState::converted;
    return item;
}

// Each test gets a fresh target folder. The constructor body runs after the members are built, so
// the setting is written with home already in place. Tests that want a panel call setAsk(true)
// themselves.
class PDFFileStorageTest : public ::testing::Test {
protected:
    TempHome home;
    QTemporaryDir target;

    PDFFileStorageTest() { setAsk(false); }
    static void setAsk(bool ask)
    {
        ApplicationController::userDefaults().setBool(QString(DefaultsKey::shouldAskSaveEachFileKey), ask);
    }

    // Saves the items through a new storage and waits for its answer.
    PDFDeliveryOutcome save(const QList<PdfItem> &items, ConversionFormat format,
                            std::optional<QString> destination = std::nullopt)
    {
        // A new storage for each call remembers nothing of earlier saves, so numbering across
        // calls, as in "Report (1).docx", can come only from what the target folder holds.
        PDFFileStorage storage;
        for (const PdfItem &item : items) {
            storage.pdfItems().append(item);
            // The items are stored without waiting for their files to arrive. The save that
            // follows has to cope with that, since the storage takes the downloads over on its own
            // queue.
            storage.storeConvertedItem(item, format);
        }
        int calls = 0;
        // Starting from a failure means that a save which never answers also fails the caller's
        // comparison with its expected outcome.
        PDFDeliveryOutcome outcome = PDFDeliveryOutcome::failed(QStringLiteral("no answer"));
        storage.saveToDisk(destination ? destination : std::optional<QString>(target.path()), format,
                           [&](const PDFDeliveryOutcome &o) {
                               ++calls;
                               outcome = o;
                           });
        // The result of the wait is not checked here: on a timeout calls stays 0 and the count
        // below reports it.
        waitUntil([&] { return calls > 0; }, std::chrono::seconds(5));
        // One more round of events gives a second, unwanted answer the chance to arrive before the
        // calls are counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 1);
        // These hold for every outcome that passes through here, saved, cancelled or failed: when
        // the answer comes, the batch is empty and the storage's temporary folder is gone.
        EXPECT_TRUE(storage.pdfItems().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(storage.tempDirectory()));
        return outcome;
    }
    PDFDeliveryOutcome savedInto(const QString &folder) const { return PDFDeliveryOutcome::saved(folder); }
    // Hidden files are listed too, so a dotted leftover would break the comparisons. The order is
    // by name, which puts "Report (1).docx" before "Report.docx" because a space sorts before a
    // full stop.
    QStringList files() const { return QDir(target.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
};

} // namespace

TEST_F(PDFFileStorageTest, SingleFilesNeverReplaceEachOther)
{
    // Three separate saves of one name with the contents v0, v1 and v2. The first takes
    // Report.docx, and the later ones move on to (1) and (2).
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(save({converted("Report", "v" + QByteArray::number(i))}, ConversionFormat::docx), savedInto(target.path()));
    EXPECT_EQ(files(), (QStringList{"Report (1).docx", "Report (2).docx", "Report.docx"}));
    QFile first(target.filePath("Report.docx"));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    // The first file still holds v0, so the later saves went beside it and did not write over it.
    EXPECT_EQ(first.readAll(), "v0");
}

TEST_F(PDFFileStorageTest, SaveTypesByFormat)
{
    // The extension follows the format even for a single file: LaTeX is delivered as a zip,
    // Vantrel Markdown as md, and an unknown format still gets a file, with the ending tmp.
    const std::vector<std::pair<ConversionFormat, QString>> cases{{ConversionFormat::vmd, "A.md"},
                                                                  {ConversionFormat::tex, "A.zip"},
                                                                  {ConversionFormat::originalPdf, "A.pdf"},
                                                                  {ConversionFormat::unknown, "A.tmp"}};
    for (const auto &[format, name] : cases) {
        // A folder of its own for each format keeps one case's file from affecting the next one's
        // name.
        QTemporaryDir folder;
        save({converted("A", "x")}, format, folder.path());
        EXPECT_TRUE(QFileInfo::exists(folder.filePath(name))) << name.toStdString();
    }
}

TEST_F(PDFFileStorageTest, SeveralFilesGoIntoOneStoredArchive)
{
    const QString date = PDFFileStorage::exportDateString();
    // Two items make an archive, one item is written as a plain file, and the second pair finds
    // the dated archive name taken and gets (1) before the extension.
    save({converted("one", "1111"), converted("two", "22")}, ConversionFormat::md);
    save({converted("three", "3")}, ConversionFormat::md);
    save({converted("four", "4"), converted("five", "5")}, ConversionFormat::md);
    EXPECT_EQ(files(), (QStringList{"PDF_Export_" + date + " (1).zip", "PDF_Export_" + date + ".zip", "three.md"}));
    // The archive without a number is the one from the first save. Finding one.md and two.md in it
    // shows that the third save did not replace it.
    const auto entries = zipEntriesChecked(target.filePath("PDF_Export_" + date + ".zip"));
    EXPECT_EQ(entries, (std::map<std::string, std::string>{{"one.md", "1111"}, {"two.md", "22"}}));
}

TEST_F(PDFFileStorageTest, HostileNamesStayInsideTheFolderAndTheArchive)
{
    // Path climbing, separators of both kinds, control characters, the two dot names and an empty
    // name, all in one batch.
    const QStringList names{"../../x", "a/b", "..", "line\nbreak", "", "tab\there", "back\\slash", "."};
    QList<PdfItem> items;
    // The added mark makes each content unique and non-empty, even for the empty name, so the
    // contents can stand for the items once the names have been changed.
    for (const QString &name : names)
        items.append(converted(name, name.toUtf8() + "!"));
    // The save goes into a folder inside another one, so that a name climbing one level up would
    // leave something visible in the parent.
    QTemporaryDir parent;
    const QString inner = parent.filePath("inner");
    QDir().mkpath(inner);
    save(items, ConversionFormat::docx, inner);

    const QStringList outside = QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    EXPECT_EQ(outside, QStringList{"inner"});
    const QStringList saved = QDir(inner).entryList(QDir::Files);
    ASSERT_EQ(saved.size(), 1);
    const auto entries = zipEntriesChecked(QDir(inner).filePath(saved.first()));
    // Eight names must give eight entries: a name that cannot be used as it stands is rewritten,
    // and its item is not dropped.
    ASSERT_EQ(entries.size(), static_cast<size_t>(names.size()));
    std::set<std::string> contents;
    for (const auto &[name, content] : entries) {
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        EXPECT_EQ(name.find('\\'), std::string::npos) << name;
        // The cast matters where char is signed: a byte of a non-ASCII UTF-8 name would be
        // negative there and fail the comparison with 0x20.
        for (char c : name)
            EXPECT_GE(static_cast<unsigned char>(c), 0x20) << name;
        EXPECT_NE(name, "..");
        EXPECT_NE(name, ".");
        contents.insert(content);
    }
    // Eight different contents show that no two entries carry the same item's bytes.
    EXPECT_EQ(contents.size(), static_cast<size_t>(names.size()));

    // One hostile item alone is written as one file inside the folder.
    QTemporaryDir single;
    save({converted("../../escape", "e")}, ConversionFormat::md, single.path());
    // A leading dot gets an underscore before it and each slash becomes %2F, so "../../escape" is
    // one plain file name and not a path.
    EXPECT_EQ(QDir(single.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"_..%2F..%2Fescape.md"});
}

TEST_F(PDFFileStorageTest, SameNamesInOneBatchBothSurvive)
{
    // The first item keeps the bare name and the later ones are numbered in batch order. Without
    // this the entries would share one name inside the archive, and a reader could reach just one
    // of them.
    save({converted("Scan", "first"), converted("Scan", "second"), converted("Scan", "third")}, ConversionFormat::html);
    const auto entries = zipEntriesChecked(target.filePath(files().first()));
    EXPECT_EQ(entries, (std::map<std::string, std::string>{
                           {"Scan.html", "first"}, {"Scan (1).html", "second"}, {"Scan (2).html", "third"}}));
}

TEST_F(PDFFileStorageTest, SavePanelOffersTheNameAndTheType)
{
    setAsk(true);
    std::vector<SavePanelOptions> asked;
    const QString chosen = target.filePath("picked.docx");
    // The request is recorded before the answer is chosen, so asked.size() is 1 during the first
    // panel, which answers picked.docx. The second panel answers b.zip.
    ScopedSavePanelRunner runner([&](const SavePanelOptions &options) {
        asked.push_back(options);
        return SavePanelResult{modalResponseOK, QUrl::fromLocalFile(asked.size() == 1 ? chosen : target.filePath("b.zip"))};
    });
    // The user's choice differs from the offered Report.docx, and the outcome names the folder of
    // the chosen file, not the file itself.
    EXPECT_EQ(save({converted("Report", "r")}, ConversionFormat::docx), savedInto(target.path()));
    EXPECT_EQ(save({converted("a", "1"), converted("b", "2")}, ConversionFormat::docx), savedInto(target.path()));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].nameFieldStringValue, "Report.docx");
    EXPECT_EQ(asked[0].allowedFileTypes, QStringList{"docx"});
    EXPECT_EQ(asked[0].directory, target.path());
    // For a batch the panel is asked once, for the archive, and offers the dated name with the
    // type zip although the items are DOCX files.
    EXPECT_EQ(asked[1].nameFieldStringValue, "PDF_Export_" + PDFFileStorage::exportDateString() + ".zip");
    EXPECT_EQ(asked[1].allowedFileTypes, QStringList{"zip"});
    EXPECT_EQ(files(), (QStringList{"b.zip", "picked.docx"}));
}

TEST_F(PDFFileStorageTest, APanelCancelledOrConfirmedWithoutAFileWritesNothingAndSaysCancelled)
{
    setAsk(true);
    // Two ways to end without a file: the default result, and an OK that carries an empty URL.
    // Each is tried with a batch that would become an archive and with a single file.
    for (const SavePanelResult &answer : {SavePanelResult{}, SavePanelResult{modalResponseOK, QUrl()}}) {
        ScopedSavePanelRunner runner([&](const SavePanelOptions &) { return answer; });
        EXPECT_EQ(save({converted("a", "1"), converted("b", "2")}, ConversionFormat::md), PDFDeliveryOutcome::cancelled());
        EXPECT_EQ(save({converted("c", "3")}, ConversionFormat::md), PDFDeliveryOutcome::cancelled());
    }
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(PDFFileStorageTest, APanelLeftOpenWhileTheBatchIsDroppedWritesNothingWhenConfirmed)
{
    setAsk(true);
    ScopedSavePanelRunner runner([&](const SavePanelOptions &) {
        return SavePanelResult{modalResponseOK, QUrl::fromLocalFile(target.filePath("late.md"))};
    });
    // The storage is driven by hand here because the save helper waits for the answer and leaves
    // no moment to drop the batch in between.
    PDFFileStorage storage;
    const PdfItem item = converted("late", "1");
    storage.pdfItems().append(item);
    storage.storeConvertedItem(item, ConversionFormat::md);
    // Stays empty until the storage answers, which separates "no answer yet" from a cancelled
    // outcome.
    std::optional<PDFDeliveryOutcome> outcome;
    storage.saveToDisk(target.path(), ConversionFormat::md, [&](const PDFDeliveryOutcome &o) { outcome = o; });
    // The panel is open; a sign-out drops the batch before the user confirms.
    storage.pdfItems().clear();
    storage.clearTempDirectory();
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    // The panel's OK comes too late to count: with the batch gone the answer is cancelled, and
    // late.md is not created.
    EXPECT_EQ(*outcome, PDFDeliveryOutcome::cancelled());
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(PDFFileStorageTest, NothingToSaveSaysSo)
{
    PDFFileStorage storage;
    // Collecting the outcomes in a vector checks two things in one comparison: that the answer is
    // nothingToSave and that it is given exactly once.
    std::vector<PDFDeliveryOutcome> outcomes;
    storage.saveToDisk(target.path(), ConversionFormat::md, [&](const PDFDeliveryOutcome &o) { outcomes.push_back(o); });
    QCoreApplication::processEvents();
    EXPECT_EQ(outcomes, std::vector<PDFDeliveryOutcome>{PDFDeliveryOutcome::nothingToSave()});
}

TEST_F(PDFFileStorageTest, AnArchiveIsWrittenOffTheMainThreadWithItsProgress)
{
    PDFFileStorage storage;
    for (const char *name : {"big-one", "big-two"}) {
        // Three MiB of one letter per item, the fifth of its name: 'o' for big-one and 't' for
        // big-two. The size gives the writer enough work for several progress reports.
        const PdfItem item = converted(name, QByteArray(3 * 1024 * 1024, name[4]));
        storage.pdfItems().append(item);
        storage.storeConvertedItem(item, ConversionFormat::md);
    }
    std::optional<PDFDeliveryOutcome> outcome;
    std::vector<double> progress;
    bool progressOnMain = true;
    storage.saveToDisk(
        target.path(), ConversionFormat::md, [&](const PDFDeliveryOutcome &o) { outcome = o; },
        [&](double fraction) {
            // Once false the flag stays false, so a single report from another thread is enough to
            // fail the test. The vector needs no lock as long as the reports come on the main
            // thread.
            progressOnMain = progressOnMain && MainQueue::isMainThread();
            progress.push_back(fraction);
        });
    // The call returns before the archive is written: the main loop goes on.
    EXPECT_FALSE(outcome.has_value());
    // isWriting covers the time between the call's return and the answer; it is false again once
    // the outcome has been delivered.
    EXPECT_TRUE(storage.isWriting());
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, std::chrono::seconds(20)));
    EXPECT_EQ(*outcome, PDFDeliveryOutcome::saved(target.path()));
    EXPECT_FALSE(storage.isWriting());
    EXPECT_TRUE(progressOnMain);
    // At least three reports, in rising order and ending at exactly 1.0, so a bar that follows
    // them does not run backwards.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_FALSE(QFileInfo::exists(storage.tempDirectory()));
    const auto entries = zipEntriesChecked(target.filePath(files().first()));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.at("big-one.md").size(), 3u * 1024 * 1024);
}

namespace {

// The files a move flushed to the disk: their path and size at the flush.
struct PdfStorageFlush {
    QString path;
    qint64 size;
};
// Flushes can happen on a worker thread while the test clears or reads the list on the main
// thread, so both sides take this mutex.
std::mutex pdfStorageFlushesMutex;
std::vector<PdfStorageFlush> pdfStorageFlushes;

// Stands in for the flush: it asks /proc which path the descriptor has and fstat how large the
// file is, records both, then does the real fsync and returns its result.
int recordingPdfStorageFlush(int fd)
{
    // readlink adds no terminator, so the buffer starts as zeros and its last byte is kept back. A
    // failed call returns -1, which the max below turns into an empty path.
    char link[PATH_MAX] = {};
    const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
    struct stat st {};
    ::fstat(fd, &st);
    {
        std::lock_guard lock(pdfStorageFlushesMutex);
        pdfStorageFlushes.push_back({QFile::decodeName(QByteArray(link, int(std::max<ssize_t>(length, 0)))), qint64(st.st_size)});
    }
    return ::fsync(fd);
}

} // namespace

// The archive holds the user's work: its bytes reach the disk (fsync) under
// a name of its own before it takes the target's name, so
// a crash or a power loss never leaves a short archive under that name.
TEST_F(PDFFileStorageTest, AnArchiveIsFlushedToTheDiskBeforeItTakesItsName)
{
    // Removing the hook in a destructor covers an early return from an ASSERT too, so later tests
    // do not run with this recorder.
    struct Recording {
        Recording() { PdfFiles::setFlushFunction(recordingPdfStorageFlush); }
        ~Recording() { PdfFiles::setFlushFunction(nullptr); }
    } recording;
    const QString date = PDFFileStorage::exportDateString();
    const QString chosen = target.filePath("chosen.zip");
    QFile existing(chosen); // a file the user chose to replace
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly) && existing.write("old") == 3);
    existing.close();
    // First pass: no panel, and the storage picks the dated name. Second pass: the panel answers
    // chosen.zip, which already exists with "old" in it, so the archive has to replace a file.
    for (const std::optional<QString> &targetFile : {std::optional<QString>(), std::optional<QString>(chosen)}) {
        SCOPED_TRACE(targetFile.value_or("a name of our own").toStdString());
        // Held outside the if below so that the runner lives until the end of the pass, while the
        // save asks for its panel.
        std::optional<ScopedSavePanelRunner> panel;
        if (targetFile) {
            setAsk(true);
            panel.emplace([&](const SavePanelOptions &) { return SavePanelResult{modalResponseOK, QUrl::fromLocalFile(*targetFile)}; });
        }
        {
            std::lock_guard lock(pdfStorageFlushesMutex);
            // Without this the flush recorded in the first pass could satisfy the search in the
            // second.
            pdfStorageFlushes.clear();
        }
        EXPECT_EQ(save({converted("one", "1111"), converted("two", QByteArray(100000, 't'))}, ConversionFormat::md),
                  savedInto(target.path()));
        setAsk(false);
        const QString archive = targetFile.value_or(target.filePath("PDF_Export_" + date + ".zip"));
        EXPECT_EQ(zipEntriesChecked(archive),
                  (std::map<std::string, std::string>{{"one.md", "1111"}, {"two.md", std::string(100000, 't')}}));
        std::lock_guard lock(pdfStorageFlushesMutex);
        // The proof is a flush of a file that has the finished archive's full size but another
        // path. A flush under the final name, or one made before the last bytes were written, does
        // not match.
        const auto flushed = std::find_if(pdfStorageFlushes.begin(), pdfStorageFlushes.end(), [&](const PdfStorageFlush &f) {
            return f.path != archive && f.size == QFileInfo(archive).size();
        });
        EXPECT_NE(flushed, pdfStorageFlushes.end()) << "the archive was never flushed before its rename";
    }
    // Nothing else is left beside them.
    EXPECT_EQ(files(), (QStringList{"PDF_Export_" + date + ".zip", "chosen.zip"}));
}

TEST_F(PDFFileStorageTest, MissingDestinationFallsBackToDownloads)
{
    const QString downloads = FileLocations::downloadsDirectory();
    // The folder "gone" is never created. The outcome names the Downloads folder, so the caller
    // learns where the file really went.
    EXPECT_EQ(save({converted("d", "1")}, ConversionFormat::md, target.filePath("gone")), savedInto(downloads));
    EXPECT_TRUE(QFileInfo::exists(QDir(downloads).filePath("d.md")));
}

TEST_F(PDFFileStorageTest, UnwritableDestinationIsReportedAndLeavesNoPartialArchive)
{
    // A folder nobody can write into, whatever the rights of the test.
    const QString locked = QStringLiteral("/proc");
    ASSERT_TRUE(QFileInfo(locked).isDir());
    // Two items take the archive path and one item the single file path; a refused write has to be
    // reported by both.
    for (const QList<PdfItem> &items : {QList<PdfItem>{converted("a", "1"), converted("b", "2")}, QList<PdfItem>{converted("c", "3")}}) {
        const PDFDeliveryOutcome outcome = save(items, ConversionFormat::md, locked);
        EXPECT_EQ(outcome.kind, PDFDeliveryOutcome::Kind::failed);
        // The wording of the reason depends on the system, so it is only required to be there.
        EXPECT_FALSE(outcome.reason.isEmpty());
    }
    // Neither an archive with the export prefix nor the single file may be left behind under its
    // name.
    EXPECT_TRUE(QDir(locked).entryList({QStringLiteral("PDF_Export_*"), QStringLiteral("c.md")}).isEmpty());
}

TEST_F(PDFFileStorageTest, TemporaryFilesArePrivateAndPerStorage)
{
    PDFFileStorage first;
    PDFFileStorage second;
    // Two storages alive at once have different folders under the common root, so clearing one
    // does not take the other's files.
    EXPECT_NE(first.tempDirectory(), second.tempDirectory());
    EXPECT_TRUE(first.tempDirectory().startsWith(PDFFileStorage::tempRoot() + "/"));
    const PdfItem item = converted("x", "data");
    first.storeConvertedItem(item, ConversionFormat::md);
    // The download is taken over on the storage's file queue.
    ASSERT_TRUE(waitUntil([&] { return !QDir(first.tempDirectory()).entryList(QDir::Files).isEmpty(); }));
    const QStringList stored = QDir(first.tempDirectory()).entryList(QDir::Files);
    ASSERT_EQ(stored.size(), 1);
    // In Qt's permission flags the last two hex digits are the group and everyone else, so the
    // mask 0x0077 must come out as 0. The owner's bits lie above it and are not looked at.
    EXPECT_EQ(QFileInfo(QDir(first.tempDirectory()).filePath(stored.first())).permissions() & 0x0077, 0);
    EXPECT_EQ(QFileInfo(first.tempDirectory()).permissions() & 0x0077, 0);
    EXPECT_FALSE(QFileInfo::exists(*item.convertedFile)); // moved, not copied
    first.clearTempDirectory();
    // The folder is removed some time after clearTempDirectory returns, hence the wait and not a
    // direct check.
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(first.tempDirectory()); }));
}

namespace {

// What a folder of the user's holds at each flush of a save, which is what a
// crash or a kill at that moment would leave there.
struct FolderWatch {
    // Guards the fields below, which the flush hook uses on the worker and the test sets and reads
    // on its own thread.
    std::mutex mutex;
    QString folder;
    std::vector<QStringList> seen;
    int flushesThere = 0;                    // of files in that folder, named or not
    // Runs with the mutex held. It must not call seen() or flushesThere() of the watch, which lock
    // the same mutex and would wait for ever.
    std::function<void()> atFirstFlushThere; // run on the worker at the first of them
};
// The hook is a plain function and cannot carry state of its own, so the watch is shared here and
// one ScopedFolderWatch may exist at a time.
FolderWatch folderWatch;

QString flushedPath(int fd)
{
    char link[PATH_MAX] = {};
    const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
    return QFile::decodeName(QByteArray(link, int(std::max<ssize_t>(length, 0))));
}

// The listing is taken before the callback runs and before the fsync. A file that the callback
// itself creates is therefore not part of the listing of that flush.
int watchingFlush(int fd)
{
    {
        std::lock_guard lock(folderWatch.mutex);
        folderWatch.seen.push_back(folderEntries(folderWatch.folder));
        // A file without a name reads "<folder>/#<inode> (deleted)".
        if (QFileInfo(flushedPath(fd)).absolutePath() == folderWatch.folder && folderWatch.flushesThere++ == 0 &&
            folderWatch.atFirstFlushThere)
            folderWatch.atFirstFlushThere();
    }
    return ::fsync(fd);
}

// Resets the shared watch, then installs the hook, so that no flush is counted against an earlier
// test's folder or total.
struct ScopedFolderWatch {
    explicit ScopedFolderWatch(const QString &folder, std::function<void()> atFirstFlushThere = {})
    {
        std::lock_guard lock(folderWatch.mutex);
        folderWatch.folder = folder;
        folderWatch.seen.clear();
        folderWatch.flushesThere = 0;
        folderWatch.atFirstFlushThere = std::move(atFirstFlushThere);
        PdfFiles::setFlushFunction(watchingFlush);
    }
    ~ScopedFolderWatch() { PdfFiles::setFlushFunction(nullptr); }
    // Returns a copy made under the lock, so the caller can go through it while further flushes
    // are recorded.
    std::vector<QStringList> seen()
    {
        std::lock_guard lock(folderWatch.mutex);
        return folderWatch.seen;
    }
    int flushesThere()
    {
        std::lock_guard lock(folderWatch.mutex);
        return folderWatch.flushesThere;
    }
};

// The ASSERT macros need a function that returns void. A failure ends this helper and is reported,
// but the calling test goes on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

// At every moment of a save the user's folder holds only what it held and,
// once it is in place, the saved file: archives are built in the storage's
// own folder, and a copy to another file system has no name there until it
// takes its own. So a crash or a kill leaves nothing behind there.
TEST_F(PDFFileStorageTest, NothingShowsBesideTheTargetWhileASaveIsWritten)
{
    // Null when the machine offers no second file system; the two cases that need one are then
    // passed over and the others still run.
    const auto other = folderOnAnotherFileSystem(home.path());
    struct Case {
        const char *what;
        bool archive;
        bool replace;
        bool otherFileSystem;
    };
    const Case cases[] = {{"an archive under a name of our own", true, false, false},
                          {"an archive replacing the chosen file", true, true, false},
                          {"an archive on another file system", true, false, true},
                          {"a file on another file system", false, false, true}};
    int index = 0;
    bool skipped = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherFileSystem && !other) {
            skipped = true;
            continue;
        }
        // Numbered folders, 1, 2 and so on, keep the files of one case out of the listings of the
        // next.
        const QString folder = QDir(c.otherFileSystem ? other->path() : target.path()).filePath(QString::number(++index));
        ASSERT_TRUE(QDir().mkpath(folder));
        writeBytes(folder + "/kept.txt", "the user's");
        const QString chosen = folder + "/chosen.zip";
        std::optional<ScopedSavePanelRunner> panel;
        if (c.replace) {
            writeBytes(chosen, "old");
            setAsk(true);
            panel.emplace([&](const SavePanelOptions &) { return SavePanelResult{modalResponseOK, QUrl::fromLocalFile(chosen)}; });
        }
        // Taken after the user's files are in place and before the hook is installed, so it is the
        // exact state that each flush must still find.
        const QStringList before = folderEntries(folder);
        ScopedFolderWatch watch(folder);
        const QList<PdfItem> items = c.archive ? QList<PdfItem>{converted("one", "1"), converted("two", QByteArray(200000, '2'))}
                                               : QList<PdfItem>{converted("one", "1")};
        EXPECT_EQ(save(items, ConversionFormat::md, folder), savedInto(folder));
        setAsk(false);
        const auto seen = watch.seen();
        // Guards the loop below, which would pass without checking anything if the hook had not
        // been called.
        EXPECT_FALSE(seen.empty());
        for (const QStringList &entries : seen)
            EXPECT_EQ(entries, before);
        // A replacement leaves the count as it was: kept.txt and chosen.zip are 2 before and 2
        // after. A new name adds one: kept.txt alone becomes 2.
        EXPECT_EQ(folderEntries(folder).size(), c.replace ? before.size() : before.size() + 1) << folderEntries(folder).join(", ").toStdString();
    }
    // The skip is reported after the loop, so the cases on the same file system have been checked
    // by then.
    if (skipped)
        GTEST_SKIP() << "the cases on another file system need one (/dev/shm) on this machine";
}

// Replacing a file on another file system needs a named copy beside it (a
// link cannot replace a file): its name is noted in the instance's own
// folder before it is made, and the note goes with it.
TEST_F(PDFFileStorageTest, AReplacingCopyBesideTheTargetIsNotedBeforeItIsMade)
{
    const auto other = folderOnAnotherFileSystem(home.path());
    if (!other)
        GTEST_SKIP() << "no second file system (/dev/shm) on this machine";
    const QString chosen = other->filePath("chosen.md");
    writeBytes(chosen, "old");
    setAsk(true);
    ScopedSavePanelRunner panel([&](const SavePanelOptions &) { return SavePanelResult{modalResponseOK, QUrl::fromLocalFile(chosen)}; });
    // The notes lie in a folder named placing, inside this process's own folder under the
    // temporary root, away from the user's files.
    const QString records = InstanceFolder::ofThisProcess(PDFFileStorage::tempRoot()) + "/placing";
    QStringList besideAtFlush, notesAtFlush;
    // Both listings are taken at the first flush in the target's folder, while the copy exists and
    // has not yet replaced the chosen file.
    ScopedFolderWatch watch(other->path(), [&] {
        besideAtFlush = folderEntries(other->path());
        notesAtFlush = QDir(records).entryList({"*.note"}, QDir::Files | QDir::Hidden);
    });
    EXPECT_EQ(save({converted("one", "new")}, ConversionFormat::md), savedInto(other->path()));
    // Two entries at that moment: the hidden copy, named after the target with a dot before and a
    // dot after, and chosen.md itself.
    ASSERT_EQ(besideAtFlush.size(), 2) << besideAtFlush.join(", ").toStdString();
    EXPECT_TRUE(besideAtFlush.first().startsWith(".chosen.md.")) << besideAtFlush.first().toStdString();
    EXPECT_EQ(notesAtFlush.size(), 1);
    EXPECT_EQ(folderEntries(other->path()), QStringList{"chosen.md"});
    EXPECT_EQ(fileBytes(chosen), "new");
    // Once the copy has taken the target's name there is nothing left to tidy up, so the note must
    // be gone as well.
    EXPECT_TRUE(QDir(records).entryList({"*.note"}, QDir::Files | QDir::Hidden).isEmpty());
}

// A name taken while the copy to another file system was written moves the
// copy on to the next free name; its bytes are not written again.
TEST_F(PDFFileStorageTest, ANameTakenDuringACopyIsNotCopiedAgain)
{
    const auto other = folderOnAnotherFileSystem(home.path());
    if (!other)
        GTEST_SKIP() << "no second file system (/dev/shm) on this machine";
    writeBytes(other->filePath("Report.md"), "first");
    // Report.md exists, so the copy is heading for Report (1).md. The callback creates that very
    // name while the copy is being flushed, which forces the move on to Report (2).md.
    ScopedFolderWatch watch(other->path(), [&] { writeBytes(other->filePath("Report (1).md"), "meanwhile"); });
    EXPECT_EQ(save({converted("Report", QByteArray(300000, 'r'))}, ConversionFormat::md, other->path()),
              savedInto(other->path()));
    // A single flush in the folder means the 300000 bytes were written there once; a second copy
    // would have brought a second flush.
    EXPECT_EQ(watch.flushesThere(), 1);
    EXPECT_EQ(folderEntries(other->path()), (QStringList{"Report (1).md", "Report (2).md", "Report.md"}));
    EXPECT_EQ(fileBytes(other->filePath("Report (1).md")), "meanwhile");
    // Compared inside EXPECT_TRUE so that a failure does not print 300000 bytes twice.
    EXPECT_TRUE(fileBytes(other->filePath("Report (2).md")) == QByteArray(300000, 'r'));
}

TEST(PDFExportDate, WeekBasedYear)
{
    // The year is that of the week, and weeks run from Sunday to Saturday. 29 December 2024 is a
    // Sunday in the week that holds 1 January 2025, so it reads 29122025, while the Saturday
    // before it still reads 2024. 31 December 2022 is a Saturday and keeps 2022.
    const std::vector<std::pair<QDate, QString>> cases{{QDate(2024, 12, 31), "31122025"},
                                                       {QDate(2024, 12, 28), "28122024"},
                                                       {QDate(2024, 12, 29), "29122025"},
                                                       {QDate(2025, 1, 1), "01012025"},
                                                       {QDate(2023, 1, 1), "01012023"},
                                                       {QDate(2022, 12, 31), "31122022"},
                                                       {QDate(2026, 6, 15), "15062026"}};
    for (const auto &[date, text] : cases)
        EXPECT_EQ(PDFFileStorage::exportDateString(date), text) << date.toString(Qt::ISODate).toStdString();
}

TEST(PDFSafeNames, ReducedToOneEntry)
{
    // A percent sign is escaped too, or a name that already contains %2F could come out the same
    // as one with a slash. Empty and dotted names get an underscore in front, so no result is
    // empty, hidden or a step up.
    const std::vector<std::pair<QString, QString>> cases{{"../../x", "_..%2F..%2Fx"}, {"a/b", "a%2Fb"},
                                                         {"..", "_.."},           {".", "_."}, {".hidden", "_.hidden"},
                                                         {"", "_"},               {"line\nbreak", "line%0Abreak"},
                                                         {"50%", "50%25"},        {"Report", "Report"}};
    for (const auto &[name, safe] : cases)
        EXPECT_EQ(PdfFiles::safeBaseName(name), safe) << name.toStdString();
    // The limit counts UTF-8 bytes, not characters: 300 letters of two bytes each are 600 bytes
    // and have to be cut to 200 at most. That leaves room for a number and an extension under the
    // usual limit of 255.
    EXPECT_LE(PdfFiles::safeBaseName(QString(300, QChar(0x00e9))).toUtf8().size(), 200);
}
