#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "contracts/NavigationScreens.h"
#include "foundation/NavigationAction.h"
#include "foundation/Trov.h"
#include "platform/WeakDelegate.h"

class QLabel;
class QPushButton;

namespace vtt {

class ProgressIndicator;
class RoundedColoredButton;

// The white overlay that asks before one item is deleted. It swallows
// clicks, so nothing under it reacts. The delegate (the navigation bar)
// hears the answer and removes the view; a QObject delegate is held weakly.
class RemoveTrovConfirmationView final : public QWidget, public RemoveTrovConfirmationInput {
    Q_OBJECT
public:
    explicit RemoveTrovConfirmationView(QWidget *parent = nullptr);
    ~RemoveTrovConfirmationView() override;

    void setDelegate(RemoveTrovConfirmationViewDelegate *delegate) override { m_delegate.set(delegate); }
    void setTrov(const Trov &item) override { trov = item; }
    std::optional<Trov> trov;

    void onConfirm();
    void onClose();
    // Places the subviews for the current size (also at every resize).
    void layOut();

    QLabel *label() const { return m_label; }
    QLabel *errorLabel() const { return m_errorLabel; }
    RoundedColoredButton *confirmButton() const { return m_confirmButton; }
    QPushButton *closeButton() const { return m_closeButton; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    WeakDelegate<RemoveTrovConfirmationViewDelegate> m_delegate;
    QLabel *m_label = nullptr;
    QLabel *m_errorLabel = nullptr;
    RoundedColoredButton *m_confirmButton = nullptr;
    QPushButton *m_closeButton = nullptr;
};

// The white overlay that asks before every item of the account is deleted;
// it shows a spinner while the deletion runs and an error text when it
// failed, and it stays open until it succeeded or the user closes it.
class RemoveAllTrovsConfirmationView final : public QWidget, public RemoveAllTrovsConfirmationInput {
    Q_OBJECT
public:
    static inline const QString failureText = QStringLiteral("Something wrong, please, try again later");

    explicit RemoveAllTrovsConfirmationView(QWidget *parent = nullptr);
    ~RemoveAllTrovsConfirmationView() override;

    void setDelegate(RemoveAllTrovsConfirmationViewDelegate *delegate) override { m_delegate.set(delegate); }

    void onConfirm();
    void onClose();
    // Places the subviews for the current size (also at every resize).
    void layOut();

    ProgressIndicator *spinner() const { return m_spinner; }
    QLabel *label() const { return m_label; }
    QLabel *errorLabel() const { return m_errorLabel; }
    RoundedColoredButton *confirmButton() const { return m_confirmButton; }
    QPushButton *closeButton() const { return m_closeButton; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void finish(const std::optional<Error> &error);

    WeakDelegate<RemoveAllTrovsConfirmationViewDelegate> m_delegate;
    ProgressIndicator *m_spinner = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_errorLabel = nullptr;
    RoundedColoredButton *m_confirmButton = nullptr;
    QPushButton *m_closeButton = nullptr;
};

// How a presenter shows a confirmation: an earlier overlay of the same kind
// on `host` is removed, the new one covers the host's whole area (and
// follows its size) and is shown on top. The host owns the view.
RemoveTrovConfirmationView *presentRemoveTrovConfirmation(QWidget *host, const Trov &trov,
                                                          RemoveTrovConfirmationViewDelegate *delegate);
RemoveAllTrovsConfirmationView *presentRemoveAllTrovsConfirmation(QWidget *host,
                                                                  RemoveAllTrovsConfirmationViewDelegate *delegate);
// Removes the host's overlays of that kind (what the delegate calls do).
void dismissRemoveTrovConfirmation(QWidget *host);
void dismissRemoveAllTrovsConfirmation(QWidget *host);

} // namespace vtt
