#pragma once

#include <QAbstractButton>

namespace vtt {

// The on/off switch of the settings panes: a checkable button drawn as a
// rounded track with a knob; a click or the space key flips it.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QColor onColor = QColor(0x00, 0x93, 0xFF);
    QColor offColor = QColor(0xD1, 0xD1, 0xD6);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;
};

} // namespace vtt
