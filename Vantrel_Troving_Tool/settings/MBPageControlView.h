#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>

namespace vtt {

// The look a knob takes from its control: fill, ring width and colours,
// the selected knob's inner dot and its inset (percent of the knob's width).
struct MBPageControlKnobLook {
    QColor circleBackgroundColor = QColor::fromRgbF(0.92f, 0.92f, 0.92f, 1.0f);
    double circleBorderWidth = 0.75;
    QColor circleBorderColor = QColor::fromRgbF(0.8f, 0.8f, 0.8f, 1.0f);
    QColor circleSelectedColor = QColor::fromRgbF(0.306f, 0.824f, 0.341f, 1.0f);
    QColor circleSelectedBorderColor = QColor::fromRgbF(0.8f, 0.8f, 0.8f, 1.0f);
    // A knob used alone rings red under the pointer; a control's knobs take
    // the control's grey.
    QColor circleHoverBorderColor = Qt::red;
    double circleInsetPercent = 10;
};

// One dot of a page control. It draws a ring (and, when selected, an inner
// dot), turns to `hover` while the pointer is over it, and runs its action
// on mouse down. Main thread only.
class MBPageControlKnobView : public QWidget {
    Q_OBJECT
public:
    enum class Status { hover, selected, inactive };
    using Action = std::function<void(MBPageControlKnobView &knob)>;

    explicit MBPageControlKnobView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    const MBPageControlKnobLook &look() const { return m_look; }
    // Takes the new look and redraws.
    void setLook(const MBPageControlKnobLook &look);

    Status currentStatus() const { return m_currentStatus; }
    void setCurrentStatus(Status status) { m_currentStatus = status; }
    int id() const { return m_id; }
    void setId(int id) { m_id = id; }
    // The frame the owner laid the knob out in (points, fractions kept).
    QRectF frame() const { return m_frame; }

    void setAction(Action action) { m_action = std::move(action); }
    bool hasAction() const { return static_cast<bool>(m_action); }

    // What the drawing pass strokes and fills, for the knob's current state:
    // the ring's colour and, for a selected knob, the inner dot's colour
    // (invalid when no dot is drawn).
    QColor ringColor() const;
    QColor dotColor() const;
    // The colour controls draw in while disabled.
    static QColor disabledControlTextColor();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    MBPageControlKnobLook m_look;
    Status m_currentStatus = Status::inactive;
    int m_id = 0;
    QRectF m_frame;
    Action m_action;
};

// A row of knobs, one per page, one of them marked as the selected page.
// Clicking a knob selects it and runs the control's action; the owner reads
// currentPage(). Every property can be set by name (QObject::setProperty),
// which is how a scene configures it before awakeFromNib(). Main thread only.
class MBPageControlView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double distanceBetweenKnobs READ distanceBetweenKnobs WRITE setDistanceBetweenKnobs)
    Q_PROPERTY(double insetKnobHeight READ insetKnobHeight WRITE setInsetKnobHeight)
    Q_PROPERTY(QColor circleBackgroundColor READ circleBackgroundColor WRITE setCircleBackgroundColor)
    Q_PROPERTY(double circleBorderWidth READ circleBorderWidth WRITE setCircleBorderWidth)
    Q_PROPERTY(QColor circleBorderColor READ circleBorderColor WRITE setCircleBorderColor)
    Q_PROPERTY(QColor circleSelectedColor READ circleSelectedColor WRITE setCircleSelectedColor)
    Q_PROPERTY(QColor circleSelectedBorderColor READ circleSelectedBorderColor WRITE setCircleSelectedBorderColor)
    Q_PROPERTY(QColor circleHoverBorderColor READ circleHoverBorderColor WRITE setCircleHoverBorderColor)
    Q_PROPERTY(double circleInsetPercent READ circleInsetPercent WRITE setCircleInsetPercent)
    Q_PROPERTY(QColor viewBorderColor READ viewBorderColor WRITE setViewBorderColor)
    Q_PROPERTY(double viewBorderWidth READ viewBorderWidth WRITE setViewBorderWidth)
    Q_PROPERTY(QColor viewBackgroundColor READ viewBackgroundColor WRITE setViewBackgroundColor)
    Q_PROPERTY(double viewCornerRadius READ viewCornerRadius WRITE setViewCornerRadius)
    Q_PROPERTY(int numberOfPages READ numberOfPages WRITE setNumberOfPages)
    Q_PROPERTY(int selectedPage READ selectedPage WRITE setSelectedPage)
    Q_PROPERTY(bool distributeHorizontaly READ distributeHorizontaly WRITE setDistributeHorizontaly)
public:
    using Action = std::function<void(MBPageControlView &sender)>;

    explicit MBPageControlView(const QRect &frame = QRect(), QWidget *parent = nullptr);

    double distanceBetweenKnobs() const { return m_distanceBetweenKnobs; }
    void setDistanceBetweenKnobs(double distance);
    double insetKnobHeight() const { return m_insetKnobHeight; }
    void setInsetKnobHeight(double percent);
    QColor circleBackgroundColor() const { return m_look.circleBackgroundColor; }
    void setCircleBackgroundColor(const QColor &color);
    double circleBorderWidth() const { return m_look.circleBorderWidth; }
    void setCircleBorderWidth(double width);
    QColor circleBorderColor() const { return m_look.circleBorderColor; }
    void setCircleBorderColor(const QColor &color);
    QColor circleSelectedColor() const { return m_look.circleSelectedColor; }
    void setCircleSelectedColor(const QColor &color);
    QColor circleSelectedBorderColor() const { return m_look.circleSelectedBorderColor; }
    void setCircleSelectedBorderColor(const QColor &color);
    QColor circleHoverBorderColor() const { return m_look.circleHoverBorderColor; }
    void setCircleHoverBorderColor(const QColor &color);
    double circleInsetPercent() const { return m_look.circleInsetPercent; }
    void setCircleInsetPercent(double percent);
    QColor viewBorderColor() const { return m_viewBorderColor; }
    void setViewBorderColor(const QColor &color);
    double viewBorderWidth() const { return m_viewBorderWidth; }
    void setViewBorderWidth(double width);
    QColor viewBackgroundColor() const { return m_viewBackgroundColor; }
    void setViewBackgroundColor(const QColor &color);
    double viewCornerRadius() const { return m_viewCornerRadius; }
    void setViewCornerRadius(double radius);
    int numberOfPages() const { return m_numberOfPages; }
    // Fewer than one page is taken as one.
    void setNumberOfPages(int count);
    int selectedPage() const { return m_selectedPage; }
    // Stores the value modulo numberOfPages (the sign kept, so -1 stays -1);
    // the knobs show it only after the next layout or selection.
    void setSelectedPage(int page);
    bool distributeHorizontaly() const { return m_distributeHorizontaly; }
    void setDistributeHorizontaly(bool distribute);

    // The knobs, in page order.
    const QList<MBPageControlKnobView *> &pages() const { return m_pages; }
    // The id of the first selected knob (and selectedPage follows it); -1
    // when no knob is selected.
    int currentPage();

    // Enables or disables the control and its knobs; a disabled control is
    // drawn at alpha 0.7.
    void setEnabled(bool enabled);
    double alphaValue() const { return m_alphaValue; }

    void setAction(Action action) { m_action = std::move(action); }
    bool hasAction() const { return static_cast<bool>(m_action); }

    // After a scene has set the properties: look and knobs.
    void awakeFromNib();
    void layoutKnobs();
    void updateKnobAppearance();
    void updateViewAppearance();
    // The action of every knob.
    void aKnobHasBeenSelected(MBPageControlKnobView &knob);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyMask();
    void enabledStateChanged();
    // Changes one field of the knobs' look, then updates the knobs.
    template <typename T>
    void setKnobLook(T MBPageControlKnobLook::*field, const T &value);

    double m_distanceBetweenKnobs = 6;
    double m_insetKnobHeight = 25;
    MBPageControlKnobLook m_look;
    QColor m_viewBorderColor;
    double m_viewBorderWidth = 0;
    QColor m_viewBackgroundColor;
    double m_viewCornerRadius = 5;
    int m_numberOfPages = 5;
    int m_selectedPage = 0;
    bool m_distributeHorizontaly = true;
    double m_alphaValue = 1.0;
    QList<MBPageControlKnobView *> m_pages;
    Action m_action;
};

} // namespace vtt
