#pragma once

#include <QString>

#include <future>
#include <memory>
#include <utility>

#include "platform/DispatchQueue.h"

namespace vtt::test {

// A serial queue whose first block holds it until `free` (or the end of the
// test, however it ends): what a slow disk looks like to the work queued on
// it.
class HeldQueue {
public:
    explicit HeldQueue(const QString &label) : m_queue(std::make_shared<DispatchQueue>(label))
    {
        m_queue->async([held = m_release.get_future().share()] { held.wait(); });
    }
    ~HeldQueue() { free(); }
    HeldQueue(const HeldQueue &) = delete;
    HeldQueue &operator=(const HeldQueue &) = delete;

    const std::shared_ptr<DispatchQueue> &queue() const { return m_queue; }
    void free()
    {
        if (!std::exchange(m_freed, true))
            m_release.set_value();
    }

private:
    std::shared_ptr<DispatchQueue> m_queue;
    std::promise<void> m_release;
    bool m_freed = false;
};

} // namespace vtt::test
