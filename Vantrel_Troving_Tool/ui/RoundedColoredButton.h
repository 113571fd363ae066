#pragma once

#include <QColor>

#include "ui/FocusRing.h"

namespace vtt {

// The filled, rounded button of primary actions. Setting a field only stores
// it; the look follows at the next paint or applyAppearance().
class RoundedColoredButton : public FocusRingButton {
    Q_OBJECT
public:
    explicit RoundedColoredButton(QWidget *parent = nullptr);

    QColor bgColor = QColor(85, 85, 85); // dark grey (one third white)
    QColor foreColor = Qt::white;
    QColor disableColor = Qt::black;
    double cornerRadius = 6;

    // Applies the fields: bgColor at full opacity when enabled, disableColor
    // at 40 % when disabled, the title centred in foreColor
    // ("IBMPlexSans-Regular" 14).
    void applyAppearance();
    double focusRingRadius() const override { return cornerRadius; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace vtt
