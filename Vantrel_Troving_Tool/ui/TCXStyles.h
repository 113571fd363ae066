#pragma once

#include <QPainterPath>

#include "ui/TCXStyle.h"
#include "ui/TCXThemes.h"

namespace vtt {

// Rectangular tabs without icons, bordered on three sides; 24 high.
class TCXSafariStyle : public TCXThemedStyle {
public:
    explicit TCXSafariStyle(TCXTheme theme = TCXSafariTheme(),
                            TCXTabWidth tabButtonWidth = TCXTabWidth::flexible(50, 150));

    QPointF tabButtonOffset(TCXTabPosition position) const override;
    std::optional<TCXBorderMask> tabButtonBorderMask(TCXTabPosition position) const override;
    TCXIconFrames tabButtonIconFrames(const QRectF &rect) const override;
    std::optional<TCXBorderMask> tabsControlBorderMask() const override;
};

// Overlapping tabs drawn as a rounded trapezoid, titles left-aligned; 34 high.
class TCXChromeStyle : public TCXThemedStyle {
public:
    explicit TCXChromeStyle(TCXTheme theme = TCXChromeTheme(),
                            TCXTabWidth tabButtonWidth = TCXTabWidth::flexible(50, 150));

    // The geometry every Chrome-like tab of height H shares.
    struct Metrics {
        double s;    // the tab's slanted height
        double iy;   // top of the icon frames
        double side; // side of the square icon frames
    };
    static Metrics metrics(double height);
    // The tab outline for `frame` (open at the bottom edge).
    static QPainterPath tabPath(const QRectF &frame);

    QPointF tabButtonOffset(TCXTabPosition position) const override;
    std::optional<TCXBorderMask> tabButtonBorderMask(TCXTabPosition position) const override;
    TCXIconFrames tabButtonIconFrames(const QRectF &rect) const override;
    QRectF tabButtonTitleRect(const TCXAttributedTitle &title, const QRectF &bounds, bool showingIcon) const override;
    TCXTitleEditorSettings tabButtonTitleEditorSettings() const override;
    TCXAttributedTitle tabButtonAttributedTitle(const QString &content,
                                                TCXTabSelectionState selectionState) const override;
    std::optional<TCXBorderMask> tabsControlBorderMask() const override;
    void drawTabButtonBackground(QPainter &painter, const QRectF &frame, TCXTabPosition position,
                                 bool isSelected) const override;
    void drawTabsControlBackground(QPainter &painter, const QRectF &frame) const override;

protected:
    // The horizontal alignment of titles and of the title editor.
    virtual Qt::Alignment titleAlignment() const { return Qt::AlignLeft; }

private:
    void drawBottomLine(QPainter &painter, const QRectF &frame) const;
};

// The result window's tabs: Chrome tabs with centred titles and a slightly
// lower title rectangle.
class TCXTrovResultStyle : public TCXChromeStyle {
public:
    explicit TCXTrovResultStyle(TCXTheme theme = TCXTrovResultTheme(),
                                TCXTabWidth tabButtonWidth = TCXTabWidth::flexible(80, 80));

    QRectF tabButtonTitleRect(const TCXAttributedTitle &title, const QRectF &bounds, bool showingIcon) const override;

protected:
    Qt::Alignment titleAlignment() const override { return Qt::AlignHCenter; }
};

// Appends to `path` the arc of the given radius that is tangent to the line
// from the current point to `corner` and to the line from `corner` to `end`,
// joined by a straight line from the current point (PostScript's arct).
void appendArcFromPoint(QPainterPath &path, const QPointF &corner, const QPointF &end, double radius);

} // namespace vtt
