#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <array>
#include <memory>
#include <optional>

#include "ui/TCXTypes.h"

class QPainter;

namespace vtt {

// --- themes -----------------------------------------------------------------

// The looks of a tab button in one selection state. Values are computed on
// every request.
class TCXTabButtonTheme {
public:
    virtual ~TCXTabButtonTheme() = default;
    virtual QColor backgroundColor() const = 0;
    virtual QColor borderColor() const = 0;
    virtual QColor titleColor() const = 0;
    virtual QFont titleFont() const = 0;
};

// The looks of the strip behind its buttons.
class TCXTabsControlTheme {
public:
    virtual ~TCXTabsControlTheme() = default;
    virtual QColor backgroundColor() const = 0;
    virtual QColor borderColor() const = 0;
};

// Four sub-themes. A concrete theme is this record filled by its own
// parameterless constructor; the sub-themes are immutable and shared by copies.
struct TCXTheme {
    std::shared_ptr<const TCXTabButtonTheme> tabButtonTheme;
    std::shared_ptr<const TCXTabButtonTheme> selectedTabButtonTheme;
    std::shared_ptr<const TCXTabButtonTheme> unselectableTabButtonTheme;
    std::shared_ptr<const TCXTabsControlTheme> tabsControlTheme;

    const TCXTabButtonTheme &tabButtonThemeForState(TCXTabSelectionState state) const;
};

// --- values a style answers -------------------------------------------------

// The font, alignment and colour of the editor that edits a tab title.
struct TCXTitleEditorSettings {
    QColor textColor;
    QFont font;
    Qt::Alignment alignment = Qt::AlignHCenter;
};

struct TCXIconFrames {
    QRectF iconFrame;                 // the leading icon
    QRectF alternativeTitleIconFrame; // the icon shown in place of a title that does not fit
};

// A tab title with its attributes: what the button measures and draws.
struct TCXAttributedTitle {
    QString text;
    QFont font;
    QColor foregroundColor;
    Qt::Alignment alignment = Qt::AlignHCenter;
    // Qt::ElideNone wraps at word boundaries; what does not fit into the
    // rectangle is cut off.
    Qt::TextElideMode lineBreakMode = Qt::ElideNone;

    // Width of the text on one line and the font's line height.
    QSizeF size() const;
    // Draws the text from the top of `rect`, clipped to it.
    void draw(QPainter &painter, const QRectF &rect) const;
};

// The title defaults: centred, truncated in the middle.
namespace TCXTitleDefaults {
inline constexpr Qt::Alignment alignment = Qt::AlignHCenter;
inline constexpr Qt::TextElideMode lineBreakMode = Qt::ElideMiddle;
} // namespace TCXTitleDefaults

// The standard colours the themes name.
namespace TCXSystemColors {
QColor white(double white);   // a grey of that white level, opaque
QColor lightGray();           // white 2/3
QColor darkGray();            // white 1/3
QColor whiteColor();
QColor controlText();
} // namespace TCXSystemColors

// The colour with its HSB brightness lowered by 0.2 (0 where that is not
// positive); hue, saturation and alpha kept.
QColor darkenedColor(const QColor &color);

// One 0.5-point slice along each edge in `mask` (minY, minX, maxX, maxY, in
// that order, each cut from the whole rectangle); unused entries stay empty
// rectangles. No mask or an empty mask gives nothing.
std::optional<std::array<QRectF, 4>> borderRects(std::optional<TCXBorderMask> mask, const QRectF &rect);

// Fills with the painter's current composition mode.
void fillBackground(QPainter &painter, const QColor &color, const QRectF &frame);
void fillBorders(QPainter &painter, const QColor &color, const std::optional<std::array<QRectF, 4>> &rects);

// --- styles -----------------------------------------------------------------

// Every size, offset, colour, font and drawing step of a tab and of the strip.
// Styles are immutable; holders share them through TCXStylePtr.
class TCXStyle {
public:
    virtual ~TCXStyle() = default;

    virtual TCXTabWidth tabButtonWidth() const = 0;
    virtual QPointF tabButtonOffset(TCXTabPosition position) const = 0;
    virtual std::optional<TCXBorderMask> tabButtonBorderMask(TCXTabPosition position) const = 0;
    virtual TCXIconFrames tabButtonIconFrames(const QRectF &rect) const = 0;
    virtual QRectF tabButtonTitleRect(const TCXAttributedTitle &title, const QRectF &bounds, bool showingIcon) const = 0;
    virtual TCXTitleEditorSettings tabButtonTitleEditorSettings() const = 0;
    virtual TCXAttributedTitle tabButtonAttributedTitle(const QString &content, TCXTabSelectionState selectionState) const = 0;
    virtual double tabsControlRecommendedHeight() const = 0;
    virtual std::optional<TCXBorderMask> tabsControlBorderMask() const = 0;
    // Both draw into the painter in the widget's top-down coordinates.
    virtual void drawTabButtonBackground(QPainter &painter, const QRectF &frame, TCXTabPosition position,
                                         bool isSelected) const = 0;
    virtual void drawTabsControlBackground(QPainter &painter, const QRectF &frame) const = 0;
};

using TCXStylePtr = std::shared_ptr<const TCXStyle>;

// A style that takes its colours and fonts from a theme. Holds the three
// stored fields of every concrete style and the shared defaults of the title
// rect, editor settings, attributed title and both backgrounds.
class TCXThemedStyle : public TCXStyle {
public:
    TCXThemedStyle(TCXTheme theme, TCXTabWidth tabButtonWidth, double tabsControlRecommendedHeight);

    const TCXTheme &theme() const { return m_theme; }
    TCXTabWidth tabButtonWidth() const override { return m_tabButtonWidth; }
    double tabsControlRecommendedHeight() const override { return m_tabsControlRecommendedHeight; }

    QRectF tabButtonTitleRect(const TCXAttributedTitle &title, const QRectF &bounds, bool showingIcon) const override;
    TCXTitleEditorSettings tabButtonTitleEditorSettings() const override;
    TCXAttributedTitle tabButtonAttributedTitle(const QString &content,
                                                TCXTabSelectionState selectionState) const override;
    void drawTabButtonBackground(QPainter &painter, const QRectF &frame, TCXTabPosition position,
                                 bool isSelected) const override;
    void drawTabsControlBackground(QPainter &painter, const QRectF &frame) const override;

private:
    TCXTheme m_theme;
    TCXTabWidth m_tabButtonWidth;
    double m_tabsControlRecommendedHeight;
};

// Light greys with a pale blue selected tab; system fonts.
struct TCXDefaultTheme : TCXTheme {
    TCXDefaultTheme();

    struct DefaultTabButtonTheme;
    struct SelectedTabButtonTheme;
    struct UnselectableTabButtonTheme;
    struct DefaultTabsControlTheme;
};

// The strip's style until a caller installs another: flexible 50...150
// points wide tabs, 24 points high, bordered all round.
class TCXDefaultStyle : public TCXThemedStyle {
public:
    explicit TCXDefaultStyle(TCXTheme theme = TCXDefaultTheme(),
                             TCXTabWidth tabButtonWidth = TCXTabWidth::flexible(50, 150));

    QPointF tabButtonOffset(TCXTabPosition position) const override;
    std::optional<TCXBorderMask> tabButtonBorderMask(TCXTabPosition position) const override;
    TCXIconFrames tabButtonIconFrames(const QRectF &rect) const override;
    std::optional<TCXBorderMask> tabsControlBorderMask() const override;
};

} // namespace vtt
