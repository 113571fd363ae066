#pragma once

// How long the main thread was busy: a 2 ms timer on it, and each stretch
// between two of its turns longer than a threshold, with the steps the
// benchmark named as it went (those that began or ran meanwhile).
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

} // namespace vtt::bench
