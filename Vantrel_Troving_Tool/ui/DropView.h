#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "ui/DropViewDelegate.h"

class QMimeData;

namespace vtt {

// A view that accepts files dragged onto it when their extension is in
// `expectedExt`, shows an acceptable drag by painting `activeColor`, and
// reports the dropped files to its delegate. Layouts create it; users set
// the fields after that. Main thread only.
class DropView : public QWidget {
    Q_OBJECT
public:
    explicit DropView(QWidget *parent = nullptr);

    std::weak_ptr<DropViewDelegate> delegate;
    // Accepted extensions, lower case, without the dot.
    QStringList expectedExt{QStringLiteral("pdf")};
    QColor activeColor = Qt::transparent;
    QColor backgroundColor = Qt::transparent;
    bool isEnabled = true;

    // What the view paints: `activeColor` during an accepted drag, else the
    // background it was given.
    QColor layerBackgroundColor() const { return m_layerColor; }

    // Whether the drag data is a file list whose first entry is a local file
    // and some entry's extension is expected (entries compared in lower
    // case, the file's extension as it is).
    bool carriesAcceptableFile(const QMimeData *data) const;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void draggingEnded();
    void setLayerColor(const QColor &color);
    QColor m_layerColor;
};

} // namespace vtt
