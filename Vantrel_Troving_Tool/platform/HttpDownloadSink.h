#pragma once

// The file a download writes into, for HttpSession's tasks only.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "platform/HttpSession.h"

class QSaveFile;

namespace vtt {
class DispatchQueue;
}

namespace vtt::httpsession {

// The file one attempt of a download writes its body into. The main thread
// hands the body over piece by piece; a serial worker queue writes it,
// flushes it to the disk and renames it into place, so the main thread never
// waits on the file system. Answers come back on the main queue. The file
// and any folder made for it are the owner's only (0600, 0700).
class DownloadSink final : public std::enable_shared_from_this<DownloadSink> {
public:
    // Bytes handed over and not yet written: at `highWater` the reader
    // should stop taking the answer's body (isFull), and it is told to go
    // on (`resume`) once the writer is back under `lowWater`.
    static constexpr qint64 highWater = qint64(8) << 20;
    static constexpr qint64 lowWater = qint64(2) << 20;

    struct Callbacks {
        // Main queue: there is room again after isFull said there was none.
        std::function<void(DownloadSink *sink)> resume;
        // Main queue: the file could not be made or written; nothing more
        // is written.
        std::function<void(DownloadSink *sink, const HttpFailure &failure)> failed;
    };

    // Opens (on the queue) a temporary file beside `destination`.
    static std::shared_ptr<DownloadSink> open(QString destination, std::shared_ptr<DispatchQueue> queue,
                                              Callbacks callbacks);
    ~DownloadSink();
    DownloadSink(const DownloadSink &) = delete;
    DownloadSink &operator=(const DownloadSink &) = delete;

    // Main thread: queues a piece of the body.
    void append(QByteArray piece);
    // Main thread: true when the queued bytes reached `highWater`; `resume`
    // follows once they fall under `lowWater`.
    bool isFull();
    // Writes what is queued, flushes the file to the disk (fsync) and
    // renames it over the destination; `done` on the main queue with the
    // failure, if any.
    void commit(std::function<void(const std::optional<HttpFailure> &failure)> done);
    // Leaves nothing behind: the temporary file goes and, when `committed`
    // is set, the destination this sink put in place too (also by a commit
    // still queued or running, after which this runs); `done` on the main
    // queue afterwards.
    void discard(bool committed, std::function<void()> done);

    // The serial queue every download of a session without one of its own
    // writes on ("vtt.http.downloads").
    static std::shared_ptr<DispatchQueue> sharedQueue();

private:
    DownloadSink(QString destination, std::shared_ptr<DispatchQueue> queue, Callbacks callbacks);
    // On the queue.
    void openFile();
    void write(const QByteArray &piece);
    void fail(const HttpFailure &failure);
    void written(qint64 count);
    std::optional<HttpFailure> putInPlace();

    const QString m_destination;
    const std::shared_ptr<DispatchQueue> m_queue;
    const Callbacks m_callbacks;
    std::atomic<qint64> m_pending{0};
    std::atomic<bool> m_waitingForRoom{false};
    std::atomic<bool> m_dropped{false};
    // On the queue only.
    std::unique_ptr<QSaveFile> m_file;
    std::optional<HttpFailure> m_failure;
    bool m_committed = false;
};

} // namespace vtt::httpsession
