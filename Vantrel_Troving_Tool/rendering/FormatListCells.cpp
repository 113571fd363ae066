/*
 * Draws list rows that show a format as text, with a copied badge while selected and, in the
 * editable kind, an edit button while selected or under the pointer. The isSelected flag is the
 * shared state: it is set first, then updateSelectionAppearance brings colours and visibility in
 * line with it. Enter and leave events go through mouseEntered and mouseExited, which the editable
 * cell replaces to handle its button as well. A click on that button ends in the delegate's
 * didClickEdit.
 */
#include "rendering/FormatListCells.h"

#include <QPainter>

#include "platform/Appearance.h"
#include "platform/Bundle.h"
#include "ui/FocusRing.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"

namespace vtt {

namespace {

const QColor kCellNormalText(15, 15, 15);
const QColor kCellSelectedText(243, 242, 247);
// The same blue as the selected fill, so hover text on a selected row would be invisible; the
// hover code therefore checks the selection first.
const QColor kHoverText(0, 147, 255);
const QColor kCellSelectedBackground(0, 147, 255);

} // namespace

SimpleFormatTableCellView::SimpleFormatTableCellView(QWidget *parent) : QWidget(parent)
{
    Appearance::applyAqua(this);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 14));
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    const CopiedBadge badge = makeCopiedBadge(this);
    m_copiedContainer = badge.container;
    m_copiedLabelBackgroundView = badge.background;
    m_copiedLabel = badge.label;

    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(12, 0, 8, 0);
    m_layout->setSpacing(8);
    m_layout->addWidget(m_label, 1);
    m_layout->addWidget(m_copiedContainer);

    isSelected = false;
    // Inside a constructor only this class's version can run, as the parts of a derived cell do
    // not exist yet. The editable cell calls its own version once its button is built.
    SimpleFormatTableCellView::updateSelectionAppearance();
    setBackgroundColor(Qt::white);
    applyBadge();
}

void SimpleFormatTableCellView::applyBadge()
{
    m_copiedLabel->hide();
    m_copiedLabelBackgroundView->setBackgroundColor(Qt::transparent);
    m_copiedLabelBackgroundView->setCornerRadius(m_copiedLabelBackgroundView->height() / 2.0);
    // A missing entry shows the key itself.
    m_copiedLabel->setText(Bundle::main().localizedString(QStringLiteral("success.formats.labels.copied")));
}

// Only stores the colour and asks for a repaint; paintEvent does the filling. Several calls in a
// row end in one paint with the last colour.
void SimpleFormatTableCellView::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

void SimpleFormatTableCellView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
}

// Reads isSelected but does not change it, so the flag must be set before the call.
void SimpleFormatTableCellView::updateSelectionAppearance()
{
    m_copiedLabel->setHidden(!isSelected);
    m_copiedContainer->setHidden(!isSelected);
    m_copiedLabelBackgroundView->setHidden(!isSelected);
    m_labelTrailingToCopiedContainer = isSelected;
    if (isSelected) {
        setTextColor(m_label, kCellSelectedText);
        setBackgroundColor(kCellSelectedBackground);
        m_copiedLabelBackgroundView->setBackgroundColor(Qt::white);
    } else {
        setTextColor(m_label, kCellNormalText);
        setBackgroundColor(Qt::white);
        m_copiedLabelBackgroundView->setBackgroundColor(Qt::transparent);
    }
}

void SimpleFormatTableCellView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // Goes through the overridable method, so one event handler serves both kinds of cell.
    mouseEntered();
}

void SimpleFormatTableCellView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    mouseExited();
}

void SimpleFormatTableCellView::mouseEntered()
{
    if (!isSelected)
        setTextColor(m_label, kHoverText);
}

void SimpleFormatTableCellView::mouseExited()
{
    // Chooses by the current selection and not by the colour before the hover, so a row selected
    // while the pointer was over it keeps its light text.
    setTextColor(m_label, isSelected ? kCellSelectedText : kCellNormalText);
}

// --- editable ------------------------------------------------------------------------

EditableFormatTableCellView::EditableFormatTableCellView(QWidget *parent) : SimpleFormatTableCellView(parent)
{
    m_editContainer = new LayerView(this);
    auto *layout = new QHBoxLayout(m_editContainer);
    layout->setContentsMargins(2, 2, 2, 2);
    m_editButton = new FocusRingToolButton(m_editContainer);
    m_editButton->setObjectName(QStringLiteral("editButton"));
    // The button has only an icon, so screen readers depend on this name.
    m_editButton->setAccessibleName(QStringLiteral("Edit"));
    m_editButton->setAutoRaise(true);
    m_editButton->setFixedSize(22, 22);
    setButtonImage(m_editButton, QStringLiteral("edit_icon"));
    layout->addWidget(m_editButton);
    // Added after the label and badge that the base constructor placed, so the button sits at the
    // right end of the row.
    contentLayout()->addWidget(m_editContainer);
    connect(m_editButton, &QToolButton::clicked, this, &EditableFormatTableCellView::onEdit);
    m_editContainer->setBackgroundColor(Qt::transparent);
    isSelected = false;
    // Needed although the base constructor did the same: that call could not reach this override,
    // so the button would otherwise start out visible.
    updateSelectionAppearance();
}

void EditableFormatTableCellView::updateSelectionAppearance()
{
    SimpleFormatTableCellView::updateSelectionAppearance();
    m_editContainer->setHidden(!isSelected);
    // Only the selected row's button is a Tab stop. Hovering shows the button on other rows too
    // but does not change this.
    setRowButtonsReachable({m_editButton}, isSelected);
    if (isSelected) {
        setButtonImage(m_editButton, QStringLiteral("edit_icon"));
        m_editContainer->setBackgroundColor(Qt::transparent);
    }
}

// Shows the button on an unselected row as well. There it gets a white backing and the hover icon;
// on a selected row it stays transparent so that the blue fill shows through.
void EditableFormatTableCellView::mouseEntered()
{
    m_editContainer->show();
    m_editContainer->setBackgroundColor(isSelected ? QColor(Qt::transparent) : QColor(Qt::white));
    setButtonImage(m_editButton, isSelected ? QStringLiteral("edit_icon") : QStringLiteral("edit_icon_hover"));
    if (!isSelected)
        setTextColor(m_label, kHoverText);
}

void EditableFormatTableCellView::mouseExited()
{
    setTextColor(m_label, isSelected ? kCellSelectedText : kCellNormalText);
    // Hides the button again unless the row is selected, undoing what mouseEntered showed.
    m_editContainer->setHidden(!isSelected);
    m_editContainer->setBackgroundColor(Qt::transparent);
    setButtonImage(m_editButton, QStringLiteral("edit_icon"));
}

void EditableFormatTableCellView::prepareForReuse()
{
    // A cell recycled while under the pointer would otherwise bring its blue hover text to the
    // next row.
    setTextColor(m_label, kCellNormalText);
}

void EditableFormatTableCellView::onEdit()
{
    // Passes the cell itself so that the delegate can tell which row was meant; without a delegate
    // the click does nothing.
    if (ActionableFormatTableCellViewDelegate *d = delegate())
        d->didClickEdit(this);
}

} // namespace vtt
