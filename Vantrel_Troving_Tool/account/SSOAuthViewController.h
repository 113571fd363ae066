#pragma once

#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <memory>
#include <optional>

#include "account/SignInProtocols.h"
#include "platform/ViewController.h"

class QLineEdit;
class QWidget;

namespace vtt {

class LayerView;
class ProgressIndicator;

// The waiting screen of a sign-in in the browser or through single sign-on:
// opens the page again, goes back, and shows the finishing spinner or an
// error with a go-back button.
class SSOAuthViewController : public ViewController, public SignedOutErrorPresenting {
    Q_OBJECT
public:
    explicit SSOAuthViewController(QObject *parent = nullptr);

    std::weak_ptr<SSOAuthDelegate> delegate;
    std::optional<QUrl> authUrl;

    const std::optional<SignInError> &error() const override { return m_error; }
    void setError(const std::optional<SignInError> &error) override;

    void openAuthBrowserWindow();
    void onGoBack();
    void onGoToLogin();
    void resetState();
    void startLoading();
    void stopLoading();
    void showError(const std::optional<QString> &text);
    // The desktop did not open the page (no browser): says why and shows
    // its whole address, selectable, so the person can open it by hand;
    // the sign-in still finishes once that page is done.
    void showPageNotOpened(const QString &reason, const QUrl &url);
    void hidePageNotOpened();

    LayerView *loadingView = nullptr;
    QLabel *errorLabel = nullptr;
    ProgressIndicator *spinner = nullptr;
    QPushButton *goBackButton = nullptr;
    QLabel *headLabel = nullptr;
    QWidget *mainContainerView = nullptr;
    QPushButton *openBrowserButton = nullptr;
    QPushButton *goToLoginButton = nullptr;
    QLabel *pageNotOpenedLabel = nullptr;
    QLineEdit *pageAddressField = nullptr;

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showCurrentError();

    std::optional<SignInError> m_error;
};

// The presentation side of a web-authentication session with the callback
// scheme "vantrel-trov". The sign-in road never starts such a session (it
// runs in the browser and completes by polling); the anchor is the active
// window, else the first top-level window, none without any.
class SSOAuthenticationService {
public:
    const QString callbackScheme = QStringLiteral("vantrel-trov");
    QWidget *presentationAnchor() const;
};

} // namespace vtt
