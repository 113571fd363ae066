#pragma once

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QVector>
#include <QWidget>
#include <memory>
#include <optional>
#include <utility>

#include "capture/DrawViewDelegate.h"
#include "capture/UndoManager.h"
#include "foundation/Stroke.h"

class QPainter;

namespace vtt {

// The smallest rectangle holding all points (zero-size for one point).
std::optional<QRectF> boundingRectOfPoints(const QVector<QPointF> &points);

// The handwriting surface. It turns mouse input into strokes, erases strokes
// under the pointer, keeps its own undo history and repaints only what
// changed.
//
// Coordinates: the model (sample locations, dirty rectangles, the erase hit
// test) lives in the view's own y-up space, origin at the lower-left corner,
// in points. Qt's y-down widget space is met only at the edge: mouse
// positions are converted by toViewPoint() and painting and invalidation go
// through one flip (toWidgetRect(), paintEvent()). The view draws no
// background of its own: whatever lies behind it shows through.
class StrokeCGView : public QWidget {
    Q_OBJECT
public:
    enum class DrawingMode { initial, drawing, erasing };
    enum class StrokeViewDisplayOptions { calligraphy, ink, debug };
    static QString displayName(StrokeViewDisplayOptions option);

    explicit StrokeCGView(QWidget *parent = nullptr);
    explicit StrokeCGView(const QRectF &frame, QWidget *parent = nullptr);
    ~StrokeCGView() override;

    // A delegate that is a QObject is held weakly; any other must outlive
    // the view or be reset by its owner.
    void setDelegate(DrawViewDelegate *delegate);
    DrawViewDelegate *delegate() const;

    UndoManager *touchDrawUndoManager() const { return m_undoManager; }

    std::shared_ptr<StrokeCollection> strokeCollection() const { return m_strokeCollection; }
    void setStrokeCollection(std::shared_ptr<StrokeCollection> collection);
    std::shared_ptr<Stroke> strokeToDraw() const { return m_strokeToDraw; }

    DrawingMode drawingMode = DrawingMode::initial;
    bool isActive = true;
    const StrokeViewDisplayOptions displayOptions = StrokeViewDisplayOptions::ink;
    static constexpr double azimuthLockAltitudeThreshold = 1.2566370614359172;

    // Empties the canvas and the undo history.
    void clearDrawing();
    // Installs strokes without undo history.
    void setStrokes(const QVector<std::shared_ptr<Stroke>> &strokes);
    // Installs strokes of an earlier view and rebuilds undo and redo from
    // their states and reasons.
    void restoreStrokes(const QVector<std::shared_ptr<Stroke>> &strokes);

    // The handler of the undo manager's checkpoints.
    void undoManagedStateChanged();

    // --- painting (y-up model coordinates) ---------------------------------
    // Paints every stroke, the one in progress last. The painter must map
    // model coordinates (y-up) to its device.
    void drawContent(QPainter &painter);
    // Paints one stroke; a null painter stands for "no graphics context".
    void drawStroke(const std::shared_ptr<Stroke> &stroke, QPainter *painter);
    void drawSegment(const StrokeSegment &segment, QPainter &painter);
    void fillSegmentPolygon(const StrokeSegment &segment, const StrokeSample &from, const StrokeSample &to,
                            QPainter &painter);
    static double inkWidthFactor(const StrokeSample &sample);
    // Model rectangles to repaint for the changed parts of a stroke.
    QVector<QRectF> dirtyRects(const Stroke &stroke) const;

    // --- the widget edge ----------------------------------------------------
    QPointF toViewPoint(const QPointF &widgetPoint) const;
    QRectF toWidgetRect(const QRectF &viewRect) const;

    static constexpr double outlineWidth = 0.25;
    static constexpr double widthFactorOffset = 0.1;
    static constexpr double shortSegmentLimit = 0.003;
    static constexpr double dotHalfLength = 0.5;
    static constexpr double dirtyMargin = 20.0;
    static constexpr double eraseDistance = 5.0;

    // The sample a mouse event at a view point makes.
    static StrokeSample sampleAt(const QPointF &viewPoint);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void mouseDown(const QPointF &point);
    void mouseDragged(const QPointF &point);
    void mouseUp();
    void beginStroke(const QPointF &point);
    void continueStroke(const QPointF &point);
    void eraseAtPoint(const QPointF &point);
    void deleteStroke(const std::shared_ptr<Stroke> &stroke);
    void restoreStroke(const std::shared_ptr<Stroke> &stroke);
    void syncStrokeToDraw();
    void setNeedsDisplay(const QRectF &viewRect);
    void setNeedsFullDisplay();

    template <typename Method>
    void notify(Method method)
    {
        if (DrawViewDelegate *target = delegate())
            (target->*method)();
    }

    DrawViewDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
    UndoManager *m_undoManager = nullptr;
    std::shared_ptr<StrokeCollection> m_strokeCollection;
    std::shared_ptr<Stroke> m_strokeToDraw;
    QVector<QWidget *> m_dirtyRectViews;

    // Painting state of the stroke being painted.
    std::optional<StrokeSample> m_heldFromSample;
    std::optional<QPointF> m_heldFromSampleUnitVector;
    std::optional<QPointF> m_lockedAzimuthUnitVector;
    std::optional<std::pair<qint64, StrokeSample>> m_lastEstimatedSample;
    QColor m_strokeColor = Qt::black;
};

} // namespace vtt
