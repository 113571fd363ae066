#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include "platform/ViewController.h"
#include "platform/WeakDelegate.h"

class QHBoxLayout;

namespace vtt {

class ImageMenuViewController;
class TitledButton;

// An entry of the image menu; `unknown` stands for a tracking name that is
// neither of the other two.
enum class ImageMenuViewTrackingItem { copy, open, unknown };

// Hears which entry of an image menu was clicked.
class ImageMenuViewControllerDelegate {
public:
    virtual ~ImageMenuViewControllerDelegate() = default;
    // The menu that reports to this delegate (the menu itself never reads it).
    virtual ImageMenuViewController *imageMenu() const = 0;
    virtual void setImageMenu(ImageMenuViewController *menu) = 0;
    virtual void imageMenuDidSelect(ImageMenuViewTrackingItem item) = 0;
};

// A compact row of image buttons, one per entry of `items` (copy or open),
// with hover and pressed images; a click reports the entry to the delegate.
// The buttons are rebuilt each time the view is about to appear, so a new
// `items` list shows from the next appearance. No window of the application
// shows it yet: it is registered as the scene "Result" /
// "ImageMenuViewController". Main thread only.
class ImageMenuViewController final : public ViewController {
    Q_OBJECT
public:
    static constexpr QSize buttonSize{25, 30};
    // Top, left, bottom, right.
    static constexpr int insetTop = 0, insetLeft = 15, insetBottom = 0, insetRight = 15;
    static constexpr int rowHeight = 45;

    explicit ImageMenuViewController(QObject *parent = nullptr);

    // Held weakly when the delegate is a QObject; otherwise it must outlive
    // the menu.
    ImageMenuViewControllerDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(ImageMenuViewControllerDelegate *delegate) { m_delegate.set(delegate); }

    QList<ImageMenuViewTrackingItem> items;

    // The entry a tracking name stands for.
    static ImageMenuViewTrackingItem itemForTrackingName(const QString &name);
    static QString trackingName(ImageMenuViewTrackingItem item);

    // Rebuilds the row from `items` (also run before every appearance).
    void reloadButtons();
    // A click of one of the row's buttons; any other sender is ignored.
    void onActionWithSender(QObject *sender);
    // The pointer entered or left a button whose tracking area carries this
    // user info.
    void mouseEntered(const QVariantMap &userInfo);
    void mouseExited(const QVariantMap &userInfo);

    // The row and its size, for the window that shows the menu and tests.
    QWidget *contentView() { view(); return m_contentView; }
    QList<TitledButton *> arrangedButtons() const;
    int contentWidth() const { return m_contentWidth; }
    int contentHeight() const { return m_contentHeight; }

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    void hover(const QVariantMap &userInfo, bool entered);

    QPointer<QWidget> m_contentView;
    QHBoxLayout *m_row = nullptr;
    int m_contentWidth = 0;
    int m_contentHeight = 0;
    WeakDelegate<ImageMenuViewControllerDelegate> m_delegate;
};

// A window that floats at the pop-up-menu level (101): above ordinary and
// panel windows. No code opens one yet; it is registered as the scene
// "Result" / "OCRWindow".
class OCRWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int popUpMenuWindowLevel = 101;

    explicit OCRWindow(const QRect &contentRect = {}, Qt::WindowFlags styleMask = Qt::Window,
                       QWidget *parent = nullptr);
    int level() const { return m_level; }

private:
    int m_level = 0;
};

} // namespace vtt
