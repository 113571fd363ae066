#include "platform/CrashReporter.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/DispatchQueue.h"
#include "platform/FileLocations.h"

namespace vtt::CrashReporter {

namespace {

constexpr qsizetype kMaxText = 2048; // longer texts are cut, so one call cannot flood the file

struct State {
    std::mutex mutex;
    QString path; // empty: <Application Support>/crash-reports.jsonl
    qint64 maxBytes = kDefaultMaxReportBytes;
};

State &state()
{
    static State s;
    return s;
}

// One serial queue: lines land in the order of the calls, off the caller's thread.
DispatchQueue &writer()
{
    static const auto queue = DispatchQueue::endingWithTheApplication(QStringLiteral("com.vantrel.crash-reporter"));
    return *queue;
}

QString truncated(const QString &text)
{
    if (text.size() <= kMaxText)
        return text;
    QString cut = text.left(kMaxText);
    if (cut.back().isHighSurrogate())
        cut.chop(1);
    return cut + QStringLiteral("…");
}

struct Target {
    QString path;
    qint64 maxBytes;
};

Target configuredTarget()
{
    std::lock_guard lock(state().mutex);
    return {state().path, state().maxBytes};
}

bool writeAll(int fd, const char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Runs on the writer queue only, which is the file's only writer: keeps the
// newest whole lines that fill three quarters of `maxBytes`, written to a
// private file beside it and renamed over it, so a line is never cut in half
// and a failure leaves the old file as it was.
void trim(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const qint64 size = file.size();
    if (size <= maxBytes)
        return;
    const qint64 keep = maxBytes - maxBytes / 4;
    // One byte more than kept, so a line that starts exactly at the cut is kept whole.
    file.seek(size - keep - 1);
    const QByteArray tail = file.read(keep + 1);
    file.close();
    const qsizetype firstBreak = tail.indexOf('\n');
    const QByteArray kept = firstBreak < 0 ? QByteArray() : tail.mid(firstBreak + 1);

    const QByteArray temporary = QFile::encodeName(path + QStringLiteral(".trim"));
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    const bool written = writeAll(fd, kept.constData(), kept.size());
    ::close(fd);
    if (!written || ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        ::unlink(temporary.constData());
}

// Runs on the writer queue only.
void append(QString path, qint64 maxBytes, const QByteArray &line)
{
    if (path.isEmpty()) {
        static const QString fallback =
            FileLocations::applicationSupportDirectory() + QStringLiteral("/crash-reports.jsonl");
        path = fallback;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir())
        FileLocations::makePrivateDirectory(folder);
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return; // reports are best effort; nothing to tell the caller
    ::fchmod(fd, 0600);
    writeAll(fd, line.constData(), line.size());
    struct stat st {};
    const bool over = ::fstat(fd, &st) == 0 && st.st_size > maxBytes;
    ::close(fd);
    // A file left over the bound by an earlier run is trimmed at this run's first line.
    if (over)
        trim(path, maxBytes);
}

void enqueue(QJsonObject entry)
{
    entry.insert(QStringLiteral("time"),
                 QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    const QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
    const Target target = configuredTarget();
    writer().async([target, line] { append(target.path, target.maxBytes, line); });
}

} // namespace

void configure(const QString &reportFilePath, qint64 maxBytes)
{
    std::lock_guard lock(state().mutex);
    state().path = reportFilePath; // empty: the default file
    state().maxBytes = std::max<qint64>(maxBytes, 1);
}

void setCustomValue(const QString &key, const QString &value)
{
    enqueue(QJsonObject{{QStringLiteral("kind"), QStringLiteral("key")},
                        {QStringLiteral("key"), truncated(key)},
                        {QStringLiteral("value"), truncated(value)}});
}

void log(const QString &line)
{
    enqueue(QJsonObject{{QStringLiteral("kind"), QStringLiteral("log")},
                        {QStringLiteral("message"), truncated(line)}});
}

void recordError(const Error &error)
{
    // The error's user info is left out: it may carry whatever its maker put there.
    enqueue(QJsonObject{{QStringLiteral("kind"), QStringLiteral("error")},
                        {QStringLiteral("domain"), truncated(error.domain)},
                        {QStringLiteral("code"), error.code},
                        {QStringLiteral("description"), truncated(error.description)}});
}

namespace {
std::atomic<int> flushes{0};
} // namespace

void flush()
{
    ++flushes;
    writer().sync([] {});
}

int flushCount() { return flushes.load(); }

} // namespace vtt::CrashReporter
