/*
 * Builds and runs two white panels that ask before one item or all items are deleted. Both
 * constructors make the button, close button and text with the same helpers, stack them through
 * `layOut`, and route clicks to `onConfirm` and `onClose`. Neither panel deletes anything or
 * removes itself: each passes the answer to its weakly held delegate. The single-item panel needs
 * `setTrov` before a confirmation can reach the delegate. The all-items panel also waits for a
 * completion, showing a spinner meanwhile and an error text on failure.
 */
#include "result/NavigationConfirmations.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/ApplicationController.h"
#include "foundation/VantrelLocalization.h"
#include "platform/Images.h"
#include "platform/ProgressIndicator.h"
#include "ui/Fonts.h"
#include "ui/RoundedColoredButton.h"

namespace vtt {

namespace {

QString localized(const char *key, const char *defaultText)
{
    // The key is read as Latin-1 and so has to stay plain, while the default text is read as UTF-8
    // and may hold any character.
    return ApplicationController::localization().localized(QString::fromLatin1(key), QString::fromUtf8(defaultText));
}

const QColor kBlue(0, 147, 255);

RoundedColoredButton *makeConfirmButton(QWidget *parent, const QString &title)
{
    auto *button = new RoundedColoredButton(parent);
    button->setObjectName(QStringLiteral("confirmButton"));
    button->setText(title);
    // Both colours are set before `applyAppearance`, so that the call works with the new values.
    // Using one blue for both keeps the disabled colour equal to the normal one.
    button->bgColor = kBlue;
    button->disableColor = kBlue;
    button->applyAppearance();
    button->setFixedSize(160, 35);
    return button;
}

QPushButton *makeCloseButton(QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("closeButton"));
    button->setFlat(true);
    // Without a focus policy the button takes keyboard focus neither by Tab nor by a click.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(Images::named(QStringLiteral("close_confirmation")));
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(24, 24);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    button->setToolTip(localized("close_button", "Close"));
    return button;
}

QLabel *makeLabel(QWidget *parent, const QString &text, double points, const QColor &color)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), points));
    // A QLabel draws its text in the palette's WindowText colour, so changing a copy of the
    // palette and setting it back recolours this label alone.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The panel: the close button 20 points inside the top right corner, the
// question 20 points above the centred confirm button, and `below` under it.
void layOut(QWidget *panel, QPushButton *close, QLabel *label, QPushButton *confirm, QList<QWidget *> below)
{
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(20, 20, 20, 20);
    column->addWidget(close, 0, Qt::AlignRight | Qt::AlignTop);
    // This stretch and the one at the end share the spare height equally, which centres the
    // question and the buttons in the space under the close button.
    column->addStretch(1);
    column->addWidget(label);
    column->addSpacing(20);
    column->addWidget(confirm, 0, Qt::AlignHCenter);
    for (QWidget *widget : below) {
        // The spacer is an item of its own, so its 12 points stay in the column even while the
        // widget after it is hidden, as the spinner is at first.
        column->addSpacing(12);
        column->addWidget(widget, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
}

void paintWhite(QWidget *widget)
{
    QPainter painter(widget);
    painter.fillRect(widget->rect(), Qt::white);
}

} // namespace

// --- one item ---------------------------------------------------------------------------------

NavigationRemoveTrovOverlay::NavigationRemoveTrovOverlay(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("removeTrovConfirmation"));
    setAutoFillBackground(false);
    m_confirmButton = makeConfirmButton(this, localized("delete_trov", "Delete Trov"));
    m_closeButton = makeCloseButton(this);
    m_label = makeLabel(this, localized("delete_trov_confirmation", "Are you sure you want to delete this Trov?"), 17,
                        QColor(15, 15, 15));
    // The list of extra widgets is empty here, so the confirm button is the last widget in the
    // column.
    layOut(this, m_closeButton, m_label, m_confirmButton, {});
    connect(m_confirmButton, &QPushButton::clicked, this, [this] { onConfirm(); });
    connect(m_closeButton, &QPushButton::clicked, this, [this] { onClose(); });
}

QPushButton *NavigationRemoveTrovOverlay::confirmButton() const
{
    return m_confirmButton;
}

QString NavigationRemoveTrovOverlay::text() const
{
    return m_label->text();
}

void NavigationRemoveTrovOverlay::onConfirm()
{
    // Both buttons go off before the delegate is called, so a second click cannot ask for the same
    // delete again or close the panel in between.
    m_closeButton->setEnabled(false);
    m_confirmButton->setEnabled(false);
    if (m_trov)
        if (RemoveTrovConfirmationViewDelegate *delegate = m_delegate.get())
            delegate->confirmRemoveTrov(*m_trov);
}

void NavigationRemoveTrovOverlay::onClose()
{
    if (RemoveTrovConfirmationViewDelegate *delegate = m_delegate.get())
        delegate->closeRemoveTrovConfirmation();
}

void NavigationRemoveTrovOverlay::paintEvent(QPaintEvent *)
{
    paintWhite(this);
}

void NavigationRemoveTrovOverlay::mousePressEvent(QMouseEvent *event)
{
    // An ignored mouse event would travel on to the parent widget; accepting it ends it at the
    // panel. The release is accepted for the same reason.
    event->accept();
}

void NavigationRemoveTrovOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

// --- all items ---------------------------------------------------------------------------------

NavigationRemoveAllTrovsOverlay::NavigationRemoveAllTrovsOverlay(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("removeAllTrovsConfirmation"));
    m_confirmButton = makeConfirmButton(this, localized("placeholder_value", "Delete All Trovs"));
    m_closeButton = makeCloseButton(this);
    m_label = makeLabel(this, localized("placeholder_value", "Are your sure you want to delete all of your Trovs?"), 17,
                        QColor(15, 15, 15));
    m_spinner = new ProgressIndicator(this);
    m_spinner->setStyle(ProgressIndicator::Style::spinning);
    m_spinner->setControlSize(ProgressIndicator::ControlSize::small);
    m_spinner->setFixedSize(16, 16);
    // The spinner is hidden from the start and `onConfirm` shows it.
    m_spinner->hide(); // shown while it turns
    // The error label starts empty but is already in the layout, so a failure only has to set its
    // text.
    m_errorLabel = makeLabel(this, QString(), 15, QColor(198, 58, 66));
    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    layOut(this, m_closeButton, m_label, m_confirmButton, {m_spinner, m_errorLabel});
    connect(m_confirmButton, &QPushButton::clicked, this, [this] { onConfirm(); });
    connect(m_closeButton, &QPushButton::clicked, this, [this] { onClose(); });
}

QPushButton *NavigationRemoveAllTrovsOverlay::confirmButton() const
{
    return m_confirmButton;
}

QString NavigationRemoveAllTrovsOverlay::errorText() const
{
    return m_errorLabel->text();
}

bool NavigationRemoveAllTrovsOverlay::isDeleting() const
{
    // The spinner doubles as the state: `onConfirm` starts it and the completion stops it, so
    // there is no separate flag to keep in step.
    return m_spinner->isAnimating();
}

void NavigationRemoveAllTrovsOverlay::onConfirm()
{
    m_spinner->show();
    m_spinner->startAnimation();
    m_closeButton->setEnabled(false);
    m_confirmButton->setEnabled(false);
    // The message of an earlier failed attempt goes away as soon as the user tries again.
    m_errorLabel->clear();
    RemoveAllTrovsConfirmationViewDelegate *delegate = m_delegate.get();
    if (!delegate)
        return;
    // The completion may run after the panel has been destroyed. The QPointer turns null then,
    // where a captured `this` would dangle.
    const QPointer<NavigationRemoveAllTrovsOverlay> weakSelf(this);
    delegate->confirmRemoveAllTrovs([weakSelf](const std::optional<Error> &error) {
        if (!weakSelf)
            return;
        // The controls are restored for both outcomes, before the error is looked at, so that
        // after a failure the panel can be confirmed again or closed.
        weakSelf->m_closeButton->setEnabled(true);
        weakSelf->m_confirmButton->setEnabled(true);
        weakSelf->m_spinner->stopAnimation();
        weakSelf->m_spinner->hide();
        if (error) {
            // Every error gives the same fixed text; its details are not shown. The early return
            // keeps the panel open so the text can be read.
            weakSelf->m_errorLabel->setText(QString::fromLatin1(kFailureText));
            return;
        }
        // The delegate is fetched again because it may have changed or gone while the delete ran.
        // Closing comes last, since the delegate may remove the panel in that call and nothing may
        // touch the panel after it.
        if (RemoveAllTrovsConfirmationViewDelegate *owner = weakSelf->m_delegate.get())
            owner->closeRemoveAllTrovsConfirmation();
    });
}

void NavigationRemoveAllTrovsOverlay::onClose()
{
    if (RemoveAllTrovsConfirmationViewDelegate *delegate = m_delegate.get())
        delegate->closeRemoveAllTrovsConfirmation();
}

void NavigationRemoveAllTrovsOverlay::paintEvent(QPaintEvent *)
{
    paintWhite(this);
}

void NavigationRemoveAllTrovsOverlay::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void NavigationRemoveAllTrovsOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

} // namespace vtt
