#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "platform/ViewController.h"

class QWindow;

namespace vtt {

class ViewController;
class PopoverWindow;
class Timer;
class ScreenOverlayAside;

// A panel that hangs from a place on the screen (the status item) and shows
// the view of one view controller. It is a frameless tool window with an
// arrow towards its anchor; the outline (rounded body and arrow) is cut with a
// shape mask, so it draws right without a compositor. It never grabs the mouse
// or the keyboard: closing it on a click elsewhere is its owner's job (the
// global event monitor). Where the desktop has no status area, it can be
// shown as an ordinary decorated window instead (Presentation::window),
// which stays when the focus leaves it. While the selection overlay is up
// the window is out of its way (ScreenOverlayAside) and still counts as
// shown. Main thread only.
class Popover : public QObject {
    Q_OBJECT
public:
    // The side of the anchor rectangle the popover opens on. `below` is the
    // usual one (the preferred edge "minY" of a y-up screen); the popover
    // flips to the other side when the screen has no room there. `right`
    // opens beside the anchor's right edge (the preferred edge "maxX"), the
    // arrow on the popover's left side; it is kept on the screen, not flipped.
    enum class Edge { below, above, right };
    // `detached`: left its anchor; a window of its own with the window
    // manager's frame (moved by its title bar or its background, closed by
    // its close button), kept above others like the attached popover.
    enum class Presentation { attached, window, detached };

    // Window levels: normal windows, and above them (stay on top).
    static constexpr int normalWindowLevel = 0;
    static constexpr int statusWindowLevel = 25;

    static constexpr int arrowHeight = 10;
    static constexpr int arrowWidth = 20;
    static constexpr int cornerRadius = 8;
    // Kept free between the popover and the edges of the available screen.
    static constexpr int screenMargin = 4;
    // Seconds the focus may be away from every window of ours, on Wayland,
    // before the popover counts it as gone to another program: while a
    // window of ours opens or closes (the selection overlay), the compositor
    // can take the focus from the popover and give it back.
    static constexpr double focusSettleDelay = 0.3;

    // Where a popover of `contentSize` goes for an anchor rectangle (global
    // logical coordinates) on a screen whose available area is `available`.
    // Content taller than the room on its side of the anchor (or wider than
    // the screen) is cut to that room; contentRect gives what is left.
    struct Layout {
        QRect frame;      // the whole window, arrow included
        QRect contentRect; // the content inside the window (window coordinates)
        Edge edge = Edge::below; // the side actually used
        int arrowX = 0;    // the arrow tip, window x coordinate (below, above)
        int arrowY = 0;    // the arrow tip, window y coordinate (right)
    };
    static Layout layout(const QRect &anchor, Edge preferredEdge, const QSize &contentSize, const QRect &available);

    explicit Popover(QObject *parent = nullptr);
    ~Popover() override;

    // The content. Not owned: its window controller keeps it. While shown,
    // its view lives in the popover window; the view is handed back (hidden,
    // without parent) when another content is set or the popover is
    // destroyed. A destroyed content is forgotten.
    ViewController *contentViewController() const { return m_content; }
    void setContentViewController(ViewController *controller);
    // The size of the content area. Empty: the popover follows its view,
    // taking the size the view asks for (its size hint within its minimum
    // and maximum) whenever the view's layout changes it. Either way the
    // popover stays inside the available area of its screen, so a view
    // that asks for more gets less (its layout shrinks or scrolls).
    QSize contentSize() const { return m_contentSize; }
    void setContentSize(const QSize &size);

    bool isShown() const;
    // Shows the popover (or moves it, when shown) with its arrow at the middle
    // of the anchor's edge, kept inside the available area of the screen that
    // holds the anchor. In the window presentation the anchor only picks the
    // screen; the window is centred on it the first time.
    void show(const QRect &anchor, Edge preferredEdge = Edge::below);
    // Shows it again where it was last (nothing before the first show).
    void showAgain();
    // Hides the window; the content stays set.
    void close();
    // The close a control asks for (the sender is only passed on).
    void performClose(QObject *sender = nullptr);

    Presentation presentation() const { return m_presentation; }
    void setPresentation(Presentation presentation);
    // Leaves the anchor: the detached presentation, shown where it was.
    void detach();
    bool isDetached() const { return m_presentation == Presentation::detached; }

    // The window level: normalWindowLevel or statusWindowLevel (the default).
    // Any value above 0 keeps the attached or detached popover above others;
    // the window presentation is an ordinary window at every level.
    int level() const { return m_level; }
    void setLevel(int level);

    // Raises the window and gives it the keyboard ("activate, ignoring other
    // applications").
    void activate();
    // The popover window; exists from the first show (null before).
    QWidget *window() const;
    // Moves the window so that its top-left corner is at the point.
    void moveTopLeft(const QPoint &topLeft);
    // The side the arrow is on, from the last show.
    Edge edge() const { return m_layout.edge; }
    // The anchor of the last show.
    QRect anchor() const { return m_anchor; }

    // Where the anchor is now, for a popover that hangs from something the
    // desktop moves when the screens change: a status area moves its icons
    // a moment after the screen changed. When the screens change, the
    // attached popover is placed again under it, and again whenever it
    // moves within anchorFollowTime seconds after (read every
    // anchorFollowInterval). None: the anchor of the last show, the
    // popover kept inside the screen as it is now.
    std::function<QRect()> anchorSource;
    static constexpr double anchorFollowTime = 3.0;
    static constexpr double anchorFollowInterval = 0.1;

    // Dragging the attached popover by its background (a press no control
    // takes, then a move of at least the drag distance) asks whether it may
    // leave its anchor, then for the window that takes its place. That
    // window is shown where the popover's content was, moved by the drag,
    // the popover closes, and the window manager carries the drag on.
    std::function<bool()> shouldDetach;
    std::function<QWidget *()> detachableWindow;
    // The drag of the background by `offset` so far; true when the popover
    // gave way to a window.
    bool detachByDrag(const QPoint &offset);

signals:
    void willShow();
    void didShow();
    void willClose();
    void didClose();
    // The popover window became the active window / stopped being it.
    void windowDidBecomeKey();
    void windowDidResignKey();
    // On Wayland, where no program sees another's clicks, the focus went
    // from the shown popover to another program's window (not to another
    // window of this one): what a click elsewhere is on X11. Never for the
    // window presentation.
    void didLoseFocusToAnotherProgram();
    // The popover was dragged off into this window (see detachableWindow).
    void didDetach(QWidget *window);
    // Escape in the popover that hangs from its anchor, with no control of
    // it taking the key (a text view being edited keeps it): a transient
    // popover closes so. The owner closes it. Not in the window or the
    // detached presentation.
    void cancelRequested();

private:
    friend class PopoverWindow;
    void ensureWindow();
    void applyLevel();
    bool keepsAbove() const;
    void placeContent();
    void windowClosedByUser();
    void activationChanged(bool active);
    QSize fittingSize() const;
    void contentLayoutChanged();
    void raiseWaitingAlert();
    // The alert of ours that waits for its answer, if one is up.
    QWidget *waitingAlert() const;
    static void raiseAlert(QWidget *alert);
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The window presentation's size and place: the content's size within
    // the available area, frame included, centred there when `centreOn`
    // is given, else moved only as far as it must to stay inside.
    // `frameTopLeft`, when given, is where the frame is to be rather than
    // where the window is now (which the window manager may still report
    // from before the last move).
    void fitWindow(const QRect &centreOn, const std::optional<QPoint> &frameTopLeft = std::nullopt);
    void windowFrameKnown();
    // The attached popover after a screen change: under its anchor as it
    // is now, then following it for a while.
    void followAnchor();
    void placeUnderCurrentAnchor();

    QPointer<ViewController> m_content;
    QSize m_contentSize;
    Presentation m_presentation = Presentation::attached;
    int m_level = statusWindowLevel;
    Layout m_layout;
    QRect m_anchor;
    // The available area the attached popover was laid out in last.
    QRect m_layoutArea;
    std::shared_ptr<Timer> m_anchorFollowTimer;
    double m_anchorFollowUntil = 0;
    Edge m_preferredEdge = Edge::below;
    // The content size of the last show, before the screen bounded it.
    QSize m_shownSize;
    bool m_placedAsWindow = false;
    // An alert waiting for its answer is raised once the window is exposed.
    bool m_alertToRaise = false;
    QPointer<QWindow> m_alertWatchedWindow;
    // Fitted again once the window manager's frame is known (after it is mapped).
    bool m_fitWhenFramed = false;
    // The first paint after a show looks for the frame once more (a window
    // manager that framed the window in place reports no move).
    bool m_frameCheckAtPaint = false;
    // The area the window is centred on until then (none once placed elsewhere).
    QRect m_centreWhenFramed;
    // The detached window's place asked for last, frame included: kept
    // within the screen again once the frame is known.
    QPoint m_detachedTopLeft;
    bool m_hasShown = false;
    // Counts the window's activation changes: a check of a lost focus that
    // another change overtook has nothing to say.
    quint64 m_activationChanges = 0;
    std::unique_ptr<PopoverWindow> m_window;
    ScreenOverlayAside *m_aside = nullptr; // owned by the window
    std::optional<Qt::WindowFlags> m_windowFlags; // the presentation's, as last set
};

// A tiny invisible window under a rectangle of the screen: the place a
// popover hangs from when it cannot hang from the status item itself. It is
// 20 x 1, stays on top, takes no input, and has an empty outline, so nothing
// of it is drawn.
class AnchorWindow {
public:
    // The frame under `rect`: 20 x 1, centred on it, right below its bottom
    // edge.
    static QRect frameUnder(const QRect &rect);

    explicit AnchorWindow(const QRect &rect);
    ~AnchorWindow();
    AnchorWindow(const AnchorWindow &) = delete;
    AnchorWindow &operator=(const AnchorWindow &) = delete;

    QRect frame() const { return m_frame; }
    // Shows it in front of other windows.
    void orderFront();
    void close();
    bool isVisible() const;
    QWidget *widget() const { return m_widget.data(); }

private:
    QRect m_frame;
    QPointer<QWidget> m_widget;
};

} // namespace vtt
