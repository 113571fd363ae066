/*
 * Makes one button both a click target and a drag source for the same text. A press arms it; the
 * first move with the left button held starts a drag, while a release without such a move calls
 * the delegate's export. The drag carries an object that holds no bytes and comes back to the
 * button on each request, so a receiver gets the text as it is at that moment.
 */
#include "ui/DraggableButton.h"

#include <QDrag>
#include <QDropEvent>
#include <QFile>
#include <QMouseEvent>
#include <QUrl>

#include "foundation/AppLogger.h"
#include "platform/FileLocations.h"
#include "platform/Images.h"

namespace vtt {
namespace {

QString describe(const QPointF &point)
{
    return QStringLiteral("(%1, %2)").arg(point.x()).arg(point.y());
}

QString describe(const QRectF &rect)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

} // namespace

DraggableButtonMimeData::DraggableButtonMimeData(DraggableButton *button) : m_button(button) {}

// Both types are listed even when the button is gone or holds no format; a request then yields an
// invalid variant.
QStringList DraggableButtonMimeData::formats() const
{
    return {DraggableButton::plainTextType, DraggableButton::fileURLType};
}

bool DraggableButtonMimeData::hasFormat(const QString &mimeType) const
{
    return formats().contains(mimeType);
}

QVariant DraggableButtonMimeData::retrieveData(const QString &mimeType, QMetaType type) const
{
    (void)type;
    // Counted before the button is checked, so a request that ends without data counts too; a type
    // outside the two counts for neither.
    if (mimeType == DraggableButton::plainTextType)
        ++m_textRequests;
    else if (mimeType == DraggableButton::fileURLType)
        ++m_fileRequests;
    if (!m_button)
        return {};
    const std::optional<QByteArray> bytes = m_button->provideDataForType(mimeType);
    return bytes ? QVariant(*bytes) : QVariant();
}

DraggableButton::DraggableButton(QWidget *parent) : TitledButton(parent) {}

QString DraggableButton::dragFilePath()
{
    return FileLocations::cachesDirectory() + QStringLiteral("/result.csv");
}

DraggableButtonMimeData *DraggableButton::makeDragData()
{
    return new DraggableButtonMimeData(this);
}

std::optional<QByteArray> DraggableButton::provideDataForType(const QString &type)
{
    if (!format)
        return std::nullopt;
    if (type == plainTextType)
        return format->data.toUtf8();
    if (type == fileURLType) {
        // Written whether or not a file of that name is left from a drag
        // before; the URL is offered either way.
        const QString path = dragFilePath();
        QFile file(path);
        // Truncating matters when the new text is shorter: no tail of the earlier one stays in the
        // file.
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(format->data.toUtf8());
        // Lines of a URI list end in CR LF, so even a single URL carries it.
        return QUrl::fromLocalFile(path).toEncoded() + "\r\n";
    }
    return std::nullopt;
}

Qt::DropAction DraggableButton::sourceOperationMaskForDraggingContext(DraggingContext context)
{
    return context == DraggingContext::withinApplication ? Qt::MoveAction : Qt::CopyAction;
}

DraggingContext DraggableButton::draggingContextOf(const QDropEvent &event)
{
    // Qt reports a source object only for drags begun in this process; for others it is null.
    return event.source() ? DraggingContext::withinApplication : DraggingContext::outsideApplication;
}

QStringList DraggableButton::writableTypesForPasteboard() const
{
    if (!format)
        return {};
    return {plainTextType, fileURLType};
}

QVariant DraggableButton::pasteboardPropertyListForType(const QString &type) const
{
    (void)type;
    return {};
}

void DraggableButton::startDrag()
{
    AppLogger::log(QStringLiteral("dragged"), AppLogger::RESULT);
    auto *drag = new QDrag(this);
    drag->setMimeData(makeDragData());
    const QRect frame(20, 0, 23, 25);
    drag->setPixmap(Images::named(QStringLiteral("copy_normal")).pixmap(frame.size()));
    // The hot spot counts from the image's own corner: a press at (30, 10) gives (10, 10), so the
    // image starts out at x 20 of the button.
    drag->setHotSpot(m_pressPosition - frame.topLeft());
    // A receiver in this process may take the move; any other gets a copy.
    drag->exec(sourceOperationMaskForDraggingContext(DraggingContext::outsideApplication) |
                   sourceOperationMaskForDraggingContext(DraggingContext::withinApplication),
               Qt::CopyAction);
}

void DraggableButton::mousePressEvent(QMouseEvent *event)
{
    // The button's own click tracking never runs; the press is only kept so
    // the moves and the release that follow come here.
    m_pressed = event->button() == Qt::LeftButton;
    m_dragged = false;
    m_pressPosition = event->position().toPoint();
    event->accept();
}

void DraggableButton::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed || m_dragged || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    // Both flags change before startDrag(), which runs its own event loop until the drop: a move
    // arriving meanwhile starts no second drag, and a release arriving later does not export.
    m_dragged = true;
    m_pressed = false;
    startDrag();
}

void DraggableButton::mouseReleaseEvent(QMouseEvent *event)
{
    TitledButton::mouseReleaseEvent(event);
    const bool wasPressed = m_pressed;
    m_pressed = false;
    if (event->button() != Qt::LeftButton || !wasPressed)
        return;
    if (AppLogger::isEnabled(AppLogger::RESULT) && window()) {
        const QPointF point = event->scenePosition();
        // scenePosition() is relative to the window, so the button's rectangle is mapped there
        // too. The containment result only goes into the log; the export below does not depend on
        // it.
        const QRectF converted(mapTo(window(), QPoint(0, 0)), size());
        AppLogger::log(QStringLiteral("mouseUp - ") + describe(point) + QStringLiteral(" - in frame ") +
                           describe(QRectF(geometry())) + QStringLiteral(" - ") +
                           (converted.contains(point) ? QStringLiteral("true") : QStringLiteral("false")) +
                           QStringLiteral("  - rect - ") + describe(converted),
                       AppLogger::RESULT);
    }
    if (DraggableButtonDelegate *receiver = delegate())
        receiver->exportCSV();
}

} // namespace vtt
