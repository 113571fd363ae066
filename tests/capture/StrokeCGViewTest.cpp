/*
 * Sends synthetic mouse events to a StrokeCGView and checks the strokes it collects, its undo and
 * redo history and the order of its delegate calls. The fixture's drawing helpers all end in send,
 * which converts the point to widget coordinates and delivers the event. The recording delegate
 * logs callbacks by name, and take() returns the log and empties it, so an expectation covers only
 * the calls since the log was last emptied. Strokes get into the view by drawing, by setStrokes or
 * by restoreStrokes, and the tests then read their state and deletion reason.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "HandwritingTestSupport.h"
#include "capture/StrokeCGView.h"

using namespace vtt;
using vtt::test::strokeThrough;
using Mode = StrokeCGView::DrawingMode;

namespace {

// Being a QObject as well as a delegate matters in ClearAndSetStrokes, where one is destroyed
// while still set and the view must then report no delegate.
class RecordingDrawDelegate : public QObject, public DrawViewDelegate {
public:
    QStringList calls;
    QStringList take()
    {
        QStringList out = calls;
        calls.clear();
        return out;
    }
    void undoEnabled() override { calls << "undoEnabled"; }
    void undoDisabled() override { calls << "undoDisabled"; }
    void redoEnabled() override { calls << "redoEnabled"; }
    void redoDisabled() override { calls << "redoDisabled"; }
    void clearEnabled() override { calls << "clearEnabled"; }
    void clearDisabled() override { calls << "clearDisabled"; }
    void didBeginDrawing() override { calls << "didBeginDrawing"; }
    void didClearDrawing() override { calls << "didClearDrawing"; }
    void didSwitchToDrawing() override { calls << "didSwitchToDrawing"; }
    void didSwitchToErasing() override { calls << "didSwitchToErasing"; }
};

// Drives the view with mouse events at points of its own y-up space.
class ViewFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The height of 300 is what the y flip works with, and the numbers in
        // CoordinateConversionAtTheEdge depend on it.
        view.resize(400, 300);
        view.setDelegate(&delegate);
        view.clearDrawing();
        // Clearing the view notifies the delegate that was just set, so the log is emptied to let
        // each test start from nothing.
        delegate.calls.clear();
    }

    // Turns a y-up point into Qt's y-down widget space: at height 300 the view point (10, 20)
    // becomes (10, 280). The x coordinate is unchanged.
    QPointF widgetPoint(QPointF viewPoint) const { return QPointF(viewPoint.x(), view.height() - viewPoint.y()); }

    // The button is the one that changed and buttons are those still held after the event. That is
    // why a drag passes no button but the left one as held, and a release passes the left button
    // with none held. sendEvent returns only once the view has handled the event, so results can
    // be checked right away.
    void send(QEvent::Type type, QPointF viewPoint, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        const QPointF local = widgetPoint(viewPoint);
        QMouseEvent event(type, local, view.mapToGlobal(local), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }
    void press(QPointF p) { send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
    void drag(QPointF p) { send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    void release(QPointF p) { send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }

    // Needs at least one point, since the first is dereferenced without a check. A single point
    // gives a press and a release with no drag between them.
    void drawStroke(std::initializer_list<QPointF> points)
    {
        auto it = points.begin();
        press(*it);
        for (++it; it != points.end(); ++it)
            drag(*it);
        release(*(points.end() - 1));
    }

    // The vector is a copy but its pointers are shared, so a stroke taken from it still shows
    // later changes of state.
    QVector<std::shared_ptr<Stroke>> strokes() const { return view.strokeCollection()->strokes; }

    StrokeCGView view;
    RecordingDrawDelegate delegate;
};

} // namespace

TEST_F(ViewFixture, DrawsStrokesInViewCoordinates)
{
    view.drawingMode = Mode::drawing;
    press({10, 20});
    EXPECT_EQ(delegate.take(), QStringList{"didBeginDrawing"});
    // While the button is down the stroke is held apart as the one being drawn. The release moves
    // it into the collection, and strokeToDraw is empty again.
    ASSERT_TRUE(view.strokeToDraw());
    EXPECT_EQ(view.strokeToDraw()->state, StrokeState::active);
    drag({30, 25});
    drag({50, 40});
    EXPECT_TRUE(delegate.take().isEmpty());
    release({50, 40});
    EXPECT_EQ(delegate.take(), (QStringList{"undoEnabled", "redoDisabled"}));
    EXPECT_FALSE(view.strokeToDraw());

    ASSERT_EQ(strokes().size(), 1);
    const std::shared_ptr<Stroke> stroke = strokes()[0]; // strokes() is a copy
    EXPECT_EQ(stroke->state, StrokeState::done);
    // The press and the two drags make three samples. The release at (50, 40) repeats the last
    // position and adds none.
    ASSERT_EQ(stroke->samples.size(), 3);
    EXPECT_EQ(stroke->samples[0].location, QPointF(10, 20)); // y-up, as given
    EXPECT_EQ(stroke->samples[2].location, QPointF(50, 40));
    // A mouse reports no pressure, so the force stays empty instead of being given some default.
    EXPECT_FALSE(stroke->samples[0].force);
    // The bound lies in November 2023. A clock counted in seconds from system or program start
    // would be far below it.
    EXPECT_GT(stroke->samples[0].timestamp, 1.7e9); // seconds since 1970
    EXPECT_LE(stroke->samples[0].timestamp, stroke->samples[2].timestamp);
    EXPECT_EQ(stroke->settings->width, 10.0);

    // A click is a stroke of one sample; later strokes send no didBeginDrawing.
    press({200, 200});
    release({200, 200});
    EXPECT_EQ(delegate.take(), (QStringList{"undoEnabled", "redoDisabled"}));
    ASSERT_EQ(strokes().size(), 2);
    EXPECT_EQ(strokes()[1]->samples.size(), 1);
}

TEST_F(ViewFixture, IgnoresInputWhenInactiveOrInitial)
{
    // The mode and isActive each block input on their own: first the view is active but in its
    // initial mode, then it is in drawing mode but inactive.
    view.drawingMode = Mode::initial;
    drawStroke({{10, 10}, {20, 20}});
    EXPECT_TRUE(strokes().isEmpty());

    view.drawingMode = Mode::drawing;
    view.isActive = false;
    drawStroke({{10, 10}, {20, 20}});
    EXPECT_TRUE(strokes().isEmpty());
    EXPECT_FALSE(view.strokeToDraw());

    // Right button does not draw.
    view.isActive = true;
    // Sent directly because press and release are tied to the left button.
    send(QEvent::MouseButtonPress, {10, 10}, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseButtonRelease, {10, 10}, Qt::RightButton, Qt::NoButton);
    EXPECT_TRUE(strokes().isEmpty());
    EXPECT_TRUE(delegate.calls.isEmpty());
}

TEST_F(ViewFixture, EraseUndoRedo)
{
    view.drawingMode = Mode::drawing;
    drawStroke({{20, 100}, {120, 100}});
    drawStroke({{20, 200}, {120, 200}});
    // These pointers stay valid for the whole test because erasing and undoing only mark a stroke
    // as deleted and leave the object in place. The history now holds two steps, one per drawing,
    // and the erase below adds a third.
    const auto first = strokes()[0];
    const auto second = strokes()[1];
    delegate.calls.clear();

    // Drag across the lower stroke only.
    view.drawingMode = Mode::erasing;
    // The pointer's distances from the line at y = 100 are 30, 10, 4 and 10, so only the third
    // event erases. The upper stroke at y = 200 is never closer than 70.
    press({60, 130});
    drag({60, 110});
    drag({60, 96}); // within 5 points of the line at y = 100
    drag({60, 90});
    release({60, 90});
    EXPECT_EQ(first->state, StrokeState::deleted);
    EXPECT_EQ(first->deletionReason, StrokeDeletionReason::erased);
    EXPECT_EQ(second->state, StrokeState::done);
    EXPECT_EQ(delegate.take(), (QStringList{"undoEnabled", "redoDisabled"}));

    // Undo the erase: the stroke comes back.
    view.touchDrawUndoManager()->undo();
    EXPECT_EQ(first->state, StrokeState::done);
    EXPECT_EQ(first->deletionReason, StrokeDeletionReason::none);
    // Undo stays enabled because the two drawing steps are still on the stack.
    EXPECT_EQ(delegate.take(), (QStringList{"undoEnabled", "redoEnabled"}));

    // Redo the erase.
    view.touchDrawUndoManager()->redo();
    EXPECT_EQ(first->state, StrokeState::deleted);
    EXPECT_EQ(first->deletionReason, StrokeDeletionReason::erased);
    EXPECT_EQ(delegate.take(), (QStringList{"undoEnabled", "redoDisabled"}));

    // Undo the erase again, then the drawing of both strokes.
    view.touchDrawUndoManager()->undo();
    view.touchDrawUndoManager()->undo();
    EXPECT_EQ(second->state, StrokeState::deleted);
    // An undone drawing is deleted too, but with its own reason. The reason keeps it apart from a
    // stroke the user erased, which matters when strokes are restored.
    EXPECT_EQ(second->deletionReason, StrokeDeletionReason::undone);
    view.touchDrawUndoManager()->undo();
    EXPECT_EQ(first->state, StrokeState::deleted);
    EXPECT_EQ(first->deletionReason, StrokeDeletionReason::undone);
    EXPECT_FALSE(view.touchDrawUndoManager()->canUndo());
    // Each undo sends one pair of calls. Only the last pair reports undo as disabled, since that
    // step empties the stack.
    EXPECT_EQ(delegate.take(), (QStringList{"undoEnabled", "redoEnabled", "undoEnabled", "redoEnabled",
                                            "undoDisabled", "redoEnabled"}));

    // Redo all three steps: both strokes drawn, the first erased again.
    view.touchDrawUndoManager()->redo();
    view.touchDrawUndoManager()->redo();
    EXPECT_EQ(first->state, StrokeState::done);
    EXPECT_EQ(second->state, StrokeState::done);
    view.touchDrawUndoManager()->redo();
    EXPECT_EQ(first->state, StrokeState::deleted);
    EXPECT_EQ(first->deletionReason, StrokeDeletionReason::erased);
    EXPECT_FALSE(view.touchDrawUndoManager()->canRedo());

    // A stroke erased while deleted strokes lie under the pointer: the
    // deleted one is passed over.
    press({60, 100});
    // The view is still in erasing mode. The point lies right on the first stroke, which is
    // already deleted, and 100 away from the second, so nothing is erased.
    release({60, 100});
    EXPECT_EQ(second->state, StrokeState::done);
}

TEST_F(ViewFixture, EraseHitTest)
{
    struct Case {
        QPointF pointer;
        bool erased;
    };
    // Distance is measured to the segment and not to the endless line: (150, 100) is level with
    // the stroke but 30 beyond its end. The limit of 5 is inclusive, so 5.0 hits and 5.1 misses.
    const Case cases[] = {
        {{50, 105}, true},    // 5.0 from the line
        {{50, 105.1}, false}, // 5.1 from the line
        {{14, 100}, false},   // beyond the first end (6 away)
        {{16, 103}, true},    // 5.0 from the end point (16-20, 103-100)
        {{150, 100}, false},
    };
    for (const Case &c : cases) {
        // Every case gets a new stroke, because a hit leaves the previous one deleted and it could
        // not be hit again.
        view.setStrokes({strokeThrough({{20, 100}, {120, 100}})});
        view.drawingMode = Mode::erasing;
        press(c.pointer);
        release(c.pointer);
        EXPECT_EQ(strokes()[0]->state == StrokeState::deleted, c.erased) << c.pointer.x() << "," << c.pointer.y();
    }

    // A dot is hit within 5 points of its sample; one stroke per event.
    view.setStrokes({strokeThrough({{200, 200}}), strokeThrough({{202, 200}})});
    // Both dots are in reach, about 4.2 and 3.2 away. The press erases the first in the collection
    // although the second is nearer. The drag at the same spot then passes over the deleted dot
    // and takes the other.
    press({203, 203});
    EXPECT_EQ(strokes()[0]->state, StrokeState::deleted);
    EXPECT_EQ(strokes()[1]->state, StrokeState::done);
    drag({203, 203});
    EXPECT_EQ(strokes()[1]->state, StrokeState::deleted);
    release({203, 203});
}

TEST_F(ViewFixture, DragAcrossThreeStrokesErasesThem)
{
    view.setStrokes({strokeThrough({{10, 50}, {10, 250}}), strokeThrough({{30, 50}, {30, 250}}),
                     strokeThrough({{50, 50}, {50, 250}})});
    view.drawingMode = Mode::erasing;
    // The press is 10 away from the first stroke at x = 10 and hits nothing. The drags at x = 5,
    // 25 and 45 each come within exactly 5 of one more stroke, so the three are erased by three
    // separate events.
    press({0, 150});
    for (double x = 5; x <= 60; x += 5)
        drag({x, 150});
    release({60, 150});
    for (const auto &stroke : strokes())
        EXPECT_EQ(stroke->state, StrokeState::deleted);
    // One undo step per event in which a stroke was erased.
    view.touchDrawUndoManager()->undo();
    EXPECT_EQ(strokes()[2]->state, StrokeState::done);
    EXPECT_EQ(strokes()[1]->state, StrokeState::deleted);
}

TEST_F(ViewFixture, ClearAndSetStrokes)
{
    view.drawingMode = Mode::drawing;
    drawStroke({{10, 10}, {20, 20}});
    delegate.calls.clear();
    view.clearDrawing();
    // Clearing also drops the history, so it cannot be undone.
    EXPECT_EQ(delegate.take(), (QStringList{"undoDisabled", "redoDisabled", "didClearDrawing"}));
    EXPECT_TRUE(strokes().isEmpty());
    EXPECT_FALSE(view.touchDrawUndoManager()->canUndo());

    view.setStrokes({strokeThrough({{1, 1}, {5, 5}})});
    // Strokes set this way carry no undo steps, so both directions are reported as disabled even
    // though there is now a drawing. With an empty list didClearDrawing comes first, whereas
    // clearDrawing sends it last.
    EXPECT_EQ(delegate.take(), (QStringList{"clearEnabled", "undoDisabled", "redoDisabled", "didBeginDrawing"}));
    view.setStrokes({});
    EXPECT_EQ(delegate.take(), (QStringList{"didClearDrawing", "undoDisabled", "redoDisabled"}));

    // A delegate that went away is not called.
    {
        // The inner scope destroys this delegate while the view still has it set.
        RecordingDrawDelegate shortLived;
        view.setDelegate(&shortLived);
    }
    view.clearDrawing();
    EXPECT_EQ(view.delegate(), nullptr);
}

TEST_F(ViewFixture, RestoreStrokesRebuildsTheHistory)
{
    auto a = strokeThrough({{10, 10}, {20, 10}});
    auto b = strokeThrough({{10, 30}, {20, 30}});
    auto c = strokeThrough({{10, 50}, {20, 50}}, StrokeState::deleted);
    c->deletionReason = StrokeDeletionReason::undone;
    // The history is rebuilt from the states alone: the two finished strokes become undo steps,
    // and the stroke marked as undone becomes a redo step.
    view.restoreStrokes({a, b, c});
    EXPECT_EQ(a->state, StrokeState::done);
    EXPECT_EQ(b->state, StrokeState::done);
    EXPECT_EQ(c->state, StrokeState::deleted);
    EXPECT_EQ(c->deletionReason, StrokeDeletionReason::undone);
    EXPECT_TRUE(view.touchDrawUndoManager()->canUndo());
    EXPECT_TRUE(view.touchDrawUndoManager()->canRedo());
    // Only the last three calls are fixed, because the rebuild may send others before them. The
    // size check guards the mid() below.
    QStringList calls = delegate.take();
    ASSERT_GE(calls.size(), 3);
    EXPECT_EQ(calls.mid(calls.size() - 3), (QStringList{"didBeginDrawing", "undoEnabled", "redoEnabled"}));
    // Restoring must leave the undo manager grouping by event, or later input would not be split
    // into undo steps as before.
    EXPECT_TRUE(view.touchDrawUndoManager()->groupsByEvent());

    view.touchDrawUndoManager()->redo();
    EXPECT_EQ(c->state, StrokeState::done);
    // The two undos take back c and then b, in reverse order of drawing, and leave the step for a.
    view.touchDrawUndoManager()->undo();
    view.touchDrawUndoManager()->undo();
    EXPECT_EQ(b->state, StrokeState::deleted);
    EXPECT_EQ(c->state, StrokeState::deleted);
    EXPECT_EQ(a->state, StrokeState::done);
}

TEST_F(ViewFixture, RestoreOnlyErasedStrokes)
{
    auto erased = strokeThrough({{10, 10}, {20, 10}}, StrokeState::deleted);
    erased->deletionReason = StrokeDeletionReason::erased;
    view.restoreStrokes({erased});
    // An erased stroke keeps its state but gets no place in the history, unlike an undone one.
    // With nothing left to show, the delegate hears didClearDrawing and no didBeginDrawing.
    EXPECT_EQ(delegate.take(), (QStringList{"undoDisabled", "didClearDrawing", "redoDisabled"}));
    EXPECT_FALSE(view.touchDrawUndoManager()->canUndo());
    EXPECT_EQ(erased->state, StrokeState::deleted);
}

TEST_F(ViewFixture, FirstStrokeAfterErasingEverythingSendsNoBegin)
{
    view.drawingMode = Mode::drawing;
    drawStroke({{10, 10}, {40, 10}});
    view.drawingMode = Mode::erasing;
    // The point (20, 10) lies on the only stroke. Erasing it marks it as deleted but keeps it in
    // the collection, so the next stroke is not announced as the beginning of a drawing.
    press({20, 10});
    release({20, 10});
    ASSERT_EQ(strokes()[0]->state, StrokeState::deleted);
    view.drawingMode = Mode::drawing;
    delegate.calls.clear();
    drawStroke({{10, 100}, {40, 100}});
    EXPECT_FALSE(delegate.calls.contains("didBeginDrawing"));
}

TEST_F(ViewFixture, CoordinateConversionAtTheEdge)
{
    EXPECT_EQ(view.toViewPoint(QPointF(10, 0)), QPointF(10, 300));
    EXPECT_EQ(view.toViewPoint(QPointF(10, 300)), QPointF(10, 0));
    // In the y-up view the rectangle spans y from 20 to 60. Its upper edge at 60 becomes the
    // widget's top edge, 300 - 60 = 240, and the size stays the same.
    EXPECT_EQ(view.toWidgetRect(QRectF(10, 20, 30, 40)), QRectF(10, 240, 30, 40));
}

TEST(StrokeCGViewStatic, DisplayNames)
{
    EXPECT_EQ(StrokeCGView::displayName(StrokeCGView::StrokeViewDisplayOptions::ink), QStringLiteral("Ink"));
    EXPECT_EQ(StrokeCGView::displayName(StrokeCGView::StrokeViewDisplayOptions::calligraphy),
              QStringLiteral("Calligraphy"));
    EXPECT_EQ(StrokeCGView::displayName(StrokeCGView::StrokeViewDisplayOptions::debug), QStringLiteral("Debug"));
}
