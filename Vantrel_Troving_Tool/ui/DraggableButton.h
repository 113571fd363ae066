#pragma once

#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <optional>

#include "foundation/TrovOutputFormatV2.h"
#include "ui/TCXTabsControlCell.h"
#include "ui/TitledButton.h"

namespace vtt {

// Hears the click of a DraggableButton.
class DraggableButtonDelegate {
public:
    virtual ~DraggableButtonDelegate() = default;
    virtual void exportCSV() = 0;
};

// Where a drag ends up, as far as the drag source can tell.
enum class DraggingContext {
    outsideApplication,
    withinApplication,
};

class DraggableButton;

// The data of one drag of a DraggableButton: it offers plain text and a file
// URL and fills them only when a receiver asks, from the button's format at
// that moment. A drag whose button is gone, or has no format, carries nothing.
class DraggableButtonMimeData : public QMimeData {
    Q_OBJECT
public:
    explicit DraggableButtonMimeData(DraggableButton *button);

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;
    // How many times a receiver asked for each kind (tests).
    int textRequests() const { return m_textRequests; }
    int fileRequests() const { return m_fileRequests; }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    QPointer<DraggableButton> m_button;
    mutable int m_textRequests = 0;
    mutable int m_fileRequests = 0;
};

// The CSV button of the OCR tab: a click asks the delegate to export the
// CSV; dragging drops the CSV where it is released, as the file
// "result.csv" (written into the Caches folder only when the receiver asks
// for a file) or as plain text. The button never sends its clicked signal.
class DraggableButton : public TitledButton {
    Q_OBJECT
public:
    static inline const QString plainTextType = QStringLiteral("text/plain");
    static inline const QString fileURLType = QStringLiteral("text/uri-list");

    explicit DraggableButton(QWidget *parent = nullptr);

    DraggableButtonDelegate *delegate() const { return m_delegate.receiver(); }
    // Held weakly; the delegate must be a QObject.
    void setDelegate(DraggableButtonDelegate *delegate) { m_delegate.setReceiver(delegate); }

    std::optional<TrovOutputFormatV2> format;

    // The data of a new drag, nothing filled yet (the two types, in order).
    DraggableButtonMimeData *makeDragData();
    // The bytes of one type, made at the moment of asking: the UTF-8 text of
    // the format, or the URL of "result.csv" after that file was written
    // with it. Nothing without a format or for another type.
    std::optional<QByteArray> provideDataForType(const QString &type);
    // Copy for a drop outside the application, move for one inside it.
    static Qt::DropAction sourceOperationMaskForDraggingContext(DraggingContext context);
    // Whether a drop event comes from a drag this process started.
    static DraggingContext draggingContextOf(const QDropEvent &event);
    // What the button offers when written to a pasteboard itself: the two
    // types while it holds a format, none without one.
    QStringList writableTypesForPasteboard() const;
    // Nothing, for every type.
    QVariant pasteboardPropertyListForType(const QString &type) const;
    // The file a file drag writes.
    static QString dragFilePath();

    // Starts the drag: the data, the image "copy_normal" in the frame
    // (20, 0, 23, 25), both operations allowed. Runs until the drop.
    void startDrag();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    TCXWeakInterface<DraggableButtonDelegate> m_delegate;
    bool m_pressed = false;
    bool m_dragged = false;
    QPoint m_pressPosition;
};

} // namespace vtt
