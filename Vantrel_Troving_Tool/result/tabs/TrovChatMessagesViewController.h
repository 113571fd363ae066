#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "platform/NotificationCenter.h"
#include "platform/ViewController.h"
#include "ui/LayerView.h"
#include "result/tabs/TrovChatMessage.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace vtt {

class TrovExportCoordinating;

// What every row of the chat list is: a view that shows one message.
class TrovChatMessageCellProtocol {
public:
    virtual ~TrovChatMessageCellProtocol() = default;
    virtual const std::optional<TrovChatMessage> &message() const = 0;
    virtual void setMessage(const std::optional<TrovChatMessage> &message) = 0;
};

// The first message: the item's original image in a rounded frame.
class TrovChatInitMessageCell final : public QWidget, public TrovChatMessageCellProtocol {
    Q_OBJECT
public:
    static inline const QString identifier = QStringLiteral("ChatInitMessageCell");
    explicit TrovChatInitMessageCell(QWidget *parent = nullptr);
    const std::optional<TrovChatMessage> &message() const override { return m_message; }
    void setMessage(const std::optional<TrovChatMessage> &message) override;
    QWidget *trovImageView() const;

private:
    QPointer<LayerView> m_mainContainerView;
    QPointer<QWidget> m_trovImageView;
    std::optional<TrovChatMessage> m_message;
};

// A question: its text, as plain text, in a grey bubble on the right.
class TrovChatUserMessageCell final : public QWidget, public TrovChatMessageCellProtocol {
    Q_OBJECT
public:
    static inline const QString identifier = QStringLiteral("ChatUserMessageCell");
    explicit TrovChatUserMessageCell(QWidget *parent = nullptr);
    const std::optional<TrovChatMessage> &message() const override { return m_message; }
    void setMessage(const std::optional<TrovChatMessage> &message) override;
    QLabel *label() const { return m_label; }
    LayerView *labelBackgroundView() const { return m_labelBackgroundView; }

private:
    QPointer<QWidget> m_mainContainerView;
    QPointer<LayerView> m_labelBackgroundView;
    QPointer<QLabel> m_label;
    std::optional<TrovChatMessage> m_message;
};

// An answer: the fixed sample text on white, grey while a DOCX export of
// the item runs.
class TrovChatAIMessageCell final : public QWidget, public TrovChatMessageCellProtocol {
    Q_OBJECT
public:
    static inline const QString identifier = QStringLiteral("ChatAIMessageCell");
    // Ten lines alternating "Ai Answer" and "Test message", the fourth to
    // the tenth indented by 16 blanks, each ending with a line feed.
    static QString sampleText();
    explicit TrovChatAIMessageCell(QWidget *parent = nullptr);
    const std::optional<TrovChatMessage> &message() const override { return m_message; }
    void setMessage(const std::optional<TrovChatMessage> &message) override;
    bool isDisabledByExport() const { return m_isDisabledByExport; }
    void setDisabledByExport(bool disabled);
    QLabel *label() const { return m_label; }

private:
    QPointer<LayerView> m_mainContainerView;
    QPointer<QLabel> m_label;
    std::optional<TrovChatMessage> m_message;
    bool m_isDisabledByExport = false;
};

// The chat tab's conversation, one row per message, oldest first, built
// again from the messages at every reload and scrolled to the last row when
// the messages change. Rows are never selected. A DOCX export of the
// current item, announced by the export notifications, recolours the
// answer rows. Main thread only.
class TrovChatMessagesViewController final : public ViewController {
    Q_OBJECT
public:
    // Without a coordinator the process-wide export coordinator answers.
    explicit TrovChatMessagesViewController(std::shared_ptr<const TrovExportCoordinating> exports = {},
                                            QObject *parent = nullptr);
    ~TrovChatMessagesViewController() override;

    const QList<TrovChatMessage> &messages() const { return m_messages; }
    void setMessages(const QList<TrovChatMessage> &messages);
    const std::optional<QString> &currentTrovID() const { return m_currentTrovID; }
    void setCurrentTrovID(const std::optional<QString> &trovID);
    void handleDocxExportStateChange(const Notification &notification);

    // --- the table, for the tab and tests
    qsizetype numberOfRows() const { return m_messages.size(); }
    // The view of the row, made again at every reload; null outside the rows.
    QWidget *viewForRow(qsizetype row) const;
    // The cell of a message type's identifier; null for an unknown one.
    static std::unique_ptr<QWidget> makeCell(const QString &identifier);
    int reloadCount() const { return m_reloadCount; }
    QScrollArea *scrollView() { view(); return m_scrollView; }

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;

private:
    void reloadData();
    std::unique_ptr<QWidget> cellForRow(qsizetype row) const;
    void scrollToLastRow();

    std::shared_ptr<const TrovExportCoordinating> m_exports;
    QPointer<QScrollArea> m_scrollView;
    QPointer<QWidget> m_tableView;
    QPointer<QVBoxLayout> m_rowsLayout;
    QList<QPointer<QWidget>> m_rows;
    QList<TrovChatMessage> m_messages;
    std::optional<QString> m_currentTrovID;
    QList<NotificationCenter::Token> m_observers;
    int m_reloadCount = 0;
};

} // namespace vtt
