#pragma once

#include <QList>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "capture/KeyMonitorWrapper.h"
#include "platform/NotificationCenter.h"
#include "platform/ViewController.h"
#include "ui/LayerView.h"
#include "result/tabs/TrovChatMessage.h"
#include "result/tabs/TrovPresentable.h"

class QLineEdit;
class QPushButton;

namespace vtt {

class TrovChatMessagesViewController;
class TrovImageLoading;

// The chat tab: a conversation about the shown item. Its first message is
// the item's original image, loaded when the tab is handed its content view
// (that is, selected); each question typed into the message field is
// appended and answered 2.0 s later with an answer row, the field and both
// buttons disabled meanwhile. The conversation is kept while the tab is
// selected again for the same item and loaded afresh for another item;
// "Clear Chat" goes back to the first message. Up and Down move to the
// neighbouring tab. Main thread only.
class TrovChatResultViewController final : public ViewController,
                                           public TrovPresentable,
                                           public KeyMonitorWrapperDelegate {
    Q_OBJECT
public:
    enum class TrovChatState { initial, waitingForQuestion, askingFirstQuestion, asking, error };
    static constexpr double kAnswerDelay = 2.0;
    static constexpr double kRestingWidth = 700;

    // Without a loader the item repository's image cache answers; without a
    // list maker the "ResultSupport" scene "TrovChatMessagesViewController"
    // (or a plain list) is used; without a content layout the width stays 700.
    struct Services {
        std::shared_ptr<TrovImageLoading> images;
        std::function<std::unique_ptr<TrovChatMessagesViewController>()> messagesList;
        std::function<QSizeF(const Trov &trov, double heightLimit)> contentLayout;
    };
    explicit TrovChatResultViewController(Services services = {}, QObject *parent = nullptr);
    ~TrovChatResultViewController() override;

    // --- TrovPresentable
    QWidget *tabView() override { return view(); }
    bool isSelectable() const override { return true; }
    void present(const Trov &trov) override;
    void updateDataFormats(const Trov &) override {}
    void updateRenderedImage(const Trov &trov) override;
    TrovPresentable *setContentView(QWidget *view) override;
    void layoutContentView(QWidget *) override {}
    void removeContentView() override {}
    void selectPreferredFormat() override {}
    void reset() override;
    void selectFormatOfType(TrovOutputFormatV2::FormatType) override {}
    void selectFirstRow() override { startKeyMonitor(); }
    void selectLastRow() override { startKeyMonitor(); }

    // --- KeyMonitorWrapperDelegate
    QKeyEvent *upArrowDidPressWithEvent(QKeyEvent *event) override;
    QKeyEvent *downArrowDidPressWithEvent(QKeyEvent *event) override;

    // --- actions
    void onSendMessage() { sendMessage(); }
    void onClearChat() { clearChat(); }
    void clearChat();
    void sendMessage();
    void loadChat();
    void localize();

    // --- state, for the container and tests
    TrovChatState state() const { return m_state; }
    const QList<TrovChatMessage> &chatMessages() const { return m_chatMessages; }
    const std::optional<Trov> &trov() const { return m_trov; }
    double contentWidth() const { return m_width; }
    bool isKeyMonitorRunning() const { return m_keyMonitor.isStarted(); }
    QLineEdit *messageTextField() { view(); return m_messageTextField; }
    QPushButton *clearChatButton() { view(); return m_clearChatButton; }
    QPushButton *sendMessageButton() { view(); return m_sendMessageButton; }
    TrovChatMessagesViewController *messagesViewController() { view(); return m_messagesViewController.get(); }

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewDidAppear() override;
    void viewDidDisappear() override;
    void viewDidLayout() override;

private:
    void setTrov(std::optional<Trov> trov);
    void setState(TrovChatState state);
    void setInitialMessage(const Trov &trov);
    void updateControls();
    void updateWidth(const Trov &trov);
    void setWidth(double width);
    void showMessages();
    void startKeyMonitor();
    QKeyEvent *moveToAdjacentTab(bool up);
    TrovImageLoading &images();

    Services m_services;
    QPointer<LayerView> m_backgroundView;
    QPointer<QWidget> m_contentView;
    QPointer<QWidget> m_topControlsView;
    QPointer<LayerView> m_separatorView1;
    QPointer<QWidget> m_bottomControlsView;
    QPointer<LayerView> m_messageBoundsView;
    QPointer<QLineEdit> m_messageTextField;
    QPointer<QWidget> m_messagesContainerView;
    QPointer<QPushButton> m_clearChatButton;
    QPointer<QPushButton> m_sendMessageButton;
    std::unique_ptr<TrovChatMessagesViewController> m_messagesViewController;
    KeyMonitorWrapper m_keyMonitor;
    std::optional<Trov> m_downloadedTrov;
    std::optional<Trov> m_trov;
    QList<TrovChatMessage> m_chatMessages;
    TrovChatState m_state = TrovChatState::initial;
    double m_width = kRestingWidth;
    QList<NotificationCenter::Token> m_observers;
};

} // namespace vtt
