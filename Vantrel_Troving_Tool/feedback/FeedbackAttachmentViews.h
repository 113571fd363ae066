#pragma once

#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "feedback/FeedbackRecords.h"
#include "platform/ViewController.h"

class QLabel;
class QPushButton;

namespace vtt {

class LayerView;

// Told when the delete button of an attachment's cell is clicked.
class FeedbackAttachmentItemDelegate {
public:
    virtual ~FeedbackAttachmentItemDelegate() = default;
    // Optional; the default does nothing.
    virtual void didClickAttachmentDeleteButtomWith(const QUuid &id) { (void)id; }
};

// The thumbnail cell of one attachment: the picture, a warning icon for a
// file too large to send (with a tooltip saying so) and a delete button.
class FeedbackAttachmentCollectionViewItem : public ViewController {
    Q_OBJECT
public:
    static constexpr int itemSide = 64;

    explicit FeedbackAttachmentCollectionViewItem(QObject *parent = nullptr);

    FeedbackAttachmentItemDelegate *delegate = nullptr; // not owned; the form outlives its cells
    QPointer<QLabel> attachImageView;
    QPointer<QLabel> warningImageView;
    QPointer<QPushButton> deleteButton;

    const std::optional<FeedbackAttachment> &attachment() const { return m_attachment; }
    // Runs configure.
    void setAttachment(const std::optional<FeedbackAttachment> &attachment);

    virtual void deleteAttachment();
    // Before the cell shows another attachment.
    void prepareForReuse();

    static QString tooLargeToolTip() { return QStringLiteral("File size must be less then 50 MB"); }

protected:
    QWidget *loadView() override;

private:
    void configure();
    std::optional<FeedbackAttachment> m_attachment;
    QPointer<LayerView> m_frame;
};

// A row of attachment cells that scrolls sideways. Cells are kept and reused
// when the data is reloaded. It takes no keyboard focus and swallows key
// presses, so the cells' buttons never act on a key.
class FeedbackAttachmentCollectionView : public QScrollArea {
    Q_OBJECT
public:
    explicit FeedbackAttachmentCollectionView(QWidget *parent = nullptr);

    std::function<int()> numberOfItems;
    // Fills the cell at an index (the cell has been prepared for reuse).
    std::function<void(FeedbackAttachmentCollectionViewItem &, int)> configureItem;

    void reloadData();
    // The cells on show, in order.
    QList<FeedbackAttachmentCollectionViewItem *> visibleItems() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *m_strip = nullptr;
    std::vector<std::unique_ptr<FeedbackAttachmentCollectionViewItem>> m_items;
    int m_visibleCount = 0;
};

} // namespace vtt
