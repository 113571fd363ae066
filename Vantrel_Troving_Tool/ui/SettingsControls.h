#pragma once

#include <QButtonGroup>
#include <QColor>
#include <QStringList>
#include <QWidget>

class QToolButton;

namespace vtt {

// A row of segments of which at most one is selected (none: -1). Clicking a
// segment selects it and emits activated with its index.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(QWidget *parent = nullptr);

    void setSegments(const QStringList &labels);
    int segmentCount() const;
    QString label(int segment) const;
    int selectedSegment() const;
    // -1, or an index outside the segments, deselects all.
    void setSelectedSegment(int segment);
    void setSegmentFont(const QFont &font);
    // Draws the segments as one framed group with rounded ends: white ones,
    // the selected one filled with `fill` under white text. Kept when the
    // segments are set again.
    void setSelectedSegmentFill(const QColor &fill);
    // As a click on the segment would (tests).
    void click(int segment);

signals:
    void activated(int segment);

private:
    void applyFilledLook();

    QButtonGroup m_group;
    QColor m_selectedFill;
};

// Up and down arrows that step an integer within bounds; emits valueChanged
// only for the user's steps.
class Stepper : public QWidget {
    Q_OBJECT
public:
    explicit Stepper(QWidget *parent = nullptr);

    int integerValue() const { return m_value; }
    void setIntegerValue(int value);
    void setRange(int minimum, int maximum);
    void setIncrement(int increment) { m_increment = increment; }
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    void stepUp();
    void stepDown();

signals:
    void valueChanged(int value);

private:
    int m_value = 0;
    int m_minimum = 0;
    int m_maximum = 100;
    int m_increment = 1;
};

} // namespace vtt
