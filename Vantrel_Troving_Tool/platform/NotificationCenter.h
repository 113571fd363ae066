#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace vtt {

class DispatchQueue;

struct Notification {
    QString name;
    QVariant object;     // the sender's identifying value, or null
    QVariantMap userInfo;
};

// Name-based broadcasting. post() delivers synchronously on the posting
// thread to every matching observer, in order of registration. An observer
// that asked for the main queue (or a DispatchQueue) is called inline when the
// post happens there, otherwise the notification is handed to that queue
// asynchronously. Observers stay registered until removed (by token or by
// owner); once removeObserver has returned, the observer is not called again
// from the removing thread, nor from any delivery that starts later. Blocks may
// add and remove observers. Safe to use from several threads.
class NotificationCenter {
public:
    class Observation; // opaque
    using Token = std::shared_ptr<Observation>;
    using Block = std::function<void(const Notification &)>;
    enum class Delivery { PostingThread, MainQueue };

    static NotificationCenter &defaultCenter();

    NotificationCenter();
    ~NotificationCenter();

    // An empty name observes every name; a null object every sender.
    Token addObserver(const QString &name, Block block, QVariant object = {},
                      Delivery delivery = Delivery::PostingThread, const void *owner = nullptr);
    Token addObserver(const QString &name, DispatchQueue *queue, Block block, QVariant object = {},
                      const void *owner = nullptr);
    void removeObserver(const Token &token);
    void removeObservers(const void *owner);

    void post(const Notification &notification);
    void post(const QString &name, QVariant object = {}, QVariantMap userInfo = {});

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vtt
