// The screenshot-folder watcher, the capture through the desktop's
// screenshot tool (a stand-in tool run as a program) and the pasteboard
// watcher on the offscreen clipboard.
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "capture/ScreenshotMonitor.h"
#include "platform/Scheduler.h"
#include "support/WaitUntil.h"

using namespace vtt;

namespace {

// Checks three sources of captures: a watcher for a folder of screenshot files, a provider that
// runs an external tool and picks up the file it writes, and a watcher that polls the clipboard.
// The folder rules are tested by passing paths in directly, and then once with real file
// notifications. The provider runs small shell scripts in place of the tool, and its results are
// collected by a facade that is delegate and error handler in one. Folder and tool tests wait for
// real events, while the clipboard test runs on a manual clock.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A real, decodable PNG of 12 x 8 pixels. The provider test recognises the delivered image by that
// size.
QByteArray pngBytes()
{
    QImage image(12, 8, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void setModified(const QString &path, const QDateTime &time)
{
    // Opened for reading and writing because setting the time needs an open file, and opening it
    // for writing only would truncate it and lose the bytes just written.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

// Starts out busy, as during a capture, so a test can tell an end that clears the flag from one
// that leaves it set. The const_cast is needed because the accessor is const but has to return a
// mutable handler, which is this same object.
struct FakeFacade final : ScreenshotUtilityDelegate, ErrorHandling {
    QList<QImage> images;
    QList<TrovTimeline> timelines;
    QList<std::optional<Error>> errors;
    bool busy = true;

    void recognize(const QImage &image, const TrovTimeline &timeline) override
    {
        images.append(image);
        timelines.append(timeline);
    }
    ErrorHandling *errorHandler() const override { return const_cast<FakeFacade *>(this); }
    bool isActiveAction() const override { return busy; }
    void setIsActiveAction(bool active) override { busy = active; }
    void handleError(const std::optional<Error> &error, bool, RecognitionOperationTag) override
    {
        errors.append(error);
    }
};

// A tool that runs `script` in /bin/sh with the output path as "$1".
ScreenshotTool scriptTool(const QString &script)
{
    // With "sh -c", the first argument after the script becomes "$0". The word "tool" fills that
    // place, so the output path added after it arrives as "$1".
    return ScreenshotTool{QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("tool")}};
}

} // namespace

TEST(ScreenshotMonitorTest, OnlyFreshNamedNonEmptyCapturesQualify)
{
    QTemporaryDir dir;
    const QString name = ScreenshotMonitor::makeScreenshotFileName();
    EXPECT_TRUE(name.startsWith(QStringLiteral("screenshot-")));
    EXPECT_TRUE(name.endsWith(QStringLiteral(".png")));
    // The prefix has 11 characters and the extension 4, which leaves 36 for the part that changes
    // from name to name.
    EXPECT_EQ(name.size(), 11 + 36 + 4);

    // All cases share one folder, so each has its own file name. A negative age means a
    // modification time in the future, which still counts as fresh.
    struct Case {
        const char *name;
        QString fileName;
        QByteArray bytes;
        double ageSeconds; // of the modification time
        bool qualifies;
    } cases[] = {
        {"a capture just written", name, "png", 0, true},
        {"a capture dated in the future", ScreenshotMonitor::makeScreenshotFileName(), "png", -30, true},
        {"a capture 10 s old", ScreenshotMonitor::makeScreenshotFileName(), "png", 10, false},
        {"a hidden file", QLatin1Char('.') + ScreenshotMonitor::makeScreenshotFileName(), "png", 0, false},
        {"a file copied in under another name", QStringLiteral("holiday.png"), "png", 0, false},
        {"a capture still empty", ScreenshotMonitor::makeScreenshotFileName(), "", 0, false},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(c.fileName);
        writeFile(path, c.bytes);
        // The age is subtracted from the current time: 10 gives -10000 ms, a file 10 s old, and
        // -30 gives a time 30 s ahead.
        setModified(path, QDateTime::currentDateTimeUtc().addMSecs(qint64(-c.ageSeconds * 1000)));
        EXPECT_EQ(ScreenshotMonitor::isNewScreenshot(QUrl::fromLocalFile(path)), c.qualifies) << c.name;
    }
    // This file was never written, and its name ends in "x" after the extension, so it must be
    // turned down without an error.
    EXPECT_FALSE(ScreenshotMonitor::isNewScreenshot(QUrl::fromLocalFile(dir.filePath(name + QStringLiteral("x")))));
}

TEST(ScreenshotMonitorTest, ACaptureIsReportedOnceAndOnlyOnceItQualifies)
{
    QTemporaryDir dir;
    QList<QUrl> reported;
    ScreenshotMonitor monitor(QUrl::fromLocalFile(dir.path()), [&](const QUrl &url) { reported.append(url); });
    const QString path = dir.filePath(ScreenshotMonitor::makeScreenshotFileName());

    writeFile(path, ""); // the tool has only created it
    // Events are passed in by hand before watching has started, so this part does not depend on
    // the timing of file notifications.
    monitor.handleEvents({path});
    EXPECT_TRUE(reported.isEmpty());
    EXPECT_TRUE(monitor.handledURLs().isEmpty()); // not remembered

    writeFile(path, pngBytes());
    // The path comes twice in one batch and once more in a second one, yet is reported once. This
    // works only because the empty file was not remembered earlier, otherwise the finished capture
    // would have been skipped.
    monitor.handleEvents({path, path});
    monitor.handleEvents({path});
    EXPECT_EQ(reported, QList<QUrl>{QUrl::fromLocalFile(path)});

    // Watching: a new capture written into the folder is found by itself.
    ASSERT_TRUE(monitor.start());
    EXPECT_TRUE(monitor.isWatching());
    const QString second = dir.filePath(ScreenshotMonitor::makeScreenshotFileName());
    writeFile(second, pngBytes());
    // The first capture is still in the folder but was already handled, so the count reaches 2
    // only through the new file.
    ASSERT_TRUE(test::waitUntil([&] { return reported.size() == 2; }));
    EXPECT_EQ(reported[1], QUrl::fromLocalFile(second));
    monitor.stop();
    EXPECT_FALSE(monitor.isWatching());

    ScreenshotMonitor missing(QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone"))), {});
    EXPECT_FALSE(missing.start());
}

TEST(ScreenshotProviderCommandLineTest, TheToolsCaptureIsRecognisedAndDeleted)
{
    QTemporaryDir source;
    const QString sourcePng = source.filePath(QStringLiteral("shot.png"));
    writeFile(sourcePng, pngBytes());
    auto facade = std::make_shared<FakeFacade>();
    // The source image takes the place of "$0" here, and the provider's output path follows as
    // "$1", so the script copies the prepared PNG to where the provider expects the capture.
    ScreenshotProviderCommandLine provider(
        ScreenshotTool{QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("cp \"$0\" \"$1\""), sourcePng}});
    provider.setDelegate(facade);
    EXPECT_EQ(provider.fileService->screenshotDir, ScreenshotProviderCommandLine::screenshotFolderPath());
    EXPECT_TRUE(provider.fileService->screenshotDir.endsWith(QStringLiteral("/com.vantrel.trov.screenshot")));

    provider.takeScreenshot();
    EXPECT_TRUE(provider.isRunning());
    // Both conditions are awaited because the image and the end of the tool's run need not come at
    // the same moment.
    ASSERT_TRUE(test::waitUntil([&] { return !facade->images.isEmpty() && !provider.isRunning(); }));
    EXPECT_EQ(facade->images.size(), 1);
    EXPECT_EQ(facade->images[0].size(), QSize(12, 8));
    // There is no region selection on this path, so the timeline arrives with its default values.
    EXPECT_EQ(facade->timelines[0], TrovTimeline());
    EXPECT_TRUE(facade->errors.isEmpty());
    EXPECT_TRUE(facade->busy); // the recognition clears it
    // Hidden files are included, so a leftover whose name starts with a dot would be noticed too.
    EXPECT_TRUE(QDir(provider.fileService->screenshotDir).isEmpty(QDir::Files | QDir::Hidden));
    EXPECT_FALSE(provider.fileService->screenshotMonitor->isWatching());
}

TEST(ScreenshotProviderCommandLineTest, ACaptureWithoutAnImageEndsTheCapture)
{
    // A tool that exits without writing a file counts as a cancel and reports no error. A file
    // that cannot be read as an image and a tool that cannot be started each give their own kind
    // of error.
    struct Case {
        const char *name;
        std::optional<ScreenshotTool> tool;
        std::optional<CaptureScreenError::Case> error;
    } cases[] = {
        {"the user cancels", scriptTool(QStringLiteral("exit 1")), std::nullopt},
        {"the file is no image", scriptTool(QStringLiteral("printf 'not an image' > \"$1\"")),
         CaptureScreenError::Case::imageFileCreateFail},
        {"the tool does not start",
         ScreenshotTool{QStringLiteral("/nonexistent/screenshot-tool"), {}}, CaptureScreenError::Case::unknown},
    };
    for (const Case &c : cases) {
        auto facade = std::make_shared<FakeFacade>();
        ScreenshotProviderCommandLine provider(c.tool);
        provider.setDelegate(facade);
        provider.takeScreenshot();
        // Here the provider itself must clear the busy flag, since no recognition follows that
        // could do it.
        ASSERT_TRUE(test::waitUntil([&] { return !facade->busy && !provider.isRunning(); })) << c.name;
        EXPECT_TRUE(facade->images.isEmpty()) << c.name;
        ASSERT_EQ(facade->errors.size(), c.error ? 1 : 0) << c.name;
        if (c.error) {
            EXPECT_EQ(CaptureScreenError::fromError(*facade->errors[0])->kind, *c.error) << c.name;
        }
        EXPECT_TRUE(QDir(provider.fileService->screenshotDir).isEmpty(QDir::Files | QDir::Hidden)) << c.name;
    }
}

TEST(PasteboardWatcherTest, PollsUntilTheClipboardChanges)
{
    struct Finder final : PasteboardWatcherDelegate {
        QList<QImage> images;
        void pasteboardWatcherDidFindImage(const QImage &image) override { images.append(image); }
    };
    // Polling runs on this clock, so a poll happens only when the test advances the time.
    ScopedManualClock time;
    QClipboard *clipboard = QGuiApplication::clipboard();

    // A change to plain text ends the polling.
    PasteboardWatcher textWatcher;
    textWatcher.start();
    time.clock.advance(1);
    EXPECT_TRUE(textWatcher.isPolling()); // no change yet
    clipboard->setText(QStringLiteral("words"));
    // The clipboard has already moved on, but the watcher still holds the count it last saw. It
    // notices the difference at the next poll, one interval later.
    EXPECT_GT(textWatcher.pasteboardChangeCount(), textWatcher.changeCount());
    time.clock.advance(PasteboardWatcher::kDefaultInterval);
    EXPECT_FALSE(textWatcher.isPolling());

    // A new image is read and handed on, and the polling ends.
    auto finder = std::make_shared<Finder>();
    PasteboardWatcher imageWatcher;
    imageWatcher.delegate = finder;
    // Started after the text was copied, so that earlier change is already part of its starting
    // count and only the image set below counts as new.
    imageWatcher.start();
    QImage image(5, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    clipboard->setImage(image);
    time.clock.advance(PasteboardWatcher::kDefaultInterval);
    EXPECT_FALSE(imageWatcher.isPolling());
    ASSERT_EQ(finder->images.size(), 1);
    EXPECT_EQ(finder->images[0].size(), QSize(5, 4));
}
