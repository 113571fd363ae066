#include "platform/StallDetector.h"

#include "platform/ThreadStacks.h"

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QEvent>
#include <QMetaEnum>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vtt {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// What the main thread is doing, as the watchdog sees it.
std::atomic<bool> g_installed{false};
std::atomic<std::int64_t> g_thresholdNs{200'000'000};
std::atomic<std::int64_t> g_lastTransitionNs{0};
std::atomic<std::uint64_t> g_generation{0}; // one per transition
std::atomic<bool> g_waiting{false};         // blocked in the event dispatcher
pid_t g_mainThread = 0;

// The watchdog's copy of the stack of the stall now running.
std::mutex g_stackMutex;
std::uint64_t g_stackGeneration = 0;
std::vector<std::string> g_stack;
std::atomic<int> g_stacksTaken{0};

// The deliveries under way on the main thread, innermost last (main thread only).
struct Delivery {
    const char *className;
    QString objectName;
    int eventType;
};
std::vector<Delivery> g_deliveries;
// The innermost delivery, for the watchdog (class names are static strings).
std::atomic<const char *> g_currentClass{nullptr};
std::atomic<int> g_currentEvent{0};
thread_local bool t_isMainThread = false;
bool g_wasWaiting = false;

// The main thread's time spent waiting for a processor, read by the
// watchdog once a stretch is under way (a sample per stretch, within a
// tick of its start) and by the main thread when a stall ends: on a machine
// busier than it has cores much of a stall is that wait, which says
// nothing about the code.
std::mutex g_waitMutex;
std::uint64_t g_waitSampleGeneration = ~std::uint64_t(0);
std::int64_t g_waitAtSample = -1;

// How long the thread has waited for a processor so far (the second field
// of its scheduler statistics), in nanoseconds; -1 where unknown.
std::int64_t processorWaitNs(pid_t thread)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", int(thread));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buffer[128];
    const ssize_t length = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (length <= 0)
        return -1;
    buffer[length] = '\0';
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    if (std::sscanf(buffer, "%llu %llu", &running, &waiting) != 2)
        return -1;
    return static_cast<std::int64_t>(waiting);
}

// The part of the stretch `generation` spent waiting for a processor, from
// the watchdog's sample to now; -1 without a sample of that stretch.
std::int64_t processorWaitOf(std::uint64_t generation)
{
    std::lock_guard lock(g_waitMutex);
    if (g_waitSampleGeneration != generation || g_waitAtSample < 0)
        return -1;
    const std::int64_t now = processorWaitNs(g_mainThread);
    return now < 0 ? -1 : std::max<std::int64_t>(0, now - g_waitAtSample);
}

QString eventName(int type)
{
    const QMetaEnum types = QMetaEnum::fromType<QEvent::Type>();
    const char *name = types.valueToKey(type);
    return name ? QString::fromLatin1(name) : QStringLiteral("event %1").arg(type);
}

void watch()
{
    std::uint64_t sampled = 0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::uint64_t generation = g_generation.load();
        if (g_waiting.load())
            continue;
        {
            std::lock_guard lock(g_waitMutex);
            if (g_waitSampleGeneration != generation) {
                g_waitAtSample = processorWaitNs(g_mainThread);
                g_waitSampleGeneration = generation;
            }
        }
        if (generation == sampled)
            continue;
        if (nowNs() - g_lastTransitionNs.load() < g_thresholdNs.load())
            continue;
        sampled = generation;
        std::vector<std::string> stack = ThreadStacks::of(g_mainThread, 100);
        if (stack.empty() || g_generation.load() != generation)
            continue;
        // Said at once as well: a stall that never ends is never reported
        // by the main thread.
        const char *className = g_currentClass.load();
        std::string text = "Main-loop stall under way: " +
                           std::to_string((nowNs() - g_lastTransitionNs.load()) / 1'000'000) + " ms " +
                           (className ? "delivering " + eventName(g_currentEvent.load()).toStdString() + " to " + className
                                      : std::string("(outside event delivery)")) +
                           "; main thread:\n";
        for (const std::string &frame : stack)
            text += "    " + frame + "\n";
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
        std::lock_guard lock(g_stackMutex);
        g_stackGeneration = generation;
        g_stack = std::move(stack);
        ++g_stacksTaken;
    }
}

// The main thread moves on: reports the stretch that ends now when it was a stall.
void transition()
{
    const std::int64_t now = nowNs();
    const std::int64_t began = g_lastTransitionNs.exchange(now);
    const std::uint64_t generation = g_generation.fetch_add(1);
    const std::int64_t elapsed = now - began;
    if (g_wasWaiting || elapsed < g_thresholdNs.load())
        return;
    QString what = QStringLiteral("(outside event delivery)");
    if (!g_deliveries.empty()) {
        const Delivery &d = g_deliveries.back();
        what = QStringLiteral("delivering %1 to %2 \"%3\"")
                   .arg(eventName(d.eventType), QString::fromLatin1(d.className), d.objectName);
    }
    std::string text = "Main-loop stall: " + std::to_string(elapsed / 1'000'000) + " ms " + what.toStdString();
    if (const std::int64_t waited = processorWaitOf(generation); waited >= 0)
        text += "; " + std::to_string(waited / 1'000'000) + " ms of it waiting for a processor";
    text += "\n";
    {
        std::lock_guard lock(g_stackMutex);
        if (g_stackGeneration == generation)
            for (const std::string &frame : g_stack)
                text += "    " + frame + "\n";
    }
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace

bool StallDetector::isRequested()
{
    const QByteArray value = qgetenv(environmentVariable);
    return !value.isEmpty() && value != "0";
}

double StallDetector::requestedThreshold()
{
    bool ok = false;
    const int milliseconds = qEnvironmentVariableIntValue(thresholdVariable, &ok);
    return ok && milliseconds > 0 ? milliseconds / 1000.0 : defaultThreshold;
}

bool StallDetector::isInstalled()
{
    return g_installed.load();
}

int StallDetector::stacksTaken()
{
    return g_stacksTaken.load();
}

void StallDetector::install(double threshold)
{
    if (g_installed.exchange(true))
        return;
    t_isMainThread = true;
    g_mainThread = ThreadStacks::currentThread();
    g_thresholdNs = static_cast<std::int64_t>(threshold * 1e9);
    g_lastTransitionNs = nowNs();
    ThreadStacks::prepare();

    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread())) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [] {
            transition();
            g_wasWaiting = true;
            g_waiting = true;
        });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [] {
            g_waiting = false;
            transition();
            g_wasWaiting = false;
        });
    }
    std::thread(watch).detach();
}

void StallDetector::willDeliver(QObject *receiver, QEvent *event)
{
    if (!t_isMainThread)
        return;
    transition();
    // A delivery means the wait is over, whether or not the dispatcher
    // said it woke up.
    g_wasWaiting = false;
    g_waiting = false;
    g_deliveries.push_back({receiver->metaObject()->className(), receiver->objectName(), int(event->type())});
    g_currentEvent = int(event->type());
    g_currentClass = g_deliveries.back().className;
}

void StallDetector::didDeliver()
{
    if (!t_isMainThread)
        return;
    transition();
    if (!g_deliveries.empty())
        g_deliveries.pop_back();
    g_currentClass = g_deliveries.empty() ? nullptr : g_deliveries.back().className;
    g_currentEvent = g_deliveries.empty() ? 0 : g_deliveries.back().eventType;
}

bool MonitoredApplication::notify(QObject *receiver, QEvent *event)
{
    if (!g_installed.load(std::memory_order_relaxed))
        return QApplication::notify(receiver, event);
    StallDetector::willDeliver(receiver, event);
    // The delivery ends even when a handler throws.
    struct End {
        ~End() { StallDetector::didDeliver(); }
    } end;
    return QApplication::notify(receiver, event);
}

} // namespace vtt
