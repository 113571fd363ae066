// Where the popover goes for an anchor, and its window on the offscreen
// platform: content handed in and back, level, shown and closed.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <functional>
#include <qpa/qwindowsysteminterface.h>

#include "platform/Application.h"
#include "platform/DesktopSession.h"
#include "platform/Images.h"
#include "platform/Scheduler.h"

#include "platform/Popover.h"
#include "platform/StatusItem.h"
#include "platform/ViewController.h"
#include "support/WaitUntil.h"

using namespace vtt;

namespace {

using Edge = Popover::Edge;

class FixedView final : public ViewController {
protected:
    QWidget *loadView() override
    {
        auto *label = new QLabel(QStringLiteral("content"));
        label->setFixedSize(300, 200);
        return label;
    }
};

// Shows the popover with the content under an anchor at the top of the screen.
void showWith(Popover &popover, FixedView &content)
{
    popover.setContentViewController(&content);
    popover.setContentSize(QSize(300, 200));
    popover.show(QRect(600, 0, 24, 24));
}

} // namespace

TEST(PopoverLayout, HangsUnderTheAnchorCentredAndInsideTheScreen)
{
    const QRect screen(0, 0, 1280, 800);
    struct Case {
        const char *name;
        QRect anchor;
        Edge preferred;
        QRect frame;
        Edge edge;
        int arrowX;
    };
    const QSize content(300, 200);
    const int h = 200 + Popover::arrowHeight;
    const std::vector<Case> cases{
        // Centred under an icon in the middle of a top panel.
        {"middle", QRect(600, 0, 24, 24), Edge::below, QRect(462, 24, 300, h), Edge::below, 150},
        // Pushed left at the right edge; the arrow moves towards the icon but
        // stops short of the rounded corner.
        {"right edge", QRect(1248, 0, 24, 24), Edge::below, QRect(1280 - 4 - 300, 24, 300, h), Edge::below,
         300 - Popover::cornerRadius - Popover::arrowWidth / 2},
        // Pushed right at the left edge; the arrow stops short of the corner.
        {"left edge", QRect(0, 0, 4, 24), Edge::below, QRect(4, 24, 300, h), Edge::below,
         Popover::cornerRadius + Popover::arrowWidth / 2},
        // A panel at the bottom: no room below, so it opens above.
        {"bottom panel", QRect(600, 776, 24, 24), Edge::below, QRect(462, 776 - h, 300, h), Edge::above, 150},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Popover::Layout layout = Popover::layout(c.anchor, c.preferred, content, screen);
        EXPECT_EQ(layout.frame, c.frame);
        EXPECT_EQ(layout.edge, c.edge);
        EXPECT_EQ(layout.arrowX, c.arrowX);
        EXPECT_EQ(layout.contentRect.size(), content);
        EXPECT_EQ(layout.contentRect.top(), c.edge == Edge::below ? Popover::arrowHeight : 0);
    }
}

TEST(PopoverLayout, ContentLargerThanTheScreenIsCutToTheRoomOnItsSide)
{
    const QRect screen(0, 24, 1280, 776); // under a top panel
    const QRect icon(1200, 0, 24, 24);
    // Below the icon, down to the screen's margin; no wider than the screen.
    const Popover::Layout tall = Popover::layout(icon, Edge::below, QSize(1400, 2000), screen);
    EXPECT_EQ(tall.edge, Edge::below);
    EXPECT_EQ(tall.frame, QRect(4, 24, 1280 - 8, 800 - 4 - 24));
    EXPECT_EQ(tall.contentRect, QRect(0, Popover::arrowHeight, 1280 - 8, 800 - 4 - 24 - Popover::arrowHeight));
    // A panel at the bottom: above it, up to the screen's margin.
    const Popover::Layout above = Popover::layout(QRect(600, 776, 24, 24), Edge::below, QSize(300, 2000), QRect(0, 0, 1280, 776));
    EXPECT_EQ(above.edge, Edge::above);
    EXPECT_EQ(above.frame, QRect(462, 4, 300, 776 - 4));
    EXPECT_EQ(above.contentRect.height(), 776 - 4 - Popover::arrowHeight);
}

// The screen shrinks from 1600 x 1000 to 1024 x 600 with a tall popover
// open, then grows back; the status area has moved the icon each time.
// Under the icon where it is now, the popover is whole on the screen with
// its arrow at the icon; under its old place the arrow points elsewhere.
TEST(PopoverLayout, AfterTheScreenShrankOrGrewItHangsUnderTheIconWhereItIsNow)
{
    const QSize content(360, 750);
    struct Case {
        const char *name;
        QRect screen;
        QRect icon;
        QRect frame;
        int arrowX;
    };
    const int h = 750 + Popover::arrowHeight;
    const std::vector<Case> cases{
        {"before", QRect(0, 0, 1600, 1000), QRect(1556, 0, 22, 22), QRect(1600 - 4 - 360, 22, 360, h),
         1567 - (1600 - 4 - 360)},
        // Cut to the room under the icon, the arrow still at the icon.
        {"shrunk", QRect(0, 0, 1024, 600), QRect(980, 0, 22, 22), QRect(1024 - 4 - 360, 22, 360, 600 - 4 - 22),
         991 - (1024 - 4 - 360)},
        {"grown again", QRect(0, 0, 1600, 1000), QRect(1556, 0, 22, 22), QRect(1600 - 4 - 360, 22, 360, h),
         1567 - (1600 - 4 - 360)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Popover::Layout layout = Popover::layout(c.icon, Edge::below, content, c.screen);
        EXPECT_EQ(layout.frame, c.frame);
        EXPECT_TRUE(c.screen.contains(layout.frame));
        EXPECT_EQ(layout.edge, Edge::below);
        EXPECT_EQ(layout.arrowX, c.arrowX);
    }
    // The icon's place from before the shrink: on the screen, but the arrow
    // points at the right edge, not at the icon.
    const Popover::Layout stale = Popover::layout(cases[0].icon, Edge::below, content, cases[1].screen);
    EXPECT_TRUE(cases[1].screen.contains(stale.frame));
    EXPECT_NE(stale.frame.x() + stale.arrowX, 991);
}

TEST(PopoverLayout, TheStandInAnchorSitsAtThePanelsEdgeUnderThePointerOrAtItsEnd)
{
    const QRect screen(0, 0, 1280, 800);
    struct Case {
        const char *name;
        QRect available;
        QRect screen;
        std::optional<QPoint> pointer;
        QRect anchor;
    };
    const Case cases[] = {
        {"no screen given: top right", QRect(0, 30, 1280, 770), QRect(), std::nullopt, QRect(1280 - 32, 30, 24, 1)},
        {"a second screen, no panel", QRect(1280, 0, 1920, 1080), QRect(1280, 0, 1920, 1080), QPoint(1500, 5),
         QRect(1280 + 1920 - 32, 0, 24, 1)},
        {"top panel, pointer elsewhere", QRect(0, 30, 1280, 770), screen, QPoint(600, 400), QRect(1280 - 32, 30, 24, 1)},
        {"bottom panel, pointer elsewhere", QRect(0, 0, 1280, 756), screen, QPoint(600, 400), QRect(1280 - 32, 755, 24, 1)},
        {"bottom panel, pointer on it", QRect(0, 0, 1280, 756), screen, QPoint(900, 780), QRect(888, 755, 24, 1)},
        {"bottom panel, pointer at its far end", QRect(0, 0, 1280, 756), screen, QPoint(1279, 780), QRect(1280 - 32, 755, 24, 1)},
        {"left panel", QRect(48, 0, 1232, 800), screen, std::nullopt, QRect(48 + 8, 799, 24, 1)},
        {"right panel, pointer on it", QRect(0, 0, 1232, 800), screen, QPoint(1250, 300), QRect(1232 - 32, 300, 24, 1)},
        {"the widest of two panels", QRect(0, 20, 1280, 736), screen, std::nullopt, QRect(1280 - 32, 755, 24, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatusItem::fallbackAnchor(c.available, c.screen, c.pointer), c.anchor);
    }
    // Below a bottom panel's anchor there is no room: the popover opens
    // above it, over the panel's end.
    const Popover::Layout above =
        Popover::layout(StatusItem::fallbackAnchor(QRect(0, 0, 1280, 756), screen), Edge::below, QSize(400, 300),
                        QRect(0, 0, 1280, 756));
    EXPECT_EQ(above.edge, Edge::above);
    EXPECT_EQ(above.frame.bottom(), 755 - 1);
    EXPECT_GT(above.frame.right(), 1280 - 32);
    EXPECT_EQ(AnchorWindow::frameUnder(QRect(700, 8, 24, 22)), QRect(702, 31, 20, 1));
}

namespace {

// The largest alpha of the icon's pixels at 24 x 24.
int popoverMaxAlpha(const QIcon &icon)
{
    const QImage image = icon.pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32);
    int alpha = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            alpha = std::max(alpha, qAlpha(image.pixel(x, y)));
    return alpha;
}

} // namespace

// Whoever disables the status item, its image is drawn dimmed until it is
// enabled again, also when the image changes meanwhile; clicks wait too.
TEST(StatusItemLook, ADisabledItemIsDrawnDimmed)
{
    StatusItem item;
    int clicks = 0;
    item.setAction([&] { ++clicks; });
    item.setImageName(QStringLiteral("StatusBarButtonImage2"));
    const int full = popoverMaxAlpha(item.icon());
    ASSERT_GT(full, 200) << "the bundle's status image is missing";

    item.setEnabled(false);
    EXPECT_NEAR(popoverMaxAlpha(item.icon()), full * StatusItem::kDisabledOpacity, 3);
    item.performClick();
    EXPECT_EQ(clicks, 0);
    item.setImageName(QStringLiteral("status_bar_button_notification"));
    EXPECT_LT(popoverMaxAlpha(item.icon()), full / 2);

    item.setEnabled(true);
    EXPECT_GT(popoverMaxAlpha(item.icon()), 200);
    EXPECT_EQ(item.icon().pixmap(QSize(24, 24)).toImage(),
              Images::named(QStringLiteral("status_bar_button_notification")).pixmap(QSize(24, 24)).toImage());
    item.performClick();
    EXPECT_EQ(clicks, 1);
}

TEST(PopoverWindow, ShowsItsContentAndHandsItBack)
{
    FixedView first;
    FixedView second;
    Popover popover;
    EXPECT_FALSE(popover.isShown());
    EXPECT_EQ(popover.window(), nullptr);
    int willShow = 0, didClose = 0;
    QObject::connect(&popover, &Popover::willShow, [&] { ++willShow; });
    QObject::connect(&popover, &Popover::didClose, [&] { ++didClose; });

    popover.setContentViewController(&first);
    popover.setContentSize(QSize(300, 200));
    popover.show(QRect(600, 0, 24, 24));
    ASSERT_TRUE(popover.isShown());
    EXPECT_EQ(first.view()->parentWidget(), popover.window());
    EXPECT_EQ(first.view()->geometry().top(), Popover::arrowHeight);
    EXPECT_TRUE(popover.window()->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(popover.window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(popover.window()->windowFlags().testFlag(Qt::Popup) &&
                 popover.window()->windowType() == Qt::Popup);
    EXPECT_FALSE(popover.window()->mask().isEmpty());
    popover.show(QRect(600, 0, 24, 24)); // moving a shown popover is no new show
    EXPECT_EQ(willShow, 1);

    popover.setContentViewController(&second);
    EXPECT_EQ(first.view()->parentWidget(), nullptr);
    EXPECT_EQ(second.view()->parentWidget(), popover.window());

    popover.setLevel(Popover::normalWindowLevel);
    EXPECT_FALSE(popover.window()->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(popover.isShown()); // a level change keeps the window up

    popover.performClose();
    EXPECT_FALSE(popover.isShown());
    EXPECT_EQ(didClose, 1);
    EXPECT_EQ(popover.contentViewController(), &second);
    popover.showAgain();
    EXPECT_TRUE(popover.isShown());

    popover.setPresentation(Popover::Presentation::window);
    EXPECT_TRUE(popover.isShown());
    EXPECT_FALSE(popover.window()->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(popover.window()->mask().isEmpty());
    popover.setLevel(Popover::statusWindowLevel);
    EXPECT_FALSE(popover.window()->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
}

namespace {

// A view whose size hint the test changes, as a tab does when its content
// arrives.
class GrowingView final : public ViewController {
public:
    QWidget *box = nullptr;

protected:
    QWidget *loadView() override
    {
        auto *root = new QWidget;
        auto *layout = new QVBoxLayout(root);
        layout->setContentsMargins(0, 0, 0, 0);
        box = new QWidget(root);
        box->setFixedSize(300, 200);
        layout->addWidget(box);
        return root;
    }
};

} // namespace

// Without a size of its own the popover takes the size its view asks for,
// again whenever the view's layout changes it, and never more than the
// room the screen gives it.
TEST(PopoverWindow, WithoutASizeItFollowsItsViewWithinTheScreen)
{
    GrowingView content;
    Popover popover;
    popover.setContentViewController(&content);
    popover.show(QRect(600, 0, 24, 24));
    ASSERT_TRUE(popover.isShown());
    EXPECT_EQ(content.view()->size(), QSize(300, 200));

    content.box->setFixedSize(400, 350);
    ASSERT_TRUE(waitUntil([&] { return content.view()->size() == QSize(400, 350); }))
        << content.view()->size().width() << " x " << content.view()->size().height();
    EXPECT_EQ(popover.window()->size(), QSize(400, 350 + Popover::arrowHeight));

    const QRect available = popover.window()->screen()->availableGeometry();
    content.box->setFixedSize(400, available.height() * 2);
    ASSERT_TRUE(waitUntil([&] { return popover.window()->height() > 350 + Popover::arrowHeight; }));
    EXPECT_LE(popover.window()->geometry().bottom(), available.bottom());

    // A size of its own stays, whatever the view asks for.
    popover.setContentSize(QSize(300, 200));
    content.box->setFixedSize(500, 500);
    QCoreApplication::processEvents();
    EXPECT_EQ(content.view()->size(), QSize(300, 200));
    popover.close();
}

// The ordinary window of a desktop without a status area: centred at
// first, and as its view grows it stays inside the screen's available area
// (smaller than asked where the room is short), moved no further than it
// must be.
TEST(PopoverWindow, TheWindowPresentationGrowsWithItsViewButStaysInsideTheScreen)
{
    GrowingView content;
    Popover popover;
    popover.setPresentation(Popover::Presentation::window);
    popover.setContentViewController(&content);
    popover.show(QRect(600, 0, 24, 24));
    ASSERT_TRUE(popover.isShown());
    const QRect available = popover.window()->screen()->availableGeometry();
    // Centred, its frame included, once the window system has placed it.
    EXPECT_TRUE(waitUntil([&] { return popover.window()->frameGeometry().center() == available.center(); }))
        << popover.window()->frameGeometry().center().x() << " for " << available.center().x();

    const auto fits = [&] { return available.contains(popover.window()->frameGeometry()); };
    content.box->setFixedSize(400, available.height() - 60);
    ASSERT_TRUE(waitUntil([&] { return content.view()->height() == available.height() - 60; }));
    EXPECT_TRUE(fits()) << popover.window()->frameGeometry().bottom() << " below " << available.bottom();

    // Moved down by the person, then taller than the screen: it moves up as
    // far as it must and is cut to the room.
    popover.moveTopLeft(QPoint(available.x() + 10, available.y() + 40));
    content.box->setFixedSize(400, available.height() * 2);
    ASSERT_TRUE(waitUntil([&] { return popover.window()->frameGeometry().height() == available.height(); }))
        << popover.window()->frameGeometry().height() << " of " << available.height();
    EXPECT_TRUE(fits());
    EXPECT_EQ(popover.window()->x(), available.x() + 10);
    popover.close();
}

namespace {

// A view with a text box, as the editors have.
class TextView final : public ViewController {
public:
    QPlainTextEdit *text = nullptr;

protected:
    QWidget *loadView() override
    {
        auto *root = new QWidget;
        root->setFixedSize(300, 200);
        text = new QPlainTextEdit(root);
        text->setGeometry(10, 10, 200, 100);
        return root;
    }
};

} // namespace

// Escape asks the owner to close the popover that hangs from its anchor,
// as a transient popover closes; not in the other presentations, and not
// while an editable text box has the keyboard.
TEST(PopoverWindow, EscapeAsksToCloseOnlyThePopoverThatHangsFromItsAnchor)
{
    struct Case {
        const char *name;
        Popover::Presentation presentation;
        bool inText;
        bool readOnly;
        int cancels;
    };
    const Case cases[] = {
        {"attached", Popover::Presentation::attached, false, false, 1},
        {"attached, in the text", Popover::Presentation::attached, true, false, 0},
        {"attached, in a read-only text", Popover::Presentation::attached, true, true, 1},
        {"window", Popover::Presentation::window, false, false, 0},
        {"detached", Popover::Presentation::detached, false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextView content;
        Popover popover;
        int cancels = 0;
        QObject::connect(&popover, &Popover::cancelRequested, [&] { ++cancels; });
        popover.setPresentation(c.presentation);
        popover.setContentViewController(&content);
        popover.setContentSize(QSize(300, 200));
        popover.show(QRect(600, 0, 24, 24));
        QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(
            popover.window()->windowHandle());
        content.text->setReadOnly(c.readOnly);
        if (c.inText)
            content.text->setFocus();
        else
            content.text->clearFocus(); // the window took it at its activation
        QWidget *target = c.inText ? static_cast<QWidget *>(content.text) : popover.window();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(target, &escape);
        EXPECT_EQ(cancels, c.cancels);
        EXPECT_TRUE(popover.isShown()); // the owner closes it
        popover.close();
    }
}

// A shown popover refuses to close (it only hides), and ending the
// application must not depend on every window agreeing to close.
TEST(PopoverWindow, EndingTheApplicationIsNotHeldUpByAShownPopover)
{
    FixedView content;
    Popover popover;
    showWith(popover, content);
    ASSERT_TRUE(popover.isShown());

    // The application's own loop, as main() runs it: ending it leaves the
    // thread's loops ready for the next case, where a plain QEventLoop would
    // stay marked as quitting. The fallback belongs to the case, so it cannot
    // fire into a later one; it ends the loop only when ending failed.
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    QTimer::singleShot(0, [] { Application::terminate(); });
    fallback.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    popover.performClose();
}

// On Wayland the focus leaving for another program stands for a click
// elsewhere, but only once it has settled: while a window of ours opens or
// closes, the compositor may take the focus from the popover and hand it
// straight back.
// When the screens change, the popover that hangs from the status item is
// placed again under the icon where it is now: the status area moves the
// icon a moment after the change, so the place is read again for a while
// (it stayed where the icon was at the show, off a shrunk screen).
TEST(PopoverWindow, WhenTheScreensChangeItFollowsItsAnchorForAWhile)
{
    ScopedManualClock time;
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    QRect icon(available.right() - 40, available.top(), 22, 22);
    int reads = 0;
    FixedView content;
    Popover popover;
    popover.anchorSource = [&] {
        ++reads;
        return icon;
    };
    showWith(popover, content);
    popover.show(icon);
    const auto placedUnder = [&](const QRect &anchor) {
        return popover.window()->geometry() == Popover::layout(anchor, Edge::below, QSize(300, 200), available).frame;
    };
    ASSERT_TRUE(placedUnder(icon));

    // The screen changes; the icon moves only later.
    emit screen->geometryChanged(screen->geometry());
    EXPECT_TRUE(placedUnder(icon));
    icon.moveLeft(available.left() + 200);
    time.clock.advance(0.5);
    EXPECT_TRUE(placedUnder(icon)) << "the popover stayed where the icon was before the screen changed";
    EXPECT_EQ(popover.anchor(), icon);

    // Long after the change the place is no longer read.
    time.clock.advance(Popover::anchorFollowTime + 1.0);
    const int readsThen = reads;
    time.clock.advance(1.0);
    EXPECT_EQ(reads, readsThen);

    // A hidden popover is not placed again.
    popover.close();
    icon.moveLeft(available.left() + 300);
    emit screen->geometryChanged(screen->geometry());
    time.clock.advance(0.5);
    EXPECT_NE(popover.anchor(), icon);
}

TEST(PopoverWindow, OnWaylandOnlyAFocusThatStaysAwayCountsAsGoneToAnotherProgram)
{
    ScopedManualClock time;
    DesktopSession::setKindForTesting(DesktopSession::Kind::waylandXWayland);
    FixedView content;
    Popover popover;
    showWith(popover, content);
    ASSERT_TRUE(popover.isShown());
    int lost = 0;
    QObject::connect(&popover, &Popover::didLoseFocusToAnotherProgram, [&] { ++lost; });
    QWindow *window = popover.window()->windowHandle();
    ASSERT_TRUE(window);
    QWidget other;
    other.show();
    const auto activate = [](QWindow *active) {
        QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(active);
    };
    const auto pass = [&](double seconds) {
        QCoreApplication::processEvents();
        time.clock.advance(seconds);
        QCoreApplication::processEvents();
        time.clock.advance(0);
    };
    const double settle = Popover::focusSettleDelay;

    struct Case {
        const char *name;
        std::function<void()> afterLeaving; // runs with the focus away from every window of ours
        int lost;
    };
    const Case cases[] = {
        {"handed straight back", [&] { pass(settle / 10); activate(window); }, 0},
        {"back just before it settles", [&] { pass(settle * 0.9); activate(window); }, 0},
        {"to another window of ours", [&] { activate(other.windowHandle()); }, 0},
        {"to another program", [] {}, 1},
    };
    for (const Case &c : cases) {
        lost = 0;
        activate(window);
        activate(nullptr);
        c.afterLeaving();
        pass(settle);
        pass(settle);
        EXPECT_EQ(lost, c.lost) << c.name;
        EXPECT_TRUE(popover.isShown()) << c.name; // the owner decides what a lost focus does
    }

    // Away and back, then away for good: one loss, counted from the last leaving.
    lost = 0;
    activate(window);
    activate(nullptr);
    pass(settle / 2);
    activate(window);
    activate(nullptr);
    pass(settle * 0.6);
    EXPECT_EQ(lost, 0);
    pass(settle);
    EXPECT_EQ(lost, 1);

    // A popover closed meanwhile has lost nothing.
    lost = 0;
    activate(window);
    activate(nullptr);
    popover.close();
    pass(settle);
    pass(settle);
    EXPECT_EQ(lost, 0);
    DesktopSession::setKindForTesting(std::nullopt);
}

// Without a status area the popover is the application's ordinary window:
// the focus leaving it and Escape leave it open; its close button hides it.
TEST(PopoverWindow, TheWindowPresentationStaysWhenTheFocusLeavesAndOnEscape)
{
    ScopedManualClock time;
    DesktopSession::setKindForTesting(DesktopSession::Kind::waylandXWayland);
    FixedView content;
    Popover popover;
    popover.setPresentation(Popover::Presentation::window);
    showWith(popover, content);
    int lost = 0;
    QObject::connect(&popover, &Popover::didLoseFocusToAnotherProgram, [&] { ++lost; });
    QWindow *window = popover.window()->windowHandle();
    ASSERT_TRUE(window);
    QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(window);
    QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(nullptr);
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
        time.clock.advance(Popover::focusSettleDelay);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(lost, 0);

    for (QObject *receiver : {static_cast<QObject *>(popover.window()), static_cast<QObject *>(content.view())}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(receiver, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(receiver, &release);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(popover.isShown());

    popover.window()->close(); // the window manager's close button
    EXPECT_FALSE(popover.isShown());
    DesktopSession::setKindForTesting(std::nullopt);
}
