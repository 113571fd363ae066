#include "platform/MainQueue.h"

#include "platform/Scheduler.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QtGlobal>
#include <deque>
#include <future>
#include <mutex>

#include <sys/eventfd.h>
#include <unistd.h>

namespace vtt::MainQueue {

namespace {

// Blocks for the main thread wait in a std::mutex-guarded inbox; an eventfd
// watched by a QSocketNotifier on the main thread wakes its event loop. No Qt
// object crosses threads, so the hand-off is plain (and visible to the thread
// sanitizer), and blocks posted before the application exists run once it
// has started.
struct Inbox {
    std::mutex mutex;
    std::deque<std::function<void()>> blocks;
    int wakeFd = -1;

    void wake() const
    {
        if (wakeFd < 0)
            return;
        const std::uint64_t one = 1;
        while (::write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {}
    }

    // Runs the blocks present now; blocks they post run at the next turn.
    void drain()
    {
        std::uint64_t count;
        while (::read(wakeFd, &count, sizeof count) < 0 && errno == EINTR) {}
        std::deque<std::function<void()>> due;
        {
            std::lock_guard lock(mutex);
            due.swap(blocks);
        }
        for (auto &block : due) {
            block();
            block = nullptr;
        }
    }
};

Inbox &inbox()
{
    static auto *instance = new Inbox; // outlives every thread that may post
    return *instance;
}

void installInbox()
{
    Inbox &box = inbox();
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        qFatal("MainQueue: cannot create its wake-up descriptor");
    auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { inbox().drain(); });
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [fd] {
        std::lock_guard lock(inbox().mutex);
        inbox().wakeFd = -1;
        ::close(fd);
    });
    std::lock_guard lock(box.mutex);
    box.wakeFd = fd;
    if (!box.blocks.empty())
        box.wake();
}

} // namespace

// Runs on the main thread inside the QCoreApplication constructor.
Q_COREAPP_STARTUP_FUNCTION(installInbox)

bool isMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void async(std::function<void()> block)
{
    Inbox &box = inbox();
    std::lock_guard lock(box.mutex);
    box.blocks.push_back(std::move(block));
    box.wake();
}

void asyncAfter(double seconds, std::function<void()> block)
{
    Scheduler::current().schedule(seconds, std::move(block));
}

void sync(const std::function<void()> &block)
{
    if (isMainThread()) {
        block();
        return;
    }
    if (!QCoreApplication::instance()) {
        qWarning("MainQueue::sync called without an application; running the block inline");
        block();
        return;
    }
    // Waits until the main thread's event loop has run the block.
    std::promise<void> done;
    async([&block, &done] {
        block();
        done.set_value();
    });
    done.get_future().wait();
}

} // namespace vtt::MainQueue
