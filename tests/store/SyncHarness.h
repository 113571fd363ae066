#pragma once

// A repository over a private store, talking to the fake item service on a
// loopback service, on a manual clock. The clock moves only while no item
// request is out, so a test sees the waits of a pass at their exact times.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "FakeTrovService.h"
#include "StoreTestSupport.h"
#include "contracts/ErrorHandling.h"
#include "foundation/DefaultsKeys.h"
#include "platform/ApplicationActivation.h"
#include "platform/HttpSession.h"
#include "platform/MainQueue.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "store/ManagedTrov.h"
#include "store/TrovRepository.h"
#include "support/FailingWritesVfs.h"
#include "support/LoopbackService.h"
#include "support/TestResources.h"

namespace vtt::test {

// The real item endpoints, with every call logged (kind, id, clock time)
// and the calls still waiting for their answer counted.
class CountingApi final : public TrovRemoteApiServicing {
public:
    struct Call {
        QString kind;
        QString id;
        double time;
    };

    explicit CountingApi(std::shared_ptr<TrovRemoteApiServicing> inner) : m_inner(std::move(inner)) {}

    int inFlight() const { return m_inFlight; }
    const std::vector<Call> &calls() const { return m_calls; }
    std::vector<Call> callsOf(const QString &kind) const
    {
        std::vector<Call> found;
        for (const Call &call : m_calls)
            if (call.kind == kind)
                found.push_back(call);
        return found;
    }
    void clearCalls() { m_calls.clear(); }
    // Answers to creations are kept from the pass until releaseHeld(): the
    // service has acted on the request, the pass has not heard of it yet.
    void holdCreationAnswers(bool hold) { m_holdCreations = hold; }
    std::size_t heldAnswers() const { return m_held.size(); }
    void releaseHeld()
    {
        auto held = std::move(m_held);
        m_held.clear();
        for (auto &answer : held)
            answer();
    }

    // While set, creations or feedbacks (kind "create", "feedback") are not
    // sent: each is answered with this error, as the service client maps a
    // failed request.
    void failRequests(const QString &kind, std::optional<TrovApiError> error) { m_failures[kind] = std::move(error); }

    void cancelAllRequests() override { m_inner->cancelAllRequests(); }
    void fetchTrovs(const std::optional<QString> &olderQuery, const std::optional<QDateTime> &modifiedAfter,
                    PageHandler pageHandler, ListingCompletion completion) override
    {
        begin("list", {});
        m_inner->fetchTrovs(
            olderQuery, modifiedAfter,
            [this, pageHandler](QList<Trov> trovs, std::optional<qint64> remaining, std::optional<TrovApiError> error,
                                std::function<void()> continuation) {
                --m_inFlight;
                pageHandler(trovs, remaining, error, [this, continuation] {
                    begin("list", {});
                    continuation();
                });
            },
            [this, completion](std::optional<TrovApiError> error, std::optional<TrovApiError> interruption) {
                --m_inFlight;
                completion(error, interruption);
            });
    }
    void deleteTrov(const QString &id, Completion completion) override
    {
        begin("delete", id);
        m_inner->deleteTrov(id, ended(std::move(completion)));
    }
    void createTextTrov(const Trov &trov, CreateCompletion completion) override
    {
        begin("create", trov.id);
        if (const auto failure = injectedFailure("create")) {
            MainQueue::async([this, completion, failure] {
                --m_inFlight;
                completion(std::nullopt, failure, TrovTimeline());
            });
            return;
        }
        m_inner->createTextTrov(trov, [this, completion](std::optional<Trov> t, std::optional<TrovApiError> e,
                                                         TrovTimeline timeline) {
            --m_inFlight;
            if (m_holdCreations)
                m_held.push_back([completion, t, e, timeline] { completion(t, e, timeline); });
            else
                completion(t, e, timeline);
        });
    }
    std::shared_ptr<HttpTask> getTrov(const QString &id, bool store, TrovCompletion completion) override
    {
        begin("get", id);
        return m_inner->getTrov(id, store, [this, completion](std::optional<Trov> t, std::optional<TrovApiError> e) {
            --m_inFlight;
            completion(t, e);
        });
    }
    void updateTrov(const Trov &trov, Completion completion) override
    {
        begin("update", trov.id);
        m_inner->updateTrov(trov, ended(std::move(completion)));
    }
    void createOCRFeedback(const OCRFeedback &feedback, Completion completion) override
    {
        begin("feedback", feedback.trovID);
        if (const auto failure = injectedFailure("feedback")) {
            MainQueue::async([completion = ended(std::move(completion)), failure] { completion(failure); });
            return;
        }
        m_inner->createOCRFeedback(feedback, ended(std::move(completion)));
    }
    void deleteAllTrovs(Completion completion) override
    {
        begin("deleteAll", {});
        m_inner->deleteAllTrovs(ended(std::move(completion)));
    }
    void searchTrovs(const QString &query, qint64 page, SearchCompletion completion) override
    {
        m_inner->searchTrovs(query, page, std::move(completion));
    }
    void cancelSearch() override { m_inner->cancelSearch(); }

private:
    std::optional<TrovApiError> injectedFailure(const QString &kind) const
    {
        const auto found = m_failures.find(kind);
        return found == m_failures.end() ? std::nullopt : found->second;
    }
    void begin(const QString &kind, const QString &id)
    {
        ++m_inFlight;
        m_calls.push_back({kind, id, Scheduler::current().now()});
    }
    Completion ended(Completion completion)
    {
        return [this, completion = std::move(completion)](std::optional<TrovApiError> error) {
            --m_inFlight;
            if (completion)
                completion(error);
        };
    }

    std::shared_ptr<TrovRemoteApiServicing> m_inner;
    int m_inFlight = 0;
    std::vector<Call> m_calls;
    bool m_holdCreations = false;
    std::vector<std::function<void()>> m_held;
    std::map<QString, std::optional<TrovApiError>> m_failures;
};

// The service's retry rule, counting the retries waiting for the clock and
// the time-outs seen.
class CountingRetryPolicy final : public StandardRetryPolicy {
public:
    int pendingRetries() const { return int(m_pending.size()); }
    int timeoutsSeen() const { return m_timeouts; }

    HttpRequest adapt(const HttpRequest &request) override
    {
        const auto found = std::find(m_pending.begin(), m_pending.end(), key(request));
        if (found != m_pending.end())
            m_pending.erase(found);
        // The current session's token, as the service client adds it (a
        // test that makes one current, ScopedSessionToken).
        return AuthInterceptor::authorized(request);
    }
    RetryDecision retry(const HttpRequest &request, const HttpFailure &failure,
                        const std::optional<HttpResponse> &response, int retryCount) override
    {
        if (failure.isTransport(TransportError::TimedOut))
            ++m_timeouts;
        const RetryDecision decision = StandardRetryPolicy::retry(request, failure, response, retryCount);
        if (decision.retry)
            m_pending.push_back(key(request));
        return decision;
    }

private:
    static QString key(const HttpRequest &request)
    {
        return QString::number(int(request.method)) + request.url.toString();
    }
    std::vector<QString> m_pending;
    int m_timeouts = 0;
};

class RecordingErrors final : public ErrorHandling {
public:
    std::vector<Error> errors;
    void handleError(const std::optional<Error> &error, bool, RecognitionOperationTag) override
    {
        if (error)
            errors.push_back(*error);
    }
};

// An item made in the application's editor (not on the service yet).
inline Trov editorTrov(const QString &text)
{
    auto trov = Trov::initFromContent(TrovContent{std::nullopt, text});
    EXPECT_TRUE(trov.isSuccess());
    return trov.value();
}

inline void removeSyncDefaults()
{
    auto &defaults = UserDefaults::standard();
    for (const char *key : {"syncEnabledKey", "firstTrovsSycningDoneKey", "newUnpresentedTrovsKey",
                            "lastSyncUpdateDateKey", "areTrovsRefreshedKey", "uncertainTrovCreationsKey"})
        defaults.removeObject(QString::fromLatin1(key));
    defaults.synchronize();
}

// Everything a synchronisation test needs, built in order.
class SyncHarness {
public:
    // `open` false: the store is opened later, by open().
    explicit SyncHarness(HttpSessionConfiguration configuration = {}, const QString &storeDirectory = {},
                         bool openStore = true)
        : retryPolicy(std::make_shared<CountingRetryPolicy>()), session(configuration, retryPolicy),
          m_storeDirectory(storeDirectory)
    {
        removeSyncDefaults();
        ApplicationActivation::setActiveForTesting(true);
        if (openStore)
            open();
    }
    void open()
    {
        record = std::make_shared<RecordedAlerts>();
        auto environment = recordingEnvironment(record, m_storeDirectory);
        environment.modelPath = QString::fromLocal8Bit(qgetenv("VTT_RESOURCES_DIR")) + QStringLiteral("/TrovStorage.momd");
        // Through the layer whose writes a test can make fail (ScopedWriteFailure).
        environment.storeVfs = FailingWritesVfs::name();
        stack = CoreDataStack::create(environment);
        api = std::make_shared<CountingApi>(std::make_shared<TrovRemoteApiService>(&session));
        TrovRepository::Components components;
        components.stack = stack;
        components.remoteApiService = api;
        components.imageSession = &session;
        components.hasSession = [this] { return signedIn; };
        repository = TrovRepository::create(components);
        repository->errorHandler = errors;
        settle();
    }
    // Closes the repository and its store, as a quit does; open() opens
    // them again.
    void close()
    {
        if (!repository)
            return;
        repository->remoteDataSource().pauseUpdates();
        settle();
        repository.reset();
        settle();
        stack.reset();
    }
    ~SyncHarness()
    {
        close();
        ApplicationActivation::setActiveForTesting(std::nullopt);
        removeSyncDefaults();
    }

    // Item requests that wait for the clock: a retry's delay or a time-out.
    int blockedOnClock() const
    {
        const int hung = service.faultCounts()[std::size_t(FakeTrovService::Fault::timeout)];
        return retryPolicy->pendingRetries() + std::max(0, hung - retryPolicy->timeoutsSeen());
    }
    // Turns of the event loop until every item request out waits for the
    // clock and the store's queues have answered.
    void settle()
    {
        QElapsedTimer budget;
        budget.start();
        if (!repository)
            return;
        for (int quiet = 0; quiet < 3 && budget.elapsed() < 10000;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            stack->primaryContext()->performAndWait([] {});
            stack->syncContext()->performAndWait([] {});
            QCoreApplication::processEvents();
            SaveBackgroundQueue &saves = repository ? repository->localDataSource().saveInBackgroundQueue() : idleQueue();
            if (api->inFlight() <= blockedOnClock() && saves.pendingCount() == 0 && saves.isQueueReady()) {
                ++quiet;
            } else {
                quiet = 0;
                QThread::usleep(200);
            }
        }
    }
    static SaveBackgroundQueue &idleQueue()
    {
        static SaveBackgroundQueue queue;
        return queue;
    }
    // Moves the clock forward by at most `step`, stopping at the next block
    // that falls due, so that every wait ends at its exact time.
    void step(double step = 0.05)
    {
        double by = step;
        if (const auto due = manual.clock.nextDueTime())
            by = std::clamp(*due - manual.clock.now(), 0.0, step);
        manual.clock.advance(by);
        settle();
    }
    // Moves the clock until the predicate holds; false after `limit`
    // seconds of clock time.
    template <typename Predicate>
    bool runUntil(Predicate &&predicate, double limit = 120)
    {
        settle();
        const double start = manual.clock.now();
        while (!predicate()) {
            if (manual.clock.now() - start >= limit)
                return false;
            step();
        }
        return true;
    }
    void advance(double seconds)
    {
        const double end = manual.clock.now() + seconds;
        while (manual.clock.now() < end - 1e-9)
            step(std::min(0.05, end - manual.clock.now()));
    }

    // One whole pass from now: starts updates and waits for its end (and
    // for a pass asked for meanwhile).
    bool runPass(double limit = 120)
    {
        repository->remoteDataSource().startUpdates();
        return runUntil([&] { return !repository->remoteDataSource().inProcessing(); }, limit);
    }

    // Records of the store, read on the primary context.
    struct StoredRecord {
        QString id;
        std::optional<QString> localId;
        std::optional<QString> text;
        bool createdLocalOnly, updatedLocally, deletedLocally, deletedOnCloud;
    };
    std::vector<StoredRecord> storedRecords()
    {
        std::vector<StoredRecord> result;
        stack->primaryContext()->performAndWait([&] {
            for (const auto &record : ManagedTrov::fetch(*stack->primaryContext(), ManagedTrov::fetchRequest())) {
                const auto trov = record->trov();
                result.push_back({record->id().value_or(QString()), record->localId(),
                                  trov ? trov->text() : std::nullopt, record->createdLocalOnly(),
                                  record->updatedLocally(), record->deletedLocally(), record->deletedOnCloud()});
            }
        });
        return result;
    }
    std::optional<Trov> storedTrov(const QString &id)
    {
        std::optional<Trov> trov;
        stack->primaryContext()->performAndWait([&] {
            if (auto record = ManagedTrov::fetchById(*stack->primaryContext(), id))
                trov = record->trov();
        });
        return trov;
    }
    // Local changes made while no pass can run.
    template <typename Block>
    void offline(Block &&block)
    {
        signedIn = false;
        block();
        settle();
        runUntil([&] { return !repository->remoteDataSource().inProcessing(); });
        signedIn = true;
    }
    std::optional<StoredRecord> stored(const QString &id)
    {
        for (const auto &record : storedRecords())
            if (record.id == id)
                return record;
        return std::nullopt;
    }

    bool signedIn = true;
    ScopedManualClock manual;
    LogMessageRecorder analytics;
    TempHome home;
    LoopbackService loopback;
    std::shared_ptr<CountingRetryPolicy> retryPolicy;
    FakeTrovService service{loopback};
    ScopedSettingsResources resources{QVariantMap{{QStringLiteral("ServerBaseURL"), loopback.baseUrl()}}};
    HttpSession session;
    std::shared_ptr<RecordedAlerts> record;
    std::shared_ptr<CoreDataStack> stack;
    std::shared_ptr<CountingApi> api;
    std::shared_ptr<RecordingErrors> errors = std::make_shared<RecordingErrors>();
    std::shared_ptr<TrovRepository> repository;

private:
    QString m_storeDirectory;

};

} // namespace vtt::test
