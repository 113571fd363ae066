/*
 * Gets a picture from outside the selection windows in two independent ways: a desktop screenshot
 * tool that writes a file, and a clipboard that is polled. For the tool, the folder is put under
 * watch before the process starts; a new file travels from the monitor through the provider to the
 * command-line class, which has it read off the main thread and passes the image to the
 * recognition facade. The end of the process is the fallback for a file the watcher has not
 * reported, and the point where a cancelled run is closed. For the clipboard, a timer compares a
 * counter of announced changes with the value at creation and hands the first readable image to
 * the delegate.
 */
#include "capture/ScreenshotMonitor.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>
#include <cstdio>

#include "foundation/AppLogger.h"
#include "platform/FileLocations.h"
#include "platform/PictureBound.h"
#include "platform/Scheduler.h"

namespace vtt {
namespace {

void printLine(const QString &line)
{
    // Newline and flush push the line out at once, even when stdout is a pipe and would otherwise
    // be fully buffered.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

// --- ScreenshotMonitor -------------------------------------------------------

ScreenshotMonitor::ScreenshotMonitor(QUrl screenshotDirectoryURL, EventHandler eventHandler, QObject *parent)
    : QObject(parent), m_eventHandler(std::move(eventHandler)), m_screenshotDirectoryURL(std::move(screenshotDirectoryURL))
{
}

ScreenshotMonitor::~ScreenshotMonitor() = default;

bool ScreenshotMonitor::start()
{
    // Only one watcher exists at a time. The new one becomes m_eventStream after its folder was
    // accepted, so a failed start leaves isWatching() false.
    stop();
    auto stream = std::make_unique<QFileSystemWatcher>();
    if (!stream->addPath(m_screenshotDirectoryURL.toLocalFile())) {
        qWarning("Failed to create eventStream");
        return false;
    }
    // The folder signal does not say which file changed, so the whole folder is listed again. The
    // file signal comes from the single files that handleEvents adds to the watch.
    connect(stream.get(), &QFileSystemWatcher::directoryChanged, this, [this] { folderChanged(); });
    connect(stream.get(), &QFileSystemWatcher::fileChanged, this,
            [this](const QString &path) { handleEvents({path}); });
    m_eventStream = std::move(stream);
    return true;
}

void ScreenshotMonitor::stop()
{
    // Stopping may come from one of the watcher's own signals.
    if (QFileSystemWatcher *stream = m_eventStream.release()) {
        // deleteLater alone would let the old watcher go on signalling until the event loop
        // deletes it; the disconnect silences it at once.
        stream->disconnect(this);
        stream->deleteLater();
    }
}

void ScreenshotMonitor::folderChanged()
{
    // Old files are listed on each change too; the handled list and the age test in
    // isNewScreenshot keep them from being reported. Sorting by name fixes the order of reports.
    const QDir folder(m_screenshotDirectoryURL.toLocalFile());
    QStringList paths;
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        paths.append(folder.filePath(name));
    handleEvents(paths);
}

void ScreenshotMonitor::handleEvents(const QStringList &paths)
{
    // The handler may call stop() and so empty m_eventStream in the middle of the loop, which is
    // why the pointer is tested anew for each path.
    for (const QString &path : paths) {
        const QUrl url = QUrl::fromLocalFile(path);
        if (m_handledURLs.contains(url))
            continue;
        if (!isNewScreenshot(url)) {
            // Written later by the tool: look again when the file changes.
            if (m_eventStream && QFileInfo(path).isFile() && !QFileInfo(path).fileName().startsWith(QLatin1Char('.'))
                && !m_eventStream->files().contains(path))
                m_eventStream->addPath(path);
            continue;
        }
        // Remembered before the handler runs, so a further look at the folder, even one started by
        // the handler, skips this file. The list is kept across stop() and start().
        m_handledURLs.append(url);
        if (m_eventStream)
            m_eventStream->removePath(path);
        if (m_eventHandler)
            m_eventHandler(url);
    }
}

QString ScreenshotMonitor::makeScreenshotFileName()
{
    // Upper case matters: the pattern in isNewScreenshot accepts only 0-9 and A-F, so a lower-case
    // UUID would never be reported.
    return QStringLiteral("screenshot-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
           + QStringLiteral(".png");
}

bool ScreenshotMonitor::isNewScreenshot(const QUrl &url)
{
    const QFileInfo info(url.toLocalFile());
    if (info.fileName().startsWith(QLatin1Char('.')))
        return false;
    if (!info.exists() || !info.isFile() || !info.isReadable())
        return false;
    static const QRegularExpression capturePattern(
        QStringLiteral("^screenshot-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png$"));
    // A size of 0 means the tool has created the file but not filled it; handleEvents then watches
    // the file and asks again when it changes.
    if (!capturePattern.match(info.fileName()).hasMatch() || info.size() == 0)
        return false;
    const QDateTime written = info.lastModified();
    // The difference is negative for a time in the past. A file written 3 seconds ago gives -3000,
    // which is at least -5000, and passes; one written 6 seconds ago gives -6000 and fails.
    return written.isValid()
           && QDateTime::currentDateTimeUtc().msecsTo(written) >= qint64(-kMaximumAgeSeconds * 1000);
}

// --- FileProvider ------------------------------------------------------------

FileProvider::FileProvider(QString screenshotDir, FileProviderDelegate *delegate)
    : delegate(delegate), screenshotDir(std::move(screenshotDir))
{
    // The member is named through this-> because the parameter of the same name has already been
    // moved from. The callback may hold a plain this, since the provider owns the monitor.
    screenshotMonitor = std::make_unique<ScreenshotMonitor>(QUrl::fromLocalFile(this->screenshotDir),
                                                            [this](const QUrl &url) { didFindScreenshotAt(url); });
}

void FileProvider::start()
{
    // The folder has to exist first, as a missing path cannot be watched. If it cannot be made,
    // that is logged and the run goes on; toolFinished still looks at the expected path by itself.
    if (!QFileInfo::exists(screenshotDir) && !FileLocations::makePrivateDirectory(screenshotDir))
        AppLogger::log(QStringLiteral("error creating directory ") + screenshotDir, AppLogger::MISC);
    screenshotMonitor->start();
}

void FileProvider::stop(const std::optional<QUrl> &fileToDelete)
{
    if (fileToDelete)
        QFile::remove(fileToDelete->toLocalFile());
    screenshotMonitor->stop();
}

void FileProvider::didFindScreenshotAt(const QUrl &url)
{
    if (delegate)
        delegate->didFindScreenshot(url);
}

// --- ScreenshotTool ----------------------------------------------------------

const QList<ScreenshotTool> &ScreenshotTool::knownTools()
{
    // takeScreenshot appends the output path after these arguments, so an option that takes the
    // file name, such as --file or --output, must stand last. The order of the entries is the
    // order of preference.
    static const QList<ScreenshotTool> tools{
        {QStringLiteral("gnome-screenshot"), {QStringLiteral("--area"), QStringLiteral("--file")}},
        {QStringLiteral("spectacle"),
         {QStringLiteral("--region"), QStringLiteral("--background"), QStringLiteral("--nonotify"),
          QStringLiteral("--output")}},
        {QStringLiteral("xfce4-screenshooter"), {QStringLiteral("--region"), QStringLiteral("--save")}},
        {QStringLiteral("maim"), {QStringLiteral("--select")}},
        {QStringLiteral("scrot"), {QStringLiteral("--select")}},
        {QStringLiteral("import"), {}},
    };
    return tools;
}

std::optional<ScreenshotTool> ScreenshotTool::installed()
{
    for (const ScreenshotTool &tool : knownTools()) {
        // The full path found here replaces the bare name, so the program that is run is the one
        // that was found.
        const QString path = QStandardPaths::findExecutable(tool.program);
        if (!path.isEmpty())
            return ScreenshotTool{path, tool.arguments};
    }
    return std::nullopt;
}

// --- ScreenshotProviderCommandLine -------------------------------------------

ScreenshotProviderCommandLine::ScreenshotProviderCommandLine(std::optional<ScreenshotTool> tool, QObject *parent)
    : QObject(parent), m_tool(tool ? std::move(tool) : ScreenshotTool::installed())
{
    fileService = std::make_unique<FileProvider>(screenshotFolderPath(), this);
}

ScreenshotProviderCommandLine::~ScreenshotProviderCommandLine()
{
    // Disconnected before the kill, so that the end of the process does not call toolFinished on
    // an object being destroyed. The wait is limited to one second.
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(1000);
        delete m_process;
    }
}

QString ScreenshotProviderCommandLine::screenshotFolderPath()
{
    return FileLocations::cachesDirectory() + QStringLiteral("/com.vantrel.trov.screenshot");
}

void ScreenshotProviderCommandLine::takeScreenshot()
{
    if (m_process)
        return; // the tool is already open
    // This ends the run before takeScreenshot returns; nothing was started, so there is nothing to
    // stop.
    if (!m_tool) {
        endWithoutImage(CaptureScreenError::unknown(QStringLiteral("No screenshot tool is installed")));
        return;
    }
    // Watching begins before the tool runs, so that a file written quickly is not missed.
    if (fileService)
        fileService->start();
    m_found = false;
    m_expectedPath = screenshotFolderPath() + QLatin1Char('/') + ScreenshotMonitor::makeScreenshotFileName();

    m_process = new QProcess(this);
    m_process->setProgram(m_tool->program);
    m_process->setArguments(m_tool->arguments + QStringList{m_expectedPath});
    m_process->setStandardOutputFile(QProcess::nullDevice());
    // A process that fails to start sends no finished signal, so that one error is handled
    // separately. Other errors are ignored here: a crash, for example, is followed by finished,
    // and handling both would end the run twice.
    connect(m_process, &QProcess::finished, this, [this] { toolFinished(); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            toolFinished();
    });
    m_process->start();
}

void ScreenshotProviderCommandLine::toolFinished()
{
    if (!m_process)
        return;
    // The error is read before the process is let go. Deletion is deferred because this runs
    // inside one of the process's own signals, and the null pointer lets the next takeScreenshot
    // begin.
    const bool started = m_process->error() != QProcess::FailedToStart;
    m_process->deleteLater();
    m_process = nullptr;
    if (m_found)
        return;
    // The folder may not have reported the file yet: look at it directly.
    if (fileService && started)
        fileService->screenshotMonitor->handleEvents({m_expectedPath});
    // handleEvents runs the whole chain down to didFindScreenshot before it returns, so m_found
    // already tells whether the file qualified.
    if (m_found)
        return;
    // Removes an empty or unusable file the tool may have left behind, and ends the watch.
    if (fileService)
        fileService->stop(QUrl::fromLocalFile(m_expectedPath));
    // A tool that ran but left no usable file counts as cancelled and gives no error; only a
    // failed start is reported.
    endWithoutImage(started ? std::nullopt
                            : std::optional(CaptureScreenError::unknown(QStringLiteral("The screenshot tool did not start"))));
}

void ScreenshotProviderCommandLine::endWithoutImage(const std::optional<CaptureScreenError> &error)
{
    const auto facade = delegate();
    if (!facade)
        return;
    // With or without an error, the active state is cleared afterwards, so that the facade does
    // not stay busy after a run without an image.
    if (error) {
        if (ErrorHandling *handler = facade->errorHandler())
            handler->handleError(error->toError(), false, RecognitionOperationTag::regular);
    }
    facade->setIsActiveAction(false);
}

void ScreenshotProviderCommandLine::didFindScreenshot(const QUrl &url)
{
    // Tells toolFinished, which may come later, that the run has its file and needs no fallback.
    m_found = true;
    AppLogger::log(QStringLiteral("new image file at ") + url.toString(), AppLogger::RECOGNITION);
    // Watching ends now; the file goes once it is read, off the main thread
    // (a large capture took half a second to decode).
    if (fileService)
        fileService->stop();
    // The reading function gets a copy of the path and touches no member, as it runs off the main
    // thread.
    const QString path = url.toLocalFile();
    PictureBound::offMainThread<PictureRead>(
        this, [path] { return PictureBound::takeFile(path); },
        [this](PictureRead picture) {
            if (picture.tooLarge)
                AppLogger::log(picture.refusalLine(QStringLiteral("image file")), AppLogger::RECOGNITION);
            // The facade is looked up only after the read, because it is held weakly and may have
            // gone in the meantime.
            const auto facade = delegate();
            if (!facade)
                return;
            if (!picture.image.isNull())
                facade->recognize(picture.image, TrovTimeline());
            else
                endWithoutImage(CaptureScreenError::imageFileCreateFail());
        });
}

// --- PasteboardWatcher -------------------------------------------------------

PasteboardWatcher::PasteboardWatcher(QClipboard *pasteboard, QObject *parent)
    : QObject(parent), m_pasteboard(pasteboard ? pasteboard : QGuiApplication::clipboard())
{
    // The clipboard offers only a signal, so the changes are counted here. m_changeCount stays at
    // its first value: after one copy the counts are 1 and 0, and each check looks at the
    // clipboard until one ends the polling.
    connect(m_pasteboard, &QClipboard::dataChanged, this, [this] { ++m_pasteboardChangeCount; });
    m_changeCount = m_pasteboardChangeCount;
}

PasteboardWatcher::~PasteboardWatcher()
{
    stop();
}

void PasteboardWatcher::start(double interval)
{
    stop();
    // The timer's function holds a guarded pointer, so a call after the watcher has gone does
    // nothing.
    QPointer<PasteboardWatcher> self(this);
    m_timer = Timer::scheduled(interval, true, [self](Timer &) {
        if (self)
            self->checkForChangesInPasteboard();
    });
}

void PasteboardWatcher::stop()
{
    // The timer is kept but made invalid; isPolling() therefore asks for its validity and not just
    // for its presence.
    if (m_timer)
        m_timer->invalidate();
}

bool PasteboardWatcher::isPolling() const
{
    return m_timer && m_timer->isValid();
}

namespace {

// The bytes of the copied picture as the program that copied it offers
// them (PNG first, then the other types the image reader knows), read here
// on the main thread, where the clipboard lives; empty when it offers none
// (a copy of this application's own, which holds the picture itself).
QByteArray copiedPictureBytes(const QMimeData &items)
{
    // PNG is tried even before the offered list is read, then left out of the rest so it is not
    // tried twice. An offer of image/bmp, image/png and text/html gives PNG, then BMP; the HTML is
    // no picture type and is dropped.
    QStringList types{QStringLiteral("image/png")};
    const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
    for (const QString &type : items.formats())
        if (type != types.first() && readable.contains(type.toLatin1()))
            types.append(type);
    for (const QString &type : types) {
        if (!items.hasFormat(type))
            continue;
        // A type may be announced and still deliver nothing; then the next one gets its turn.
        const QByteArray bytes = items.data(type);
        if (!bytes.isEmpty())
            return bytes;
    }
    return {};
}

} // namespace

void PasteboardWatcher::checkForChangesInPasteboard()
{
    // The timer keeps firing during a read, and m_reading stops a second read of the same picture
    // from starting beside the first.
    if (m_pasteboardChangeCount == m_changeCount || m_reading)
        return;
    const QMimeData *items = m_pasteboard->mimeData();
    printLine(QStringLiteral("pasterboard items: ") + (items ? items->formats().join(QStringLiteral(", ")) : QString()));
    // A change that brought no image ends the polling altogether; it takes a new start() to look
    // again.
    if (!items || !items->hasImage()) {
        printLine(QStringLiteral("stop polling"));
        stop();
        return;
    }
    const QByteArray bytes = copiedPictureBytes(*items);
    if (bytes.isEmpty()) {
        foundImage(qvariant_cast<QImage>(items->imageData()));
        return;
    }
    // Another program's picture is decoded off the main thread, once its
    // header's size is known to be within the bound.
    m_reading = true;
    // The bytes are captured by value, so the worker never touches the clipboard.
    PictureBound::offMainThread<PictureRead>(
        this, [bytes] { return PictureBound::readData(bytes); },
        [this](PictureRead picture) {
            // Cleared before the outcome is judged. A picture that could not be decoded leaves the
            // timer running, and the next check may then read it again.
            m_reading = false;
            if (picture.tooLarge) {
                // It will not get smaller: no use reading it again.
                printLine(picture.refusalLine(QStringLiteral("copied image")));
                stop();
                return;
            }
            foundImage(picture.image);
        });
}

void PasteboardWatcher::foundImage(const QImage &image)
{
    // A null image leaves the polling as it is, so a later check can still succeed.
    if (image.isNull())
        return;
    // Polling ends before the delegate is told, so that a start() made from the delegate is not
    // undone here.
    stop();
    printLine(QStringLiteral("new image with size (%1, %2) polled").arg(image.width()).arg(image.height()));
    if (delegate)
        delegate->pasteboardWatcherDidFindImage(image);
}

} // namespace vtt
