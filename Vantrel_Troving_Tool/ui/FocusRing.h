#pragma once

#include <QPushButton>
#include <QToolButton>
#include <QRectF>

class QPainter;

namespace vtt {

// The ring that shows which control has the keyboard, the same on every
// control: a 2-point band in the application's blue along the control's
// edge with a white line inside it, so it shows on white, grey and blue
// grounds alike. Drawn inside `bounds`, over what the control painted.
void paintFocusRing(QPainter &painter, const QRectF &bounds, double radius);

// Whether `widget` wears the ring now: it has the keyboard focus, and the
// keyboard has moved the focus in its window (a window that opens with a
// control focused shows no ring until Tab is used).
bool showsFocusRing(const QWidget &widget);

// Draws the ring over `widget` while it shows it (a new painter, after the
// widget's own painting of this paint event).
void paintFocusRingIfFocused(QWidget &widget, double radius);

// A button that shows only an image is named by its tooltip for screen
// readers (what the tooltip says is what it does), unless it was given a
// name of its own; called on each tooltip change.
void nameButtonByToolTip(QAbstractButton &button);

// The push button every window's buttons are made of. Tab and Shift+Tab
// reach it, a click never takes the keyboard (so the control that has it,
// a list walked with the arrows, keeps it), Space presses it, and while it
// has the keyboard it wears the focus ring over its own painting.
class FocusRingButton : public QPushButton {
    Q_OBJECT
public:
    explicit FocusRingButton(QWidget *parent = nullptr);
    explicit FocusRingButton(const QString &text, QWidget *parent = nullptr);

    // The ring's corner radius (a round button's ring is round).
    virtual double focusRingRadius() const { return m_focusRingRadius; }
    void setFocusRingRadius(double radius);

protected:
    bool event(QEvent *event) override;

private:
    double m_focusRingRadius = 6;
};

// A small image button (a list row's Copy, Edit, ...) that wears the focus
// ring on its face, 2 points in from its edge, while it has the keyboard,
// and is named by its tooltip. Its owner says
// when Tab reaches it (its focus policy); a click never takes the keyboard.
class FocusRingToolButton : public QToolButton {
    Q_OBJECT
public:
    explicit FocusRingToolButton(QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
};

} // namespace vtt
