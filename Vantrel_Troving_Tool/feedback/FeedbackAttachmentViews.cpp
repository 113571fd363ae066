/*
 * Builds the thumbnail cells of a feedback form's attachments and the sideways-scrolling strip
 * that holds them. The strip pulls its contents: reloadData asks numberOfItems for the count, adds
 * cells to its pool when there are too few, resets them and passes those on show to configureItem,
 * which fills them. A cell given an attachment scales the picture into its frame and shows or
 * hides its warning. A delete click travels the other way, to the delegate with the attachment's
 * id; the cell removes nothing itself, so whoever changes the data has to call reloadData again.
 */
#include "feedback/FeedbackAttachmentViews.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "foundation/Color.h"
#include "platform/Images.h"
#include "ui/LayerView.h"

namespace vtt {

// --- cell ------------------------------------------------------------------------------

FeedbackAttachmentCollectionViewItem::FeedbackAttachmentCollectionViewItem(QObject *parent) : ViewController(parent) {}

QWidget *FeedbackAttachmentCollectionViewItem::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("FeedbackAttachmentItem"));
    view->setFixedSize(itemSide, itemSide);

    // The picture fills the cell 4 pt in from each edge, on a framed layer.
    m_frame = new LayerView(view);
    // With itemSide 64 the frame is 56 by 56 at (4, 4). The label lies one further in, clear of
    // the border, and so measures 54 by 54.
    m_frame->setGeometry(view->rect().adjusted(4, 4, -4, -4));
    m_frame->setBackgroundColor(ColorPalette::vantrelListScreenshotBackground());
    m_frame->setBorderColor(ColorPalette::vantrelListScreenshotBorder());
    m_frame->setBorderWidth(1);
    m_frame->setCornerRadius(6);
    attachImageView = new QLabel(m_frame);
    attachImageView->setObjectName(QStringLiteral("attachImageView"));
    attachImageView->setAlignment(Qt::AlignCenter);
    attachImageView->setGeometry(m_frame->rect().adjusted(1, 1, -1, -1));

    // A child of the cell, created after the frame, so it is drawn over the picture.
    warningImageView = new QLabel(view);
    warningImageView->setObjectName(QStringLiteral("warningImageView"));
    warningImageView->setFixedSize(25, 25);
    warningImageView->setPixmap(Images::named(QStringLiteral("alert_pdf_icon")).pixmap(25, 25));
    warningImageView->move((itemSide - 25) / 2, (itemSide - 25) / 2);
    warningImageView->hide();

    deleteButton = new QPushButton(view);
    deleteButton->setObjectName(QStringLiteral("deleteButton"));
    deleteButton->setFlat(true);
    deleteButton->setFocusPolicy(Qt::NoFocus);
    deleteButton->setIcon(Images::named(QStringLiteral("trash_hover_icon")));
    deleteButton->setIconSize(QSize(16, 16));
    deleteButton->setFixedSize(16, 16);
    deleteButton->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; background: transparent; }"));
    deleteButton->setToolTip(QStringLiteral("Remove"));
    deleteButton->move(itemSide - 6 - 16, 6);
    connect(deleteButton, &QPushButton::clicked, this, [this] { deleteAttachment(); });
    return view;
}

void FeedbackAttachmentCollectionViewItem::setAttachment(const std::optional<FeedbackAttachment> &attachment)
{
    m_attachment = attachment;
    configure();
}

void FeedbackAttachmentCollectionViewItem::configure()
{
    // Setting no attachment leaves the old picture in place; prepareForReuse is what clears the
    // cell.
    if (!m_attachment)
        return;
    // The labels used below exist only once the view has been built.
    view();
    // Leaves 52 by 52 for the picture: one of 1040 by 520 becomes 52 by 26, and a smaller one is
    // scaled up.
    const QSize inner = attachImageView->size() - QSize(2, 2);
    attachImageView->setPixmap(
        QPixmap::fromImage(m_attachment->image.scaled(inner, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    const bool tooLarge = m_attachment->state == FeedbackAttachment::AttachmentState::maxFileSizeExceeded;
    warningImageView->setVisible(tooLarge);
    if (tooLarge)
        view()->setToolTip(tooLargeToolTip());
}

void FeedbackAttachmentCollectionViewItem::prepareForReuse()
{
    m_attachment.reset();
    // A cell whose view was never built has nothing to clear, and asking for view() here would
    // build it.
    if (!isViewLoaded())
        return;
    attachImageView->clear();
    warningImageView->hide();
    view()->setToolTip(QString());
}

void FeedbackAttachmentCollectionViewItem::deleteAttachment()
{
    if (m_attachment && delegate)
        delegate->didClickAttachmentDeleteButtomWith(m_attachment->id);
}

// --- collection ------------------------------------------------------------------------

FeedbackAttachmentCollectionView::FeedbackAttachmentCollectionView(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    m_strip = new QWidget;
    m_strip->setObjectName(QStringLiteral("attachmentStrip"));
    auto *layout = new QHBoxLayout(m_strip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Holds the strip at its layout's size, so three shown cells make it 3 * 64 + 2 * 6 = 204 wide
    // and the area scrolls when that does not fit.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setWidget(m_strip);
    // Clear behind the cells, like the form it sits on.
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which turns this property on for the widget it is given.
    m_strip->setAutoFillBackground(false);
}

void FeedbackAttachmentCollectionView::reloadData()
{
    const int count = numberOfItems ? std::max(0, numberOfItems()) : 0;
    auto *layout = static_cast<QHBoxLayout *>(m_strip->layout());
    // The pool grows but does not shrink, so pointers from visibleItems stay valid across reloads
    // for as long as this view lives.
    while (int(m_items.size()) < count) {
        auto item = std::make_unique<FeedbackAttachmentCollectionViewItem>();
        layout->addWidget(item->view());
        m_items.push_back(std::move(item));
    }
    for (int index = 0; index < int(m_items.size()); ++index) {
        FeedbackAttachmentCollectionViewItem &item = *m_items[index];
        // Spare cells are reset too, which lets go of their attachments. With three cells and a
        // count of 1, cells 1 and 2 end up empty and hidden, and the layout gives them no room.
        item.prepareForReuse();
        const bool shown = index < count;
        if (shown && configureItem)
            configureItem(item, index);
        item.view()->setVisible(shown);
    }
    m_visibleCount = count;
    m_strip->adjustSize();
}

QList<FeedbackAttachmentCollectionViewItem *> FeedbackAttachmentCollectionView::visibleItems() const
{
    QList<FeedbackAttachmentCollectionViewItem *> items;
    for (int index = 0; index < m_visibleCount; ++index)
        items.append(m_items[index].get());
    return items;
}

void FeedbackAttachmentCollectionView::keyPressEvent(QKeyEvent *event)
{
    // Not calling the base class also stops the arrow keys from scrolling, and accepting keeps the
    // event from the parent.
    event->accept();
}

} // namespace vtt
