/*
 * Runs the waiting screen shown while a sign-in goes on in the browser. A form offers the page
 * again and a way back to login; a sibling overlay on top of it shows either the spinner or an
 * error with a go-back button. Button clicks go out through the weakly held delegate, and the flow
 * answers through startLoading, stopLoading, setError and the page-address notice. The overlay's
 * state and the notice are separate: resetState clears the first, hidePageNotOpened the second.
 */
#include "account/SSOAuthViewController.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include "platform/ProgressIndicator.h"
#include "account/SignInViews.h"
#include "ui/LayerView.h"
#include "ui/RoundedColoredButton.h"
#include "ui/TintColor.h"
#include "ui/Fonts.h"

namespace vtt {
namespace {

const QColor &kSsoAccent = kSignInAccent;
const QColor &kSsoText = kSignInFieldText;

} // namespace

QWidget *SSOAuthenticationService::presentationAnchor() const
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    const QWidgetList windows = QApplication::topLevelWidgets();
    return windows.isEmpty() ? nullptr : windows.first();
}

SSOAuthViewController::SSOAuthViewController(QObject *parent) : ViewController(parent) {}

QWidget *SSOAuthViewController::loadView()
{
    auto *root = new QWidget;
    root->setFixedSize(360, 440);
    root->setAutoFillBackground(true);
    mainContainerView = new QWidget(root);
    auto *column = new QVBoxLayout(mainContainerView);
    column->setContentsMargins(28, 28, 28, 24);
    column->setSpacing(12);
    headLabel = makeLabel(QStringLiteral("Continue in your browser"), 20, kSsoText, mainContainerView);
    column->addWidget(headLabel);
    column->addWidget(makeLabel(QStringLiteral("Finish signing in on the page that opened in your browser."), 14,
                                QColor(0x67, 0x6D, 0x8E), mainContainerView));
    // Starts empty because showPageNotOpened writes the whole text, reason included.
    pageNotOpenedLabel = makeLabel(QString(), 14, kSsoText, mainContainerView);
    pageNotOpenedLabel->setWordWrap(true);
    pageNotOpenedLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(pageNotOpenedLabel);
    pageAddressField = new QLineEdit(mainContainerView);
    pageAddressField->setReadOnly(true);
    pageAddressField->setAccessibleName(QStringLiteral("Sign-in page address"));
    column->addWidget(pageAddressField);
    // Hidden explicitly, since Qt shows a child together with its parent unless it was hidden by a
    // call of its own. While hidden, the two take no room in the column.
    pageNotOpenedLabel->setVisible(false);
    pageAddressField->setVisible(false);
    column->addStretch();
    auto *open = new RoundedColoredButton(mainContainerView);
    setUpAccentButton(open, QStringLiteral("Open browser again"));
    open->setFixedHeight(40);
    openBrowserButton = open;
    column->addWidget(openBrowserButton);
    goToLoginButton = makeTextButton(QStringLiteral("Back to log in"), 14, kSsoAccent, mainContainerView);
    column->addWidget(goToLoginButton, 0, Qt::AlignHCenter);

    // A child of root rather than of mainContainerView, so it can cover the whole form. Root has
    // no layout, which is why viewDidLoad and eventFilter set the geometry of both by hand.
    loadingView = new LayerView(root);
    auto *overlay = new QVBoxLayout(loadingView);
    overlay->setContentsMargins(28, 0, 28, 0);
    overlay->addStretch();
    spinner = new ProgressIndicator(loadingView);
    overlay->addWidget(spinner, 0, Qt::AlignHCenter);
    errorLabel = makeLabel(QStringLiteral("Something went wrong while signing you in. Please go back and try again."),
                           16, kSsoText, loadingView);
    errorLabel->setAlignment(Qt::AlignCenter);
    overlay->addWidget(errorLabel);
    goBackButton = makeTextButton(QStringLiteral("Go Back"), 16, kSsoAccent, loadingView);
    overlay->addWidget(goBackButton, 0, Qt::AlignHCenter);
    overlay->addStretch();
    root->installEventFilter(this);
    return root;
}

bool SSOAuthViewController::eventFilter(QObject *watched, QEvent *event)
{
    // isViewLoaded is asked before view(), so an event that arrives before the view is in place is
    // just passed on. At the fixed size both children get the rectangle 0, 0, 360, 440.
    if (isViewLoaded() && watched == view() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        mainContainerView->setGeometry(view()->rect());
        loadingView->setGeometry(view()->rect());
        loadingView->raise();
    }
    // The event goes on to the base class in every case; the filter only reacts to it and does not
    // consume it.
    return ViewController::eventFilter(watched, event);
}

void SSOAuthViewController::viewDidLoad()
{
    QPalette palette = view()->palette();
    palette.setColor(QPalette::Window, Qt::white);
    view()->setPalette(palette);
    mainContainerView->setGeometry(view()->rect());
    loadingView->setGeometry(view()->rect());
    headLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-SemiBold"), 20));
    errorLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 16));
    goBackButton->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 16));
    // An opacity of 0.9 leaves the form faintly visible beneath the overlay.
    loadingView->setBackgroundColor(QColor::fromRgbF(1, 1, 1, 0.9));
    spinner->setStyle(ProgressIndicator::Style::spinning);
    applyTintColor(kSsoAccent, spinner);
    connect(openBrowserButton, &QPushButton::clicked, this, &SSOAuthViewController::openAuthBrowserWindow);
    connect(goBackButton, &QPushButton::clicked, this, &SSOAuthViewController::onGoBack);
    connect(goToLoginButton, &QPushButton::clicked, this, &SSOAuthViewController::onGoToLogin);
    // Comes last because it hides widgets set up above; the screen starts with the form alone,
    // without spinner or error.
    resetState();
}

void SSOAuthViewController::openAuthBrowserWindow()
{
    // Locking once into a local keeps the delegate alive for the whole call. Without an address or
    // a delegate the click does nothing.
    const auto target = delegate.lock();
    if (authUrl && target)
        target->openSSOPageInBrowser(*authUrl);
}

void SSOAuthViewController::onGoBack()
{
    // Resets before calling out, so that an error or loading state the delegate sets during goBack
    // is not wiped afterwards. onGoToLogin keeps the same order.
    resetState();
    if (const auto target = delegate.lock())
        target->goBack();
}

void SSOAuthViewController::onGoToLogin()
{
    resetState();
    if (const auto target = delegate.lock())
        target->showLogin();
}

void SSOAuthViewController::resetState()
{
    m_error.reset();
    // The result is dropped on purpose: the call makes sure the view exists, because the widget
    // pointers used below are null until loadView has run. The other operations that the flow may
    // call early begin the same way.
    view();
    spinner->setVisible(false); // a stopped spinner is not drawn
    loadingView->setVisible(false);
    errorLabel->setVisible(false);
    goBackButton->setVisible(false);
}

void SSOAuthViewController::startLoading()
{
    view();
    spinner->setVisible(true);
    spinner->startAnimation();
    loadingView->setVisible(true);
    loadingView->raise();
    // An error may still be showing from an earlier attempt; hiding its label and button turns the
    // overlay back into a plain spinner.
    errorLabel->setVisible(false);
    goBackButton->setVisible(false);
}

void SSOAuthViewController::stopLoading()
{
    view();
    spinner->stopAnimation();
    spinner->setVisible(false);
    loadingView->setVisible(false);
    goBackButton->setVisible(false);
    errorLabel->setVisible(false);
}

void SSOAuthViewController::showError(const std::optional<QString> &text)
{
    view();
    loadingView->setVisible(true);
    // The raised overlay covers the form's own buttons, so Go Back is the control left to the
    // person while an error shows.
    loadingView->raise();
    errorLabel->setVisible(true);
    goBackButton->setVisible(true);
    if (text)
        errorLabel->setText(*text);
}

void SSOAuthViewController::showPageNotOpened(const QString &reason, const QUrl &url)
{
    view();
    // The literal begins with a space, so the reason should be a full sentence: "No browser
    // found." becomes "No browser found. Open this address in your browser to go on:".
    pageNotOpenedLabel->setText(reason + QStringLiteral(" Open this address in your browser to go on:"));
    // Full encoding keeps the address valid when copied; a space inside it stays %20.
    pageAddressField->setText(url.toString(QUrl::FullyEncoded));
    // setText leaves the cursor at the end, which would scroll a long address to its tail;
    // position 0 shows its beginning.
    pageAddressField->setCursorPosition(0);
    pageNotOpenedLabel->setVisible(true);
    pageAddressField->setVisible(true);
}

void SSOAuthViewController::hidePageNotOpened()
{
    view();
    pageNotOpenedLabel->setVisible(false);
    pageAddressField->setVisible(false);
    pageAddressField->clear();
}

void SSOAuthViewController::setError(const std::optional<SignInError> &error)
{
    m_error = error;
    showCurrentError();
}

void SSOAuthViewController::showCurrentError()
{
    // Setting no error changes nothing on screen; an error already showing is taken down by
    // resetState, startLoading or stopLoading.
    if (!m_error)
        return;
    // A service error shows its own message. A transport failure passes no text, so the label
    // keeps what it holds, as it does for a service error without a message. Other failures show
    // their description.
    if (const auto *apiError = std::get_if<VantrelApiError>(&*m_error))
        showError(apiError->message);
    else if (std::holds_alternative<NetworkError>(*m_error))
        showError(std::nullopt);
    else
        showError(localizedDescription(*m_error));
}

} // namespace vtt
