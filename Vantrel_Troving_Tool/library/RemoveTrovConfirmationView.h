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

namespace vtt {

class FocusRingButton;
class ProgressIndicator;
class RoundedColoredButton;

// What the two delete confirmations share: a white overlay that swallows
// clicks, so nothing under it reacts, and keeps the keyboard while it is up.
// It takes the focus for its close button when it shows (and gives it back
// when it goes), Tab and Shift+Tab go round its own buttons only, Return and
// Space press the focused button, and Escape answers as the close button
// does; no key reaches the window under it.
class ConfirmationOverlay : public QWidget {
    Q_OBJECT
public:
    explicit ConfirmationOverlay(QWidget *parent = nullptr);

    RoundedColoredButton *confirmButton() const { return m_confirmButton; }
    FocusRingButton *closeButton() const { return m_closeButton; }
    // The close button's answer.
    virtual void onClose() = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

    RoundedColoredButton *m_confirmButton = nullptr;
    FocusRingButton *m_closeButton = nullptr;

private:
    QPointer<QWidget> m_focusBefore;
};

// The white overlay that asks before one item is deleted. It swallows
// clicks, so nothing under it reacts. The delegate (the navigation bar)
// hears the answer and removes the view; a QObject delegate is held weakly.
class RemoveTrovConfirmationView final : public ConfirmationOverlay, public RemoveTrovConfirmationInput {
    Q_OBJECT
public:
    explicit RemoveTrovConfirmationView(QWidget *parent = nullptr);
    ~RemoveTrovConfirmationView() override;

    void setDelegate(RemoveTrovConfirmationViewDelegate *delegate) override { m_delegate.set(delegate); }
    void setTrov(const Trov &item) override { trov = item; }
    std::optional<Trov> trov;

    void onConfirm();
    void onClose() override;
    // Places the subviews for the current size (also at every resize).
    void layOut();

    QLabel *label() const { return m_label; }
    QLabel *errorLabel() const { return m_errorLabel; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    WeakDelegate<RemoveTrovConfirmationViewDelegate> m_delegate;
    QLabel *m_label = nullptr;
    QLabel *m_errorLabel = nullptr;
};

// The white overlay that asks before every item of the account is deleted;
// it shows a spinner while the deletion runs and an error text when it
// failed, and it stays open until it succeeded or the user closes it.
class RemoveAllTrovsConfirmationView final : public ConfirmationOverlay, public RemoveAllTrovsConfirmationInput {
    Q_OBJECT
public:
    static inline const QString failureText = QStringLiteral("Something wrong, please, try again later");

    explicit RemoveAllTrovsConfirmationView(QWidget *parent = nullptr);
    ~RemoveAllTrovsConfirmationView() override;

    void setDelegate(RemoveAllTrovsConfirmationViewDelegate *delegate) override { m_delegate.set(delegate); }

    void onConfirm();
    void onClose() override;
    // Places the subviews for the current size (also at every resize).
    void layOut();

    ProgressIndicator *spinner() const { return m_spinner; }
    QLabel *label() const { return m_label; }
    QLabel *errorLabel() const { return m_errorLabel; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void finish(const std::optional<Error> &error);

    WeakDelegate<RemoveAllTrovsConfirmationViewDelegate> m_delegate;
    ProgressIndicator *m_spinner = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_errorLabel = nullptr;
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
