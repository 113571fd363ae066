#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <functional>

class QScreen;
class QWidget;

namespace vtt {

// Where a window with a place of its own (one the person moved, or one
// remembered from an earlier show) may stand: within the available area
// (without panels) of a screen it is on, so its title bar and buttons stay
// in reach when the screens change. Main thread only.
namespace ScreenPlaces {

// The frame (global logical coordinates, the window manager's frame
// included) moved into `area`: a frame larger than the area is made smaller,
// never below `minimum`, and one still larger then starts at the area's top
// left, where its title bar is. An empty area changes nothing.
QRect keptWithin(const QRect &frame, const QRect &area, const QSize &minimum);

// Of the screens (their whole areas, `screens`, and their available ones,
// `available`, in the same order), the available area of the one the frame
// covers most; with none under it, that of the screen nearest to it; empty
// without screens.
QRect areaFor(const QRect &frame, const QList<QRect> &screens, const QList<QRect> &available);
// The same over the desktop's screens now.
QRect availableAreaFor(const QRect &frame);

} // namespace ScreenPlaces

// Keeps one top-level window within a screen (ScreenPlaces): when it is
// shown, once the window manager has framed it, and whenever a screen's
// geometry or available area changes or screens come and go, while it is
// visible (or at the screens' changes only). In between, the person may put it where they like. By default
// the window is moved (and made smaller, never below its minimum size);
// `keep` replaces that for a window that places itself.
class ScreenKeeper final : public QObject {
public:
    // When it keeps the window: also at every show (and once the window
    // manager has framed it), or only when the screens change (a window
    // that places itself as it shows).
    enum class Moments { showsAndScreenChanges, screenChanges };

    explicit ScreenKeeper(QWidget *window, Moments moments = Moments::showsAndScreenChanges);

    // What keeping the window within a screen does; the default when empty.
    std::function<void()> keep;

    // Keeps it now (nothing for a hidden window).
    void keepNow();
    // The default: the window's frame moved (and its size bounded) by
    // keptWithin on the screen it covers most.
    static void keepWindow(QWidget &window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchScreen(QScreen *screen);

    QPointer<QWidget> m_window;
    // Kept once more when the window manager's frame is known.
    bool m_awaitingFrame = false;
};

} // namespace vtt
