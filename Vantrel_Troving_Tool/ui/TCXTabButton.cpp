/*
 * Draws one tab of a tab strip and turns mouse, keyboard and assistive presses into a single
 * action callback. The button owns a cell that holds the tab's state and asks the style for
 * colours, title rectangle and background, while icons are child widgets painting above the cell.
 * Cell setters that affect the look call back into the button, which lays out the icons again,
 * renews its size hint and repaints. Layout and painting share one title measurement, so title and
 * alternative icon agree on which is shown. Until a style is set, the button neither paints, lays
 * out nor reacts to presses.
 */
#include "ui/TCXTabButton.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

#include "platform/Bundle.h"
#include "ui/FocusRing.h"

namespace vtt {

namespace {

// Shared by all buttons and filled just while a mouse press runs its action. A press from the
// keyboard or assistive technology leaves it empty, which lets an action tell the two apart.
std::optional<TCXMouseDown> g_currentMouseDown;

// Size in points, not pixels: an image of 16 x 10 pixels with a device pixel ratio of 2 measures 8
// x 5.
QSizeF pointSize(const QImage &image)
{
    return image.deviceIndependentSize();
}

// What assistive technology reads of a tab: a page tab named by its title,
// selected while it is the strip's chosen tab, unavailable while it cannot
// be chosen, and pressed as Space or a click presses it.
class TCXTabButtonAccessible final : public QAccessibleWidget {
public:
    explicit TCXTabButtonAccessible(TCXTabButton *button) : QAccessibleWidget(button, QAccessible::PageTab) {}

    QString text(QAccessible::Text kind) const override
    {
        // A name set explicitly on the widget wins over the tab's title, since the base class then
        // answers.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return button()->title();
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = button()->isOn();
        // The tab's own enabled flag lives in the cell and leaves the QWidget enabled, so the base
        // state alone would report a disabled tab as available.
        state.disabled = state.disabled || !button()->isTabEnabled();
        return state;
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString &name) override
    {
        if (name == pressAction())
            button()->press();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    // The cast holds because the constructor accepts nothing but a TCXTabButton.
    TCXTabButton *button() const { return static_cast<TCXTabButton *>(widget()); }
};

// Qt offers every object that needs an interface to the factory; returning null for other classes
// leaves them to the remaining factories. Qt takes ownership of the returned interface.
QAccessibleInterface *tabButtonAccessible(const QString &, QObject *object)
{
    if (auto *button = qobject_cast<TCXTabButton *>(object))
        return new TCXTabButtonAccessible(button);
    return nullptr;
}

// Both constructors call this, and the static initialiser makes sure the factory is registered
// once, however many tabs are made.
void installTabButtonAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(&tabButtonAccessible);
        return true;
    }();
    (void)installed;
}

// Tells assistive technology that a tab's name or selection changed.
void notifyTabButton(TCXTabButton *button, QAccessible::Event kind)
{
    if (!button || !QAccessible::isActive())
        return;
    if (kind == QAccessible::StateChanged) {
        QAccessible::State changed;
        changed.selected = true;
        // The event says which state flags changed, not their new values; a listener reads those
        // from state(), so the cell must already hold the new state.
        QAccessibleStateChangeEvent event(button, changed);
        QAccessible::updateAccessibility(&event);
        return;
    }
    QAccessibleEvent event(button, kind);
    QAccessible::updateAccessibility(&event);
}

} // namespace

// --- image view -------------------------------------------------------------

TCXImageView::TCXImageView(QWidget *parent) : QWidget(parent)
{
    // Icons lie above the button, so clicks on them have to fall through to it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TCXImageView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

// Works in points. An image of 32 x 16 in a 16 x 16 view is scaled to 16 x 8 and placed at y = 4;
// one of 8 x 8 keeps its size and sits at (4, 4).
void TCXImageView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    QSizeF size = pointSize(m_image);
    if (size.width() > width() || size.height() > height())
        size = size.scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
}

// --- cell -------------------------------------------------------------------

TCXTabButtonCell::TCXTabButtonCell(const QString &title) : m_title(title) {}

// Writes the fields directly, so nothing is redrawn or announced. The copy has no control view
// until a button adopts it through setCell, and its enabled and editable flags start at their
// defaults.
std::unique_ptr<TCXTabButtonCell> TCXTabButtonCell::copy() const
{
    auto cell = std::make_unique<TCXTabButtonCell>(m_title);
    cell->m_hasTitleAlternativeIcon = m_hasTitleAlternativeIcon;
    cell->m_buttonPosition = m_buttonPosition;
    cell->m_on = m_on;
    cell->m_highlighted = m_highlighted;
    return cell;
}

// Does nothing for a cell outside a button, so a cell can be prepared before it is handed over.
void TCXTabButtonCell::redisplay() const
{
    if (m_controlView) {
        m_controlView->refreshLayout();
        m_controlView->updateGeometry(); // the size hint follows the title and menu
        m_controlView->update();
    }
}

void TCXTabButtonCell::setTitle(const QString &title)
{
    // Compared before the assignment and announced after it, so listeners hear of real changes
    // only and read the new title when they ask. The layout is refreshed either way.
    const bool changed = title != m_title;
    m_title = title;
    redisplay();
    if (changed)
        notifyTabButton(m_controlView, QAccessible::NameChanged);
}

void TCXTabButtonCell::setOn(bool on)
{
    const bool changed = on != m_on;
    m_on = on;
    redisplay();
    if (changed)
        notifyTabButton(m_controlView, QAccessible::StateChanged);
}

void TCXTabButtonCell::setEnabled(bool enabled)
{
    m_enabled = enabled;
    redisplay();
}

void TCXTabButtonCell::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    redisplay();
}

void TCXTabButtonCell::setMenu(QMenu *menu)
{
    m_menu = menu;
    redisplay();
}

void TCXTabButtonCell::setButtonPosition(TCXTabPosition position)
{
    m_buttonPosition = position;
    redisplay();
}

bool TCXTabButtonCell::hasMenuItems() const
{
    // The menu is held by a QPointer, so one deleted by its owner reads as null here and counts as
    // having no items.
    return m_menu && !m_menu->actions().isEmpty();
}

// Dereferences the style, so a style must be set. The button's layout, size hint, painting and
// press handling check for it before they reach the measuring and drawing methods that rely on
// this.
TCXAttributedTitle TCXTabButtonCell::attributedTitle() const
{
    return m_style->tabButtonAttributedTitle(m_title, selectionState());
}

// The extra 10 points are breathing room: a title 60 wide needs 70, so an available width of 69
// counts as not fitting and 70 as fitting.
std::pair<double, bool> TCXTabButtonCell::measureTitleFit(const QRectF &bounds) const
{
    const double required = attributedTitle().size().width() + 10;
    const double available = titleRectForBounds(bounds).width();
    return {available, available >= required};
}

QRectF TCXTabButtonCell::titleRectForBounds(const QRectF &bounds) const
{
    const bool showingIcon = m_controlView && m_controlView->icon().has_value();
    QRectF rect = m_style->tabButtonTitleRect(attributedTitle(), bounds, showingIcon);
    // Keeps the title clear of the pull-down arrow: an arrow 8 wide takes 18 points off the
    // style's rectangle.
    if (hasMenuItems())
        rect.setWidth(rect.width() - (pointSize(pullDownImage()).width() + 10));
    return rect;
}

// Right-aligned with a margin of 8 and centred vertically. In a frame of 100 x 24 at the origin,
// an arrow of 8 x 5 lands at (84, 9.5). Drawing and click detection both use this rectangle, so
// they have to stay on the same frame.
QRectF TCXTabButtonCell::pullDownArrowRect(const QRectF &frame) const
{
    const QSizeF arrow = pointSize(pullDownImage());
    return QRectF(frame.x() + frame.width() - arrow.width() - 8, frame.y() + frame.height() / 2 - arrow.height() / 2,
                  arrow.width(), arrow.height());
}

void TCXTabButtonCell::drawWithFrame(QPainter &painter, const QRectF &frame) const
{
    // Save and restore keep the antialiasing hint and whatever the style changes on the painter
    // away from the title and arrow.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    m_style->drawTabButtonBackground(painter, frame, m_buttonPosition, m_on);
    painter.restore();

    // The title is left out only when it does not fit and an alternative icon stands in for it;
    // without such an icon it is drawn even in too little room. refreshLayout shows the icon by
    // the same measurement.
    if (measureTitleFit(frame).second || !m_hasTitleAlternativeIcon)
        drawTitle(painter, attributedTitle(), frame);

    if (hasMenuItems()) {
        const QImage arrow = pullDownImage();
        painter.drawImage(pullDownArrowRect(frame), arrow);
    }
}

QRectF TCXTabButtonCell::drawTitle(QPainter &painter, const TCXAttributedTitle &title, const QRectF &frame) const
{
    const QRectF rect = titleRectForBounds(frame);
    title.draw(painter, rect);
    return rect;
}

// The bounds play no part. The arrow's width counts twice: a title of 60 x 16 with an 8 x 5 arrow
// gives 60 + 16 + 36 = 112 by 16. Having a menu is enough to reserve the room, even while it has
// no entries.
QSizeF TCXTabButtonCell::cellSizeForBounds(const QRectF &) const
{
    const QSizeF title = attributedTitle().size();
    const QSizeF arrow = m_menu ? pointSize(pullDownImage()) : QSizeF(0, 0);
    return QSizeF(title.width() + 2 * arrow.width() + 36, std::max(title.height(), arrow.height()));
}

QImage TCXTabButtonCell::pullDownImage()
{
    const std::optional<QString> path = Bundle::main().path(QStringLiteral("TCXPullDownTemplate"),
                                                            QStringLiteral("svg"), QStringLiteral("images"));
    QSvgRenderer renderer;
    if (path)
        renderer.load(*path);
    // If the picture cannot be loaded, an empty 8 x 5 image results, so the layout and the
    // clickable area still have a size.
    const QSize size = renderer.isValid() ? renderer.defaultSize() : QSize(8, 5);
    // Drawn at twice the size, so the arrow stays sharp on high-density screens.
    const qreal ratio = 2.0;
    // Twice the pixels with a ratio of 2: a size of 8 x 5 becomes 16 x 10 pixels, yet painting
    // below still uses point coordinates.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (renderer.isValid())
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    // SourceAtop colours only where the arrow already has pixels and keeps their opacity, so the
    // fill tints the shape and leaves the background transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), TCXSystemColors::darkGray());
    painter.end();
    return image;
}

// --- button -----------------------------------------------------------------

TCXTabButton::TCXTabButton(QWidget *parent) : QWidget(parent)
{
    installTabButtonAccessibility();
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    setCell(std::make_unique<TCXTabButtonCell>(QString()));
}

// The button and its cell both hold the style: the member takes a copy before the parameter is
// moved into the cell.
TCXTabButton::TCXTabButton(qsizetype index, const QVariant &item, Action action, TCXStylePtr style, QWidget *parent)
    : QWidget(parent), m_style(style), m_index(index), m_action(std::move(action))
{
    installTabButtonAccessibility();
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    auto cell = std::make_unique<TCXTabButtonCell>(QString());
    cell->setRepresentedObject(item);
    // The cell's setStyle does not redraw, so the style goes in before setCell, whose
    // refreshLayout gives up on a cell without one.
    cell->setStyle(std::move(style));
    setCell(std::move(cell));
}

TCXTabButton::~TCXTabButton() = default;

// Destroys the previous cell, so pointers obtained from cell() become invalid. Null is accepted,
// which is why the accessors check for a cell. The control view is set before the layout because
// measuring the title asks the button whether it has an icon.
void TCXTabButton::setCell(std::unique_ptr<TCXTabButtonCell> cell)
{
    m_cell = std::move(cell);
    if (m_cell)
        m_cell->setControlView(this);
    refreshLayout();
    update();
}

// The cell goes first because the later setters forward to it, and setStyle supplies the style
// that the cell's own copy lacks. The action and z position are not carried over.
std::unique_ptr<TCXTabButton> TCXTabButton::copy() const
{
    auto button = std::make_unique<TCXTabButton>();
    button->setGeometry(geometry());
    button->setCell(m_cell ? m_cell->copy() : nullptr);
    button->setIcon(m_icon);
    button->setStyle(m_style);
    button->setAlternativeTitleIcon(m_alternativeTitleIcon);
    button->setOn(isOn());
    button->setIndex(m_index);
    return button;
}

QString TCXTabButton::title() const
{
    return m_cell ? m_cell->title() : QString();
}

void TCXTabButton::setTitle(const QString &title)
{
    if (m_cell)
        m_cell->setTitle(title);
}

bool TCXTabButton::isOn() const
{
    return m_cell && m_cell->isOn();
}

void TCXTabButton::setOn(bool on)
{
    if (m_cell)
        m_cell->setOn(on);
}

// A button without a cell reports itself enabled, although press() does nothing for it.
bool TCXTabButton::isTabEnabled() const
{
    return !m_cell || m_cell->isEnabled();
}

void TCXTabButton::setTabEnabled(bool enabled)
{
    if (m_cell)
        m_cell->setEnabled(enabled);
}

QVariant TCXTabButton::item() const
{
    return m_cell ? m_cell->representedObject() : QVariant();
}

void TCXTabButton::setItem(const QVariant &item)
{
    if (m_cell)
        m_cell->setRepresentedObject(item);
}

std::optional<TCXTabPosition> TCXTabButton::buttonPosition() const
{
    if (!m_cell)
        return std::nullopt;
    return m_cell->buttonPosition();
}

void TCXTabButton::setButtonPosition(TCXTabPosition position)
{
    if (m_cell)
        m_cell->setButtonPosition(position);
}

bool TCXTabButton::editable() const
{
    return m_cell && m_cell->isEditable();
}

void TCXTabButton::setEditable(bool editable)
{
    if (m_cell)
        m_cell->setEditable(editable);
}

QMenu *TCXTabButton::menu() const
{
    return m_cell ? m_cell->menu() : nullptr;
}

void TCXTabButton::setMenu(QMenu *menu)
{
    if (m_cell)
        m_cell->setMenu(menu);
}

void TCXTabButton::setStyle(TCXStylePtr style)
{
    m_style = style;
    if (m_cell)
        m_cell->setStyle(std::move(style));
    refreshLayout();
    update();
}

// Keeps a view in existence exactly while its icon has a value. Takes the pointer by reference, so
// the caller's member is set or cleared. Callers must store the icon first, because refreshLayout
// dereferences that member whenever the view exists.
void TCXTabButton::updateIconView(TCXImageView *&view, const std::optional<QImage> &icon)
{
    if (icon && !view) {
        view = new TCXImageView(this);
        view->setGeometry(0, 0, 0, 0);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        view->show();
    } else if (!icon && view) {
        delete view;
        view = nullptr;
    }
    if (view)
        view->setImage(*icon);
    refreshLayout();
    update();
}

void TCXTabButton::setIcon(std::optional<QImage> icon)
{
    m_icon = std::move(icon);
    updateIconView(m_iconView, m_icon);
}

void TCXTabButton::setAlternativeTitleIcon(std::optional<QImage> icon)
{
    m_alternativeTitleIcon = std::move(icon);
    // Lets drawWithFrame know that it may leave out a title that does not fit.
    if (m_cell)
        m_cell->setHasTitleAlternativeIcon(m_alternativeTitleIcon.has_value());
    updateIconView(m_alternativeTitleIconView, m_alternativeTitleIcon);
}

// An icon of 64 x 64 pixels at ratio 1, in a 16 x 16 frame on a screen of scale 1, gets the ratio
// 64 / 16 = 4 and so measures 16 points with all its pixels kept. On a screen of scale 2, one of
// 24 x 24 stays below the limit of 32 and is returned unchanged; TCXImageView then scales it when
// painting. The width check also prevents a division by zero.
QImage TCXTabButton::shownIcon(const QImage &icon, const QRectF &frame) const
{
    const double scale = devicePixelRatioF();
    if (frame.width() <= 0 || pointSize(icon).width() <= frame.height() * scale)
        return icon;
    // An oversized icon keeps its whole bitmap but is shown at the frame's size.
    QImage shown = icon;
    shown.setDevicePixelRatio(icon.width() / frame.width());
    return shown;
}

// Must run again after any change to size, title, style, menu or icons, as each can alter the fit.
// The setters and resizeEvent see to that.
void TCXTabButton::refreshLayout()
{
    if (!m_cell || !m_cell->style() || !m_style)
        return;
    const TCXIconFrames frames = m_style->tabButtonIconFrames(QRectF(geometry()));
    if (m_iconView) {
        m_iconView->setGeometry(frames.iconFrame.toRect());
        // Starts from the stored icon, not from the view's image, so each layout derives the ratio
        // afresh for the current frame.
        m_iconView->setImage(shownIcon(*m_icon, frames.iconFrame));
    }
    if (m_alternativeTitleIconView) {
        m_alternativeTitleIconView->setGeometry(frames.alternativeTitleIconFrame.toRect());
        m_alternativeTitleIconView->setImage(shownIcon(*m_alternativeTitleIcon, frames.alternativeTitleIconFrame));
    }
    const bool fits = m_cell->measureTitleFit(QRectF(rect())).second;
    // The alternative icon and the tool tip appear together, when the title does not fit;
    // otherwise the tool tip is cleared.
    if (m_alternativeTitleIconView)
        m_alternativeTitleIconView->setHidden(fits);
    setToolTip(fits ? QString() : title());
}

QSize TCXTabButton::sizeHint() const
{
    if (!m_cell || !m_cell->style())
        return QWidget::sizeHint();
    return m_cell->cellSizeForBounds(QRectF(rect())).toSize();
}

std::optional<TCXMouseDown> TCXTabButton::currentMouseDown()
{
    return g_currentMouseDown;
}

void TCXTabButton::paintEvent(QPaintEvent *)
{
    if (!m_cell || !m_cell->style())
        return;
    QPainter painter(this);
    m_cell->drawWithFrame(painter, QRectF(rect()));
    // Painted after the cell so that the background does not cover it. It is inset by 2 on the
    // left, top and right but reaches the bottom edge: in a tab of 100 x 24 it spans x 2 to 98 and
    // y 2 to 24.
    if (showsFocusRing(*this))
        paintFocusRing(painter, QRectF(rect()).adjusted(2, 2, -2, 0), 6);
}

void TCXTabButton::keyPressEvent(QKeyEvent *event)
{
    // Space chooses the tab with the keyboard, as a click does.
    if (event->key() != Qt::Key_Space || event->modifiers() != Qt::NoModifier || !m_cell || !m_cell->style()) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // Auto-repeat is swallowed, so holding Space down sends the action once.
    if (!event->isAutoRepeat())
        press();
}

// Takes the same enabled check and action as a click, but sets neither the highlight nor the
// current mouse down. The action comes last, so nothing here touches the button afterwards.
void TCXTabButton::press()
{
    if (!m_cell || !m_cell->style())
        return;
    if (!m_cell->isEnabled()) {
        QApplication::beep();
        return;
    }
    if (m_action)
        m_action(this);
}


void TCXTabButton::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width can change whether the title fits, and the icon frames depend on the button's
    // geometry.
    refreshLayout();
}

void TCXTabButton::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    update();
}

void TCXTabButton::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    update();
}

// A press that is not handled is ignored, so it travels on to the parent widget. The arrow is
// tested before the enabled flag, so the menu of a disabled tab still opens, and opening it does
// not send the action.
void TCXTabButton::press(QMouseEvent *event, int clickCount)
{
    if (event->button() != Qt::LeftButton || !m_cell || !m_cell->style()) {
        event->ignore();
        return;
    }
    event->accept();
    if (m_cell->hasMenuItems()) {
        const QRectF arrow = m_cell->pullDownArrowRect(QRectF(rect()));
        if (arrow.contains(event->position())) {
            QMenu *menu = m_cell->menu();
            // The middle of the arrow's bottom edge: an arrow of 8 x 5 at (84, 9.5) gives (88, 15)
            // after rounding.
            const QPoint anchor(qRound(arrow.x() + arrow.width() / 2), qRound(arrow.y() + arrow.height()));
            const QList<QAction *> actions = menu->actions();
            // popup returns at once instead of waiting for a choice, and it places the menu so
            // that the first entry lies at the anchor.
            menu->popup(mapToGlobal(anchor), actions.isEmpty() ? nullptr : actions.first());
            return;
        }
    }
    if (m_cell->isEnabled()) {
        m_cell->setHighlighted(true);
        // The action may start a title edit or a drag of this button.
        QPointer<TCXTabButton> self(this);
        // Set before the action, which can read the position and click count through
        // currentMouseDown().
        g_currentMouseDown = TCXMouseDown{event->globalPosition(), clickCount};
        if (m_action)
            m_action(this);
        // Cleared before the check on the button, so the record does not outlive the press even if
        // the action deleted the button.
        g_currentMouseDown.reset();
        if (!self)
            return;
    } else {
        QApplication::beep();
    }
}

void TCXTabButton::mousePressEvent(QMouseEvent *event)
{
    press(event, 1);
}

// Qt delivers the second press of a double click here instead of to mousePressEvent, so an enabled
// tab's action runs twice: first with a click count of 1, then with 2.
void TCXTabButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    press(event, 2);
}

void TCXTabButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Ends the highlight set by the press; the check spares a layout and repaint when there was
    // none, as after a click that opened the menu.
    if (m_cell && m_cell->isHighlighted())
        m_cell->setHighlighted(false);
    QWidget::mouseReleaseEvent(event);
}

} // namespace vtt
