#pragma once

#include <QPushButton>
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

} // namespace vtt
