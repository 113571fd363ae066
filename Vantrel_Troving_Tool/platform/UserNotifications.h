#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

namespace vtt {

// One message for the desktop's notification area.
struct UserNotification {
    QString summary;   // the headline
    QString body;      // further lines, may be empty
    QString imagePath; // a picture file shown with it, none when empty
    // Listed by the desktop without a banner over what the person does now
    // (low urgency).
    bool quiet = false;
};

// Where system notifications go. The process-wide one is replaceable, so
// tests never reach the real desktop.
class UserNotifying {
public:
    virtual ~UserNotifying() = default;
    virtual void deliver(const UserNotification &notification) = 0;
    // Delivers it and then tells the id the notification server gave it,
    // or none when no server took it.
    using Confirmation = std::function<void(std::optional<quint32> id)>;
    virtual void deliverConfirmed(const UserNotification &notification, Confirmation completion)
    {
        deliver(notification);
        if (completion)
            completion(0);
    }
    // Takes back a notification this notifier delivered (the id its
    // confirmation told).
    virtual void withdraw(quint32 id) { (void)id; }
    // Told the id of each notification of this notifier that the server
    // has closed (expired, closed by the person, withdrawn); a token for
    // removeClosedObserver.
    using ClosedObserver = std::function<void(quint32 id)>;
    virtual int addClosedObserver(ClosedObserver observer)
    {
        (void)observer;
        return 0;
    }
    virtual void removeClosedObserver(int token) { (void)token; }
};

// Desktop notifications through org.freedesktop.Notifications on a D-Bus
// session bus (GDBus, dispatched by the Qt event loop); a picture goes as
// the "image-path" hint (a file: address), a quiet one with urgency 0. The
// call is asynchronous and never blocks the main thread; when no bus or no
// notification server answers, the message is written to the log instead
// and nothing else fails. Everything goes over one connection of its own:
// a server takes a notification's CloseNotification only from the
// connection that sent it (GNOME Shell refuses any other with "Invalid
// notification ID"), and sends its NotificationClosed there alone. Main
// thread only.
class UserNotifications final : public UserNotifying {
public:
    static constexpr const char *service = "org.freedesktop.Notifications";
    static constexpr const char *path = "/org/freedesktop/Notifications";
    static constexpr const char *interface = "org.freedesktop.Notifications";

    // On the bus at `busAddress` (the user's session bus when none is
    // given). `appName` is the sender's name that the server shows (the
    // application's name when empty).
    explicit UserNotifications(std::optional<QString> busAddress = std::nullopt, QString appName = {});
    ~UserNotifications() override;
    UserNotifications(const UserNotifications &) = delete;
    UserNotifications &operator=(const UserNotifications &) = delete;

    void deliver(const UserNotification &notification) override;
    // False when no server answered within confirmTimeoutMs (a server the
    // bus starts on demand has that long to come up).
    void deliverConfirmed(const UserNotification &notification, Confirmation completion) override;
    static constexpr int confirmTimeoutMs = 3000;
    void withdraw(quint32 id) override;
    int addClosedObserver(ClosedObserver observer) override;
    void removeClosedObserver(int token) override;
    bool isConnected() const;

    // The title, subtitle and informative text of an alert-style
    // notification as one summary and body: the title (or else the
    // subtitle) heads it, the remaining texts follow line by line.
    static UserNotification compose(const QString &title, const QString &subtitle,
                                    const std::optional<QString> &informativeText);

    // The process-wide notifier (freedesktop notifications on the session
    // bus unless replaced); null restores the default.
    static std::shared_ptr<UserNotifying> shared();
    static void setShared(std::shared_ptr<UserNotifying> notifier);

    // Writes an undelivered message to the log.
    static void logUndelivered(const UserNotification &notification, const QString &reason);

private:
    void send(const UserNotification &notification, int timeoutMs, Confirmation completion);
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vtt
