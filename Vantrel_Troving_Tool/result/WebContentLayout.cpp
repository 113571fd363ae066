/*
 * Sizes the embedded web view of a rendered result and picks its zoom. The available height of a
 * screen, less fixed allowances, gives a height limit, and the layout is worked out from that
 * limit and the item's rendered image size. Nothing is kept between calls. Two small helpers tell
 * whether two copies stand for one item and whether an item has anything to show.
 */
#include "result/WebContentLayout.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "foundation/AppLogger.h"

namespace vtt {

namespace {

QString describe(const QSizeF &size)
{
    return QStringLiteral("(%1, %2)").arg(size.width()).arg(size.height());
}

void logLine(const QString &text, const QString &value = {})
{
    AppLogger::log(text + value, AppLogger::DEBUGGING);
}

} // namespace

bool isSameTrov(const Trov &a, const Trov &b)
{
    if (a.id == b.id)
        return true;
    // Both local ids must be present: two items that merely lack one do not match here.
    return a.localId && b.localId && *a.localId == *b.localId;
}

bool hasContent(const Trov &trov)
{
    return trov.type() != TrovType::empty;
}

WebContentLayout webContentLayout(const Trov &trov, double heightLimit)
{
    WebContentLayout layout;
    if (!hasContent(trov))
        return layout;
    const double w = trov.renderedResultImageSize.width();
    const double h = trov.renderedResultImageSize.height();
    // The 40 points of padding also keep the divisors below above zero for an image size of zero.
    const double paddedWidth = w + 40;
    const double paddedHeight = h + 40;
    // A 1600 x 400 image with a limit of 500 pads to 1640 x 440; the width is cut to 1200 and the
    // height stays 440, so the container becomes 1220 x 460.
    layout.contentSize = QSizeF(std::min(1200.0, std::max(700.0, paddedWidth)),
                                std::min(heightLimit, std::max(kLowestWebContentHeight, paddedHeight)));
    layout.containerSize = QSizeF(std::max(700.0, layout.contentSize.width() + 20),
                                  std::max(60.0, layout.contentSize.height() + 20));
    double floor = 0.8;
    if (trov.isChemistry())
        floor = 1.0;
    else if (trov.text().value_or(QString()).contains(QStringLiteral("begin{tabular}")))
        floor = 0.9;
    const double widthScale = layout.contentSize.width() / paddedWidth;
    const double heightScale = layout.contentSize.height() / paddedHeight;
    // The tighter direction decides, and 1.0 stops a small image from being enlarged. In the
    // example above, 1200 / 1640 gives about 0.73, which the default floor then lifts to 0.8.
    const double scale = std::min({widthScale, heightScale, 1.0});
    layout.scale = scale <= floor ? floor : scale;
    logLine(QStringLiteral("WebContent containerSize: "), describe(layout.containerSize));
    logLine(QStringLiteral("WebContent heightScale: "), QString::number(heightScale));
    logLine(QStringLiteral("WebContent widthScale: "), QString::number(widthScale));
    logLine(QStringLiteral("WebContent ---------------------------------------------------------"));
    logLine(QStringLiteral("WebContent renderedSize: "), describe(QSizeF(w, h)));
    logLine(QStringLiteral("WebContent changed containerSize: "), describe(layout.containerSize));
    logLine(QStringLiteral("WebContent scale: "), QString::number(layout.scale));
    return layout;
}

double originalImageAreaHeight(double visibleScreenHeight)
{
    // At 751 points the limit is 751 - 253 - 220 - 200 = 78; at 750 it is 207, because the image
    // area takes only 70.
    return visibleScreenHeight > 750 ? 200 : 70;
}

double webContentHeightLimit(double visibleScreenHeight)
{
    // The desktop has no older-system branch: the larger toolbar allowance holds.
    // A screen lower than the allowances (800 x 500 points at twice the scale)
    // still gets the lowest content height: the picture is zoomed out to fit,
    // down to its floor, and the list below takes what is left.
    return std::max(kLowestWebContentHeight,
                    visibleScreenHeight - 253 - 220 - originalImageAreaHeight(visibleScreenHeight));
}

double visibleHeightOfScreen(const QScreen *screen)
{
    if (!screen)
        return 1000;
    const QRect visible = screen->availableGeometry();
    return visible.isEmpty() ? screen->geometry().height() : visible.height();
}

double visibleScreenHeight(const QWidget *widget)
{
    const QScreen *screen = nullptr;
    // A widget's window has no native handle until it is created, hence the null check before
    // asking for its screen.
    if (widget && widget->window() && widget->window()->windowHandle())
        screen = widget->window()->windowHandle()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return visibleHeightOfScreen(screen);
}

} // namespace vtt
