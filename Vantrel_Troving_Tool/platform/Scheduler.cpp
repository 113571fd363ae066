#include "platform/Scheduler.h"

#include "platform/ApplicationTeardown.h"
#include "platform/MainQueue.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>

namespace vtt {

namespace {


std::atomic<Scheduler::Token> g_nextToken{1};

Scheduler::Token nextToken()
{
    return g_nextToken.fetch_add(1, std::memory_order_relaxed);
}

// Real time: single-shot QTimers owned by the main thread. Scheduling and
// cancelling from other threads hop to the main thread; the block table is
// locked so a cancel wins over a timer that is already on its way.
class RealScheduler final : public Scheduler {
public:
    double now() const override
    {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }

    Token schedule(double seconds, std::function<void()> block) override
    {
        const Token token = nextToken();
        {
            std::lock_guard lock(m_mutex);
            if (m_ended)
                return token; // the application is going: nothing fires any more
            m_entries.emplace(token, Entry{std::move(block), nullptr});
        }
        const int ms = seconds <= 0 ? 0 : static_cast<int>(std::min(std::ceil(seconds * 1000.0), 2147483647.0));
        auto arm = [this, token, ms] {
            std::lock_guard lock(m_mutex);
            auto it = m_entries.find(token);
            if (it == m_entries.end())
                return; // cancelled before it was armed
            auto *timer = new QTimer(QCoreApplication::instance());
            timer->setSingleShot(true);
            timer->setTimerType(Qt::PreciseTimer);
            QObject::connect(timer, &QTimer::timeout, timer, [this, token] { fire(token); });
            it->second.timer = timer;
            timer->start(ms);
        };
        if (MainQueue::isMainThread())
            arm();
        else
            MainQueue::async(arm);
        return token;
    }

    void cancel(Token token) override
    {
        std::function<void()> dropped; // destroyed outside the lock
        QTimer *timer = nullptr;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_entries.find(token);
            if (it == m_entries.end())
                return;
            dropped = std::move(it->second.block);
            timer = it->second.timer;
            m_entries.erase(it);
        }
        if (timer) {
            if (MainQueue::isMainThread()) {
                timer->stop();
                timer->deleteLater();
            } else {
                MainQueue::async([timer] {
                    timer->stop();
                    timer->deleteLater();
                });
            }
        }
    }

    // The timers are children of the application object: they go while it
    // still exists, with every block still to come, so a timer cancelled
    // later (by a static owner's destructor) is never one already freed.
    void end()
    {
        std::unordered_map<Token, Entry> ended;
        {
            std::lock_guard lock(m_mutex);
            m_ended = true;
            ended.swap(m_entries);
        }
        for (auto &[token, entry] : ended)
            delete entry.timer;
    }

private:
    struct Entry {
        std::function<void()> block;
        QTimer *timer;
    };

    void fire(Token token)
    {
        std::function<void()> block;
        QTimer *timer = nullptr;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_entries.find(token);
            if (it == m_entries.end())
                return;
            block = std::move(it->second.block);
            timer = it->second.timer;
            m_entries.erase(it);
        }
        if (timer)
            timer->deleteLater();
        if (block)
            block();
    }

    std::mutex m_mutex;
    std::unordered_map<Token, Entry> m_entries;
    bool m_ended = false;
};

RealScheduler &realScheduler()
{
    static RealScheduler *scheduler = [] {
        auto *made = new RealScheduler; // lives as long as the process
        ApplicationTeardown::add([made] { made->end(); });
        return made;
    }();
    return *scheduler;
}

std::atomic<Scheduler *> g_current{nullptr};

} // namespace

Scheduler &Scheduler::current()
{
    Scheduler *installed = g_current.load(std::memory_order_acquire);
    return installed ? *installed : realScheduler();
}

void Scheduler::setCurrent(Scheduler *scheduler)
{
    g_current.store(scheduler, std::memory_order_release);
}

double mediaTime()
{
    return Scheduler::current().now();
}

// --- ManualClock -------------------------------------------------------------

struct ManualClock::Impl {
    mutable std::mutex mutex;
    double now = 0;
    // Ordered by due time, then by token (the order of scheduling).
    std::map<std::pair<double, Token>, std::function<void()>> due;
    std::unordered_map<Token, double> dueOf;
};

ManualClock::ManualClock() : d(std::make_unique<Impl>()) {}

ManualClock::~ManualClock()
{
    Scheduler *self = this;
    g_current.compare_exchange_strong(self, nullptr);
    decltype(d->due) dropped;
    {
        std::lock_guard lock(d->mutex);
        dropped.swap(d->due);
        d->dueOf.clear();
    }
    // `dropped` dies here, outside the lock: a dropped block may own a Timer
    // whose destructor cancels its token.
}

double ManualClock::now() const
{
    std::lock_guard lock(d->mutex);
    return d->now;
}

Scheduler::Token ManualClock::schedule(double seconds, std::function<void()> block)
{
    const Token token = nextToken();
    std::lock_guard lock(d->mutex);
    const double at = d->now + std::max(0.0, seconds);
    d->due.emplace(std::make_pair(at, token), std::move(block));
    d->dueOf.emplace(token, at);
    return token;
}

void ManualClock::cancel(Token token)
{
    std::function<void()> dropped; // destroyed after the lock is released
    std::lock_guard lock(d->mutex);
    auto it = d->dueOf.find(token);
    if (it == d->dueOf.end())
        return;
    auto node = d->due.find({it->second, token});
    if (node != d->due.end()) {
        dropped.swap(node->second);
        d->due.erase(node);
    }
    d->dueOf.erase(it);
}

void ManualClock::advance(double seconds)
{
    double target;
    {
        std::lock_guard lock(d->mutex);
        target = d->now + std::max(0.0, seconds);
    }
    for (;;) {
        std::function<void()> block;
        {
            std::lock_guard lock(d->mutex);
            auto first = d->due.begin();
            if (first == d->due.end() || first->first.first > target)
                break;
            d->now = std::max(d->now, first->first.first);
            block = std::move(first->second);
            d->dueOf.erase(first->first.second);
            d->due.erase(first);
        }
        if (block)
            block();
    }
    std::lock_guard lock(d->mutex);
    d->now = std::max(d->now, target);
}

std::optional<double> ManualClock::nextDueTime() const
{
    std::lock_guard lock(d->mutex);
    if (d->due.empty())
        return std::nullopt;
    return d->due.begin()->first.first;
}

std::size_t ManualClock::pendingCount() const
{
    std::lock_guard lock(d->mutex);
    return d->due.size();
}

// --- Timer ---------------------------------------------------------------------

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, std::function<void(Timer &)> block,
                                        bool fireNow)
{
    auto timer = std::make_shared<Timer>(PrivateTag{}, interval, repeats, std::move(block));
    timer->arm(fireNow ? 0.0 : timer->m_interval);
    return timer;
}

Timer::Timer(PrivateTag, double interval, bool repeats, std::function<void(Timer &)> block)
    : m_interval(repeats ? std::max(interval, 0.0001) : std::max(interval, 0.0)),
      m_repeats(repeats),
      m_block(std::move(block))
{
}

Timer::~Timer()
{
    Scheduler::Token token;
    {
        std::lock_guard lock(m_mutex);
        token = m_token;
        m_token = 0;
    }
    if (token)
        Scheduler::current().cancel(token);
}

void Timer::arm(double delay)
{
    // The scheduled block keeps the timer alive until it is due or cancelled.
    // It knows its own token through the slot, read under the timer's lock,
    // so a stale fire (after invalidate or a scheduler swap) is ignored.
    std::lock_guard lock(m_mutex);
    if (!m_valid)
        return;
    auto slot = std::make_shared<Scheduler::Token>(0);
    *slot = Scheduler::current().schedule(delay, [self = shared_from_this(), slot] { self->onDue(slot); });
    m_token = *slot;
}

void Timer::onDue(const std::shared_ptr<Scheduler::Token> &slot)
{
    std::function<void(Timer &)> block;
    {
        std::lock_guard lock(m_mutex);
        if (!m_valid || *slot != m_token)
            return;
        m_token = 0;
        if (!m_repeats)
            m_valid = false;
        block = m_block;
        if (!m_repeats)
            m_block = nullptr;
    }
    if (m_repeats)
        arm(m_interval); // due again one interval after this due time
    if (block)
        block(*this);
}

void Timer::invalidate()
{
    Scheduler::Token token;
    std::function<void(Timer &)> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_valid = false;
        token = m_token;
        m_token = 0;
        dropped = std::move(m_block);
        m_block = nullptr;
    }
    if (token)
        Scheduler::current().cancel(token);
}

bool Timer::isValid() const
{
    std::lock_guard lock(m_mutex);
    return m_valid;
}

double Timer::interval() const
{
    return m_interval;
}

void Timer::fire()
{
    std::function<void(Timer &)> block;
    Scheduler::Token cancelToken = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_valid)
            return;
        block = m_block;
        if (!m_repeats) {
            m_valid = false;
            cancelToken = m_token;
            m_token = 0;
            m_block = nullptr;
        }
    }
    if (cancelToken)
        Scheduler::current().cancel(cancelToken);
    if (block)
        block(*this);
}

} // namespace vtt
