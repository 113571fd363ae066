/*
 * Turns left-button mouse input into strokes that can be drawn, erased, undone and painted in a
 * widget. Mouse handlers convert positions to coordinates with y pointing up, change the stroke
 * collection, and then mark dirty areas so that a later paint event redraws them. The stroke
 * collection, the undo manager and the stroke now being drawn are the shared state. Erasing and
 * undoing only mark a stroke as deleted; it stays in the collection so that the opposite action
 * can bring it back. Painting clears a stroke's change marks, so dirty areas must be worked out
 * before the paint that uses them up.
 */
#include "capture/StrokeCGView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <chrono>
#include <cmath>

namespace vtt {

// An empty list gives no rectangle, while a single point gives one of zero size at that point.
// With y pointing up, bottom is the smallest y: (2,5) and (4,1) give x 2, y 1, width 2, height 4.
std::optional<QRectF> boundingRectOfPoints(const QVector<QPointF> &points)
{
    // QRectF::united() skips empty rectangles, so zero-size rectangles at
    // points are joined by hand.
    if (points.isEmpty())
        return std::nullopt;
    double left = points[0].x(), right = left, bottom = points[0].y(), top = bottom;
    for (const QPointF &p : points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        bottom = std::min(bottom, p.y());
        top = std::max(top, p.y());
    }
    return QRectF(left, bottom, right - left, top - bottom);
}

QString StrokeCGView::displayName(StrokeViewDisplayOptions option)
{
    switch (option) {
    case StrokeViewDisplayOptions::calligraphy: return QStringLiteral("Calligraphy");
    case StrokeViewDisplayOptions::ink: return QStringLiteral("Ink");
    case StrokeViewDisplayOptions::debug: return QStringLiteral("Debug");
    }
    // Reached only when no case above matched.
    return QString();
}

StrokeCGView::StrokeCGView(QWidget *parent) : QWidget(parent)
{
    m_undoManager = new UndoManager(this);
    // Each checkpoint passes the current undo and redo availability on to the delegate.
    connect(m_undoManager, &UndoManager::checkpoint, this, &StrokeCGView::undoManagedStateChanged);
    // Two hidden outline views for inspecting dirty rectangles by hand.
    for (int i = 0; i < 2; ++i) {
        auto *view = new QWidget(this);
        view->setObjectName(QStringLiteral("dirtyRectView"));
        view->setStyleSheet(QStringLiteral("border: 0.5px solid red;"));
        // Zero size and outside the visible area, so the views cover nothing until someone moves
        // them.
        view->setGeometry(-10, -10, 0, 0);
        view->hide();
        m_dirtyRectViews.append(view);
    }
    setMouseTracking(false); // moves arrive only while a button is held
}

StrokeCGView::StrokeCGView(const QRectF &frame, QWidget *parent) : StrokeCGView(parent)
{
    // Rounds outward to whole pixels, so the widget is never smaller than the requested frame.
    setGeometry(frame.toAlignedRect());
}

StrokeCGView::~StrokeCGView()
{
    // The undo manager is a child, so it is destroyed by the base class after this part of the
    // object is gone. Disconnecting now keeps a late signal from reaching a half-destroyed view.
    disconnect(m_undoManager, nullptr, this, nullptr);
}

void StrokeCGView::setDelegate(DrawViewDelegate *delegate)
{
    m_delegate = delegate;
    // A delegate that is also a QObject can be tracked, so delegate() returns null once it has
    // been destroyed. Any other delegate must stay alive until it is replaced here.
    auto *object = dynamic_cast<QObject *>(delegate);
    m_delegateObject = object;
    m_delegateIsObject = object != nullptr;
}

DrawViewDelegate *StrokeCGView::delegate() const
{
    // The flag tells a QObject that has gone from a delegate that never was one; both leave
    // m_delegateObject null.
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

// --- the widget edge ----------------------------------------------------------

QPointF StrokeCGView::toViewPoint(const QPointF &widgetPoint) const
{
    // Widget y grows downward and view y upward. At height 100, widget y 30 becomes view y 70.
    return QPointF(widgetPoint.x(), height() - widgetPoint.y());
}

QRectF StrokeCGView::toWidgetRect(const QRectF &viewRect) const
{
    // The top edge in the widget is the rectangle's upper edge in the view, hence the extra height
    // subtraction. At height 100, a rectangle with y 10 and height 20 starts at widget y 70.
    return QRectF(viewRect.x(), height() - viewRect.y() - viewRect.height(), viewRect.width(), viewRect.height());
}

void StrokeCGView::setNeedsDisplay(const QRectF &viewRect)
{
    // Rounded outward so that partly covered pixels are repainted too.
    update(toWidgetRect(viewRect).toAlignedRect());
}

void StrokeCGView::setNeedsFullDisplay()
{
    update();
}

StrokeSample StrokeCGView::sampleAt(const QPointF &viewPoint)
{
    using namespace std::chrono;
    StrokeSample sample;
    // Wall-clock time in seconds with a microsecond fraction.
    sample.timestamp = double(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) / 1e6;
    sample.location = viewPoint;
    return sample;
}

// --- mouse input --------------------------------------------------------------

void StrokeCGView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    mouseDown(toViewPoint(event->position()));
    // Ends the undo group after the event has been handled, so what this event registered stays
    // apart from later events. The move and release handlers do the same, so strokes erased by
    // separate moves of one drag are undone one by one.
    m_undoManager->endEventGroup();
    event->accept();
}

void StrokeCGView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    mouseDragged(toViewPoint(event->position()));
    m_undoManager->endEventGroup();
    event->accept();
}

void StrokeCGView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    mouseUp();
    m_undoManager->endEventGroup();
    event->accept();
}

void StrokeCGView::mouseDown(const QPointF &point)
{
    if (!m_strokeCollection || !isActive)
        return;
    // Commits a stroke still active from an earlier press before a new one takes its place.
    m_strokeCollection->commitActiveStroke();
    switch (drawingMode) {
    case DrawingMode::initial:
        break;
    case DrawingMode::drawing:
        // beginStroke sets only the active stroke and leaves the committed list alone, so the
        // emptiness test after it still tells whether this is the first stroke.
        beginStroke(point);
        if (m_strokeCollection->strokes.isEmpty())
            notify(&DrawViewDelegate::didBeginDrawing);
        syncStrokeToDraw();
        break;
    case DrawingMode::erasing:
        eraseAtPoint(point);
        break;
    }
}

void StrokeCGView::mouseDragged(const QPointF &point)
{
    if (!m_strokeCollection || !isActive)
        return;
    switch (drawingMode) {
    case DrawingMode::initial:
        break;
    case DrawingMode::drawing:
        continueStroke(point);
        syncStrokeToDraw();
        break;
    case DrawingMode::erasing:
        eraseAtPoint(point);
        break;
    }
}

void StrokeCGView::mouseUp()
{
    if (!isActive || !m_strokeCollection || !m_strokeCollection->activeStroke || drawingMode != DrawingMode::drawing)
        return;
    // Taken before the commit because the undo action below needs the stroke itself, whatever the
    // commit does to activeStroke.
    std::shared_ptr<Stroke> stroke = m_strokeCollection->activeStroke;
    m_strokeCollection->commitActiveStroke();
    // The guarded pointer turns the action into a no-op once the view is gone, while the captured
    // shared pointer keeps the stroke alive as long as the history holds the action.
    QPointer<StrokeCGView> self(this);
    m_undoManager->registerUndo([self, stroke] {
        if (self)
            self->deleteStroke(stroke);
    });
    syncStrokeToDraw();
}

void StrokeCGView::beginStroke(const QPointF &point)
{
    // Each stroke gets its own settings object, so changing one stroke's settings leaves the
    // others alone.
    auto stroke = Stroke::init(std::make_shared<StrokeSettings>());
    stroke->appendSample(sampleAt(point));
    m_strokeCollection->activeStroke = stroke;
}

void StrokeCGView::continueStroke(const QPointF &point)
{
    if (m_strokeCollection->activeStroke)
        m_strokeCollection->activeStroke->appendSample(sampleAt(point));
}

namespace {

QPointF nearestPointOnSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    // Equal ends would make the divisor below zero. This is also how a one-sample stroke is tested
    // as a point.
    if (a == b)
        return a;
    const QPointF ab = b - a;
    // t is the projection of p along the segment, 0 at a and 1 at b. For p (3,4), a (0,0) and b
    // (10,0), t is 0.3 and the nearest point is (3,0), at distance 4.
    const double t = QPointF::dotProduct(p - a, ab) / QPointF::dotProduct(ab, ab);
    if (t < 0)
        return a;
    if (t > 1)
        return b;
    return a + t * ab;
}

bool strokeIsHit(const Stroke &stroke, const QPointF &p, double distance)
{
    const auto &samples = stroke.samples;
    auto within = [&](const QPointF &a, const QPointF &b) {
        const QPointF d = nearestPointOnSegment(p, a, b) - p;
        return std::hypot(d.x(), d.y()) <= distance;
    };
    // A single sample has no segment, so it is tested as one of zero length. A stroke without
    // samples falls through the loop and is never hit.
    if (samples.size() == 1)
        return within(samples[0].location, samples[0].location);
    for (qsizetype i = 0; i + 1 < samples.size(); ++i)
        if (within(samples[i].location, samples[i + 1].location))
            return true;
    return false;
}

} // namespace

void StrokeCGView::eraseAtPoint(const QPointF &point)
{
    if (!m_strokeCollection || m_strokeCollection->strokes.isEmpty())
        return;
    // Copied: deleting registers undo actions but never changes the list.
    const auto strokes = m_strokeCollection->strokes;
    // Runs from the first stroke in the list, so where strokes overlap the earliest one not yet
    // deleted goes first. Skipping deleted strokes lets a later event reach the ones that remain.
    for (const auto &stroke : strokes) {
        if (!strokeIsHit(*stroke, point, eraseDistance) || stroke->state == StrokeState::deleted)
            continue;
        deleteStroke(stroke);
        return; // one stroke per event
    }
}

void StrokeCGView::deleteStroke(const std::shared_ptr<Stroke> &stroke)
{
    stroke->state = StrokeState::deleted;
    // This runs both for the eraser and as the undo of drawing a stroke. The reason keeps the two
    // apart, and restoreStrokes relies on it to decide which strokes can be redone.
    stroke->deletionReason = m_undoManager->isUndoing() ? StrokeDeletionReason::undone : StrokeDeletionReason::erased;
    setNeedsFullDisplay();
    QPointer<StrokeCGView> self(this);
    // Registers the opposite action, and restoreStroke does the same in return. Draw, undo, redo
    // therefore runs as deleteStroke and then restoreStroke, with each step leaving behind the
    // action that reverses it.
    m_undoManager->registerUndo([self, stroke] {
        if (self)
            self->restoreStroke(stroke);
    });
}

void StrokeCGView::restoreStroke(const std::shared_ptr<Stroke> &stroke)
{
    stroke->state = StrokeState::done;
    stroke->deletionReason = StrokeDeletionReason::none;
    setNeedsFullDisplay();
    QPointer<StrokeCGView> self(this);
    m_undoManager->registerUndo([self, stroke] {
        if (self)
            self->deleteStroke(stroke);
    });
}

// --- collection and history ---------------------------------------------------

void StrokeCGView::setStrokeCollection(std::shared_ptr<StrokeCollection> collection)
{
    // Compared before the move below empties the parameter. Setting the same collection again
    // skips the full repaint and the clear notice but still syncs the active stroke.
    const bool changed = collection != m_strokeCollection;
    m_strokeCollection = std::move(collection);
    if (changed) {
        setNeedsFullDisplay();
        if (!m_strokeCollection || m_strokeCollection->strokes.isEmpty())
            notify(&DrawViewDelegate::didClearDrawing);
    }
    syncStrokeToDraw();
}

void StrokeCGView::syncStrokeToDraw()
{
    // The last committed stroke may have been the active one a moment ago, so its outstanding
    // changes are marked as well.
    if (m_strokeCollection && !m_strokeCollection->strokes.isEmpty())
        for (const QRectF &rect : dirtyRects(*m_strokeCollection->strokes.last()))
            setNeedsDisplay(rect);

    std::shared_ptr<Stroke> previous = m_strokeToDraw;
    m_strokeToDraw = m_strokeCollection ? m_strokeCollection->activeStroke : nullptr;
    // When the active stroke was replaced or ended, the whole view is redrawn, since the new
    // stroke's dirty areas say nothing about where the old one was. While the same stroke goes on,
    // only its changed parts are marked.
    if (previous && previous != m_strokeToDraw) {
        setNeedsFullDisplay();
    } else if (m_strokeToDraw) {
        for (const QRectF &rect : dirtyRects(*m_strokeToDraw))
            setNeedsDisplay(rect);
    }
}

void StrokeCGView::clearDrawing()
{
    // The history goes first because its actions refer to strokes of the collection about to be
    // dropped. The new empty collection then makes setStrokeCollection report the cleared drawing.
    m_undoManager->removeAllActions();
    notify(&DrawViewDelegate::undoDisabled);
    notify(&DrawViewDelegate::redoDisabled);
    setStrokeCollection(std::make_shared<StrokeCollection>());
}

void StrokeCGView::setStrokes(const QVector<std::shared_ptr<Stroke>> &strokes)
{
    setStrokeCollection(std::make_shared<StrokeCollection>(strokes));
    if (!strokes.isEmpty())
        notify(&DrawViewDelegate::clearEnabled);
    // Strokes loaded this way cannot be undone; restoreStrokes is the variant that rebuilds a
    // history for them.
    m_undoManager->removeAllActions();
    notify(&DrawViewDelegate::undoDisabled);
    notify(&DrawViewDelegate::redoDisabled);
    if (!strokes.isEmpty())
        notify(&DrawViewDelegate::didBeginDrawing);
}

void StrokeCGView::restoreStrokes(const QVector<std::shared_ptr<Stroke>> &strokes)
{
    setStrokeCollection(std::make_shared<StrokeCollection>(strokes));
    m_undoManager->removeAllActions();
    const bool grouped = m_undoManager->groupsByEvent();
    // Grouping by event is switched off so that each stroke below gets a group of its own and one
    // undo() reverses exactly one stroke. The previous setting is put back afterwards.
    m_undoManager->setGroupsByEvent(false);

    int undoneCount = 0;
    for (const auto &stroke : strokes)
        if (stroke->deletionReason == StrokeDeletionReason::undone)
            ++undoneCount;

    QPointer<StrokeCGView> self(this);
    for (const auto &stroke : strokes) {
        const bool undone = stroke->deletionReason == StrokeDeletionReason::undone;
        // Erased strokes get no history entry. Undone ones are taken along, because the undo calls
        // below must turn them into redo steps.
        if (stroke->state != StrokeState::done && !undone)
            continue;
        if (undone)
            stroke->state = StrokeState::done;
        m_undoManager->beginUndoGrouping();
        m_undoManager->registerUndo([self, stroke] {
            if (self)
                self->deleteStroke(stroke);
        });
        m_undoManager->endUndoGrouping();
    }
    // Replays the undos to fill the redo side. For A and B done and C undone, three groups are
    // registered and one undo deletes C again, with reason undone. Undo takes the newest groups
    // first, so this relies on the undone strokes being last in the list.
    for (int i = 0; i < undoneCount; ++i)
        m_undoManager->undo();
    m_undoManager->setGroupsByEvent(grouped);

    // Evaluated after the replay, when the strokes have their final states.
    bool anyDone = false;
    for (const auto &stroke : strokes)
        anyDone = anyDone || stroke->state == StrokeState::done;
    if (anyDone) {
        notify(&DrawViewDelegate::didBeginDrawing);
        notify(&DrawViewDelegate::undoEnabled);
    } else {
        notify(&DrawViewDelegate::undoDisabled);
        notify(&DrawViewDelegate::didClearDrawing);
    }
    notify(undoneCount > 0 ? &DrawViewDelegate::redoEnabled : &DrawViewDelegate::redoDisabled);
}

void StrokeCGView::undoManagedStateChanged()
{
    notify(m_undoManager->canUndo() ? &DrawViewDelegate::undoEnabled : &DrawViewDelegate::undoDisabled);
    notify(m_undoManager->canRedo() ? &DrawViewDelegate::redoEnabled : &DrawViewDelegate::redoDisabled);
}

// --- painting -----------------------------------------------------------------

void StrokeCGView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves the origin to the bottom edge and flips y, so content is drawn in the same coordinates
    // that toViewPoint gives to samples.
    painter.translate(0, height());
    painter.scale(1, -1);
    drawContent(painter);
}

void StrokeCGView::drawContent(QPainter &painter)
{
    if (m_strokeCollection) {
        // Copied: painting never changes the list, but a delegate might.
        const auto strokes = m_strokeCollection->strokes;
        for (const auto &stroke : strokes) {
            // Set before each call because drawStroke takes its pen and brush colour from this
            // member. Strokes without settings are drawn black.
            m_strokeColor = stroke->settings ? stroke->settings->paintColor() : QColor(Qt::black);
            drawStroke(stroke, &painter);
        }
    }
    // Drawn last, so the stroke in progress lies on top of the committed ones.
    if (m_strokeToDraw) {
        m_strokeColor = m_strokeToDraw->settings ? m_strokeToDraw->settings->paintColor() : QColor(Qt::black);
        drawStroke(m_strokeToDraw, &painter);
    }
}

void StrokeCGView::drawStroke(const std::shared_ptr<Stroke> &stroke, QPainter *painter)
{
    if (!stroke || stroke->state == StrokeState::deleted)
        return;
    // Drawing uses up the change marks that dirtyRects reads; left in place, they would mark the
    // same areas again on the next sync. With a null painter this clearing is all that happens.
    stroke->hasUpdatesFromStartTo.reset();
    stroke->hasUpdatesAtEndFrom.reset();
    stroke->previousPredictedSamples.reset();
    if (stroke->samples.isEmpty() || !painter)
        return;
    // This state carries over between the segments of one stroke and must not reach the next, or
    // the next stroke could start from the previous one's held sample.
    m_lastEstimatedSample.reset();
    m_heldFromSample.reset();
    m_heldFromSampleUnitVector.reset();
    m_lockedAzimuthUnitVector.reset();

    QPen outline(m_strokeColor, outlineWidth);
    outline.setJoinStyle(Qt::MiterJoin);
    outline.setCapStyle(Qt::FlatCap);
    painter->setPen(outline);

    if (stroke->samples.size() == 1) {
        const StrokeSample &sample = stroke->samples.first();
        auto moved = [&sample](double dx) {
            StrokeSample copy;
            copy.timestamp = sample.timestamp;
            copy.location = sample.location + QPointF(dx, 0);
            copy.force = sample.force;
            copy.altitude = sample.altitude;
            copy.azimuth = sample.azimuth;
            return copy;
        };
        // drawSegment needs both a start and an end sample, so a lone sample is widened into a
        // short horizontal segment centred on it.
        StrokeSegment dot(moved(-dotHalfLength));
        dot.advance(moved(dotHalfLength));
        dot.advance(std::nullopt);
        drawSegment(dot, *painter);
        return;
    }
    StrokeSegmentIterator segments(stroke);
    while (const StrokeSegment *segment = segments.next())
        drawSegment(*segment, *painter);
}

void StrokeCGView::drawSegment(const StrokeSegment &segment, QPainter &painter)
{
    if (!segment.toSample || !segment.fromSample)
        return;
    // Segments that are too short are merged. If A to B is too short, A is held and nothing is
    // painted; the next segment is then measured and painted from A to C.
    const StrokeSample from = m_heldFromSample ? *m_heldFromSample : *segment.fromSample;
    const QPointF d = segment.toSample->location - from.location;
    // The squared distance is compared, so the limit is a squared length too.
    if (QPointF::dotProduct(d, d) < shortSegmentLimit) {
        if (!m_heldFromSample) {
            m_heldFromSample = *segment.fromSample;
            m_heldFromSampleUnitVector = segment.fromSampleNormal();
        }
        return;
    }
    painter.setBrush(m_strokeColor);
    fillSegmentPolygon(segment, from, *segment.toSample, painter);
    // Cleared only after the fill, because fillSegmentPolygon still reads the held normal.
    m_heldFromSample.reset();
    m_heldFromSampleUnitVector.reset();
}

void StrokeCGView::fillSegmentPolygon(const StrokeSegment &segment, const StrokeSample &from, const StrokeSample &to,
                                      QPainter &painter)
{
    // When the start is a held sample, its own normal is used; the segment's from-normal belongs
    // to a later sample and would skew the starting edge.
    const QPointF u = m_heldFromSample && m_heldFromSampleUnitVector ? *m_heldFromSampleUnitVector
                                                                     : segment.fromSampleNormal();
    const QPointF w = segment.toSampleNormal();
    // Applied to both sides of the path, so these are half widths. A factor of 1 gives 2 plus the
    // offset on each side.
    const double h1 = 2 * inkWidthFactor(from) + widthFactorOffset;
    const double h2 = 2 * inkWidthFactor(to) + widthFactorOffset;
    const QPointF a = u * h1;
    const QPointF b = w * h2;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.moveTo(from.location + a);
    path.lineTo(to.location + b);
    path.lineTo(to.location - b);
    path.lineTo(from.location - a);
    path.closeSubpath();
    painter.drawPath(path); // fill with the brush, then outline with the pen
}

double StrokeCGView::inkWidthFactor(const StrokeSample &sample)
{
    double factor = sample.force.value_or(1.0);
    // A flatter pen gives a wider line: force 0.5 at an altitude of pi/6 radians, whose sine is
    // 0.5, gives factor 1. Missing force counts as 1, and missing altitude leaves the force
    // unchanged.
    if (sample.altitude)
        factor /= std::sin(*sample.altitude);
    return factor;
}

QVector<QRectF> StrokeCGView::dirtyRects(const Stroke &stroke) const
{
    QVector<QRectF> rects;
    // Both ends are inclusive and clamped to the list. An empty list leaves no points, so there is
    // no bounding rectangle and no dirty area is added.
    auto boundsOf = [](const QVector<StrokeSample> &samples, qsizetype first, qsizetype last) {
        QVector<QPointF> points;
        for (qsizetype i = std::max<qsizetype>(first, 0); i <= last && i < samples.size(); ++i)
            points.append(samples[i].location);
        return boundingRectOfPoints(points);
    };
    // The bounds cover only the sample positions, so they are widened to take in the ink drawn
    // around them.
    auto grown = [](const QRectF &r) { return r.adjusted(-dirtyMargin, -dirtyMargin, dirtyMargin, dirtyMargin); };
    // Starts one sample early because the segment leading into the first changed sample changes
    // with it. A change in samples 5 to 7 covers 4 to 7.
    for (const auto &[low, high] : stroke.changedSampleRanges())
        if (auto bounds = boundsOf(stroke.samples, low == 0 ? 0 : low - 1, high))
            rects.append(grown(*bounds));
    if (auto bounds = boundsOf(stroke.predictedSamples, 0, stroke.predictedSamples.size() - 1))
        rects.append(grown(*bounds));
    // The earlier prediction may still be on screen, so its area is marked as well as that of the
    // new one.
    if (stroke.previousPredictedSamples)
        if (auto bounds = boundsOf(*stroke.previousPredictedSamples, 0, stroke.previousPredictedSamples->size() - 1))
            rects.append(grown(*bounds));
    return rects;
}

} // namespace vtt
