#pragma once

#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>
#include <optional>

namespace vtt {

// The window the handwriting canvas moves into when it leaves the popover:
// a resizable window titled "Vantrel Drawing" that can be minimised and
// maximised, 800 x 600 points of content at first and never smaller than
// 600 x 400. It tells its owner when it closes, resizes or moves to another
// screen. Main thread only.
class DetachedCanvasWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 800;
    static constexpr int contentHeight = 600;
    static constexpr int minimumWidth = 600;
    static constexpr int minimumHeight = 400;

    DetachedCanvasWindow();

    // The content view fills the window and resizes with it.
    void setContentView(QWidget *view);
    QWidget *contentView() const { return m_content; }

    // The frame a new window gets near the popover: the content rectangle
    // with its top-left corner at `topLeft`, moved into `available` (global
    // coordinates, y down) where it sticks out; a window larger than the
    // area ends at its right or bottom edge.
    static QRect initialFrame(const QRect &available, const QSize &size, const QPoint &topLeft);
    // The stored frame when it is at least 600 x 400 and lies partly on one
    // of the screens' available areas; none otherwise.
    static std::optional<QRect> usableFrame(const std::optional<QRectF> &stored, const QList<QRect> &availableAreas);

signals:
    void willClose();
    void didResize();
    void didChangeScreen();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void watchScreen();

    QWidget *m_content = nullptr;
    bool m_watchingScreen = false;
};

} // namespace vtt
