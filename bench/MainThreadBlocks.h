#pragma once

// How long the main thread was busy: a 2 ms timer on it, and each stretch
// between two of its turns longer than a threshold, with the steps the
// benchmark named as it went (those that began or ran meanwhile).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <vector>

namespace vtt::bench {

class BlockProbe {
public:
    struct Block {
        qint64 ms;
        QString steps;
    };

    explicit BlockProbe(qint64 thresholdMs) : m_threshold(thresholdMs)
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            const qint64 gap = m_since.restart();
            longest = std::max(longest, gap);
            if (gap > m_threshold)
                blocks.push_back({gap, m_steps.join(QStringLiteral(", "))});
            m_steps = QStringList{m_current};
            if (onTick)
                onTick();
        });
    }
    // Starts afresh: no blocks, no longest.
    void start()
    {
        blocks.clear();
        longest = 0;
        m_since.start();
        m_ticker.start(2);
    }
    void stop() { m_ticker.stop(); }
    void step(const QString &name)
    {
        m_current = name;
        if (!m_steps.contains(name))
            m_steps.append(name);
    }

    std::vector<Block> blocks;
    qint64 longest = 0; // ms between two turns
    std::function<void()> onTick;

private:
    const qint64 m_threshold;
    QTimer m_ticker;
    QElapsedTimer m_since;
    QString m_current = QStringLiteral("idle");
    QStringList m_steps;
};

// Runs the event loop under `probe`: `road` starts 20 ms in and is handed
// `finished`, which notes the seconds since that start and lets the loop run
// 100 ms more, so the probe sees a block that ended there; after 120 s the
// loop ends in any case. Returns those seconds (0 when never finished).
inline double probeRoad(BlockProbe &probe, const std::function<void(const std::function<void()> &finished)> &road)
{
    double seconds = 0;
    bool done = false;
    QElapsedTimer stopwatch;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &QCoreApplication::quit);
    QTimer::singleShot(20, [&] {
        stopwatch.start();
        road([&] {
            if (done)
                return;
            done = true;
            seconds = stopwatch.elapsed() / 1000.0;
            QTimer::singleShot(100, &QCoreApplication::quit);
        });
    });
    limit.start(120000);
    probe.start();
    QCoreApplication::exec();
    probe.stop();
    return seconds;
}

} // namespace vtt::bench
