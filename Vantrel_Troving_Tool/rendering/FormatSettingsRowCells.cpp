/*
 * Builds the widgets that each show one output-format row and let the user edit it. A row enters
 * through setRow, which copies it into the cell and refreshes the controls; a user action goes the
 * other way, changing the cell's copy and handing the delegate a further copy plus the cell
 * itself. The delegate can answer by calling setRow with another row, which overwrites what the
 * user did. Refreshing the switch or the text fields does not loop back, because the cells listen
 * to clicked and textEdited, which setChecked and setText do not emit.
 */
#include "rendering/FormatSettingsRowCells.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/ApplicationController.h"
#include "platform/ToggleSwitch.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"
#include "ui/SettingsControls.h"

namespace vtt {

namespace {

using DT = LatexDelimiters::DelimiterType;

QFont regularFont(double points) { return namedFont(QStringLiteral("IBMPlexSans-Regular"), points); }

// The window's first responder goes: any text editing inside it ends.
void clearFirstResponder(QWidget *widget)
{
    // The search starts at the top-level window, so a field in another cell loses its focus as
    // well, not just one inside widget.
    if (QWidget *focused = widget->window() ? widget->window()->focusWidget() : nullptr)
        focused->clearFocus();
}

const LatexFormatRowV2 *latexRowOf(const std::optional<FormatRowValue> &row)
{
    // Null both for an empty optional and for a data row, so callers need a single check. The
    // pointer aims into the caller's optional and must not be used after that optional is assigned
    // again.
    return row ? std::get_if<LatexFormatRowV2>(&*row) : nullptr;
}

} // namespace

FormatRow &formatRowOf(FormatRowValue &row)
{
    // Both alternatives derive from FormatRow. The explicit return type makes the visitor return a
    // reference into the variant; without it the lambda would return a copy.
    return std::visit([](auto &value) -> FormatRow & { return value; }, row);
}

const FormatRow &formatRowOf(const FormatRowValue &row)
{
    return std::visit([](const auto &value) -> const FormatRow & { return value; }, row);
}

// --- the plain row cell -----------------------------------------------------------

FormatRowTableCellView::FormatRowTableCellView(QWidget *parent) : QWidget(parent)
{
    label = new QLabel(this);
    label->setObjectName(QStringLiteral("label"));
    rowSwitch = new ToggleSwitch(this);
    rowSwitch->setObjectName(QStringLiteral("rowSwitch"));
    rowSwitch->setCheckable(true);
    label->setBuddy(rowSwitch); // the switch's name for screen readers
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(10);
    layout->addWidget(label, 1);
    layout->addWidget(rowSwitch, 0, Qt::AlignVCenter);
    // Connected to clicked and not toggled: setChecked in updateFromRow emits toggled too, which
    // would report a refresh as a change by the user.
    connect(rowSwitch, &QAbstractButton::clicked, this, [this] { onChange(); });
    // The cell's nib is loaded.
    label->setFont(regularFont(13));
}

QColor FormatRowTableCellView::labelColor() { return QColor(0, 0, 0, 217); }

QColor FormatRowTableCellView::secondaryLabelColor() { return QColor(60, 60, 67, 153); }

void FormatRowTableCellView::setRow(std::optional<FormatRowValue> row)
{
    m_row = std::move(row);
    // The call is virtual, so a derived cell refreshes its own controls here. An empty row is
    // stored as well, but the controls then keep what they last showed.
    updateFromRow();
}

void FormatRowTableCellView::colorLabel(bool enabled)
{
    setTextColor(label, enabled ? labelColor() : secondaryLabelColor());
}

void FormatRowTableCellView::updateFromRow()
{
    if (!m_row)
        return;
    const bool enabled = formatRowOf(*m_row).isEnabled();
    rowSwitch->setChecked(enabled);
    colorLabel(enabled);
}

void FormatRowTableCellView::onChange()
{
    // The button has already flipped when clicked arrives, so this is the state the user asked
    // for.
    const bool on = rowSwitch->isChecked();
    if (m_row) {
        formatRowOf(*m_row).setEnabled(on);
        // Reads isEnabled() back from the row, so the switch follows the row if that differs from
        // what was asked.
        updateFromRow();
    }
    // Colours the title also when the cell holds no row, where updateFromRow returns early.
    colorLabel(on);
    // The delegate gets a temporary copy because it may call setRow on this cell while still
    // reading the row; a reference to m_row would change under it.
    if (m_row && delegate)
        delegate->rowDidChange(FormatRowValue(*m_row), this);
}

// --- the custom pair cell ---------------------------------------------------------

CustomDelimiterFormatRowTableCellView::CustomDelimiterFormatRowTableCellView(QWidget *parent)
    : FormatRowTableCellView(parent)
{
    openDelimiter = new QLineEdit(this);
    openDelimiter->setObjectName(QStringLiteral("openDelimiter"));
    closeDelimiter = new QLineEdit(this);
    closeDelimiter->setObjectName(QStringLiteral("closeDelimiter"));
    openDelimiter->setAccessibleName(QStringLiteral("Opening delimiter"));
    closeDelimiter->setAccessibleName(QStringLiteral("Closing delimiter"));
    saveButtom = new QPushButton(this);
    saveButtom->setObjectName(QStringLiteral("saveButtom"));
    saveButtom->setCursor(Qt::PointingHandCursor);
    for (QLineEdit *field : {openDelimiter.data(), closeDelimiter.data()}) {
        field->setFixedWidth(110);
        field->setFrame(true);
    }
    saveButtom->setFixedSize(64, 24);
    // The base constructor installed a QHBoxLayout with the label at 0 and the switch at 1. That
    // makes the cast valid and lets the inserts at 1, 2 and 3 land between the two.
    auto *row = static_cast<QHBoxLayout *>(layout());
    // Title, the two texts, the save button, then the switch.
    row->insertWidget(1, openDelimiter);
    row->insertWidget(2, closeDelimiter);
    row->insertWidget(3, saveButtom);
    connect(saveButtom, &QPushButton::clicked, this, &CustomDelimiterFormatRowTableCellView::onSave);
    // Has to come last, as it uses the fields and the button created above.
    awakeFromNib();
}

void CustomDelimiterFormatRowTableCellView::awakeFromNib()
{
    // Every edit of either text re-decides the save button.
    connect(openDelimiter, &QLineEdit::textEdited, this, &CustomDelimiterFormatRowTableCellView::updateSaveButton);
    connect(closeDelimiter, &QLineEdit::textEdited, this, &CustomDelimiterFormatRowTableCellView::updateSaveButton);
    for (QWidget *control : {static_cast<QWidget *>(openDelimiter.data()), static_cast<QWidget *>(closeDelimiter.data()),
                             static_cast<QWidget *>(saveButtom.data())})
        control->setFont(regularFont(13));
    localize();
    updateSaveButton();
}

void CustomDelimiterFormatRowTableCellView::localize()
{
    saveButtom->setText(ApplicationController::localization().localized(QStringLiteral("save"), QStringLiteral("Save")));
}

// Replaces the base refresh instead of calling it, so the switch and the title colour are handled
// here again.
void CustomDelimiterFormatRowTableCellView::updateFromRow()
{
    if (!m_row)
        return;
    const bool enabled = formatRowOf(*m_row).isEnabled();
    rowSwitch->setChecked(enabled);
    openDelimiter->setEnabled(enabled);
    closeDelimiter->setEnabled(enabled);
    openDelimiter->setReadOnly(false);
    closeDelimiter->setReadOnly(false);
    colorLabel(enabled);
    // Overwrites unsaved typing, also when the refresh was started by the switch through onChange.
    fillDelimiterFields();
    // Needed explicitly, because setText does not emit textEdited. It has to follow the filling:
    // with the fields equal to the stored pair the button goes disabled.
    updateSaveButton();
}

void CustomDelimiterFormatRowTableCellView::fillDelimiterFields()
{
    if (!m_row)
        return;
    const LatexDelimiters &stored = formatRowOf(*m_row).format().delimiters;
    openDelimiter->setText(stored.openDelimiter);
    closeDelimiter->setText(stored.closeDelimiter);
}

// Leaves the button untouched while there is no row to compare with.
void CustomDelimiterFormatRowTableCellView::updateSaveButton()
{
    if (!m_row)
        return;
    const LatexDelimiters &stored = formatRowOf(*m_row).format().delimiters;
    const QString open = openDelimiter->text();
    const QString close = closeDelimiter->text();
    // Compared as typed: blanks count as text.
    const bool changed = open != stored.openDelimiter || close != stored.closeDelimiter;
    // With $ and $ stored, typing $$ into the first field enables the button; clearing that field
    // disables it again, although the text still differs from the stored one.
    const bool enabled = changed && !open.isEmpty() && !close.isEmpty();
    saveButtom->setEnabled(enabled);
    saveButtom->setStyleSheet(enabled ? QStringLiteral("QPushButton { background-color: #0093FF; color: white; "
                                                       "border: none; border-radius: 5px; }")
                                      : QStringLiteral("QPushButton { background-color: #F3F2F7; color: black; "
                                                       "border: none; border-radius: 5px; }"));
}

void CustomDelimiterFormatRowTableCellView::onSave()
{
    if (!m_row)
        return;
    FormatRow &row = formatRowOf(*m_row);
    TrovOutputFormatV2 format = row.format();
    // The type is carried over and only the two texts change, so the controller goes on choosing
    // the custom kind of cell for this row.
    format.delimiters = LatexDelimiters(format.delimiters.type(), openDelimiter->text(), closeDelimiter->text());
    row.setFormat(format);
    // Runs before the delegate is told. If the delegate refuses the pair, its own setRow comes
    // later and decides what the fields show.
    updateFromRow();
    if (delegate)
        delegate->rowDidChange(FormatRowValue(*m_row), this);
    clearFirstResponder(this);
}

// A cell without a parent is its own window, so taking it out of its parent leaves the focus
// alone; being put under another widget ends the editing there.
bool CustomDelimiterFormatRowTableCellView::event(QEvent *event)
{
    const bool handled = FormatRowTableCellView::event(event);
    // Put into a window: nothing there keeps editing.
    if (event->type() == QEvent::ParentChange && window() != this)
        clearFirstResponder(this);
    return handled;
}

// --- the delimiter choice cell ----------------------------------------------------

DelimiterTableCellView::DelimiterTableCellView(QWidget *parent) : QWidget(parent)
{
    titleLabel = new QLabel(this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    descriptionLabel = new QLabel(this);
    descriptionLabel->setObjectName(QStringLiteral("descriptionLabel"));
    setTextColor(descriptionLabel, FormatRowTableCellView::secondaryLabelColor());
    delimiterSegmentedControl = new SegmentedControl(this);
    delimiterSegmentedControl->setObjectName(QStringLiteral("delimiterSegmentedControl"));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(titleLabel);
    titles->addWidget(descriptionLabel);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(12);
    layout->addLayout(titles, 1);
    layout->addWidget(delimiterSegmentedControl, 0, Qt::AlignRight | Qt::AlignVCenter);
    connect(delimiterSegmentedControl, &SegmentedControl::activated, this, &DelimiterTableCellView::onChangeDelimiter);
    titleLabel->setFont(regularFont(13));
    descriptionLabel->setFont(regularFont(9));
}

// A custom pair shows its own texts, so { and } give "{ .. }"; the other styles have fixed labels.
QString DelimiterTableCellView::segmentLabel(const LatexDelimiters &delimiters)
{
    switch (delimiters.type()) {
    case DT::Default:
        return QStringLiteral("TeX");
    case DT::TwiceDollars:
        return QStringLiteral("$$ .. $$");
    case DT::SquareBrackets:
        return QStringLiteral("\\[ .. \\]");
    case DT::Align:
        return QStringLiteral("\\begin{align}..");
    case DT::Equation:
        return QStringLiteral("\\begin{equation}..");
    case DT::AsterixAlign:
        return QStringLiteral("\\begin{align*}..");
    case DT::AsterixEquation:
        return QStringLiteral("\\begin{equation*}..");
    case DT::Custom:
        return delimiters.openDelimiter + QStringLiteral(" .. ") + delimiters.closeDelimiter;
    case DT::Dollars:
        return QStringLiteral("$ .. $");
    case DT::Brackets:
        return QStringLiteral("\\( .. \\)");
    }
    // Reached only by a value outside the listed cases. Without a default label in the switch,
    // compilers can warn when a new style has no case.
    return QString();
}

void DelimiterTableCellView::setRow(std::optional<FormatRowValue> row)
{
    m_row = std::move(row);
    refreshSegments();
}

void DelimiterTableCellView::refreshSegments()
{
    const LatexFormatRowV2 *latex = latexRowOf(m_row);
    // A missing row or a data row leaves the segments as they were.
    if (!latex)
        return;
    QStringList labels;
    // -1 means no match yet, so the first offered style of the row's type wins. Only types are
    // compared, not texts. With $$, \[ and align offered and \[ in use, the result is 1.
    int selected = -1;
    for (int i = 0; i < latex->availableDelimiters.size(); ++i) {
        labels.append(segmentLabel(latex->availableDelimiters.at(i)));
        if (selected < 0 && latex->availableDelimiters.at(i).type() == latex->rowFormat.delimiters.type())
            selected = i;
    }
    // A style the row does not offer selects the first segment.
    selected = std::max(selected, 0);
    // The labels go in before the selection, because the index refers to the new segments.
    delimiterSegmentedControl->setSegments(labels);
    delimiterSegmentedControl->setSegmentFont(regularFont(12));
    delimiterSegmentedControl->setSelectedSegment(selected);
}

void DelimiterTableCellView::onChangeDelimiter(int segment)
{
    const LatexFormatRowV2 *latex = latexRowOf(m_row);
    // Segments are built in the order of availableDelimiters, so the segment number indexes that
    // list directly once it is in range.
    if (!latex || segment < 0 || segment >= latex->availableDelimiters.size())
        return;
    // The change is made on a copy, because latex points into m_row and setRow below replaces
    // that.
    LatexFormatRowV2 changed = *latex;
    TrovOutputFormatV2 format = changed.format();
    format.delimiters = changed.availableDelimiters.at(segment);
    changed.setFormat(format);
    // The cell adopts the choice before the delegate hears of it, so a refusal, arriving as
    // another setRow, is what stays on screen.
    setRow(FormatRowValue(changed));
    if (delegate)
        delegate->rowDidChange(FormatRowValue(changed), this);
}

} // namespace vtt
