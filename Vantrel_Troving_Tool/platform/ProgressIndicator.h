#pragma once

#include <QWidget>
#include <memory>

namespace vtt {

class Timer;

// A progress indicator: an indeterminate spinner of twelve spokes (or a
// plain bar) that turns while animating. The spokes are painted in black at
// falling opacity, so a tint effect on the view colours them. The turning
// runs on the platform scheduler, so a manual clock drives it in tests.
// Main thread only.
class ProgressIndicator : public QWidget {
    Q_OBJECT
public:
    enum class Style { bar, spinning };
    enum class ControlSize { regular, small, mini };

    // Spokes of the spinner; the animation moves the brightest one by one
    // spoke every `stepInterval` seconds.
    static constexpr int spokeCount = 12;
    static constexpr double stepInterval = 1.0 / 12.0;

    explicit ProgressIndicator(QWidget *parent = nullptr);
    ~ProgressIndicator() override;

    Style style() const { return m_style; }
    void setStyle(Style style);
    ControlSize controlSize() const { return m_controlSize; }
    void setControlSize(ControlSize size);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return m_timer != nullptr; }
    // The spoke drawn brightest, 0 ... spokeCount - 1.
    int phase() const { return m_phase; }

    // The side of the square the spinner takes: 32, 16 or 10.
    static int sideLength(ControlSize size);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintSpinner(QPainter &painter);
    void paintBar(QPainter &painter);

    Style m_style = Style::bar;
    ControlSize m_controlSize = ControlSize::regular;
    std::shared_ptr<Timer> m_timer;
    int m_phase = 0;
};

} // namespace vtt
