#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vtt {

class OperationQueue;

// A unit of work with an observable life: ready, executing, finished, and the
// cancelled mark. State changes are announced to observers as will-change and
// did-change pairs under the keys "isReady", "isExecuting", "isFinished" and
// "isCancelled" (and any key a subclass announces, such as "state"). The
// queue that runs an operation observes these announcements.
class Operation : public std::enable_shared_from_this<Operation> {
public:
    enum class Phase { WillChange, DidChange };
    using Observer = std::function<void(Operation &, const QString &key, Phase)>;
    using ObserverToken = std::uint64_t;

    Operation();
    virtual ~Operation();
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

    // Default start: finishes at once when cancelled, otherwise runs main()
    // and is finished when main() returns. Asynchronous subclasses override.
    virtual void start();
    virtual void main() {}
    virtual void cancel();

    // Ready means every dependency has finished.
    virtual bool isReady() const;
    virtual bool isExecuting() const;
    virtual bool isFinished() const;
    virtual bool isAsynchronous() const { return false; }
    bool isConcurrent() const { return isAsynchronous(); }
    bool isCancelled() const;

    void addDependency(const std::shared_ptr<Operation> &operation);
    void removeDependency(const std::shared_ptr<Operation> &operation);
    std::vector<std::shared_ptr<Operation>> dependencies() const;

    // Runs once, on the thread that announces the finish, before
    // waitUntilFinished() returns and before the queue hears of it.
    void setCompletionBlock(std::function<void()> block);
    void setName(QString name);
    QString name() const;

    ObserverToken addObserver(Observer observer);
    void removeObserver(ObserverToken token);

    // Blocks until the operation is finished.
    void waitUntilFinished();

protected:
    void willChangeValue(const QString &key);
    void didChangeValue(const QString &key);

private:
    friend class OperationQueue;
    struct Impl;
    std::unique_ptr<Impl> d;
};

// An operation made of a block.
class BlockOperation : public Operation {
public:
    explicit BlockOperation(std::function<void()> block) : m_block(std::move(block)) {}
    void main() override { if (m_block) m_block(); }

private:
    std::function<void()> m_block;
};

// Runs operations when they are ready, in order of addition among the ready
// ones, at most maxConcurrentOperationCount at a time (-1: no limit of its
// own; 0: none). start() is called on the queue's worker threads; an operation
// counts as running from then until it announces "isFinished", so
// asynchronous operations that finish later from any thread keep their slot.
// The queue observes "isReady" and "isFinished" announcements.
class OperationQueue {
public:
    explicit OperationQueue(QString name = {}, int maxConcurrentOperationCount = -1);
    // Waits for the operations already started; the others are dropped
    // unstarted. Do not destroy a queue on the main thread while its
    // operations wait for the main thread.
    ~OperationQueue();
    OperationQueue(const OperationQueue &) = delete;
    OperationQueue &operator=(const OperationQueue &) = delete;

    QString name() const;
    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;

    void addOperation(std::shared_ptr<Operation> operation);
    std::shared_ptr<Operation> addOperation(std::function<void()> block);
    void cancelAllOperations();
    void waitUntilAllOperationsAreFinished();
    std::size_t operationCount() const;
    void setSuspended(bool suspended);
    bool isSuspended() const;

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};

} // namespace vtt
