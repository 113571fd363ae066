// Choosing image files through the open panel, and dropping files on a DropView.
#include <QApplication>
#include <QBuffer>
#include <QThread>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QMimeData>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "capture/ImageFileStorage.h"
#include "platform/Alerts.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "platform/OpenPanel.h"
#include "platform/PictureBound.h"
#include "support/HeldQueue.h"
#include "support/WaitUntil.h"
#include "ui/DropView.h"

using namespace vtt;

namespace {

// --- choosing images ---------------------------------------------------------

class ImageFileStorageTest : public ::testing::Test {
protected:
    // The encoding comes from the format argument and not from the name's suffix, so a test can
    // put PNG bytes under a .tiff name. The sizes the tests pass are small and distinct, which
    // lets an image be recognised later by its size alone.
    QUrl writeImage(const QString &name, QSize size, const char *format)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, format));
        return QUrl::fromLocalFile(path);
    }
    // The bytes are written as they are, whatever the suffix claims. The local QFile closes on
    // return, so the content is on disk before anybody opens the returned URL.
    QUrl writeText(const QString &name, const QByteArray &content)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return QUrl::fromLocalFile(file.fileName());
    }

    // Runs chooseImages against a panel that answers `response` with `urls`.
    std::optional<std::optional<QList<QImage>>> choose(int response, const QList<QUrl> &urls)
    {
        // The runner stays in place until this method returns, which covers the whole run. Files
        // are handed over only with modalResponseOK; for another response the list is dropped
        // here, whatever the test passed.
        ScopedOpenPanelRunner runner([&](const OpenPanelOptions &options) {
            shownOptions.append(options);
            return OpenPanelResult{response, response == modalResponseOK ? urls : QList<QUrl>{}};
        });
        int calls = 0;
        // The outer optional tells whether the completion ran, the inner one is what it was given.
        // After a cancel the outer one is set and the inner one empty; after confirming without
        // files the inner one holds an empty list.
        std::optional<std::optional<QList<QImage>>> answer;
        storage.chooseImages([&](std::optional<QList<QImage>> images) {
            ++calls;
            answer = std::move(images);
        });
        settle();
        // Counting after settle() also catches a completion that runs twice. The lambda writes to
        // locals of this method, so the wait has to come before the return.
        EXPECT_EQ(calls, 1);
        return answer;
    }
    // Until the decoding queued so far has run and its answer has reached
    // the main queue, the alert it posted included.
    void settle()
    {
        // An empty block run with sync returns once the blocks queued earlier on this queue are
        // done. The order matters: only then is the decoding's answer already on the main queue,
        // ahead of the marker block queued next.
        decoding->sync([] {});
        bool reached = false;
        MainQueue::async([&reached] { reached = true; });
        // A failed ASSERT leaves only this method, not the test that called it, so a timeout is
        // recorded as a failure and the caller still goes on to its own checks.
        ASSERT_TRUE(test::waitUntil([&] { return reached; }));
        // Delivers events that were posted while the main queue's blocks ran, which may come after
        // the marker block.
        QCoreApplication::sendPostedEvents();
    }

    QTemporaryDir dir;
    // Shared with the storage, which is built from it on the next line, so it has to be declared
    // first. The tests keep their own hold on it to be able to wait for the decoding.
    std::shared_ptr<DispatchQueue> decoding = std::make_shared<DispatchQueue>(QStringLiteral("test.image-files"));
    ImageFileStorage storage{decoding};
    QList<OpenPanelOptions> shownOptions;
    // The alerts the storage showed, answered at once.
    QList<Alert> alerts;
    // Collects into the fixture's list and answers without an event loop, so a test never stops at
    // an alert. Declared after the list it appends to, so it is destroyed before that list.
    ScopedAlertResponder responder{[this](const Alert &alert) {
        alerts.append(alert);
        return 0;
    }};
};

TEST_F(ImageFileStorageTest, thePanelOffersSeveralImageFilesAndNoFolders)
{
    choose(modalResponseCancel, {});
    // Has to stop the test when it fails, because first() on an empty list is not allowed.
    ASSERT_EQ(shownOptions.size(), 1);
    const OpenPanelOptions &options = shownOptions.first();
    EXPECT_TRUE(options.allowsMultipleSelection);
    EXPECT_FALSE(options.canChooseDirectories);
    EXPECT_TRUE(options.canChooseFiles);
    const QList<ContentType> expected{ContentType::png, ContentType::jpeg, ContentType::tiff, ContentType::bmp,
                                      ContentType::image};
    // List equality compares the order as well, so moving a type within the offered list fails
    // here.
    EXPECT_EQ(options.allowedContentTypes, expected);
}

TEST_F(ImageFileStorageTest, cancellingGivesNothingRatherThanAnEmptyList)
{
    // The file exists, but choose() does not pass it on with a cancel. What is checked is the
    // difference between no list at all and a list with nothing in it.
    const auto answer = choose(modalResponseCancel, {writeImage("a.png", {4, 4}, "PNG")});
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->has_value());
}

TEST_F(ImageFileStorageTest, confirmingWithoutFilesGivesAnEmptyList)
{
    const auto answer = choose(modalResponseOK, {});
    // The first operand says that the completion ran, the second that it was given a list. Both
    // must hold before the double dereference below.
    ASSERT_TRUE(answer && *answer);
    EXPECT_TRUE((*answer)->isEmpty());
}

TEST_F(ImageFileStorageTest, unreadableFilesAreSkippedAndTheOrderKept)
{
    // Two entries fail in different ways: one exists but holds text under a .png name, the other
    // does not exist. Four URLs go in, and the images from positions 0 and 2 come out at 0 and 1,
    // told apart by their sizes.
    const QList<QUrl> urls{writeImage("first.jpg", {3, 2}, "JPEG"), writeText("notes.png", "not an image"),
                           writeImage("third.bmp", {5, 7}, "BMP"),
                           QUrl::fromLocalFile(dir.filePath("missing.png"))};
    const auto answer = choose(modalResponseOK, urls);
    ASSERT_TRUE(answer && *answer);
    const QList<QImage> &images = **answer;
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(images[0].size(), QSize(3, 2));
    EXPECT_EQ(images[1].size(), QSize(5, 7));
}

TEST_F(ImageFileStorageTest, theUserIsToldWhichFilesCouldNotBeReadBeforeTheOthersGoOn)
{
    struct Row {
        const char *name;
        QList<QUrl> urls;
        int images;
        QString message;
        QStringList informativeLines; // each one in the informative text
    };
    const QUrl first = writeImage("first.png", {3, 2}, "PNG");
    const QUrl notes = writeText("notes.png", "random bytes, not an image");
    // These bytes begin like a JPEG and then stop, so the file fails later than one whose content
    // resembles no image format.
    const QUrl broken = writeText("broken.jpg", QByteArray("\xff\xd8\xff", 3));
    const QUrl missing = QUrl::fromLocalFile(dir.filePath("missing.bmp"));
    // One failed file is named in the message itself; with several the message gives the count and
    // the names move to the informative text. The closing sentence depends on whether an image was
    // read: in the last row four files are chosen, three fail and one image goes on.
    const Row rows[] = {
        {"one of two unreadable", {first, notes}, 1, QStringLiteral("\u201cnotes.png\u201d could not be read as an image."),
         {QStringLiteral("The images that could be read will be recognised.")}},
        {"the only file unreadable", {notes}, 0, QStringLiteral("\u201cnotes.png\u201d could not be read as an image."),
         {QStringLiteral("Choose PNG, JPEG, TIFF or BMP images.")}},
        {"three unreadable", {notes, first, broken, missing}, 1, QStringLiteral("3 files could not be read as images."),
         {QStringLiteral("notes.png"), QStringLiteral("broken.jpg"), QStringLiteral("missing.bmp"),
          QStringLiteral("The images that could be read will be recognised.")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The fixture's list is shared by the rows; without clearing it the second row would find
        // two alerts.
        alerts.clear();
        bool alertBeforeCompletion = false;
        // Set up here instead of through choose(), because the completion below has to look at the
        // alerts at the moment it is called.
        ScopedOpenPanelRunner runner([&](const OpenPanelOptions &) { return OpenPanelResult{modalResponseOK, row.urls}; });
        std::optional<QList<QImage>> answer;
        storage.chooseImages([&](std::optional<QList<QImage>> images) {
            // Read inside the completion, since afterwards the list would hold the alert whichever
            // of the two came first.
            alertBeforeCompletion = alerts.size() == 1;
            answer = std::move(images);
        });
        settle();
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alertBeforeCompletion);
        EXPECT_EQ(alerts.first().messageText, row.message);
        // The text is split into lines and each expected one must match a whole line. Their order
        // is left open.
        for (const QString &line : row.informativeLines)
            EXPECT_TRUE(alerts.first().informativeText.split(QLatin1Char('\n')).contains(line))
                << alerts.first().informativeText.toStdString();
        // With no readable file the completion still gets a list, an empty one, and not the
        // missing value that stands for a cancel.
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->size(), row.images);
    }
}

TEST_F(ImageFileStorageTest, readableFilesOrACancelTellTheUserNothing)
{
    // The alerts are not cleared between the two calls, so the one check at the end covers both.
    choose(modalResponseOK, {writeImage("a.png", {2, 2}, "PNG"), writeImage("b.jpg", {2, 2}, "JPEG")});
    choose(modalResponseCancel, {writeText("notes.png", "not an image")});
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(ImageFileStorageTest, imagesAreReadByTheirContentNotTheirName)
{
    // The bytes are PNG and the suffix says TIFF. A reader that chose its decoder by the suffix
    // would fail on this file.
    const auto answer = choose(modalResponseOK, {writeImage("really-a-png.tiff", {6, 6}, "PNG")});
    ASSERT_TRUE(answer && *answer);
    ASSERT_EQ((*answer)->size(), 1);
    EXPECT_EQ((*answer)->first().size(), QSize(6, 6));
}

TEST_F(ImageFileStorageTest, withoutACompletionThePanelStillRuns)
{
    ScopedOpenPanelRunner runner([&](const OpenPanelOptions &options) {
        shownOptions.append(options);
        return OpenPanelResult{modalResponseOK, {writeImage("a.png", {2, 2}, "PNG")}};
    });
    // Called without an argument, so nothing reports the end of the work. settle() finds it by way
    // of the queues instead, before the runner goes out of scope.
    storage.chooseImages();
    settle();
    EXPECT_EQ(shownOptions.size(), 1);
    EXPECT_TRUE(alerts.isEmpty());
}

namespace {

// A JPEG whose EXIF block says that its pixels are to be turned a quarter to
// the right (orientation 6) before they are shown.
QByteArray jpegTurnedRight(const QImage &stored)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // The high quality keeps the red and blue areas close to their full values, which the colour
    // checks on the decoded picture rely on.
    stored.save(&buffer, "JPEG", 95);
    // APP1 "Exif", a big-endian TIFF header and one IFD entry: 0x0112
    // (orientation), SHORT, count 1, value 6.
    const QByteArray exif = QByteArray::fromHex("ffe10022" "457869660000" "4d4d002a00000008" "0001"
                                                "011200030000000100060000" "00000000");
    // The block goes in directly after the two-byte start marker, ahead of the segments the
    // encoder wrote. Its length field, 0x0022, is 34 bytes and counts itself: 2 for the length, 6
    // for the Exif name, 8 for the TIFF header, 2 for the entry count, 12 for the entry and 4 for
    // the closing offset. A change to the entries has to change that length too.
    return jpeg.left(2) + exif + jpeg.mid(2);
}

} // namespace

// The files are decoded on the storage's queue (held here, as a slow disk
// is): nothing is answered or shown on the caller's turn, and once decoded
// the answer is today's, turned as the file says, on the main thread, with
// the alert for the unreadable file first.
TEST_F(ImageFileStorageTest, chosenFilesAreDecodedOffTheMainThreadWithTheSameResult)
{
    // Red on its left half, blue on its right.
    QImage wide(32, 16, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    // Only columns 0 to 15 of the 32 are overpainted, leaving 16 to 31 blue. Unequal sides and
    // unequal halves make both a missing turn and a turn the wrong way visible.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            wide.setPixelColor(x, y, Qt::red);
    QFile turned(dir.filePath("turned.jpg"));
    ASSERT_TRUE(turned.open(QIODevice::WriteOnly));
    turned.write(jpegTurnedRight(wide));
    // Closed by hand because the QFile lives until the end of the test, while the decoding opens
    // the same path and needs the complete content.
    turned.close();
    const QList<QUrl> urls{QUrl::fromLocalFile(turned.fileName()), writeText("notes.png", "not an image"),
                           writeImage("third.png", {5, 7}, "PNG")};

    // A queue and a storage of its own, so settle() is of no use here: it waits on the fixture's
    // queue. The alerts still arrive at the fixture's responder.
    test::HeldQueue held(QStringLiteral("test.image-files.held"));
    ImageFileStorage slow(held.queue());
    ScopedOpenPanelRunner runner([&](const OpenPanelOptions &) { return OpenPanelResult{modalResponseOK, urls}; });
    std::optional<QList<QImage>> answer;
    bool onMainThread = false;
    slow.chooseImages([&](std::optional<QList<QImage>> images) {
        // Noted during the call, as the answer itself does not show which thread delivered it.
        onMainThread = QThread::currentThread() == qApp->thread();
        answer = std::move(images);
    });
    // Gives the main thread a full turn. Without it the two checks below would hold simply because
    // nothing had had a chance to run.
    QCoreApplication::processEvents();
    EXPECT_FALSE(answer.has_value());
    EXPECT_TRUE(alerts.isEmpty());

    held.free();
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(onMainThread);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().messageText, QStringLiteral("\u201cnotes.png\u201d could not be read as an image."));
    ASSERT_EQ(answer->size(), 2);
    const QImage &first = answer->at(0);
    // The stored 32 x 16 picture has to come out as 16 x 32. Stopping here also keeps the pixel
    // checks below within the picture.
    ASSERT_EQ(first.size(), QSize(16, 32)) << "the file's orientation was not applied";
    // Turned right: the left half is now the top half.
    EXPECT_GT(first.pixelColor(8, 4).red(), 200);
    // After the turn, row y shows what was stored in column y: row 4 comes from a red column, row
    // 28 from a blue one. Both lie well away from the edge at row 16, and the limit of 200 leaves
    // room for JPEG losses.
    EXPECT_GT(first.pixelColor(8, 28).blue(), 200);
    EXPECT_EQ(answer->at(1).size(), QSize(5, 7));
}

// The alert about an unreadable file waits for its answer in an event loop
// of its own, outside the main queue's blocks: a block queued right after
// the decoding's answer runs before one queued while the alert is up.
TEST_F(ImageFileStorageTest, theAlertWaitsOutsideTheMainQueuesBlocks)
{
    ScopedOpenPanelRunner runner(
        [&](const OpenPanelOptions &) { return OpenPanelResult{modalResponseOK, {writeText("notes.png", "no image")}}; });
    QStringList order;
    // A modal alert: its own loop runs until a block queued meanwhile has run.
    ScopedAlertResponder modal{[&](const Alert &) {
        // The block below writes to this local, so the responder may not return before it has run;
        // waitUntil sees to that and keeps the event loop turning meanwhile.
        bool ran = false;
        MainQueue::async([&] {
            order << QStringLiteral("queued while the alert is up");
            ran = true;
        });
        EXPECT_TRUE(test::waitUntil([&] { return ran; }));
        return 0;
    }};
    bool answered = false;
    storage.chooseImages([&](std::optional<QList<QImage>>) { answered = true; });
    // Queued on the main queue right after the decoding's answer, in the
    // same turn (the main thread waits here until both are queued).
    decoding->async([&order] { MainQueue::async([&order] { order << QStringLiteral("queued after the answer"); }); });
    // Blocks the main thread without running its event loop. Were the loop to turn between the two
    // blocks, the alert could come up before the second was queued and the order would prove
    // nothing.
    decoding->sync([] {});
    ASSERT_TRUE(test::waitUntil([&] { return answered; }));
    EXPECT_EQ(order, (QStringList{QStringLiteral("queued after the answer"), QStringLiteral("queued while the alert is up")}));
}

// What ordinary tools write in the offered types, made by ImageMagick.
TEST_F(ImageFileStorageTest, picturesOrdinaryToolsWriteAreReadAtEightBitsAChannel)
{
    // /usr/bin is searched first and the PATH only if nothing is found there, so a different
    // convert earlier on the PATH is not picked up by chance.
    QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"), {QStringLiteral("/usr/bin")});
    if (convert.isEmpty())
        convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    // A missing tool fails the test instead of skipping it, so an incomplete setup does not pass
    // unnoticed.
    ASSERT_FALSE(convert.isEmpty()) << "ImageMagick's convert (scripts/setup.sh installs it)";
    struct Row {
        // May start with an ImageMagick format and a colon, as in PNG48:deep.png. The prefix picks
        // the PNG variant to write and is not part of the file's name.
        const char *file;
        QStringList arguments; // before the output file
    };
    const QString gradient = QStringLiteral("gradient:white-skyblue");
    const QList<Row> rows{
        {"PNG48:deep.png", {"-size", "60x40", gradient, "-depth", "16"}},
        {"PNG64:deep-alpha.png", {"-size", "60x40", gradient, "-alpha", "set", "-depth", "16"}},
        {"PNG8:palette.png", {"-size", "60x40", gradient, "-colors", "16"}},
        {"PNG:grey-alpha.png", {"-size", "60x40", "gradient:white-black", "-alpha", "set", "-channel", "A",
                                "-evaluate", "set", "50%", "+channel", "-type", "GrayscaleAlpha"}},
        {"PNG:grey16.png", {"-size", "60x40", "gradient:white-black", "-colorspace", "Gray", "-depth", "16"}},
        {"interlaced.png", {"-size", "60x40", gradient, "-interlace", "PNG"}},
        {"cmyk.jpg", {"-size", "60x40", gradient, "-colorspace", "CMYK"}},
        {"progressive.jpg", {"-size", "60x40", gradient, "-interlace", "Plane"}},
        {"pages.tif", {"-size", "60x40", "xc:red", "xc:blue"}},
        {"deep.tif", {"-size", "60x40", gradient, "-depth", "16"}},
        {"plain.bmp", {"-size", "60x40", gradient}},
    };
    QList<QUrl> urls;
    for (const Row &row : rows) {
        const QString file = QString::fromLatin1(row.file);
        // The directory has to go between the prefix and the name: PNG48:deep.png becomes PNG48:
        // followed by the full path of deep.png. Putting the directory in front of the whole
        // string would hide the prefix from convert.
        const QString output = file.contains(QLatin1Char(':'))
                                   ? file.section(QLatin1Char(':'), 0, 0) + QLatin1Char(':') + dir.filePath(file.section(QLatin1Char(':'), 1))
                                   : dir.filePath(file);
        ASSERT_EQ(QProcess::execute(convert, row.arguments + QStringList{output}), 0) << row.file;
        // Section -1 is the part after the last colon, or the whole name when there is none, so
        // plain.bmp and PNG48:deep.png both end up as plain file names.
        urls.append(QUrl::fromLocalFile(dir.filePath(file.section(QLatin1Char(':'), -1))));
    }
    // Called directly, without panel, queue or alert; the two failure lists come back beside the
    // images.
    const auto loaded = ImageFileStorage::loadImages(urls);
    EXPECT_TRUE(loaded.unreadableFiles.isEmpty()) << loaded.unreadableFiles.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(loaded.tooLargeFiles.isEmpty());
    // pages.tif holds two pictures and still has to add just one image. A second one would shift
    // the later entries, and the loop below pairs images and rows by index.
    ASSERT_EQ(loaded.images.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(loaded.images[i].size(), QSize(60, 40)) << rows[i].file;
        // 32 bits are four channels of eight. A picture kept at 16 bits a channel with four
        // channels would have a depth of 64.
        EXPECT_LE(loaded.images[i].depth(), 32) << rows[i].file;
    }
}

// Whether a picture is read is decided by its pixels, not by its depth: the
// reader's allocation limit (lowered here, so no 200 MB picture is needed)
// refused a 16-bit picture that the same picture at 8 bits passed.
TEST_F(ImageFileStorageTest, aDeepPictureWithinThePixelBoundIsReadAndALargerOneIsToldItsSize)
{
    const int limitBefore = QImageReader::allocationLimit();
    // The limit belongs to the whole process. The guard puts it back even when an ASSERT leaves
    // the test early, so later tests do not run with 4 MB.
    const auto restore = qScopeGuard([limitBefore] { QImageReader::setAllocationLimit(limitBefore); });
    // 700,000 pixels take 2.8 million bytes at 4 bytes each and 5.6 million at 8, and 4 MB is
    // about 4.2 million, so the limit lies between the two.
    QImageReader::setAllocationLimit(4); // MB: 1000x700 fits at 4 bytes a pixel, not at 8
    const auto deepPicture = [this](const QString &name, QSize size) {
        // Four channels of 16 bits, 8 bytes a pixel, which PNG can store without reducing them.
        QImage image(size, QImage::Format_RGBA64);
        image.fill(QColor(120, 180, 240));
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return QUrl::fromLocalFile(path);
    };
    const QUrl within = deepPicture(QStringLiteral("within.png"), {1000, 700});
    const QUrl beyond = deepPicture(QStringLiteral("beyond.png"), {1200, 1000});
    // One million pixels: 1000 x 700 is 700,000 and passes, 1200 x 1000 is 1,200,000 and does not.
    // The larger picture also breaks the allocation limit at 4 bytes a pixel, with 4.8 million
    // bytes, and must still be reported by its size and not as unreadable.
    PictureBound::allowPicturesOf(1000 * 1000);
    const auto bound = qScopeGuard([] { PictureBound::allowPicturesOf(); });
    const auto loaded = ImageFileStorage::loadImages({within, beyond});
    ASSERT_EQ(loaded.images.size(), 1);
    EXPECT_EQ(loaded.images[0].size(), QSize(1000, 700));
    EXPECT_EQ(loaded.images[0].depth(), 32);
    // An exact comparison works because PNG loses nothing and an 8-bit value widened to 16 bits
    // comes back unchanged: 120 becomes 30840, which is 120 times 257, and then 120 again.
    EXPECT_EQ(loaded.images[0].pixelColor(10, 10), QColor(120, 180, 240));
    EXPECT_TRUE(loaded.unreadableFiles.isEmpty());
    ASSERT_EQ(loaded.tooLargeFiles.size(), 1);
    EXPECT_EQ(loaded.tooLargeFiles[0].name, QStringLiteral("beyond.png"));
    EXPECT_EQ(loaded.tooLargeFiles[0].size, QSize(1200, 1000));

    // With a single file that is too large the message itself carries its name, its size and the
    // bound. The bound of 1,000,000 pixels appears as 1.0 million.
    const Alert alone = ImageFileStorage::unreadableFilesAlert({}, false, loaded.tooLargeFiles);
    EXPECT_EQ(alone.messageText,
              QStringLiteral("\u201c" "beyond.png\u201d is 1200 x 1000 pixels; pictures up to 1.0 million pixels can be read."));
    // Unreadable and too large files are counted together, one of each making 2. The size then
    // moves to the informative text, next to the file's name.
    const Alert many = ImageFileStorage::unreadableFilesAlert({QStringLiteral("notes.png")}, true, loaded.tooLargeFiles);
    EXPECT_EQ(many.messageText, QStringLiteral("2 files could not be read as images."));
    EXPECT_TRUE(many.informativeText.contains(QStringLiteral("beyond.png (1200 x 1000 pixels)")));
    EXPECT_TRUE(many.informativeText.contains(QStringLiteral("Pictures up to 1.0 million pixels can be read.")));

    // A file that is no picture at all keeps its own text.
    const Alert notAPicture = ImageFileStorage::unreadableFilesAlert({QStringLiteral("notes.png")}, false);
    EXPECT_EQ(notAPicture.messageText, QStringLiteral("\u201cnotes.png\u201d could not be read as an image."));
}

TEST(OpenPanelTest, nameFiltersFollowTheContentTypesOnce)
{
    const QStringList patterns = OpenPanel::nameFilterPatterns(
        {ContentType::png, ContentType::jpeg, ContentType::tiff, ContentType::bmp, ContentType::image});
    // The first seven patterns follow the order of the types, with several suffixes for JPEG and
    // TIFF. What the general image type adds comes after them.
    EXPECT_EQ(patterns.mid(0, 7), (QStringList{"*.png", "*.jpg", "*.jpeg", "*.jpe", "*.tiff", "*.tif", "*.bmp"}));
    // PNG is also covered by the general image type, which must not list its pattern a second
    // time.
    EXPECT_EQ(patterns.count("*.png"), 1);
    EXPECT_TRUE(patterns.contains("*.gif") || patterns.contains("*.ppm")) << patterns.join(' ').toStdString();
    EXPECT_TRUE(OpenPanel::nameFilterPatterns({}).isEmpty());
}

// --- the drop view ------------------------------------------------------------

struct RecordingDropDelegate : DropViewDelegate {
    // One list for the three operations, so the tests can check the order between them and not
    // just their number.
    QStringList calls;
    void didDragItemWith(const QUrl &url) override { calls.append("item " + url.fileName()); }
    void didStartDragSession() override { calls.append("start"); }
    void didEndDragSession() override { calls.append("end"); }
};

// A delegate that implements none of the optional operations.
struct SilentDropDelegate : DropViewDelegate {};

// A name containing :// is taken as a complete URL, another becomes a local file under /drops.
// Those files are never created; the tests work on URLs alone. The caller owns the data and has to
// keep it alive while an event points to it.
std::unique_ptr<QMimeData> filesData(const QStringList &names)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString &name : names)
        urls.append(name.contains("://") ? QUrl(name) : QUrl::fromLocalFile("/drops/" + name));
    data->setUrls(urls);
    return data;
}

// Gives tests the drop handler itself, apart from Qt's rule that a drop
// only reaches a view that accepted the drag's entry.
struct TestDropView : DropView {
    using DropView::dropEvent;
};

class DropViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.delegate = delegate;
        // An opaque active colour against a transparent background, so the layer's colour tells
        // whether a drag is being shown.
        view.activeColor = QColor(0, 147, 255);
        view.backgroundColor = Qt::transparent;
        view.resize(200, 100);
    }

    // Sends a drag-entered event; true when the view accepted it.
    bool enter(const QMimeData &data)
    {
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&view, &event);
        if (event.isAccepted()) {
            // The drag offers copy and move; a view that accepts it has to settle on copy, so that
            // the source does not treat its files as moved away.
            EXPECT_EQ(event.dropAction(), Qt::CopyAction);
        }
        return event.isAccepted();
    }
    // Goes through the application, so it reaches the view only after an accepted enter(). Tests
    // that need a drop without one use perform().
    bool drop(const QMimeData &data)
    {
        QDropEvent event(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&view, &event);
        return event.isAccepted();
    }
    // Runs the view's drop handler directly.
    bool perform(const QMimeData &data)
    {
        QDropEvent event(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        view.dropEvent(&event);
        return event.isAccepted();
    }
    void leave()
    {
        QDragLeaveEvent event;
        QApplication::sendEvent(&view, &event);
    }

    TestDropView view;
    std::shared_ptr<RecordingDropDelegate> delegate = std::make_shared<RecordingDropDelegate>();
};

TEST_F(DropViewTest, startsIdleExpectingPdfFilesWithClearColours)
{
    // A new view, because SetUp has already changed the colours of the fixture's one.
    DropView fresh;
    EXPECT_EQ(fresh.expectedExt, QStringList{"pdf"});
    EXPECT_EQ(fresh.activeColor.alpha(), 0);
    EXPECT_EQ(fresh.backgroundColor.alpha(), 0);
    EXPECT_EQ(fresh.layerBackgroundColor().alpha(), 0);
    EXPECT_TRUE(fresh.isEnabled);
    EXPECT_TRUE(fresh.acceptDrops());
}

TEST_F(DropViewTest, whichDragsAreAcceptable)
{
    struct Case {
        const char *name;
        QStringList expected;
        QStringList files;
        bool acceptable;
    };
    // The expected entry is lower-cased before the comparison and the file's extension is not: PDF
    // admits a.pdf, while pdf refuses A.PDF. The first URL decides whether the list counts as
    // files, so a web address in front refuses even a list with b.pdf in it, and one further back
    // does no harm. A single matching file is enough.
    const QList<Case> cases{
        {"pdf file", {"pdf"}, {"a.pdf"}, true},
        {"upper-case extension", {"pdf"}, {"A.PDF"}, false},
        {"upper-case entry", {"PDF"}, {"a.pdf"}, true},
        {"later entry matches", {"jpg", "png", "jpeg"}, {"notes.txt", "b.png"}, true},
        {"no match", {"jpg", "png", "jpeg"}, {"notes.txt", "c.pdf"}, false},
        {"no extension", {"pdf"}, {"pdf"}, false},
        {"first entry not a file", {"pdf"}, {"https://example.com/a.pdf", "b.pdf"}, false},
        {"a later entry not a file", {"pdf"}, {"a.txt", "https://example.com/b.txt", "c.pdf"}, true},
    };
    for (const Case &c : cases) {
        view.expectedExt = c.expected;
        EXPECT_EQ(view.carriesAcceptableFile(filesData(c.files).get()), c.acceptable) << c.name;
    }
    // Carries a picture but no URLs. Image data alone does not make a drag acceptable.
    QMimeData imageOnly;
    imageOnly.setImageData(QImage(4, 4, QImage::Format_RGB32));
    EXPECT_FALSE(view.carriesAcceptableFile(&imageOnly));
    QMimeData empty;
    EXPECT_FALSE(view.carriesAcceptableFile(&empty));
    EXPECT_FALSE(view.carriesAcceptableFile(nullptr));
}

TEST_F(DropViewTest, anAcceptedDragShowsTheActiveColourUntilItLeaves)
{
    EXPECT_TRUE(enter(*filesData({"a.pdf"})));
    EXPECT_EQ(view.layerBackgroundColor(), view.activeColor);
    EXPECT_EQ(delegate->calls, QStringList{"start"});

    leave();
    EXPECT_EQ(view.layerBackgroundColor(), view.backgroundColor);
    EXPECT_EQ(delegate->calls, (QStringList{"start", "end"}));
}

TEST_F(DropViewTest, anUnacceptableDragIsRefusedAndChangesNothing)
{
    EXPECT_FALSE(enter(*filesData({"a.PDF"})));
    QMimeData imageOnly;
    imageOnly.setImageData(QImage(4, 4, QImage::Format_RGB32));
    EXPECT_FALSE(enter(imageOnly));
    EXPECT_EQ(view.layerBackgroundColor(), view.backgroundColor);
    EXPECT_TRUE(delegate->calls.isEmpty());
}

TEST_F(DropViewTest, aDisabledViewNeverAcceptsADrag)
{
    // This is a field of the view and is checked when a drag enters; the file offered here would
    // otherwise be accepted.
    view.isEnabled = false;
    EXPECT_FALSE(enter(*filesData({"a.pdf"})));
    EXPECT_EQ(view.layerBackgroundColor(), view.backgroundColor);
    EXPECT_TRUE(delegate->calls.isEmpty());
}

TEST_F(DropViewTest, droppingAnImageAndATextFileReportsTheImageOnly)
{
    view.expectedExt = {"jpg", "png", "jpeg"};
    const auto data = filesData({"picture.png", "notes.txt"});
    ASSERT_TRUE(enter(*data));
    // Removes the start that the entry recorded, so the list below holds just what the drop
    // causes.
    delegate->calls.clear();

    EXPECT_TRUE(drop(*data));
    // The trailing end is the drag ending after the drop.
    EXPECT_EQ(delegate->calls, (QStringList{"end", "item picture.png", "end"}));
    EXPECT_EQ(view.layerBackgroundColor(), view.backgroundColor);
}

TEST_F(DropViewTest, everyAcceptedFileIsReportedInTheOrderOfTheList)
{
    view.expectedExt = {"jpg", "png", "jpeg"};
    const auto data = filesData({"b.jpeg", "a.png", "c.JPG"});
    ASSERT_TRUE(enter(*data));
    delegate->calls.clear();
    EXPECT_TRUE(drop(*data));
    // An end comes before each reported file and one more after the last, so two files give three.
    // c.JPG is left out because the drop compares extensions exactly, although the rest of the
    // list is accepted.
    EXPECT_EQ(delegate->calls, (QStringList{"end", "item b.jpeg", "end", "item a.png", "end"}));
}

TEST_F(DropViewTest, aDropWithoutMatchingFilesIsStillAccepted)
{
    // The entry admits "PDF" in lower case, the drop compares exactly.
    view.expectedExt = {"PDF"};
    const auto data = filesData({"a.pdf"});
    ASSERT_TRUE(enter(*data));
    delegate->calls.clear();
    EXPECT_TRUE(drop(*data));
    EXPECT_EQ(delegate->calls, QStringList{"end"});
    // Uses the handler directly, as the entry would refuse this list. A list of local files is
    // enough for the drop to be accepted; a match is needed only for a report.
    EXPECT_TRUE(perform(*filesData({"notes.txt"})));
}

TEST_F(DropViewTest, aDropWithoutAFileListIsRefused)
{
    QMimeData imageOnly;
    imageOnly.setImageData(QImage(4, 4, QImage::Format_RGB32));
    EXPECT_FALSE(perform(imageOnly));
    // The first URL is not a local file, so the whole list is refused and b.pdf is not reported
    // either.
    EXPECT_FALSE(perform(*filesData({"https://example.com/a.pdf", "b.pdf"})));
    // Looks at the item calls alone and leaves open whether the view reports an end.
    EXPECT_TRUE(delegate->calls.filter("item").isEmpty());
    EXPECT_EQ(view.layerBackgroundColor(), view.backgroundColor);
}

TEST_F(DropViewTest, delegatesMayLeaveOutEveryOperationOrBeGone)
{
    auto silent = std::make_shared<SilentDropDelegate>();
    view.delegate = silent;
    EXPECT_TRUE(enter(*filesData({"a.pdf"})));
    EXPECT_TRUE(drop(*filesData({"a.pdf"})));
    // Drops the test's reference while the view is still in use; the second round then runs with
    // the delegate field left as it is.
    silent.reset();
    EXPECT_TRUE(enter(*filesData({"a.pdf"})));
    EXPECT_TRUE(drop(*filesData({"a.pdf"})));
    EXPECT_EQ(view.layerBackgroundColor(), view.backgroundColor);
}

TEST_F(DropViewTest, paintsItsCurrentColour)
{
    // Set while the view is idle. The entry paints the active colour over it, and the new value is
    // first seen once the drag leaves.
    view.backgroundColor = QColor(10, 20, 30);
    ASSERT_TRUE(enter(*filesData({"a.pdf"})));
    // grab() renders the view on the spot, so it need not be shown on a screen.
    EXPECT_EQ(view.grab().toImage().pixelColor(5, 5), QColor(0, 147, 255));
    leave(); // the idle look takes the new background
    EXPECT_EQ(view.grab().toImage().pixelColor(5, 5), QColor(10, 20, 30));
}

} // namespace
