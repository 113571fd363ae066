#include "platform/ThreadStacks.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <execinfo.h>
#include <fstream>
#include <mutex>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace vtt::ThreadStacks {

namespace {

constexpr int kMaxFrames = 48;

std::once_flag g_prepared;
std::mutex g_askMutex; // one thread asked at a time: one buffer

// Written by the handler on the thread asked, read by the asker.
void *g_frames[kMaxFrames];
std::atomic<pid_t> g_target{0};
std::atomic<int> g_frameCount{-1};

int stackSignal()
{
    return SIGRTMIN + 3;
}

void takeStack(int)
{
    const int saved = errno;
    // A late answer to an earlier request (the asker gave up on it) must
    // not overwrite the frames of the thread asked now.
    if (static_cast<pid_t>(syscall(SYS_gettid)) == g_target.load()) {
        const int count = backtrace(g_frames, kMaxFrames);
        g_frameCount.store(count);
    }
    errno = saved;
}

std::string threadName(pid_t tid)
{
    std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

} // namespace

void prepare()
{
    std::call_once(g_prepared, [] {
        void *warm[2];
        backtrace(warm, 2); // loads the unwinder before any signal needs it
        struct sigaction action = {};
        action.sa_handler = takeStack;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(stackSignal(), &action, nullptr);
    });
}

pid_t currentThread()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

std::vector<std::string> of(pid_t tid, int waitMilliseconds)
{
    prepare();
    std::lock_guard lock(g_askMutex);
    g_frameCount.store(-1);
    g_target.store(tid);
    std::vector<std::string> stack;
    if (syscall(SYS_tgkill, getpid(), tid, stackSignal()) == 0) {
        for (int waited = 0; waited < waitMilliseconds && g_frameCount.load() < 0; waited += 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    g_target.store(0);
    const int count = g_frameCount.load();
    if (count <= 0)
        return stack;
    char **symbols = backtrace_symbols(g_frames, count);
    // The first frames are the handler's own and the signal trampoline.
    for (int i = 2; i < count; ++i)
        stack.emplace_back(symbols ? symbols[i] : "?");
    std::free(symbols);
    return stack;
}

std::string ofAllThreads()
{
    std::vector<pid_t> tids;
    if (DIR *tasks = opendir("/proc/self/task")) {
        while (const dirent *entry = readdir(tasks)) {
            const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (tid > 0 && tid != currentThread())
                tids.push_back(tid);
        }
        closedir(tasks);
    }
    std::string text;
    for (const pid_t tid : tids) {
        text += "Thread " + std::to_string(tid) + " \"" + threadName(tid) + "\"" +
                (tid == getpid() ? " (main)" : "") + ":\n";
        const std::vector<std::string> stack = of(tid);
        if (stack.empty())
            text += "    (no answer)\n";
        for (const std::string &frame : stack)
            text += "    " + frame + "\n";
    }
    return text;
}

} // namespace vtt::ThreadStacks
