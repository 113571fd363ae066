/*
 * Streams a download's body into a temporary file on a serial queue and renames it over the
 * destination on commit. Pieces go from append() through the queue to write(); openFile(),
 * putInPlace() and the clean-up of discard() run on the same queue, so they happen in the order
 * asked and m_file, m_failure and m_committed need no lock. The atomics carry the backlog, the
 * wait request and the drop between the threads. After the first failure, pieces are only counted
 * off and commit() reports that failure.
 */
#include "platform/HttpDownloadSink.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "platform/DispatchQueue.h"
#include "platform/FileLocations.h"
#include "platform/HttpSessionInternals.h"
#include "platform/MainQueue.h"

namespace vtt::httpsession {

std::shared_ptr<DispatchQueue> DownloadSink::sharedQueue()
{
    static const auto queue = DispatchQueue::endingWithTheApplication(QStringLiteral("vtt.http.downloads"));
    return queue;
}

DownloadSink::DownloadSink(QString destination, std::shared_ptr<DispatchQueue> queue, Callbacks callbacks)
    : m_destination(std::move(destination)), m_queue(std::move(queue)), m_callbacks(std::move(callbacks))
{
}

DownloadSink::~DownloadSink() = default;

std::shared_ptr<DownloadSink> DownloadSink::open(QString destination, std::shared_ptr<DispatchQueue> queue,
                                                 Callbacks callbacks)
{
    std::shared_ptr<DownloadSink> sink(
        new DownloadSink(std::move(destination), queue ? std::move(queue) : sharedQueue(), std::move(callbacks)));
    // Queued here rather than in the constructor, since fail() uses shared_from_this(), which
    // needs an owning shared_ptr. It is queued before the caller can append, so the file is opened
    // ahead of the first write.
    sink->m_queue->async([sink] { sink->openFile(); });
    return sink;
}

void DownloadSink::openFile()
{
    // A discard() made before this step ran leaves no folder or file behind.
    if (m_dropped)
        return;
    if (!FileLocations::makePrivateDirectory(QFileInfo(m_destination).absolutePath())) {
        fail(underlyingFailure(TransportError::CannotCreateFile));
        return;
    }
    auto file = std::make_unique<QSaveFile>(m_destination);
    // Unbuffered: a short write (a full disk) shows at once.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        !file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file->cancelWriting();
        fail(underlyingFailure(TransportError::CannotCreateFile));
        return;
    }
    m_file = std::move(file);
}

void DownloadSink::fail(const HttpFailure &failure)
{
    if (m_failure)
        return;
    m_failure = failure;
    if (m_file) {
        m_file->cancelWriting();
        m_file.reset();
    }
    if (m_callbacks.failed)
        MainQueue::async([self = shared_from_this(), failure] { self->m_callbacks.failed(self.get(), failure); });
}

void DownloadSink::append(QByteArray piece)
{
    if (piece.isEmpty())
        return;
    // Counted before the piece is queued, so the writer cannot subtract bytes that were not yet
    // added.
    m_pending += piece.size();
    m_queue->async([self = shared_from_this(), piece = std::move(piece)] { self->write(piece); });
}

void DownloadSink::write(const QByteArray &piece)
{
    if (!m_dropped && !m_failure && m_file && m_file->write(piece) != piece.size())
        fail(underlyingFailure(TransportError::CannotWriteToFile, m_file->errorString()));
    // Skipped pieces count off too; otherwise the backlog would stay high and a waiting reader
    // would never be resumed.
    written(piece.size());
}

void DownloadSink::written(qint64 count)
{
    // The reader checks the count after it asked to wait (isFull), so one
    // of the two always sees the other.
    if ((m_pending -= count) < lowWater && m_waitingForRoom.exchange(false) && m_callbacks.resume)
        MainQueue::async([self = shared_from_this()] { self->m_callbacks.resume(self.get()); });
}

bool DownloadSink::isFull()
{
    if (m_pending < highWater)
        return false;
    // With 9 MiB pending the request is set. If the writer is down to 1 MiB by the next check,
    // either this call takes the request back and returns false, or written() already took it and
    // this returns true with a resume coming.
    m_waitingForRoom = true;
    if (m_pending >= lowWater)
        return true; // the writer sees the request after its next piece
    // The writer got under the mark before it could see the request: take
    // the request back, unless it took it first and a resume is on its way.
    return !m_waitingForRoom.exchange(false);
}

std::optional<HttpFailure> DownloadSink::putInPlace()
{
    if (m_failure)
        return m_failure;
    if (!m_file)
        return underlyingFailure(TransportError::CannotCreateFile);
    if (m_dropped)
        return std::nullopt;
    // The bytes reach the disk before the file takes the destination's name.
    const bool committed = m_file->commit();
    // Read before reset() destroys the file and its error text.
    const QString why = m_file->errorString();
    m_file.reset();
    if (!committed)
        return underlyingFailure(TransportError::CannotWriteToFile, why);
    m_committed = true;
    return std::nullopt;
}

void DownloadSink::commit(std::function<void(const std::optional<HttpFailure> &failure)> done)
{
    m_queue->async([self = shared_from_this(), done = std::move(done)] {
        const std::optional<HttpFailure> failure = self->putInPlace();
        if (done)
            MainQueue::async([done, failure] { done(failure); });
    });
}

void DownloadSink::discard(bool committed, std::function<void()> done)
{
    // Set at once, ahead of the queue, so writes still waiting skip the disk and a waiting commit
    // does not rename. A commit already past its check is undone by the queued step.
    m_dropped = true;
    m_queue->async([self = shared_from_this(), committed, done = std::move(done)] {
        if (self->m_file) {
            self->m_file->cancelWriting();
            self->m_file.reset();
        }
        if (committed && self->m_committed)
            QFile::remove(self->m_destination);
        if (done)
            MainQueue::async(done);
    });
}

} // namespace vtt::httpsession
