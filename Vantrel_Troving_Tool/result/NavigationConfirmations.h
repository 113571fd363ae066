#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

#include "platform/ProgressIndicator.h"
#include "platform/WeakDelegate.h"
#include "result/NavigationScreens.h"
#include "ui/RoundedColoredButton.h"

class QLabel;
class QPushButton;

namespace vtt {


// The navigation bar's own delete confirmations, used while no "List" scene
// supplies them: a white panel over the whole bar with the question, a blue
// confirm button and a close button; clicks elsewhere on it reach nothing
// below. The answer goes to the delegate, which removes the panel.
class NavigationRemoveTrovOverlay final : public QWidget, public RemoveTrovConfirmationInput {
    Q_OBJECT
public:
    explicit NavigationRemoveTrovOverlay(QWidget *parent = nullptr);

    void setTrov(const Trov &trov) override { m_trov = trov; }
    void setDelegate(RemoveTrovConfirmationViewDelegate *delegate) override { m_delegate.set(delegate); }
    const std::optional<Trov> &trov() const { return m_trov; }

    void onConfirm();
    void onClose();
    QPushButton *confirmButton() const;
    QPushButton *closeButton() const { return m_closeButton; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    WeakDelegate<RemoveTrovConfirmationViewDelegate> m_delegate;
    QPointer<QLabel> m_label;
    QPointer<RoundedColoredButton> m_confirmButton;
    QPointer<QPushButton> m_closeButton;
    std::optional<Trov> m_trov;
};

class NavigationRemoveAllTrovsOverlay final : public QWidget, public RemoveAllTrovsConfirmationInput {
    Q_OBJECT
public:
    static constexpr const char *kFailureText = "Something wrong, please, try again later";

    explicit NavigationRemoveAllTrovsOverlay(QWidget *parent = nullptr);

    void setDelegate(RemoveAllTrovsConfirmationViewDelegate *delegate) override { m_delegate.set(delegate); }

    void onConfirm();
    void onClose();
    QPushButton *confirmButton() const;
    QPushButton *closeButton() const { return m_closeButton; }
    QString errorText() const;
    bool isDeleting() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    WeakDelegate<RemoveAllTrovsConfirmationViewDelegate> m_delegate;
    QPointer<QLabel> m_label;
    QPointer<QLabel> m_errorLabel;
    QPointer<RoundedColoredButton> m_confirmButton;
    QPointer<QPushButton> m_closeButton;
    QPointer<ProgressIndicator> m_spinner;
};

} // namespace vtt
