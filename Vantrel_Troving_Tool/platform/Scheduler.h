#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>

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
// due blocks fire in order of due time (then of scheduling).
class ManualClock final : public Scheduler {
public:
    ManualClock();
    ~ManualClock() override;
    double now() const override;
    Token schedule(double seconds, std::function<void()> block) override;
    void cancel(Token token) override;
    void advance(double seconds);
    std::size_t pendingCount() const;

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

// A one-shot or repeating timer on the main thread.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    // Starts a timer; the first fire comes after `interval`, or at once (on the
    // next turn of the event loop) when `fireNow`.
    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, std::function<void(Timer &)> block,
                                            bool fireNow = false);
    ~Timer();

    void invalidate();
    bool isValid() const;
    double interval() const;
    // Fires the block now; a repeating timer keeps its schedule.
    void fire();

private:
    Timer(double interval, bool repeats, std::function<void(Timer &)> block);
    void arm(double delay);
    double m_interval;
    bool m_repeats;
    bool m_valid = true;
    std::function<void(Timer &)> m_block;
    Scheduler::Token m_token = 0;
};

} // namespace vtt
