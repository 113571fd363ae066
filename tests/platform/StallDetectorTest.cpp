#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <unistd.h>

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
