#include "platform/MainQueue.h"

#include "platform/Scheduler.h"

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

namespace vtt::MainQueue {

bool isMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void async(std::function<void()> block)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        qWarning("MainQueue::async called without an application; the block is dropped");
        return;
    }
    // Queued invocations on one receiver keep their order.
    QMetaObject::invokeMethod(app, std::move(block), Qt::QueuedConnection);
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
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        qWarning("MainQueue::sync called without an application; running the block inline");
        block();
        return;
    }
    // Waits until the main thread's event loop has run the block.
    QMetaObject::invokeMethod(app, [&block] { block(); }, Qt::BlockingQueuedConnection);
}

} // namespace vtt::MainQueue
