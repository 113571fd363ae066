#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>

namespace vtt::test {

// Spins the Qt event loop until the predicate holds or the time-out passes.
// Returns the predicate's last value. The default budget is generous: a
// condition that holds returns at once, and on a machine loaded many times
// over its cores a few seconds are not enough for a 12 MB upload or a
// store that has several queues to drain.
template <typename Predicate>
bool waitUntil(Predicate &&predicate, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    QElapsedTimer clock;
    clock.start();
    while (!predicate()) {
        if (clock.elapsed() >= timeout.count())
            return predicate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(500);
    }
    return true;
}

} // namespace vtt::test
