#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <memory>
#include <optional>

#include "platform/UserNotifications.h"

class QWidget;

namespace vtt {

// The windows that cover the screens for the person to point at (the
// capture's selection overlay). While one of them is shown the overlay is
// up, and no other window of the application may be above it or take its
// pointer: each window that could (stay-on-top windows, modal alerts) is
// kept out of its way by a ScreenOverlayAside. Main thread only.
class ScreenOverlay final : public QObject {
    Q_OBJECT
public:
    static ScreenOverlay &shared();

    bool isUp() const { return !m_shown.isEmpty(); }
    // Makes `window` one of the overlay's: the overlay is up from its show
    // (before it is mapped) to its hide or its end.
    void cover(QWidget *window);

signals:
    void didChange(bool up);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setShown(QObject *window, bool shown);
    QSet<QObject *> m_shown;
};

// Keeps one window of the application out of the overlay's way: it is
// hidden when the overlay comes up and shown again once the overlay is
// gone, unless it was closed meanwhile; a window shown while the overlay is
// up waits for its end. Its owner shows and closes it as usual (a hide() of
// a window already aside cannot be seen: forget() says it).
class ScreenOverlayAside final : public QObject {
public:
    explicit ScreenOverlayAside(QWidget *window);

    // Shows the window now, or once the overlay is gone.
    void show();
    // Shown, or waiting to come back once the overlay is gone.
    bool isShown() const;
    bool isWaiting() const { return m_waiting; }
    // The owner closes the window while it waits: it does not come back.
    void forget() { m_waiting = false; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void overlayDidChange(bool up);
    void stepAside();

    QPointer<QWidget> m_window;
    bool m_waiting = false;
    bool m_ownChange = false;
};

// Keeps one desktop notification of the application out of the overlay's
// way: the notification server shows its banner above every window, the
// overlay's too, and takes the pointer there. While the notification is
// open (taken, and not closed by the server or the person), the overlay's
// coming withdraws it (over the connection that delivered it, the only one
// a server takes that from); once the overlay is gone it is delivered
// again, quiet (listed by the desktop, without a banner over the capture's
// result), so the person can still read it. The quiet copy stays. Main
// thread only.
class ScreenOverlayAsideNotification final : public QObject {
public:
    ScreenOverlayAsideNotification(std::shared_ptr<UserNotifying> notifier, UserNotification notification,
                                   QObject *parent = nullptr);
    ~ScreenOverlayAsideNotification() override;

    // Delivers it; `completion` is told as deliverConfirmed tells.
    void deliver(UserNotifying::Confirmation completion = {});
    // The open notification's id, as the server gave it.
    std::optional<quint32> openId() const { return m_open; }

private:
    void overlayDidChange(bool up);

    std::shared_ptr<UserNotifying> m_notifier;
    UserNotification m_notification;
    std::optional<quint32> m_open;
    bool m_withdrawn = false; // while the overlay is up
    int m_observer = 0;
};

} // namespace vtt
