/*
 * Keeps a mutex-guarded list of observations and hands each posted notification to those that
 * match by name and object. A post copies the matching entries under the lock, then calls them
 * inline or queues them, depending on how the observer registered. Tokens, the list and queued
 * deliveries share ownership of an observation, so its atomic removed flag can still stop a
 * delivery after the entry has left the list.
 */
#include "platform/NotificationCenter.h"

#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace vtt {

class NotificationCenter::Observation {
public:
    QString name;
    QVariant object;
    Block block;
    Delivery delivery = Delivery::PostingThread;
    // Not owned, and used by every matching post, so the queue must stay alive while the observer
    // is registered.
    DispatchQueue *queue = nullptr;
    // Only compared as an address in removeObservers, never dereferenced.
    const void *owner = nullptr;
    // Atomic because call() reads it without the centre's mutex.
    std::atomic<bool> removed{false};

    bool matches(const Notification &notification) const
    {
        if (!name.isEmpty() && name != notification.name)
            return false;
        return object.isNull() || object == notification.object;
    }

    // The flag is checked at delivery, not at posting, so a notification already waiting in a
    // queue is dropped if its observer is removed first. A block that is already running is not
    // waited for.
    void call(const Notification &notification) const
    {
        if (!removed.load(std::memory_order_acquire))
            block(notification);
    }
};

struct NotificationCenter::Impl {
    std::mutex mutex;
    std::vector<Token> observers; // in order of registration
};

NotificationCenter &NotificationCenter::defaultCenter()
{
    static auto *center = new NotificationCenter; // lives as long as the process
    return *center;
}

NotificationCenter::NotificationCenter() : d(std::make_unique<Impl>()) {}

// Queued deliveries and callers' tokens may outlive the centre, so the observations are marked
// removed rather than just released.
NotificationCenter::~NotificationCenter()
{
    std::lock_guard lock(d->mutex);
    for (auto &observer : d->observers)
        observer->removed = true;
}

namespace {
NotificationCenter::Token makeObservation(const QString &name, NotificationCenter::Block block, QVariant object,
                                          NotificationCenter::Delivery delivery, DispatchQueue *queue,
                                          const void *owner)
{
    auto observation = std::make_shared<NotificationCenter::Observation>();
    observation->name = name;
    observation->object = std::move(object);
    observation->block = std::move(block);
    observation->delivery = delivery;
    observation->queue = queue;
    observation->owner = owner;
    return observation;
}
} // namespace

NotificationCenter::Token NotificationCenter::addObserver(const QString &name, Block block, QVariant object,
                                                          Delivery delivery, const void *owner)
{
    Token token = makeObservation(name, std::move(block), std::move(object), delivery, nullptr, owner);
    std::lock_guard lock(d->mutex);
    d->observers.push_back(token);
    return token;
}

// The PostingThread value stored here has no effect, as post() looks at the queue first.
NotificationCenter::Token NotificationCenter::addObserver(const QString &name, DispatchQueue *queue, Block block,
                                                          QVariant object, const void *owner)
{
    Token token = makeObservation(name, std::move(block), std::move(object), Delivery::PostingThread, queue, owner);
    std::lock_guard lock(d->mutex);
    d->observers.push_back(token);
    return token;
}

void NotificationCenter::removeObserver(const Token &token)
{
    if (!token)
        return;
    // Set before the list is touched, so that a post which has already copied this observer skips
    // it when its turn comes.
    token->removed.store(true, std::memory_order_release);
    std::lock_guard lock(d->mutex);
    d->observers.erase(std::remove(d->observers.begin(), d->observers.end(), token), d->observers.end());
}

void NotificationCenter::removeObservers(const void *owner)
{
    // Null is the default owner, so going on would remove every observer registered without one.
    if (!owner)
        return;
    std::vector<Token> removed; // released outside the lock
    std::lock_guard lock(d->mutex);
    // A stable partition keeps the survivors in order of registration: removing the owner of A1
    // and A2 from [A1, B, A2, C] leaves [B, C] in front and the rest behind keep.
    auto keep = std::stable_partition(d->observers.begin(), d->observers.end(),
                                      [owner](const Token &t) { return t->owner != owner; });
    for (auto it = keep; it != d->observers.end(); ++it) {
        (*it)->removed.store(true, std::memory_order_release);
        removed.push_back(std::move(*it));
    }
    d->observers.erase(keep, d->observers.end());
}

void NotificationCenter::post(const Notification &notification)
{
    // The list is copied under the lock and called outside it, so observers
    // may add and remove observers (themselves included) from their block.
    std::vector<Token> matching;
    {
        std::lock_guard lock(d->mutex);
        for (const auto &observer : d->observers)
            if (observer->matches(notification))
                matching.push_back(observer);
    }
    for (const auto &observer : matching) {
        if (observer->queue) {
            // A post made on the observer's own queue is delivered before post() returns; from
            // elsewhere the lambda takes copies, since the caller's notification may be gone when
            // it runs.
            if (observer->queue->isCurrent())
                observer->call(notification);
            else
                observer->queue->async([observer, notification] { observer->call(notification); });
        } else if (observer->delivery == Delivery::MainQueue && !MainQueue::isMainThread()) {
            MainQueue::async([observer, notification] { observer->call(notification); });
        } else {
            observer->call(notification);
        }
    }
}

void NotificationCenter::post(const QString &name, QVariant object, QVariantMap userInfo)
{
    post(Notification{name, std::move(object), std::move(userInfo)});
}

} // namespace vtt
