#pragma once

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <optional>

#include "ui/DraggableButton.h"

namespace vtt::test {

// A drop target of this process: it reads what was dropped and takes the
// operation the drag source offers for the drag's context.
class DropTarget : public QWidget {
public:
    QString text;
    QList<QUrl> urls;
    std::optional<DraggingContext> context;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent *event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent *event) override
    {
        context = DraggableButton::draggingContextOf(*event);
        text = event->mimeData()->text();
        urls = event->mimeData()->urls();
        event->setDropAction(DraggableButton::sourceOperationMaskForDraggingContext(*context));
        event->accept();
    }
};

} // namespace vtt::test
