#pragma once

#include <QPointer>

#include "platform/ProgressIndicator.h"
#include "platform/ViewController.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vtt {

class SubscriptionProvider;

// The mailing-list window's content: an e-mail field whose Submit button is
// enabled only for a plausible address; a submission subscribes it through
// the provider (the shared one by default), stores it on success, shows the
// result and then closes the window. Texts come from the bundle's default
// string table.
class SubscribeUpdatesViewController final : public ViewController {
    Q_OBJECT
public:
    explicit SubscribeUpdatesViewController(SubscriptionProvider *provider = nullptr, QObject *parent = nullptr);

    static bool validateEmail(const QString &text);
    // The bundle text of the key, or the empty text.
    static QString localizedText(const QString &key);

    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *textLabel() const { return m_textLabel; }
    QLineEdit *emailTextField() const { return m_emailTextField; }
    QPushButton *submitButton() const { return m_submitButton; }
    ProgressIndicator *spinner() const { return m_spinner; }
    QPushButton *closeButton() const { return m_closeButton; }

    void submit(const QString &address);
    void handleSubscribeResult(bool success, const QString &address);

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    void localize();
    void showResultAlert(bool success);
    void closeWindow();

    SubscriptionProvider *m_provider;
    QPointer<QLabel> m_titleLabel;
    QPointer<QLabel> m_textLabel;
    QPointer<QLineEdit> m_emailTextField;
    QPointer<QPushButton> m_submitButton;
    QPointer<ProgressIndicator> m_spinner;
    QPointer<QPushButton> m_closeButton;
};

} // namespace vtt
