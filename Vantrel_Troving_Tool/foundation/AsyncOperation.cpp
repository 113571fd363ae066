/*
 * Implements two bases for operations whose work ends after start() has returned. Each keeps its
 * state behind its own dispatch queue, derives the ready, executing and finished flags from that
 * state, and announces key changes around each write. Control runs from start() through main(),
 * which the subclass supplies, to a finished state the subclass sets itself. The first base writes
 * synchronously on a serial queue; the second queues its writes as barriers on a concurrent one.
 */
#include "foundation/AsyncOperation.h"

#include <QtGlobal>

#include "foundation/AppLogger.h"
#include "platform/Bundle.h"

namespace vtt {
namespace {

QString stateQueueLabel()
{
    return Bundle::main().bundleIdentifier() + QStringLiteral(".rw.state");
}

const QString kState = QStringLiteral("state");
const QString kIsReady = QStringLiteral("isReady");
const QString kIsExecuting = QStringLiteral("isExecuting");
const QString kIsFinished = QStringLiteral("isFinished");

} // namespace

// --- AsyncOperation -------------------------------------------------------------

QString AsyncOperation::rawValue(State state)
{
    switch (state) {
    case State::ready: return QStringLiteral("ready");
    case State::executing: return QStringLiteral("executing");
    case State::finished: return QStringLiteral("finished");
    }
    return {};
}

QString AsyncOperation::keyPath(State state)
{
    // For executing, "executing" becomes "E" plus "xecuting", giving "isExecuting". The result has
    // to match the flag names observers watch, so renaming a raw value also renames its key.
    const QString raw = rawValue(state);
    return QStringLiteral("is") + raw.left(1).toUpper() + raw.mid(1);
}

AsyncOperation::AsyncOperation()
    : m_stateQueue(std::make_unique<DispatchQueue>(stateQueueLabel(), DispatchQueue::Kind::Serial))
{
}

AsyncOperation::~AsyncOperation() = default;

AsyncOperation::State AsyncOperation::state() const
{
    State current = State::ready;
    // The block may capture a local by reference because sync returns only after it has run.
    m_stateQueue->sync([&] { current = m_state; });
    return current;
}

void AsyncOperation::setState(State newState)
{
    const State oldState = state();
    // Announcements outside the queue: observers may read the flags.
    willChangeValue(keyPath(newState));
    willChangeValue(keyPath(oldState));
    m_stateQueue->sync([&] { m_state = newState; });
    didChangeValue(keyPath(oldState));
    didChangeValue(keyPath(newState));
}

bool AsyncOperation::isReady() const
{
    // Once the state has left ready this stays false, whatever the base class answers.
    return Operation::isReady() && state() == State::ready;
}

bool AsyncOperation::isExecuting() const
{
    return state() == State::executing;
}

bool AsyncOperation::isFinished() const
{
    return state() == State::finished;
}

void AsyncOperation::start()
{
    // An operation cancelled before its start goes straight to finished, and main() is not called.
    if (isCancelled()) {
        setState(State::finished);
        return;
    }
    setState(State::executing);
    main();
}

void AsyncOperation::cancel()
{
    Operation::cancel();
    setState(State::finished);
}

// --- AsynchronousOperation ------------------------------------------------------

std::optional<AsynchronousOperation::OperationState> AsynchronousOperation::operationStateFromRawValue(int rawValue)
{
    // The bounds mirror the enumerators 0 to 2, so 3 or -1 gives nothing; a new enumerator needs
    // the upper bound raised.
    if (rawValue < 0 || rawValue > 2)
        return std::nullopt;
    return static_cast<OperationState>(rawValue);
}

AsynchronousOperation::AsynchronousOperation()
    : m_stateQueue(std::make_unique<DispatchQueue>(stateQueueLabel(), DispatchQueue::Kind::Concurrent))
{
}

AsynchronousOperation::~AsynchronousOperation()
{
    // A state write still queued must not outlive the operation.
    m_stateQueue->syncBarrier([] {});
}

AsynchronousOperation::OperationState AsynchronousOperation::state() const
{
    OperationState current = OperationState::ready;
    m_stateQueue->sync([&] { current = m_state; });
    return current;
}

void AsynchronousOperation::setState(OperationState newState)
{
    // "isReady", "isExecuting" and "isFinished" follow "state".
    willChangeValue(kState);
    willChangeValue(kIsReady);
    willChangeValue(kIsExecuting);
    willChangeValue(kIsFinished);
    // The write is only queued here, so the did-change calls can run before it lands. A state()
    // read made after this point still waits behind the barrier and sees the new value.
    m_stateQueue->asyncBarrier([this, newState] { m_state = newState; });
    didChangeValue(kIsFinished);
    didChangeValue(kIsExecuting);
    didChangeValue(kIsReady);
    didChangeValue(kState);
}

bool AsynchronousOperation::isReady() const
{
    return state() == OperationState::ready && Operation::isReady();
}

bool AsynchronousOperation::isExecuting() const
{
    return state() == OperationState::executing;
}

bool AsynchronousOperation::isFinished() const
{
    return state() == OperationState::finished;
}

void AsynchronousOperation::start()
{
    AppLogger::log(QStringLiteral("operation started"), AppLogger::TROV_STORAGE);
    if (isCancelled()) {
        setState(OperationState::finished);
        return;
    }
    setState(OperationState::executing);
    main();
}

void AsynchronousOperation::main()
{
    qFatal("Subclasses must implement `main`.");
}

void AsynchronousOperation::finish()
{
    // A repeated finish() announces nothing once the state is finished.
    if (state() != OperationState::finished)
        setState(OperationState::finished);
}

} // namespace vtt
