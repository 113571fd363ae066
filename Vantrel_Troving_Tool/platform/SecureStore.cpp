/*
 * Stores secrets through libsecret's blocking calls or in memory, and can run those calls on a
 * thread of their own. A worker call becomes a queued job that looks up the shared store when it
 * runs and posts its result to the main queue; readAndWait takes its result through a future
 * instead. Calls of the Secret Service store register a cancellable under the store's mutex, which
 * lets another thread end them. The memory store gets the same effect from a condition variable
 * and a counter of cancellations.
 */
#include "platform/SecureStore.h"

#include <atomic>
#include <deque>
#include <future>
#include <thread>

#include "platform/MainQueue.h"

// GLib's headers use "signals" as a member name, which Qt defines as a macro.
#ifdef signals
#undef signals
#endif
#include <libsecret/secret.h>

namespace vtt {

namespace {

// Not owned, and null while the Secret Service store is in use. It is atomic because the worker
// thread reads it while another thread may be installing a store.
std::atomic<SecureStore *> g_installed{nullptr};

// With SECRET_SCHEMA_NONE the schema's name takes part in the match, so changing it or an
// attribute name would leave items stored earlier unfound. The entry with a null name ends the
// attribute list.
const SecretSchema *genericPasswordSchema()
{
    static const SecretSchema schema = {
        "vtt.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// Attribute table owned by the caller; keys are static, values copies.
struct Attributes {
    // The table has no free functions and holds bare pointers into the two byte arrays, so they
    // must stay unchanged while it is in use. The arrays are declared before the table because
    // members are built in that order.
    Attributes(const QString &service, const QString &account)
        : serviceUtf8(service.toUtf8()), accountUtf8(account.toUtf8()),
          table(g_hash_table_new(g_str_hash, g_str_equal))
    {
        g_hash_table_insert(table, const_cast<char *>("service"), serviceUtf8.data());
        g_hash_table_insert(table, const_cast<char *>("account"), accountUtf8.data());
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes &) = delete;
    Attributes &operator=(const Attributes &) = delete;

    QByteArray serviceUtf8;
    QByteArray accountUtf8;
    GHashTable *table;
};

// Takes ownership of gerror and frees it, so a caller must not use it afterwards. With a null
// gerror the description is `what` alone.
Error makeError(int code, const QString &what, GError *gerror)
{
    Error error;
    error.domain = QString::fromLatin1(SecureStore::errorDomain);
    error.code = code;
    error.description = what;
    if (gerror) {
        // The service's message names the failure, never the secret.
        error.description += QStringLiteral(": ") + QString::fromUtf8(gerror->message);
        g_error_free(gerror);
    }
    return error;
}

// The Secret Service proxy with an open (encrypted) session.
Result<SecretService *> connectService(GCancellable *cancellable)
{
    GError *gerror = nullptr;
    // On success the caller owns one reference to the service and has to release it with
    // g_object_unref on each of its paths.
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &gerror);
    if (!service)
        return Result<SecretService *>::failure(
            makeError(SecureStore::unavailable, QStringLiteral("the Secret Service is not available"), gerror));
    if (gerror)
        g_error_free(gerror);
    return Result<SecretService *>::success(service);
}

} // namespace

// The cancellable of one call of the Secret Service store, reachable by
// cancelRunningCall while the call runs.
struct RunningCall {
    // Made at the start of a store call, so that connecting to the service can be cancelled too.
    // The store has one slot for the cancellable, so its calls must not overlap; the worker's
    // single thread ensures that for calls made through it.
    explicit RunningCall(SecretServiceStore &store) : store(store), cancellable(g_cancellable_new())
    {
        std::lock_guard lock(store.m_mutex);
        store.m_cancellable = cancellable;
    }
    ~RunningCall()
    {
        {
            std::lock_guard lock(store.m_mutex);
            // Emptied under the mutex before the reference is dropped, so cancelRunningCall cannot
            // reach an object that is already freed.
            store.m_cancellable = nullptr;
        }
        g_object_unref(cancellable);
    }
    RunningCall(const RunningCall &) = delete;
    RunningCall &operator=(const RunningCall &) = delete;

    SecretServiceStore &store;
    GCancellable *cancellable;
};

SecureStore &SecureStore::shared()
{
    if (SecureStore *installed = g_installed.load())
        return *installed;
    static SecretServiceStore system;
    return system;
}

void SecureStore::setShared(SecureStore *store)
{
    // The caller keeps ownership and must keep the store alive until it is replaced here and no
    // call is still running in it.
    g_installed.store(store);
}

// --- Secret Service ----------------------------------------------------------

Result<void> SecretServiceStore::store(const QString &service, const QString &account, const QByteArray &secret)
{
    RunningCall call(*this);
    auto connection = connectService(call.cancellable);
    if (!connection)
        return Result<void>::failure(connection.error());
    SecretService *proxy = connection.value();

    Attributes attributes(service, account);
    // The value takes its own copy of the bytes. The length is passed explicitly, so a secret with
    // zero bytes in it is stored whole.
    SecretValue *value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    // The label is for display in keyring programs and plays no part in finding the item: service
    // "app" with account "me" gives "app (me)".
    const QByteArray label = (service + QStringLiteral(" (") + account + QStringLiteral(")")).toUtf8();
    GError *gerror = nullptr;
    const gboolean stored = secret_service_store_sync(proxy, genericPasswordSchema(), attributes.table,
                                                      SECRET_COLLECTION_DEFAULT, label.constData(), value,
                                                      call.cancellable, &gerror);
    // Both references are released before the outcome is examined, so the failure path has nothing
    // left to free.
    secret_value_unref(value);
    g_object_unref(proxy);
    if (!stored)
        return Result<void>::failure(makeError(refused, QStringLiteral("the Secret Service refused to store the item"),
                                               gerror));
    return Result<void>::success();
}

namespace {

// The items of the pair in every collection, locked or not; nothing is
// unlocked and no prompt opens.
Result<GList *> searchItems(SecretService *proxy, const QString &service, const QString &account,
                            SecretSearchFlags flags, GCancellable *cancellable)
{
    Attributes attributes(service, account);
    GError *gerror = nullptr;
    // SECRET_SEARCH_ALL asks for all matches; without it the search gives at most one, which could
    // be a locked item hiding a readable one. On success the caller owns the list and a reference
    // to each item in it.
    GList *items = secret_service_search_sync(proxy, genericPasswordSchema(), attributes.table,
                                              SecretSearchFlags(SECRET_SEARCH_ALL | flags), cancellable, &gerror);
    // The error decides, not the list, because a null list also means that nothing matched.
    if (gerror) {
        g_list_free_full(items, g_object_unref);
        return Result<GList *>::failure(
            makeError(SecureStore::refused, QStringLiteral("the Secret Service refused to search for the item"), gerror));
    }
    return Result<GList *>::success(items);
}

} // namespace

Result<std::optional<QByteArray>> SecretServiceStore::read(const QString &service, const QString &account)
{
    using R = Result<std::optional<QByteArray>>;
    RunningCall call(*this);
    auto connection = connectService(call.cancellable);
    if (!connection)
        return R::failure(connection.error());
    SecretService *proxy = connection.value();

    // A search first, so that an item in a locked collection is told apart
    // from no item at all (a lookup would prompt, and a dismissed prompt
    // would read as no item).
    auto found = searchItems(proxy, service, account, SECRET_SEARCH_LOAD_SECRETS, call.cancellable);
    // The secrets were loaded with the search, so the proxy can go before either path returns.
    g_object_unref(proxy);
    if (!found)
        return R::failure(found.error());
    std::optional<QByteArray> secret;
    bool locked = false;
    // A locked item is noted and passed over, so a readable one in another collection still wins.
    // With the items locked, A and B, the result is A.
    for (GList *it = found.value(); it; it = it->next) {
        auto *item = static_cast<SecretItem *>(it->data);
        if (secret_item_get_locked(item)) {
            locked = true;
            continue;
        }
        // Getting the secret returns a reference of our own, so a further value that is not wanted
        // still has to be released in the branch below.
        if (SecretValue *value = secret_item_get_secret(item); value && !secret) {
            gsize length = 0;
            const gchar *bytes = secret_value_get(value, &length);
            // A deep copy, because the bytes belong to the value released on the next line.
            secret = QByteArray(bytes, static_cast<qsizetype>(length));
            secret_value_unref(value);
        } else if (value) {
            secret_value_unref(value);
        }
    }
    g_list_free_full(found.value(), g_object_unref);
    if (secret)
        return R::success(std::move(secret));
    // Reached when no secret was readable. The local variable hides the enumerator of the same
    // name, hence the qualified SecureStore::locked in the error.
    if (locked)
        return R::failure(makeError(SecureStore::locked, QStringLiteral("the keyring that holds the item is locked"), nullptr));
    return R::success(std::nullopt);
}

Result<bool> SecretServiceStore::unlock(const QString &service, const QString &account)
{
    RunningCall call(*this);
    auto connection = connectService(call.cancellable);
    if (!connection)
        return Result<bool>::failure(connection.error());
    SecretService *proxy = connection.value();
    // No secrets are loaded here: the search serves to learn which matching items are locked.
    auto found = searchItems(proxy, service, account, SECRET_SEARCH_NONE, call.cancellable);
    if (!found) {
        g_object_unref(proxy);
        return Result<bool>::failure(found.error());
    }
    // This list borrows the items of the search result without taking references. That is why it
    // is later freed with g_list_free alone, while the search result's list also releases its
    // items.
    GList *locked = nullptr;
    for (GList *it = found.value(); it; it = it->next)
        if (secret_item_get_locked(static_cast<SecretItem *>(it->data)))
            locked = g_list_prepend(locked, it->data);
    // Also the way out when the pair has no item at all, so true does not prove that the item
    // exists.
    if (!locked) {
        g_list_free_full(found.value(), g_object_unref);
        g_object_unref(proxy);
        return Result<bool>::success(true);
    }
    // The service's prompt: the call returns once the person answered it
    // (or the call was cancelled, which dismisses it).
    GError *gerror = nullptr;
    // The service fills this with references of our own, separate from those in the search result,
    // so it gets its own full release.
    GList *unlocked = nullptr;
    const gint count = secret_service_unlock_sync(proxy, locked, call.cancellable, &unlocked, &gerror);
    g_list_free_full(unlocked, g_object_unref);
    g_list_free(locked);
    g_list_free_full(found.value(), g_object_unref);
    g_object_unref(proxy);
    if (gerror)
        return Result<bool>::failure(
            makeError(refused, QStringLiteral("the Secret Service could not unlock the item"), gerror));
    // A dismissed prompt gives a count of 0 without an error, hence false. With two locked items,
    // one unlocked is enough for true.
    return Result<bool>::success(count > 0);
}

Result<void> SecretServiceStore::remove(const QString &service, const QString &account)
{
    RunningCall call(*this);
    auto connection = connectService(call.cancellable);
    if (!connection)
        return Result<void>::failure(connection.error());
    SecretService *proxy = connection.value();

    Attributes attributes(service, account);
    GError *gerror = nullptr;
    secret_service_clear_sync(proxy, genericPasswordSchema(), attributes.table, call.cancellable, &gerror);
    g_object_unref(proxy);
    // FALSE without an error only means there was nothing to delete.
    if (gerror)
        return Result<void>::failure(
            makeError(refused, QStringLiteral("the Secret Service refused to delete the item"), gerror));
    return Result<void>::success();
}

void SecretServiceStore::cancelRunningCall()
{
    // Held during the cancel itself, so the running call cannot release the object meanwhile.
    // Between calls the pointer is null and nothing happens; the cancellation is not saved up for
    // the next call.
    std::lock_guard lock(m_mutex);
    if (m_cancellable)
        g_cancellable_cancel(static_cast<GCancellable *>(m_cancellable));
}

// --- the worker --------------------------------------------------------------

struct SecureStoreWorker::Impl {
    // Guards the queue, `running` and `runningSince`, which callers and the worker thread share.
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool running = false; // a job is running
    // Meaningful while `running` is true; it keeps the last job's start time afterwards.
    std::chrono::steady_clock::time_point runningSince;

    void loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                // The condition is checked before sleeping and after each wake-up, so a job queued
                // before the wait began is not missed and a spurious wake-up is harmless.
                wake.wait(lock, [this] { return !jobs.empty(); });
                job = std::move(jobs.front());
                jobs.pop_front();
                // Set under the same lock as the removal from the queue; otherwise isIdle() could
                // find an empty queue while a job is about to run.
                running = true;
                runningSince = std::chrono::steady_clock::now();
            }
            // Run without the mutex, so that others can queue jobs and shutDown can look at the
            // state while this one blocks.
            job();
            // The job has posted its completion by now, so isIdle() may still be false when that
            // completion runs on the main queue.
            std::lock_guard lock(mutex);
            running = false;
        }
    }

    void enqueue(std::function<void()> job)
    {
        {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
        }
        // Notified after the lock is released, so the woken thread does not run straight into a
        // held mutex.
        wake.notify_one();
    }
};

namespace {

// Without a completion the result is dropped, which lets store and remove be called without
// waiting for an outcome. The closure owns copies of what it needs, as the job that made it is
// gone soon after.
template <typename T>
void answerOnMain(const std::function<void(const T &)> &completion, T result)
{
    if (completion)
        MainQueue::async([completion, result = std::move(result)] { completion(result); });
}

} // namespace

SecureStoreWorker::SecureStoreWorker() : d(new Impl)
{
    // The thread gets the Impl pointer itself rather than the worker. Its loop has no exit, so
    // Impl must stay allocated for the life of the process.
    std::thread([impl = d] { impl->loop(); }).detach();
}

SecureStoreWorker &SecureStoreWorker::shared()
{
    // A heap object behind a static pointer has no destructor run at exit, when the detached
    // thread may still be using its data.
    static SecureStoreWorker *worker = new SecureStoreWorker;
    return *worker;
}

void SecureStoreWorker::read(const QString &service, const QString &account,
                             std::function<void(const Result<std::optional<QByteArray>> &)> completion)
{
    using R = Result<std::optional<QByteArray>>;
    // Everything is captured by value because the caller's references may be gone when the job
    // runs. The shared store is looked up on the worker thread at that time, so a store installed
    // after queueing is the one used.
    d->enqueue([=] { answerOnMain<R>(completion, SecureStore::shared().read(service, account)); });
}

void SecureStoreWorker::store(const QString &service, const QString &account, const QByteArray &secret,
                              std::function<void(const Result<void> &)> completion)
{
    d->enqueue([=] { answerOnMain<Result<void>>(completion, SecureStore::shared().store(service, account, secret)); });
}

void SecureStoreWorker::remove(const QString &service, const QString &account,
                               std::function<void(const Result<void> &)> completion)
{
    d->enqueue([=] { answerOnMain<Result<void>>(completion, SecureStore::shared().remove(service, account)); });
}

void SecureStoreWorker::unlock(const QString &service, const QString &account,
                               std::function<void(const Result<bool> &)> completion)
{
    d->enqueue([=] { answerOnMain<Result<bool>>(completion, SecureStore::shared().unlock(service, account)); });
}

Result<std::optional<QByteArray>> SecureStoreWorker::readAndWait(const QString &service, const QString &account,
                                                                 double timeout)
{
    using R = Result<std::optional<QByteArray>>;
    // Shared, because std::function needs a closure it can copy and a promise cannot be copied. It
    // also keeps the promise alive for a job that finishes after the caller has timed out.
    auto promise = std::make_shared<std::promise<R>>();
    std::future<R> answer = promise->get_future();
    // The answer bypasses the main queue: the caller may be the main thread, which is blocked
    // below and could not run a completion.
    d->enqueue([=] { promise->set_value(SecureStore::shared().read(service, account)); });
    // The timeout includes the time spent behind earlier jobs. When it passes, the read stays
    // queued and still runs, with its answer unused.
    if (answer.wait_for(std::chrono::duration<double>(timeout)) != std::future_status::ready)
        return R::failure(makeError(SecureStore::unavailable, QStringLiteral("the secure store did not answer"), nullptr));
    return answer.get();
}

bool SecureStoreWorker::isIdle() const
{
    std::lock_guard lock(d->mutex);
    return d->jobs.empty() && !d->running;
}

bool SecureStoreWorker::waitForQueuedCalls(double timeout)
{
    auto promise = std::make_shared<std::promise<void>>();
    std::future<void> done = promise->get_future();
    // An empty marker job: the queue is first in, first out, so reaching it means that the jobs
    // before it have ended. Must not be called from a job, where the worker would be waiting for
    // itself until the timeout.
    d->enqueue([promise] { promise->set_value(); });
    return done.wait_for(std::chrono::duration<double>(timeout)) == std::future_status::ready;
}

void SecureStoreWorker::shutDown()
{
    bool stuck = false;
    {
        std::lock_guard lock(d->mutex);
        // A call that has run for 300 ms counts as stuck, one at 100 ms does not and gets the
        // grace period.
        stuck = d->running && std::chrono::steady_clock::now() - d->runningSince > std::chrono::milliseconds(250);
    }
    // What was asked for (a token just stored) gets a moment to land, unless
    // the store has stopped answering: then nothing queued would land either.
    if (!stuck && waitForQueuedCalls(1.0))
        return;
    {
        std::lock_guard lock(d->mutex);
        // Emptied before the cancel, so that the worker does not take up the next queued job once
        // the cancelled call returns. The completions of dropped jobs do not run.
        d->jobs.clear();
    }
    SecureStore::shared().cancelRunningCall();
}

// --- memory ------------------------------------------------------------------

bool MemorySecureStore::waitWhileHanging(std::unique_lock<std::mutex> &lock)
{
    // Remembering the count tells a cancel during this wait from earlier ones. Entering at 4, a
    // cancel makes it 5 and the result is false; if hanging just ends, it is still 4 and the
    // result is true. When not hanging, the wait returns at once. The lock is held on entry and on
    // return.
    const quint64 generation = m_cancelGeneration;
    // The mutex is not released until the wait begins, so a test that sees this count raised knows
    // the call is really waiting.
    ++m_hangingCalls;
    m_changed.wait(lock, [&] { return !m_hanging || m_cancelGeneration != generation; });
    --m_hangingCalls;
    return m_cancelGeneration == generation;
}

void MemorySecureStore::cancelRunningCall()
{
    {
        std::lock_guard lock(m_mutex);
        // Releases the hanging calls and open prompts of this moment. Calls that start later read
        // the new number and are not affected.
        ++m_cancelGeneration;
    }
    m_changed.notify_all();
}

void MemorySecureStore::setLocked(bool locked)
{
    std::lock_guard lock(m_mutex);
    m_locked = locked;
}

void MemorySecureStore::answerUnlockPrompt(bool unlock)
{
    {
        std::lock_guard lock(m_mutex);
        // Give the answer once openUnlockPrompts() shows the prompt: unlock() discards one that
        // was set before it opened.
        m_promptAnswer = unlock;
    }
    m_changed.notify_all();
}

int MemorySecureStore::openUnlockPrompts() const
{
    std::lock_guard lock(m_mutex);
    return m_openPrompts;
}

Result<bool> MemorySecureStore::unlock(const QString &service, const QString &account)
{
    (void)service;
    (void)account;
    std::unique_lock lock(m_mutex);
    if (!waitWhileHanging(lock))
        return Result<bool>::failure(makeError(refused, QStringLiteral("the call was cancelled"), nullptr));
    if (!m_locked)
        return Result<bool>::success(true);
    const quint64 generation = m_cancelGeneration;
    // Clears an answer left from before, which would otherwise close this prompt at once.
    m_promptAnswer.reset();
    ++m_openPrompts;
    m_changed.wait(lock, [&] { return m_promptAnswer.has_value() || m_cancelGeneration != generation; });
    --m_openPrompts;
    // The answer is looked at rather than the counter, so if an answer and a cancel both arrive
    // before this thread wakes, the answer wins.
    if (!m_promptAnswer)
        return Result<bool>::failure(makeError(refused, QStringLiteral("the call was cancelled"), nullptr));
    // Taking the answer empties the slot, so one answer serves one prompt. A dismissal is returned
    // as a success holding false, not as an error.
    const bool unlocked = *std::exchange(m_promptAnswer, std::nullopt);
    if (unlocked)
        m_locked = false;
    return Result<bool>::success(unlocked);
}

void MemorySecureStore::setHanging(bool hanging)
{
    {
        std::lock_guard lock(m_mutex);
        m_hanging = hanging;
    }
    // Waiting calls recheck the flag only when woken, so ending a hang without this would leave
    // them asleep.
    m_changed.notify_all();
}

int MemorySecureStore::hangingCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_hangingCalls;
}

Result<void> MemorySecureStore::store(const QString &service, const QString &account, const QByteArray &secret)
{
    std::unique_lock lock(m_mutex);
    if (!waitWhileHanging(lock))
        return Result<void>::failure(makeError(refused, QStringLiteral("the call was cancelled"), nullptr));
    // Checked after the hang, so a change made while the call was waiting counts. Being locked
    // does not stop a store here.
    if (m_refusing)
        return Result<void>::failure(makeError(refused, QStringLiteral("the store refused to store the item"), nullptr));
    m_items[{service, account}] = secret;
    return Result<void>::success();
}

Result<std::optional<QByteArray>> MemorySecureStore::read(const QString &service, const QString &account)
{
    using R = Result<std::optional<QByteArray>>;
    std::unique_lock lock(m_mutex);
    if (!waitWhileHanging(lock))
        return R::failure(makeError(refused, QStringLiteral("the call was cancelled"), nullptr));
    if (m_refusing)
        return R::failure(makeError(refused, QStringLiteral("the store refused to read the item"), nullptr));
    const auto found = m_items.find({service, account});
    if (found == m_items.end())
        return R::success(std::nullopt);
    // Checked after the lookup, so a pair without an item reads as none even while the store is
    // locked.
    if (m_locked)
        return R::failure(makeError(locked, QStringLiteral("the keyring that holds the item is locked"), nullptr));
    return R::success(found->second);
}

Result<void> MemorySecureStore::remove(const QString &service, const QString &account)
{
    std::unique_lock lock(m_mutex);
    if (!waitWhileHanging(lock))
        return Result<void>::failure(makeError(refused, QStringLiteral("the call was cancelled"), nullptr));
    if (m_refusing)
        return Result<void>::failure(makeError(refused, QStringLiteral("the store refused to delete the item"), nullptr));
    // Erasing a pair that is not there does nothing, which makes removing a missing item succeed.
    m_items.erase({service, account});
    return Result<void>::success();
}

void MemorySecureStore::setRefusing(bool refusing)
{
    std::lock_guard lock(m_mutex);
    m_refusing = refusing;
}

std::size_t MemorySecureStore::itemCount() const
{
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

} // namespace vtt
