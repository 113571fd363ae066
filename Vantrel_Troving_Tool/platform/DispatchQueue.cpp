#include "platform/DispatchQueue.h"

#include "platform/ApplicationTeardown.h"
#include "platform/MainQueue.h"
#include "platform/Scheduler.h"

#include <QtGlobal>
#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace vtt {

// Each queue owns its worker threads, started on demand up to its width (one
// for a serial queue). Workers take blocks strictly from the front: a barrier
// at the front waits until nothing runs, and while it runs nothing else
// starts, so blocks never overtake a barrier.
struct DispatchQueue::Impl : std::enable_shared_from_this<DispatchQueue::Impl> {
    struct Item {
        std::function<void()> block;
        bool barrier;
    };

    QString label;
    Kind kind;
    std::size_t width;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Item> items;
    std::vector<std::thread> workers;
    std::size_t alive = 0; // workers still in their loop
    std::size_t idle = 0;
    std::size_t running = 0;
    bool barrierRunning = false;
    bool closing = false;

    Impl(QString l, Kind k, std::size_t w) : label(std::move(l)), kind(k), width(w) {}

    bool canTakeFront() const
    {
        if (items.empty() || barrierRunning)
            return false;
        if (items.front().barrier || kind == Kind::Serial)
            return running == 0;
        return true;
    }

    // False when the block was dropped: the queue has finished.
    bool enqueue(std::function<void()> block, bool barrier)
    {
        std::lock_guard lock(mutex);
        if (closing && alive == 0) {
            qWarning("DispatchQueue %s: block submitted after the queue was destroyed; dropped", qPrintable(label));
            return false;
        }
        items.push_back({std::move(block), barrier});
        if (idle == 0 && workers.size() < width && !closing) {
            ++alive;
            workers.emplace_back([self = shared_from_this()] { self->work(); });
        }
        changed.notify_all();
        return true;
    }

    void work();
    void shutdown();
    void runAndWait(const std::function<void()> &block, bool barrier);
};

namespace {
// The queues whose blocks run on this thread, innermost last.
thread_local std::vector<const void *> t_currentQueues;

struct CurrentQueueScope {
    explicit CurrentQueueScope(const void *queue) { t_currentQueues.push_back(queue); }
    ~CurrentQueueScope() { t_currentQueues.pop_back(); }
    CurrentQueueScope(const CurrentQueueScope &) = delete;
    CurrentQueueScope &operator=(const CurrentQueueScope &) = delete;
};

bool runsOn(const void *queue)
{
    return std::find(t_currentQueues.begin(), t_currentQueues.end(), queue) != t_currentQueues.end();
}
} // namespace

void DispatchQueue::Impl::work()
{
    CurrentQueueScope scope(this);
    std::unique_lock lock(mutex);
    for (;;) {
        ++idle;
        changed.wait(lock, [this] { return canTakeFront() || (closing && items.empty()); });
        --idle;
        if (!canTakeFront()) {
            --alive; // closing and drained; shutdown() joins or detaches the thread
            return;
        }
        Item item = std::move(items.front());
        items.pop_front();
        ++running;
        if (item.barrier)
            barrierRunning = true;
        lock.unlock();
        item.block();
        item.block = nullptr; // captured state dies outside the lock
        lock.lock();
        --running;
        if (item.barrier)
            barrierRunning = false;
        changed.notify_all();
    }
}

void DispatchQueue::Impl::shutdown()
{
    // Workers drain what is queued (their blocks may still add more), then
    // stop; no worker is started once closing is set.
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex);
        closing = true;
        threads.swap(workers);
        changed.notify_all();
    }
    for (auto &thread : threads) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach(); // destroyed from one of its own blocks
        else
            thread.join();
    }
}

DispatchQueue::DispatchQueue(QString label, Kind kind, int maxThreads)
{
    std::size_t width = 1;
    if (kind == Kind::Concurrent) {
        const unsigned hardware = std::max(4u, std::thread::hardware_concurrency());
        width = maxThreads > 0 ? static_cast<std::size_t>(maxThreads) : hardware;
    }
    d = std::make_shared<Impl>(std::move(label), kind, width);
}

DispatchQueue::~DispatchQueue()
{
    d->shutdown();
}

void DispatchQueue::finishWithTheApplication()
{
    ApplicationTeardown::add([queue = std::weak_ptr<Impl>(d)] {
        if (auto alive = queue.lock())
            alive->shutdown();
    });
}

std::shared_ptr<DispatchQueue> DispatchQueue::endingWithTheApplication(QString label, Kind kind, int maxThreads)
{
    auto made = std::make_shared<DispatchQueue>(std::move(label), kind, maxThreads);
    made->finishWithTheApplication();
    return made;
}

const QString &DispatchQueue::label() const
{
    return d->label;
}

DispatchQueue::Kind DispatchQueue::kind() const
{
    return d->kind;
}

void DispatchQueue::async(std::function<void()> block)
{
    d->enqueue(std::move(block), false);
}

void DispatchQueue::asyncBarrier(std::function<void()> block)
{
    // On a serial queue every block is already exclusive.
    d->enqueue(std::move(block), d->kind == Kind::Concurrent);
}

void DispatchQueue::Impl::runAndWait(const std::function<void()> &block, bool barrier)
{
    std::promise<void> done;
    if (enqueue([&block, &done] {
            block();
            done.set_value();
        }, barrier))
        done.get_future().wait(); // a dropped block is not waited for
}

void DispatchQueue::sync(const std::function<void()> &block)
{
    if (runsOn(d.get())) {
        if (d->kind == Kind::Serial)
            qFatal("DispatchQueue::sync onto serial queue %s from one of its own blocks would deadlock",
                   qPrintable(d->label));
        // A concurrent queue runs a nested sync block inline, as the caller
        // already holds one of its slots.
        block();
        return;
    }
    d->runAndWait(block, false);
}

void DispatchQueue::syncBarrier(const std::function<void()> &block)
{
    if (runsOn(d.get()))
        qFatal("DispatchQueue::syncBarrier onto queue %s from one of its own blocks would deadlock",
               qPrintable(d->label));
    d->runAndWait(block, d->kind == Kind::Concurrent);
}

void DispatchQueue::asyncAfter(double seconds, std::function<void()> block)
{
    // The scheduler counts the delay; the block then joins this queue. A
    // queue destroyed before the delay passed drops the block.
    std::weak_ptr<Impl> queue = d;
    Scheduler::current().schedule(seconds, [queue, block = std::move(block)]() mutable {
        if (auto alive = queue.lock())
            alive->enqueue(std::move(block), false);
    });
}

bool DispatchQueue::isCurrent() const
{
    return runsOn(d.get());
}

DispatchQueue &DispatchQueue::global(QualityOfService qos)
{
    // Created once and never destroyed, so blocks running at exit find them.
    static const std::array<DispatchQueue *, 5> queues = [] {
        const char *names[] = {"background", "utility", "default", "user-initiated", "user-interactive"};
        std::array<DispatchQueue *, 5> made{};
        for (std::size_t i = 0; i < made.size(); ++i)
            made[i] = new DispatchQueue(QStringLiteral("com.vantrel.global.") + QLatin1String(names[i]),
                                        Kind::Concurrent);
        return made;
    }();
    return *queues[static_cast<std::size_t>(qos)];
}

// --- DispatchGroup -------------------------------------------------------------

struct DispatchGroup::Impl {
    std::mutex mutex;
    std::condition_variable empty;
    long pending = 0;
    std::vector<std::pair<DispatchQueue *, std::function<void()>>> notifications;

    void leave()
    {
        // The notify blocks are queued before any waiter is woken, so a
        // waiter that then syncs onto the notify queue finds them there.
        std::lock_guard lock(mutex);
        if (pending <= 0)
            qFatal("DispatchGroup::leave without a matching enter");
        if (--pending > 0)
            return;
        for (auto &[queue, block] : notifications)
            deliver(queue, std::move(block));
        notifications.clear();
        empty.notify_all();
    }

    static void deliver(DispatchQueue *queue, std::function<void()> block)
    {
        if (queue)
            queue->async(std::move(block));
        else
            MainQueue::async(std::move(block));
    }
};

DispatchGroup::DispatchGroup() : d(std::make_shared<Impl>()) {}

DispatchGroup::~DispatchGroup() = default;

void DispatchGroup::enter()
{
    std::lock_guard lock(d->mutex);
    ++d->pending;
}

void DispatchGroup::leave()
{
    d->leave();
}

void DispatchGroup::async(DispatchQueue &queue, std::function<void()> block)
{
    enter();
    queue.async([group = d, block = std::move(block)] {
        block();
        group->leave();
    });
}

void DispatchGroup::notify(DispatchQueue *queue, std::function<void()> block)
{
    {
        std::lock_guard lock(d->mutex);
        if (d->pending > 0) {
            d->notifications.emplace_back(queue, std::move(block));
            return;
        }
    }
    Impl::deliver(queue, std::move(block));
}

bool DispatchGroup::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(d->mutex);
    auto isEmpty = [this] { return d->pending == 0; };
    if (timeout == std::chrono::milliseconds::max()) {
        d->empty.wait(lock, isEmpty);
        return true;
    }
    return d->empty.wait_for(lock, timeout, isEmpty);
}

} // namespace vtt
