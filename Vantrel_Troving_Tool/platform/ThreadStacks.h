#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace vtt::ThreadStacks {

// The stacks of running threads, as text (one frame per line, as backtrace
// names them), taken by a signal the thread answers with backtrace(). Used
// by the stall detector's watchdog and by the tests' exit watchdog; safe to
// call from any thread but the one asked about.

// Installs the signal handler and loads the unwinder; call once early, on
// any thread (later calls do nothing), before a thread is asked.
void prepare();

// The stack of the thread `tid` of this process (a kernel thread id, as
// listed in /proc/self/task); empty when it does not answer within the wait
// (it blocks the signal, or it is gone). One thread is asked at a time.
std::vector<std::string> of(pid_t tid, int waitMilliseconds = 200);

// The calling thread's kernel id.
pid_t currentThread();

// Every thread of the process but the caller, each with its name and stack:
//   Thread 1234 "name":
//       frame
//       ...
std::string ofAllThreads();

} // namespace vtt::ThreadStacks
