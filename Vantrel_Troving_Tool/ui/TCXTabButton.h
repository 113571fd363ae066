#pragma once

#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "ui/TCXStyle.h"
#include "ui/TCXTypes.h"

namespace vtt {

class TCXTabButton;

// Shows one image inside its rectangle, centred, scaled down proportionally
// when it is larger and never scaled up.
class TCXImageView : public QWidget {
public:
    explicit TCXImageView(QWidget *parent = nullptr);
    void setImage(const QImage &image);
    QImage image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};

// The state and drawing of one tab: title, on/off state (on = selected),
// enabled flag (disabled = the tab cannot be selected), the item it stands
// for, its menu, its place in the strip and its style. Every look comes from
// the style.
class TCXTabButtonCell {
public:
    explicit TCXTabButtonCell(const QString &title = {});

    // Title, position, state, highlight and the alternative-icon flag; no
    // style, item or menu.
    std::unique_ptr<TCXTabButtonCell> copy() const;

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    bool isOn() const { return m_on; }
    void setOn(bool on);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; }

    QVariant representedObject() const { return m_representedObject; }
    void setRepresentedObject(const QVariant &object) { m_representedObject = object; }
    // Not owned: the menu belongs to whoever made it.
    QMenu *menu() const { return m_menu; }
    void setMenu(QMenu *menu);

    bool hasTitleAlternativeIcon() const { return m_hasTitleAlternativeIcon; }
    void setHasTitleAlternativeIcon(bool has) { m_hasTitleAlternativeIcon = has; }
    TCXTabPosition buttonPosition() const { return m_buttonPosition; }
    void setButtonPosition(TCXTabPosition position);
    TCXStylePtr style() const { return m_style; }
    void setStyle(TCXStylePtr style) { m_style = std::move(style); }

    // The button the cell sits in; set by the button.
    TCXTabButton *controlView() const { return m_controlView; }
    void setControlView(TCXTabButton *view) { m_controlView = view; }

    TCXTabSelectionState selectionState() const { return tabSelectionState(m_enabled, m_on); }
    TCXAttributedTitle attributedTitle() const;
    // (available width, whether the title plus 10 points fits into it).
    std::pair<double, bool> measureTitleFit(const QRectF &bounds) const;
    QRectF titleRectForBounds(const QRectF &bounds) const;
    // Where the pull-down arrow goes in `frame`.
    QRectF pullDownArrowRect(const QRectF &frame) const;
    bool hasMenuItems() const;

    void drawWithFrame(QPainter &painter, const QRectF &frame) const;
    QRectF drawTitle(QPainter &painter, const TCXAttributedTitle &title, const QRectF &frame) const;
    QSizeF cellSizeForBounds(const QRectF &bounds) const;

    // The pull-down arrow, dark grey, made anew on every call.
    static QImage pullDownImage();

private:
    void redisplay() const;

    QString m_title;
    bool m_on = false;
    bool m_enabled = true;
    bool m_highlighted = false;
    bool m_editable = false;
    QVariant m_representedObject;
    QPointer<QMenu> m_menu;
    bool m_hasTitleAlternativeIcon = false;
    TCXTabPosition m_buttonPosition = TCXTabPosition::middle;
    TCXStylePtr m_style;
    TCXTabButton *m_controlView = nullptr;
};

// The press that is being handled while a tab button sends its action.
struct TCXMouseDown {
    QPointF globalPosition;
    int clickCount = 1;
};

// One tab of the strip. It sends its action when the left button goes down
// on it (a press on the pull-down arrow opens the menu instead), beeps when
// it is disabled, redraws on hover, shows a leading icon and, when the title
// does not fit, an alternative title icon in its place and the title as tool
// tip. Assistive technology reads it as a page tab named by its title.
class TCXTabButton : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void(TCXTabButton *)>;

    explicit TCXTabButton(QWidget *parent = nullptr);
    // The strip's constructor: index, item, action and style.
    TCXTabButton(qsizetype index, const QVariant &item, Action action, TCXStylePtr style, QWidget *parent = nullptr);
    ~TCXTabButton() override;

    // Same frame, a copy of the cell, then icon, style, alternative icon,
    // state and index. Parentless.
    std::unique_ptr<TCXTabButton> copy() const;

    TCXTabButtonCell *cell() const { return m_cell.get(); }
    void setCell(std::unique_ptr<TCXTabButtonCell> cell);

    QString title() const;
    void setTitle(const QString &title);
    bool isOn() const;
    void setOn(bool on);
    // The control's enabled flag, kept apart from QWidget's, so that a
    // disabled tab still hears the click it beeps at.
    bool isTabEnabled() const;
    void setTabEnabled(bool enabled);

    QVariant item() const;
    void setItem(const QVariant &item);
    QVariant tabItem() const { return item(); }
    void setTabItem(const QVariant &item) { setItem(item); }
    std::optional<TCXTabPosition> buttonPosition() const;
    void setButtonPosition(TCXTabPosition position);
    bool editable() const;
    void setEditable(bool editable);
    QMenu *menu() const;
    void setMenu(QMenu *menu);

    TCXStylePtr style() const { return m_style; }
    void setStyle(TCXStylePtr style);
    std::optional<qsizetype> index() const { return m_index; }
    void setIndex(std::optional<qsizetype> index) { m_index = index; }
    std::optional<QImage> icon() const { return m_icon; }
    void setIcon(std::optional<QImage> icon);
    std::optional<QImage> alternativeTitleIcon() const { return m_alternativeTitleIcon; }
    void setAlternativeTitleIcon(std::optional<QImage> icon);
    TCXImageView *iconView() const { return m_iconView; }
    TCXImageView *alternativeTitleIconView() const { return m_alternativeTitleIconView; }

    void setAction(Action action) { m_action = std::move(action); }

    // Stacking order among the strip's buttons: higher is drawn above.
    double zPosition() const { return m_zPosition; }
    void setZPosition(double z) { m_zPosition = z; }

    // The press being handled while the action runs, empty otherwise.
    static std::optional<TCXMouseDown> currentMouseDown();

    // Places the icon views and decides between title and alternative icon.
    void refreshLayout();
    // Chooses the tab as Space does (a beep when it cannot be chosen); for
    // the keyboard and assistive technology.
    void press();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Space sends the action, as a press does (Tab reaches the tab, a click
    // leaves the keyboard where it is); the focus ring shows while it has it.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void press(QMouseEvent *event, int clickCount);
    void updateIconView(TCXImageView *&view, const std::optional<QImage> &icon);
    QImage shownIcon(const QImage &icon, const QRectF &frame) const;

    std::unique_ptr<TCXTabButtonCell> m_cell;
    TCXImageView *m_iconView = nullptr;
    TCXImageView *m_alternativeTitleIconView = nullptr;
    TCXStylePtr m_style;
    std::optional<qsizetype> m_index;
    std::optional<QImage> m_icon;
    std::optional<QImage> m_alternativeTitleIcon;
    Action m_action;
    double m_zPosition = 0;
};

} // namespace vtt
