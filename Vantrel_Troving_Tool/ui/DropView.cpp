#include "ui/DropView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <optional>

namespace vtt {
namespace {

// The dragged file list: one entry per URL, the local path or nothing for an
// entry that is not a local file. No list at all when the data holds no
// URLs or the first one is not a local file.
std::optional<QList<std::optional<QString>>> draggedFilenames(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return std::nullopt;
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return std::nullopt;
    QList<std::optional<QString>> names;
    for (const QUrl &url : urls)
        names.append(url.isLocalFile() ? std::optional<QString>(url.toLocalFile()) : std::nullopt);
    return names;
}

QString extensionOf(const QString &path)
{
    return QFileInfo(path).suffix();
}

} // namespace

DropView::DropView(QWidget *parent) : QWidget(parent)
{
    m_layerColor = backgroundColor;
    setAcceptDrops(true);
}

bool DropView::carriesAcceptableFile(const QMimeData *data) const
{
    const auto names = draggedFilenames(data);
    if (!names)
        return false;
    for (const std::optional<QString> &name : *names) {
        if (!name)
            continue;
        const QString extension = extensionOf(*name);
        for (const QString &expected : expectedExt)
            if (expected.toLower() == extension)
                return true;
    }
    return false;
}

void DropView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!isEnabled || !carriesAcceptableFile(event->mimeData())) {
        event->ignore();
        return;
    }
    setLayerColor(activeColor);
    if (auto target = delegate.lock())
        target->didStartDragSession();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DropView::dragMoveEvent(QDragMoveEvent *event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DropView::dragLeaveEvent(QDragLeaveEvent *)
{
    draggingEnded();
}

void DropView::dropEvent(QDropEvent *event)
{
    const auto names = draggedFilenames(event->mimeData());
    if (!names) {
        event->ignore();
        draggingEnded();
        return;
    }
    for (const std::optional<QString> &name : *names) {
        if (!name || !expectedExt.contains(extensionOf(*name)))
            continue;
        if (auto target = delegate.lock())
            target->didEndDragSession();
        if (auto target = delegate.lock())
            target->didDragItemWith(QUrl::fromLocalFile(*name));
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The drag is over once the drop is handled: back to the idle look.
    draggingEnded();
}

void DropView::draggingEnded()
{
    if (auto target = delegate.lock())
        target->didEndDragSession();
    setLayerColor(backgroundColor);
}

void DropView::setLayerColor(const QColor &color)
{
    m_layerColor = color;
    update();
}

void DropView::paintEvent(QPaintEvent *)
{
    if (m_layerColor.alpha() == 0)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), m_layerColor);
}

} // namespace vtt
