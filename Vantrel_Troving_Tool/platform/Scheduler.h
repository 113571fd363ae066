#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vtt {

// The one source of time and of delayed work. Everything that waits (timers,
// MainQueue::asyncAfter, DispatchQueue::asyncAfter, time-outs counted by the
// application) goes through Scheduler::current(), which tests replace by a
// ManualClock. Callbacks are run on the main thread.
class Scheduler {
public:
    using Token = std::uint64_t;
    virtual ~Scheduler() = default;

    // Monotonic seconds since an arbitrary origin.
    virtual double now() const = 0;
    // Runs the block on the main thread once `seconds` have passed.
    virtual Token schedule(double seconds, std::function<void()> block) = 0;
    virtual void cancel(Token token) = 0;

    static Scheduler &current();
    // Installs a scheduler for the whole process (null restores the real one).
    static void setCurrent(Scheduler *scheduler);
};

// Virtual time for tests: nothing fires until advance() moves the clock;
// due blocks fire in order of due time (then of scheduling), on the thread
// that calls advance(). Blocks scheduled while advancing that fall due within
// the advanced window fire in the same call, in order. Tokens are unique
// across all schedulers, so cancelling a token of another scheduler is a
// harmless no-op.
class ManualClock final : public Scheduler {
public:
    ManualClock();
    ~ManualClock() override;
    double now() const override;
    Token schedule(double seconds, std::function<void()> block) override;
    void cancel(Token token) override;
    void advance(double seconds);
    std::size_t pendingCount() const;
    // When the earliest block falls due; none when nothing is scheduled.
    std::optional<double> nextDueTime() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Installs a ManualClock as the current scheduler for its lifetime.
class ScopedManualClock {
public:
    ScopedManualClock() { Scheduler::setCurrent(&clock); }
    ~ScopedManualClock() { Scheduler::setCurrent(nullptr); }
    ManualClock clock;
};

// Seconds of the monotonic clock, as used for capture timelines.
double mediaTime();

// A one-shot or repeating timer whose block runs on the main thread. While it
// is valid the scheduler keeps it alive (like a run loop does): a repeating
// timer lives until invalidate(), a one-shot one until it has fired. It can be
// created and invalidated from any thread.
class Timer : public std::enable_shared_from_this<Timer> {
    struct PrivateTag {
        explicit PrivateTag() = default;
    };

public:
    // Starts a timer; the first fire comes after `interval`, or at once (on the
    // next turn of the event loop) when `fireNow`. A repeating timer fires
    // again `interval` after each due time (at least 0.1 ms apart).
    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, std::function<void(Timer &)> block,
                                            bool fireNow = false);
    // Only for scheduled(): the tag keeps other callers out.
    Timer(PrivateTag, double interval, bool repeats, std::function<void(Timer &)> block);
    ~Timer();
    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;

    void invalidate();
    bool isValid() const;
    double interval() const;
    // Fires the block now; a repeating timer keeps its schedule, a one-shot
    // timer is invalidated by it.
    void fire();

private:
    void arm(double delay);
    void onDue(const std::shared_ptr<Scheduler::Token> &slot);
    const double m_interval;
    const bool m_repeats;
    mutable std::mutex m_mutex;
    bool m_valid = true;
    std::function<void(Timer &)> m_block;
    Scheduler::Token m_token = 0;
};

} // namespace vtt
