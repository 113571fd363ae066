#pragma once

#include <QIcon>
#include <QObject>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QSystemTrayIcon;

namespace vtt {

class Popover;

// The application's item in the desktop's status area (the system tray):
// one button with an image, an enabled state and one action run on a click.
// Without a status area (no tray host) the item still keeps its state, so
// the rest of the application works the same; it is just not visible.
class StatusItem : public QObject {
public:
    StatusItem();
    ~StatusItem() override;

    // The image by name from the bundle's images (Images::named).
    void setImageName(const QString &name);
    QString imageName() const { return m_imageName; }
    // A disabled item ignores clicks and looks it: its image is drawn
    // dimmed (kDisabledOpacity) until it is enabled again.
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    static constexpr double kDisabledOpacity = 0.35;
    // The icon the desktop is given now.
    QIcon icon() const;
    // The image drawn as a disabled item's.
    static QIcon dimmed(const QIcon &icon);
    void setToolTip(const QString &text);
    // Run on a click while the button is enabled.
    void setAction(std::function<void()> action);
    // A click, as if the user had made it (ignored while disabled).
    void performClick();
    // Whether a click came while the item was disabled, since it was last
    // disabled (the click did nothing then); asking forgets it.
    bool takeClickWhileDisabled() { return std::exchange(m_clickedWhileDisabled, false); }
    // Whether the desktop shows the item.
    bool isVisible() const;
    // The item's place on the screen; empty when the desktop does not say.
    QRect geometry() const;
    // Where a popover of the item hangs from: the item's place, else a
    // place at the panel's edge of the screen under the pointer.
    QRect anchorRect() const;
    // The stand-in place where the desktop does not say where the item is
    // (a status notifier item has no place on Wayland): at the inner edge
    // of the screen's widest panel (the room `screen` has beyond
    // `available`), under the pointer when the pointer is on that panel,
    // else at its end (the bottom one of a side panel, the right one of a
    // top or bottom panel), where status areas sit; at the top right of the
    // available area without a panel.
    static QRect fallbackAnchor(const QRect &available, const QRect &screen = QRect(),
                                std::optional<QPoint> pointer = std::nullopt);
    // The anchor that puts a popover of that size in the middle of the area.
    static QRect centredAnchor(const QRect &available, const QSize &contentSize);
    // Whether the desktop has a status area (a tray host) now.
    static bool isTrayAvailable();
    // Without a status area the popover is the application's ordinary
    // window: it stays when the focus leaves it or a click goes elsewhere,
    // its close button hides it, and the open-app route brings it back.
    static bool showsPopoverAsWindow() { return !isTrayAvailable(); }
    // Tests: the answer isTrayAvailable() gives (none: ask the desktop).
    static void setTrayAvailableForTesting(std::optional<bool> available);
    // Shows the popover under the item (anchorRect), or, without a status
    // area, as an ordinary window, and activates it. Both flows' presenters
    // show their popover this way.
    void showPopover(Popover &popover) const;

private:
    void applyIcon();
    // Where a popover shown by showPopover hangs from now.
    QRect popoverAnchor(const Popover &popover) const;

    std::unique_ptr<QSystemTrayIcon> m_icon;
    QString m_imageName;
    bool m_enabled = true;
    bool m_clickedWhileDisabled = false;
    std::function<void()> m_action;
};

// A desktop with (or without) a status area for one test.
class ScopedTrayAvailability {
public:
    explicit ScopedTrayAvailability(bool available) { StatusItem::setTrayAvailableForTesting(available); }
    ~ScopedTrayAvailability() { StatusItem::setTrayAvailableForTesting(std::nullopt); }
    ScopedTrayAvailability(const ScopedTrayAvailability &) = delete;
    ScopedTrayAvailability &operator=(const ScopedTrayAvailability &) = delete;
};

} // namespace vtt
