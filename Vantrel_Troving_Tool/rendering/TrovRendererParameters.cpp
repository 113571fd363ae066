// TrovRenderer: the page's parameters, pure functions of the item, the
// export preset and the screen.
#include "rendering/TrovRenderer.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace vtt {

namespace {

const QString kTabular = QStringLiteral("begin{tabular}");

} // namespace

int TrovRenderer::defaultFontSize(const Trov &trov)
{
    if (trov.isChemistry())
        return 8;
    return hasTable(trov) ? 12 : 16;
}

bool TrovRenderer::hasTable(const Trov &trov)
{
    return trov.text().value_or(QString()).contains(kTabular);
}

double TrovRenderer::renderScale(const std::optional<ImageExportPreset> &preset, double backingScale)
{
    if (!preset || !preset->resampleImage)
        return 1;
    return preset->dpiValue / 72.0 / (backingScale > 0 ? backingScale : 1.0);
}

int TrovRenderer::presetFontSize(const ImageExportPreset &preset, double backingScale)
{
    return static_cast<int>(preset.fontSizeValue * renderScale(preset, backingScale) / 0.9);
}

double TrovRenderer::mainScreenBackingScale()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

QRectF TrovRenderer::snapshotRect(const QSizeF &content, RenderType type, bool table, double pageWidth)
{
    const double inset = table ? 2.0 : 0.0;
    // Content wider than the page widens the page to the content, which then
    // starts at the left edge.
    double x = (std::max(pageWidth, content.width()) - content.width()) * 0.5;
    double width = content.width();
    if (type == RenderType::screenshot) {
        x += inset;
        width -= 2 * inset;
    }
    return QRectF(x, 0, width, content.height());
}

bool TrovRenderer::isWithinBound(const QSize &page, double backingScale)
{
    const double ratio = backingScale > 0 ? backingScale : 1.0;
    const double width = std::ceil(page.width() * ratio);
    const double height = std::ceil(page.height() * ratio);
    return width <= kMaxPageSide && height <= kMaxPageSide && width * height <= double(kMaxPagePixels);
}

QSize TrovRenderer::preparedPageSize(double scale, double backingScale)
{
    const double ratio = backingScale > 0 ? backingScale : 1.0;
    const int side = int(std::floor(kMaxPageSide / ratio));
    const int width = std::max(1, std::min(qRound(kDefaultWidth * scale), side));
    // The width lays the content out; the height gives way to the budget.
    const double rows = std::floor(double(kMaxPagePixels) / std::ceil(width * ratio));
    const int budgetHeight = int(std::floor(rows / ratio));
    const int height = std::max(1, std::min({qRound(kDefaultHeight * scale), side, budgetHeight}));
    return QSize(width, height);
}

std::optional<QSize> TrovRenderer::pageSize(const QSizeF &content, const QSize &prepared, double backingScale)
{
    const QSize page = content.width() > prepared.width()
                           ? QSize(qCeil(content.width()), qCeil(content.height()))
                           // Content taller than the page would be cut off by the view's edge.
                           : QSize(prepared.width(), std::max(prepared.height(), qCeil(content.height())));
    if (!isWithinBound(page, backingScale))
        return std::nullopt;
    return page;
}

} // namespace vtt
