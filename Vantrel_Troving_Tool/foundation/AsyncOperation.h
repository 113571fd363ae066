#pragma once

#include <QString>
#include <memory>

#include "platform/DispatchQueue.h"
#include "platform/Operation.h"

namespace vtt {

// Base of operations that finish later than their start: a subclass starts
// its work in main() and sets the state to finished when it has completed
// (also on failure). Cancelling finishes the operation at once; work still
// under way must tolerate completing afterwards.
class AsyncOperation : public Operation {
public:
    enum class State { ready, executing, finished };
    static QString rawValue(State state);
    // "isReady", "isExecuting", "isFinished".
    static QString keyPath(State state);

    AsyncOperation();
    ~AsyncOperation() override;

    State state() const;
    // Announces will-change for the new and then the old state's key, stores
    // the state, then did-change for the old and then the new key.
    void setState(State state);

    bool isReady() const override;
    bool isExecuting() const override;
    bool isFinished() const override;
    bool isAsynchronous() const override { return true; }

    void start() override;
    void cancel() override;

    // Serial; labelled with the bundle identifier plus ".rw.state".
    DispatchQueue &stateQueue() const { return *m_stateQueue; }

private:
    std::unique_ptr<DispatchQueue> m_stateQueue;
    State m_state = State::ready; // touched only on the state queue
};

// A second base, with the state observable under the key "state": every
// change is announced under "state" and under "isReady", "isExecuting" and
// "isFinished". Subclasses must implement main() and call finish().
class AsynchronousOperation : public Operation {
public:
    enum class OperationState : int { ready = 0, executing = 1, finished = 2 };
    static std::optional<OperationState> operationStateFromRawValue(int rawValue);

    AsynchronousOperation();
    ~AsynchronousOperation() override;

    OperationState state() const;
    void setState(OperationState state);

    bool isReady() const override;
    bool isExecuting() const override;
    bool isFinished() const override;

    void start() override;
    // Ends the process: a subclass that starts must say what it does.
    void main() override;
    void finish();

    // Concurrent; labelled with the bundle identifier plus ".rw.state".
    DispatchQueue &stateQueue() const { return *m_stateQueue; }

private:
    std::unique_ptr<DispatchQueue> m_stateQueue;
    OperationState m_state = OperationState::ready; // read in sync blocks, written in barriers
};

} // namespace vtt
