/*
 * Builds two white overlays that ask before one item or all items are deleted, and the functions
 * that put them on a host widget or take them away. Presenting removes an older overlay of that
 * kind, fills in the new one, then pins it to the host's size and shows it, which moves the
 * keyboard focus into it. The answers go to a delegate: the single question hands over its item
 * and waits to be removed, while the question for all items passes a completion callback that ends
 * its spinner and either shows an error or asks the delegate to close it.
 */
#include "library/RemoveTrovConfirmationView.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/VantrelLocalization.h"
#include "platform/Images.h"
#include "platform/ProgressIndicator.h"
#include "ui/FocusRing.h"
#include "ui/Fonts.h"
#include "ui/RoundedColoredButton.h"
#include "ui/TintColor.h"

namespace vtt {

namespace {

const QColor confirmBlue(0, 147, 255);

QString localized(const QString &key, const QString &english)
{
    return ApplicationController::localization().localized(key, english);
}

// The button's fixed 160 by 35 size is what layOutCommon reads to centre it and to place the rest
// around it.
RoundedColoredButton *makeConfirmButton(QWidget *parent, const QString &title)
{
    auto *button = new RoundedColoredButton(parent);
    button->setText(title);
    button->bgColor = confirmBlue;
    // The same blue serves while the button is disabled, so it does not change colour when a
    // deletion starts. Both colours are assigned before applyAppearance is called.
    button->disableColor = confirmBlue;
    button->applyAppearance();
    button->setFixedSize(160, 35);
    // Return presses it as Space does while it has the keyboard.
    button->setAutoDefault(true);
    return button;
}

FocusRingButton *makeCloseButton(QWidget *parent)
{
    auto *button = new FocusRingButton(parent);
    button->setIcon(Images::named(QStringLiteral("close_confirmation")));
    const QSize natural = Images::naturalSize(QStringLiteral("close_confirmation"));
    // Without a valid natural size the icon counts as 16 by 16, which makes the button 28 by 28
    // once the 12 extra pixels are added.
    button->setIconSize(natural.isValid() ? natural : QSize(16, 16));
    button->setFlat(true);
    button->setAutoDefault(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;padding:0;}"));
    button->setToolTip(localized(QStringLiteral("close_button"), QStringLiteral("Close")));
    // Room around the image for the focus ring.
    button->resize(button->iconSize() + QSize(12, 12));
    return button;
}

QLabel *makeLabel(QWidget *parent, const QString &text, int points, const QColor &colour)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), points));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Window, Qt::white);
    label->setPalette(palette);
    // The label fills its own rectangle with the white Window colour set above, so it is opaque.
    label->setAutoFillBackground(true);
    return label;
}

// Places the confirm button in the middle, the question above it and the
// close button in the top right corner; gives the confirm button's frame.
QRect layOutCommon(QWidget *view, QWidget *confirm, QWidget *close, QLabel *label)
{
    const QSize size = confirm->size();
    // In a 720 by 400 view the 160 by 35 button lands at x = 280, y = 182 (365 / 2 rounded down).
    // A 28 pixel wide close button then goes to x = 676, and a label 22 pixels high gets its top
    // at 182 - 20 - 22 = 140.
    const QRect confirmFrame(QPoint((view->width() - size.width()) / 2, (view->height() - size.height()) / 2), size);
    confirm->setGeometry(confirmFrame);
    close->move(view->width() - 16 - close->width(), 16);
    // The wrapped height for the full view width is preferred, so a narrow host gives a taller
    // label that grows upwards from its gap of 20 pixels. The size hint is used only if no
    // positive height comes back.
    const int labelHeight = label->heightForWidth(view->width()) > 0 ? label->heightForWidth(view->width())
                                                                     : label->sizeHint().height();
    label->setGeometry(0, confirmFrame.top() - 20 - labelHeight, view->width(), labelHeight);
    return confirmFrame;
}

// Keeps an overlay over the whole of its host.
class PinToEdges final : public QObject {
public:
    // The filter is a child of the overlay and so dies with it; Qt then drops it from the host by
    // itself. The first geometry is set here because the host may not resize for a long time.
    PinToEdges(QWidget *overlay, QWidget *host) : QObject(overlay), m_overlay(overlay)
    {
        host->installEventFilter(this);
        overlay->setGeometry(host->rect());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && m_overlay)
            m_overlay->setGeometry(static_cast<QWidget *>(watched)->rect());
        // Returning false lets the host and other filters still see the resize.
        return false;
    }

private:
    QPointer<QWidget> m_overlay;
};

// Hides and deletes the overlays of one kind that sit directly on the host; those on nested
// widgets stay. A null host is accepted and does nothing.
template <typename View>
void dismiss(QWidget *host)
{
    if (!host)
        return;
    for (View *view : host->findChildren<View *>(Qt::FindDirectChildrenOnly)) {
        // Hiding comes first because it takes effect at once and runs hideEvent, which returns the
        // focus. The deletion waits for the event loop, since this call can come from a click
        // handler of the very view being removed.
        view->hide();
        view->deleteLater();
    }
}

// The host must not be null here, as the filter is installed on it and its rectangle is read.
template <typename View>
void pin(View *view, QWidget *host)
{
    view->setParent(host);
    new PinToEdges(view, host);
    // A hidden widget gets its resize event only when it is shown, so the subviews are placed by
    // hand once the size is known. Showing then triggers showEvent, which needs the buttons in
    // place.
    view->layOut();
    view->show();
    view->raise();
}

} // namespace

// --- what both share ------------------------------------------------------------------------

ConfirmationOverlay::ConfirmationOverlay(QWidget *parent) : QWidget(parent) {}

// QWidget ignores a mouse press by default, which would pass it on to the host; accepting it stops
// it here.
void ConfirmationOverlay::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void ConfirmationOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void ConfirmationOverlay::paintEvent(QPaintEvent *)
{
    // The whole area is painted white so that the host's content does not show through around the
    // subviews.
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

// Remembers the widget that had the focus, unless it is inside the overlay, and then takes the
// keyboard. The focus goes to the close button, so a stray Return closes the question rather than
// confirming it.
void ConfirmationOverlay::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (QWidget *focus = window()->focusWidget(); focus && !isAncestorOf(focus))
        m_focusBefore = focus;
    // The question is answered with the keys: where the keyboard is shows.
    window()->setAttribute(Qt::WA_KeyboardFocusChange);
    if (m_closeButton && m_closeButton->isEnabled())
        m_closeButton->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void ConfirmationOverlay::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The keyboard goes back where it was (the list its arrows walk).
    const QWidget *focus = window()->focusWidget();
    // The focus is returned only if the old widget still exists and is visible, and only if
    // nothing outside the overlay has taken the focus meanwhile. Otherwise this would steal it
    // from the widget the user moved to.
    if (m_focusBefore && m_focusBefore->isVisible() && (!focus || focus == this || isAncestorOf(focus)))
        m_focusBefore->setFocus(Qt::OtherFocusReason);
}

void ConfirmationOverlay::keyPressEvent(QKeyEvent *event)
{
    // The question keeps its keys: none goes on to the window, whose
    // Escape would close it with the question still open.
    event->accept();
    // Escape counts only without modifiers and only while the close button is enabled, so it
    // cannot close the question during a running deletion.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && m_closeButton
        && m_closeButton->isEnabled())
        onClose();
}

// Qt also comes here when the focused button is disabled. On confirming, the focus can thus move
// from one button to the other and finally to the overlay itself, and never out to the host.
bool ConfirmationOverlay::focusNextPrevChild(bool next)
{
    QList<QWidget *> ring;
    for (QWidget *button : {static_cast<QWidget *>(m_closeButton), static_cast<QWidget *>(m_confirmButton)})
        if (button && button->isEnabled() && button->isVisible())
            ring.append(button);
    if (ring.isEmpty()) {
        // Both answers are off while the deletion runs: the view itself keeps the keyboard.
        setFocus(Qt::OtherFocusReason);
        // True tells Qt that the focus move is done, so it does not look for another widget.
        return true;
    }
    const qsizetype at = ring.indexOf(window()->focusWidget());
    const qsizetype count = ring.size();
    // Going back adds count - 1 instead of subtracting 1, which keeps the index from becoming
    // negative: with two buttons, Shift+Tab on index 0 gives (0 + 1) % 2 = 1. If the focus is on
    // neither button, Tab starts at the first and Shift+Tab at the last.
    const qsizetype to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    ring.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// --- one item -----------------------------------------------------------------------------

RemoveTrovConfirmationView::RemoveTrovConfirmationView(QWidget *parent) : ConfirmationOverlay(parent)
{
    m_errorLabel = new QLabel(this);
    m_errorLabel->hide();
    m_confirmButton = makeConfirmButton(this, localized(QStringLiteral("delete_trov"), QStringLiteral("Delete Trov")));
    connect(m_confirmButton, &QPushButton::clicked, this, [this] { onConfirm(); });
    m_closeButton = makeCloseButton(this);
    connect(m_closeButton, &QPushButton::clicked, this, [this] { onClose(); });
    m_label = makeLabel(this,
                        localized(QStringLiteral("delete_trov_confirmation"),
                                  QStringLiteral("Are you sure you want to delete this Trov?")),
                        17, QColor(15, 15, 15));
    resize(parent ? parent->size() : QSize(720, 400));
}

RemoveTrovConfirmationView::~RemoveTrovConfirmationView()
{
    AppLogger::log(QStringLiteral("deinit RemoveTrovConfirmationView"), AppLogger::LIFECYCLE);
}

// Both buttons go off before the delegate is called, so a second click or Escape cannot answer
// again. After a successful hand-over they stay off, because the delegate is expected to remove
// the view.
void RemoveTrovConfirmationView::onConfirm()
{
    m_closeButton->setEnabled(false);
    m_confirmButton->setEnabled(false);
    m_errorLabel->clear();
    RemoveTrovConfirmationViewDelegate *target = m_delegate.get();
    if (trov && target) {
        target->confirmRemoveTrov(*trov);
        return;
    }
    // Nobody to hand the item to: the view stays usable.
    m_closeButton->setEnabled(true);
    m_confirmButton->setEnabled(true);
}

void RemoveTrovConfirmationView::onClose()
{
    // Closing only reports to the delegate; the view does not hide itself. Without a delegate
    // nothing happens.
    if (RemoveTrovConfirmationViewDelegate *target = m_delegate.get())
        target->closeRemoveTrovConfirmation();
}

void RemoveTrovConfirmationView::resizeEvent(QResizeEvent *)
{
    layOut();
}

void RemoveTrovConfirmationView::layOut()
{
    layOutCommon(this, m_confirmButton, m_closeButton, m_label);
}


// --- all items ------------------------------------------------------------------------------

RemoveAllTrovsConfirmationView::RemoveAllTrovsConfirmationView(QWidget *parent) : ConfirmationOverlay(parent)
{
    const QString placeholderKey = VantrelLocalization::placeholderKey;
    m_confirmButton = makeConfirmButton(this, localized(placeholderKey, QStringLiteral("Delete All Trovs")));
    connect(m_confirmButton, &QPushButton::clicked, this, [this] { onConfirm(); });
    m_closeButton = makeCloseButton(this);
    connect(m_closeButton, &QPushButton::clicked, this, [this] { onClose(); });
    m_label = makeLabel(this,
                        localized(placeholderKey, QStringLiteral("Are your sure you want to delete all of your Trovs?")),
                        17, QColor(15, 15, 15));
    // The spinner stays hidden until onConfirm starts it, and finish hides it again.
    m_spinner = new ProgressIndicator(this);
    m_spinner->setStyle(ProgressIndicator::Style::spinning);
    m_spinner->setControlSize(ProgressIndicator::ControlSize::small);
    applyTintColor(confirmBlue, m_spinner);
    m_spinner->hide();
    m_errorLabel = makeLabel(this, QString(), 15, QColor(198, 58, 66));
    resize(parent ? parent->size() : QSize(720, 400));
}

RemoveAllTrovsConfirmationView::~RemoveAllTrovsConfirmationView()
{
    AppLogger::log(QStringLiteral("deinit RemoveAllTrovsConfirmationView"), AppLogger::LIFECYCLE);
}

// Switches to the busy state and clears an earlier error before asking the delegate, so a retry
// after a failure starts fresh. Every path out of that state goes through finish.
void RemoveAllTrovsConfirmationView::onConfirm()
{
    m_spinner->show();
    m_spinner->startAnimation();
    m_closeButton->setEnabled(false);
    m_confirmButton->setEnabled(false);
    m_errorLabel->clear();
    RemoveAllTrovsConfirmationViewDelegate *target = m_delegate.get();
    // The answer may arrive after the overlay has been deleted, so the callback holds it weakly
    // and does nothing if it is gone.
    QPointer<RemoveAllTrovsConfirmationView> self(this);
    if (!target) {
        finish(Error{}); // nobody deletes: never a silent, endless spinner
        return;
    }
    target->confirmRemoveAllTrovs([self](const std::optional<Error> &error) {
        if (self)
            self->finish(error);
    });
}

// Ends the busy state for success and failure alike. With an error the view stays open and can be
// confirmed again; without one the delegate is asked to close it.
void RemoveAllTrovsConfirmationView::finish(const std::optional<Error> &error)
{
    m_closeButton->setEnabled(true);
    m_confirmButton->setEnabled(true);
    m_spinner->stopAnimation();
    m_spinner->hide();
    if (error) {
        // The user sees one fixed text whatever the error was; its details are not used here.
        m_errorLabel->setText(failureText);
        return;
    }
    if (RemoveAllTrovsConfirmationViewDelegate *target = m_delegate.get())
        target->closeRemoveAllTrovsConfirmation();
}

void RemoveAllTrovsConfirmationView::onClose()
{
    if (RemoveAllTrovsConfirmationViewDelegate *target = m_delegate.get())
        target->closeRemoveAllTrovsConfirmation();
}

void RemoveAllTrovsConfirmationView::resizeEvent(QResizeEvent *)
{
    layOut();
}

void RemoveAllTrovsConfirmationView::layOut()
{
    const QRect confirm = layOutCommon(this, m_confirmButton, m_closeButton, m_label);
    const QSize spin = m_spinner->sizeHint();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. With the button at y =
    // 182 and 35 high, bottom() is 216, so the spinner starts at 237 and the error text at 257.
    m_spinner->setGeometry(QRect(QPoint((width() - spin.width()) / 2, confirm.bottom() + 1 + 20), spin));
    const int errorHeight = m_errorLabel->sizeHint().height();
    m_errorLabel->setGeometry(0, confirm.bottom() + 1 + 40, width(), errorHeight);
}


// --- presenting -------------------------------------------------------------------------------

RemoveTrovConfirmationView *presentRemoveTrovConfirmation(QWidget *host, const Trov &trov,
                                                          RemoveTrovConfirmationViewDelegate *delegate)
{
    // Removing the old overlay first also gives the focus back, so the new one remembers the
    // host's widget and not a button that is about to be deleted.
    dismiss<RemoveTrovConfirmationView>(host);
    auto *view = new RemoveTrovConfirmationView(host);
    view->trov = trov;
    view->setDelegate(delegate);
    // The item and the delegate are set before this call, because the view can be answered as soon
    // as it is shown.
    pin(view, host);
    return view;
}

RemoveAllTrovsConfirmationView *presentRemoveAllTrovsConfirmation(QWidget *host,
                                                                  RemoveAllTrovsConfirmationViewDelegate *delegate)
{
    // The same order as for one item: the old overlay goes, the delegate is set, and only then is
    // the new view shown.
    dismiss<RemoveAllTrovsConfirmationView>(host);
    auto *view = new RemoveAllTrovsConfirmationView(host);
    view->setDelegate(delegate);
    pin(view, host);
    return view;
}

void dismissRemoveTrovConfirmation(QWidget *host)
{
    dismiss<RemoveTrovConfirmationView>(host);
}

void dismissRemoveAllTrovsConfirmation(QWidget *host)
{
    dismiss<RemoveAllTrovsConfirmationView>(host);
}

} // namespace vtt
