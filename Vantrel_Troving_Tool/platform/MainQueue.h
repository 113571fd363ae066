#pragma once

#include <functional>

namespace vtt {

// The main thread's queue: the Qt event loop of the application thread.
namespace MainQueue {

bool isMainThread();

// Runs the block on the main thread at a later turn of its event loop.
void async(std::function<void()> block);

// Runs the block on the main thread after the delay, measured by the current
// Scheduler (so a ManualClock in tests decides when it is due).
void asyncAfter(double seconds, std::function<void()> block);

// Runs the block on the main thread and waits for it; runs it inline when
// called on the main thread (never deadlocks there).
void sync(const std::function<void()> &block);

} // namespace MainQueue
} // namespace vtt
