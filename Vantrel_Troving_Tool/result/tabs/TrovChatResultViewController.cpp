/*
 * Runs a chat tab about one item, from loading its original image to showing delayed answers. An
 * item has to be set first; setContentView then calls loadChat, which fetches the image and makes
 * it the opening message. sendMessage adds a question and later its answer, and clearChat cuts the
 * conversation back to its first message. The message list is kept here and handed over whole
 * after each change, while the state decides whether the controls accept input. Loads and answers
 * come back through callbacks that first check that the tab still exists.
 */
#include "result/tabs/TrovChatResultViewController.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "contracts/TrovDataProviderDelegate.h"
#include "foundation/AppLogger.h"
#include "foundation/Color.h"
#include "foundation/VantrelLocalization.h"
#include "platform/Images.h"
#include "platform/MainQueue.h"
#include "platform/Storyboard.h"
#include "result/WebContentLayout.h"
#include "result/tabs/ResultTabViews.h"
#include "result/tabs/TrovChatMessagesViewController.h"
#include "store/TrovRepository.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"

namespace vtt {

namespace {

using State = TrovChatResultViewController::TrovChatState;

constexpr int kMessageBoundsHeight = 36;

// The same request: equal ids and equal local ids (both absent or equal).
bool sameRequest(const Trov &a, const Trov &b)
{
    // An item whose local id has changed counts as a new request, so loadChat fetches its image
    // again.
    return a.id == b.id && a.localId == b.localId;
}

// Used for both the controls and sendMessage, so they follow one rule. A failed image load still
// allows questions; a pending load or answer does not.
bool acceptsQuestions(State state)
{
    return state == State::waitingForQuestion || state == State::error;
}

} // namespace

TrovChatResultViewController::TrovChatResultViewController(Services services, QObject *parent)
    : ViewController(parent), m_services(std::move(services))
{
}

TrovChatResultViewController::~TrovChatResultViewController()
{
    // This object is the monitor's key delegate, so the monitor stops before anything else is torn
    // down.
    m_keyMonitor.stop();
    for (const auto &token : m_observers)
        NotificationCenter::defaultCenter().removeObserver(token);
    AppLogger::log(QStringLiteral("deinit TrovChatResultViewController"), AppLogger::LIFECYCLE);
}

TrovImageLoading &TrovChatResultViewController::images()
{
    // Falls back to the shared repository on first use and keeps it for later calls.
    if (!m_services.images)
        m_services.images = TrovRepository::shared();
    return *m_services.images;
}

// --- view ------------------------------------------------------------------------------------

QWidget *TrovChatResultViewController::loadView()
{
    m_backgroundView = new LayerView();
    m_backgroundView->setObjectName(QStringLiteral("chatBackgroundView"));
    auto *outer = new QHBoxLayout(m_backgroundView);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch(1);
    // The column the width constraint governs, centred in the tab.
    m_contentView = new QWidget(m_backgroundView);
    outer->addWidget(m_contentView);
    outer->addStretch(1);
    auto *column = new QVBoxLayout(m_contentView);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_topControlsView = new QWidget(m_contentView);
    auto *top = new QHBoxLayout(m_topControlsView);
    top->setContentsMargins(12, 6, 12, 6);
    top->addStretch(1);
    m_clearChatButton = makeTextButton(QString(), 13, QColor(70, 70, 71), m_topControlsView);
    m_clearChatButton->setObjectName(QStringLiteral("clearChatButton"));
    top->addWidget(m_clearChatButton);
    column->addWidget(m_topControlsView);

    m_separatorView1 = new LayerView(m_contentView);
    m_separatorView1->setFixedHeight(1);
    column->addWidget(m_separatorView1);

    m_messagesContainerView = new QWidget(m_contentView);
    m_messagesContainerView->setObjectName(QStringLiteral("messagesContainerView"));
    // The stretch factor gives the messages all the height that the bars above and below leave.
    column->addWidget(m_messagesContainerView, 1);

    m_bottomControlsView = new QWidget(m_contentView);
    auto *bottom = new QHBoxLayout(m_bottomControlsView);
    bottom->setContentsMargins(20, 10, 20, 14);
    m_messageBoundsView = new LayerView(m_bottomControlsView);
    m_messageBoundsView->setFixedHeight(kMessageBoundsHeight);
    auto *bounds = new QHBoxLayout(m_messageBoundsView);
    bounds->setContentsMargins(16, 2, 6, 2);
    m_messageTextField = new QLineEdit(m_messageBoundsView);
    m_messageTextField->setObjectName(QStringLiteral("messageTextField"));
    m_messageTextField->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 14));
    bounds->addWidget(m_messageTextField, 1);
    m_sendMessageButton = new QPushButton(m_messageBoundsView);
    m_sendMessageButton->setObjectName(QStringLiteral("sendMessageButton"));
    m_sendMessageButton->setFlat(true);
    m_sendMessageButton->setCursor(Qt::PointingHandCursor);
    m_sendMessageButton->setIcon(Images::named(QStringLiteral("up_arrow_icon")));
    m_sendMessageButton->setIconSize(QSize(18, 18));
    m_sendMessageButton->setFixedSize(28, 28);
    m_sendMessageButton->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
    bounds->addWidget(m_sendMessageButton);
    bottom->addWidget(m_messageBoundsView);
    column->addWidget(m_bottomControlsView);
    return m_backgroundView;
}

void TrovChatResultViewController::viewDidLoad()
{
    // Connects the arrow key handlers below; the monitor itself starts when the tab appears.
    setKeyDelegate(m_keyMonitor, this);
    m_backgroundView->setBackgroundColor(Qt::white);
    m_separatorView1->setBackgroundColor(ColorPalette::vantrelDark2Alpha20());
    m_messageBoundsView->setBorderWidth(1);
    m_messageBoundsView->setBorderColor(ColorPalette::vantrelDark2Alpha20());
    m_messageBoundsView->setCornerRadius(kMessageBoundsHeight / 2.0);
    m_messageTextField->setFrame(false);
    m_messageTextField->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; }"));

    // A supplied factory goes first, then the storyboard.
    if (m_services.messagesList)
        m_messagesViewController = m_services.messagesList();
    else if (Storyboard *board = Storyboard::named(QStringLiteral("ResultSupport")))
        m_messagesViewController =
            board->instantiateAs<TrovChatMessagesViewController>(QStringLiteral("TrovChatMessagesViewController"));
    // Also covers a factory or storyboard that yields null. From here on the list exists, which
    // setTrov and showMessages rely on.
    if (!m_messagesViewController)
        m_messagesViewController = std::make_unique<TrovChatMessagesViewController>();
    auto *pin = new QVBoxLayout(m_messagesContainerView);
    pin->setContentsMargins(0, 0, 0, 0);
    pin->addWidget(m_messagesViewController->view());

    connect(m_sendMessageButton, &QPushButton::clicked, this, &TrovChatResultViewController::onSendMessage);
    connect(m_messageTextField, &QLineEdit::returnPressed, this, &TrovChatResultViewController::onSendMessage);
    connect(m_clearChatButton, &QPushButton::clicked, this, &TrovChatResultViewController::onClearChat);
    setWidth(kRestingWidth);
    localize();
    // The token is kept for the destructor, and the guarded pointer makes a late notice harmless
    // to a closed tab.
    m_observers.append(NotificationCenter::defaultCenter().addObserver(
        VantrelLocalization::didChangeLanguageNotificationName, [self = QPointer(this)](const Notification &) {
            if (self)
                self->localize();
        }));
    updateControls();
}

void TrovChatResultViewController::viewDidAppear()
{
    // Keys are watched while the tab is shown; viewDidDisappear stops the monitor again.
    startKeyMonitor();
    m_messageTextField->setFocus(Qt::OtherFocusReason);
}

void TrovChatResultViewController::viewDidDisappear()
{
    m_keyMonitor.stop();
}

void TrovChatResultViewController::viewDidLayout()
{
    // Half the height makes the ends of the box fully round: 18 at the fixed height of 36.
    m_messageBoundsView->setCornerRadius(m_messageBoundsView->height() / 2.0);
}

void TrovChatResultViewController::localize()
{
    // The buttons exist only once the view is loaded.
    view();
    m_clearChatButton->setText(tabLocalized(QStringLiteral("Clear Chat")));
    m_clearChatButton->setToolTip(tabLocalized(QStringLiteral("Clear all chat messages")));
    // The placeholder is localized there, because it also depends on the number of messages.
    updateControls();
}

void TrovChatResultViewController::startKeyMonitor()
{
    // Keeps a running monitor from being started twice, and does not load the view just to watch
    // it.
    if (!m_keyMonitor.isStarted() && isViewLoaded())
        m_keyMonitor.start(view());
}

void TrovChatResultViewController::setWidth(double width)
{
    m_width = width;
    // Before the view is loaded just the number is kept; viewDidLoad then sets the resting width.
    // Fractions are cut off, so 700.9 becomes 700.
    if (m_contentView)
        m_contentView->setFixedWidth(static_cast<int>(width));
}

// --- the shown item --------------------------------------------------------------------------

void TrovChatResultViewController::setTrov(std::optional<Trov> trov)
{
    m_trov = std::move(trov);
    // The list controller is created in viewDidLoad, so the view must be loaded before the next
    // line.
    view();
    // Tells the list which item's export should grey the answers; no item clears the id.
    m_messagesViewController->setCurrentTrovID(m_trov ? std::optional<QString>(m_trov->id) : std::nullopt);
}

void TrovChatResultViewController::present(const Trov &trov)
{
    // Passing through no item first makes the list see a changed id even when the same item is
    // presented again.
    setTrov(std::nullopt);
    // Forgets the last request, so the next loadChat fetches the image even for the same item.
    m_downloadedTrov.reset();
    setWidth(kRestingWidth);
    setTrov(trov);
}

void TrovChatResultViewController::reset()
{
    // With no item set, an image still on its way is dropped when it arrives.
    setTrov(std::nullopt);
    m_downloadedTrov.reset();
    setWidth(kRestingWidth);
}

void TrovChatResultViewController::updateRenderedImage(const Trov &trov)
{
    // Images of other items are ignored; for the shown one just the column width changes, not the
    // conversation.
    if (m_trov && isSameTrov(*m_trov, trov))
        updateWidth(trov);
}

void TrovChatResultViewController::updateWidth(const Trov &trov)
{
    // Without content or a layout service the current width stays.
    if (!hasContent(trov) || !m_services.contentLayout)
        return;
    // The layout gets a height limit derived from the visible screen, and the width of its result
    // becomes the column width.
    const double limit = webContentHeightLimit(visibleScreenHeight(view()));
    setWidth(m_services.contentLayout(trov, limit).width());
}

TrovPresentable *TrovChatResultViewController::setContentView(QWidget *)
{
    // The widget passed in is not used. Repeated calls are harmless, since loadChat skips an item
    // it has already requested.
    loadChat();
    return this;
}

// --- the conversation ------------------------------------------------------------------------

void TrovChatResultViewController::setState(TrovChatState state)
{
    m_state = state;
    // The field has to be enabled before it is focused below, because a disabled widget does not
    // take the focus.
    updateControls();
    if (state == State::waitingForQuestion)
        m_messageTextField->setFocus(Qt::OtherFocusReason);
}

void TrovChatResultViewController::updateControls()
{
    // Does not force the view to load; viewDidLoad calls this again at its end.
    if (!isViewLoaded())
        return;
    const bool enabled = acceptsQuestions(m_state);
    m_messageTextField->setEnabled(enabled);
    m_clearChatButton->setEnabled(enabled);
    m_sendMessageButton->setEnabled(enabled);
    // The opening image and the first question make two messages, so the hint changes with the
    // first answer, the third message.
    m_messageTextField->setPlaceholderText(m_chatMessages.size() < 3
                                               ? tabLocalized(QStringLiteral("Ask anything..."))
                                               : tabLocalized(QStringLiteral("Ask follow-up questions...")));
}

void TrovChatResultViewController::showMessages()
{
    m_messagesViewController->setMessages(m_chatMessages);
}

void TrovChatResultViewController::loadChat()
{
    view();
    if (!m_trov)
        return;
    // Coming back to the same item keeps its conversation instead of starting over.
    if (m_downloadedTrov && sameRequest(*m_downloadedTrov, *m_trov))
        return;
    // Turns the controls off while the image loads.
    setState(State::initial);
    // Remembered before the load starts, so a second call meanwhile does not repeat it. It also
    // stays after a failure, so the same item is not fetched again until present or reset clears
    // it.
    m_downloadedTrov = m_trov;
    const QPointer<TrovChatResultViewController> self(this);
    images().loadOriginImage(*m_trov, [self](const Trov &loaded) {
        // The item may have changed during the load; an image for another one is dropped.
        if (!self || !self->m_trov || !isSameTrov(*self->m_trov, loaded))
            return;
        // A null image is how a failed load shows here.
        if (loaded.originImage.isNull()) {
            self->setState(State::error);
            return;
        }
        self->setState(State::waitingForQuestion);
        // Copies just the image and its size into the shown item; its other fields stay as they
        // are.
        self->m_trov->originImage = loaded.originImage;
        self->m_trov->originInternalImageSize = QSizeF(loaded.originImage.size());
        self->setInitialMessage(loaded);
    });
}

void TrovChatResultViewController::setInitialMessage(const Trov &trov)
{
    // Replaces the whole list, so questions about an earlier item go away.
    m_chatMessages = {TrovChatMessage{trov.id, TrovChatMessage::MessageType::initial, std::nullopt, trov.originImage}};
    showMessages();
    // The state was set before the messages were replaced, so the hint has to be chosen again for
    // the new count.
    updateControls();
}

void TrovChatResultViewController::sendMessage()
{
    view();
    // Taken as typed: a question of blanks is still a question.
    const QString text = m_messageTextField->text();
    // The state check also stops a second question while an answer is pending. A refused question
    // stays in the field.
    if (text.isEmpty() || !m_trov || !acceptsQuestions(m_state))
        return;
    m_chatMessages.append(TrovChatMessage{m_trov->id, TrovChatMessage::MessageType::question, text, QImage()});
    showMessages();
    // Counted after the question was added: with the opening image the first question makes 2 and
    // gives askingFirstQuestion, the next makes 4 and gives asking.
    setState(m_chatMessages.size() > 2 ? State::asking : State::askingFirstQuestion);
    // The answer arrives on the main queue; a tab closed meanwhile gets none.
    const QPointer<TrovChatResultViewController> self(this);
    MainQueue::asyncAfter(kAnswerDelay, [self] {
        if (!self)
            return;
        // The id is read when the answer arrives, and is empty if no item is shown by then.
        const QString trovID = self->m_trov ? self->m_trov->id : QString();
        self->m_chatMessages.append(
            TrovChatMessage{trovID, TrovChatMessage::MessageType::answer, std::nullopt, QImage()});
        self->showMessages();
        // Opens the controls for the next question and puts the focus back in the field.
        self->setState(State::waitingForQuestion);
    });
    m_messageTextField->clear();
}

void TrovChatResultViewController::clearChat()
{
    // Resizing an empty list to one would add a default message, so there must be something to
    // keep.
    if (m_chatMessages.isEmpty())
        return;
    // Five messages become one, and the state change below brings back the first hint.
    m_chatMessages.resize(1);
    showMessages();
    setState(State::waitingForQuestion);
}

// --- keys ------------------------------------------------------------------------------------

QKeyEvent *TrovChatResultViewController::moveToAdjacentTab(bool up)
{
    // Stopped before the switch, so this tab no longer handles arrow keys while another is
    // selected; viewDidAppear starts it again.
    m_keyMonitor.stop();
    if (TrovPresentableDelegate *container = delegate()) {
        if (up)
            container->selectPreviousTab();
        else
            container->selectNextTab();
    }
    return nullptr;
}

QKeyEvent *TrovChatResultViewController::upArrowDidPressWithEvent(QKeyEvent *)
{
    return moveToAdjacentTab(true);
}

QKeyEvent *TrovChatResultViewController::downArrowDidPressWithEvent(QKeyEvent *)
{
    return moveToAdjacentTab(false);
}

} // namespace vtt
