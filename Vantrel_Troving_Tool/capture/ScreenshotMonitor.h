#pragma once

#include <QFileSystemWatcher>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "capture/ScreenshotUtility.h"

class QClipboard;

namespace vtt {

class Timer;

// Watches one folder and reports each new screen capture in it once.
//
// A screen capture is a file the screenshot tool wrote under the name the
// command-line capture gave it ("screenshot-", an upper-case UUID, ".png"),
// not hidden, not empty and modified no more than 5 seconds ago; other files
// are never reported. A candidate that does not qualify yet (the tool is
// still writing it) is not remembered, and its own changes are watched so
// that it is looked at again.
class ScreenshotMonitor final : public QObject {
    Q_OBJECT
public:
    using EventHandler = std::function<void(const QUrl &)>;

    ScreenshotMonitor(QUrl screenshotDirectoryURL, EventHandler eventHandler, QObject *parent = nullptr);
    ~ScreenshotMonitor() override;

    // Starts watching (an earlier watch is replaced); false when the folder
    // cannot be watched.
    bool start();
    void stop();
    bool isWatching() const { return m_eventStream != nullptr; }

    // Looks at the paths in order and reports the new screen captures among
    // them.
    void handleEvents(const QStringList &paths);
    static bool isNewScreenshot(const QUrl &url);
    // "screenshot-<UUID>.png".
    static QString makeScreenshotFileName();

    const QList<QUrl> &handledURLs() const { return m_handledURLs; }
    const QUrl &screenshotDirectoryURL() const { return m_screenshotDirectoryURL; }

    static constexpr double kMaximumAgeSeconds = 5.0;

private:
    void folderChanged();

    EventHandler m_eventHandler;
    std::unique_ptr<QFileSystemWatcher> m_eventStream;
    QList<QUrl> m_handledURLs;
    QUrl m_screenshotDirectoryURL;
};

// Reports the screen captures that appear in one folder to its delegate.
class FileProviderDelegate {
public:
    virtual ~FileProviderDelegate() = default;
    virtual void didFindScreenshot(const QUrl &url) = 0;
};

class FileProvider {
public:
    // The delegate is not owned and must outlive the provider (its owner).
    FileProvider(QString screenshotDir, FileProviderDelegate *delegate);

    // Creates the folder (0700) when missing, then watches it.
    void start();
    // Deletes the given file (errors ignored) and stops watching.
    void stop(const std::optional<QUrl> &fileToDelete = std::nullopt);
    void didFindScreenshotAt(const QUrl &url);

    FileProviderDelegate *delegate = nullptr;
    QString screenshotDir;
    std::unique_ptr<ScreenshotMonitor> screenshotMonitor;
};

// The desktop's interactive region-screenshot tool: the program, the
// arguments that put it in region mode, then the output file as the last
// argument. Run as a program with its argument list, never through a shell.
struct ScreenshotTool {
    QString program;
    QStringList arguments;

    // The first tool of the known list that is installed.
    static std::optional<ScreenshotTool> installed();
    // gnome-screenshot, spectacle, xfce4-screenshooter, maim, scrot and
    // ImageMagick's import, in that order of preference.
    static const QList<ScreenshotTool> &knownTools();
};

// Captures through the desktop's screenshot tool instead of the selection
// windows: the tool writes into a private caches folder, and the folder
// watcher hands the new file to the recognition facade. The file is read
// off the main thread, only when its header's size is within PictureBound
// (a larger one is a capture that gave no image), and then deleted. The tool runs
// beside the event loop; when it ends without a file (the user cancelled)
// the capture ends quietly.
class ScreenshotProviderCommandLine final : public QObject,
                                            public ScreenshotUtilityProtocol,
                                            public FileProviderDelegate {
    Q_OBJECT
public:
    // Without a tool, the first installed one is used.
    explicit ScreenshotProviderCommandLine(std::optional<ScreenshotTool> tool = std::nullopt,
                                           QObject *parent = nullptr);
    ~ScreenshotProviderCommandLine() override;

    std::shared_ptr<ScreenshotUtilityDelegate> delegate() const override { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<ScreenshotUtilityDelegate> delegate) override { m_delegate = std::move(delegate); }
    void takeScreenshot() override;
    void didFindScreenshot(const QUrl &url) override;

    // <caches>/com.vantrel.trov.screenshot
    static QString screenshotFolderPath();
    bool isRunning() const { return m_process != nullptr; }

    std::unique_ptr<FileProvider> fileService;

private:
    void toolFinished();
    void endWithoutImage(const std::optional<CaptureScreenError> &error);

    std::weak_ptr<ScreenshotUtilityDelegate> m_delegate;
    std::optional<ScreenshotTool> m_tool;
    QProcess *m_process = nullptr;
    QString m_expectedPath;
    bool m_found = false;
};

// Told about an image that appeared on the pasteboard.
class PasteboardWatcherDelegate {
public:
    virtual ~PasteboardWatcherDelegate() = default;
    virtual void pasteboardWatcherDidFindImage(const QImage &image) = 0;
};

// Checks the clipboard for a change and reads a new image from it. The
// change count is the number of changes the clipboard announced since the
// watcher was made; the count to compare with is the one at creation.
// Another program's picture is read from the bytes it offers, off the main
// thread and only when its header's size is within PictureBound; one over
// it ends the polling without an image. While a read is under way the
// checks wait for it.
class PasteboardWatcher final : public QObject {
    Q_OBJECT
public:
    explicit PasteboardWatcher(QClipboard *pasteboard = nullptr, QObject *parent = nullptr);
    ~PasteboardWatcher() override;

    // Checks every `interval` seconds until a check ends the polling.
    void start(double interval = kDefaultInterval);
    void stop();
    void checkForChangesInPasteboard();

    int changeCount() const { return m_changeCount; }
    int pasteboardChangeCount() const { return m_pasteboardChangeCount; }
    bool isPolling() const;
    bool isReading() const { return m_reading; }

    std::shared_ptr<PasteboardWatcherDelegate> delegate;

    static constexpr double kDefaultInterval = 0.5;

private:
    void foundImage(const QImage &image);

    QClipboard *m_pasteboard;
    bool m_reading = false;
    int m_changeCount = 0;
    int m_pasteboardChangeCount = 0;
    std::shared_ptr<Timer> m_timer;
};

} // namespace vtt
