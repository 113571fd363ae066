#include "platform/HttpSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTemporaryFile>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/ApplicationTeardown.h"
#include "platform/DispatchQueue.h"
#include "platform/FileLocations.h"
#include "platform/HttpDownloadSink.h"
#include "platform/HttpSessionInternals.h"
#include "platform/MainQueue.h"
#include "platform/Scheduler.h"

namespace vtt {

using namespace httpsession;

// --- session -------------------------------------------------------------------

namespace {
class Task;
}

struct HttpSession::Impl : std::enable_shared_from_this<HttpSession::Impl> {
    HttpSessionConfiguration configuration;
    std::shared_ptr<RequestInterceptor> interceptor;
    std::shared_ptr<RedirectHandler> redirectHandler;
    QNetworkAccessManager *manager = nullptr;
    std::vector<std::shared_ptr<Task>> tasks; // main thread only
    ApplicationTeardown::Token teardown = 0;

    void remove(const Task *task);
    void cancelAll();
    // Cancels what runs and lets the manager go; later requests are cancelled.
    void end()
    {
        cancelAll();
        delete manager;
        manager = nullptr;
    }
};

namespace {

void onMain(std::function<void()> block)
{
    if (MainQueue::isMainThread())
        block();
    else
        MainQueue::async(std::move(block));
}

class Task final : public HttpTask, public std::enable_shared_from_this<Task> {
public:
    Task(std::shared_ptr<HttpSession::Impl> session, HttpRequest request)
        : m_session(session), m_original(std::move(request))
    {
    }

    std::function<void(const HttpDataResponse &)> dataCompletion;
    std::function<void(const HttpDownloadResponse &)> downloadCompletion;
    QString destination; // downloads only
    bool making = false;  // a request made off the main thread, not made yet

    void start()
    {
        if (m_finished || making)
            return;
        if (m_cancelled) {
            complete(cancelledFailure());
            return;
        }
        beginAttempt();
    }

    void cancel() override
    {
        auto self = shared_from_this();
        onMain([self] { self->cancelOnMain(); });
    }

    bool isFinished() const override { return m_finishedFlag.load(); }

    // Made off the main thread: the request to send, now that it is made.
    void made(HttpRequest request)
    {
        making = false;
        m_original = std::move(request);
        start();
    }
    // Nothing could be made: the task ends without its completion.
    void unmade()
    {
        m_finished = true;
        m_finishedFlag = true;
        dataCompletion = nullptr;
        if (auto s = session())
            s->remove(this);
    }

private:
    std::weak_ptr<HttpSession::Impl> m_session;
    HttpRequest m_original;
    HttpRequest m_current;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QTemporaryFile> m_uploadFile;
    std::unique_ptr<QIODevice> m_uploadStream; // a form read from its parts as it is sent
    QByteArray m_uploadBody;
    bool m_bodyPrepared = false;
    // A download's file for the current attempt, once its answer is accepted.
    std::shared_ptr<DownloadSink> m_sink;
    bool m_sinkChosen = false;
    bool m_readingPaused = false; // the sink has all it can take for now
    bool m_committing = false;    // the sink is putting the file in place
    QByteArray m_data;
    std::optional<HttpResponse> m_response;
    int m_retryCount = 0;
    int m_redirectCount = 0;
    quint64 m_attempt = 0;
    Scheduler::Token m_idleToken = 0;
    Scheduler::Token m_resourceToken = 0;
    Scheduler::Token m_retryToken = 0;
    double m_lastActivity = 0;
    bool m_timedOut = false;
    bool m_cancelled = false;
    bool m_finished = false;
    std::optional<HttpFailure> m_sinkFailure;
    std::atomic<bool> m_finishedFlag{false};

    std::shared_ptr<HttpSession::Impl> session() const { return m_session.lock(); }

    void cancelOnMain()
    {
        if (m_finished)
            return;
        m_cancelled = true;
        if (m_reply) {
            m_reply->abort(); // finishes synchronously
            return;
        }
        // Waiting for a retry, or not started yet.
        complete(cancelledFailure());
    }

    // Encodes a multipart body once: in memory up to the threshold, else into
    // a private temporary file that lives as long as the task.
    std::optional<HttpFailure> prepareBody(const HttpRequest &request)
    {
        if (!request.multipart || m_bodyPrepared)
            return std::nullopt;
        const qint64 length = request.multipart->contentLength();
        if (length < 0)
            return underlyingFailure(TransportError::FileDoesNotExist);
        if (length > request.multipartMemoryThreshold && request.streamsMultipart) {
            m_uploadStream = request.multipart->openReader();
            if (!m_uploadStream)
                return underlyingFailure(TransportError::FileDoesNotExist);
        } else if (length <= request.multipartMemoryThreshold) {
            auto encoded = request.multipart->encode();
            if (!encoded)
                return HttpFailure{HttpFailure::Kind::Underlying, encoded.error(), 0};
            m_uploadBody = encoded.value();
        } else {
            const QString folder = FileLocations::temporaryDirectory();
            if (folder.isEmpty() || !FileLocations::makePrivateDirectory(folder))
                return underlyingFailure(TransportError::CannotCreateFile);
            auto file = std::make_unique<QTemporaryFile>(QDir(folder).filePath(QStringLiteral("multipart-XXXXXX")));
            if (!file->open()) // created with mode 0600
                return underlyingFailure(TransportError::CannotCreateFile);
            auto written = request.multipart->writeTo(*file);
            if (!written || !file->flush())
                return HttpFailure{HttpFailure::Kind::Underlying,
                                   written ? makeTransportError(TransportError::CannotWriteToFile) : written.error(), 0};
            m_uploadFile = std::move(file);
        }
        m_bodyPrepared = true;
        return std::nullopt;
    }

    void beginAttempt()
    {
        auto s = session();
        if (!s) {
            complete(cancelledFailure());
            return;
        }
        ++m_attempt;
        m_timedOut = false;
        m_redirectCount = 0;
        m_current = s->interceptor ? s->interceptor->adapt(m_original) : m_original;
        if (auto failure = prepareBody(m_current)) {
            attemptFailed(*failure);
            return;
        }
        m_resourceToken = scheduleForAttempt(s->configuration.resourceTimeout, &Task::timeOut);
        m_lastActivity = Scheduler::current().now();
        armIdle(s->configuration.idleTimeout);
        send(*s);
    }

    // Calls `member` with the current attempt after `delay`, unless the task
    // is gone by then.
    Scheduler::Token scheduleForAttempt(double delay, void (Task::*member)(quint64))
    {
        const quint64 attempt = m_attempt;
        std::weak_ptr<Task> weak = shared_from_this();
        return Scheduler::current().schedule(delay, [weak, attempt, member] {
            if (auto t = weak.lock())
                ((*t).*member)(attempt);
        });
    }

    void armIdle(double delay) { m_idleToken = scheduleForAttempt(delay, &Task::checkIdle); }

    void checkIdle(quint64 attempt)
    {
        auto s = session();
        if (attempt != m_attempt || !(m_reply || m_committing) || !s)
            return;
        m_idleToken = 0;
        const double idle = Scheduler::current().now() - m_lastActivity;
        const double limit = s->configuration.idleTimeout;
        if (idle + 1e-9 >= limit)
            timeOut(attempt);
        else
            armIdle(limit - idle);
    }

    void touch() { m_lastActivity = Scheduler::current().now(); }

    void timeOut(quint64 attempt)
    {
        if (attempt != m_attempt || m_finished)
            return;
        if (m_committing) {
            // The file cannot be put in place in time, and a new attempt's
            // file would wait behind this commit on the same queue.
            complete(underlyingFailure(TransportError::TimedOut));
            return;
        }
        if (!m_reply)
            return;
        m_timedOut = true;
        m_reply->abort();
    }

    void stopTimers()
    {
        Scheduler &scheduler = Scheduler::current();
        for (auto *token : {&m_idleToken, &m_resourceToken, &m_retryToken}) {
            if (*token)
                scheduler.cancel(*token);
            *token = 0;
        }
    }

    void send(HttpSession::Impl &s)
    {
        QNetworkRequest request(m_current.url);
        for (const auto &[name, value] : m_current.headers.fields())
            request.setRawHeader(name, value);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setTransferTimeout(0); // our own timers decide
        request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute,
                             s.configuration.idleConnectionLifetime);

        const QByteArray verb = httpMethodName(m_current.method);
        m_sinkChosen = false;
        m_data.clear();
        dropSink();
        m_sinkFailure.reset();
        m_response.reset();

        QNetworkReply *reply = nullptr;
        const bool once = !m_current.isRepeatable();
        // Every attempt gets its own one-shot body; a repeatable request's
        // body may be rewound by the transport.
        auto sendBody = [&](QIODevice *device, const QByteArray &bytes) {
            if (!once)
                return device ? s.manager->sendCustomRequest(request, verb, device)
                              : s.manager->sendCustomRequest(request, verb, bytes);
            auto *body = device ? new OneShotBody(device) : new OneShotBody(bytes);
            request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
            request.setHeader(QNetworkRequest::ContentLengthHeader, device ? device->size() : bytes.size());
            QNetworkReply *sent = s.manager->sendCustomRequest(request, verb, body);
            body->setParent(sent); // lives as long as the attempt's reply
            return sent;
        };
        if (m_current.method == HttpMethod::Head) {
            reply = s.manager->head(request);
        } else if (m_current.multipart) {
            request.setHeader(QNetworkRequest::ContentTypeHeader, m_current.multipart->contentType());
            if (m_uploadStream) {
                m_uploadStream->seek(0);
                request.setHeader(QNetworkRequest::ContentLengthHeader, m_uploadStream->size());
                reply = sendBody(m_uploadStream.get(), {});
            } else if (m_uploadFile) {
                m_uploadFile->seek(0);
                request.setHeader(QNetworkRequest::ContentLengthHeader, m_uploadFile->size());
                reply = sendBody(m_uploadFile.get(), {});
            } else {
                reply = sendBody(nullptr, m_uploadBody);
            }
        } else {
            reply = sendBody(nullptr, m_current.body);
        }
        m_reply = reply;
        // A download takes the body only as fast as its file is written:
        // Qt stops reading the socket while this much waits in the reply.
        if (downloadCompletion)
            reply->setReadBufferSize(kDownloadReadBuffer);
        std::weak_ptr<Task> weak = shared_from_this();
        auto guarded = [weak, reply](auto member) {
            return [weak, reply, member](auto &&...) {
                if (auto t = weak.lock(); t && t->m_reply == reply)
                    ((*t).*member)();
            };
        };
        QObject::connect(reply, &QNetworkReply::readyRead, reply, guarded(&Task::onReadyRead));
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, guarded(&Task::touch));
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, guarded(&Task::touch));
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, guarded(&Task::touch));
        QObject::connect(reply, &QNetworkReply::finished, reply, guarded(&Task::onFinished));
        if (m_current.uploadProgress || m_current.downloadProgress) {
            auto report = [weak, reply](bool upload) {
                return [weak, reply, upload](qint64 done, qint64 total) {
                    auto t = weak.lock();
                    if (!t || t->m_reply != reply || t->m_finished)
                        return;
                    const auto &handler = upload ? t->m_current.uploadProgress : t->m_current.downloadProgress;
                    if (handler && (done > 0 || total > 0))
                        handler(done, total);
                };
            };
            QObject::connect(reply, &QNetworkReply::uploadProgress, reply, report(true));
            QObject::connect(reply, &QNetworkReply::downloadProgress, reply, report(false));
        }
    }

    static constexpr qint64 kDownloadReadBuffer = qint64(1) << 20;

    // Starts the file of a download's accepted answer; it is written on the
    // session's download queue.
    void openSink()
    {
        std::weak_ptr<Task> weak = shared_from_this();
        DownloadSink::Callbacks callbacks;
        callbacks.resume = [weak](DownloadSink *sink) {
            if (auto t = weak.lock())
                t->resumeReading(sink);
        };
        callbacks.failed = [weak](DownloadSink *sink, const HttpFailure &failure) {
            if (auto t = weak.lock())
                t->sinkFailed(sink, failure);
        };
        auto s = session();
        m_sink = DownloadSink::open(destination, s ? s->configuration.downloadQueue : nullptr, std::move(callbacks));
        // Again now that the answer has come: Qt's transfer thread takes a
        // size given before its request started only by chance.
        if (m_reply)
            m_reply->setReadBufferSize(kDownloadReadBuffer);
    }

    // Lets go of an attempt's file: nothing of it stays.
    void dropSink()
    {
        if (m_sink)
            std::exchange(m_sink, nullptr)->discard(false, {});
        m_readingPaused = false;
    }

    // A download writes the body of an accepted, final answer to its file;
    // everything else (and every data request) keeps the body in memory.
    void chooseSink()
    {
        if (m_sinkChosen)
            return;
        m_sinkChosen = true;
        if (!downloadCompletion)
            return;
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status <= 0 || !m_current.accepts(status) ||
            (isRedirectStatus(status) && m_reply->hasRawHeader("Location")))
            return;
        openSink();
    }

    void onReadyRead()
    {
        touch();
        chooseSink();
        if (m_sinkFailure) {
            m_reply->readAll();
            m_reply->abort();
            return;
        }
        if (!m_sink) {
            m_data += m_reply->readAll();
            return;
        }
        // The rest waits in the reply (whose buffer is bounded) until the
        // file has caught up.
        if (m_sink->isFull()) {
            m_readingPaused = true;
            return;
        }
        m_sink->append(m_reply->readAll());
    }

    void resumeReading(DownloadSink *sink)
    {
        if (sink != m_sink.get() || !m_reply || !m_readingPaused)
            return;
        m_readingPaused = false;
        if (m_reply->bytesAvailable() > 0)
            onReadyRead();
    }

    void sinkFailed(DownloadSink *sink, const HttpFailure &failure)
    {
        if (sink != m_sink.get() || m_sinkFailure)
            return;
        m_sinkFailure = failure;
        if (m_reply)
            m_reply->abort(); // onFinished fails the attempt
    }

    // Everything the reply still holds, whatever the sink has queued.
    void drainReply(QNetworkReply *reply)
    {
        while (reply->bytesAvailable() > 0) {
            chooseSink();
            const QByteArray piece = reply->readAll();
            if (m_sink)
                m_sink->append(piece);
            else
                m_data += piece;
        }
        m_readingPaused = false;
    }

    // The whole body is queued: the sink puts the file in place. The
    // attempt's time-outs go on counting meanwhile.
    void commitSink()
    {
        m_committing = true;
        std::weak_ptr<Task> weak = shared_from_this();
        m_sink->commit([weak](const std::optional<HttpFailure> &failure) {
            if (auto t = weak.lock())
                t->sinkCommitted(failure);
        });
    }

    void sinkCommitted(const std::optional<HttpFailure> &failure)
    {
        m_committing = false;
        if (m_finished)
            return;
        if (failure) {
            attemptFailed(*failure);
            return;
        }
        complete(std::nullopt);
    }

    static HttpResponse responseOf(QNetworkReply *reply, int status)
    {
        HttpResponse response;
        response.statusCode = status;
        response.url = reply->url();
        for (const auto &[name, value] : reply->rawHeaderPairs())
            response.headers.set(name, value); // repeated fields arrive joined by Qt
        return response;
    }

    QString qtErrorText(QNetworkReply *reply) const
    {
        // Qt's text may quote the address; never let a query or fragment out.
        QString text = reply->errorString();
        QUrl bare = m_current.url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
        text.replace(m_current.url.toString(), bare.toString());
        text.replace(m_current.url.toString(QUrl::FullyEncoded), bare.toString());
        return text;
    }

    void onFinished()
    {
        QPointer<QNetworkReply> reply = m_reply;
        if (!reply)
            return;
        if (!m_cancelled && !m_timedOut && !m_sinkFailure)
            drainReply(reply);
        m_reply = nullptr;
        reply->deleteLater();

        if (m_cancelled) {
            complete(cancelledFailure());
            return;
        }
        if (m_timedOut) {
            attemptFailed(underlyingFailure(TransportError::TimedOut));
            return;
        }
        if (m_sinkFailure) {
            attemptFailed(*m_sinkFailure);
            return;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const auto error = reply->error();
        if (status <= 0 || (error != QNetworkReply::NoError && !isHttpStatusError(error))) {
            const TransportError code = transportErrorFor(static_cast<int>(error), false);
            const bool offline = (code == TransportError::CannotConnectToHost || code == TransportError::DnsLookupFailed ||
                                  code == TransportError::Unknown) &&
                                 networkIsDisconnected();
            const TransportError mapped = offline ? TransportError::NotConnectedToInternet : code;
            QString description = transportErrorDescription(mapped);
            if (mapped == TransportError::Unknown)
                description += QStringLiteral(" (") + qtErrorText(reply) + QLatin1Char(')');
            attemptFailed(underlyingFailure(mapped, description));
            return;
        }
        m_response = responseOf(reply, status);
        if (isRedirectStatus(status) && m_response->headers.contains("Location")) {
            if (followRedirect())
                return;
            if (m_finished)
                return;
        }
        if (!m_current.accepts(status)) {
            HttpFailure failure;
            failure.kind = HttpFailure::Kind::StatusValidation;
            failure.statusCode = status;
            attemptFailed(failure);
            return;
        }
        if (downloadCompletion) {
            if (!m_sink) {
                // No body arrived, or it went to memory (a redirect answer
                // the handler handed back): the file gets what there is.
                openSink();
                m_sink->append(std::exchange(m_data, {}));
            }
            commitSink();
            return;
        }
        complete(std::nullopt);
    }

    // True when a new request was sent for the redirect.
    bool followRedirect()
    {
        auto s = session();
        if (!s)
            return false;
        if (++m_redirectCount > s->configuration.maximumRedirects) {
            attemptFailed(underlyingFailure(TransportError::TooManyRedirects));
            return false;
        }
        auto proposed = proposedRedirect(m_current, *m_response);
        if (!proposed) {
            attemptFailed(proposed.error());
            return false;
        }
        std::optional<HttpRequest> next = proposed.value();
        if (s->redirectHandler)
            next = s->redirectHandler->redirect(m_current, proposed.value(), *m_response);
        if (!next)
            return false; // the redirect answer goes to the caller
        m_current = *next;
        touch();
        send(*s);
        return true;
    }

    void attemptFailed(const HttpFailure &failure)
    {
        stopTimers();
        auto s = session();
        if (s && s->interceptor && failure.kind != HttpFailure::Kind::Cancelled) {
            const RetryDecision decision = s->interceptor->retry(m_current, failure, m_response, m_retryCount);
            if (decision.retry) {
                ++m_retryCount;
                ++m_attempt;
                std::weak_ptr<Task> weak = shared_from_this();
                m_retryToken = Scheduler::current().schedule(std::max(0.0, decision.delay), [weak] {
                    if (auto t = weak.lock()) {
                        t->m_retryToken = 0;
                        if (!t->m_finished)
                            t->beginAttempt();
                    }
                });
                return;
            }
        }
        complete(failure);
    }

    void complete(std::optional<HttpFailure> failure)
    {
        if (m_finished)
            return;
        m_finished = true;
        stopTimers();
        if (m_reply) {
            QNetworkReply *reply = m_reply;
            m_reply = nullptr;
            reply->abort();
            reply->deleteLater();
        }
        m_uploadFile.reset(); // removes the temporary file
        m_finishedFlag = true;

        auto self = shared_from_this();
        if (dataCompletion) {
            HttpDataResponse r{m_current.url.isEmpty() ? m_original : m_current, m_response, m_data, failure,
                               m_retryCount};
            MainQueue::async([completion = std::move(dataCompletion), r] { completion(r); });
        } else if (downloadCompletion) {
            HttpDownloadResponse r{m_current.url.isEmpty() ? m_original : m_current, m_response, destination,
                                   failure ? m_data : QByteArray(), failure, m_retryCount};
            auto deliver = [completion = std::move(downloadCompletion), r] { completion(r); };
            if (m_sink && failure && m_committing) {
                // Cancelled or timed out while the worker puts the file in
                // place, which cannot be interrupted (and may be stuck): the
                // completion hears of it now, and the file goes once the
                // commit has returned.
                std::exchange(m_sink, nullptr)->discard(true, {});
                MainQueue::async(std::move(deliver));
            } else if (m_sink && failure) {
                // The completion hears of the failure once nothing of the
                // file is left.
                std::exchange(m_sink, nullptr)->discard(false, std::move(deliver));
            } else {
                m_sink.reset();
                MainQueue::async(std::move(deliver));
            }
        }
        dataCompletion = nullptr;
        downloadCompletion = nullptr;
        if (auto s = session())
            s->remove(this);
    }
};

} // namespace

void HttpSession::Impl::remove(const Task *task)
{
    tasks.erase(std::remove_if(tasks.begin(), tasks.end(), [&](const auto &t) { return t.get() == task; }), tasks.end());
}

void HttpSession::Impl::cancelAll()
{
    // A copy: each cancellation removes its task from the list.
    auto running = tasks;
    for (auto &task : running)
        task->cancel();
}

HttpSession::HttpSession(HttpSessionConfiguration configuration, std::shared_ptr<RequestInterceptor> interceptor,
                         std::shared_ptr<RedirectHandler> redirectHandler)
    : d(std::make_shared<Impl>())
{
    d->configuration = std::move(configuration);
    d->interceptor = std::move(interceptor);
    d->redirectHandler = std::move(redirectHandler);
    d->manager = new QNetworkAccessManager;
    d->manager->setCache(nullptr);
    d->manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
        d->manager->moveToThread(QCoreApplication::instance()->thread());
    // A session that outlives the application object (a process-wide one)
    // ends with it: its manager belongs to the application's event loop.
    d->teardown = ApplicationTeardown::add([weak = std::weak_ptr<Impl>(d)] {
        if (auto impl = weak.lock())
            impl->end();
    });
}

HttpSession::~HttpSession()
{
    ApplicationTeardown::remove(d->teardown);
    auto impl = d;
    onMain([impl] { impl->end(); });
}

const HttpSessionConfiguration &HttpSession::configuration() const
{
    return d->configuration;
}

RequestInterceptor *HttpSession::interceptor() const
{
    return d->interceptor.get();
}

RedirectHandler *HttpSession::redirectHandler() const
{
    return d->redirectHandler.get();
}

namespace {

// Starts a task on the main thread, or cancels it when its session is gone
// by then.
void startOnMain(const std::shared_ptr<HttpSession::Impl> &session, const std::shared_ptr<Task> &task)
{
    std::weak_ptr<HttpSession::Impl> weak = session;
    onMain([weak, task] {
        auto impl = weak.lock();
        if (!impl || !impl->manager) {
            task->cancel();
            return;
        }
        impl->tasks.push_back(task);
        task->start();
    });
}

} // namespace

std::shared_ptr<HttpTask> HttpSession::request(HttpRequest request,
                                               std::function<void(const HttpDataResponse &)> completion)
{
    auto task = std::make_shared<Task>(d, withSessionHeaders(d->configuration, std::move(request)));
    task->dataCompletion = completion ? std::move(completion) : [](const HttpDataResponse &) {};
    startOnMain(d, task);
    return task;
}

std::shared_ptr<HttpTask> HttpSession::request(DispatchQueue &queue, std::function<std::optional<HttpRequest>()> make,
                                               std::function<void(const HttpDataResponse &)> completion,
                                               std::function<void()> unmade)
{
    auto task = std::make_shared<Task>(d, HttpRequest());
    task->dataCompletion = completion ? std::move(completion) : [](const HttpDataResponse &) {};
    task->making = true;
    startOnMain(d, task); // listed at once: cancelling the session's requests ends it too
    std::weak_ptr<Impl> weak = d;
    queue.async([weak, task, make = std::move(make), unmade = std::move(unmade)] {
        std::optional<HttpRequest> request = make();
        MainQueue::async([weak, task, request = std::move(request), unmade] {
            const auto impl = weak.lock();
            if (task->isFinished())
                return; // cancelled while it was made
            if (!impl || !impl->manager) {
                task->cancel();
            } else if (!request) {
                task->unmade();
                if (unmade)
                    unmade();
            } else {
                task->made(withSessionHeaders(impl->configuration, std::move(*request)));
            }
        });
    });
    return task;
}

std::shared_ptr<HttpTask> HttpSession::download(HttpRequest request, const QString &destination,
                                                std::function<void(const HttpDownloadResponse &)> completion)
{
    auto task = std::make_shared<Task>(d, withSessionHeaders(d->configuration, std::move(request)));
    task->downloadCompletion = completion ? std::move(completion) : [](const HttpDownloadResponse &) {};
    task->destination = destination;
    startOnMain(d, task);
    return task;
}

void HttpSession::cancelAllRequests(std::function<void()> completion)
{
    std::weak_ptr<Impl> weak = d;
    onMain([weak, completion = std::move(completion)] {
        if (auto impl = weak.lock())
            impl->cancelAll();
        // Queued after the cancelled requests' completions.
        if (completion)
            MainQueue::async(completion);
    });
}

} // namespace vtt
