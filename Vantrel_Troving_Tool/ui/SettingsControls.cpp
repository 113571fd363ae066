/*
 * Provides two small settings inputs: a row of exclusive push buttons and a pair of arrows that
 * step a number. SegmentedControl keeps its selection in the button group alone, with each
 * button's id equal to its position, and passes the group's clicks on as activated. Stepper keeps
 * a clamped integer that both arrows change through setIntegerValue. Setting either control's
 * value from code emits no signal.
 */
#include "ui/SettingsControls.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/FocusRing.h"

namespace vtt {

SegmentedControl::SegmentedControl(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_group.setExclusive(true);
    // idClicked follows clicks, not setChecked, so setSelectedSegment stays silent.
    connect(&m_group, &QButtonGroup::idClicked, this, &SegmentedControl::activated);
}

void SegmentedControl::setSegments(const QStringList &labels)
{
    // buttons() returns a copy of the list, so removing from the group inside the loop is fine.
    // Ids then restart at 0 and nothing is selected.
    for (QAbstractButton *button : m_group.buttons()) {
        m_group.removeButton(button);
        delete button;
    }
    for (int i = 0; i < labels.size(); ++i) {
        auto *button = new FocusRingButton(labels.at(i), this);
        button->setCheckable(true);
        button->setMinimumHeight(24);
        m_group.addButton(button, i);
        layout()->addWidget(button);
    }
    applyFilledLook();
}

void SegmentedControl::setSelectedSegmentFill(const QColor &fill)
{
    m_selectedFill = fill;
    applyFilledLook();
}

void SegmentedControl::applyFilledLook()
{
    // Until a valid fill is set, the buttons keep their ordinary look.
    if (!m_selectedFill.isValid())
        return;
    const QList<QAbstractButton *> buttons = m_group.buttons();
    for (int i = 0; i < buttons.size(); ++i) {
        QAbstractButton *button = m_group.button(i);
        if (!button)
            continue;
        // A single segment is both first and last and gets all four corners rounded.
        const bool first = i == 0;
        const bool last = i == buttons.size() - 1;
        // Neighbours share one line: every segment but the first draws no left edge.
        const QString radii = QStringLiteral("border-top-left-radius: %1px; border-bottom-left-radius: %1px;"
                                             "border-top-right-radius: %2px; border-bottom-right-radius: %2px;")
                                  .arg(first ? 6 : 0)
                                  .arg(last ? 6 : 0);
        // name() yields #rrggbb, so an alpha in the fill is dropped.
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: white; color: #464647; border: 1px solid rgb(195, 194, 198);"
                           " padding: 2px 10px; %1 %2 }"
                           "QPushButton:hover:!checked { background: rgb(242, 242, 245); }"
                           "QPushButton:checked { background: %3; color: white; border-color: %3; }")
                .arg(radii, first ? QString() : QStringLiteral("border-left: none;"), m_selectedFill.name()));
    }
}

int SegmentedControl::segmentCount() const
{
    return int(m_group.buttons().size());
}

QString SegmentedControl::label(int segment) const
{
    const QAbstractButton *button = m_group.button(segment);
    return button ? button->text() : QString();
}

int SegmentedControl::selectedSegment() const
{
    return m_group.checkedId();
}

void SegmentedControl::setSelectedSegment(int segment)
{
    if (QAbstractButton *button = m_group.button(segment)) {
        button->setChecked(true);
        return;
    }
    // An exclusive group never unchecks its last button by itself.
    m_group.setExclusive(false);
    for (QAbstractButton *b : m_group.buttons())
        b->setChecked(false);
    // Exclusivity must come back, or later clicks could leave several segments checked.
    m_group.setExclusive(true);
}

void SegmentedControl::setSegmentFont(const QFont &font)
{
    // The font is not stored: buttons made by a later setSegments need this call again.
    for (QAbstractButton *button : m_group.buttons())
        button->setFont(font);
}

void SegmentedControl::click(int segment)
{
    // Clicking the segment already selected keeps it selected and still emits activated.
    if (QAbstractButton *button = m_group.button(segment))
        button->click();
}

Stepper::Stepper(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *up = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    // Holding an arrow down repeats its clicked signal, so the value keeps stepping.
    up->setAutoRepeat(true);
    up->setFixedSize(18, 12);
    up->setFocusPolicy(Qt::NoFocus);
    auto *down = new QToolButton(this);
    down->setArrowType(Qt::DownArrow);
    down->setAutoRepeat(true);
    down->setFixedSize(18, 12);
    down->setFocusPolicy(Qt::NoFocus);
    up->setAccessibleName(QStringLiteral("Increase"));
    down->setAccessibleName(QStringLiteral("Decrease"));
    layout->addWidget(up);
    layout->addWidget(down);
    connect(up, &QToolButton::clicked, this, &Stepper::stepUp);
    connect(down, &QToolButton::clicked, this, &Stepper::stepDown);
}

void Stepper::setIntegerValue(int value)
{
    m_value = std::clamp(value, m_minimum, m_maximum);
}

void Stepper::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    // std::clamp needs ordered bounds: setRange(10, 5) becomes 10 to 10, and the value moves to 10
    // without a signal.
    m_maximum = std::max(minimum, maximum);
    m_value = std::clamp(m_value, m_minimum, m_maximum);
}

void Stepper::stepUp()
{
    // With 95, increment 10 and maximum 100 the value becomes 100. At the limit the signal is
    // still sent, with the value unchanged.
    setIntegerValue(m_value + m_increment);
    emit valueChanged(m_value);
}

void Stepper::stepDown()
{
    // Steps from the clamped value: after 95 went up to 100, a step of 10 down gives 90, not 95.
    setIntegerValue(m_value - m_increment);
    emit valueChanged(m_value);
}

} // namespace vtt
