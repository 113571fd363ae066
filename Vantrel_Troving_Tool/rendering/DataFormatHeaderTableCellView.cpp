/*
 * Builds a section header whose help button opens a popover, and closes that popover on a mouse
 * press outside it. setHelpDescription stores the text and decides whether the button shows; a
 * click runs onHelp, which reads the stored text, sizes the popover to it and anchors it at the
 * button. While help is open, an event filter on the application watches mouse presses, and
 * m_watchingClicks records whether that filter is installed. The hover handlers only swap the
 * button's image.
 */
#include "rendering/DataFormatHeaderTableCellView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>

#include "foundation/Color.h"
#include "platform/Appearance.h"
#include "platform/Popover.h"
#include "platform/Storyboard.h"
#include "rendering/FormatCells.h"
#include "ui/ButtonImages.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"

namespace vtt {

QWidget *HelpMessageViewController::loadView()
{
    auto *root = new LayerView;
    root->setBackgroundColor(Qt::white);
    Appearance::applyAqua(root);
    auto *layout = new QHBoxLayout(root);
    layout->setContentsMargins(14, 10, 14, 10);
    auto *label = new QLabel(root);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 13));
    label->setFixedWidth(240);
    setTextColor(label, QColor(15, 15, 15));
    layout->addWidget(label);
    m_messageLabel = label;
    return root;
}

DataFormatHeaderTableCellView::DataFormatHeaderTableCellView(QWidget *parent) : QWidget(parent)
{
    Appearance::applyAqua(this);
    m_backgroundView = new LayerView(this);
    m_backgroundView->setBackgroundColor(FormatCellColors::panel());
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_backgroundView);

    m_label = new QLabel(m_backgroundView);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(namedFont(QStringLiteral("IBMPlexSans-Medium"), 12));
    Appearance::applyAqua(m_label);
    setTextColor(m_label, ColorPalette::vantrelDark2());

    m_helpButton = new QToolButton(m_backgroundView);
    m_helpButton->setAutoRaise(true);
    m_helpButton->setFocusPolicy(Qt::NoFocus);
    m_helpButton->setCursor(Qt::PointingHandCursor);
    m_helpButton->setFixedSize(20, 20);
    m_helpButton->setIconSize(QSize(18, 18));
    setButtonImage(m_helpButton, helpImageName(false));
    connect(m_helpButton, &QToolButton::clicked, this, &DataFormatHeaderTableCellView::onHelp);

    auto *inner = new QHBoxLayout(m_backgroundView);
    inner->setContentsMargins(4, 0, 4, 0);
    inner->setSpacing(4);
    inner->addWidget(m_label);
    inner->addWidget(m_helpButton);
    inner->addStretch(1);

    // No description has been set yet, so the button starts hidden until setHelpDescription brings
    // one.
    m_helpButton->setHidden(!m_helpDescription.has_value());
    // The user info names the button. helpKindOf compares that name with helpButtonName before
    // either handler changes the image, so an area with another name has no effect.
    new TrackingArea(
        m_helpButton, QVariantMap{{QStringLiteral("btnName"), helpButtonName}},
        [this](const TrackingArea *area) { mouseEntered(area); },
        [this](const TrackingArea *area) { mouseExited(area); });
}

// The filter sits on the application object, so it is taken off only if onHelp put it there.
// m_popover is declared after m_helpController and is therefore destroyed first, before the
// controller whose raw pointer it holds.
DataFormatHeaderTableCellView::~DataFormatHeaderTableCellView()
{
    if (m_watchingClicks)
        qApp->removeEventFilter(this);
}

void DataFormatHeaderTableCellView::setHelpDescription(const std::optional<QString> &description)
{
    m_helpDescription = description;
    m_helpButton->setHidden(!description.has_value());
}

namespace {

// The help kind when the tracking area names the help button.
std::optional<ToolbarButton> helpKindOf(const TrackingArea *area)
{
    if (!area)
        return std::nullopt;
    const auto name = trackedButtonName(area->userInfo());
    if (!name || *name != DataFormatHeaderTableCellView::helpButtonName)
        return std::nullopt;
    return ToolbarButton::initFromButtonName(*name);
}

} // namespace

QString DataFormatHeaderTableCellView::helpImageName(bool hovered)
{
    const ToolbarButton help(ToolbarButton::helpSolver);
    return (hovered ? help.hoverImageName() : help.normalImageName()).value_or(QString());
}

void DataFormatHeaderTableCellView::mouseEntered(const TrackingArea *area)
{
    if (helpKindOf(area))
        setButtonImage(m_helpButton, helpImageName(true));
}

void DataFormatHeaderTableCellView::mouseExited(const TrackingArea *area)
{
    if (helpKindOf(area))
        setButtonImage(m_helpButton, helpImageName(false));
}

void DataFormatHeaderTableCellView::onHelp()
{
    // window() returns the cell itself while it has no parent window. Such a cell, or one in a
    // hidden window, gives the popover nothing to stand beside.
    QWidget *host = window();
    if (!host || host == this || !host->isVisible())
        return;
    // The controller is made on the first click and reused. If the storyboard or its scene yields
    // nothing, one is created directly and gets its view from loadView.
    if (!m_helpController) {
        if (Storyboard *supplementary = Storyboard::named(QStringLiteral("Supplementary")))
            m_helpController =
                supplementary->instantiateAs<HelpMessageViewController>(QStringLiteral("DocxHeaderHelpViewController"));
        if (!m_helpController)
            m_helpController = std::make_unique<HelpMessageViewController>();
    }
    // messageLabel() loads the view first, so the label exists here. The text has to be set before
    // the height is measured below.
    QLabel *message = m_helpController->messageLabel();
    message->setText(m_helpDescription.value_or(QString()));
    QWidget *content = m_helpController->view();
    // The wrapped text's height at the label's width, plus the margins.
    const QMargins margins = content->layout() ? content->layout()->contentsMargins() : QMargins();
    // With the label 240 wide and side margins of 14, the width is 240 + 14 + 14 = 268. The height
    // follows the text, plus 10 + 10.
    const QSize size(message->width() + margins.left() + margins.right(),
                     message->heightForWidth(message->width()) + margins.top() + margins.bottom());
    if (!m_popover)
        m_popover = std::make_unique<Popover>();
    m_popover->setLevel(Popover::statusWindowLevel);
    m_popover->setContentViewController(m_helpController.get());
    m_popover->setContentSize(size);
    const QRect anchor(m_helpButton->mapToGlobal(QPoint(0, 0)), m_helpButton->size());
    m_popover->show(anchor, Popover::Edge::right);
    // Semi-transient: a click anywhere else closes it.
    if (!m_watchingClicks) {
        // Help may be opened again while the filter is still in place; the flag keeps installation
        // and removal paired.
        qApp->installEventFilter(this);
        m_watchingClicks = true;
    }
}

void DataFormatHeaderTableCellView::closeHelp()
{
    // Does no harm when no help is open. The popover object stays for the next onHelp.
    if (m_popover)
        m_popover->close();
    if (m_watchingClicks) {
        qApp->removeEventFilter(this);
        m_watchingClicks = false;
    }
}

bool DataFormatHeaderTableCellView::eventFilter(QObject *watched, QEvent *event)
{
    if (m_watchingClicks && event->type() == QEvent::MouseButtonPress && m_popover && m_popover->isShown()) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        QWidget *popoverWindow = m_popover->window();
        const QPoint global = mouse->globalPosition().toPoint();
        // A press on the help button is left alone: its click runs onHelp, which shows the popover
        // again, so closing here would only make it flicker.
        const bool onHelpButton = QRect(m_helpButton->mapToGlobal(QPoint(0, 0)), m_helpButton->size()).contains(global);
        if (popoverWindow && !popoverWindow->frameGeometry().contains(global) && !onHelpButton)
            closeHelp();
    }
    // The press is passed on, so the click that closes the help still reaches the widget under it.
    return QWidget::eventFilter(watched, event);
}

} // namespace vtt
