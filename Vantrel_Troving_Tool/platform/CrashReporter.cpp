#include "platform/CrashReporter.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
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
};

State &state()
{
    static State s;
    return s;
}

// One serial queue: lines land in the order of the calls, off the caller's thread.
DispatchQueue &writer()
{
    static DispatchQueue &queue = [] () -> DispatchQueue & {
        static DispatchQueue made(QStringLiteral("com.vantrel.crash-reporter"));
        made.finishWithTheApplication();
        return made;
    }();
    return queue;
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

QString configuredPath()
{
    std::lock_guard lock(state().mutex);
    return state().path;
}

// Runs on the writer queue only.
void append(QString path, const QByteArray &line)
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
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
}

void enqueue(QJsonObject entry)
{
    entry.insert(QStringLiteral("time"),
                 QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    const QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
    const QString path = configuredPath();
    writer().async([path, line] { append(path, line); });
}

} // namespace

void configure(const QString &reportFilePath)
{
    std::lock_guard lock(state().mutex);
    state().path = reportFilePath; // empty: the default file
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
