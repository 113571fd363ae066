/*
 * Runs units of work with dependencies and announced state changes, and a queue that starts them
 * on worker threads up to a limit. The queue observes each operation it holds: a readiness change
 * makes it look for work with pump(), and a finish removes the entry, frees its slot and pumps
 * again. Operations observe their dependencies in the same way, so one finish can release the next
 * operation. Both classes copy what they need under their mutex and call observers, blocks and
 * virtual methods outside it, because those calls come back into the same objects and the mutexes
 * are not recursive.
 */
#include "platform/Operation.h"

#include "platform/DispatchQueue.h"

#include <QtGlobal>
#include <algorithm>
#include <condition_variable>
#include <limits>
#include <map>
#include <thread>
#include <unordered_map>

namespace vtt {

namespace {
// Observers compare keys by text, so a subclass that announces a change itself must use exactly
// these spellings to reach the queue.
const QString kIsReady = QStringLiteral("isReady");
const QString kIsExecuting = QStringLiteral("isExecuting");
const QString kIsFinished = QStringLiteral("isFinished");
const QString kIsCancelled = QStringLiteral("isCancelled");
} // namespace

struct Operation::Impl {
    mutable std::mutex mutex;
    std::condition_variable finishedChanged;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> executing{false};
    std::atomic<bool> finished{false};
    // Set after the completion block has run, and guarded by the mutex; waitUntilFinished() waits
    // for this rather than for the finished flag.
    bool finishSeen = false;            // an "isFinished" announcement found the operation finished
    std::atomic<bool> completed{false}; // the completion block has been taken
    QString name;
    std::function<void()> completionBlock;
    // Each dependency is held strongly, with the token of the observer placed on it, so that the
    // observer can be taken off again.
    std::vector<std::pair<std::shared_ptr<Operation>, ObserverToken>> dependencies;
    // Ordered by token, so observers are called in order of registration. The shared pointers let
    // a copied list keep an observer alive while it runs, even if it removes itself.
    std::map<ObserverToken, std::shared_ptr<Observer>> observers;
    // Starts at 1, so 0 is never a valid token.
    ObserverToken nextToken = 1;
};

Operation::Operation() : d(std::make_unique<Impl>()) {}

// Dependencies may live longer than this operation and would otherwise keep its observers for
// good.
Operation::~Operation()
{
    for (auto &[dependency, token] : d->dependencies)
        dependency->removeObserver(token);
}

// Each flag changes between its will and did announcements, so observers can read the old state in
// the first and the new one in the second. The call returns only after main() and the finish
// announcements, completion block included.
void Operation::start()
{
    if (isFinished() || isExecuting())
        return;
    // main() is skipped, but the finish is still announced; without it waiters would block and the
    // queue would keep the slot.
    if (isCancelled()) {
        willChangeValue(kIsFinished);
        d->finished = true;
        didChangeValue(kIsFinished);
        return;
    }
    willChangeValue(kIsExecuting);
    d->executing = true;
    didChangeValue(kIsExecuting);

    main();

    willChangeValue(kIsExecuting);
    willChangeValue(kIsFinished);
    // Both flags change before either did announcement, so an observer told that execution ended
    // already finds the operation finished.
    d->executing = false;
    d->finished = true;
    didChangeValue(kIsExecuting);
    didChangeValue(kIsFinished);
}

// Only marks and announces; a main() that is already running is not interrupted and has to check
// isCancelled() itself. Calls after the first, or after the finish, do nothing.
void Operation::cancel()
{
    if (d->cancelled.load() || isFinished())
        return;
    willChangeValue(kIsCancelled);
    d->cancelled = true;
    didChangeValue(kIsCancelled);
    // A cancelled operation no longer waits for its dependencies, so its
    // queue can start it (and it finishes at once).
    willChangeValue(kIsReady);
    didChangeValue(kIsReady);
}

// Dependencies are copied first because isFinished() is virtual and should not run under this
// operation's lock. With no dependencies the answer is true.
bool Operation::isReady() const
{
    if (d->cancelled.load())
        return true;
    std::vector<std::shared_ptr<Operation>> dependencies;
    {
        std::lock_guard lock(d->mutex);
        for (const auto &entry : d->dependencies)
            dependencies.push_back(entry.first);
    }
    return std::all_of(dependencies.begin(), dependencies.end(),
                       [](const std::shared_ptr<Operation> &op) { return op->isFinished(); });
}

bool Operation::isExecuting() const
{
    return d->executing.load();
}

bool Operation::isFinished() const
{
    return d->finished.load();
}

bool Operation::isCancelled() const
{
    return d->cancelled.load();
}

// Null, the operation itself and a dependency already present are ignored. The operation must be
// owned by a shared_ptr: otherwise weak_from_this() is empty and the dependency's finish is not
// passed on.
void Operation::addDependency(const std::shared_ptr<Operation> &operation)
{
    if (!operation || operation.get() == this)
        return;
    {
        std::lock_guard lock(d->mutex);
        for (const auto &entry : d->dependencies)
            if (entry.first == operation)
                return;
    }
    willChangeValue(kIsReady);
    // The dependency's finish changes this operation's readiness.
    std::weak_ptr<Operation> weakSelf = weak_from_this();
    // Holds the dependent weakly, since it already owns the dependency and a strong capture would
    // form a cycle that frees neither.
    const ObserverToken token = operation->addObserver([weakSelf](Operation &, const QString &key, Phase phase) {
        if (phase != Phase::DidChange || key != kIsFinished)
            return;
        if (auto self = weakSelf.lock()) {
            self->willChangeValue(kIsReady);
            self->didChangeValue(kIsReady);
        }
    });
    {
        std::lock_guard lock(d->mutex);
        d->dependencies.emplace_back(operation, token);
    }
    // Also covers a dependency that finished before its observer was in place: whoever hears this
    // asks isReady() again, which reads the dependency's state directly.
    didChangeValue(kIsReady);
}

void Operation::removeDependency(const std::shared_ptr<Operation> &operation)
{
    ObserverToken token = 0;
    {
        std::lock_guard lock(d->mutex);
        auto it = std::find_if(d->dependencies.begin(), d->dependencies.end(),
                               [&](const auto &entry) { return entry.first == operation; });
        if (it == d->dependencies.end())
            return;
        token = it->second;
        d->dependencies.erase(it);
    }
    // Called after this operation's lock is released, so the two operations' mutexes are never
    // held together here.
    operation->removeObserver(token);
    willChangeValue(kIsReady);
    didChangeValue(kIsReady);
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const
{
    std::lock_guard lock(d->mutex);
    std::vector<std::shared_ptr<Operation>> result;
    for (const auto &entry : d->dependencies)
        result.push_back(entry.first);
    return result;
}

void Operation::setCompletionBlock(std::function<void()> block)
{
    std::lock_guard lock(d->mutex);
    d->completionBlock = std::move(block);
}

void Operation::setName(QString name)
{
    std::lock_guard lock(d->mutex);
    d->name = std::move(name);
}

QString Operation::name() const
{
    std::lock_guard lock(d->mutex);
    return d->name;
}

Operation::ObserverToken Operation::addObserver(Observer observer)
{
    std::lock_guard lock(d->mutex);
    const ObserverToken token = d->nextToken++;
    d->observers.emplace(token, std::make_shared<Observer>(std::move(observer)));
    return token;
}

void Operation::removeObserver(ObserverToken token)
{
    // Declared before the lock so that it is destroyed after the unlock; the observer's captures
    // may run destructors that need this mutex. An announcement that has already copied the list
    // may still call the observer once.
    std::shared_ptr<Observer> dropped;
    std::lock_guard lock(d->mutex);
    auto it = d->observers.find(token);
    if (it == d->observers.end())
        return;
    dropped = std::move(it->second);
    d->observers.erase(it);
}

// Returns once the finish has been announced, so a subclass with its own isFinished() must call
// didChangeValue("isFinished") when that turns true. The queue's observer runs after waiters are
// woken, so the queue may still count the operation for a moment.
void Operation::waitUntilFinished()
{
    std::unique_lock lock(d->mutex);
    d->finishedChanged.wait(lock, [this] { return d->finishSeen; });
}

namespace {
void announce(Operation &operation, const std::map<Operation::ObserverToken, std::shared_ptr<Operation::Observer>> &observers,
              const QString &key, Operation::Phase phase)
{
    for (const auto &entry : observers)
        (*entry.second)(operation, key, phase);
}
} // namespace

void Operation::willChangeValue(const QString &key)
{
    decltype(d->observers) observers;
    {
        std::lock_guard lock(d->mutex);
        observers = d->observers;
    }
    announce(*this, observers, key, Phase::WillChange);
}

void Operation::didChangeValue(const QString &key)
{
    // An "isFinished" announcement made while the operation is not finished goes to observers only
    // and does not use up the completion block.
    if (key == kIsFinished && isFinished()) {
        // The completion block runs once, on the finishing thread, before
        // waiters and the queue hear of the finish.
        std::function<void()> completion;
        // The exchange lets only the first finish announcement take the block, so repeated
        // announcements do not run it again.
        if (!d->completed.exchange(true)) {
            std::lock_guard lock(d->mutex);
            completion = std::move(d->completionBlock);
            d->completionBlock = nullptr;
        }
        // Called without the lock, so the block may use this operation's own methods, such as
        // name().
        if (completion)
            completion();
        std::lock_guard lock(d->mutex);
        d->finishSeen = true;
        d->finishedChanged.notify_all();
    }
    decltype(d->observers) observers;
    {
        std::lock_guard lock(d->mutex);
        observers = d->observers;
    }
    announce(*this, observers, key, Phase::DidChange);
}

// --- OperationQueue ------------------------------------------------------------

struct OperationQueue::Impl : std::enable_shared_from_this<OperationQueue::Impl> {
    // The workers' label reads the member name, not n, which has been moved from by then. This
    // relies on name being declared before workers, as members are initialised in order of
    // declaration.
    explicit Impl(QString n, int max)
        : name(std::move(n)),
          maxCount(max),
          workers(name.isEmpty() ? QStringLiteral("com.vantrel.operation-queue") : name,
                  DispatchQueue::Kind::Concurrent)
    {
    }

    struct Entry {
        std::shared_ptr<Operation> operation;
        Operation::ObserverToken token = 0;
        bool started = false;
    };

    QString name;
    mutable std::mutex mutex;
    // Notified whenever an entry leaves; the destructor waits on it for startedCount to reach 0,
    // and waitUntilAllOperationsAreFinished() for entries to be empty.
    std::condition_variable changed;
    std::vector<Entry> entries; // added and not yet finished, in order of addition
    int maxCount;
    bool suspended = false;
    // Number of entries with started set. Both change together under the mutex, or slots would be
    // lost or handed out twice.
    std::size_t startedCount = 0;
    DispatchQueue workers;

    void pump();
    void finished(Operation *operation);

    // Call with the mutex held. A count of -1 becomes the largest size_t and so never holds
    // anything back; 0 makes startedCount >= limit() true at once, so nothing starts.
    std::size_t limit() const
    {
        return maxCount < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(maxCount);
    }
};

// Starts as many ready operations as there are free slots, in order of addition. It works in three
// steps: copy the waiting ones under the lock, ask their readiness without it, then claim slots
// under the lock again. Several threads may pump at once.
void OperationQueue::Impl::pump()
{
    // Readiness is asked outside the lock: subclasses answer from their own
    // state and may announce changes while holding their own locks.
    std::vector<std::shared_ptr<Operation>> waiting;
    {
        std::lock_guard lock(mutex);
        if (suspended || startedCount >= limit())
            return;
        for (const auto &entry : entries)
            if (!entry.started)
                waiting.push_back(entry.operation);
    }
    std::vector<std::shared_ptr<Operation>> ready;
    // A finished operation is let through even if it does not report ready, so that its entry gets
    // cleared.
    for (const auto &operation : waiting)
        if (operation->isFinished() || operation->isReady())
            ready.push_back(operation);
    if (ready.empty())
        return;

    std::vector<std::shared_ptr<Operation>> toStart;
    {
        std::lock_guard lock(mutex);
        for (const auto &operation : ready) {
            // Checked again for each operation, since the lock was released in between. With a
            // limit of 2 and one running, ready A, B and C give A the last slot and stop at B; B
            // and C wait for the pump that follows a finish.
            if (suspended || startedCount >= limit())
                break;
            auto it = std::find_if(entries.begin(), entries.end(),
                                   [&](const Entry &e) { return e.operation == operation; });
            if (it == entries.end() || it->started)
                continue; // finished meanwhile, or another pump took it
            // The slot is claimed here, before the worker runs, so that another pump can neither
            // take the same operation nor exceed the limit.
            it->started = true;
            ++startedCount;
            toStart.push_back(operation);
        }
    }
    for (auto &operation : toStart) {
        // The queue is captured weakly, so a pending task does not keep it alive; the operation is
        // captured strongly and lives until its start.
        workers.async([queue = weak_from_this(), operation] {
            if (operation->isFinished()) {
                // Finished before the queue reached it (cancelled asynchronous
                // operations finish at once): only the bookkeeping is left.
                if (auto alive = queue.lock())
                    alive->finished(operation.get());
                return;
            }
            operation->start();
        });
    }
}

// Reached from the operation's finish announcement and from a worker that finds it already
// finished. Whichever comes first erases the entry; the other finds none and returns, so a slot is
// freed once.
void OperationQueue::Impl::finished(Operation *operation)
{
    std::shared_ptr<Operation> keep;
    Operation::ObserverToken token = 0;
    {
        std::lock_guard lock(mutex);
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const Entry &e) { return e.operation.get() == operation; });
        if (it == entries.end())
            return;
        // The entry may hold the last reference, so the operation is kept alive until its observer
        // has been removed.
        keep = it->operation;
        token = it->token;
        // An operation can finish while still waiting, for example when a subclass finishes on
        // cancel; it took no slot, so none is given back.
        if (it->started)
            --startedCount;
        entries.erase(it);
        changed.notify_all();
    }
    keep->removeObserver(token);
    pump();
}

OperationQueue::OperationQueue(QString name, int maxConcurrentOperationCount)
    : d(std::make_shared<Impl>(std::move(name), maxConcurrentOperationCount))
{
}

// Blocks until every started operation has announced its finish. Entries that never started lose
// only the queue's observer and reference; they are neither cancelled nor finished.
OperationQueue::~OperationQueue()
{
    std::vector<Impl::Entry> abandoned;
    {
        std::unique_lock lock(d->mutex);
        d->suspended = true; // nothing new starts
        d->changed.wait(lock, [this] { return d->startedCount == 0; });
        abandoned.swap(d->entries);
    }
    for (auto &entry : abandoned)
        entry.operation->removeObserver(entry.token);
}

QString OperationQueue::name() const
{
    return d->name;
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    {
        std::lock_guard lock(d->mutex);
        d->maxCount = count;
    }
    // A higher limit may let waiting operations start now. A lower one stops nothing that is
    // running; new starts wait until the count falls below it.
    d->pump();
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(d->mutex);
    return d->maxCount;
}

// Null and operations already in this queue are ignored without a message. Depending on the limit
// and readiness, the operation may start on a worker before this returns.
void OperationQueue::addOperation(std::shared_ptr<Operation> operation)
{
    if (!operation)
        return;
    if (operation->isFinished() || operation->isExecuting()) {
        qWarning("OperationQueue %s: an operation that already ran was added; ignored", qPrintable(d->name));
        return;
    }
    {
        std::lock_guard lock(d->mutex);
        for (const auto &entry : d->entries)
            if (entry.operation == operation)
                return;
    }
    std::weak_ptr<Impl> queue = d;
    // Used only to find the entry. Capturing the shared_ptr would make the operation own an
    // observer that owns the operation.
    Operation *raw = operation.get();
    const Operation::ObserverToken token =
        operation->addObserver([queue, raw](Operation &op, const QString &key, Operation::Phase phase) {
            if (phase != Operation::Phase::DidChange)
                return;
            auto alive = queue.lock();
            if (!alive)
                return;
            // An "isFinished" announcement from an operation that is not finished yet must not
            // free its slot, so it only leads to another look for work.
            if (key == kIsFinished && op.isFinished())
                alive->finished(raw);
            else if (key == kIsReady || key == kIsFinished)
                alive->pump();
        });
    {
        std::lock_guard lock(d->mutex);
        // The observer is already in place, so a finish from here on is noticed. One that came
        // just before found no entry, and the pump below picks the operation up as finished.
        d->entries.push_back({operation, token, false});
    }
    d->pump();
}

std::shared_ptr<Operation> OperationQueue::addOperation(std::function<void()> block)
{
    auto operation = std::make_shared<BlockOperation>(std::move(block));
    addOperation(operation);
    return operation;
}

void OperationQueue::cancelAllOperations()
{
    // Copied because cancel() announces "isReady", which brings the queue's observer back into
    // pump() and its lock.
    std::vector<std::shared_ptr<Operation>> operations;
    {
        std::lock_guard lock(d->mutex);
        for (const auto &entry : d->entries)
            operations.push_back(entry.operation);
    }
    for (auto &operation : operations)
        operation->cancel();
}

// Waiting operations count too, so on a suspended queue with entries this blocks until it is
// resumed. An operation must not call it on its own queue, as its entry stays until it finishes.
void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock lock(d->mutex);
    d->changed.wait(lock, [this] { return d->entries.empty(); });
}

std::size_t OperationQueue::operationCount() const
{
    std::lock_guard lock(d->mutex);
    return d->entries.size();
}

void OperationQueue::setSuspended(bool suspended)
{
    {
        std::lock_guard lock(d->mutex);
        d->suspended = suspended;
    }
    // Resuming has to pump, since readiness changes announced during the suspension started
    // nothing. Suspending leaves running operations alone.
    if (!suspended)
        d->pump();
}

bool OperationQueue::isSuspended() const
{
    std::lock_guard lock(d->mutex);
    return d->suspended;
}

} // namespace vtt
