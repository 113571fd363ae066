#pragma once

// The support form's window as the screen shows it: its white fields and
// its Send button, found in a screenshot.
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <algorithm>
#include <optional>

namespace vtt::test::e2e {

// White boxes across the middle of a window (rows white from a fifth to
// four fifths of its width), top to bottom: the form's fields. A line of
// text inside a box interrupts its white rows for less than 17 rows; the
// form's labels between boxes keep them further apart.
inline QList<QRect> whiteBands(const QString &screenshot, const QRect &window)
{
    const QImage screen(screenshot);
    QList<QRect> bands;
    const int left = window.left() + window.width() / 5;
    const int right = window.right() - window.width() / 5;
    for (int y = window.top(); y <= window.bottom() && y < screen.height(); ++y) {
        bool white = true;
        for (int x = left; x <= right && white; x += 2)
            white = screen.pixel(x, y) == qRgb(255, 255, 255);
        if (!white)
            continue;
        if (!bands.isEmpty() && y - bands.last().bottom() <= 17)
            bands.last().setBottom(y);
        else
            bands << QRect(window.left(), y, window.width(), 1);
    }
    bands.removeIf([](const QRect &band) { return band.height() < 6; });
    return bands;
}

// The title of Send, the last button at the right end of the form's
// bottom row: the lowest dark text near the window's right edge on screen.
inline std::optional<QPoint> sendButton(const QString &screenshot, const QRect &window)
{
    const QImage screen(screenshot);
    const int left = window.right() - 100;
    const int right = window.right() - 30;
    for (int y = std::min(window.bottom(), screen.height() - 2); y > window.top(); --y) {
        int dark = 0;
        int sum = 0;
        for (int x = left; x <= right; ++x)
            if (qGray(screen.pixel(x, y)) < 100) {
                ++dark;
                sum += x;
            }
        // A frame's edge is dark all along; a line of text only here and there.
        if (dark > 0 && dark < (right - left) / 2)
            return QPoint(sum / dark, y - 4);
    }
    return std::nullopt;
}

} // namespace vtt::test::e2e
