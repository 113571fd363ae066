#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/StallDetector.h"
#include "support/WaitUntil.h"

using namespace vtt;

namespace {

// Standard error into a file for the lifetime of the object.
class CapturedStderr {
public:
    explicit CapturedStderr(const QString &path) : m_path(path)
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        std::FILE *file = std::fopen(path.toLocal8Bit().constData(), "w");
        ::dup2(::fileno(file), STDERR_FILENO);
        std::fclose(file);
    }
    ~CapturedStderr()
    {
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    QString text() const
    {
        std::fflush(stderr);
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QString m_path;
    int m_saved = -1;
};

} // namespace

// A delivery that holds the main thread is logged once it ends, with what
// was delivered to whom and the stack the watchdog took meanwhile; quick
// deliveries are not.
TEST(StallDetector, AStalledDeliveryIsLoggedWithItsReceiverAndTheMainThreadsStack)
{
    QTemporaryDir dir;
    CapturedStderr captured(dir.filePath(QStringLiteral("stderr.txt")));
    StallDetector::install();
    ASSERT_TRUE(StallDetector::isInstalled());

    QObject quick;
    quick.setObjectName(QStringLiteral("quick"));
    QEvent event(QEvent::User);
    StallDetector::willDeliver(&quick, &event);
    StallDetector::didDeliver();

    // The loop waited for events before this delivery (and may not say
    // that it woke up).
    emit QAbstractEventDispatcher::instance()->aboutToBlock();
    QObject receiver;
    receiver.setObjectName(QStringLiteral("slowReceiver"));
    QEvent timer(QEvent::Timer);
    const int stacks = StallDetector::stacksTaken();
    StallDetector::willDeliver(&receiver, &timer);
    // Busy until the watchdog has seen the stall (and past the threshold).
    const auto start = std::chrono::steady_clock::now();
    while (StallDetector::stacksTaken() == stacks ||
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(250)) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20))
            break;
    }
    StallDetector::didDeliver();

    const QString log = captured.text();
    EXPECT_EQ(log.count(QStringLiteral("Main-loop stall: ")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Main-loop stall under way: ")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(" ms delivering Timer to QObject \"slowReceiver\""))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("quick")));
    EXPECT_TRUE(log.contains(QStringLiteral("\n    "))) << "the stack follows: " << log.toStdString();
}

namespace {

// One delivery that holds the main thread for `wall`, busy or asleep, while
// `rivals` threads spin on the same processor; returns its log line.
QString stallLine(std::chrono::milliseconds wall, bool busy, int rivals)
{
    QTemporaryDir dir;
    CapturedStderr captured(dir.filePath(QStringLiteral("stderr.txt")));
    StallDetector::install();
    cpu_set_t before;
    pthread_getaffinity_np(pthread_self(), sizeof before, &before);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    std::atomic<bool> stop{false};
    std::vector<std::thread> spinning;
    for (int i = 0; i < rivals; ++i)
        spinning.emplace_back([&] {
            pthread_setaffinity_np(pthread_self(), sizeof one, &one);
            while (!stop.load(std::memory_order_relaxed)) {
            }
        });

    emit QAbstractEventDispatcher::instance()->aboutToBlock();
    QObject receiver;
    receiver.setObjectName(QStringLiteral("held"));
    QEvent event(QEvent::User);
    StallDetector::willDeliver(&receiver, &event);
    if (busy) {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < wall) {
        }
    } else {
        std::this_thread::sleep_for(wall);
    }
    StallDetector::didDeliver();

    stop = true;
    for (std::thread &thread : spinning)
        thread.join();
    pthread_setaffinity_np(pthread_self(), sizeof before, &before);
    const QString log = captured.text();
    const qsizetype at = log.indexOf(QStringLiteral("Main-loop stall: "));
    return at < 0 ? QString() : log.mid(at, log.indexOf(QLatin1Char('\n'), at) - at);
}

int waitedMs(const QString &line)
{
    static const QRegularExpression waited(QStringLiteral("; (\\d+) ms of it waiting for a processor$"));
    const QRegularExpressionMatch match = waited.match(line);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

} // namespace

// A stall on a processor shared with two busy threads is mostly the wait
// for that processor, and the line says how much; a main thread asleep
// waited for next to none of it.
TEST(StallDetector, TheTimeAStalledMainThreadWaitedForAProcessorIsSaid)
{
    const QString shared = stallLine(std::chrono::milliseconds(600), true, 2);
    ASSERT_TRUE(shared.contains(QStringLiteral("delivering User to QObject \"held\""))) << shared.toStdString();
    EXPECT_GE(waitedMs(shared), 250) << shared.toStdString();

    const QString asleep = stallLine(std::chrono::milliseconds(400), false, 0);
    ASSERT_GE(waitedMs(asleep), 0) << asleep.toStdString();
    EXPECT_LT(waitedMs(asleep), 150) << asleep.toStdString();
}
