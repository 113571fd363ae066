#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace vtt {

enum class QualityOfService { Background, Utility, Default, UserInitiated, UserInteractive };

// A queue of blocks run on worker threads. A serial queue runs one block at a
// time in submission order; a concurrent queue runs blocks side by side except
// barrier blocks, which wait for everything submitted before them and run
// alone. Blocks already queued still run when the queue object is destroyed.
class DispatchQueue {
public:
    enum class Kind { Serial, Concurrent };

    explicit DispatchQueue(QString label, Kind kind = Kind::Serial, int maxThreads = 0);
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue &) = delete;
    DispatchQueue &operator=(const DispatchQueue &) = delete;

    const QString &label() const;
    Kind kind() const;

    void async(std::function<void()> block);
    void sync(const std::function<void()> &block);
    void asyncBarrier(std::function<void()> block);
    void syncBarrier(const std::function<void()> &block);
    void asyncAfter(double seconds, std::function<void()> block);

    // True when called from a block running on this queue.
    bool isCurrent() const;

    // For a process-wide queue: when the application object goes
    // (ApplicationTeardown), the blocks queued by then (and those they add)
    // run to their end and the workers stop, as destroying the queue does,
    // while what the blocks use still exists; a block submitted afterwards
    // is dropped.
    void finishWithTheApplication();
    // A process-wide queue made to finish with the application, for a
    // function-local static: `static const auto queue = endingWithTheApplication(...)`.
    static std::shared_ptr<DispatchQueue> endingWithTheApplication(QString label, Kind kind = Kind::Serial,
                                                                    int maxThreads = 0);

    // The process-wide concurrent queue of a quality-of-service class.
    static DispatchQueue &global(QualityOfService qos = QualityOfService::Default);

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};

// Tracks a set of blocks; notify runs once the count drops back to zero.
class DispatchGroup {
public:
    DispatchGroup();
    ~DispatchGroup();

    void enter();
    void leave();
    void async(DispatchQueue &queue, std::function<void()> block);
    // Runs the block on the queue (the main queue when null) once every
    // entered block has left; at once when nothing is pending.
    void notify(DispatchQueue *queue, std::function<void()> block);
    void notifyMain(std::function<void()> block) { notify(nullptr, std::move(block)); }
    // Waits for the group to empty; false when the time-out passed first.
    bool wait(std::chrono::milliseconds timeout = std::chrono::milliseconds::max());

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};

} // namespace vtt
