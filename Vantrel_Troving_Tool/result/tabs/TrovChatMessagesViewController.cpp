/*
 * Shows a conversation as a scrolling column of cells, one per message. setMessages stores the
 * list, rebuilds the rows through reloadData and scrolls to the end. A changed item id or an
 * export notice about the current item also rebuilds the rows, but without that scroll. For each
 * row cellForRow picks the cell class from the message type, sets the export colour on answers and
 * then hands over the message. Messages and rows share their indexes, so a message without a
 * usable cell still takes up a row.
 */
#include "result/tabs/TrovChatMessagesViewController.h"

#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "export/TrovExportCoordinator.h"
#include "foundation/AppLogger.h"
#include "foundation/Color.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"

namespace vtt {

namespace {

const QColor kAnswerText(15, 15, 15);
const QColor kAnswerTextDisabled(154, 154, 157);
constexpr int kImageMaxHeight = 240;
constexpr double kImageCornerRadius = 10;
// Caps the minimum width given to a question's label, so longer lines wrap instead of widening the
// bubble further.
constexpr int kBubbleTextMaxWidth = 440;

QLabel *makeMessageLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Text from the user or the service is shown as it is, never as markup.
    label->setTextFormat(Qt::PlainText);
    // A wrapping label may settle for a narrow width, which is why the question cell also sets a
    // minimum width.
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 14));
    return label;
}

// The item's image drawn whole in a frame with rounded corners and a thin
// border, as wide as the row allows and at most 240 high.
class ChatImageView final : public QWidget {
public:
    explicit ChatImageView(QWidget *parent) : QWidget(parent)
    {
        // The height is fixed to what heightForWidth gives, so the layout does not stretch the
        // view vertically.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void setImage(const QImage &image)
    {
        m_image = image;
        // The size hint depends on the image, so the layout has to ask again; update() repaints
        // even when the size stays the same.
        updateGeometry();
        update();
    }
    const QImage &image() const { return m_image; }
    bool hasHeightForWidth() const override { return true; }
    // The 2 extra pixels leave one above and one below the image for the border. Without an image
    // the height is just 2.
    int heightForWidth(int width) const override { return fitted(QSize(width, kImageMaxHeight)).height() + 2; }
    QSize sizeHint() const override
    {
        // An image of 1200 by 600 is fitted to 480 by 240 here, which makes the hint 482 by 242.
        const QSize size = fitted(QSize(640, kImageMaxHeight));
        return size + QSize(2, 2);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSize size = fitted(this->size() - QSize(2, 2));
        // Centres the image across the view and keeps it one pixel from the top. In a view 642
        // wide a 480 wide image starts at 1 + (640 - 480) / 2 = 81.
        const QRectF frame(1 + (width() - 2 - size.width()) / 2.0, 1, size.width(), size.height());
        QPainterPath path;
        path.addRoundedRect(frame, kImageCornerRadius, kImageCornerRadius);
        // The rounded clip applies to the image alone. The border is stroked along the same path,
        // half of it outside, and would lose that half if the clip were still set.
        painter.save();
        painter.setClipPath(path);
        painter.drawImage(frame, m_image);
        painter.restore();
        painter.setPen(QPen(ColorPalette::vantrelDark2Alpha20(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }

private:
    // The image's size scaled down (never up) to fit within `bounds`.
    QSize fitted(QSize bounds) const
    {
        // Without an image or without room the result is 0 by 0, which the callers can use like a
        // real size.
        if (m_image.isNull() || bounds.width() <= 0 || bounds.height() <= 0)
            return QSize(0, 0);
        QSize size = m_image.size();
        // One side over its bound is enough to scale both, keeping the proportions; an image
        // smaller than the bounds keeps its own size.
        if (size.width() > bounds.width() || size.height() > bounds.height())
            size.scale(bounds, Qt::KeepAspectRatio);
        return size;
    }

    QImage m_image;
};

// The white container filling a cell, with the column of its content inside
// these margins.
QVBoxLayout *addWhiteContainer(QWidget *cell, QPointer<LayerView> &container, const QMargins &margins)
{
    auto *outer = new QVBoxLayout(cell);
    outer->setContentsMargins(0, 0, 0, 0);
    // Fills the caller's member through the reference. The cell is the Qt parent and so owns the
    // container; the QPointer merely watches it.
    container = new LayerView(cell);
    container->setBackgroundColor(Qt::white);
    outer->addWidget(container);
    auto *column = new QVBoxLayout(container);
    column->setContentsMargins(margins);
    return column;
}

} // namespace

// --- cells -----------------------------------------------------------------------------------

TrovChatInitMessageCell::TrovChatInitMessageCell(QWidget *parent) : QWidget(parent)
{
    QVBoxLayout *column = addWhiteContainer(this, m_mainContainerView, QMargins(20, 16, 20, 16));
    m_trovImageView = new ChatImageView(m_mainContainerView);
    m_trovImageView->setObjectName(QStringLiteral("trovImageView"));
    // Stays hidden until setMessage has given it an image to show.
    m_trovImageView->hide();
    column->addWidget(m_trovImageView);
}

QWidget *TrovChatInitMessageCell::trovImageView() const
{
    return m_trovImageView;
}

void TrovChatInitMessageCell::setMessage(const std::optional<TrovChatMessage> &message)
{
    m_message = message;
    // The cast holds because the constructor puts a ChatImageView here; the header knows it just
    // as a QWidget, since the class is local to this file. Without a message a null image replaces
    // the old one.
    static_cast<ChatImageView *>(m_trovImageView.data())->setImage(message ? message->image : QImage());
    m_trovImageView->show();
}

TrovChatUserMessageCell::TrovChatUserMessageCell(QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_mainContainerView = new QWidget(this);
    outer->addWidget(m_mainContainerView);
    auto *row = new QHBoxLayout(m_mainContainerView);
    row->setContentsMargins(80, 8, 20, 8);
    // The stretch takes the spare width and so pushes the bubble to the right edge.
    row->addStretch(1);
    m_labelBackgroundView = new LayerView(m_mainContainerView);
    m_labelBackgroundView->setBackgroundColor(ColorPalette::vantrelDark2Alpha20());
    m_labelBackgroundView->setCornerRadius(16);
    row->addWidget(m_labelBackgroundView);
    auto *inside = new QVBoxLayout(m_labelBackgroundView);
    inside->setContentsMargins(14, 8, 14, 8);
    m_label = makeMessageLabel(m_labelBackgroundView);
    m_label->setObjectName(QStringLiteral("questionLabel"));
    setTextColor(m_label, kAnswerText);
    inside->addWidget(m_label);
}

void TrovChatUserMessageCell::setMessage(const std::optional<TrovChatMessage> &message)
{
    m_message = message;
    // A missing message and a message without text both show as an empty bubble.
    const QString text = message && message->text ? *message->text : QString();
    m_label->setText(text);
    // The bubble grows with its text up to two thirds of the row, then wraps.
    int widest = 0;
    // Measured line by line, because a line feed in the question starts a new line and the widest
    // one decides the width.
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, m_label->fontMetrics().horizontalAdvance(line));
    // A widest line of 100 pixels gives a minimum of 102; one of 700 gives 440, and the text
    // wraps.
    m_label->setMinimumWidth(std::min(widest + 2, kBubbleTextMaxWidth));
}

QString TrovChatAIMessageCell::sampleText()
{
    QString text;
    for (int line = 1; line <= 10; ++line) {
        if (line >= 4)
            text += QString(16, QLatin1Char(' '));
        text += line % 2 == 1 ? QStringLiteral("Ai Answer") : QStringLiteral("Test message");
        text += QLatin1Char('\n');
    }
    return text;
}

TrovChatAIMessageCell::TrovChatAIMessageCell(QWidget *parent) : QWidget(parent)
{
    QVBoxLayout *column = addWhiteContainer(this, m_mainContainerView, QMargins(20, 8, 80, 8));
    m_label = makeMessageLabel(m_mainContainerView);
    m_label->setObjectName(QStringLiteral("answerLabel"));
    column->addWidget(m_label);
    // Gives the label its normal text colour, which makeMessageLabel leaves unset.
    setDisabledByExport(false);
}

// Changes the colour alone; the text of a greyed answer can still be selected.
void TrovChatAIMessageCell::setDisabledByExport(bool disabled)
{
    m_isDisabledByExport = disabled;
    setTextColor(m_label, disabled ? kAnswerTextDisabled : kAnswerText);
}

void TrovChatAIMessageCell::setMessage(const std::optional<TrovChatMessage> &message)
{
    m_message = message;
    m_label->setText(sampleText());
}

// --- the list --------------------------------------------------------------------------------

TrovChatMessagesViewController::TrovChatMessagesViewController(std::shared_ptr<const TrovExportCoordinating> exports,
                                                               QObject *parent)
    : ViewController(parent), m_exports(std::move(exports))
{
}

TrovChatMessagesViewController::~TrovChatMessagesViewController()
{
    // The notification center holds these callbacks until their tokens are given back.
    for (const auto &token : m_observers)
        NotificationCenter::defaultCenter().removeObserver(token);
    AppLogger::log(QStringLiteral("deinit TrovChatMessagesViewController"), AppLogger::LIFECYCLE);
}

QWidget *TrovChatMessagesViewController::loadView()
{
    m_scrollView = new QScrollArea();
    m_scrollView->setObjectName(QStringLiteral("chatScrollView"));
    m_scrollView->setFrameShape(QFrame::NoFrame);
    // Lets the scroll area keep the table as wide as its viewport, so the rows wrap to the visible
    // width and need no horizontal bar.
    m_scrollView->setWidgetResizable(true);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView = new QWidget();
    m_tableView->setObjectName(QStringLiteral("chatTableView"));
    // Without this the white window colour of the palette would not be painted.
    m_tableView->setAutoFillBackground(true);
    QPalette palette = m_tableView->palette();
    palette.setColor(QPalette::Window, Qt::white);
    m_tableView->setPalette(palette);
    m_rowsLayout = new QVBoxLayout(m_tableView);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    // Keeps the rows at the top when they fill less than the viewport. reloadData relies on this
    // being the last item of the layout.
    m_rowsLayout->addStretch(1);
    m_scrollView->setWidget(m_tableView);
    return m_scrollView;
}

void TrovChatMessagesViewController::viewDidLoad()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    const QPointer<TrovChatMessagesViewController> self(this);
    // Start and finish share one handler, since the rows ask the coordinator for the state instead
    // of reading it from the notification.
    for (const QString &name : {TrovExportCoordinator::didStartExportDocxOperationNotificationName,
                                TrovExportCoordinator::didFinishExportDocxOperationNotificationName}) {
        m_observers.append(center.addObserver(name, [self](const Notification &notification) {
            if (self)
                self->handleDocxExportStateChange(notification);
        }));
    }
}

void TrovChatMessagesViewController::setMessages(const QList<TrovChatMessage> &messages)
{
    m_messages = messages;
    // The rows must exist before scrolling, because scrollToLastRow works on the new last row.
    reloadData();
    scrollToLastRow();
}

void TrovChatMessagesViewController::setCurrentTrovID(const std::optional<QString> &trovID)
{
    const bool changed = trovID != m_currentTrovID;
    // Stored before the reload, because cellForRow reads it to decide the colour of the answers.
    m_currentTrovID = trovID;
    if (changed)
        reloadData();
}

void TrovChatMessagesViewController::handleDocxExportStateChange(const Notification &notification)
{
    const QVariant value = notification.userInfo.value(QStringLiteral("trovID"));
    // Ignored when no item is current or the notice carries no string id; a value of another type
    // is not converted.
    if (!m_currentTrovID || value.typeId() != QMetaType::QString)
        return;
    if (value.toString() == *m_currentTrovID)
        reloadData();
}

std::unique_ptr<QWidget> TrovChatMessagesViewController::makeCell(const QString &identifier)
{
    if (identifier == TrovChatInitMessageCell::identifier)
        return std::make_unique<TrovChatInitMessageCell>();
    if (identifier == TrovChatUserMessageCell::identifier)
        return std::make_unique<TrovChatUserMessageCell>();
    if (identifier == TrovChatAIMessageCell::identifier)
        return std::make_unique<TrovChatAIMessageCell>();
    return nullptr;
}

std::unique_ptr<QWidget> TrovChatMessagesViewController::cellForRow(qsizetype row) const
{
    if (row < 0 || row >= m_messages.size())
        return nullptr;
    const TrovChatMessage &message = m_messages.at(row);
    QString identifier;
    switch (message.messageType) {
    case TrovChatMessage::MessageType::initial: identifier = TrovChatInitMessageCell::identifier; break;
    case TrovChatMessage::MessageType::question: identifier = TrovChatUserMessageCell::identifier; break;
    case TrovChatMessage::MessageType::answer: identifier = TrovChatAIMessageCell::identifier; break;
    }
    std::unique_ptr<QWidget> cell = makeCell(identifier);
    // A cast across to the second base class, as QWidget itself does not derive from the protocol.
    // It also yields null when makeCell returned none.
    auto *protocol = dynamic_cast<TrovChatMessageCellProtocol *>(cell.get());
    if (!protocol)
        return nullptr;
    if (auto *answer = dynamic_cast<TrovChatAIMessageCell *>(cell.get())) {
        // The coordinator given to the constructor goes first, then the shared one.
        const TrovExportCoordinating *exports = m_exports ? m_exports.get() : TrovExportCoordinator::shared().get();
        // The current item decides, not the id in the message; with no current item the answers
        // keep their normal colour.
        answer->setDisabledByExport(m_currentTrovID && exports && exports->isExportingDocx(*m_currentTrovID));
    }
    protocol->setMessage(message);
    return cell;
}

void TrovChatMessagesViewController::reloadData()
{
    // Loads the view if needed, since the table and its layout are created in loadView.
    view();
    ++m_reloadCount;
    // Deleting a widget also takes it out of its layout, so just the closing stretch remains. A
    // row already destroyed reads as null, and deleting null does nothing.
    for (const QPointer<QWidget> &row : std::as_const(m_rows))
        delete row.data();
    m_rows.clear();
    for (qsizetype row = 0; row < m_messages.size(); ++row) {
        std::unique_ptr<QWidget> cell = cellForRow(row);
        // An empty widget stands in for a missing cell, so that row numbers keep matching message
        // indexes.
        QWidget *placed = cell ? cell.release() : new QWidget();
        // The table takes over ownership that release() gave up.
        placed->setParent(m_tableView);
        // Rows go above the closing stretch.
        m_rowsLayout->insertWidget(static_cast<int>(row), placed);
        // Shown now rather than on the next turn, so the rows count at once.
        placed->show();
        m_rows.append(placed);
    }
}

QWidget *TrovChatMessagesViewController::viewForRow(qsizetype row) const
{
    if (row < 0 || row >= m_rows.size())
        return nullptr;
    QWidget *cell = m_rows.at(row);
    return dynamic_cast<TrovChatMessageCellProtocol *>(cell) ? cell : nullptr;
}

void TrovChatMessagesViewController::scrollToLastRow()
{
    if (m_rows.isEmpty() || !m_rows.constLast())
        return;
    // Lays the new rows out now, so that the scroll range already holds them.
    // The scroll area would size them on its next layout pass; sizing the
    // rows now as it would lets the last one be scrolled to at once.
    m_rowsLayout->activate();
    const QSize viewport = m_scrollView->viewport()->size();
    // Wrapped text and the scaled image change height with the width, so the height is asked for
    // at the viewport's width.
    const int height = m_rowsLayout->hasHeightForWidth() ? m_rowsLayout->totalHeightForWidth(viewport.width())
                                                         : m_rowsLayout->totalMinimumSize().height();
    // Rows of 1500 in a viewport 600 high leave 900 to scroll; rows of 450 are given the full 600
    // and leave nothing.
    m_tableView->resize(viewport.width(), std::max(height, viewport.height()));
    m_scrollView->ensureWidgetVisible(m_rows.constLast(), 0, 0);
    // Goes to the very end, so a last row taller than the viewport shows its bottom.
    m_scrollView->verticalScrollBar()->setValue(m_scrollView->verticalScrollBar()->maximum());
}

} // namespace vtt
